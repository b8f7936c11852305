// The main window's scroll bars under a virtual X server: the zoom keys bring them and fit
// takes them away, and they pan the picture the window shows and follow its drags.
#include "tests/app/guitest.h"

#include <gdk/gdkkeysyms.h>
#include "widgets/viewscroller.h"

using namespace guitest;

namespace
{

void key(GUI &gui, guint keyval)
{
    key_event(gui.window, keyval);
}

// The visible flag alone says a widget was asked to show; mapped adds that it really is on screen,
// which fails when a parent is hidden.
bool shown(GtkWidget *bar)
{
    return gtk_widget_get_visible(bar) && gtk_widget_get_mapped(bar);
}

// Screen and page agree on every sampled pixel at the view's offsets (100 %).
int mismatches(GUI &gui)
{
    // The loops run over the view's whole allocation, so the picture must cover the view at these
    // offsets; for a smaller picture the page would be read past its end.
    PixbufView *view = PIXBUFVIEW(gui.view);
    GdkPixbuf *shot = screenshot(gui.view->window);
    GdkPixbuf *page = page0(gui);
    int bad = 0, n = gdk_pixbuf_get_n_channels(page);
    for (int y = 0; y < gui.view->allocation.height; y += 7)
        for (int x = 0; x < gui.view->allocation.width; x += 5) {
            // Screenshot and page each use their own rowstride and channel count, as the two
            // pixbufs may be laid out differently.
            const guint8 *s = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot)
                + x * gdk_pixbuf_get_n_channels(shot);
            // The offsets turn a view position into a page position: at xoffset 100, view column
            // 10 is page column 110.
            const guint8 *p = gdk_pixbuf_get_pixels(page)
                + (y + view->yoffset) * gdk_pixbuf_get_rowstride(page)
                + (x + view->xoffset) * n;
            bad += s[0] != p[0] || s[1] != p[1] || s[2] != p[2];
        }
    // The screenshot belongs to the caller and is dropped here; the page is the view's own and
    // stays.
    g_object_unref(shot);
    return bad;
}

}

class WindowScrollBarsTest : public GuiTest
{
};

