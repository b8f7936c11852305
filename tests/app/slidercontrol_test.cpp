// The tone sliders and their spin buttons in the main window under a virtual X server, driven
// by pointer, wheel and key events: knob clicks, trough pages, wheel steps, typed values
// taken or refused, the hue's wrap-around, and the history, presets and Reset around them.
#include "tests/app/guitest.h"

#include <gdk/gdkkeysyms.h>
#include "app/window/presetbar.h"
#include "app/window/slidercontrol.h"
#include "app/window/undo.h"
#include "app/window/windowcontrols.h"
#include "engine/preset.h"
#include "engine/settingstable.h"

using namespace guitest;

namespace
{

bool ready(GUI &gui)
{
    return run_until([&] {
        return gtk_widget_get_mapped(gui.hue) && gui.hue->allocation.width > 50;
    });
}

// Where the scale's knob is and its trough to either side, in its input window.
struct Track
{
    int knob, before, after, y;
};

Track track(GtkWidget *scale)
{
    GtkRange *range = GTK_RANGE(scale);
    gint start = 0, end = 0;
    gtk_range_get_slider_range(range, &start, &end);
    GdkRectangle rect;
    gtk_range_get_range_rect(range, &rect);
    return Track{ (start + end) / 2, (rect.x + start) / 2, (end + rect.x + rect.width) / 2,
                  rect.y + rect.height / 2 };
}

void click(GtkWidget *scale, int x, int y)
{
    GdkWindow *input = GTK_RANGE(scale)->event_window;
    pointer_to(input, x, y);
    button(input, x, y, 1, true);
    button(input, x, y, 1, false);
}

const char *spin_text(GtkWidget *scale)
{
    return gtk_entry_get_text(GTK_ENTRY(slider_control_spin(scale)));
}

// Types into the scale's spin button, as a user who selected its text, and ends with the key.
void type_into(GUI &gui, GtkWidget *scale, const char *text, guint end = GDK_Return)
{
    GtkWidget *spin = slider_control_spin(scale);
    gtk_widget_grab_focus(spin);
    gtk_editable_select_region(GTK_EDITABLE(spin), 0, -1);
    type_text(gui.window, text);
    key_event(gui.window, end);
    key_event(gui.window, end, 0, false);
}

}

class SliderTest : public GuiTest
{
};

