// The window's "Ink" menu: the shipped list with swatches, choosing an ink sets colour and
// name at once and saves its press mix as it is, the tooltip tells a mix that misses, a
// picked colour ends the Lab ink, and "approximate" shows for marked inks in proof mode 3.
#include "tests/app/guitest.h"
#include "app/window/inkmenu.h"
#include "app/window/presetbar.h"
#include "app/window/windowcontrols.h"
#include "app/window/windowstate.h"
#include "engine/preset.h"
#include "engine/inksonpaper.h"
#include "imagesource/duotonesettings.h"

using namespace guitest;

namespace
{

std::string tooltip(GtkWidget *w)
{
    gchar *tip = gtk_widget_get_tooltip_text(w);
    std::string text = tip ? tip : "";
    g_free(tip);
    return text;
}

// The menu item of that ink, found by walking the menu as a user would see it.
GtkWidget *menu_item(InkMenu &menu, const std::string &list, const std::string &label)
{
    GList *lists = gtk_container_get_children(GTK_CONTAINER(menu.Menu()));
    GtkWidget *found = nullptr;
    for (GList *l = lists; l && !found; l = l->next) {
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
        if (!child || list != gtk_label_get_text(GTK_LABEL(child)))
            continue;
        GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data));
        GList *inks = gtk_container_get_children(GTK_CONTAINER(sub));
        for (GList *i = inks; i && !found; i = i->next)
            if (label == gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)))
                found = GTK_WIDGET(i->data);
        g_list_free(inks);
    }
    g_list_free(lists);
    return found;
}

}

TEST_F(GuiTest, ChoosingAListedInkSetsColourAndNameAndSavesItsMixUnnormalised)
{
    std::vector<uint8_t> red(3 * 2 * 3, 0);
    for (size_t i = 0; i < red.size(); i += 3)
        red[i] = 255;
    apptest::write_rgb_tiff(tmp.file("red.tif"), 3, 2, red);
    GUI gui;
    gui.LoadImage(tmp.file("red.tif"));
    ASSERT_FALSE(gui.inkmenu->lists.empty());
    // The button opens the menu (below it).
    gtk_button_clicked(GTK_BUTTON(gui.inkmenu->button));
    EXPECT_TRUE(gtk_widget_get_visible(gui.inkmenu->Menu()));
    gtk_menu_popdown(GTK_MENU(gui.inkmenu->Menu()));

    GtkWidget *teal = menu_item(*gui.inkmenu, "riso-inks", "Teal");
    ASSERT_NE(nullptr, teal);
    EXPECT_NE(nullptr, gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(teal)));
    gtk_menu_item_activate(GTK_MENU_ITEM(teal));
    EXPECT_TRUE(gui.settings.HasInkLab());
    EXPECT_EQ("Teal", gui.settings.GetInkName());
    EXPECT_STREQ("Teal", gtk_entry_get_text(GTK_ENTRY(gui.presetbar->inkname)));
    GdkColor shown;
    gtk_color_button_get_color(GTK_COLOR_BUTTON(gui.colour), &shown);
    EXPECT_EQ(65535 - gui.settings.GetColour()[0], shown.red);

    // The file holds the press mix as it is (red is the full colour ink).
    DuoToneSettings expected(gui.settings);
    gui.SaveDuoTone(tmp.file("teal.tif"));
    apptest::TIFFContents tif = apptest::read_tiff(tmp.file("teal.tif"));
    ASSERT_EQ(3u * 2 * 4, tif.pixels.size());
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(expected.GetColour()[c] >> 8, tif.pixels[c]) << c;

    // Teal is within the press; fluorescent pink is not, and the tooltip says how far.
    EXPECT_EQ(std::string::npos, tooltip(gui.colour).find("CIEDE2000"));
    GtkWidget *pink = menu_item(*gui.inkmenu, "riso-inks", "Fluorescent Pink (fluorescent)");
    ASSERT_NE(nullptr, pink);
    gtk_menu_item_activate(GTK_MENU_ITEM(pink));
    EXPECT_NE(std::string::npos, tooltip(gui.colour).find("CIEDE2000")) << tooltip(gui.colour);
    EXPECT_FALSE(gtk_widget_get_visible(gui.inkmenu->note));
    gui.profilemanager.SetInt("ProofMode", PROOFMODE_INKS_ON_PAPER);
    gui.inkmenu->InksChanged();
    EXPECT_TRUE(gtk_widget_get_visible(gui.inkmenu->note));

    // A colour picked with the button is an ink of C, M and Y again.
    GdkColor green = {0, 0, 40000, 0};
    gtk_color_button_set_color(GTK_COLOR_BUTTON(gui.colour), &green);
    g_signal_emit_by_name(gui.colour, "color-set");
    EXPECT_FALSE(gui.settings.HasInkLab());
    EXPECT_FALSE(gtk_widget_get_visible(gui.inkmenu->note));
    EXPECT_EQ(std::string::npos, tooltip(gui.colour).find("CIEDE2000"));
}

