// Scaling on several threads gives the pixels of gdk_pixbuf_scale_simple exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include "widgets/parallelscale.h"

namespace
{

// Fills each channel from its position, wrapping at 256, so that a shifted row, column or channel
// changes the bytes. For x = 1, y = 2, c = 1 the value is 7 + 26 + 101 + 2 = 136. The product term
// keeps the pattern from being an even gradient. The caller owns the result.
GdkPixbuf *busy_pixbuf(int w, int h, bool alpha)
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    guchar *p = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c)
                p[y * stride + x * n + c] = guchar(x * 7 + y * 13 + c * 101 + (x * y) % 17);
    return pb;
}

bool same(GdkPixbuf *a, GdkPixbuf *b)
{
    int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
    int n = gdk_pixbuf_get_n_channels(a);
    if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b) ||
        n != gdk_pixbuf_get_n_channels(b))
        return false;
    // Rows are compared one at a time over w * n bytes, because the padding up to the rowstride is
    // not picture data and the two strides may differ.
    for (int y = 0; y < h; ++y)
        if (memcmp(gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                   gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b), size_t(w) * n))
            return false;
    return true;
}

}

TEST(ScalePixbufParallel, GivesThePixelsOfTheSimpleScale)
{
    // Source size, target size, alpha and filter. The first case keeps the proportions: 1000 * 733
    // / 1600 = 458.
    struct Case {
        int sw, sh, w, h;
        bool alpha;
        GdkInterpType interp;
    } cases[] = {
        { 1600, 1000, 733, 458, false, GDK_INTERP_BILINEAR }, // a fitted photo
        { 1600, 1000, 731, 999, false, GDK_INTERP_BILINEAR }, // odd sizes, stretched
        { 1200, 1100, 2000, 1900, true, GDK_INTERP_BILINEAR }, // enlarged, with alpha
        { 1500, 900, 300, 180, false, GDK_INTERP_NEAREST },
        { 1500, 900, 300, 180, false, GDK_INTERP_HYPER },
        { 300, 200, 150, 100, false, GDK_INTERP_BILINEAR },   // small: one thread
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + " x " + std::to_string(c.sh) + " -> " +
                     std::to_string(c.w) + " x " + std::to_string(c.h));
        GdkPixbuf *source = busy_pixbuf(c.sw, c.sh, c.alpha);
        GdkPixbuf *expected = gdk_pixbuf_scale_simple(source, c.w, c.h, c.interp);
        GdkPixbuf *got = scale_pixbuf_parallel(source, c.w, c.h, c.interp);
        // Stops the test on a null result, which same() would otherwise read from.
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(same(got, expected));
        g_object_unref(got);
        g_object_unref(expected);
        g_object_unref(source);
    }
    // A null source gives null back.
    EXPECT_EQ(scale_pixbuf_parallel(nullptr, 10, 10, GDK_INTERP_BILINEAR), nullptr);
}
