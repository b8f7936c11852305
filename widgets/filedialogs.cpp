// The file dialogs over the GTK file chooser. Each is modal, runs in its own nested main
// loop and is destroyed before the call returns. The open dialog's preview comes from the
// thumbnail cache.
#include "widgets/filedialogs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include "support/i18n.h"
#include "support/pathsupport.h"
#include "widgets/thumbnails.h"

// Asks the user for a file or folder through GTK choosers and hands back a newly allocated name
// for the caller to g_free, or null when nothing was chosen. The open dialogs connect this handler
// so that the preview follows the selection. The save dialogs first settle the final name, through
// the caller's rule or the extension of the chosen type, and only then pass it to
// confirm_overwrite, so the question concerns the name really returned. While the typed save
// dialog runs, a TypedSave ties its menus to the chooser, and type_for_name decides the type
// before, during and after the run.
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
            // The image takes its own reference to the pixbuf, so ours is dropped straight after.
            gtk_image_set_from_pixbuf(image, thumb);
            g_object_unref(thumb);
            shown = true;
        }
        g_free(name);
    }
    // Switched off when there is no thumbnail; otherwise the picture of the previously selected
    // file would stay beside a folder or an unreadable file.
    gtk_file_chooser_set_preview_widget_active(chooser, shown);
}

// Dialogs are transient for the window holding the widget they were asked for from.
static GtkWindow *as_window(GtkWidget *parent)
{
    if (!parent)
        return nullptr;
    // For a widget not yet placed in a window this returns its topmost ancestor, which need not be
    // a window, hence the checks before the cast.
    GtkWidget *top = gtk_widget_get_toplevel(parent);
    return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Returns null on cancel. A null oldfilename leaves the chooser at its own starting place, and
// without preview no selection handler is connected.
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
        // The image is handed over as the handler's data without a reference of our own: the
        // chooser holds it as its preview widget for as long as the dialog can emit the signal.
        g_signal_connect(G_OBJECT(dialog), "selection-changed", G_CALLBACK(update_preview),
                         image);
    }

    char *result = nullptr;
    // Escape or closing the window gives another response than ACCEPT and so counts as cancel. The
    // name has to be fetched before the dialog is destroyed; it may still be null if the selection
    // has no local path.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
        result = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    gtk_widget_destroy(dialog);
    return result;
}

// Patterns match case-sensitively: each extension is given in both cases.
static void add_pattern(GtkFileFilter *filter, const char *extension)
{
    char *lower = g_ascii_strdown(extension, -1);
    char *upper = g_ascii_strup(extension, -1);
    // The extension comes without its dot here, unlike those in FileSaveType: "tif" gives "*.tif"
    // and then "*.TIF". A mixed spelling such as "Tif" matches neither.
    char *pattern = g_strconcat("*.", lower, nullptr);
    gtk_file_filter_add_pattern(filter, pattern);
    g_free(pattern);
    pattern = g_strconcat("*.", upper, nullptr);
    gtk_file_filter_add_pattern(filter, pattern);
    g_free(pattern);
    g_free(lower);
    g_free(upper);
}

// Our own readers' and Ghostscript's extensions, then whatever the GdkPixbuf loaders read.
static GtkFileFilter *image_filter()
{
    // The new filter is a floating object; the chooser takes it over when it is added, so it is
    // not released here.
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, _("Images"));
    static const char *const own[] = { "tif", "tiff", "jpg", "jpeg", "bmp", "pdf", "ps", "eps" };
    for (const char *extension : own)
        add_pattern(filter, extension);
    // The list cells are ours but the formats belong to GdkPixbuf, so only the list is freed
    // below. An extension already given above merely adds a second equal pattern, which changes
    // nothing as one match is enough.
    GSList *formats = gdk_pixbuf_get_formats();
    for (GSList *f = formats; f; f = f->next)
    {
        gchar **extensions = gdk_pixbuf_format_get_extensions(
            static_cast<GdkPixbufFormat *>(f->data));
        for (gchar **e = extensions; e && *e; ++e)
            add_pattern(filter, *e);
        g_strfreev(extensions);
    }
    g_slist_free(formats);
    return filter;
}

