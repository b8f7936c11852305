// The "Curves..." dialog under a virtual X server: each ink's editor takes keys, the pointer
// and numbers in its table, the preview follows at once, OK keeps the curves and Cancel puts
// back the ones it began with.
#include "tests/app/guitest.h"

#include <algorithm>
#include <gdk/gdkkeysyms.h>
#include "app/window/curvesdialog.h"
#include "app/window/windowcontrols.h"

using namespace guitest;

namespace
{

std::vector<GtkWidget *> widgets_of(GtkWidget *w, GType type)
{
    std::vector<GtkWidget *> found;
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type))
        found.push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = children; l; l = l->next) {
            std::vector<GtkWidget *> more = widgets_of(GTK_WIDGET(l->data), type);
            found.insert(found.end(), more.begin(), more.end());
        }
        g_list_free(children);
    }
    return found;
}

void press_key(GtkWidget *w, guint keyval, guint state = 0)
{
    GdkEvent *e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(w->window));
    e->key.keyval = keyval;
    e->key.state = state;
    gtk_widget_event(w, e);
    gdk_event_free(e);
}

void pointer(GtkWidget *w, GdkEventType type, double x, double y)
{
    GdkEvent *e = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
        e->motion.window = GDK_WINDOW(g_object_ref(w->window));
        e->motion.x = x;
        e->motion.y = y;
    } else {
        e->button.window = GDK_WINDOW(g_object_ref(w->window));
        e->button.button = 1;
        e->button.x = x;
        e->button.y = y;
    }
    gtk_widget_event(w, e);
    gdk_event_free(e);
}

// The spin buttons of the tables, row by row (in, out), black's before the ink's.
std::vector<GtkWidget *> table_spins(GtkWidget *dialog)
{
    std::vector<GtkWidget *> spins;
    for (GtkWidget *table : widgets_of(dialog, GTK_TYPE_TABLE)) {
        std::vector<std::pair<guint, GtkWidget *> > cells;
        for (GtkWidget *s : widgets_of(table, GTK_TYPE_SPIN_BUTTON)) {
            guint top = 0, left = 0;
            gtk_container_child_get(GTK_CONTAINER(table), s, "top-attach", &top, "left-attach",
                                    &left, nullptr);
            cells.emplace_back(top * 2 + left, s);
        }
        std::sort(cells.begin(), cells.end());
        for (auto &c : cells)
            spins.push_back(c.second);
    }
    return spins;
}

// The curves dialog once shown, else null.
GtkWidget *curves_dialog()
{
    GtkWidget *w = find_toplevel(GTK_TYPE_DIALOG);
    return w && g_strcmp0(gtk_window_get_title(GTK_WINDOW(w)), "Curves") == 0 ? w : nullptr;
}

}

