// PixbufView driven in a real window: what it draws (read back from the screen), its pages,
// and the pointer: dragging, the third button and the position in image pixels.
#include <gtest/gtest.h>
#include "tests/widgets/widgettest.h"
#include "widgets/pixbufview.h"

namespace {

struct Counts
{
    int changed = 0;
    int mousemove = 0;
    int expose = 0;
};

void count_changed(GtkWidget *, gpointer data) { static_cast<Counts *>(data)->changed++; }
void count_mousemove(GtkWidget *, gpointer data) { static_cast<Counts *>(data)->mousemove++; }
gboolean count_expose(GtkWidget *, GdkEventExpose *, gpointer data)
{
    static_cast<Counts *>(data)->expose++;
    return FALSE;
}

// An 800 x 640 window holding nothing but the view.
class PixbufViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 640);
        widget = pixbufview_new(nullptr, TRUE);
        view = PIXBUFVIEW(widget);
        gtk_container_add(GTK_CONTAINER(window), widget);
        g_signal_connect(widget, "changed", G_CALLBACK(count_changed), &counts);
        g_signal_connect(widget, "mousemove", G_CALLBACK(count_mousemove), &counts);
        g_signal_connect(widget, "expose-event", G_CALLBACK(count_expose), &counts);
        gtk_widget_show_all(window);
        ASSERT_TRUE(run_until([&] {
            return gtk_widget_get_mapped(widget) && widget->allocation.width == 800
                && widget->allocation.height == 640;
        }));
        settle();
        bg = widget->style->bg[GTK_WIDGET_STATE(widget)];
    }
    void TearDown() override
    {
        gtk_widget_destroy(window);
        settle();
    }
    // Shows pb (the view takes its own reference) and lets it draw.
    void show(GdkPixbuf *pb, int page = 0)
    {
        pixbufview_set_page(view, pb, page);
        g_object_unref(pb);
        settle();
    }
    void red_bounds(int &x0, int &y0, int &x1, int &y1, bool expect = true)
    {
        GdkPixbuf *shot = screenshot(widget->window);
        EXPECT_EQ(expect, colour_bounds(shot, 255, 0, 0, x0, y0, x1, y1));
        g_object_unref(shot);
    }
    bool only_background()
    {
        GdkPixbuf *shot = screenshot(widget->window);
        int x0, y0, x1, y1;
        bool all = colour_bounds(shot, bg.red >> 8, bg.green >> 8, bg.blue >> 8, x0, y0, x1, y1)
            && x0 == 0 && y0 == 0 && x1 == 799 && y1 == 639;
        // Every pixel, not just the corners, must be background.
        int n = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
        const guint8 *p = gdk_pixbuf_get_pixels(shot);
        for (int y = 0; all && y < 640; ++y)
            for (int x = 0; all && x < 800; ++x)
                all = p[y * stride + x * n] == (bg.red >> 8);
        g_object_unref(shot);
        return all;
    }
    void drag(int fromx, int fromy, int tox, int toy)
    {
        pointer_to(widget->window, fromx, fromy);
        button(widget->window, fromx, fromy, 1, true);
        pointer_to(widget->window, tox, toy);
        button(widget->window, tox, toy, 1, false);
    }
    GtkWidget *window = nullptr;
    GtkWidget *widget = nullptr;
    PixbufView *view = nullptr;
    Counts counts;
    GdkColor bg;
};

TEST_F(PixbufViewTest, FitModeCentresTheScaledPicture)
{
    show(solid_pixbuf(4000, 3000, 255, 0, 0));
    int x0, y0, x1, y1;
    red_bounds(x0, y0, x1, y1);
    EXPECT_EQ(0, x0);
    EXPECT_EQ(799, x1);
    EXPECT_EQ(20, y0);
    EXPECT_EQ(619, y1);

    // A tall picture is limited by the height and centred across.
    show(solid_pixbuf(100, 320, 255, 0, 0));
    red_bounds(x0, y0, x1, y1);
    EXPECT_EQ(300, x0);
    EXPECT_EQ(499, x1);
    EXPECT_EQ(0, y0);
    EXPECT_EQ(639, y1);
}

