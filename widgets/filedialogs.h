// One-call file dialogs: open (optionally with a thumbnail preview), save (asking before an
// existing file is overwritten) and folder choice. Names are UTF-8; a returned name is
// allocated with GLib (g_free it); none means the user cancelled.
#ifndef INKPAIR_FILEDIALOGS_H
#define INKPAIR_FILEDIALOGS_H

#include <functional>
#include <string>
#include <gtk/gtk.h>

char *file_open_dialog(const char *title, const char *oldfilename, GtkWidget *parent,
                       bool preview = false);
// The open dialog for photos: it starts in the folder (when it exists), shows thumbnails and
// offers the filters "Images" (the default) and "All files".
char *image_open_dialog(const char *title, const char *folder, GtkWidget *parent);
// name_rule, when given, turns the chosen name into the one that will be written (an extension
// added); the overwrite question is asked about that name, which is returned.
char *file_save_dialog(const char *title, const char *oldfilename, GtkWidget *parent,
                       const std::function<std::string(const std::string &)> &name_rule = nullptr);
// A file type the typed save dialog offers: its menu label, the extensions that name it
// (null-terminated, the first is the one appended) and whether it takes a compression.
struct FileSaveType
{
    const char *label;
    const char *const *extensions;
    bool compressible;
};
// The save dialog with a type menu and a compression menu (usable for compressible types).
// A name ending in one type's extension chooses that type; a name with none of them gets
// the chosen type's first extension. *type and *compression are indices, read and set.
// A name that ends in an extension of the type chosen keeps that type even when an earlier
// type shares the extension. extra, when given, is shown below the menus (the dialog owns it
// then); ontype is told the type at the start and whenever it changes.
char *file_save_dialog_typed(const char *title, const char *oldfilename, GtkWidget *parent,
                             const FileSaveType *types, int ntypes, int *type,
                             const char *const *compressions, int ncompressions,
                             int *compression, GtkWidget *extra = nullptr,
                             const std::function<void(int type)> &ontype = nullptr);
char *directory_dialog(const char *title, const char *oldpath, GtkWidget *parent);

#endif
