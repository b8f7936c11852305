// An editor for a list of folders: a one-column list with "Add..." and "Remove" buttons,
// filled from a search path and written back into one on request. The colour settings
// dialog edits the profile folders with it.
#ifndef INKPAIR_PATHEDITOR_H
#define INKPAIR_PATHEDITOR_H

#include <gtk/gtk.h>

class SearchPathHandler;

G_BEGIN_DECLS

#define PATHEDITOR_TYPE (patheditor_get_type())
#define PATHEDITOR(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PATHEDITOR_TYPE, PathEditor))
#define PATHEDITOR_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PATHEDITOR_TYPE, PathEditorClass))
#define IS_PATHEDITOR(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PATHEDITOR_TYPE))
#define IS_PATHEDITOR_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PATHEDITOR_TYPE))

struct PathEditor
{
    GtkVBox box;
    GtkListStore *liststore;        // one string column, one row per folder
    GtkWidget *treeview;
    SearchPathHandler *searchpath;  // not owned
};

struct PathEditorClass
{
    GtkVBoxClass parent_class;
    void (*changed)(PathEditor *editor);
};

GType patheditor_get_type();
// The rows are read from the search path once, here.
GtkWidget *patheditor_new(SearchPathHandler *searchpath);
// Replaces the folders of searchpath by the rows, in order, in one SetPaths call.
void patheditor_get_paths(PathEditor *editor, SearchPathHandler *searchpath);

G_END_DECLS

#endif