TEST_F(SliderTest, AKnobClickKeepsTheValueAndATroughClickPages)
{
    GUI gui;
    ASSERT_TRUE(ready(gui));
    SettingsHistory *history = gui.windowcontrols->history;
    struct Case
    {
        GtkWidget *scale;
        double start, page;
    };
    const Case cases[] = { { gui.hue, 100, 10 }, { gui.greygamma, 1.0, 0.1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(G_OBJECT_TYPE_NAME(c.scale) + std::to_string(c.start));
        GtkRange *range = GTK_RANGE(c.scale);
        gtk_range_set_value(range, c.start);
        settle();
        size_t steps = history->UndoSteps();
        // GTK would set the value of the pixel the knob is drawn at, lower at each click.
        for (int i = 0; i < 3; ++i) {
            Track t = track(c.scale);
            click(c.scale, t.knob, t.y);
        }
        EXPECT_DOUBLE_EQ(c.start, gtk_range_get_value(range));
        EXPECT_EQ(steps, history->UndoSteps());

        click(c.scale, track(c.scale).after, track(c.scale).y);
        EXPECT_NEAR(c.start + c.page, gtk_range_get_value(range), 1e-9);
        EXPECT_EQ(steps + 1, history->UndoSteps());
        click(c.scale, track(c.scale).before, track(c.scale).y);
        EXPECT_NEAR(c.start, gtk_range_get_value(range), 1e-9);
        EXPECT_EQ(steps + 2, history->UndoSteps());
    }
    EXPECT_EQ(100, gui.settings.GetHueRotation());
    EXPECT_DOUBLE_EQ(1.0, gui.settings.GetGreyGamma());
    EXPECT_STREQ("100", spin_text(gui.hue));
}

TEST_F(SliderTest, TheWheelStepsTheSliderAsGTKScalesDoAndItsFieldAsSpinButtonsDo)
{
    GUI gui;
    ASSERT_TRUE(ready(gui));
    gtk_range_set_value(GTK_RANGE(gui.hue), 100);
    gtk_range_set_value(GTK_RANGE(gui.colourcontrast), 1.0);
    struct Case
    {
        GtkWidget *scale;
        GdkScrollDirection direction;
        double expected;
        const char *shown;
    };
    // As GTK's own scales: two steps a notch, up and left for less; steps add up without
    // drifting.
    const Case cases[] = {
        { gui.hue, GDK_SCROLL_UP, 98, "98" },
        { gui.hue, GDK_SCROLL_DOWN, 100, "100" },
        { gui.hue, GDK_SCROLL_LEFT, 98, "98" },
        { gui.colourcontrast, GDK_SCROLL_DOWN, 1.1, "1.10" },
        { gui.colourcontrast, GDK_SCROLL_RIGHT, 1.2, "1.20" },
        { gui.colourcontrast, GDK_SCROLL_UP, 1.1, "1.10" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        Track t = track(c.scale);
        scroll(GTK_RANGE(c.scale)->event_window, t.knob, t.y, c.direction);
        EXPECT_EQ(c.expected, gtk_range_get_value(GTK_RANGE(c.scale)));
        EXPECT_STREQ(c.shown, spin_text(c.scale));
    }
    EXPECT_EQ(1.1, gui.settings.GetColourContrast());

    // Over the field the wheel steps as the spin button's arrows do.
    GtkWidget *spin = slider_control_spin(gui.colourcontrast);
    GdkWindow *field = GTK_ENTRY(spin)->text_area;
    scroll(field, 2, 2, GDK_SCROLL_DOWN);
    scroll(field, 2, 2, GDK_SCROLL_DOWN);
    EXPECT_EQ(1.0, gui.settings.GetColourContrast());
    EXPECT_STREQ("1.00", spin_text(gui.colourcontrast));
}

TEST_F(SliderTest, ATypedValueTakesEffectOnEnterOrLeavingAndBadOnesAreRefused)
{
    GUI gui;
    ASSERT_TRUE(ready(gui));
    ASSERT_TRUE(focus_toplevel(gui.window));
    gui.LoadImage(Image("photo.tif", 80, 60));
    ASSERT_TRUE(run_until([&] { return page0(gui) && active_jobs(gui) == 0; }));
    SettingsHistory *history = gui.windowcontrols->history;

    Held before(page0(gui));
    type_into(gui, gui.greygamma, "1.25");
    EXPECT_EQ(1.25, gtk_range_get_value(GTK_RANGE(gui.greygamma)));
    EXPECT_EQ(1.25, gui.settings.GetGreyGamma());
    EXPECT_STREQ("1.25", spin_text(gui.greygamma));
    EXPECT_EQ(1u, history->UndoSteps());
    // The picture follows.
    EXPECT_NE(before.pixbuf, page0(gui));

    // Leaving the field by Tab takes it too; more decimals than the field shows are rounded.
    type_into(gui, gui.greygamma, "2.346", GDK_Tab);
    EXPECT_NE(slider_control_spin(gui.greygamma), gtk_window_get_focus(GTK_WINDOW(gui.window)));
    EXPECT_EQ(2.35, gui.settings.GetGreyGamma());
    EXPECT_STREQ("2.35", spin_text(gui.greygamma));
    type_into(gui, gui.hue, "42");
    EXPECT_EQ(42, gui.settings.GetHueRotation());
    EXPECT_EQ(42, gtk_range_get_value(GTK_RANGE(gui.hue)));
    EXPECT_EQ(3u, history->UndoSteps());

    // What the settings table refuses leaves the value, and the field shows it again.
    struct Case
    {
        GtkWidget *scale;
        const char *text, *shown;
    };
    const Case refused[] = {
        { gui.greygamma, "abc", "2.35" }, { gui.greygamma, "3.5", "2.35" },
        { gui.greygamma, "0.2", "2.35" }, { gui.greygamma, "1,5", "2.35" },
        { gui.greygamma, "+1", "2.35" },  { gui.greygamma, "1e0", "2.35" },
        { gui.greygamma, "", "2.35" },    { gui.hue, "360", "42" },
        { gui.hue, "-1", "42" },          { gui.hue, "12.5", "42" },
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.text);
        type_into(gui, c.scale, c.text);
        EXPECT_STREQ(c.shown, spin_text(c.scale));
    }
    EXPECT_EQ(2.35, gui.settings.GetGreyGamma());
    EXPECT_EQ(42, gui.settings.GetHueRotation());
    EXPECT_EQ(3u, history->UndoSteps());

    // Each typed value is one step back.
    key_event(gui.window, GDK_z, GDK_CONTROL_MASK);
    EXPECT_EQ(0, gui.settings.GetHueRotation());
    EXPECT_STREQ("0", spin_text(gui.hue));
    key_event(gui.window, GDK_z, GDK_CONTROL_MASK);
    EXPECT_EQ(1.25, gui.settings.GetGreyGamma());
    EXPECT_STREQ("1.25", spin_text(gui.greygamma));
    EXPECT_EQ(1.25, gtk_range_get_value(GTK_RANGE(gui.greygamma)));

    // A value left typed when another slider is clicked is a step before the click's.
    GtkWidget *spin = slider_control_spin(gui.colourgamma);
    gtk_widget_grab_focus(spin);
    gtk_editable_select_region(GTK_EDITABLE(spin), 0, -1);
    type_text(gui.window, "1.5");
    size_t steps = history->UndoSteps();
    click(gui.hue, track(gui.hue).after, track(gui.hue).y);
    EXPECT_EQ(1.5, gui.settings.GetColourGamma());
    EXPECT_EQ(10, gui.settings.GetHueRotation());
    EXPECT_EQ(steps + 2, history->UndoSteps());
    key_event(gui.window, GDK_z, GDK_CONTROL_MASK);
    EXPECT_EQ(0, gui.settings.GetHueRotation());
    EXPECT_EQ(1.5, gui.settings.GetColourGamma());
}

TEST_F(SliderTest, TheHueWrapsAroundInItsFieldAndAHeldArrowIsOneStep)
{
    GUI gui;
    ASSERT_TRUE(ready(gui));
    SettingsHistory *history = gui.windowcontrols->history;
    GtkWidget *spin = slider_control_spin(gui.hue);
    type_into(gui, gui.hue, "359");
    ASSERT_EQ(359, gui.settings.GetHueRotation());
    key_event(gui.window, GDK_Up);
    EXPECT_EQ(0, gui.settings.GetHueRotation());
    EXPECT_STREQ("0", spin_text(gui.hue));
    EXPECT_EQ(0, gtk_range_get_value(GTK_RANGE(gui.hue)));
    key_event(gui.window, GDK_Down);
    EXPECT_EQ(359, gui.settings.GetHueRotation());
    EXPECT_EQ(3u, history->UndoSteps());
    // The slider itself stops at its ends.
    Track t = track(gui.hue);
    scroll(GTK_RANGE(gui.hue)->event_window, t.knob, t.y, GDK_SCROLL_DOWN);
    EXPECT_EQ(359, gui.settings.GetHueRotation());

    // The up arrow held down repeats: many values, one step.
    type_into(gui, gui.hue, "10");
    size_t steps = history->UndoSteps();
    GdkWindow *arrows = GTK_SPIN_BUTTON(spin)->panel;
    int w = 0, h = 0;
    gdk_drawable_get_size(arrows, &w, &h);
    button(arrows, w / 2, h / 4, 1, true);
    run_for(800);
    button(arrows, w / 2, h / 4, 1, false);
    EXPECT_GT(gui.settings.GetHueRotation(), 12);
    EXPECT_EQ(steps + 1, history->UndoSteps());
    key_event(gui.window, GDK_z, GDK_CONTROL_MASK);
    EXPECT_EQ(10, gui.settings.GetHueRotation());
}

TEST_F(SliderTest, PresetsResetLabelsAndRestartsKeepTheFieldsInStep)
{
    std::string shown;
    {
        GUI gui;
        ASSERT_TRUE(ready(gui));
        ASSERT_TRUE(focus_toplevel(gui.window));
        PresetBar *bar = gui.presetbar;
        int sepia = -1;
        for (size_t i = 0; i < bar->entries.size(); ++i)
            if (bar->entries[i].name == "sepia" && bar->entries[i].shipped)
                sepia = int(i);
        ASSERT_GE(sepia, 0);
        DuoToneSettings expected;
        PresetError error;
        ASSERT_TRUE(load_preset(bar->entries[size_t(sepia)].path, expected, error));
        gtk_combo_box_set_active(GTK_COMBO_BOX(bar->combo), sepia);
        GtkWidget *scales[] = { gui.hue, gui.greygamma, gui.greycontrast, gui.colourgamma,
                                gui.colourcontrast };
        for (size_t i = 0; i < duotone_settings_count; ++i)
            EXPECT_EQ(slider_value_text(duotone_settings[i], duotone_settings[i].get(expected)),
                      spin_text(scales[i]))
                << duotone_settings[i].key;

        // A step up and back in the field is the preset's value again, exactly.
        gtk_widget_grab_focus(slider_control_spin(gui.greygamma));
        key_event(gui.window, GDK_Up);
        key_event(gui.window, GDK_Down);
        EXPECT_EQ(expected.GetGreyGamma(), gui.settings.GetGreyGamma());
        gchar *active = gtk_combo_box_get_active_text(GTK_COMBO_BOX(bar->combo));
        EXPECT_EQ("sepia", take(active));

        // A value with more decimals than the field shows stays as it is while the focus
        // passes through the field.
        DuoToneSettings fine(gui.settings);
        fine.SetColourGamma(0.777);
        gui.ShowSettings(fine);
        gui.ReadControls();
        size_t steps = gui.windowcontrols->history->UndoSteps();
        gtk_widget_grab_focus(slider_control_spin(gui.colourgamma));
        gtk_widget_grab_focus(gui.hue);
        EXPECT_EQ(0.777, gui.settings.GetColourGamma());
        EXPECT_EQ(steps, gui.windowcontrols->history->UndoSteps());

        // A double-clicked label and Reset.
        GtkWidget *label = GTK_WIDGET(g_object_get_data(G_OBJECT(gui.greygamma), "inkpair-label"));
        GdkEvent *ev = gdk_event_new(GDK_2BUTTON_PRESS);
        ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(label)));
        ev->button.button = 1;
        gtk_widget_event(label, ev);
        gdk_event_free(ev);
        EXPECT_STREQ("1.00", spin_text(gui.greygamma));
        gtk_button_clicked(GTK_BUTTON(gui.windowcontrols->reset));
        EXPECT_STREQ("0", spin_text(gui.hue));
        EXPECT_STREQ("1.00", spin_text(gui.colourgamma));

        type_into(gui, gui.colourcontrast, "2.75");
        type_into(gui, gui.hue, "200");
        key_event(gui.window, GDK_q, GDK_CONTROL_MASK);
    }
    GUI gui;
    ASSERT_TRUE(ready(gui));
    EXPECT_EQ(2.75, gui.settings.GetColourContrast());
    EXPECT_STREQ("2.75", spin_text(gui.colourcontrast));
    EXPECT_STREQ("200", spin_text(gui.hue));
}