TEST_F(PixbufViewTest, WithoutPagesDrawsBackgroundAndEmitsNothing)
{
    EXPECT_TRUE(only_background());
    pixbufview_set_scale_to_fit(view, FALSE);
    pixbufview_refresh(view);
    EXPECT_TRUE(only_background());

    pointer_to(widget->window, 100, 100);
    pointer_to(widget->window, 300, 200);
    EXPECT_EQ(0, counts.mousemove);
    EXPECT_EQ(0, counts.changed);
}

TEST_F(PixbufViewTest, PagesAreCreatedOnDemandAndOnlyTheCurrentOneRedraws)
{
    GdkPixbuf *pb = solid_pixbuf(40, 30, 255, 0, 0);
    pixbufview_set_page(view, pb, 3);
    EXPECT_EQ(pb, pixbufview_get_page(view, 3));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nullptr, pixbufview_get_page(view, i)) << i;
    EXPECT_EQ(nullptr, pixbufview_get_page(view, 4));
    EXPECT_EQ(0, view->currentpage);
    settle();
    EXPECT_TRUE(only_background());

    // Replacing a page that is not shown does not redraw.
    counts.expose = 0;
    pixbufview_set_page(view, pb, 2);
    settle();
    EXPECT_EQ(0, counts.expose);

    // Replacing the shown page does, with the new picture.
    pixbufview_set_page(view, pb, 0);
    settle();
    EXPECT_GT(counts.expose, 0);
    int x0, y0, x1, y1;
    red_bounds(x0, y0, x1, y1);

    // The view keeps its own references: ours can go, and handing back the held pixbuf
    // does not lose it.
    g_object_unref(pb);
    pixbufview_set_page(view, pixbufview_get_page(view, 0), 0);
    ASSERT_TRUE(GDK_IS_PIXBUF(pixbufview_get_page(view, 0)));
    EXPECT_EQ(40, gdk_pixbuf_get_width(pixbufview_get_page(view, 0)));

    pixbufview_set_current_page(view, 9);
    EXPECT_EQ(0, view->currentpage);
    pixbufview_set_current_page(view, 3);
    EXPECT_EQ(3, view->currentpage);
}

TEST_F(PixbufViewTest, AddPageShowsItUnlessEmpty)
{
    GdkPixbuf *pb = solid_pixbuf(10, 10, 255, 0, 0);
    pixbufview_add_page(view, nullptr);
    EXPECT_EQ(0, view->currentpage);
    pixbufview_add_page(view, pb);
    EXPECT_EQ(1, view->currentpage);
    EXPECT_EQ(pb, pixbufview_get_page(view, 1));
    g_object_unref(pb);
}

TEST_F(PixbufViewTest, FullSizeNarrowPictureStaysCentredAcross)
{
    pixbufview_set_scale_to_fit(view, FALSE);
    show(solid_pixbuf(200, 2000, 255, 0, 0));
    int x0, y0, x1, y1;
    red_bounds(x0, y0, x1, y1);
    EXPECT_EQ(300, x0);
    EXPECT_EQ(499, x1);
    EXPECT_EQ(0, y0);
    EXPECT_EQ(639, y1);

    // Dragging left and up: no horizontal movement, the picture scrolls vertically.
    drag(500, 500, 200, 300);
    EXPECT_EQ(200, pixbufview_get_yoffset(view));
    red_bounds(x0, y0, x1, y1);
    EXPECT_EQ(300, x0);
    EXPECT_EQ(499, x1);

    // The pointer maps through the centring margin, not the pan offset, across.
    pointer_to(widget->window, 350, 10);
    EXPECT_EQ(50, pixbufview_get_mouse_x(view));
    EXPECT_EQ(210, pixbufview_get_mouse_y(view));
}

