// The ink's percentages and the colour chooser's live preview. The colour button holds the
// ink exactly (as the colour it leaves on white), so the spins read it from there: they then
// follow every way the ink changes without the window telling them.
#include "app/window/inkspins.h"

#include <cmath>
#include <new>
#include "app/window/undo.h"
#include "app/window/windowdoor.h"
#include "engine/settingstable.h"
#include "support/i18n.h"
#include "support/numbertext.h"
#include "threads/errorqueue.h"

namespace
{

const int decimals = 1;

// What a spin shows of an amount, and holds: typing its own text again changes nothing.
double shown_percent(unsigned short amount)
{
    double scale = std::pow(10.0, decimals);
    return std::round(ink_amount_percent(amount) * scale) / scale;
}

// The ink a colour on white paper leaves there, as the colour button turns it into one.
DeviceNValue ink_of(const GdkColor &colour)
{
    DeviceNValue ink(4);
    ink[0] = 65535 - colour.red;
    ink[1] = 65535 - colour.green;
    ink[2] = 65535 - colour.blue;
    ink[3] = 0;
    return ink;
}

bool same_cmy(const DeviceNValue &a, const DeviceNValue &b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The window's settings with this ink, an ink of C, M and Y again.
void set_ink(WindowDoor *door, const DeviceNValue &ink)
{
    DuoToneSettings s(door->Settings());
    if (same_cmy(s.GetColour(), ink))
        return;
    DeviceNValue four(s.GetColour());
    for (int i = 0; i < 3; ++i)
        four[i] = ink[i];
    s.SetColour(four);
    s.ClearInkLab();
    try {
        door->NewSettings(s);
    } catch (const char *message) {
        ErrorQueue.AddMessage(message);
    } catch (const std::bad_alloc &) {
        ErrorQueue.AddMessage("Out of memory");
    }
}

const char *const spin_labels[3] = { N_("C"), N_("M"), N_("Y") };
const char *const spin_tips[3] = {
    N_("Cyan of the colour ink in percent (0 to 100), as --ink C,M,Y takes it; a typed value "
       "counts on Enter or when the field is left"),
    N_("Magenta of the colour ink in percent (0 to 100), as --ink C,M,Y takes it; a typed "
       "value counts on Enter or when the field is left"),
    N_("Yellow of the colour ink in percent (0 to 100), as --ink C,M,Y takes it; a typed "
       "value counts on Enter or when the field is left"),
};

}

InkSpins::InkSpins(WindowDoor *d, SettingsHistory *h, GtkWidget *box)
    : spins(), chooser(nullptr), door(d), history(h), colour(d->Widgets().colour),
      showing(false), choosing(false), chosen(false), sessionend(0), before()
{
    GtkWidget *row = gtk_hbox_new(FALSE, 2);
    for (int i = 0; i < 3; ++i) {
        GtkWidget *label = gtk_label_new(_(spin_labels[i]));
        gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, i ? 2 : 0);
        // Out of range is refused: the field goes back to the value it had.
        spins[i] = gtk_spin_button_new_with_range(0.0, 100.0, 1.0);
        gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spins[i]), decimals);
        gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spins[i]), TRUE);
        gtk_spin_button_set_update_policy(GTK_SPIN_BUTTON(spins[i]), GTK_UPDATE_IF_VALID);
        gtk_entry_set_width_chars(GTK_ENTRY(spins[i]), 4);
        gtk_widget_set_tooltip_text(spins[i], _(spin_tips[i]));
        gtk_widget_set_tooltip_text(label, _(spin_tips[i]));
        gtk_box_pack_start(GTK_BOX(row), spins[i], FALSE, FALSE, 0);
        g_signal_connect(G_OBJECT(spins[i]), "input", G_CALLBACK(spin_input), nullptr);
        g_signal_connect(G_OBJECT(spins[i]), "value-changed", G_CALLBACK(spin_changed), this);
        g_signal_connect(G_OBJECT(spins[i]), "button-press-event", G_CALLBACK(spin_held), this);
        g_signal_connect(G_OBJECT(spins[i]), "button-release-event", G_CALLBACK(spin_held),
                         this);
    }
    GtkWidget *unit = gtk_label_new("%");
    gtk_box_pack_start(GTK_BOX(row), unit, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 2);
    gtk_widget_show_all(row);
    g_signal_connect(G_OBJECT(colour), "notify::color", G_CALLBACK(colour_notified), this);
    // After the button's own handler, which opens its chooser.
    g_signal_connect_after(G_OBJECT(colour), "clicked", G_CALLBACK(colour_clicked), this);
    g_signal_connect(G_OBJECT(colour), "color-set", G_CALLBACK(colour_set), this);
    g_signal_connect(G_OBJECT(colour), "destroy", G_CALLBACK(+[](GtkWidget *, gpointer self) {
        static_cast<InkSpins *>(self)->colour = nullptr;
    }), this);
    ShowInk();
}

InkSpins::~InkSpins()
{
    if (sessionend)
        g_source_remove(sessionend);
    if (chooser) {
        GtkWidget *selection = GTK_COLOR_SELECTION_DIALOG(chooser)->colorsel;
        g_signal_handlers_disconnect_matched(selection, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                             nullptr, this);
        g_signal_handlers_disconnect_matched(chooser, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                             nullptr, this);
    }
    if (colour)
        g_signal_handlers_disconnect_matched(colour, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                             nullptr, this);
}

