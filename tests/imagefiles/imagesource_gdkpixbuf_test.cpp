// GdkPixbuf reader: PNG and GIF through the installed loaders, wrapped pixbufs, and the
// pixbufs it refuses.
#include <gtest/gtest.h>
#include <cstring>
#include "imagefiles/imagesource_gdkpixbuf.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

// Fills a new 8-bit pixbuf from fn, where c runs over red, green, blue and, with alpha, a fourth
// channel. Rows are found by the rowstride, which may exceed w * n because GdkPixbuf pads them.
// The caller owns the reference returned.
GdkPixbuf *make_pixbuf(int w, int h, bool alpha, std::function<guchar(int x, int y, int c)> fn)
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    int n = alpha ? 4 : 3, stride = gdk_pixbuf_get_rowstride(pb);
    guchar *px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c)
                px[y * stride + x * n + c] = fn(x, y, c);
    return pb;
}

// A 2 x 1 GIF, red then blue, written by hand (LZW codes: clear, 0, 1, end).
const Bytes tiny_gif = { 'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF,
                         0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0, 0x3B };

} // namespace

TEST(ImageSourceGdkPixbuf, ReadsPNGWithAndWithoutAlpha)
{
    TempDir dir;
    for (int alpha = 0; alpha < 2; ++alpha) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        // The largest value is 4 * 50 + 2 * 7 + 3 * 3 = 223, so nothing wraps in a byte and the
        // check below can use the same formula times 257.
        GdkPixbuf *pb = make_pixbuf(5, 3, alpha, [](int x, int y, int c) { return guchar(x * 50 + y * 7 + c * 3); });
        std::string path = dir.file("p.png");
        ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, NULL));
        g_object_unref(pb);
        ImageSource_GdkPixbuf is(path.c_str());
        EXPECT_EQ(is.type, alpha ? IS_TYPE_RGBA : IS_TYPE_RGB);
        EXPECT_EQ(is.samplesperpixel, alpha ? 4 : 3);
        // The PNG was saved without a resolution; the reader then gives 72.
        EXPECT_EQ(is.xres, 72);
        EXPECT_TRUE(is.randomaccess);
        int n = is.samplesperpixel;
        // Going from the last row back to the first and on again tests the random access the
        // reader claims.
        for (int y : { 2, 0, 1 }) {
            const ISDataType *row = is.GetRow(y);
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < n; ++c)
                    ASSERT_EQ(row[x * n + c], (x * 50 + y * 7 + c * 3) * 257);
        }
    }
}

TEST(ImageSourceGdkPixbuf, ReadsGIF)
{
    TempDir dir;
    std::string path = dir.file("t.gif");
    write_file(path, tiny_gif);
    ImageSource_GdkPixbuf is(path.c_str());
    ASSERT_EQ(is.width, 2);
    ASSERT_EQ(is.height, 1);
    const ISDataType *row = is.GetRow(0);
    // The loader decides whether there is an alpha channel, so the second pixel is found through
    // samplesperpixel.
    int n = is.samplesperpixel;
    EXPECT_EQ(row[0], 65535);
    EXPECT_EQ(row[2], 0);
    EXPECT_EQ(row[n + 0], 0);
    EXPECT_EQ(row[n + 2], 65535);
}

TEST(ImageSourceGdkPixbuf, WrapsAPixbufWithItsOwnReference)
{
    GdkPixbuf *pb = make_pixbuf(2, 2, false, [](int, int, int) { return guchar(9); });
    {
        ImageSource_GdkPixbuf is(pb);
        // The reader adds a reference of its own and drops only that one: the count is 2 while it
        // lives and 1 afterwards, with the caller's still valid.
        EXPECT_EQ(G_OBJECT(pb)->ref_count, 2u);
        const ISDataType *row = is.GetRow(1);
        LogCapture log(2);
        // Index 2 is past the end: the row already held comes back, and the message counts from
        // one.
        EXPECT_EQ(is.GetRow(2), row);
        EXPECT_TRUE(log.Contains("ImageSource_GdkPixbuf - Warning: row 3 of 2 requested.\n"));
    }
    EXPECT_EQ(G_OBJECT(pb)->ref_count, 1u);
    g_object_unref(pb);
}

TEST(ImageSourceGdkPixbuf, RefusesWhatItCannotRead)
{
    guchar pixels[64] = { 0 };
    // gdk_pixbuf_new makes 8-bit pixbufs only, so this one is built from its properties. It merely
    // points at the array on the stack: two rows of 16 bytes, within the 64.
    GdkPixbuf *deep = GDK_PIXBUF(g_object_new(GDK_TYPE_PIXBUF, "colorspace", GDK_COLORSPACE_RGB, "n-channels", 3,
                                              "has-alpha", FALSE, "bits-per-sample", 16, "width", 2, "height", 2,
                                              "rowstride", 16, "pixels", pixels, NULL));
    try {
        ImageSource_GdkPixbuf is(deep);
        ADD_FAILURE() << "no exception";
    } catch (const char *m) {
        EXPECT_EQ(std::string(m).find("GdxPixbuf loader doesn't yet support 16 bit images\n"), 0u);
        EXPECT_EQ(std::string(m).find("@"), std::string::npos); // names no person
    }
    // A constructor that throws must not leave a reference behind, since no destructor will run to
    // drop it.
    EXPECT_EQ(G_OBJECT(deep)->ref_count, 1u);
    g_object_unref(deep);

    TempDir dir;
    std::string path = dir.file("rubbish.png");
    write_file(path, Bytes(50, 0x11));
    // The pointers are kept and read only after later failures, so a message must outlive its
    // catch block and not be overwritten by the next one.
    const char *messages[2] = { nullptr, nullptr };
    for (int i = 0; i < 2; ++i) {
        try {
            ImageSource_GdkPixbuf is(i ? path.c_str() : dir.file("missing.png").c_str());
            ADD_FAILURE() << "no exception";
        } catch (const char *m) {
            messages[i] = m;
        }
    }
    // A header claiming 65500 x 65500 pixels is refused before the loader allocates 16 GiB.
    JPEGRecipe j;
    Bytes huge = make_jpeg(j);
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            // After the frame marker come two bytes of length and one of precision, then height
            // and width, high byte first. 0xFFDC is 65500 for both.
            huge[i + 5] = huge[i + 7] = 0xFF;
            huge[i + 6] = huge[i + 8] = 0xDC;
            break;
        }
    write_file(path, huge);
    try {
        ImageSource_GdkPixbuf is(path.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const char *m) {
        EXPECT_STREQ(m, "Image is too large to load");
    }
    ASSERT_TRUE(messages[0] && messages[1]);
    // GLib's own texts, still readable after the catch.
    EXPECT_NE(std::string(messages[0]).find("missing.png"), std::string::npos) << messages[0];
    // The wording comes from the library, so the test asks only that there is some text.
    EXPECT_GT(strlen(messages[1]), 5u);
}
