// PathEditor: rows from a search path, "Add..." through the folder dialog (answered from
// the test), "Remove", and writing the rows back through the search path's own calls.
#include <string>
#include <vector>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include "support/searchpath.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/widgets/widgettest.h"
#include "widgets/patheditor.h"

namespace {

// Records the calls patheditor_get_paths makes.
class RecordingPath : public SearchPathHandler
{
public:
    // Each override notes the call and then forwards it to the base class, so the object still
    // holds real paths that GetPaths can return.
    void AddPath(const char *paths) override
    {
        calls.push_back(std::string("add ") + paths);
        SearchPathHandler::AddPath(paths);
    }
    void ClearPaths() override
    {
        calls.push_back("clear");
        SearchPathHandler::ClearPaths();
    }
    void SetPaths(const char *paths) override
    {
        calls.push_back(std::string("set ") + paths);
        SearchPathHandler::SetPaths(paths);
    }
    std::vector<std::string> calls;
};

// data points to the int that counts the "changed" signals.
void count_changed(GtkWidget *, gpointer data) { ++*static_cast<int *>(data); }

class PathEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // The source is filled before the editor is built, since the editor takes its rows from
        // it.
        source.AddPath("/a;/b;/c");
        GtkWidget *w = patheditor_new(&source);
        editor = PATHEDITOR(w);
        // Connected after the editor is built, so filling the first rows is not counted and
        // changes starts at 0.
        g_signal_connect(w, "changed", G_CALLBACK(count_changed), &changes);
        gtk_container_add(GTK_CONTAINER(window), w);
        gtk_widget_show_all(window);
        settle();
    }
    void TearDown() override
    {
        // Destroying the window destroys the editor inside it. The source is a fixture member and
        // outlives both.
        gtk_widget_destroy(window);
        settle();
    }
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        GtkTreeModel *model = GTK_TREE_MODEL(editor->liststore);
        GtkTreeIter iter;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
             ok = gtk_tree_model_iter_next(model, &iter))
        {
            gchar *s = nullptr;
            // The model returns a fresh copy of the string, freed after it has been stored.
            gtk_tree_model_get(model, &iter, 0, &s, -1);
            out.push_back(s ? s : "");
            g_free(s);
        }
        return out;
    }
    // The click is delivered synchronously, so for "Add..." the answer to the folder dialog must
    // be queued before this is called.
    void click(const char *label)
    {
        GtkWidget *b = find_button(GTK_WIDGET(editor), label);
        ASSERT_NE(nullptr, b) << label;
        gtk_button_clicked(GTK_BUTTON(b));
        settle();
    }
    // Writes the rows into a target that already holds /old, so a path that was added to instead
    // of replaced would show up in the text. The call recording the setup is cleared first, and
    // the rest is copied to the fixture because target is local.
    std::string written()
    {
        RecordingPath target;
        target.AddPath("/old");
        target.calls.clear();
        patheditor_get_paths(editor, &target);
        calls = target.calls;
        char *text = target.GetPaths();
        std::string s = text ? text : "";
        // The string from GetPaths belongs to the caller and is released with free.
        free(text);
        return s;
    }
    GtkWidget *window = nullptr;
    PathEditor *editor = nullptr;
    SearchPathHandler source;
    int changes = 0;
    std::vector<std::string> calls;
};

TEST_F(PathEditorTest, ShowsTheFoldersAndWritesBackWhatRemains)
{
    EXPECT_EQ((std::vector<std::string>{ "/a", "/b", "/c" }), rows());
    GtkTreeViewColumn *col = gtk_tree_view_get_column(GTK_TREE_VIEW(editor->treeview), 0);
    EXPECT_STREQ("Path", gtk_tree_view_column_get_title(col));

    // Nothing selected: Remove does nothing.
    click("Remove");
    EXPECT_EQ(3u, rows().size());
    EXPECT_EQ(0, changes);

    // Indices count from 0, so 1 is the row /b.
    GtkTreePath *second = gtk_tree_path_new_from_indices(1, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(editor->treeview)),
                                   second);
    gtk_tree_path_free(second);
    click("Remove");
    EXPECT_EQ((std::vector<std::string>{ "/a", "/c" }), rows());
    // One signal for the removed row; the earlier Remove without a selection sent none.
    EXPECT_EQ(1, changes);

    EXPECT_EQ("/a;/c", written());
    // One replacement of the whole list, never a cleared one in between.
    EXPECT_EQ((std::vector<std::string>{ "set /a;/c" }), calls);

    // The editor's source is not touched until written back.
    char *text = source.GetPaths();
    EXPECT_STREQ("/a;/b;/c", text);
    free(text);
}

// Covers a cancelled dialog, which must leave the rows alone and send no signal, and then two
// accepted ones.
TEST_F(PathEditorTest, AddAsksForAFolder)
{
    TempDir dir;
    std::string folder = dir.file("icc");
    ASSERT_EQ(0, g_mkdir(folder.c_str(), 0700));

    std::string title;
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        title = gtk_window_get_title(GTK_WINDOW(w));
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        return true;
    });
    click("Add...");
    EXPECT_EQ("Select directory...", title);
    EXPECT_EQ(3u, rows().size());
    EXPECT_EQ(0, changes);

    // The same folder twice gives two rows, both written back.
    for (int i = 0; i < 2; ++i)
    {
        // Each queued answer serves one dialog, so it is queued again for the second click.
        answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, select_and_respond(folder, GTK_RESPONSE_ACCEPT));
        click("Add...");
    }
    EXPECT_EQ((std::vector<std::string>{ "/a", "/b", "/c", folder, folder }), rows());
    EXPECT_EQ(2, changes);
    // Called only to fill calls; the returned text is not needed here.
    written();
    EXPECT_EQ((std::vector<std::string>{ "set /a;/b;/c;" + folder + ";" + folder }), calls);
}

} // namespace