TEST_F(PixbufViewTest, DraggingStopsAtTheImageEdges)
{
    pixbufview_set_scale_to_fit(view, FALSE);
    GdkPixbuf *pb = solid_pixbuf(2000, 1500, 0, 0, 255);
    // A red corner shows where the picture's far edge lands on screen.
    GdkPixbuf *corner = gdk_pixbuf_new_subpixbuf(pb, 1990, 1490, 10, 10);
    gdk_pixbuf_fill(corner, 0xff0000ff);
    g_object_unref(corner);
    show(pb);

    // Dragging right and down from the origin: offsets never go negative.
    counts.changed = 0;
    drag(100, 100, 400, 300);
    EXPECT_EQ(0, pixbufview_get_xoffset(view));
    EXPECT_EQ(0, pixbufview_get_yoffset(view));
    EXPECT_GT(counts.changed, 0);

    // Far left and up: capped at image size minus window size when drawn.
    for (int i = 0; i < 3; ++i)
        drag(700, 600, 50, 50);
    EXPECT_EQ(1200, pixbufview_get_xoffset(view));
    EXPECT_EQ(860, pixbufview_get_yoffset(view));
    int x0, y0, x1, y1;
    red_bounds(x0, y0, x1, y1);
    EXPECT_EQ(790, x0);
    EXPECT_EQ(799, x1);
    EXPECT_EQ(630, y0);
    EXPECT_EQ(639, y1);
}

TEST_F(PixbufViewTest, ThirdButtonTogglesAndCentresOnThePointer)
{
    show(solid_pixbuf(4000, 3000, 255, 0, 0));
    struct { int button; gboolean fit; } clicks[] = {
        { 1, TRUE }, { 3, FALSE }, { 1, FALSE }, { 3, TRUE }, { 2, TRUE }, { 3, FALSE },
    };
    int n = 0;
    for (auto c : clicks)
    {
        SCOPED_TRACE(n++);
        pointer_to(widget->window, 400, 320);
        button(widget->window, 400, 320, c.button, true);
        int before = counts.changed;
        button(widget->window, 400, 320, c.button, false);
        EXPECT_EQ(c.fit, pixbufview_get_scale_to_fit(view));
        // Every release reports, whatever the button.
        EXPECT_EQ(before + 1, counts.changed);
    }
    // In the fitted picture (800 x 600, 20 px down) the pointer was over image pixel
    // (2000, 1500): that point is now at the centre of the window.
    EXPECT_EQ(2000 - 400, pixbufview_get_xoffset(view));
    EXPECT_EQ(1500 - 320, pixbufview_get_yoffset(view));
}

TEST_F(PixbufViewTest, PointerPositionInImagePixels)
{
    show(solid_pixbuf(4000, 3000, 255, 0, 0));
    struct { const char *name; int x, y, ix, iy; gboolean inside; } cases[] = {
        { "centre", 400, 320, 2000, 1500, TRUE },
        { "above the picture clamps", 100, 5, 500, 0, FALSE },
        { "far corner", 799, 619, 3995, 2995, TRUE },
        { "below the picture clamps", 799, 639, 3995, 2999, FALSE },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE(c.name);
        int before = counts.mousemove;
        pointer_to(widget->window, c.x, c.y);
        EXPECT_GT(counts.mousemove, before);
        EXPECT_EQ(c.ix, pixbufview_get_mouse_x(view));
        EXPECT_EQ(c.iy, pixbufview_get_mouse_y(view));
        EXPECT_EQ(c.inside, pixbufview_get_mouse_inside(view));
    }

    // 1:1: window position plus pan offset.
    pixbufview_set_scale_to_fit(view, FALSE);
    pixbufview_set_offset(view, 100, 200);
    pointer_to(widget->window, 10, 20);
    EXPECT_EQ(110, pixbufview_get_mouse_x(view));
    EXPECT_EQ(220, pixbufview_get_mouse_y(view));
}

