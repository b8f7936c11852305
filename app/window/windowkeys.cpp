// Key handling on the main window. The window sees a key before the focused control does,
// so plain keys are left to a text entry that has the focus.
#include "app/window/windowkeys.h"

#include <cstdlib>
#include <gdk/gdkkeysyms.h>
#include "app/window/windowdoor.h"
#include "app/window/windowcontrols.h"
#include "app/window/undo.h"
#include "app/window/windowstate.h"
#include "threads/errorqueue.h"
#include "engine/inkpair.h"
#include "support/i18n.h"
#include "support/pathsupport.h"
#include "widgets/pixbufview.h"

namespace
{

// The two objects both key handlers need, handed to them as one signal pointer. It owns neither:
// the door and the controls must stay valid as long as the window can deliver keys.
struct Hook
{
    WindowDoor *door;
    WindowControls *controls;
};

// True while the focus is in a widget that implements GtkEditable, such as an entry or a spin
// button. There "0", "1", "+" and "-" are text, so key_pressed must not turn them into zoom
// commands. A window without a focus widget counts as not typing.
bool typing(const WindowWidgets &w)
{
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(w.window));
    return focus && GTK_IS_EDITABLE(focus);
}

// As the window manager's close button: the window's own handler ends loads and previews.
void request_close(const WindowWidgets &w)
{
    // A made-up delete event takes the same path as a real one, so closing by key and closing by
    // mouse can't drift apart. gdk_event_free drops a reference on the event's window, so one has
    // to be taken here; without it the window's GdkWindow would lose a reference it still needs.
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w.window)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// The tests run from most to least specific: undo and redo, the other Ctrl keys, F1, then plain
// keys once typing() has ruled out a text field. TRUE ends the handling of the key here; FALSE
// lets GTK pass it on to the focused widget. A new plain key belongs below the typing() test, or
// it could no longer be typed into an entry.
gboolean key_pressed(GtkWidget *, GdkEventKey *event, gpointer data)
{
    Hook *hook = static_cast<Hook *>(data);
    WindowWidgets w = hook->door->Widgets();
    // Only Ctrl and Alt are kept, so Caps Lock or Num Lock in the state doesn't spoil the
    // comparisons below. Ctrl and Alt together equal neither mask alone and fall through to the
    // FALSE for modified keys.
    guint mods = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK);
    // With Shift or Caps Lock the key value arrives as a capital; lowered, one case label serves
    // both.
    guint key = gdk_keyval_to_lower(event->keyval);
    if (mods == GDK_CONTROL_MASK && (key == GDK_z || key == GDK_y)) {
        // Shift was masked out of mods, so it is read from the event itself: Ctrl+Shift+Z arrives
        // as "Z", is lowered to "z" and redoes, while Ctrl+Z undoes. Ctrl+Y redoes with or without
        // Shift.
        bool redo = key == GDK_y || (event->state & GDK_SHIFT_MASK);
        try {
            if (redo)
                hook->controls->history->Redo();
            else
                hook->controls->history->Undo();
        } catch (const char *message) {
            // Applying old settings can throw a message. It is caught and queued here, since an
            // exception must not unwind through GTK's C code that called this handler.
            ErrorQueue.AddMessage(message);
        }
        return TRUE;
    }
    if (mods == GDK_CONTROL_MASK) {
        switch (key) {
        case GDK_o:
            // Emits the button's own "clicked" signal, so the key runs the handler that a mouse
            // click runs.
            gtk_button_clicked(GTK_BUTTON(w.loadbutton));
            return TRUE;
        case GDK_s:
            hook->door->Save();
            return TRUE;
        case GDK_q:
        case GDK_w:
            request_close(w);
            return TRUE;
        case GDK_comma:
            gtk_button_clicked(GTK_BUTTON(w.settingsbutton));
            return TRUE;
        default:
            // Other Ctrl keys, such as Ctrl+C and Ctrl+V, go on to the focused widget.
            return FALSE;
        }
    }
    if (mods)
        return FALSE;
    // F1 types nothing, so it is tested before typing() and works from a text entry too.
    if (key == GDK_F1) {
        about_dialog_run(hook->door);
        return TRUE;
    }
    if (typing(w))
        return FALSE;
    PixbufView *view = PIXBUFVIEW(w.view);
    switch (key) {
    case GDK_plus:
    // On many keyboards "+" is Shift with "=", so the unshifted key zooms in as well.
    case GDK_equal:
    case GDK_KP_Add:
        pixbufview_zoom_step(view, 1, -1, -1);
        return TRUE;
    case GDK_minus:
    case GDK_KP_Subtract:
        pixbufview_zoom_step(view, -1, -1, -1);
        return TRUE;
    case GDK_0:
    case GDK_KP_0:
        pixbufview_zoom_fit(view);
        return TRUE;
    case GDK_1:
    case GDK_KP_1:
        pixbufview_set_zoom(view, 1.0, -1, -1);
        return TRUE;
    case GDK_backslash:
        // Auto-repeat sends further presses while the key is down, so this call comes again and
        // again until key_released ends the hold.
        hook->controls->HoldOriginal(true);
        return TRUE;
    default:
        return FALSE;
    }
}

