// The window's preset menu and buttons, the ink name entry and the typed save dialog, under a
// virtual X server: choosing a preset sets every control, saving refuses bad names and
// deleting removes only the user's, and the save dialog writes a PDF or a compressed TIFF.
#include "tests/app/guitest.h"

#include <cstring>
#include "engine/preset.h"
#include "app/window/presetbar.h"

using namespace guitest;

namespace
{

// The first widget of the type inside a container, depth first.
GtkWidget *find_child(GtkWidget *w, GType type)
{
    // The widget itself is tested before its children, so a root of the wanted type is returned at
    // once.
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type))
        return w;
    if (!GTK_IS_CONTAINER(w))
        return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget *found = nullptr;
    for (GList *l = children; l && !found; l = l->next)
        found = find_child(GTK_WIDGET(l->data), type);
    // gtk_container_get_children returns a new list that the caller frees. The widgets in it still
    // belong to the container, so `found` stays valid.
    g_list_free(children);
    return found;
}

// Every widget of the type inside a container, depth first.
std::vector<GtkWidget *> all_children(GtkWidget *w, GType type)
{
    std::vector<GtkWidget *> found;
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type))
        found.push_back(w);
    if (!GTK_IS_CONTAINER(w))
        return found;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = children; l; l = l->next) {
        std::vector<GtkWidget *> more = all_children(GTK_WIDGET(l->data), type);
        found.insert(found.end(), more.begin(), more.end());
    }
    g_list_free(children);
    return found;
}

std::vector<GtkWidget *> combo_boxes(GtkWidget *w)
{
    return all_children(w, GTK_TYPE_COMBO_BOX);
}

int entry_index(PresetBar *bar, const std::string &name, bool shipped)
{
    // The index is also the row in the preset menu, as the tests pass it to
    // gtk_combo_box_set_active. The shipped flag has to match too, because a user's preset may
    // share a shipped one's name.
    for (size_t i = 0; i < bar->entries.size(); ++i)
        if (bar->entries[i].name == name && bar->entries[i].shipped == shipped)
            return int(i);
    return -1;
}

// Types a name into the "Save preset" dialog and accepts it.
std::function<bool(GtkWidget *)> type_name(const std::string &name)
{
    // The name is captured by value because the function runs after type_name has returned. It
    // returns true once it has answered the dialog, and false for a dialog that isn't the one
    // meant.
    return [name](GtkWidget *w) {
        // Message dialogs and file choosers are GtkDialogs as well, so waiting for GTK_TYPE_DIALOG
        // can find them; they are passed over here.
        if (GTK_IS_MESSAGE_DIALOG(w) || GTK_IS_FILE_CHOOSER_DIALOG(w))
            return false;
        GtkWidget *entry = find_child(w, GTK_TYPE_ENTRY);
        if (!entry)
            return false;
        gtk_entry_set_text(GTK_ENTRY(entry), name.c_str());
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
        return true;
    };
}

}

TEST_F(GuiTest, ChoosingAPresetSetsEveryControl)
{
    GUI gui;
    PresetBar *bar = gui.presetbar;
    int sepia = entry_index(bar, "sepia", true);
    // The index is converted to size_t below, where -1 would become a huge position.
    ASSERT_GE(sepia, 0);
    DuoToneSettings expected;
    PresetError error;
    // The same file loaded directly serves as the reference, so a shipped preset's values can
    // change without changing this test.
    ASSERT_TRUE(load_preset(bar->entries[size_t(sepia)].path, expected, error));

    // GTK emits "changed" before this call returns, so the controls can be checked straight away
    // without running the main loop.
    gtk_combo_box_set_active(GTK_COMBO_BOX(bar->combo), sepia);
    EXPECT_EQ(expected.GetHueRotation(), gui.settings.GetHueRotation());
    // The slider and the settings are checked separately: the first shows that the control moved,
    // the second that its value arrived.
    EXPECT_DOUBLE_EQ(expected.GetGreyGamma(), gtk_range_get_value(GTK_RANGE(gui.greygamma)));
    EXPECT_DOUBLE_EQ(expected.GetGreyGamma(), gui.settings.GetGreyGamma());
    EXPECT_DOUBLE_EQ(expected.GetGreyContrast(), gui.settings.GetGreyContrast());
    EXPECT_DOUBLE_EQ(expected.GetColourGamma(), gui.settings.GetColourGamma());
    EXPECT_DOUBLE_EQ(expected.GetColourContrast(), gui.settings.GetColourContrast());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(expected.GetColour()[i], gui.settings.GetColour()[i]) << i;
    EXPECT_EQ("Sepia", gui.settings.GetInkName());
    EXPECT_STREQ("Sepia", gtk_entry_get_text(GTK_ENTRY(bar->inkname)));
    // Shipped presets can't be deleted.
    EXPECT_FALSE(gtk_widget_is_sensitive(bar->deletebutton));

    // The entry names the ink without a new preview.
    gtk_entry_set_text(GTK_ENTRY(bar->inkname), "Umber");
    EXPECT_EQ("Umber", gui.settings.GetInkName());
}