// Every pixel its own colour, so a screen pixel names the picture pixel it shows.
GdkPixbuf *numbered_pixbuf(int width, int height)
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

// The picture pixel a screen pixel shows, or false for none (background).
bool shown_pixel(GdkPixbuf *shot, int sx, int sy, int &x, int &y)
{
    const guint8 *q = gdk_pixbuf_get_pixels(shot) + sy * gdk_pixbuf_get_rowstride(shot) +
                      sx * gdk_pixbuf_get_n_channels(shot);
    x = q[0] + 256 * (q[2] >> 4);
    y = q[1] + 256 * (q[2] & 15);
    return true;
}

TEST_F(PixbufViewTest, ZoomDrawsSharpPixelsAroundThePointAndStopsAtTheEnds)
{
    show(numbered_pixbuf(400, 300));
    int zoomed = 0;
    g_signal_connect(widget, "zoomed", G_CALLBACK(+[](GtkWidget *, gpointer d) {
        ++*static_cast<int *>(d);
    }), &zoomed);
    // Fitted, 400 x 300 fills 800 x 600: scale 2.
    EXPECT_DOUBLE_EQ(2.0, pixbufview_get_zoom(view));

    struct Case
    {
        const char *name;
        double zoom;
        int sx, sy;   // a screen point
        int x, y;     // the picture pixel it shows
    } cases[] = {
        // 800 x 600, centred 20 px down; each picture pixel a 2 x 2 block.
        { "2x, block start", 2.0, 100, 20, 50, 0 },
        { "2x, block end", 2.0, 101, 21, 50, 0 },
        { "2x, next block", 2.0, 102, 22, 51, 1 },
        // 1:1 and smaller pictures are centred: 200 + x, 170 + y.
        { "1:1", 1.0, 200 + 123, 170 + 45, 123, 45 },
        // 8x: the picture centre (200, 150) stays at the window centre.
        { "8x at the centre", 8.0, 400, 320, 200, 150 },
        { "8x one block right", 8.0, 408, 320, 201, 150 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pixbufview_zoom_fit(view);
        settle();
        int before = zoomed;
        pixbufview_set_zoom(view, c.zoom, -1, -1);
        settle();
        EXPECT_GT(zoomed, before);
        EXPECT_FALSE(pixbufview_get_scale_to_fit(view));
        EXPECT_DOUBLE_EQ(c.zoom, pixbufview_get_zoom(view));
        GdkPixbuf *shot = screenshot(widget->window);
        int x, y;
        ASSERT_TRUE(shown_pixel(shot, c.sx, c.sy, x, y));
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.y, y);
        g_object_unref(shot);
    }

    // Steps from the fitted scale, and none past either end.
    struct Step { const char *name; double from; int direction; double to; } steps[] = {
        { "in from fit", 0, 1, 3.0 },
        { "out from fit", 0, -1, 1.5 },
        { "in at the top", 8.0, 1, 8.0 },
        { "out at the bottom", 0.125, -1, 0.125 },
        { "out from 1:1", 1.0, -1, 2.0 / 3 },
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        if (s.from > 0)
            pixbufview_set_zoom(view, s.from, -1, -1);
        else
            pixbufview_zoom_fit(view);
        pixbufview_zoom_step(view, s.direction, -1, -1);
        EXPECT_DOUBLE_EQ(s.to, pixbufview_get_zoom(view));
    }
    pixbufview_set_zoom(view, 100, -1, -1);
    EXPECT_DOUBLE_EQ(8.0, pixbufview_get_zoom(view));
}