void InkSpins::ShowInk()
{
    GdkColor shown;
    gtk_color_button_get_color(GTK_COLOR_BUTTON(colour), &shown);
    DeviceNValue ink = ink_of(shown);
    showing = true;
    for (int i = 0; i < 3; ++i)
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[i]), shown_percent(ink[i]));
    showing = false;
}

void InkSpins::SpinChanged(int channel)
{
    if (showing || door->Closing())
        return;
    double value = gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[channel]));
    DeviceNValue ink(door->Settings().GetColour());
    // The value the ink already shows keeps the ink's own amount.
    if (value == shown_percent(ink[channel]))
        return;
    ink[channel] = ink_amount_from_percent(value);
    set_ink(door, ink);
}

void InkSpins::ChooserOpened()
{
    if (!chooser) {
        // The button's own dialog, which it keeps for the next time.
        GtkWindow *parent = GTK_WINDOW(gtk_widget_get_toplevel(colour));
        GList *windows = gtk_window_list_toplevels();
        for (GList *l = windows; l && !chooser; l = l->next)
            if (GTK_IS_COLOR_SELECTION_DIALOG(l->data) &&
                gtk_window_get_transient_for(GTK_WINDOW(l->data)) == parent &&
                gtk_widget_get_visible(GTK_WIDGET(l->data)))
                chooser = GTK_WIDGET(l->data);
        g_list_free(windows);
        if (!chooser)
            return;
        GtkWidget *selection = GTK_COLOR_SELECTION_DIALOG(chooser)->colorsel;
        g_signal_connect(G_OBJECT(selection), "color-changed", G_CALLBACK(chooser_colour_changed),
                         this);
        g_signal_connect(G_OBJECT(chooser), "hide", G_CALLBACK(chooser_hidden), this);
        g_signal_connect(G_OBJECT(chooser), "destroy", G_CALLBACK(chooser_destroyed), this);
    }
    if (choosing)
        return;
    choosing = true;
    chosen = false;
    before = door->Settings();
    history->Hold(true);
}

void InkSpins::ChooserColour()
{
    if (!choosing || door->Closing())
        return;
    GdkColor now;
    gtk_color_selection_get_current_color(
        GTK_COLOR_SELECTION(GTK_COLOR_SELECTION_DIALOG(chooser)->colorsel), &now);
    set_ink(door, ink_of(now));
}

void InkSpins::ChooserClosed()
{
    sessionend = 0;
    if (!choosing)
        return;
    choosing = false;
    if (chosen || door->Closing()) {
        history->Hold(false);
        return;
    }
    // Cancelled: the ink it had, Lab or not; whatever else changed meanwhile stays.
    DuoToneSettings back(door->Settings());
    back.SetColour(before.GetColour());
    if (before.HasInkLab())
        back.SetInkLab(before.GetInkLab(), before.IsInkApproximate());
    else
        back.ClearInkLab();
    try {
        door->NewSettings(back);
    } catch (const char *message) {
        ErrorQueue.AddMessage(message);
    } catch (const std::bad_alloc &) {
        ErrorQueue.AddMessage("Out of memory");
    }
    history->DropHold();
}

void InkSpins::colour_notified(GObject *, GParamSpec *, gpointer self)
{
    static_cast<InkSpins *>(self)->ShowInk();
}

// The text as `--ink C,M,Y` reads a number; an emptied field is no value either.
gint InkSpins::spin_input(GtkSpinButton *spin, gdouble *value, gpointer)
{
    double v;
    if (!parse_decimal(gtk_entry_get_text(GTK_ENTRY(spin)), v))
        return GTK_INPUT_ERROR;
    *value = v;
    return TRUE;
}

void InkSpins::spin_changed(GtkSpinButton *spin, gpointer self)
{
    InkSpins *me = static_cast<InkSpins *>(self);
    for (int i = 0; i < 3; ++i)
        if (me->spins[i] == GTK_WIDGET(spin))
            me->SpinChanged(i);
}

// An arrow held down repeats: one step however far it goes, as a slider's drag.
gboolean InkSpins::spin_held(GtkWidget *, GdkEventButton *event, gpointer self)
{
    InkSpins *me = static_cast<InkSpins *>(self);
    if (!me->choosing)
        me->history->Hold(event->type == GDK_BUTTON_PRESS);
    return FALSE;
}

void InkSpins::colour_clicked(GtkButton *, gpointer self)
{
    static_cast<InkSpins *>(self)->ChooserOpened();
}

void InkSpins::colour_set(GtkColorButton *, gpointer self)
{
    InkSpins *me = static_cast<InkSpins *>(self);
    if (me->choosing)
        me->chosen = true;
}

void InkSpins::chooser_colour_changed(GtkColorSelection *, gpointer self)
{
    static_cast<InkSpins *>(self)->ChooserColour();
}

// OK hides the chooser before it sets the button's colour: the visit ends once both are done.
void InkSpins::chooser_hidden(GtkWidget *, gpointer self)
{
    InkSpins *me = static_cast<InkSpins *>(self);
    if (me->choosing && !me->sessionend)
        me->sessionend = g_idle_add(chooser_session_end, me);
}

gboolean InkSpins::chooser_session_end(gpointer self)
{
    static_cast<InkSpins *>(self)->ChooserClosed();
    return FALSE;
}

void InkSpins::chooser_destroyed(GtkWidget *, gpointer self)
{
    static_cast<InkSpins *>(self)->chooser = nullptr;
}