TEST_F(GuiTest, SavePresetRefusesBadNamesAndDeleteRemovesTheUsersOnly)
{
    GUI gui;
    PresetBar *bar = gui.presetbar;
    gtk_range_set_value(GTK_RANGE(gui.hue), 77);
    gtk_entry_set_text(GTK_ENTRY(bar->inkname), "Teal");

    // "a/b" is refused with a message, then "mine" is taken.
    answer_later(GTK_TYPE_DIALOG, [](GtkWidget *w) {
        if (!type_name("a/b")(w))
            return false;
        answer_later(GTK_TYPE_MESSAGE_DIALOG, [](GtkWidget *m) {
            gtk_dialog_response(GTK_DIALOG(m), GTK_RESPONSE_OK);
            answer_later(GTK_TYPE_DIALOG, type_name("mine"));
            return true;
        });
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(bar->savebutton));
    std::string path = user_preset_path("mine");
    ASSERT_TRUE(check_file_exists(path.c_str()));
    EXPECT_FALSE(check_file_exists((user_presets_dir() + "/a").c_str()));
    DuoToneSettings saved;
    PresetError error;
    ASSERT_TRUE(load_preset(path, saved, error));
    EXPECT_EQ(77, saved.GetHueRotation());
    EXPECT_EQ("Teal", saved.GetInkName());
    const PresetEntry *chosen = bar->Selected();
    ASSERT_NE(nullptr, chosen);
    EXPECT_EQ("mine", chosen->name);
    EXPECT_FALSE(chosen->shipped);
    EXPECT_TRUE(gtk_widget_is_sensitive(bar->deletebutton));

    // Empty names never reach the file system; the refusal is shown.
    std::string shown;
    answer_later(GTK_TYPE_MESSAGE_DIALOG, close_keeping_text(shown));
    EXPECT_FALSE(bar->Save(""));
    ASSERT_TRUE(run_until([&] { return !shown.empty(); }, 10000));
    EXPECT_NE(std::string::npos, shown.find("can't contain")) << shown;

    answer_later(GTK_TYPE_MESSAGE_DIALOG, respond(GTK_RESPONSE_OK));
    gtk_button_clicked(GTK_BUTTON(bar->deletebutton));
    EXPECT_FALSE(check_file_exists(path.c_str()));
    EXPECT_EQ(-1, entry_index(bar, "mine", false));
    EXPECT_GE(entry_index(bar, "sepia", true), 0);
}

TEST_F(GuiTest, SaveDialogWritesThePdfThePsdOrACompressedTiff)
{
    std::string source = Image("photo.tif", 30, 20);
    GUI gui;
    gui.LoadImage(source);
    gtk_entry_set_text(GTK_ENTRY(gui.presetbar->inkname), "Umber");

    struct Case {
        const char *name;
        int type, compression;
        std::string written;
    } const cases[] = {
        {"PDF by the type menu", 1, 0, tmp.file("photo-duotone.pdf")},
        {"Photoshop by the type menu", 2, 0, tmp.file("photo-duotone.psd")},
        {"LZW TIFF", 0, 1, tmp.file("photo-duotone.tif")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The menus are set first; the answer waits until the chooser shows the name with
        // the extension the type menu gave it (and has loaded its folder).
        bool set = false;
        answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&c, &set](GtkWidget *w) {
            if (!set) {
                GtkWidget *extra = gtk_file_chooser_get_extra_widget(GTK_FILE_CHOOSER(w));
                // The type and compression menus come first, the screen menu after them.
                std::vector<GtkWidget *> menus = combo_boxes(extra);
                if (menus.size() != 3)
                    return false;
                gtk_combo_box_set_active(GTK_COMBO_BOX(menus[0]), c.type);
                gtk_combo_box_set_active(GTK_COMBO_BOX(menus[1]), c.compression);
                set = true;
                return false;
            }
            if (chooser_filename(w) != c.written)
                return false;
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
            return true;
        });
        gtk_button_clicked(GTK_BUTTON(gui.savebutton));
        ASSERT_TRUE(check_file_exists(c.written.c_str()));
    }

    std::string pdf = apptest::read_text(tmp.file("photo-duotone.pdf"));
    EXPECT_EQ(0u, pdf.find("%PDF-1."));
    // Named after the image it was made from.
    EXPECT_NE(std::string::npos, pdf.find("/Title (photo.tif)"));
    std::string check = "qpdf --check " + tmp.file("photo-duotone.pdf") + " >/dev/null 2>&1";
    EXPECT_EQ(0, system(check.c_str()));
    std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffsep -r72 -sOutputFile=" +
                     tmp.file("sep.tif") + " " + tmp.file("photo-duotone.pdf") + " >/dev/null 2>&1";
    ASSERT_EQ(0, system(gs.c_str()));
    EXPECT_EQ(30u, apptest::read_tiff(tmp.file("sep(Umber).tif")).width);

    std::string identify = "identify " + tmp.file("photo-duotone.psd") + " >/dev/null 2>&1";
    EXPECT_EQ(0, system(identify.c_str()));

    apptest::TIFFContents tiff = apptest::read_tiff(tmp.file("photo-duotone.tif"));
    EXPECT_EQ(COMPRESSION_LZW, tiff.compression);
    EXPECT_EQ(30u, tiff.width);
}

