// One-call file dialogs: open (optionally with a thumbnail preview), save (asking before an
// existing file is overwritten) and folder choice. Names are UTF-8; a returned name is
// allocated with GLib (g_free it); none means the user cancelled.
#ifndef INKPAIR_FILEDIALOGS_H
#define INKPAIR_FILEDIALOGS_H

#include <gtk/gtk.h>

char *file_open_dialog(const char *title, const char *oldfilename, GtkWidget *parent,
                       bool preview = false);
char *file_save_dialog(const char *title, const char *oldfilename, GtkWidget *parent);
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
char *file_save_dialog_typed(const char *title, const char *oldfilename, GtkWidget *parent,
                             const FileSaveType *types, int ntypes, int *type,
                             const char *const *compressions, int ncompressions,
                             int *compression);
char *directory_dialog(const char *title, const char *oldpath, GtkWidget *parent);

#endif
