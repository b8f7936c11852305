// RGB to HSV, hue rotation and HSV back to RGB: exact integer results, type checks and
// alpha passing through.
#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include "imagesource/imagesource_hsv.h"
#include "imagesource/imagesource_hsvtorgb.h"
#include "imagesource/imagesource_huerotate.h"
#include "tests/fixtures/testfixtures.h"

namespace {

typedef std::vector<ISDataType> Pixel;

// One pixel through a stage built over a 1x1 source.
template <class Build> Pixel one_pixel(int type, Pixel in, Build build)
{
    std::unique_ptr<ImageSource> stage(build(TestSource::Constant(1, 1, type, in)));
    ISDataType *row = stage->GetRow(0);
    // Copies the samples out while the stage is alive: row points into a buffer that goes away
    // with the stage, which is destroyed on return together with the source it owns.
    return Pixel(row, row + stage->samplesperpixel);
}

// Builds Stage over a source it must refuse, then checks the thrown text and the ownership. A
// constructor that throws never becomes an owner, so the source has to survive and is deleted
// here; a stage that deleted it would be noticed through destroyedflag.
template <class Stage> void expect_rejects(int type, int spp, const char *message)
{
    bool destroyed = false;
    TestSource *up = new TestSource(1, 1, type, spp, [](int, int, int) { return ISDataType(0); });
    up->destroyedflag = &destroyed;
    try {
        Stage stage(up);
        ADD_FAILURE() << "no exception";
    } catch (const char *msg) {
        EXPECT_STREQ(message, msg);
    }
    EXPECT_FALSE(destroyed) << "the upstream stays with the caller";
    delete up;
}

} // namespace

