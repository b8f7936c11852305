// The ink's C, M and Y spins under real key presses: typed values set the colour button and
// the saved file as `--ink C,M,Y` does, every other way of changing the ink shows in them,
// values outside 0 to 100 are refused, and a change is one step to undo. The colour chooser
// moves the preview while it is open, and Cancel there puts ink and preview back.
#include "tests/app/guitest.h"

#include <cmath>
#include <gdk/gdkkeysyms.h>
#include "app/window/inkmenu.h"
#include "app/window/inkspins.h"
#include "app/window/presetbar.h"
#include "app/window/undo.h"
#include "app/window/windowcontrols.h"
#include "engine/preset.h"
#include "engine/settingstable.h"

using namespace guitest;

namespace
{

// Replaces the field's text by typing, then ends with Enter or Tab (leaving the field).
void type_into(GtkWidget *field, const std::string &text, guint end = GDK_Return)
{
    GtkWidget *toplevel = gtk_widget_get_toplevel(field);
    gtk_window_present(GTK_WINDOW(toplevel));
    gtk_widget_grab_focus(field);
    settle();
    key_stroke(toplevel, GDK_a, GDK_CONTROL_MASK);
    key_stroke(toplevel, GDK_Delete);
    for (char c : text)
        key_stroke(toplevel, gdk_unicode_to_keyval(guint32(c)));
    key_stroke(toplevel, end);
}

// A press and release of the pointer's first button on a button, as a user clicks it.
void click(GtkWidget *widget)
{
    GdkWindow *window = GTK_BUTTON(widget)->event_window;
    int x = widget->allocation.width / 2, y = widget->allocation.height / 2;
    pointer_to(window, x, y);
    button(window, x, y, 1, true);
    button(window, x, y, 1, false);
}

std::string text_of(GtkWidget *spin)
{
    return gtk_entry_get_text(GTK_ENTRY(spin));
}

GdkColor button_colour(GUI &gui)
{
    GdkColor shown;
    gtk_color_button_get_color(GTK_COLOR_BUTTON(gui.colour), &shown);
    return shown;
}

// The colour chooser's "Color name" field: the entry holding "#RRGGBB".
GtkWidget *hex_field(GtkWidget *widget)
{
    if (GTK_IS_ENTRY(widget) && gtk_entry_get_text(GTK_ENTRY(widget))[0] == '#')
        return widget;
    GtkWidget *found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *l = children; l && !found; l = l->next)
            found = hex_field(GTK_WIDGET(l->data));
        g_list_free(children);
    }
    return found;
}

// A copy of the pixels the view shows now.
GdkPixbuf *shown_copy(GUI &gui)
{
    return gdk_pixbuf_copy(page0(gui));
}

}

class InkSpinsTest : public GuiTest
{
};

