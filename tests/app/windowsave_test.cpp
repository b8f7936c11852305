// Saving from the main window under a virtual X server: the name rule, the refusal to write
// over the loaded image, messages that name the file and the reason, and the progress window
// that belongs to the main window while the parallel renderer writes the file.
#include "tests/app/guitest.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <set>
#include "app/window/windowsave.h"
#include "imagefiles/tiffsaver.h"
#include "threads/errorqueue.h"
#include "app/window/windowstate.h"
#include "support/pathsupport.h"
#include "widgets/statusline.h"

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

void find_combos(GtkWidget *w, std::vector<GtkWidget *> &found)
{
    if (GTK_IS_COMBO_BOX(w)) {
        found.push_back(w);
        return;
    }
    if (!GTK_IS_CONTAINER(w))
        return;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = children; l; l = l->next)
        find_combos(GTK_WIDGET(l->data), found);
    g_list_free(children);
}

// The save dialog's type and compression menus, the first two of its extra controls.
std::vector<GtkWidget *> save_menus(GtkWidget *chooser)
{
    std::vector<GtkWidget *> menus;
    find_combos(gtk_file_chooser_get_extra_widget(GTK_FILE_CHOOSER(chooser)), menus);
    if (menus.size() > 2)
        menus.resize(2);
    return menus;
}

GtkWidget *first_entry(GtkWidget *w)
{
    if (GTK_IS_ENTRY(w))
        return w;
    if (!GTK_IS_CONTAINER(w))
        return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget *found = nullptr;
    for (GList *l = children; l && !found; l = l->next)
        found = first_entry(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

// Runs in the given folder while it lives.
struct InFolder
{
    explicit InFolder(const std::string &folder) : old(g_get_current_dir())
    {
        EXPECT_EQ(0, chdir(folder.c_str()));
    }
    ~InFolder()
    {
        EXPECT_EQ(0, chdir(old.c_str()));
    }
    std::string old;
};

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
    // Settled: the load's and the preview's threads are gone before they are counted.
    ASSERT_TRUE(run_until([&] { return active_jobs(gui) == 0; }, 20000));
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

TEST_F(GuiTest, TheSaveDialogProposesTheSourceFolderThenTheRememberedOneAndTellsTheSave)
{
    ASSERT_TRUE(create_path(tmp.file("photos").c_str()));
    ASSERT_TRUE(create_path(tmp.file("out").c_str()));
    Image("photos/a.tif", 40, 30);
    InFolder here(tmp.path());
    GUI gui;
    // A relative name: the proposal is in the photo's own folder, not the working one.
    gui.LoadImage("photos/a.tif");
    std::string written = tmp.file("photos/a-duotone.tif");
    answer_save(written);
    gtk_button_clicked(GTK_BUTTON(gui.savebutton));
    ASSERT_TRUE(check_file_exists(written.c_str()));
    EXPECT_EQ(40u, apptest::read_tiff(written).width);
    struct stat st;
    ASSERT_EQ(0, stat(written.c_str(), &st));
    gchar *size = g_format_size(guint64(st.st_size));
    EXPECT_EQ("Saved a-duotone.tif (" + std::string(size) + ")",
              statusline_get_state(STATUSLINE(gui.status)));
    g_free(size);
    EXPECT_EQ(tmp.file("photos"), gui.windowstate->SaveFolder());

    // The folder saved to last is where the dialog opens next.
    gui.windowstate->RememberSave(tmp.file("out/earlier.tif").c_str());
    answer_save(tmp.file("out/a-duotone.tif"));
    gtk_button_clicked(GTK_BUTTON(gui.savebutton));
    EXPECT_TRUE(check_file_exists(tmp.file("out/a-duotone.tif").c_str()));
}

TEST_F(GuiTest, TheSaveDialogsTypeFollowsTheNameAndTheLoadedImageIsRefusedFirst)
{
    std::string source = Image("photo.tif", 40, 30);
    std::vector<unsigned char> before = cmstest::read_file(source);
    GUI gui;
    gui.LoadImage(source);
    std::vector<int> types;
    std::vector<bool> compressible;
    std::string renamed;
    std::vector<std::string> messages;
    bool back = false;
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        // Once the chooser has read its folder, so the names typed have one.
        std::vector<GtkWidget *> menus = save_menus(w);
        GtkWidget *entry = first_entry(w);
        if (menus.size() != 2 || !entry || chooser_filename(w) != tmp.file("photo-duotone.tif"))
            return false;
        for (const char *typed : { "x.pdf", "x.TIFF", "x.tif", "x" }) {
            gtk_entry_set_text(GTK_ENTRY(entry), typed);
            types.push_back(gtk_combo_box_get_active(GTK_COMBO_BOX(menus[0])));
            compressible.push_back(gtk_widget_is_sensitive(menus[1]));
        }
        // And the reverse: a type chosen gives the name its extension.
        gtk_entry_set_text(GTK_ENTRY(entry), "y.tif");
        gtk_combo_box_set_active(GTK_COMBO_BOX(menus[0]), 1);
        renamed = gtk_entry_get_text(GTK_ENTRY(entry));
        // The loaded image's own name: refused before any overwrite question, then the
        // chooser is back.
        gtk_combo_box_set_active(GTK_COMBO_BOX(menus[0]), 0);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(w), "photo.tif");
        answer_later(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget *m) {
            messages.push_back(dialog_text(m));
            gtk_dialog_response(GTK_DIALOG(m), GTK_RESPONSE_OK);
            answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *again) {
                if (find_toplevel(GTK_TYPE_MESSAGE_DIALOG))
                    return false;
                back = true;
                gtk_dialog_response(GTK_DIALOG(again), GTK_RESPONSE_CANCEL);
                return true;
            });
            return true;
        });
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(gui.savebutton));
    // "x" keeps the type chosen last.
    EXPECT_EQ((std::vector<int>{ 1, 0, 0, 0 }), types);
    EXPECT_EQ((std::vector<bool>{ false, true, true, true }), compressible);
    EXPECT_EQ("y.pdf", renamed);
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("Can't save " + source + ": it is the image being edited. Please choose another "
              "name.", messages[0]);
    EXPECT_TRUE(back);
    EXPECT_EQ(before, cmstest::read_file(source));
}
