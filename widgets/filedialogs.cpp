// The file dialogs over the GTK file chooser. Each is modal, runs in its own nested main
// loop and is destroyed before the call returns. The open dialog's preview comes from the
// thumbnail cache.
#include "widgets/filedialogs.h"

#include <cstdio>
#include "support/i18n.h"
#include "support/pathsupport.h"
#include "widgets/thumbnails.h"

static void update_preview(GtkFileChooser *chooser, gpointer data)
{
    GtkImage *image = GTK_IMAGE(data);
    bool shown = false;
    char *name = gtk_file_chooser_get_preview_filename(chooser);
    if (name)
    {
        GdkPixbuf *thumb = egg_pixbuf_get_thumbnail_for_file(name, EGG_PIXBUF_THUMBNAIL_NORMAL,
                                                             nullptr);
        if (thumb)
        {
            gtk_image_set_from_pixbuf(image, thumb);
            g_object_unref(thumb);
            shown = true;
        }
        g_free(name);
    }
    gtk_file_chooser_set_preview_widget_active(chooser, shown);
}

// Dialogs are transient for the window holding the widget they were asked for from.
static GtkWindow *as_window(GtkWidget *parent)
{
    if (!parent)
        return nullptr;
    GtkWidget *top = gtk_widget_get_toplevel(parent);
    return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

char *file_open_dialog(const char *title, const char *oldfilename, GtkWidget *parent,
                       bool preview)
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title, as_window(parent),
        GTK_FILE_CHOOSER_ACTION_OPEN,
        GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
        GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT,
        nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (oldfilename)
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), oldfilename);
    if (preview)
    {
        GtkWidget *image = gtk_image_new();
        gtk_file_chooser_set_preview_widget(GTK_FILE_CHOOSER(dialog), image);
        g_signal_connect(G_OBJECT(dialog), "selection-changed", G_CALLBACK(update_preview),
                         image);
    }

    char *result = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
        result = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    gtk_widget_destroy(dialog);
    return result;
}

char *file_save_dialog(const char *title, const char *oldfilename, GtkWidget *parent,
                       const std::function<std::string(const std::string &)> &name_rule)
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title, as_window(parent),
        GTK_FILE_CHOOSER_ACTION_SAVE,
        GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
        GTK_STOCK_SAVE, GTK_RESPONSE_ACCEPT,
        nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (oldfilename)
    {
        fprintf(stderr, "Setting old filename to: %s\n", oldfilename);
        // A relative name is proposed in the working folder: left alone, the chooser would
        // open on its recently-used list, where a typed name has no folder to go to.
        char *dir = g_path_is_absolute(oldfilename) ? g_path_get_dirname(oldfilename)
                                                    : g_get_current_dir();
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), dir);
        g_free(dir);
        char *base = g_path_get_basename(oldfilename);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), base);
        g_free(base);
    }

    char *result = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
        result = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    gtk_widget_destroy(dialog);

    if (result && name_rule)
    {
        std::string named = name_rule(result);
        g_free(result);
        result = g_strdup(named.c_str());
    }
    if (result)
    {
        fprintf(stderr, "Checking if file %s already exists?\n", result);
        if (check_file_exists(result))
        {
            fprintf(stderr, "Yes - asking for confirmation before overwriting...\n");
            char *shown = g_filename_display_name(result);
            GtkWidget *question = gtk_message_dialog_new(as_window(parent), GTK_DIALOG_MODAL,
                GTK_MESSAGE_WARNING, GTK_BUTTONS_OK_CANCEL,
                _("%s exists - OK to overwrite?"), shown);
            g_free(shown);
            gint response = gtk_dialog_run(GTK_DIALOG(question));
            gtk_widget_destroy(question);
            fprintf(stderr, "Response: %d\n", response);
            if (response != GTK_RESPONSE_OK)
            {
                g_free(result);
                result = nullptr;
            }
        }
    }
    return result;
}

char *directory_dialog(const char *title, const char *oldpath, GtkWidget *parent)
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title, as_window(parent),
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
        GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT,
        nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (oldpath)
    {
        char *dir = g_path_get_dirname(oldpath);
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), dir);
        g_free(dir);
    }

    char *result = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
        result = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    gtk_widget_destroy(dialog);
    return result;
}
