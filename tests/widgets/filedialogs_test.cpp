// The file dialogs, each run for real and answered from a timeout: open (with its
// thumbnail preview), save with the overwrite question, and the folder dialog.
#include <fstream>
#include <string>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include "tests/fixtures/testfixtures.h"
#include "tests/widgets/widgettest.h"
#include "widgets/filedialogs.h"

namespace {

// The preview follows the file under the cursor, which a click moves and a programmatic
// selection does not: click the selected row as the user would.
void click_selected_row_in(GtkWidget *w, gpointer)
{
    // Only a tree view is acted on. Any other container is searched through its children by
    // recursion, so the walk finds the file list at whatever depth the dialog nests it.
    if (GTK_IS_TREE_VIEW(w))
    {
        GtkTreeView *tv = GTK_TREE_VIEW(w);
        GList *rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(tv),
                                                           nullptr);
        // Acts on exactly one selected row. With none selected, or several, the view keeps its
        // selection and cursor.
        if (rows && !rows->next)
        {
            // This copy belongs to the block and is freed in it. The paths inside the list are
            // freed separately with the list.
            GtkTreePath *path = gtk_tree_path_copy(static_cast<GtkTreePath *>(rows->data));
            // Emptied first, so that setting the cursor selects the row afresh instead of finding
            // it already selected.
            gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(tv));
            gtk_tree_view_set_cursor(tv, path, nullptr, FALSE);
            gtk_tree_path_free(path);
        }
        g_list_free_full(rows, (GDestroyNotify)gtk_tree_path_free);
    }
    else if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), click_selected_row_in, nullptr);
}

// Each tree view in the dialog that has a single selected row gets the click, not only the file
// list. If no row is selected yet nothing happens, so callers try again on a later poll.
void click_selected_row(GtkWidget *dialog)
{
    gtk_container_forall(GTK_CONTAINER(dialog), click_selected_row_in, nullptr);
}

class FileDialogTest : public ::testing::Test
{
protected:
    std::string write_file(const char *name, const char *text = "x")
    {
        std::string path = dir.file(name);
        // The stream is a temporary, closed at the end of the statement, so the text is in the
        // file before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    // Writes a plain red 300 x 200 PNG, wider than the 128 pixels of the preview, so a preview has
    // to shrink it.
    std::string write_image(const char *name)
    {
        std::string path = dir.file(name);
        GdkPixbuf *pb = solid_pixbuf(300, 200, 255, 0, 0);
        EXPECT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr));
        g_object_unref(pb);
        return path;
    }
    // GoogleTest builds a new fixture object for each test, so files written by one test are not
    // in the directory of the next.
    TempDir dir;
};

// The answer is queued before the dialog function is called, because that call does not return
// until the dialog has been answered. A handler that returns false is run again later; true means
// it is done.
TEST_F(FileDialogTest, OpenReturnsTheChosenFileOrNone)
{
    std::string file = write_file("photo.tif");
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        EXPECT_STREQ("Load image...", gtk_window_get_title(GTK_WINDOW(w)));
        EXPECT_EQ(GTK_FILE_CHOOSER_ACTION_OPEN, gtk_file_chooser_get_action(GTK_FILE_CHOOSER(w)));
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(w)));
        // select_and_respond builds a handler. It is called at once on this dialog, and its result
        // says whether polling can stop.
        return select_and_respond(file, GTK_RESPONSE_ACCEPT)(w);
    });
    EXPECT_EQ(file, take(file_open_dialog("Load image...", nullptr, nullptr)));

    // The initial name is preselected; cancelling gives none.
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        // The chooser loads its folder asynchronously, so the preselected name may be missing on
        // the first polls.
        if (chooser_filename(w) != file)
            return false;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        return true;
    });
    EXPECT_EQ("<none>", take(file_open_dialog("Load image...", file.c_str(), nullptr)));

    // Closing the window gives the same result as Cancel, even though a file was preselected.
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, respond(GTK_RESPONSE_DELETE_EVENT));
    EXPECT_EQ("<none>", take(file_open_dialog("Load image...", file.c_str(), nullptr)));
}