// Walks the zoom keys first and compares bars, adjustments and view offsets after each, then pans
// in three ways: by dragging the picture, by the horizontal slider and by a trough click.
TEST_F(WindowScrollBarsTest, ZoomKeysBringTheBarsAndTheyPanThePicture)
{
    std::string file = Image("busy.tif", 1500, 1100);
    GUI gui;
    ASSERT_TRUE(run_until([&] {
        return gtk_widget_get_mapped(gui.view) && gui.view->allocation.width > 200;
    }));
    gui.LoadImage(file);
    Held coarse(page0(gui));
    ASSERT_TRUE(wait_for_full_preview(gui, coarse.pixbuf));
    GtkWidget *parent = gtk_widget_get_parent(gui.view);
    ASSERT_TRUE(IS_VIEWSCROLLER(parent));
    ViewScroller *scroller = VIEWSCROLLER(parent);
    GtkWidget *hbar = viewscroller_get_hscrollbar(scroller);
    GtkWidget *vbar = viewscroller_get_vscrollbar(scroller);
    GtkAdjustment *hadj = viewscroller_get_hadjustment(scroller);
    GtkAdjustment *vadj = viewscroller_get_vadjustment(scroller);
    PixbufView *view = PIXBUFVIEW(gui.view);
    int fitwidth = gui.view->allocation.width, fitheight = gui.view->allocation.height;
    EXPECT_FALSE(shown(hbar) || shown(vbar));

    // The upper bounds are the image's size times the zoom: at 150 % 1500 x 1100 gives 2250 x
    // 1650. Each step starts from the zoom the one before left, and the last returns to 100 % for
    // the drags below.
    struct Step
    {
        guint keyval;
        bool bars;
        double upper_x, upper_y;
    } steps[] = {
        { GDK_1, true, 1500, 1100 },
        { GDK_plus, true, 2250, 1650 },
        { GDK_minus, true, 1500, 1100 },
        { GDK_0, false, 0, 0 },
        { GDK_1, true, 1500, 1100 },
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.upper_x);
        key(gui, s.keyval);
        EXPECT_EQ(s.bars, shown(hbar));
        EXPECT_EQ(s.bars, shown(vbar));
        // With the bars gone the view has the size it had before them. The zeros in the table are
        // not compared.
        if (!s.bars) {
            EXPECT_EQ(fitwidth, gui.view->allocation.width);
            EXPECT_EQ(fitheight, gui.view->allocation.height);
            continue;
        }
        EXPECT_DOUBLE_EQ(s.upper_x, gtk_adjustment_get_upper(hadj));
        EXPECT_DOUBLE_EQ(s.upper_y, gtk_adjustment_get_upper(vadj));
        // The page size is the view's own allocation, read after the key because bars that appear
        // take room from it.
        EXPECT_DOUBLE_EQ(gui.view->allocation.width, gtk_adjustment_get_page_size(hadj));
        EXPECT_DOUBLE_EQ(gui.view->allocation.height, gtk_adjustment_get_page_size(vadj));
        EXPECT_DOUBLE_EQ(view->xoffset, gtk_adjustment_get_value(hadj));
        EXPECT_DOUBLE_EQ(view->yoffset, gtk_adjustment_get_value(vadj));
    }
    // At 100 % the picture is made again at the image's size.
    ASSERT_TRUE(run_until([&] {
        return gdk_pixbuf_get_width(page0(gui)) == 1500 && active_jobs(gui) == 0;
    }));
    settle();

    // Dragging the picture moves the bars with it.
    double x0 = gtk_adjustment_get_value(hadj), y0 = gtk_adjustment_get_value(vadj);
    pointer_to(gui.view->window, 300, 300);
    button(gui.view->window, 300, 300, 1, true);
    pointer_to(gui.view->window, 200, 250);
    button(gui.view->window, 200, 250, 1, false);
    // The picture goes with the pointer, 100 to the left and 50 up, so the offsets grow by the
    // same amounts.
    EXPECT_DOUBLE_EQ(x0 + 100, gtk_adjustment_get_value(hadj));
    EXPECT_DOUBLE_EQ(y0 + 50, gtk_adjustment_get_value(vadj));
    EXPECT_EQ(0, mismatches(gui));

    // The horizontal slider dragged to the far left and a click below the vertical one show
    // the picture's left edge one page further down.
    GtkRange *range = GTK_RANGE(hbar);
    gint start = 0, end = 0;
    gtk_range_get_slider_range(range, &start, &end);
    int y = hbar->allocation.height / 2;
    // Three pixels inside the slider's start, so the press takes hold of the slider and not of the
    // trough.
    pointer_to(range->event_window, start + 3, y);
    button(range->event_window, start + 3, y, 1, true);
    pointer_to(range->event_window, 0, y);
    button(range->event_window, 0, y, 1, false);
    EXPECT_EQ(0, view->xoffset);
    range = GTK_RANGE(vbar);
    gtk_range_get_slider_range(range, &start, &end);
    int x = vbar->allocation.width / 2;
    double before = gtk_adjustment_get_value(vadj);
    // Five pixels past the slider's end is trough, where a click moves on by one page.
    pointer_to(range->event_window, x, end + 5);
    button(range->event_window, x, end + 5, 1, true);
    button(range->event_window, x, end + 5, 1, false);
    // The value stops at the upper bound less the page: in a view 600 high it cannot pass 500,
    // whatever the page increment.
    double paged = std::min(before + gtk_adjustment_get_page_increment(vadj),
                            1100.0 - gui.view->allocation.height);
    EXPECT_DOUBLE_EQ(paged, gtk_adjustment_get_value(vadj));
    EXPECT_EQ(int(paged), view->yoffset);
    EXPECT_EQ(0, mismatches(gui));
}