// Starts from a folder rather than a file, and has the preview and the filters built in. Returns
// null on cancel.
char *image_open_dialog(const char *title, const char *folder, GtkWidget *parent)
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title, as_window(parent),
        GTK_FILE_CHOOSER_ACTION_OPEN,
        GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
        GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT,
        nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // A null, empty or vanished folder is skipped, leaving the chooser's own starting folder.
    if (folder && *folder && g_file_test(folder, G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);
    GtkFileFilter *images = image_filter();
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), images);
    GtkFileFilter *all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, _("All files"));
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
    // Adding filters only offers them; this makes the image filter the one in force at the start,
    // with all files one choice away.
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), images);
    GtkWidget *image = gtk_image_new();
    gtk_file_chooser_set_preview_widget(GTK_FILE_CHOOSER(dialog), image);
    g_signal_connect(G_OBJECT(dialog), "selection-changed", G_CALLBACK(update_preview), image);

    char *result = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
        result = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    gtk_widget_destroy(dialog);
    return result;
}

// Both save dialogs end with this call. A name changed after it would be one whose existence was
// never checked.
static char *confirm_overwrite(char *result, GtkWidget *parent);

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
        // Folder and name are set apart because the file may not exist yet: "/tmp/a.icc" opens
        // "/tmp" with "a.icc" in the name field.
        char *base = g_path_get_basename(oldfilename);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), base);
        g_free(base);
    }

    char *result = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
        result = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    gtk_widget_destroy(dialog);
    // An empty name_rule leaves the name alone. The rule's answer is copied with g_strdup so that
    // the result can be released with g_free whichever way it was made.
    if (result && name_rule)
    {
        std::string named = name_rule(result);
        g_free(result);
        result = g_strdup(named.c_str());
    }
    return confirm_overwrite(result, parent);
}

// Takes the chosen name; gives it back, or frees it when the user keeps the existing file.
static char *confirm_overwrite(char *result, GtkWidget *parent)
{
    // Null from a cancelled dialog passes straight through without a question.
    if (result)
    {
        fprintf(stderr, "Checking if file %s already exists?\n", result);
        if (check_file_exists(result))
        {
            fprintf(stderr, "Yes - asking for confirmation before overwriting...\n");
            // The display name is valid UTF-8, as the message needs; result keeps the file
            // system's own bytes, which are what opens the file. The message is formatted during
            // the call, so the copy can be freed at once.
            char *shown = g_filename_display_name(result);
            GtkWidget *question = gtk_message_dialog_new(as_window(parent), GTK_DIALOG_MODAL,
                GTK_MESSAGE_WARNING, GTK_BUTTONS_OK_CANCEL,
                _("%s exists - OK to overwrite?"), shown);
            g_free(shown);
            gint response = gtk_dialog_run(GTK_DIALOG(question));
            gtk_widget_destroy(question);
            fprintf(stderr, "Response: %d\n", response);
            // Anything but OK keeps the existing file, including closing the question's window.
            // The caller then sees null, just as after a cancel, and the chooser is not shown
            // again.
            if (response != GTK_RESPONSE_OK)
            {
                g_free(result);
                result = nullptr;
            }
        }
    }
    return result;
}

// Compares the end of the name without regard to ASCII case; the extension includes its dot. For
// "scan.TIF" and ".tif" the lengths are 8 and 4, so the last four characters are compared. The
// strict n > e means that a file called just ".tif" has no extension.
static bool name_has_extension(const char *name, const char *extension)
{
    size_t n = strlen(name), e = strlen(extension);
    return n > e && g_ascii_strcasecmp(name + n - e, extension) == 0;
}

// The type whose extension ends the name, or -1.
static int type_of_name(const char *name, const FileSaveType *types, int ntypes)
{
    // The first type in table order wins when several share an extension, which is why
    // type_for_name tries the chosen type beforehand. A null extension list is skipped.
    for (int t = 0; t < ntypes; ++t)
        for (const char *const *e = types[t].extensions; e && *e; ++e)
            if (name_has_extension(name, *e))
                return t;
    return -1;
}