gboolean key_released(GtkWidget *, GdkEventKey *event, gpointer data)
{
    Hook *hook = static_cast<Hook *>(data);
    if (event->keyval != GDK_backslash)
        return FALSE;
    // A held key repeats as releases each followed at once by a press of the same time:
    // those releases must not flash the duotone back.
    GdkEvent *next = gdk_event_peek();
    // An example: a release at time 5000 with a press of the same key at 5000 already queued is a
    // repeat and is ignored. With no event waiting, or a press at 5030, the key really went up.
    bool repeat = next && next->type == GDK_KEY_PRESS && next->key.keyval == event->keyval &&
                  next->key.time == event->time;
    // gdk_event_peek returns a copy and leaves the event in the queue, so the copy is freed here
    // and the press is still delivered.
    if (next)
        gdk_event_free(next);
    if (!repeat)
        hook->controls->HoldOriginal(false);
    return TRUE;
}

// Runs when the closure of the key-press handler is destroyed, which is when the window's handlers
// go.
void free_hook(gpointer data, GClosure *)
{
    delete static_cast<Hook *>(data);
}

}

void windowkeys_attach(WindowDoor *door, WindowControls *controls)
{
    // Both handlers share this one hook, but only the first connection gets free_hook. Giving it
    // to the second as well would delete the hook twice.
    Hook *hook = new Hook{ door, controls };
    GtkWidget *window = door->Widgets().window;
    g_signal_connect_data(G_OBJECT(window), "key-press-event", G_CALLBACK(key_pressed), hook,
                          free_hook, GConnectFlags(0));
    g_signal_connect(G_OBJECT(window), "key-release-event", G_CALLBACK(key_released), hook);
}

