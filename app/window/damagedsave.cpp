// Asks before a duotone of a damaged image is written: its blank rows would otherwise end up
// in print unnoticed.
#include "app/window/damagedsave.h"

#include <gtk/gtk.h>
#include "support/i18n.h"

bool confirm_damaged_save(GtkWidget *parent, const std::string &damage)
{
    GtkWidget *dialog = gtk_message_dialog_new(
        parent ? GTK_WINDOW(gtk_widget_get_toplevel(parent)) : nullptr, GTK_DIALOG_MODAL,
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", damage.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        _("The rows that could not be read are blank in the duotone. Save it anyway?"));
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                           _("Save _Anyway"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), _("Damaged image"));
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_ACCEPT;
}
