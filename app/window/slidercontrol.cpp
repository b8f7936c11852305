// The tone settings' sliders with their spin buttons. Where GTK's scale would surprise, it is
// led: a plain click on the knob keeps the value (GTK sets it to that of the pixel the knob is
// drawn at, a little lower at each click), the wheel moves it as GTK's other scales do but
// lands on the field's steps, and every value the two make is kept to the field's decimals.
#include "app/window/slidercontrol.h"

#include <cmath>
#include <glib.h>
#include "engine/settingstable.h"
#include "support/i18n.h"

namespace
{

struct Slider
{
    const SettingSpec *spec;
    GtkWidget *scale;
    GtkWidget *spin;
    // Button 1 went down on the scale and the pointer has not gone a drag's distance since.
    bool still;
    int pressx, pressy;
};

int decimals(const SettingSpec &spec)
{
    return spec.whole ? 0 : 2;
}

double rounded(const SettingSpec &spec, double value)
{
    double power = spec.whole ? 1 : 100;
    double v = std::floor(value * power + 0.5) / power;
    return v < spec.low ? spec.low : v > spec.high ? spec.high : v;
}

// Before a press on a scale or a spin button starts a step of the history (the window's
// handler runs after this one), a value typed into another field is taken as a change of its
// own: the focus leaves that field now rather than in GTK's handler.
void take_focus(GtkWidget *widget)
{
    if (!gtk_widget_has_focus(widget))
        gtk_widget_grab_focus(widget);
}

gboolean scale_pressed(GtkWidget *scale, GdkEventButton *event, gpointer data)
{
    Slider *s = static_cast<Slider *>(data);
    take_focus(scale);
    s->still = event->type == GDK_BUTTON_PRESS && event->button == 1;
    s->pressx = int(event->x);
    s->pressy = int(event->y);
    return FALSE;
}

gboolean scale_moved(GtkWidget *scale, GdkEventMotion *event, gpointer data)
{
    Slider *s = static_cast<Slider *>(data);
    if (!s->still)
        return FALSE;
    // Where GTK itself reads the pointer for the drag.
    int x, y;
    gdk_window_get_pointer(event->window, &x, &y, nullptr);
    if (gtk_drag_check_threshold(scale, s->pressx, s->pressy, x, y))
        s->still = false;
    return FALSE;
}

// GTK moves the knob it drags by jumps, and pages a trough click by page steps; a knob held
// still gets no jump.
gboolean scale_change_value(GtkRange *, GtkScrollType scroll, gdouble, gpointer data)
{
    return static_cast<Slider *>(data)->still && scroll == GTK_SCROLL_JUMP;
}

gboolean scale_scrolled(GtkWidget *scale, GdkEventScroll *event, gpointer data)
{
    Slider *s = static_cast<Slider *>(data);
    GtkRange *range = GTK_RANGE(scale);
    double step = gtk_adjustment_get_step_increment(gtk_range_get_adjustment(range));
    // GTK's scales move two steps a notch, up and left for less.
    bool less = event->direction == GDK_SCROLL_UP || event->direction == GDK_SCROLL_LEFT;
    double delta = less ? -2 * step : 2 * step;
    gtk_range_set_value(range, rounded(*s->spec, gtk_range_get_value(range) + delta));
    return TRUE;
}

void spin_changed(GtkSpinButton *spin, gpointer data);

void scale_changed(GtkRange *range, gpointer data)
{
    Slider *s = static_cast<Slider *>(data);
    g_signal_handlers_block_by_func(s->spin, gpointer(spin_changed), s);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(s->spin), gtk_range_get_value(range));
    g_signal_handlers_unblock_by_func(s->spin, gpointer(spin_changed), s);
}

void spin_changed(GtkSpinButton *spin, gpointer data)
{
    Slider *s = static_cast<Slider *>(data);
    gtk_range_set_value(GTK_RANGE(s->scale), rounded(*s->spec, gtk_spin_button_get_value(spin)));
}

// The settings table's rule decides what a typed text is; a text it refuses leaves the value,
// and the field shows it again.
gint spin_input(GtkSpinButton *spin, gdouble *value, gpointer data)
{
    Slider *s = static_cast<Slider *>(data);
    const char *text = gtk_entry_get_text(GTK_ENTRY(spin));
    double now = gtk_spin_button_get_value(spin);
    // The focus passing through keeps a value with more decimals than the field shows (one
    // from a preset, say).
    if (slider_value_text(*s->spec, now) == text) {
        *value = now;
        return TRUE;
    }
    double typed;
    if (!parse_setting(*s->spec, text, typed))
        return GTK_INPUT_ERROR;
    *value = rounded(*s->spec, typed);
    return TRUE;
}

