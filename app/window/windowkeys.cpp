// Key handling on the main window. The window sees a key before the focused control does,
// so plain keys are left to a text entry that has the focus.
#include "app/window/windowkeys.h"

#include <cstdlib>
#include <gdk/gdkkeysyms.h>
#include "app/gui.h"
#include "app/window/windowcontrols.h"
#include "app/window/windowstate.h"
#include "support/i18n.h"
#include "support/pathsupport.h"
#include "widgets/pixbufview.h"

namespace
{

struct Hook
{
    GUI *gui;
    WindowControls *controls;
};

bool typing(GUI *gui)
{
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(gui->window));
    return focus && GTK_IS_EDITABLE(focus);
}

// As the window manager's close button: the window's own handler ends loads and previews.
void request_close(GUI *gui)
{
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gui->window)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

gboolean key_pressed(GtkWidget *, GdkEventKey *event, gpointer data)
{
    Hook *hook = static_cast<Hook *>(data);
    GUI *gui = hook->gui;
    guint mods = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK);
    guint key = gdk_keyval_to_lower(event->keyval);
    if (mods == GDK_CONTROL_MASK) {
        switch (key) {
        case GDK_o:
            gtk_button_clicked(GTK_BUTTON(gui->loadbutton));
            return TRUE;
        case GDK_s:
            gtk_button_clicked(GTK_BUTTON(gui->savebutton));
            return TRUE;
        case GDK_q:
        case GDK_w:
            request_close(gui);
            return TRUE;
        case GDK_comma:
            gtk_button_clicked(GTK_BUTTON(gui->settingsbutton));
            return TRUE;
        default:
            return FALSE;
        }
    }
    if (mods)
        return FALSE;
    if (key == GDK_F1) {
        about_dialog_run(gui);
        return TRUE;
    }
    if (typing(gui))
        return FALSE;
    PixbufView *view = PIXBUFVIEW(gui->view);
    switch (key) {
    case GDK_plus:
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
    bool repeat = next && next->type == GDK_KEY_PRESS && next->key.keyval == event->keyval &&
                  next->key.time == event->time;
    if (next)
        gdk_event_free(next);
    if (!repeat)
        hook->controls->HoldOriginal(false);
    return TRUE;
}

void free_hook(gpointer data, GClosure *)
{
    delete static_cast<Hook *>(data);
}

}

void windowkeys_attach(GUI *gui, WindowControls *controls)
{
    Hook *hook = new Hook{ gui, controls };
    g_signal_connect_data(G_OBJECT(gui->window), "key-press-event", G_CALLBACK(key_pressed), hook,
                          free_hook, GConnectFlags(0));
    g_signal_connect(G_OBJECT(gui->window), "key-release-event", G_CALLBACK(key_released), hook);
}

void window_close(GUI *gui)
{
    if (gui->windowstate)
        gui->windowstate->Save(gui);
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

std::string about_text(GUI *gui)
{
    const char *log = get_errorlog_path();
    gchar *text = g_strdup_printf(
        _("%s %s\n\n"
          "Turns photographs into two-ink duotones for print.\n\n"
          "Keys:\n"
          "Ctrl+O\tLoad an image\n"
          "Ctrl+S\tSave the duotone\n"
          "Ctrl+,\tColour settings\n"
          "Ctrl+Q, Ctrl+W\tQuit\n"
          "+ / -, wheel\tZoom in / out\n"
          "0\tFit to the window\n"
          "1\t100 %%\n"
          "\\ (held)\tShow the original\n"
          "F1\tThis window\n\n"
          "Configuration: %s\n"
          "Log: %s"),
        _("InkPair"), INKPAIR_VERSION, gui->configfilename.c_str(), log ? log : "");
    std::string result(text);
    g_free(text);
    return result;
}

void about_dialog_run(GUI *gui)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(_("About InkPair"), GTK_WINDOW(gui->window),
                                                    GTK_DIALOG_MODAL, GTK_STOCK_CLOSE,
                                                    GTK_RESPONSE_CLOSE, nullptr);
    GtkWidget *label = gtk_label_new(about_text(gui).c_str());
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_misc_set_padding(GTK_MISC(label), 12, 12);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, TRUE, TRUE, 0);
    gtk_widget_show(label);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}
