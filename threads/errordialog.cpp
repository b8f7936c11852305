// The modal error box the error queue shows on the main loop; GTK code kept apart from the
// plain queue.
#include "threads/errordialog.h"

#include <gtk/gtk.h>
#include "support/i18n.h"

void error_dialog(GtkWindow *parent, const char *message)
{
    // Without a display (batch use, or GTK never initialised) the log line is all there is.
    if (!gdk_display_get_default())
        return;
    GtkWidget *dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", message ? message : "");
    // A window list or task bar names it; Close is its one button.
    gtk_window_set_title(GTK_WINDOW(dialog), _("InkPair error"));
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}