// The handler is a small state machine. step lives outside it and survives from poll to poll: 0
// selects the image, 1 waits for its thumbnail and then selects the text file, 2 waits for the
// preview to go away and accepts.
TEST_F(FileDialogTest, OpenPreviewShowsThumbnailsAndHidesForNonImages)
{
    std::string image = write_image("picture.png");
    // The name ends in .png but the content is text, so the preview can be hidden only by looking
    // at the content, not at the extension.
    std::string text = write_file("readme.png", "text, not pixels");
    int step = 0;
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        GtkFileChooser *fc = GTK_FILE_CHOOSER(w);
        GtkWidget *preview = gtk_file_chooser_get_preview_widget(fc);
        switch (step)
        {
            case 0:
                EXPECT_TRUE(GTK_IS_IMAGE(preview));
                gtk_file_chooser_select_filename(fc, image.c_str());
                step = 1;
                return false;
            case 1:
            {
                // Selecting by name does not move the cursor, so the row is clicked on each poll
                // until the preview turns active.
                if (!gtk_file_chooser_get_preview_widget_active(fc))
                {
                    click_selected_row(w);
                    return false;
                }
                GdkPixbuf *shown = gtk_image_get_pixbuf(GTK_IMAGE(preview));
                EXPECT_NE(nullptr, shown);
                // EXPECT_NE records a failure but carries on, so the sizes are read only when
                // there is a pixbuf.
                if (shown)
                {
                    // 300 x 200 fitted into 128 pixels: the width becomes 128 and the height 200 *
                    // 128 / 300 = 85.3, cut to 85.
                    EXPECT_EQ(128, gdk_pixbuf_get_width(shown));
                    EXPECT_EQ(85, gdk_pixbuf_get_height(shown));
                }
                // The image is unselected first, so that the text file ends up as the only
                // selected row, which the click helper requires.
                gtk_file_chooser_unselect_all(fc);
                gtk_file_chooser_select_filename(fc, text.c_str());
                step = 2;
                return false;
            }
            default:
                // Until the chooser reports the text file, an active preview could still belong to
                // the image.
                if (chooser_filename(w) != text)
                    return false;
                if (gtk_file_chooser_get_preview_widget_active(fc))
                {
                    click_selected_row(w);
                    return false;
                }
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
                return true;
        }
    });
    EXPECT_EQ(text, take(file_open_dialog("Load image...", nullptr, nullptr, true)));
    // Shows that the thumbnail stage was passed, and that the dialog was not accepted before it.
    EXPECT_EQ(2, step);
}

TEST_F(FileDialogTest, SaveProposesTheLastComponentOfTheOldName)
{
    // An absolute name opens its folder.
    std::string target = dir.file("result-duotone.tif");
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        EXPECT_EQ(GTK_FILE_CHOOSER_ACTION_SAVE, gtk_file_chooser_get_action(GTK_FILE_CHOOSER(w)));
        // Accepting before the chooser has taken up the folder and name would return something
        // else, so the handler waits for the full path.
        if (chooser_filename(w) != target)
            return false;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
        return true;
    });
    EXPECT_EQ(target, take(file_save_dialog("Save", target.c_str(), nullptr)));

    // A relative one is proposed by its last component in the chooser's current folder.
    std::string folder;
    std::string proposed;
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        // Both strings are overwritten on each poll, so the checks after the dialog see the values
        // of the last one.
        folder = chooser_folder(w);
        proposed = chooser_filename(w);
        if (folder == "<none>")
            return false;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        return true;
    });
    EXPECT_EQ("<none>", take(file_save_dialog("Save", "sub/dir/out.tif", nullptr)));
    // The "sub/dir" part is dropped: with a working directory of /w, the proposal for
    // sub/dir/out.tif is /w/out.tif.
    EXPECT_EQ(take(g_get_current_dir()), folder);
    EXPECT_EQ(folder + "/out.tif", proposed);
}