TEST(ImageSource_HSV, ConvertsExactly)
{
    // Hue spans 49152 units, 8192 for each 60 degrees, counted from the channel that holds the
    // maximum. For {1000, 2000, 3000} blue leads: 32768 + (1000 - 2000) * 8192 / 2000 = 28672. The
    // saturations fit spread * 16383 / (max / 4) in whole numbers: 2000 * 16383 / 750 = 43688, and
    // 7 * 16383 / 1 = 114681 before the clamp.
    struct Case { const char *name; Pixel rgb; Pixel hsv; } cases[] = {
        {"pure red", {65535, 0, 0}, {0, 65535, 65535}},
        {"pure green", {0, 65535, 0}, {16384, 65535, 65535}},
        {"pure blue", {0, 0, 65535}, {32768, 65535, 65535}},
        {"magenta: blue wins the tie with red", {65535, 0, 65535}, {40960, 65535, 65535}},
        {"yellow: green wins the tie with red", {65535, 65535, 0}, {8192, 65535, 65535}},
        {"cyan: blue wins the tie with green", {0, 65535, 65535}, {24576, 65535, 65535}},
        // (0 - 32768) * 8192 / 65535 = -4096.06, truncated toward zero, then wrapped.
        {"negative hue wraps", {65535, 0, 32768}, {45056, 65535, 65535}},
        {"grey", {32896, 32896, 32896}, {0, 0, 32896}},
        {"black", {0, 0, 0}, {0, 0, 0}},
        {"max of 4 has no saturation", {4, 0, 0}, {0, 0, 4}},
        {"max of 5 has saturation", {5, 0, 0}, {0, 65535, 5}},
        {"saturation 114681 clamped", {7, 0, 0}, {0, 65535, 7}},
        {"dark blue-ish", {1000, 2000, 3000}, {28672, 43688, 3000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hsv, one_pixel(IS_TYPE_RGB, c.rgb,
                                   [](ImageSource *u) { return new ImageSource_HSV(u); }));
    }
}

TEST(ImageSource_HueRotate, OffsetsAndWraps)
{
    // Degrees turn into hue units as degrees * 49152 / 360, truncated: 359 gives 49015.47, taken
    // as 49015. A sum of 49152 or more loses one turn, so 200 + 49015 = 49215 ends at 63.
    struct Case { const char *name; int degrees; ISDataType hue; ISDataType rotated; } cases[] = {
        {"180 degrees is 24576 units", 180, 30000, 5424},
        {"0 leaves the hue", 0, 30000, 30000},
        {"0 leaves the top hue", 0, 49151, 49151},
        {"359 degrees is 49015 units", 359, 0, 49015},
        {"359 wraps past the circle", 359, 200, 63},
        {"90 degrees", 90, 8192, 20480},
        {"just fits below the wrap", 180, 24575, 49151},
        {"exactly wraps to 0", 180, 24576, 0},
        // Outside the window's 0..359: folded into one turn instead of leaving the circle.
        {"negative rotation", -180, 30000, 5424},
        {"full turn", 360, 30000, 30000},
        {"beyond a turn", 450, 8192, 20480},
        // 2000000000 * 49152 overflows 32 bits; 273066666666 units fold to 27306.
        {"huge rotation", 2000000000, 0, 27306},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int deg = c.degrees;
        Pixel out = one_pixel(IS_TYPE_HSV, {c.hue, 1234, 5678}, [deg](ImageSource *u) {
            return new ImageSource_HueRotate(u, deg);
        });
        // Saturation and value differ from each other and from the hues, so a rotation applied to
        // the wrong sample shows.
        EXPECT_EQ((Pixel{c.rotated, 1234, 5678}), out);
    }
}

TEST(ImageSource_HSVToRGB, ConvertsBySector)
{
    // For hue 12345, t is 12345 - 8192 and X is 30519 * (8192 - 4153) / 8192 = 15047. Green gets C
    // + m = 50000, red X + m = 34528 and blue m alone. Hue 50000 lies in no sector, so only m = -1
    // is left in each channel and clamps to 0.
    struct Case { const char *name; Pixel hsv; Pixel rgb; } cases[] = {
        // C = 65536, m = -1: the -1 results clamp to 0.
        {"red round trip", {0, 65535, 65535}, {65535, 0, 0}},
        {"green", {16384, 65535, 65535}, {0, 65535, 0}},
        {"blue", {32768, 65535, 65535}, {0, 0, 65535}},
        {"orange: X = 32768", {4096, 65535, 65535}, {65535, 32767, 0}},
        {"grey has no chroma", {32768, 0, 32896}, {32896, 32896, 32896}},
        {"hue beyond the circle", {50000, 65535, 65535}, {0, 0, 0}},
        // C = (20000 * 25000) / 16383 = 30519, t = 4153, X = 15047, m = 19481.
        {"mid sector 2", {12345, 40000, 50000}, {34528, 50000, 19481}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rgb, one_pixel(IS_TYPE_HSV, c.hsv,
                                   [](ImageSource *u) { return new ImageSource_HSVToRGB(u); }));
    }
}

TEST(ImageSource_HSV, RoundTripKeepsAlphaThroughEveryStage)
{
    // These colours lose nothing in whole numbers: saturation 43688 at value 3000 gives a chroma
    // of 21844 * 1500 / 16383 = 2000, so the minimum is 1000 again. Four different alphas show any
    // mix-up between pixels.
    std::vector<Pixel> pixels = {
        {65535, 0, 0, 0}, {0, 65535, 0, 1}, {0, 0, 65535, 32768}, {1000, 2000, 3000, 65535},
    };
    std::vector<ISDataType> row;
    for (const Pixel &p : pixels)
        row.insert(row.end(), p.begin(), p.end());
    TestSource *src = TestSource::FromRows(4, IS_TYPE_RGBA, 4, {row});
    ImageSource_HSV *hsv = new ImageSource_HSV(src);
    EXPECT_EQ(IS_TYPE_HSVA, hsv->type);
    EXPECT_EQ(4, hsv->samplesperpixel);
    ImageSource_HueRotate *rot = new ImageSource_HueRotate(hsv, 0);
    EXPECT_EQ(IS_TYPE_HSVA, rot->type);
    // Each stage owns the one below it, so this object on the stack frees the whole chain.
    ImageSource_HSVToRGB back(rot);
    EXPECT_EQ(IS_TYPE_RGBA, back.type);
    EXPECT_EQ(4, back.samplesperpixel);
    ISDataType *out = back.GetRow(0);
    EXPECT_EQ(row, std::vector<ISDataType>(out, out + row.size()));
}

TEST(ImageSource_HSV, StagesRejectOtherTypes)
{
    // CMYK has more than enough samples and HSV exactly three, so these two are refused for their
    // type and not for their count.
    expect_rejects<ImageSource_HSV>(IS_TYPE_CMYK, 4, "HSV conversion can only take RGB(A) input");
    expect_rejects<ImageSource_HSV>(IS_TYPE_HSV, 3, "HSV conversion can only take RGB(A) input");
    expect_rejects<ImageSource_HSVToRGB>(IS_TYPE_RGB, 3,
                                         "HSV conversion only works with HSV or HSVA input!");
    expect_rejects<ImageSource_HSVToRGB>(IS_TYPE_GREYA, 2,
                                         "HSV conversion only works with HSV or HSVA input!");
    // A source that claims RGB but carries too few samples would be overrun.
    expect_rejects<ImageSource_HSV>(IS_TYPE_RGB, 1, "HSV conversion can only take RGB(A) input");

    // Written out by hand because expect_rejects builds its stage from the source alone, while the
    // rotation also needs an angle.
    bool destroyed = false;
    TestSource *up = TestSource::Constant(1, 1, IS_TYPE_RGB, {0, 0, 0});
    up->destroyedflag = &destroyed;
    try {
        ImageSource_HueRotate stage(up, 90);
        ADD_FAILURE() << "no exception";
    } catch (const char *msg) {
        EXPECT_STREQ("Hue rotation only works with HSV data!", msg);
    }
    EXPECT_FALSE(destroyed);
    delete up;
}