TEST_F(GuiTest, SaveDialogWritesScreenedPlatesAtTheResolutionChosen)
{
    std::string source = Image("photo.tif", 30, 20);
    GUI gui;
    gui.LoadImage(source);
    gtk_entry_set_text(GTK_ENTRY(gui.presetbar->inkname), "Umber");
    bool set = false;
    std::string named = tmp.file("photo-duotone.tif");
    answer_later(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget *w) {
        GtkWidget *extra = gtk_file_chooser_get_extra_widget(GTK_FILE_CHOOSER(w));
        if (!set) {
            std::vector<GtkWidget *> menus = combo_boxes(extra);
            std::vector<GtkWidget *> checks = all_children(extra, GTK_TYPE_CHECK_BUTTON);
            std::vector<GtkWidget *> spins = all_children(extra, GTK_TYPE_SPIN_BUTTON);
            if (menus.size() != 3 || checks.size() != 1 || spins.size() != 4)
                return false;
            // Plates; 150 ppi; round dots of 30 lines per inch.
            gtk_combo_box_set_active(GTK_COMBO_BOX(menus[0]), 3);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[0]), TRUE);
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), 150);
            EXPECT_TRUE(gtk_widget_is_sensitive(menus[2]));
            gtk_combo_box_set_active(GTK_COMBO_BOX(menus[2]), 1);
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[1]), 30);
            set = true;
            return false;
        }
        // The plates keep the ".tif" the name has.
        if (chooser_filename(w) != named)
            return false;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(gui.savebutton));
    for (const char *plate : {"photo-duotone-Black.tif", "photo-duotone-Umber.tif"}) {
        SCOPED_TRACE(plate);
        ASSERT_TRUE(check_file_exists(tmp.file(plate).c_str()));
        std::string info = "tiffinfo " + tmp.file(plate) + " 2>/dev/null";
        FILE *p = popen(info.c_str(), "r");
        std::string text;
        char buffer[256];
        while (p && fgets(buffer, sizeof(buffer), p))
            text += buffer;
        if (p)
            pclose(p);
        // 30 x 20 pixels at 72 ppi is 62.5 x 41.7 pixels at 150 ppi.
        EXPECT_NE(std::string::npos, text.find("Image Width: 63 Image Length: 42")) << text;
        EXPECT_NE(std::string::npos, text.find("Resolution: 150, 150 pixels/inch")) << text;
        EXPECT_NE(std::string::npos, text.find("Bits/Sample: 1")) << text;
        EXPECT_NE(std::string::npos, text.find("CCITT Group 4")) << text;
    }
    EXPECT_FALSE(check_file_exists(named.c_str()));
}

// An ink that no file or preset may carry is shown as it is typed, and "Save preset..." and
// "Save" say why before any dialog of their own opens; nothing is written.
TEST_F(GuiTest, UnusableInksAreMarkedAndRefusedBeforeAnyDialog)
{
    std::string source = Image("photo.tif", 30, 20);
    GUI gui;
    gui.LoadImage(source);
    GtkEntry *entry = GTK_ENTRY(gui.presetbar->inkname);
    auto marked = [entry] {
        return gtk_entry_get_icon_stock(entry, GTK_ENTRY_ICON_SECONDARY) != nullptr;
    };
    gtk_entry_set_text(entry, "magenta");
    EXPECT_TRUE(marked());
    std::string tip = take(gtk_entry_get_icon_tooltip_text(entry, GTK_ENTRY_ICON_SECONDARY));
    EXPECT_NE(std::string::npos, tip.find("process plate")) << tip;

    auto refused = [&gui](GtkWidget *button, const char *reason) {
        std::string shown;
        answer_later(GTK_TYPE_MESSAGE_DIALOG, close_keeping_text(shown));
        gtk_button_clicked(GTK_BUTTON(button));
        ASSERT_TRUE(run_until([&] { return !shown.empty(); }, 10000));
        EXPECT_NE(std::string::npos, shown.find(reason)) << shown;
    };
    refused(gui.presetbar->savebutton, "process plate");
    refused(gui.savebutton, "process plate");

    gtk_entry_set_text(entry, "Teal");
    EXPECT_FALSE(marked());
    // White leaves no ink at all.
    GdkColor white = {0, 0xffff, 0xffff, 0xffff};
    gtk_color_button_set_color(GTK_COLOR_BUTTON(gui.colour), &white);
    gui.ReadControls();
    refused(gui.presetbar->savebutton, "no colour");
    refused(gui.savebutton, "no colour");

    for (const PresetEntry &e : list_presets())
        EXPECT_TRUE(e.shipped) << e.path;
    EXPECT_FALSE(check_file_exists(tmp.file("photo-duotone.tif").c_str()));
}