// The settings are copied into the state first, because Save writes what the state holds at that
// moment. A null state skips the remembering and still ends the loop.
void window_close(WindowDoor *door, WindowState *state)
{
    if (state) {
        // What the window holds now, however it got there.
        state->RememberSettings(door->Settings());
        state->Save(door->Application(), door->Widgets().window);
    }
    // gtk_main_quit is an error when no main loop runs, as when the window is closed before
    // gtk_main has started.
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

namespace
{

// The keys and mouse actions, each with what it does, in the order the dialog lists them.
const char *const key_actions[][2] = {
    { N_("Ctrl+O"), N_("Load an image") },
    { N_("Ctrl+S"), N_("Save the duotone") },
    { N_("Ctrl+,"), N_("Colour settings") },
    { N_("Ctrl+Z"), N_("Undo") },
    { N_("Ctrl+Shift+Z, Ctrl+Y"), N_("Redo") },
    { N_("Ctrl+Q, Ctrl+W"), N_("Quit") },
    { N_("+ / -, wheel"), N_("Zoom in / out") },
    { N_("0"), N_("Fit to the window") },
    { N_("1"), N_("100 %") },
    { N_("\\ (held)"), N_("Show the original") },
    { N_("Drag the picture"), N_("Move it in the window") },
    { N_("Right-click"), N_("Switch between fit and 100 %") },
    { N_("Double-click a label"), N_("Reset its slider") },
    { N_("Wheel over a slider"), N_("Two steps; up or left for less") },
    { N_("F1"), N_("This window") },
};

std::string program_line()
{
    return std::string(_("InkPair")) + " " + INKPAIR_VERSION + "\n\n" +
           _("Turns photographs into two-ink duotones for print.");
}

std::string files_text(const std::string &configfilename)
{
    // A null path becomes an empty text, as "%s" must not be given a null pointer.
    const char *log = get_errorlog_path();
    gchar *config = g_strdup_printf(_("Configuration: %s"), configfilename.c_str());
    gchar *logline = g_strdup_printf(_("Log: %s"), log ? log : "");
    std::string text = std::string(config) + "\n" + logline;
    g_free(config);
    g_free(logline);
    return text;
}

}

// The same content as the dialog in one string, with a tab between each key and its action. It is
// built from key_actions, program_line and files_text, which about_dialog_run uses too, so a
// change there reaches both.
std::string about_text(const std::string &configfilename)
{
    std::string text = program_line() + "\n\n" + _("Keys and mouse:") + "\n";
    for (const auto &k : key_actions)
        text += std::string(_(k[0])) + "\t" + _(k[1]) + "\n";
    return text + "\n" + files_text(configfilename);
}

// Blocks in gtk_dialog_run, which turns a main loop of its own until the dialog is answered or
// closed.
void about_dialog_run(WindowDoor *door)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(_("About InkPair"),
                                                    GTK_WINDOW(door->Widgets().window),
                                                    GTK_DIALOG_MODAL, GTK_STOCK_CLOSE,
                                                    GTK_RESPONSE_CLOSE, nullptr);
    GtkWidget *box = gtk_vbox_new(FALSE, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    GtkWidget *top = gtk_label_new(program_line().c_str());
    gtk_misc_set_alignment(GTK_MISC(top), 0.0, 0.5);
    gtk_box_pack_start(GTK_BOX(box), top, FALSE, FALSE, 0);
    GtkWidget *heading = gtk_label_new(_("Keys and mouse:"));
    gtk_misc_set_alignment(GTK_MISC(heading), 0.0, 0.5);
    gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
    // Two columns, so every action starts at one place whatever the font.
    const guint rows = guint(sizeof(key_actions) / sizeof(key_actions[0]));
    GtkWidget *table = gtk_table_new(rows, 2, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 16);
    gtk_table_set_row_spacings(GTK_TABLE(table), 2);
    for (guint r = 0; r < rows; ++r)
        for (guint c = 0; c < 2; ++c) {
            // N_ only marks the table's texts for translation; the lookup happens here, in the
            // language in use when the dialog opens.
            GtkWidget *cell = gtk_label_new(_(key_actions[r][c]));
            gtk_misc_set_alignment(GTK_MISC(cell), 0.0, 0.5);
            gtk_table_attach(GTK_TABLE(table), cell, c, c + 1, r, r + 1, GTK_FILL, GTK_FILL, 0,
                             0);
        }
    gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
    GtkWidget *files = gtk_label_new(files_text(door->Application().configfilename).c_str());
    // Selectable, so that the paths can be copied.
    gtk_label_set_selectable(GTK_LABEL(files), TRUE);
    gtk_misc_set_alignment(GTK_MISC(files), 0.0, 0.5);
    gtk_box_pack_start(GTK_BOX(box), files, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), box, TRUE, TRUE, 0);
    // Only the contents need showing: the Close button was shown when it was added, and
    // gtk_dialog_run shows the dialog itself.
    gtk_widget_show_all(box);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}