TEST_F(GuiTest, CurvesDialogEditsEachInkWithALivePreview)
{
    GUI gui;
    gui.LoadImage(Image("photo.tif", 40, 30));
    ASSERT_TRUE(run_until([&] { return active_jobs(gui) == 0; }, 10000));
    GdkPixbuf *before = gdk_pixbuf_copy(page0(gui));
    bool changed = false;
    std::string table;
    answer_later(GTK_TYPE_DIALOG, [&](GtkWidget *) {
        GtkWidget *d = curves_dialog();
        if (!d)
            return false;
        std::vector<GtkWidget *> areas = widgets_of(d, GTK_TYPE_DRAWING_AREA);
        if (areas.size() != 2 || !areas[0]->window)
            return false;
        GtkWidget *black = areas[0], *ink = areas[1];
        // Keys: a point added after the first, halfway, then moved down by 10.
        press_key(black, GDK_Insert);
        press_key(black, GDK_Down, GDK_SHIFT_MASK);
        EXPECT_EQ("0:0,50:40,100:100", gui.settings.GetBlackCurve().ToString());
        press_key(black, GDK_Left, GDK_CONTROL_MASK); // along: 49
        EXPECT_EQ("0:0,49:40,100:100", gui.settings.GetBlackCurve().ToString());
        // The table shows the points; its numbers edit them.
        std::vector<GtkWidget *> spins = table_spins(d);
        EXPECT_EQ(6u + 4u, spins.size()) << "three points of black, two of the ink";
        if (spins.size() != 10) {
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
            return true;
        }
        EXPECT_DOUBLE_EQ(49.0, gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[2])));
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[3]), 45.0);
        EXPECT_EQ("0:0,49:45,100:100", gui.settings.GetBlackCurve().ToString());
        // Inputs out of order are refused: the number goes back.
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[2]), 100.0);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[2]), 0.0);
        EXPECT_EQ("0:0,49:45,100:100", gui.settings.GetBlackCurve().ToString());
        EXPECT_DOUBLE_EQ(49.0, gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[2])));

        // The pointer: a click adds a point where it is, dragging moves it, dragging it far
        // off removes it again.
        auto place = [](double in, double out, double &x, double &y) {
            x = 8 + in * 2.56;
            y = 8 + (100 - out) * 2.56;
        };
        double x, y;
        place(25, 60, x, y);
        pointer(ink, GDK_BUTTON_PRESS, x, y);
        pointer(ink, GDK_BUTTON_RELEASE, x, y);
        EXPECT_EQ("0:0,25:60,100:100", gui.settings.GetColourCurve().ToString());
        pointer(ink, GDK_BUTTON_PRESS, x, y);
        place(30, 70, x, y);
        pointer(ink, GDK_MOTION_NOTIFY, x, y);
        pointer(ink, GDK_BUTTON_RELEASE, x, y);
        EXPECT_EQ("0:0,30:70,100:100", gui.settings.GetColourCurve().ToString());
        pointer(ink, GDK_BUTTON_PRESS, x, y);
        pointer(ink, GDK_MOTION_NOTIFY, x, -200);
        pointer(ink, GDK_BUTTON_RELEASE, x, -200);
        EXPECT_EQ("0:0,100:100", gui.settings.GetColourCurve().ToString());
        // Delete removes the chosen inner point; the end points stay.
        pointer(ink, GDK_BUTTON_PRESS, x, y);
        pointer(ink, GDK_BUTTON_RELEASE, x, y);
        press_key(ink, GDK_Delete);
        press_key(ink, GDK_Left);
        press_key(ink, GDK_Delete);
        EXPECT_EQ("0:0,100:100", gui.settings.GetColourCurve().ToString());
        press_key(ink, GDK_Up);
        EXPECT_EQ("0:1,100:100", gui.settings.GetColourCurve().ToString());
        press_key(ink, GDK_Home);
        EXPECT_TRUE(gui.settings.GetColourCurve().IsIdentity());

        // The preview follows while the dialog is open.
        changed = run_until([&] { return !same_pixels(before, page0(gui)); }, 5000);
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(gui.windowcontrols->curves));
    g_object_unref(before);
    EXPECT_TRUE(changed) << "the preview did not change";
    EXPECT_EQ("0:0,49:45,100:100", gui.settings.GetBlackCurve().ToString());

    // Cancel: the curves go back to what they were when the dialog opened.
    answer_later(GTK_TYPE_DIALOG, [&](GtkWidget *) {
        GtkWidget *d = curves_dialog();
        if (!d)
            return false;
        std::vector<GtkWidget *> areas = widgets_of(d, GTK_TYPE_DRAWING_AREA);
        if (areas.size() != 2 || !areas[1]->window)
            return false;
        press_key(areas[0], GDK_Home);
        press_key(areas[1], GDK_Insert);
        EXPECT_TRUE(gui.settings.GetBlackCurve().IsIdentity());
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(gui.windowcontrols->curves));
    EXPECT_EQ("0:0,49:45,100:100", gui.settings.GetBlackCurve().ToString());
    EXPECT_TRUE(gui.settings.GetColourCurve().IsIdentity());
}