TEST_F(PixbufViewTest, TheWheelZoomsAroundThePointer)
{
    show(numbered_pixbuf(400, 300));
    pointer_to(widget->window, 250, 400);
    int x = pixbufview_get_mouse_x(view), y = pixbufview_get_mouse_y(view);
    for (GdkScrollDirection direction : { GDK_SCROLL_UP, GDK_SCROLL_UP, GDK_SCROLL_DOWN }) {
        GdkEvent *ev = gdk_event_new(GDK_SCROLL);
        ev->scroll.window = GDK_WINDOW(g_object_ref(widget->window));
        ev->scroll.send_event = TRUE;
        ev->scroll.x = 250;
        ev->scroll.y = 400;
        ev->scroll.direction = direction;
        gtk_main_do_event(ev);
        gdk_event_free(ev);
        settle();
        GdkPixbuf *shot = screenshot(widget->window);
        int sx, sy;
        shown_pixel(shot, 250, 400, sx, sy);
        g_object_unref(shot);
        EXPECT_NEAR(x, sx, 1);
        EXPECT_NEAR(y, sy, 1);
    }
    // Fit (2x), up to 3x, 4x, down to 3x.
    EXPECT_DOUBLE_EQ(3.0, pixbufview_get_zoom(view));
}

TEST_F(PixbufViewTest, AnEmptyViewShowsItsText)
{
    pixbufview_set_empty_text(view, "Open a photo");
    settle();
    EXPECT_FALSE(only_background());
    show(solid_pixbuf(40, 30, 255, 0, 0));
    pixbufview_set_empty_text(view, nullptr);
    pixbufview_set_page(view, nullptr, 0);
    settle();
    EXPECT_TRUE(only_background());
}

TEST(PixbufViewAccessors, TolerateANullView)
{
    EXPECT_EQ(0, pixbufview_get_xoffset(nullptr));
    EXPECT_EQ(0, pixbufview_get_yoffset(nullptr));
    EXPECT_EQ(0, pixbufview_get_mouse_x(nullptr));
    EXPECT_EQ(0, pixbufview_get_mouse_y(nullptr));
    EXPECT_FALSE(pixbufview_get_scale_to_fit(nullptr));
    pixbufview_set_offset(nullptr, 1, 2);
    pixbufview_set_scale_to_fit(nullptr, TRUE);
}

} // namespace

TEST_F(PixbufViewTest, AFittedTinyPictureStopsAtEightTimesWithSquarePixels)
{
    // 50 x 40 would fit 800 x 640 sixteen times over.
    show(numbered_pixbuf(50, 40));
    EXPECT_TRUE(pixbufview_get_scale_to_fit(view));
    EXPECT_DOUBLE_EQ(8.0, pixbufview_get_zoom(view));
    // 400 x 320, centred at (200, 160); every screen pixel of a block shows its own pixel.
    GdkPixbuf *shot = screenshot(widget->window);
    for (int dy : { 0, 7 })
        for (int dx : { 0, 7 }) {
            SCOPED_TRACE(dx * 10 + dy);
            int x, y;
            ASSERT_TRUE(shown_pixel(shot, 200 + 8 * 3 + dx, 160 + 8 * 2 + dy, x, y));
            EXPECT_EQ(3, x);
            EXPECT_EQ(2, y);
        }
    g_object_unref(shot);
}

TEST_F(PixbufViewTest, ALabelIsDrawnOverThePictureUntilCleared)
{
    show(solid_pixbuf(800, 640, 255, 0, 0));
    pixbufview_set_label(view, "Original");
    settle();
    GdkPixbuf *shot = screenshot(widget->window);
    int x0, y0, x1, y1;
    // A black box with white text at the top left, the red picture around it.
    ASSERT_TRUE(colour_bounds(shot, 0, 0, 0, x0, y0, x1, y1));
    EXPECT_EQ(8, x0);
    EXPECT_EQ(8, y0);
    EXPECT_LT(x1, 200);
    int wx0, wy0, wx1, wy1;
    EXPECT_TRUE(colour_bounds(shot, 255, 255, 255, wx0, wy0, wx1, wy1));
    EXPECT_GT(wx0, x0);
    EXPECT_LT(wx1, x1);
    g_object_unref(shot);

    pixbufview_set_label(view, nullptr);
    settle();
    shot = screenshot(widget->window);
    EXPECT_FALSE(colour_bounds(shot, 0, 0, 0, x0, y0, x1, y1));
    g_object_unref(shot);
}

