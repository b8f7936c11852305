// Conversion of image sources to display pixbufs: per-type pixel arithmetic, row layout,
// given pixbufs, unhandled types and progress.
#include <gtest/gtest.h>

#include <vector>
#include "imagesource/pixbuf_from_imagesource.h"
#include "tests/fixtures/testfixtures.h"

namespace {

// Runs small synthetic sources through pixbuf_from_imagesource and compares the resulting bytes
// with hand-worked values. Pixel holds the samples of one source pixel and Bytes one pixbuf pixel
// widened to int, so a failed comparison prints numbers rather than characters. A TestSource makes
// its samples from a lambda, pixel_of reads the result back, and Recorder stands in for a progress
// display that can ask for a stop. A test that gets a pixbuf back holds a reference to it and must
// release it.
typedef std::vector<ISDataType> Pixel;
typedef std::vector<int> Bytes;

// Steps by the pixbuf's own rowstride and channel count, so padding at the row ends is skipped and
// a pixbuf with alpha yields four values instead of three.
Bytes pixel_of(GdkPixbuf *pb, int x, int y)
{
    const guchar *p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) +
                      x * gdk_pixbuf_get_n_channels(pb);
    return Bytes(p, p + gdk_pixbuf_get_n_channels(pb));
}

class Recorder : public Progress
{
public:
    // Row numbers start at 0, so the default of -1 matches none of them and the conversion runs to
    // its end.
    Recorder(int stopat = -1) : stopat(stopat) {}
    bool DoProgress(int c, int) override
    {
        // Recorded before the decision, so the row that asks for the stop is the last entry in
        // rows.
        rows.push_back(c);
        return c != stopat;
    }
    int stopat;
    std::vector<int> rows;
};

} // namespace