gboolean spin_output(GtkSpinButton *spin, gpointer data)
{
    Slider *s = static_cast<Slider *>(data);
    std::string text = slider_value_text(*s->spec, gtk_spin_button_get_value(spin));
    if (text != gtk_entry_get_text(GTK_ENTRY(spin)))
        gtk_entry_set_text(GTK_ENTRY(spin), text.c_str());
    return TRUE;
}

gboolean spin_pressed(GtkWidget *spin, GdkEventButton *event, gpointer)
{
    take_focus(spin);
    // A value typed here counts apart from the arrow's step, too.
    if (event->window == GTK_SPIN_BUTTON(spin)->panel)
        gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    return FALSE;
}

void free_slider(gpointer data)
{
    delete static_cast<Slider *>(data);
}

}

std::string slider_value_text(const SettingSpec &spec, double value)
{
    char text[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_formatd(text, sizeof(text), spec.whole ? "%.0f" : "%.2f", value);
}

GtkWidget *slider_control_new(GtkWidget *box, const SettingSpec &spec)
{
    GtkWidget *labelbox = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(labelbox), FALSE);
    GtkWidget *label = gtk_label_new_with_mnemonic(_(spec.label));
    gtk_container_add(GTK_CONTAINER(labelbox), label);
    gtk_box_pack_start(GTK_BOX(box), labelbox, FALSE, FALSE, 0);
    gtk_widget_show_all(labelbox);

    // Two adjustments: the spin button's steps and wrap-around reach the scale rounded.
    GtkAdjustment *values = GTK_ADJUSTMENT(
        gtk_adjustment_new(spec.initial, spec.low, spec.high, spec.step, spec.page, 0));
    GtkWidget *scale = gtk_hscale_new(values);
    // The spin button shows the value.
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    gtk_range_set_round_digits(GTK_RANGE(scale), decimals(spec));
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), scale);

    GtkAdjustment *typed = GTK_ADJUSTMENT(
        gtk_adjustment_new(spec.initial, spec.low, spec.high, spec.step, spec.page, 0));
    GtkWidget *spin = gtk_spin_button_new(typed, 0, guint(decimals(spec)));
    gtk_spin_button_set_update_policy(GTK_SPIN_BUTTON(spin), GTK_UPDATE_IF_VALID);
    // Whole values are degrees of a circle.
    gtk_spin_button_set_wrap(GTK_SPIN_BUTTON(spin), spec.whole);
    gtk_widget_set_tooltip_text(spin, _("The exact value: type one and press Enter, or step "
                                        "it with the arrows or the wheel"));

    GtkWidget *row = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(row), scale, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), spin, FALSE, FALSE, 0);
    // The fields of one box share the widest one's width, so that the sliders line up.
    GtkSizeGroup *fields = GTK_SIZE_GROUP(g_object_get_data(G_OBJECT(box), "inkpair-fields"));
    if (!fields) {
        fields = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
        g_object_set_data_full(G_OBJECT(box), "inkpair-fields", fields, g_object_unref);
    }
    gtk_size_group_add_widget(fields, spin);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    gtk_widget_show_all(row);

    // Owned by the row, which outlives both widgets' handlers.
    Slider *s = new Slider{ &spec, scale, spin, false, 0, 0 };
    g_object_set_data_full(G_OBJECT(row), "inkpair-slider", s, free_slider);
    g_object_set_data(G_OBJECT(scale), "inkpair-label", labelbox);
    g_object_set_data(G_OBJECT(scale), "inkpair-spin", spin);
    g_signal_connect(G_OBJECT(scale), "button-press-event", G_CALLBACK(scale_pressed), s);
    g_signal_connect(G_OBJECT(scale), "motion-notify-event", G_CALLBACK(scale_moved), s);
    g_signal_connect(G_OBJECT(scale), "change-value", G_CALLBACK(scale_change_value), s);
    g_signal_connect(G_OBJECT(scale), "scroll-event", G_CALLBACK(scale_scrolled), s);
    g_signal_connect(G_OBJECT(scale), "value-changed", G_CALLBACK(scale_changed), s);
    g_signal_connect(G_OBJECT(spin), "value-changed", G_CALLBACK(spin_changed), s);
    g_signal_connect(G_OBJECT(spin), "input", G_CALLBACK(spin_input), s);
    g_signal_connect(G_OBJECT(spin), "output", G_CALLBACK(spin_output), s);
    g_signal_connect(G_OBJECT(spin), "button-press-event", G_CALLBACK(spin_pressed), s);
    spin_output(GTK_SPIN_BUTTON(spin), s);
    return scale;
}

GtkWidget *slider_control_spin(GtkWidget *scale)
{
    return GTK_WIDGET(g_object_get_data(G_OBJECT(scale), "inkpair-spin"));
}