// The type for a name when type is chosen: type itself when the name fits it.
static int type_for_name(const char *name, const FileSaveType *types, int ntypes, int type)
{
    // With two types that both use ".tif", picking the second must not fall back to the first. An
    // out-of-range type goes directly to the table search.
    if (type >= 0 && type < ntypes)
        for (const char *const *e = types[type].extensions; e && *e; ++e)
            if (name_has_extension(name, *e))
                return type;
    return type_of_name(name, types, ntypes);
}

// What save_type_changed needs of the running dialog. It lives on the stack of
// file_save_dialog_typed and borrows the type table, which is enough because the dialog is
// destroyed before that function returns.
struct TypedSave
{
    GtkWidget *chooser;
    GtkWidget *typemenu;
    GtkWidget *compressionmenu;
    const FileSaveType *types;
    int ntypes;
    std::function<void(int)> ontype;
};

// Searches depth first and returns the first entry found, or null. The widget is borrowed from its
// container.
static GtkWidget *first_entry(GtkWidget *w)
{
    if (GTK_IS_ENTRY(w))
        return w;
    if (!GTK_IS_CONTAINER(w))
        return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget *found = nullptr;
    for (GList *l = children; l && !found; l = l->next)
        found = first_entry(GTK_WIDGET(l->data));
    // Frees the list only; the children still belong to the container.
    g_list_free(children);
    return found;
}

// A new type swaps the extension of the name typed so far, so the two never disagree.
static void save_type_changed(GtkComboBox *menu, gpointer data)
{
    TypedSave *save = static_cast<TypedSave *>(data);
    // The index is -1 when no row is active.
    int type = gtk_combo_box_get_active(menu);
    if (type < 0 || type >= save->ntypes)
        return;
    gtk_widget_set_sensitive(save->compressionmenu, save->types[type].compressible);
    if (save->ontype)
        save->ontype(type);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(save->chooser);
    // GTK 2 has no call for the name being typed: it is the text of the chooser's entry.
    GtkWidget *entry = first_entry(save->chooser);
    if (!entry)
        return;
    // Copied, since the entry owns its text and that text is replaced below.
    std::string name = gtk_entry_get_text(GTK_ENTRY(entry));
    // An empty field stays empty rather than turning into a bare extension, and a typed path is
    // left alone because set_current_name takes a plain name.
    if (name.empty() || name.find('/') != std::string::npos)
        return;
    // A name that already fits the new type comes back as that type and is not touched, so
    // "scan.tif" survives a switch between two types sharing ".tif".
    int old = type_for_name(name.c_str(), save->types, save->ntypes, type);
    if (old == type || !save->types[type].extensions || !save->types[type].extensions[0])
        return;
    if (old >= 0) {
        for (const char *const *e = save->types[old].extensions; *e; ++e)
            if (name_has_extension(name.c_str(), *e)) {
                // From ".jpg" to ".tif", "photo.jpg" is cut from 9 to 5 characters and becomes
                // "photo.tif". A name with no known extension has old at -1, skips the cut and
                // only gains the new one: "photo.v2" becomes "photo.v2.tif".
                name.resize(name.size() - strlen(*e));
                break;
            }
    }
    name += save->types[type].extensions[0];
    gtk_file_chooser_set_current_name(chooser, name.c_str());
}

