// Saving from the main window under a virtual X server: the name rule, the refusal to write
// over the loaded image, messages that name the file and the reason, and the progress window
// that belongs to the main window while the parallel renderer writes the file.
#include "tests/app/guitest.h"

#include <dirent.h>
#include <memory>
#include <set>
#include "app/window/windowsave.h"
#include "imagefiles/tiffsaver.h"
#include "threads/errorqueue.h"

using namespace guitest;

namespace
{

// Answers the next message dialog and keeps its text.
void keep_next_message(std::string &text)
{
    answer_later(GTK_TYPE_MESSAGE_DIALOG, [&text](GtkWidget *w) {
        gchar *t = nullptr;
        g_object_get(w, "text", &t, nullptr);
        text = t ? t : "";
        g_free(t);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        return true;
    });
}

GtkWidget *progress_window()
{
    GtkWidget *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && strcmp(t, "Progress...") == 0 && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    }
    g_list_free(tops);
    return found;
}

int thread_count()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (struct dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

}

TEST(WindowSave, NameRuleAddsTifUnlessATIFFExtensionIsThere)
{
    const struct { const char *chosen, *saved; } cases[] = {
        { "/p/photo-duotone.tif", "/p/photo-duotone.tif" },
        { "/p/PHOTO.TIFF", "/p/PHOTO.TIFF" },
        { "/p/photo.Tif", "/p/photo.Tif" },
        { "/p/photo", "/p/photo.tif" },
        { "/p/photo.jpg", "/p/photo.jpg.tif" },
        { "/p/.tif", "/p/.tif.tif" },
        { "/p/tif", "/p/tif.tif" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(c.saved, duotone_save_name(c.chosen));
    }
    // The name and the file type follow one rule: a bare ".pdf" is a hidden TIFF's name, not
    // a PDF written under a ".tif" name.
    EXPECT_EQ("/p/doc.PDF", duotone_save_name("/p/doc.PDF"));
    EXPECT_EQ(DUOTONE_PDF, duotone_type_for_name("/p/doc.PDF"));
    EXPECT_EQ("/p/.pdf.tif", duotone_save_name("/p/.pdf"));
    EXPECT_EQ(DUOTONE_TIFF, duotone_type_for_name("/p/.pdf"));
}

TEST_F(GuiTest, SavingOverTheLoadedImageIsRefused)
{
    std::string source = Image("photo.tif", 40, 30);
    std::vector<unsigned char> before = cmstest::read_file(source);
    ASSERT_EQ(0, symlink(source.c_str(), tmp.file("link.tif").c_str()));
    GUI gui;
    gui.LoadImage(source);
    // The same file by its name, another spelling of it, and a link to it.
    const std::string names[] = { source, tmp.path() + "/./photo.tif", tmp.file("link.tif") };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string shown;
        keep_next_message(shown);
        gui.SaveDuoTone(name);
        ASSERT_TRUE(run_until([&] { return !shown.empty(); }, 10000));
        EXPECT_EQ("Can't save " + name + ": it is the image being edited. Please choose another "
                  "name.", shown);
        EXPECT_EQ(before, cmstest::read_file(source));
        EXPECT_EQ(nullptr, progress_window());
    }
}

TEST_F(GuiTest, SaveFailuresNameTheFileAndTheReason)
{
    std::string source = Image("photo.tif", 40, 30);
    GUI gui;
    gui.LoadImage(source);
    std::string missing = tmp.file("missing/photo-duotone.tif");
    std::string toolong = tmp.file(std::string(300, 'n') + ".tif");
    const struct { std::string target, message; } cases[] = {
        { missing, "Can't save " + missing + ": the folder " + tmp.file("missing") +
                       " does not exist (No such file or directory)" },
        { toolong, "Can't save " + toolong +
                       ": the name is too long for the file system (File name too long)" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        std::string shown;
        keep_next_message(shown);
        gui.SaveDuoTone(c.target);
        ASSERT_TRUE(run_until([&] { return !shown.empty(); }, 10000));
        EXPECT_EQ(c.message, shown);
        // Refused before any work: no progress window came up.
        EXPECT_EQ(nullptr, progress_window());
    }
}

TEST_F(GuiTest, ATypedNameWithoutExtensionIsSavedAsTif)
{
    std::string source = Image("photo.tif", 40, 30);
    GUI gui;
    gui.LoadImage(source);
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(w), "print");
        if (chooser_filename(w) != tmp.file("print"))
            return false;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(gui.savebutton));
    EXPECT_EQ(40u, apptest::read_tiff(tmp.file("print.tif")).width);
    EXPECT_EQ(0u, entries(tmp.path()).count("print"));
}

TEST_F(GuiTest, ProgressWindowBelongsToTheMainWindowWhileWorkersRender)
{
    // Large enough that the save is still running when the first poll looks at it.
    std::string source = Image("large.tif", 6000, 4000);
    std::string target = tmp.file("large-duotone.tif");
    GUI gui;
    gui.LoadImage(source);
    gtk_window_move(GTK_WINDOW(gui.window), 100, 80);
    run_for(100);
    int before = thread_count();
    int during = 0;
    GtkWidget *transient = nullptr;
    int dx = 1 << 20, dy = 1 << 20;
    // A save that ends before the poll finds its window must not leave the poll running
    // into later tests with references to this one's variables.
    auto pending = std::make_shared<bool>(true);
    answer_later(GTK_TYPE_WINDOW, [&, pending](GtkWidget *) {
        if (!*pending)
            return true;
        GtkWidget *progress = progress_window();
        GtkWidget *cancel = progress ? find_button(progress, GTK_STOCK_CANCEL) : nullptr;
        // Waits for the renderer's workers, then for the window to be placed.
        if (!cancel || (during = thread_count()) <= before)
            return false;
        transient = GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(progress)));
        int mx, my, mw, mh, px, py, pw, ph;
        gtk_window_get_position(GTK_WINDOW(gui.window), &mx, &my);
        gtk_window_get_size(GTK_WINDOW(gui.window), &mw, &mh);
        gtk_window_get_position(GTK_WINDOW(progress), &px, &py);
        gtk_window_get_size(GTK_WINDOW(progress), &pw, &ph);
        dx = (px + pw / 2) - (mx + mw / 2);
        dy = (py + ph / 2) - (my + mh / 2);
        gtk_button_clicked(GTK_BUTTON(cancel));
        return true;
    });
    gui.SaveDuoTone(target);
    *pending = false;
    EXPECT_GT(during, before);
    EXPECT_EQ(gui.window, transient);
    EXPECT_LE(abs(dx), 2);
    EXPECT_LE(abs(dy), 2);
    // Cancelled: nothing written.
    EXPECT_EQ(0u, entries(tmp.path()).count("large-duotone.tif"));
}

// Saved from the window, the duotone keeps the source's clipping path byte for byte.
TEST_F(GuiTest, TheClippingPathSurvivesAWindowSave)
{
    std::vector<uint8_t> rgb(size_t(40) * 30 * 3, 90);
    apptest::write_clipped_tiff(tmp.file("cut.tif"), 40, 30, rgb);
    GUI gui;
    gui.LoadImage(tmp.file("cut.tif"));
    gui.SaveDuoTone(tmp.file("saved.tif"));
    apptest::TIFFContents c = apptest::read_tiff(tmp.file("saved.tif"));
    EXPECT_EQ(c.width, 40u);
    EXPECT_EQ(c.photoshop, apptest::clipping_path_resources());
}