TEST_F(GuiTest, ALabInkAndItsPresetSurviveARestartAsLabInks)
{
    double remembered[3];
    DeviceNValue mix(4);
    {
        GUI gui;
        GtkWidget *sky = menu_item(*gui.inkmenu, "riso-inks", "Sky Blue");
        ASSERT_NE(nullptr, sky);
        gtk_menu_item_activate(GTK_MENU_ITEM(sky));
        ASSERT_TRUE(gui.settings.HasInkLab());
        for (int i = 0; i < 3; ++i)
            remembered[i] = gui.settings.GetInkLab()[i];
        mix = gui.settings.GetColour();
        ASSERT_TRUE(gui.presetbar->Save("sky"));
        // What closing the window keeps.
        ASSERT_TRUE(gui.windowstate->Save(gui, gui.window));
    }
    GUI gui;
    EXPECT_TRUE(gui.settings.HasInkLab());
    EXPECT_NEAR(remembered[1], gui.settings.GetInkLab()[1], 0.01);
    EXPECT_EQ(mix[2], gui.settings.GetColour()[2]);

    // A picked colour, then the preset: the Lab ink comes back with its mix.
    GdkColor red = {0, 65535, 0, 0};
    gtk_color_button_set_color(GTK_COLOR_BUTTON(gui.colour), &red);
    g_signal_emit_by_name(gui.colour, "color-set");
    ASSERT_FALSE(gui.settings.HasInkLab());
    ASSERT_TRUE(gui.presetbar->Apply(user_preset_path("sky")));
    EXPECT_TRUE(gui.settings.HasInkLab());
    EXPECT_EQ("Sky Blue", gui.settings.GetInkName());
    EXPECT_EQ(mix[0], gui.settings.GetColour()[0]);
    GdkColor shown;
    gtk_color_button_get_color(GTK_COLOR_BUTTON(gui.colour), &shown);
    EXPECT_EQ(65535 - mix[0], shown.red);
}

TEST_F(GuiTest, TheInksOnPaperPreviewIsTheBatchProofAndItsPlateViewShowsOneInk)
{
    // Red (the colour ink alone) beside black (black alone).
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            rgb.insert(rgb.end(), {uint8_t(x < 8 ? 255 : 0), 0, 0});
    apptest::write_rgb_tiff(tmp.file("two.tif"), 16, 8, rgb);
    WriteConfig("ProofMode=3\nPaper=kraft\n");
    GUI gui;
    gui.LoadImage(tmp.file("two.tif"));
    GtkWidget *teal = menu_item(*gui.inkmenu, "riso-inks", "Teal");
    ASSERT_NE(nullptr, teal);
    gtk_menu_item_activate(GTK_MENU_ITEM(teal));
    Held coarse(page0(gui));
    ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
    Held full(page0(gui));

    apptest::RunResult r = apptest::run_inkpair(tmp, {"--ink-list-ink", "teal", "--proof",
                                                      tmp.file("proof.png"), tmp.file("two.tif")});
    ASSERT_EQ(0, r.status) << r.err;
    GdkPixbuf *proof = gdk_pixbuf_new_from_file(tmp.file("proof.png").c_str(), nullptr);
    ASSERT_NE(nullptr, proof);
    auto pixel = [](GdkPixbuf *p, int x, int y) {
        const guchar *at = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) +
                           x * gdk_pixbuf_get_n_channels(p);
        return std::vector<int>(at, at + 3);
    };
    for (int x : {2, 12})
        EXPECT_EQ(pixel(proof, x, 4), pixel(full.pixbuf, x, 4)) << x;
    g_object_unref(proof);

    // The black plate alone: where only the colour ink lies, the paper shows.
    std::vector<int> inkonly = pixel(full.pixbuf, 2, 4);
    gtk_combo_box_set_active(GTK_COMBO_BOX(gui.windowcontrols->plate), DUOTONE_PLATE_BLACK);
    Held before(page0(gui));
    ASSERT_TRUE(wait_for_full_preview(gui, before.pixbuf));
    Held black(page0(gui));
    EXPECT_NE(inkonly, pixel(black.pixbuf, 2, 4));
    // Kraft paper: warm, darker than white.
    std::vector<int> paper = pixel(black.pixbuf, 2, 4);
    EXPECT_GT(paper[0], paper[2] + 20);
    EXPECT_LT(paper[0], 220);
}