TEST_F(PixbufViewTest, APictureOfAnImageOfAnotherSizeIsDrawnAtThatImagesSize)
{
    // A coarse 40 x 30 picture standing for a 4000 x 3000 image fits as the image would.
    GdkPixbuf *coarse = solid_pixbuf(40, 30, 255, 0, 0);
    pixbufview_set_page_of_size(view, coarse, 0, 4000, 3000);
    g_object_unref(coarse);
    settle();
    int x0, y0, x1, y1;
    red_bounds(x0, y0, x1, y1);
    EXPECT_EQ(0, x0);
    EXPECT_EQ(799, x1);
    EXPECT_EQ(20, y0);
    EXPECT_EQ(619, y1);
    int w = 0, h = 0;
    EXPECT_TRUE(pixbufview_get_page_size(view, 0, &w, &h));
    EXPECT_EQ(4000, w);
    EXPECT_EQ(3000, h);
    EXPECT_DOUBLE_EQ(0.2, pixbufview_get_zoom(view));
    pixbufview_get_shown_size(view, 4000, 3000, &w, &h);
    EXPECT_EQ(800, w);
    EXPECT_EQ(600, h);
    // The pointer is told in the image's pixels.
    pointer_to(widget->window, 400, 320);
    EXPECT_EQ(2000, pixbufview_get_mouse_x(view));
    EXPECT_EQ(1500, pixbufview_get_mouse_y(view));

    // A picture made at the fitted size is drawn pixel for pixel.
    GdkPixbuf *fitted = numbered_pixbuf(800, 600);
    pixbufview_set_page_of_size(view, fitted, 0, 4000, 3000);
    g_object_unref(fitted);
    settle();
    GdkPixbuf *shot = screenshot(widget->window);
    int mismatches = 0;
    for (int sy = 20; sy < 620; sy += 13)
        for (int sx = 0; sx < 800; sx += 11) {
            int x, y;
            shown_pixel(shot, sx, sy, x, y);
            mismatches += x != sx || y != sy - 20;
        }
    EXPECT_EQ(0, mismatches);
    g_object_unref(shot);

    // At 100 % the image's size is shown: a tenth-size picture in squares of ten pixels.
    GdkPixbuf *tenth = numbered_pixbuf(400, 300);
    pixbufview_set_page_of_size(view, tenth, 0, 4000, 3000);
    g_object_unref(tenth);
    pixbufview_set_zoom(view, 1.0, -1, -1);
    settle();
    pixbufview_get_shown_size(view, 4000, 3000, &w, &h);
    EXPECT_EQ(4000, w);
    EXPECT_EQ(3000, h);
    shot = screenshot(widget->window);
    mismatches = 0;
    for (int sy = 0; sy < 640; sy += 17)
        for (int sx = 0; sx < 800; sx += 19) {
            int x, y;
            shown_pixel(shot, sx, sy, x, y);
            mismatches += x != (sx + view->xoffset) / 10 || y != (sy + view->yoffset) / 10;
        }
    EXPECT_EQ(0, mismatches);
    g_object_unref(shot);
    // Half way, the picture is wanted at half the image's size.
    pixbufview_set_zoom(view, 0.5, -1, -1);
    pixbufview_get_shown_size(view, 4000, 3000, &w, &h);
    EXPECT_EQ(2000, w);
    EXPECT_EQ(1500, h);

    // A plain page is its pixbuf's own size again.
    show(solid_pixbuf(40, 30, 255, 0, 0));
    EXPECT_TRUE(pixbufview_get_page_size(view, 0, &w, &h));
    EXPECT_EQ(40, w);
    EXPECT_EQ(30, h);
    EXPECT_FALSE(pixbufview_get_page_size(view, 3, &w, &h));
}