TEST(PixbufFromImageSource, ConvertsEachType)
{
    const Bytes white = {255, 255, 255}, grey = {10, 20, 30};
    // The expected bytes follow from the high byte of the sample and integer division: half ink
    // 0x8000 gives 255 - 128 = 127, cyan and black at 32768 give 255 - 128 - 128 = -1, held at 0,
    // and half black over 10 gives 127 * 10 / 255 = 4, not 5.
    struct Case { const char *name; int type; Pixel in; Bytes bg; Bytes out; } cases[] = {
        {"grey 0 is white", IS_TYPE_GREY, {0}, white, {255, 255, 255}},
        {"grey full ink is black", IS_TYPE_GREY, {65535}, white, {0, 0, 0}},
        {"grey half", IS_TYPE_GREY, {0x8000}, white, {127, 127, 127}},
        {"rgb high bytes", IS_TYPE_RGB, {0x1234, 0xff00, 0x00ff}, white, {0x12, 0xff, 0x00}},
        {"cmyk no ink", IS_TYPE_CMYK, {0, 0, 0, 0}, white, {255, 255, 255}},
        {"cmyk full cyan", IS_TYPE_CMYK, {65535, 0, 0, 0}, white, {0, 255, 255}},
        {"cmyk cyan and black, red floors at 0", IS_TYPE_CMYK, {32768, 0, 0, 32768}, white, {0, 127, 127}},
        {"rgba transparent over white", IS_TYPE_RGBA, {1000, 2000, 3000, 0}, white, {255, 255, 255}},
        {"rgba transparent over a colour", IS_TYPE_RGBA, {1000, 2000, 3000, 0}, grey, {10, 20, 30}},
        {"rgba opaque", IS_TYPE_RGBA, {0x1234, 0xff00, 0x00ff, 65535}, grey, {0x12, 0xff, 0x00}},
        // a = 128: (255 * 128 + 127 * 255) / 255 and (0 + 127 * 255) / 255
        {"rgba half", IS_TYPE_RGBA, {65535, 0, 0, 0x8000}, white, {255, 127, 127}},
        // Grey + alpha: the grey is ink (0 white), the alpha 65535 opaque as everywhere.
        {"greya alpha 0 shows the background", IS_TYPE_GREYA, {65535, 0}, grey, {10, 20, 30}},
        {"greya opaque black", IS_TYPE_GREYA, {65535, 65535}, grey, {0, 0, 0}},
        {"greya opaque white", IS_TYPE_GREYA, {0, 65535}, grey, {255, 255, 255}},
        // a = 128: (0 * 128 + 127 * 10) / 255 and so on
        {"greya half black over a colour", IS_TYPE_GREYA, {65535, 0x8000}, grey, {4, 9, 14}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Three pixels, so a wrong stride in source or pixbuf shows.
        TestSource src(3, 2, c.type, int(c.in.size()), [&c](int, int, int s) { return c.in[s]; });
        GdkPixbuf *pb = pixbuf_from_imagesource(&src, c.bg[0], c.bg[1], c.bg[2]);
        // Fatal, because the calls below would otherwise be handed a null pixbuf.
        ASSERT_NE(nullptr, pb);
        EXPECT_EQ(3, gdk_pixbuf_get_width(pb));
        EXPECT_EQ(2, gdk_pixbuf_get_height(pb));
        // With alpha, pixel_of would return four values and no three-value expectation could
        // match.
        EXPECT_FALSE(gdk_pixbuf_get_has_alpha(pb));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(c.out, pixel_of(pb, x, y)) << x << "," << y;
        g_object_unref(pb);
    }
}

TEST(PixbufFromImageSource, RowsLandAtTheirRowstride)
{
    // Width 5: 15 bytes per row, padded to a rowstride of 16.
    TestSource src(5, 4, IS_TYPE_RGB, 3,
                   [](int r, int x, int s) { return ISDataType((r * 50 + x * 10 + s) << 8); });
    // The largest sample is 3 * 50 + 4 * 10 + 2 = 192, which fits a byte, and no two samples are
    // equal, so a pixel written to the wrong place shows.
    GdkPixbuf *pb = pixbuf_from_imagesource(&src, 255, 255, 255);
    ASSERT_NE(nullptr, pb);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ((Bytes{y * 50 + x * 10, y * 50 + x * 10 + 1, y * 50 + x * 10 + 2}),
                      pixel_of(pb, x, y));
    g_object_unref(pb);
}

TEST(PixbufFromImageSource, UnhandledTypesGiveNothing)
{
    for (int type : {IS_TYPE_BW, IS_TYPE_LAB, IS_TYPE_HSV, IS_TYPE_DEVICEN, IS_TYPE_CMYKA}) {
        SCOPED_TRACE(type);
        // Must exist before the conversion runs, so that its message can be looked up afterwards.
        LogCapture log(2);
        TestSource src(2, 2, type, 3, [](int, int, int) { return ISDataType(0); });
        EXPECT_EQ(nullptr, pixbuf_from_imagesource(&src, 255, 255, 255));
        EXPECT_TRUE(log.Contains("pixbuf_from_imagesource: unhandled type - bailing out...\n"));
        // The type is refused before a row is fetched.
        EXPECT_EQ(0, src.pulls);
    }
    EXPECT_EQ(nullptr, pixbuf_from_imagesource(nullptr, 255, 255, 255));
    // A source whose sample count does not fit its type would be read past its rows.
    TestSource odd(2, 2, IS_TYPE_RGB, 2, [](int, int, int) { return ISDataType(0); });
    EXPECT_EQ(nullptr, pixbuf_from_imagesource(&odd, 255, 255, 255));
}

TEST(PixbufFromImageSource, FillsAGivenPixbufInPlace)
{
    TestSource src(4, 3, IS_TYPE_GREY, 1, [](int, int, int) { return ISDataType(65535); });
    GdkPixbuf *mine = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 3);
    // White beforehand, so the black read back at the last pixel of the last row must come from
    // the conversion.
    gdk_pixbuf_fill(mine, 0xffffffff);
    EXPECT_EQ(mine, pixbuf_from_imagesource(&src, 255, 255, 255, nullptr, mine));
    EXPECT_EQ((Bytes{0, 0, 0}), pixel_of(mine, 3, 2));
    g_object_unref(mine);

    // A pixbuf with an alpha channel gets opaque pixels, not colours shifted by one byte.
    GdkPixbuf *withalpha = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 3);
    // The fill has alpha 0, so the 255 expected below can only have been written by the
    // conversion.
    gdk_pixbuf_fill(withalpha, 0x11223300);
    EXPECT_EQ(withalpha, pixbuf_from_imagesource(&src, 255, 255, 255, nullptr, withalpha));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ((Bytes{0, 0, 0, 255}), pixel_of(withalpha, x, 1));
    g_object_unref(withalpha);

    GdkPixbuf *wrong = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
    try {
        pixbuf_from_imagesource(&src, 255, 255, 255, nullptr, wrong);
        ADD_FAILURE() << "no exception";
    } catch (const char *msg) {
        EXPECT_STREQ("Pixbuf's dimensions must match that of ImageSource!", msg);
    }
    // The throw leaves the reference with the caller, who still has to drop it.
    g_object_unref(wrong);
}

TEST(PixbufFromImageSource, ReportsProgressAndStops)
{
    TestSource src(2, 1000, IS_TYPE_RGB, 3, [](int, int, int) { return ISDataType(0); });
    Recorder all;
    GdkPixbuf *pb = pixbuf_from_imagesource(&src, 255, 255, 255, &all);
    ASSERT_NE(nullptr, pb);
    std::vector<int> expected;
    // One report for every tenth row, starting at 0: 1000 rows give 100 reports, the last at 990.
    for (int r = 0; r <= 990; r += 10)
        expected.push_back(r);
    EXPECT_EQ(expected, all.rows);

    // Stopping releases one reference of the given pixbuf: the caller's extra one survives.
    g_object_ref(pb);
    Recorder stop(20);
    EXPECT_EQ(nullptr, pixbuf_from_imagesource(&src, 255, 255, 255, &stop, pb));
    EXPECT_EQ((std::vector<int>{0, 10, 20}), stop.rows);
    // A new pixbuf has one reference, the extra one makes two, and the stopped conversion drops
    // one.
    EXPECT_EQ(1u, G_OBJECT(pb)->ref_count);
    g_object_unref(pb);

    Recorder early(0);
    // With no pixbuf given, a stop at the very first report still returns null.
    EXPECT_EQ(nullptr, pixbuf_from_imagesource(&src, 255, 255, 255, &early));
}