// Two dialogs are answered in one call: the question appears inside file_save_dialog after the
// chooser is accepted, so its answer is queued from within the chooser's handler.
TEST_F(FileDialogTest, SaveAsksBeforeOverwriting)
{
    std::string existing = write_file("exists.tif");
    struct { const char *name; int answer; bool kept; } cases[] = {
        { "cancel keeps nothing", GTK_RESPONSE_CANCEL, false },
        { "closing the question keeps nothing", GTK_RESPONSE_DELETE_EVENT, false },
        { "ok returns the name", GTK_RESPONSE_OK, true },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string question;
        answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
            if (chooser_filename(w) != existing)
                return false;
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
            // Runs after the enclosing handler has returned. The captured question string is still
            // alive, because the loop body is waiting in file_save_dialog.
            answer_later(GTK_TYPE_MESSAGE_DIALOG, [&, c](GtkWidget *q) {
                gchar *text = nullptr;
                // g_object_get hands out a newly allocated copy of the text, which the caller
                // frees.
                g_object_get(q, "text", &text, nullptr);
                question = text ? text : "";
                g_free(text);
                gtk_dialog_response(GTK_DIALOG(q), c.answer);
                return true;
            });
            return true;
        });
        std::string got = take(file_save_dialog("Save", existing.c_str(), nullptr));
        EXPECT_EQ(c.kept ? existing : "<none>", got);
        // Checked for each answer, so a refused save must also have asked, naming the full path.
        EXPECT_EQ(existing + " exists - OK to overwrite?", question);
    }
}

// The name rule has to run before the check for an existing file. Typing "exists" names no file on
// disk, but the rule makes it exists.tif, which is there, so the question must come up and name
// that one.
TEST_F(FileDialogTest, NameRuleDecidesWhatIsAskedAndReturned)
{
    std::string existing = write_file("exists.tif");
    auto add_tif = [](const std::string &name) { return name + ".tif"; };
    struct { const char *typed; bool asked; } cases[] = {
        { "exists", true },   // becomes the existing file: the question names that one
        { "fresh", false },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE(c.typed);
        std::string typed = dir.file(c.typed), question;
        answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
            // Set again on each poll, until the chooser reports the typed name inside the test
            // directory.
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(w), c.typed);
            if (chooser_filename(w) != typed)
                return false;
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
            // For "fresh" no answer is queued and question stays empty, which is what the final
            // check expects.
            if (c.asked)
                answer_later(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget *q) {
                    gchar *text = nullptr;
                    g_object_get(q, "text", &text, nullptr);
                    question = text ? text : "";
                    g_free(text);
                    gtk_dialog_response(GTK_DIALOG(q), GTK_RESPONSE_OK);
                    return true;
                });
            return true;
        });
        // The existing path only opens the chooser in the right folder; the typed name then
        // replaces its last component.
        std::string got = take(file_save_dialog("Save", existing.c_str(), nullptr, add_tif));
        EXPECT_EQ(typed + ".tif", got);
        EXPECT_EQ(c.asked ? existing + " exists - OK to overwrite?" : "", question);
    }
}

TEST_F(FileDialogTest, DirectoryDialogOpensInTheParentFolder)
{
    std::string sub = dir.file("profiles");
    // The folder must exist before the dialog can select it, so a failure here ends the test.
    ASSERT_EQ(0, g_mkdir(sub.c_str(), 0700));
    std::string folder;
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        EXPECT_EQ(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                  gtk_file_chooser_get_action(GTK_FILE_CHOOSER(w)));
        folder = chooser_folder(w);
        // Given <dir>/profiles, the dialog should show <dir>, with profiles as an entry in it. The
        // handler waits for that folder to load before selecting.
        if (folder != dir.path())
            return false;
        return select_and_respond(sub, GTK_RESPONSE_ACCEPT)(w);
    });
    EXPECT_EQ(sub, take(directory_dialog("Select directory...", sub.c_str(), nullptr)));
    EXPECT_EQ(dir.path(), folder);

    // A null starting folder is accepted too, and cancelling again gives no name.
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, respond(GTK_RESPONSE_CANCEL));
    EXPECT_EQ("<none>", take(directory_dialog("Select directory...", nullptr, nullptr)));
}

} // namespace