TEST_F(InkSpinsTest, TypedPercentagesSetTheColourButtonAndTheSaveAsTheBatchOptionDoes)
{
    std::string image = Image("busy.tif", 60, 40);
    GUI gui;
    gui.LoadImage(image);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(gui.inkspins->spins[0]); }));
    GtkWidget **spins = gui.inkspins->spins;
    size_t steps = gui.windowcontrols->history->UndoSteps();
    // Enter takes the first, leaving the field the second; the third is the default's.
    type_into(spins[0], "12.5");
    type_into(spins[1], "40", GDK_Tab);
    type_into(spins[2], "80");
    const double typed[3] = { 12.5, 40, 80 };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ink_amount_from_percent(typed[i]), gui.settings.GetColour()[i]) << i;
        EXPECT_DOUBLE_EQ(typed[i], gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[i])));
    }
    GdkColor shown = button_colour(gui);
    EXPECT_EQ(65535 - ink_amount_from_percent(12.5), shown.red);
    EXPECT_EQ(65535 - ink_amount_from_percent(40), shown.green);
    EXPECT_EQ(65535 - ink_amount_from_percent(80), shown.blue);
    EXPECT_EQ(steps + 3, gui.windowcontrols->history->UndoSteps());

    // The window's file is the batch option's, pixel for pixel (the ink normalised alike).
    gui.SaveDuoTone(tmp.file("window.tif"));
    apptest::RunResult batch = apptest::run_inkpair(
        tmp, { "--ink", "12.5,40,80", "-o", tmp.file("batch.tif"), image });
    ASSERT_EQ(0, batch.status) << batch.err;
    apptest::TIFFContents window = apptest::read_tiff(tmp.file("window.tif"));
    apptest::TIFFContents option = apptest::read_tiff(tmp.file("batch.tif"));
    ASSERT_FALSE(window.pixels.empty());
    EXPECT_TRUE(window.pixels == option.pixels);

    // Undo takes back one typed value at a time, spins and button with it.
    key_stroke(gui.window, GDK_z, GDK_CONTROL_MASK);
    EXPECT_EQ(DuoToneSettings().GetColour()[2], gui.settings.GetColour()[2]);
    EXPECT_EQ(ink_amount_from_percent(40), gui.settings.GetColour()[1]);
    EXPECT_EQ(DuoToneSettings().GetColour()[2], 65535 - button_colour(gui).blue);
    EXPECT_NEAR(ink_amount_percent(DuoToneSettings().GetColour()[2]),
                gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[2])), 0.05);
    // What the window closes with is remembered.
    key_stroke(gui.window, GDK_q, GDK_CONTROL_MASK);
    std::string config = apptest::read_text(ConfigFileName());
    EXPECT_NE(std::string::npos,
              config.find("InkMagenta=" + std::to_string(ink_amount_from_percent(40)) + "\n"));
}

TEST_F(InkSpinsTest, ValuesOutsideTheRangeAreRefusedAndTheFieldGoesBack)
{
    GUI gui;
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(gui.inkspins->spins[0]); }));
    GtkWidget *magenta = gui.inkspins->spins[1];
    type_into(magenta, "25");
    DuoToneSettings before(gui.settings);
    size_t steps = gui.windowcontrols->history->UndoSteps();
    // Letters cannot be typed at all; the sign can, and so can too large a number.
    for (const char *text : { "150", "-5", "100.1", "x" }) {
        SCOPED_TRACE(text);
        type_into(magenta, text, GDK_Tab);
        EXPECT_EQ(before.GetColour()[1], gui.settings.GetColour()[1]);
        EXPECT_EQ("25.0", text_of(magenta));
        EXPECT_EQ(steps, gui.windowcontrols->history->UndoSteps());
    }
    // The ends themselves are values.
    type_into(magenta, "100");
    EXPECT_EQ(65535, gui.settings.GetColour()[1]);
    type_into(magenta, "0");
    EXPECT_EQ(0, gui.settings.GetColour()[1]);
}

TEST_F(InkSpinsTest, TheColourButtonInkMenuPresetsResetAndUndoShowInTheSpins)
{
    GUI gui;
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(gui.inkspins->spins[0]); }));
    GtkWidget **spins = gui.inkspins->spins;
    auto shows = [&](const DeviceNValue &ink) {
        for (int i = 0; i < 3; ++i)
            if (std::fabs(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[i])) -
                          ink_amount_percent(ink[i])) > 0.05)
                return false;
        return true;
    };
    DeviceNValue start(gui.settings.GetColour());
    EXPECT_TRUE(shows(start));

    GdkColor teal = { 0, 0, 40000, 65535 };
    gtk_color_button_set_color(GTK_COLOR_BUTTON(gui.colour), &teal);
    g_signal_emit_by_name(gui.colour, "color-set");
    EXPECT_EQ("100.0", text_of(spins[0]));
    EXPECT_TRUE(shows(gui.settings.GetColour()));
    EXPECT_EQ("0.0", text_of(spins[2]));

    ASSERT_FALSE(gui.inkmenu->lists.empty());
    ASSERT_FALSE(gui.inkmenu->lists[0].inks.empty());
    gui.inkmenu->Choose(gui.inkmenu->lists[0].inks[0]);
    EXPECT_TRUE(gui.settings.HasInkLab());
    EXPECT_TRUE(shows(gui.settings.GetColour()));

    key_stroke(gui.window, GDK_z, GDK_CONTROL_MASK);
    EXPECT_EQ("100.0", text_of(spins[0]));
    ASSERT_TRUE(gui.presetbar->Save("teal"));
    gtk_button_clicked(GTK_BUTTON(gui.windowcontrols->reset));
    EXPECT_TRUE(shows(DuoToneSettings().GetColour()));
    ASSERT_TRUE(gui.presetbar->Apply(user_preset_path("teal")));
    EXPECT_EQ("100.0", text_of(spins[0]));
    EXPECT_EQ("0.0", text_of(spins[2]));
}