// type and compression carry the starting choice in and the final one out; on cancel they are left
// as they were. They are already updated when the user refuses to overwrite, so the returned name
// alone tells whether to save.
char *file_save_dialog_typed(const char *title, const char *oldfilename, GtkWidget *parent,
                             const FileSaveType *types, int ntypes, int *type,
                             const char *const *compressions, int ncompressions,
                             int *compression, GtkWidget *extra,
                             const std::function<void(int type)> &ontype)
{
    // At least one type is needed because index 0 is the fallback below and its entry is read
    // without a further test.
    g_return_val_if_fail(types && ntypes > 0 && type && compression, nullptr);
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title, as_window(parent),
        GTK_FILE_CHOOSER_ACTION_SAVE,
        GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
        GTK_STOCK_SAVE, GTK_RESPONSE_ACCEPT,
        nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (oldfilename)
    {
        char *dir = g_path_is_absolute(oldfilename) ? g_path_get_dirname(oldfilename)
                                                    : g_get_current_dir();
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), dir);
        g_free(dir);
        char *base = g_path_get_basename(oldfilename);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), base);
        g_free(base);
    }

    TypedSave save = {dialog, nullptr, nullptr, types, ntypes, ontype};
    GtkWidget *row = gtk_hbox_new(FALSE, 6);
    GtkWidget *typelabel = gtk_label_new_with_mnemonic(_("File _type:"));
    save.typemenu = gtk_combo_box_new_text();
    gtk_label_set_mnemonic_widget(GTK_LABEL(typelabel), save.typemenu);
    for (int t = 0; t < ntypes; ++t)
        gtk_combo_box_append_text(GTK_COMBO_BOX(save.typemenu), types[t].label);
    GtkWidget *compressionlabel = gtk_label_new_with_mnemonic(_("_Compression:"));
    save.compressionmenu = gtk_combo_box_new_text();
    gtk_label_set_mnemonic_widget(GTK_LABEL(compressionlabel), save.compressionmenu);
    for (int c = 0; c < ncompressions; ++c)
        gtk_combo_box_append_text(GTK_COMBO_BOX(save.compressionmenu), compressions[c]);
    gtk_box_pack_start(GTK_BOX(row), typelabel, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), save.typemenu, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), compressionlabel, FALSE, FALSE, 12);
    gtk_box_pack_start(GTK_BOX(row), save.compressionmenu, FALSE, FALSE, 0);
    // extra becomes part of the dialog and is destroyed with it, so its settings have to be picked
    // up while the dialog runs.
    if (extra) {
        GtkWidget *rows = gtk_vbox_new(FALSE, 6);
        gtk_box_pack_start(GTK_BOX(rows), row, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(rows), extra, FALSE, FALSE, 0);
        row = rows;
    }
    gtk_widget_show_all(row);
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), row);

    // An out-of-range type starts at 0, then a known extension in the old name overrides it: with
    // type 0 for ".jpg" and 1 for ".tif", "scan.tif" starts the menu at 1.
    int chosen = *type >= 0 && *type < ntypes ? *type : 0;
    if (oldfilename) {
        int named = type_for_name(oldfilename, types, ntypes, chosen);
        if (named >= 0)
            chosen = named;
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(save.typemenu), chosen);
    gtk_combo_box_set_active(GTK_COMBO_BOX(save.compressionmenu),
                             *compression >= 0 && *compression < ncompressions ? *compression : 0);
    gtk_widget_set_sensitive(save.compressionmenu, types[chosen].compressible);
    // Called by hand for the starting type, as the menu's handler is not connected yet.
    if (ontype)
        ontype(chosen);
    // Connected only after the menu has its starting value; earlier, that first setting would run
    // the handler too, reporting the type twice and possibly rewriting the proposed name.
    g_signal_connect(G_OBJECT(save.typemenu), "changed", G_CALLBACK(save_type_changed), &save);

    char *result = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
    {
        result = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        int t = gtk_combo_box_get_active(GTK_COMBO_BOX(save.typemenu));
        // Read even while the menu is insensitive, so the value means something only for a
        // compressible type. A menu with no rows gives -1, stored as 0.
        int c = gtk_combo_box_get_active(GTK_COMBO_BOX(save.compressionmenu));
        *type = t >= 0 ? t : 0;
        *compression = c >= 0 ? c : 0;
    }
    gtk_widget_destroy(dialog);
    if (result)
    {
        // The name's own extension wins; a name without one gets the chosen type's.
        int named = type_for_name(result, types, ntypes, *type);
        // With JPEG in the menu, a typed "scan.tif" changes *type to the TIFF entry, so the caller
        // writes the format that the name promises.
        if (named >= 0)
            *type = named;
        else if (types[*type].extensions && types[*type].extensions[0])
        {
            // "/tmp/scan" becomes "/tmp/scan.tif". This has to precede the overwrite check, or an
            // existing "/tmp/scan.tif" would be replaced unasked.
            char *full = g_strconcat(result, types[*type].extensions[0], nullptr);
            g_free(result);
            result = full;
        }
    }
    return confirm_overwrite(result, parent);
}

// Picks an existing or newly created folder; null on cancel.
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
        // Opens the folder that contains oldpath: "/data/profiles" starts in "/data", while a
        // trailing slash, as in "/data/profiles/", starts inside "/data/profiles" itself.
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
