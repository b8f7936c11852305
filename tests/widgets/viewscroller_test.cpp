// The view's scroll bars in a real window: when they appear, what their adjustments say, and
// that bars and view move each other, through zoom, page changes and resizing.
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include "tests/widgets/widgettest.h"
#include "widgets/pixbufview.h"
#include "widgets/viewscroller.h"

namespace {

// Every pixel its own colour, so a screen pixel names the picture pixel it shows.
GdkPixbuf *numbered(int width, int height)
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guint8 *p = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guint8 *q = p + y * stride + x * 3;
            q[0] = guint8(x);
            q[1] = guint8(y);
            q[2] = guint8((x >> 8) * 16 + (y >> 8));
        }
    return pb;
}

// An 800 x 640 window holding the scroller and its view.
class ViewScrollerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 640);
        widget = pixbufview_new(nullptr, TRUE);
        view = PIXBUFVIEW(widget);
        scrollerwidget = viewscroller_new(widget);
        scroller = VIEWSCROLLER(scrollerwidget);
        gtk_container_add(GTK_CONTAINER(window), scrollerwidget);
        gtk_widget_show_all(window);
        ASSERT_TRUE(sized(800, 640));
        GtkRequisition r;
        gtk_widget_size_request(hbar(), &r);
        hthick = r.height;
        gtk_widget_size_request(vbar(), &r);
        vthick = r.width;
        ASSERT_GT(hthick, 1);
        ASSERT_GT(vthick, 1);
    }
    void TearDown() override
    {
        gtk_widget_destroy(window);
        settle();
    }
    bool sized(int w, int h)
    {
        bool ok = run_until([&] {
            return gtk_widget_get_mapped(widget) && scrollerwidget->allocation.width == w
                && scrollerwidget->allocation.height == h;
        });
        settle();
        return ok;
    }
    GtkWidget *hbar() { return viewscroller_get_hscrollbar(scroller); }
    GtkWidget *vbar() { return viewscroller_get_vscrollbar(scroller); }
    GtkAdjustment *hadj() { return viewscroller_get_hadjustment(scroller); }
    GtkAdjustment *vadj() { return viewscroller_get_vadjustment(scroller); }
    bool hshown() { return gtk_widget_get_visible(hbar()) && gtk_widget_get_mapped(hbar()); }
    bool vshown() { return gtk_widget_get_visible(vbar()) && gtk_widget_get_mapped(vbar()); }
    // Shows pb (the view takes its own reference) at a zoom, or fitted for 0.
    void show(GdkPixbuf *pb, double zoom)
    {
        pixbufview_set_page(view, pb, 0);
        g_object_unref(pb);
        if (zoom > 0)
            pixbufview_set_zoom(view, zoom, -1, -1);
        else
            pixbufview_zoom_fit(view);
        settle();
    }
    // The picture pixel shown at (sx, sy) in the view.
    void shown(int sx, int sy, int &x, int &y)
    {
        GdkPixbuf *shot = screenshot(widget->window);
        const guint8 *q = gdk_pixbuf_get_pixels(shot) + sy * gdk_pixbuf_get_rowstride(shot)
            + sx * gdk_pixbuf_get_n_channels(shot);
        x = q[0] + 256 * (q[2] >> 4);
        y = q[1] + 256 * (q[2] & 15);
        g_object_unref(shot);
    }
    // For a picture overflowing both ways: the bars' adjustments, the view's offsets and the
    // screen agree on what is shown at the top left corner.
    void expect_in_step()
    {
        int x, y;
        shown(0, 0, x, y);
        double zoom = pixbufview_get_zoom(view);
        EXPECT_EQ(x, int(gtk_adjustment_get_value(hadj()) / zoom));
        EXPECT_EQ(y, int(gtk_adjustment_get_value(vadj()) / zoom));
        EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(hadj()), pixbufview_get_xoffset(view));
        EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(vadj()), pixbufview_get_yoffset(view));
    }
    // The slider's start along the bar, in the bar's own pixels.
    int slider_start(GtkWidget *bar)
    {
        gint start = 0, end = 0;
        gtk_range_get_slider_range(GTK_RANGE(bar), &start, &end);
        return start;
    }
    GtkWidget *window = nullptr;
    GtkWidget *widget = nullptr;
    PixbufView *view = nullptr;
    GtkWidget *scrollerwidget = nullptr;
    ViewScroller *scroller = nullptr;
    int hthick = 0, vthick = 0;
};