TEST_F(InkSpinsTest, ThePreviewFollowsTheOpenChooserAndCancelPutsInkAndPreviewBack)
{
    GUI gui;
    gui.LoadImage(Image("busy.tif", 60, 40));
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(gui.colour) && page0(gui); }));
    SettingsHistory *history = gui.windowcontrols->history;
    // Something to redo, which a cancelled visit leaves to redo.
    gtk_range_set_value(GTK_RANGE(gui.hue), 40);
    key_stroke(gui.window, GDK_z, GDK_CONTROL_MASK);
    ASSERT_EQ(1u, history->RedoSteps());
    size_t steps = history->UndoSteps();
    DuoToneSettings before(gui.settings);
    ASSERT_TRUE(run_until([&] { return active_jobs(gui) == 0; }));
    GdkPixbuf *original = shown_copy(gui);

    // Cancel, the chooser's window closed (as Cancel), then OK.
    for (int way : { 0, 1, 2 }) {
        bool cancel = way < 2;
        SCOPED_TRACE(way == 0 ? "Cancel" : way == 1 ? "closed" : "OK");
        click(gui.colour);
        GtkWidget *chooser = nullptr;
        ASSERT_TRUE(run_until([&] {
            return (chooser = find_toplevel(GTK_TYPE_COLOR_SELECTION_DIALOG)) != nullptr;
        }));
        GtkWidget *field = hex_field(chooser);
        ASSERT_NE(nullptr, field);
        // Two colours typed into the open chooser: the window follows each.
        type_into(field, "#00ff80");
        EXPECT_EQ(65535, gui.settings.GetColour()[0]);
        EXPECT_EQ(0, gui.settings.GetColour()[1]);
        EXPECT_EQ("100.0", text_of(gui.inkspins->spins[0]));
        EXPECT_FALSE(same_pixels(original, page0(gui)));
        type_into(field, "#ff8000");
        EXPECT_EQ(0, gui.settings.GetColour()[0]);
        EXPECT_EQ(65535 - 0x8080, gui.settings.GetColour()[1]);
        EXPECT_FALSE(same_pixels(original, page0(gui)));
        if (way == 1) {
            GdkEvent *ev = gdk_event_new(GDK_DELETE);
            ev->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(chooser)));
            gtk_main_do_event(ev);
            gdk_event_free(ev);
        } else {
            click(find_button(chooser, cancel ? GTK_STOCK_CANCEL : GTK_STOCK_OK));
        }
        ASSERT_TRUE(run_until([&] { return !gtk_widget_get_visible(chooser); }));
        ASSERT_TRUE(run_until([&] { return active_jobs(gui) == 0; }));
        if (cancel) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(before.GetColour()[i], gui.settings.GetColour()[i]) << i;
            EXPECT_EQ(65535 - before.GetColour()[0], button_colour(gui).red);
            EXPECT_TRUE(same_pixels(original, page0(gui)));
            EXPECT_EQ(steps, history->UndoSteps());
            EXPECT_EQ(1u, history->RedoSteps());
        } else {
            EXPECT_EQ(65535 - 0x8080, gui.settings.GetColour()[1]);
            EXPECT_EQ(0x8080, button_colour(gui).green);
            // The visit, however many colours it saw, is one step.
            EXPECT_EQ(steps + 1, history->UndoSteps());
            key_stroke(gui.window, GDK_z, GDK_CONTROL_MASK);
            EXPECT_EQ(before.GetColour()[1], gui.settings.GetColour()[1]);
        }
    }
    g_object_unref(original);
}
