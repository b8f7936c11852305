// The "PathEditor" widget. It and its search path are independent after creation until
// patheditor_get_paths writes the rows back; "changed" follows every added or removed row.
#include "widgets/patheditor.h"

#include <cstdio>
#include <string>
#include "support/i18n.h"
#include "support/searchpath.h"
#include "widgets/filedialogs.h"

// Builds a vertical box with a scrolled one-column list above two buttons and registers it as a
// GObject class. patheditor_new creates the list store, copies the folders into it and connects
// the button handlers, which edit the store and then emit the signal. The store is the one place
// the rows live: the tree view shows it, the handlers change it and patheditor_get_paths reads it.
// Widgets have to be made by patheditor_new, because a bare g_object_new leaves the store and the
// tree view null.
enum
{
    CHANGED_SIGNAL,
    LAST_SIGNAL
};

static guint patheditor_signals[LAST_SIGNAL] = { 0 };

static void patheditor_class_init(gpointer g_class, gpointer);
static void patheditor_init(GTypeInstance *instance, gpointer);

GType patheditor_get_type()
{
    // The id is kept across calls, because a type name may be registered just once; later calls
    // return the stored id.
    static GType type = 0;
    if (!type)
    {
        static const GTypeInfo info =
        {
            sizeof(PathEditorClass),
            nullptr, nullptr,
            patheditor_class_init,
            nullptr, nullptr,
            sizeof(PathEditor),
            0,
            patheditor_init,
            nullptr
        };
        type = g_type_register_static(GTK_TYPE_VBOX, "PathEditor", &info, GTypeFlags(0));
    }
    return type;
}

static GtkVBoxClass *parent_class = nullptr;

// The editor keeps its own reference to the store, so the rows outlive the tree view.
static void patheditor_finalize(GObject *object)
{
    PathEditor *editor = PATHEDITOR(object);
    // The store is null when the object was made without patheditor_new, so the release is
    // conditional.
    if (editor->liststore)
        g_object_unref(G_OBJECT(editor->liststore));
    editor->liststore = nullptr;
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void patheditor_class_init(gpointer g_class, gpointer)
{
    PathEditorClass *klass = static_cast<PathEditorClass *>(g_class);
    parent_class = GTK_VBOX_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = patheditor_finalize;
    patheditor_signals[CHANGED_SIGNAL] =
        g_signal_new("changed", G_TYPE_FROM_CLASS(klass),
                     GSignalFlags(G_SIGNAL_RUN_FIRST | G_SIGNAL_ACTION),
                     G_STRUCT_OFFSET(PathEditorClass, changed), nullptr, nullptr,
                     g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
    klass->changed = nullptr;
}

static void patheditor_init(GTypeInstance *instance, gpointer)
{
    PathEditor *editor = reinterpret_cast<PathEditor *>(instance);
    editor->liststore = nullptr;
    editor->treeview = nullptr;
    editor->searchpath = nullptr;
}

static void add_clicked(GtkWidget *, gpointer data)
{
    PathEditor *editor = PATHEDITOR(data);
    char *folder = directory_dialog(_("Select directory..."), nullptr, nullptr);
    // A null result adds no row and emits nothing. A folder already in the list is added again, as
    // the rows are not compared.
    if (folder)
    {
        GtkTreeIter iter;
        gtk_list_store_append(editor->liststore, &iter);
        // The store copies the string, so the dialog's copy can be freed right after.
        gtk_list_store_set(editor->liststore, &iter, 0, folder, -1);
        g_free(folder);
        g_signal_emit(G_OBJECT(editor), patheditor_signals[CHANGED_SIGNAL], 0);
    }
}

static void remove_clicked(GtkWidget *, gpointer data)
{
    PathEditor *editor = PATHEDITOR(data);
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(editor->treeview));
    GtkTreeModel *model;
    GtkTreeIter iter;
    // False when no row is selected; the click then changes nothing and emits nothing. The model
    // returned is the editor's own store, so the iterator is valid for it.
    if (gtk_tree_selection_get_selected(selection, &model, &iter))
    {
        gtk_list_store_remove(editor->liststore, &iter);
        // Emitted after the row is gone, so a handler that calls patheditor_get_paths sees the new
        // list.
        g_signal_emit(G_OBJECT(editor), patheditor_signals[CHANGED_SIGNAL], 0);
    }
}

GtkWidget *patheditor_new(SearchPathHandler *searchpath)
{
    PathEditor *editor = PATHEDITOR(g_object_new(patheditor_get_type(), nullptr));
    editor->liststore = gtk_list_store_new(1, G_TYPE_STRING);

    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_ETCHED_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_box_pack_start(GTK_BOX(editor), scrolled, TRUE, TRUE, 0);
    gtk_widget_show(scrolled);

    // The tree view takes its own reference to the store; the one from its creation stays with the
    // editor until patheditor_finalize.
    editor->treeview = gtk_tree_view_new_with_model(GTK_TREE_MODEL(editor->liststore));
    GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn *column =
        gtk_tree_view_column_new_with_attributes(_("Path"), renderer, "text", 0, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(editor->treeview), column);
    gtk_container_add(GTK_CONTAINER(scrolled), editor->treeview);
    gtk_widget_show(editor->treeview);

    editor->searchpath = searchpath;
    if (searchpath)
    {
        SearchPathIterator it(*searchpath);
        // The previous path is handed back to get the following one: null starts the walk and a
        // null result ends it. A null searchpath leaves the list empty.
        const char *path = nullptr;
        while ((path = it.GetNextPath(path)))
        {
            GtkTreeIter iter;
            gtk_list_store_append(editor->liststore, &iter);
            gtk_list_store_set(editor->liststore, &iter, 0, path, -1);
        }
    }

    GtkWidget *hbox = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(editor), hbox, FALSE, FALSE, 0);
    gtk_widget_show(hbox);

    GtkWidget *add = gtk_button_new_with_label(_("Add..."));
    g_signal_connect(G_OBJECT(add), "clicked", G_CALLBACK(add_clicked), editor);
    gtk_box_pack_start(GTK_BOX(hbox), add, TRUE, TRUE, 0);
    gtk_widget_show(add);

    GtkWidget *remove = gtk_button_new_with_label(_("Remove"));
    g_signal_connect(G_OBJECT(remove), "clicked", G_CALLBACK(remove_clicked), editor);
    gtk_box_pack_start(GTK_BOX(hbox), remove, TRUE, TRUE, 0);
    gtk_widget_show(remove);

    return GTK_WIDGET(editor);
}

void patheditor_get_paths(PathEditor *editor, SearchPathHandler *searchpath)
{
    g_return_if_fail(IS_PATHEDITOR(editor));
    g_return_if_fail(searchpath != nullptr);

    // Joined first and set in one step: a worker looking a profile up meanwhile finds the
    // old folders or the new ones, never an empty list.
    std::string text;
    bool first = true;
    GtkTreeModel *model = GTK_TREE_MODEL(editor->liststore);
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter))
    {
        gchar *folder = nullptr;
        gtk_tree_model_get(model, &iter, 0, &folder, -1);
        if (folder)
        {
            fprintf(stderr, "Adding: %s\n", folder);
            // An empty row names no folder.
            if (*folder)
            {
                // Separators go between folders, not before the first: rows /a, an empty one and
                // /b give /a;/b. Testing first instead of the row number keeps a leading empty row
                // from producing a separator.
                if (!first)
                    text += ';';
                text += folder;
                first = false;
            }
            g_free(folder);
        }
    }
    // Called even when no row had text, so removing all rows is passed on too, as an empty string.
    searchpath->SetPaths(text.c_str());
}