TEST_F(ViewScrollerTest, BarsAppearOnlyForTheAxesThePictureOverflows)
{
    struct Case
    {
        const char *name;
        int width, height;
        double zoom;  // 0 fits
        bool h, v;
    } cases[] = {
        { "fitted", 4000, 3000, 0, false, false },
        { "smaller at 100 %", 400, 300, 1.0, false, false },
        { "exactly the view at 100 %", 800, 640, 1.0, false, false },
        { "wider", 2000, 300, 1.0, true, false },
        { "taller", 300, 2000, 1.0, false, true },
        // Narrower than the view, but not than the view beside a vertical bar.
        { "taller and the bar makes it too wide", 800 - vthick / 2, 2000, 1.0, true, true },
        { "both at 100 %", 2000, 1500, 1.0, true, true },
        { "enlarged four times", 400, 300, 4.0, true, true },
        { "halved to fit", 1200, 1000, 0.5, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(numbered(c.width, c.height), c.zoom);
        EXPECT_EQ(c.h, hshown());
        EXPECT_EQ(c.v, vshown());
        int w = 800 - (c.v ? vthick : 0), h = 640 - (c.h ? hthick : 0);
        EXPECT_EQ(w, widget->allocation.width);
        EXPECT_EQ(h, widget->allocation.height);
        int pw = 0, ph = 0;
        pixbufview_get_picture_size(view, &pw, &ph);
        EXPECT_DOUBLE_EQ(w, gtk_adjustment_get_page_size(hadj()));
        EXPECT_DOUBLE_EQ(h, gtk_adjustment_get_page_size(vadj()));
        EXPECT_DOUBLE_EQ(std::max(pw, w), gtk_adjustment_get_upper(hadj()));
        EXPECT_DOUBLE_EQ(std::max(ph, h), gtk_adjustment_get_upper(vadj()));
        if (c.h && c.v)
            expect_in_step();
    }
}

TEST_F(ViewScrollerTest, MovingABarPansTheView)
{
    show(numbered(2000, 1500), 1.0);
    ASSERT_TRUE(hshown() && vshown());
    // 100 % around the centre: (1000, 750) stays in the middle of the view the bars that came
    // with the zoom left.
    int w = widget->allocation.width, h = widget->allocation.height;
    EXPECT_NEAR(1000 - w / 2, gtk_adjustment_get_value(hadj()), 1);
    EXPECT_NEAR(750 - h / 2, gtk_adjustment_get_value(vadj()), 1);
    expect_in_step();

    // Dragging the horizontal slider right with the pointer.
    GtkRange *range = GTK_RANGE(hbar());
    int x = slider_start(hbar()) + 5, y = hthick / 2;
    double before = gtk_adjustment_get_value(hadj());
    pointer_to(range->event_window, x, y);
    button(range->event_window, x, y, 1, true);
    for (int dx : { 20, 40, 60 })
        pointer_to(range->event_window, x + dx, y);
    button(range->event_window, x + 60, y, 1, false);
    settle();
    // 60 pixels of the bar are about 60 * 2000 / w pixels of the picture.
    EXPECT_NEAR(before + 60.0 * 2000 / w, gtk_adjustment_get_value(hadj()), 2000.0 / w * 20);
    expect_in_step();

    // A click in the vertical trough below the slider pages down.
    range = GTK_RANGE(vbar());
    gint start = 0, end = 0;
    gtk_range_get_slider_range(range, &start, &end);
    before = gtk_adjustment_get_value(vadj());
    pointer_to(range->event_window, vthick / 2, end + 10);
    button(range->event_window, vthick / 2, end + 10, 1, true);
    button(range->event_window, vthick / 2, end + 10, 1, false);
    EXPECT_DOUBLE_EQ(std::min(before + gtk_adjustment_get_page_increment(vadj()), 1500.0 - h),
                     gtk_adjustment_get_value(vadj()));
    expect_in_step();

    // Set by the program, as the keyboard on a focused bar would.
    struct { int x, y; } values[] = { { 0, 0 }, { 2000 - w, 1500 - h }, { 123, 45 } };
    for (auto v : values) {
        SCOPED_TRACE(v.x);
        gtk_adjustment_set_value(hadj(), v.x);
        gtk_adjustment_set_value(vadj(), v.y);
        settle();
        int sx, sy;
        shown(0, 0, sx, sy);
        EXPECT_EQ(v.x, sx);
        EXPECT_EQ(v.y, sy);
        expect_in_step();
    }
}

TEST_F(ViewScrollerTest, PanningTheViewMovesTheBars)
{
    show(numbered(2000, 1500), 1.0);
    int hstart = slider_start(hbar()), vstart = slider_start(vbar());
    double x0 = gtk_adjustment_get_value(hadj()), y0 = gtk_adjustment_get_value(vadj());
    pointer_to(widget->window, 500, 400);
    button(widget->window, 500, 400, 1, true);
    pointer_to(widget->window, 300, 300);
    button(widget->window, 300, 300, 1, false);
    EXPECT_DOUBLE_EQ(x0 + 200, gtk_adjustment_get_value(hadj()));
    EXPECT_DOUBLE_EQ(y0 + 100, gtk_adjustment_get_value(vadj()));
    EXPECT_GT(slider_start(hbar()), hstart);
    EXPECT_GT(slider_start(vbar()), vstart);
    expect_in_step();

    // Past the far corner: the bars stop where the view does.
    for (int i = 0; i < 4; ++i) {
        pointer_to(widget->window, 700, 500);
        button(widget->window, 700, 500, 1, true);
        pointer_to(widget->window, 10, 10);
        button(widget->window, 10, 10, 1, false);
    }
    EXPECT_DOUBLE_EQ(2000 - widget->allocation.width, gtk_adjustment_get_value(hadj()));
    EXPECT_DOUBLE_EQ(1500 - widget->allocation.height, gtk_adjustment_get_value(vadj()));
    expect_in_step();
}

TEST_F(ViewScrollerTest, ZoomAndPageChangesUpdateTheBars)
{
    show(numbered(400, 300), 0);
    ASSERT_FALSE(hshown() || vshown());
    struct Step
    {
        const char *name;
        std::function<void()> act;
        int width, height;  // the picture on screen; 0 for no bars
    } steps[] = {
        { "a step in from fit (2x) to 3x", [&] { pixbufview_zoom_step(view, 1, -1, -1); },
          1200, 900 },
        { "the wheel to 4x", [&] {
              GdkEvent *ev = gdk_event_new(GDK_SCROLL);
              ev->scroll.window = GDK_WINDOW(g_object_ref(widget->window));
              ev->scroll.send_event = TRUE;
              ev->scroll.x = 100;
              ev->scroll.y = 100;
              ev->scroll.direction = GDK_SCROLL_UP;
              gtk_main_do_event(ev);
              gdk_event_free(ev);
          }, 1600, 1200 },
        { "a smaller page", [&] {
              GdkPixbuf *pb = numbered(100, 300);
              pixbufview_set_page(view, pb, 0);
              g_object_unref(pb);
          }, 400, 1200 },
        { "100 %", [&] { pixbufview_set_zoom(view, 1.0, -1, -1); }, 0, 0 },
        { "a larger page", [&] {
              GdkPixbuf *pb = numbered(3000, 2000);
              pixbufview_set_page(view, pb, 0);
              g_object_unref(pb);
          }, 3000, 2000 },
        { "fit", [&] { pixbufview_zoom_fit(view); }, 0, 0 },
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        settle();
        bool h = s.width > widget->allocation.width, v = s.height > widget->allocation.height;
        EXPECT_EQ(h, hshown());
        EXPECT_EQ(v, vshown());
        EXPECT_EQ(s.width > 0, h || v);
        if (h) {
            EXPECT_DOUBLE_EQ(s.width, gtk_adjustment_get_upper(hadj()));
        }
        if (v) {
            EXPECT_DOUBLE_EQ(s.height, gtk_adjustment_get_upper(vadj()));
        }
        EXPECT_DOUBLE_EQ(widget->allocation.width, gtk_adjustment_get_page_size(hadj()));
        EXPECT_DOUBLE_EQ(widget->allocation.height, gtk_adjustment_get_page_size(vadj()));
        if (h && v)
            expect_in_step();
    }
}

TEST_F(ViewScrollerTest, ResizingTheWindowUpdatesTheBars)
{
    show(numbered(1000, 700), 1.0);
    ASSERT_TRUE(hshown() && vshown());
    // At the far right; a wider window keeps the right edge in view, a narrower one the left
    // edge where it was.
    gtk_adjustment_set_value(hadj(), 1000 - widget->allocation.width);
    settle();
    struct Size
    {
        int w, h;
        bool hbar, vbar;
        int left;  // the picture column at the view's left edge
    } sizes[] = {
        { 900, 800, true, false, 100 },   // 700 fits above the horizontal bar
        { 1100, 800, false, false, -1 },  // centred
        { 600, 400, true, true, 100 },
        { 800, 640, true, true, 100 },
    };
    for (const Size &s : sizes) {
        SCOPED_TRACE(s.w);
        gtk_window_resize(GTK_WINDOW(window), s.w, s.h);
        ASSERT_TRUE(sized(s.w, s.h));
        EXPECT_EQ(s.hbar, hshown());
        EXPECT_EQ(s.vbar, vshown());
        int w = s.w - (s.vbar ? vthick : 0), h = s.h - (s.hbar ? hthick : 0);
        EXPECT_EQ(w, widget->allocation.width);
        EXPECT_EQ(h, widget->allocation.height);
        EXPECT_DOUBLE_EQ(w, gtk_adjustment_get_page_size(hadj()));
        EXPECT_DOUBLE_EQ(h, gtk_adjustment_get_page_size(vadj()));
        int x, y;
        shown(std::max(0, (w - 1000) / 2), h / 2, x, y);
        EXPECT_EQ(std::max(s.left, 0), x);
        EXPECT_DOUBLE_EQ(std::max(s.left, 0), gtk_adjustment_get_value(hadj()));
        if (s.hbar && s.vbar)
            expect_in_step();
    }
}

TEST_F(ViewScrollerTest, DestroyingTheScrollerLeavesAHeldViewWorking)
{
    g_object_ref(widget);
    gtk_container_remove(GTK_CONTAINER(scrollerwidget), widget);
    gtk_widget_destroy(scrollerwidget);
    settle();
    // The view's signals no longer reach the scroller.
    pixbufview_set_offset(view, 10, 10);
    GdkPixbuf *pb = numbered(50, 50);
    pixbufview_set_page(view, pb, 0);
    g_object_unref(pb);
    g_object_unref(widget);
}

} // namespace
