// Alpha flattening: RGB (and Lab, grey) toward 65535, ink samples toward none; without
// alpha the upstream's rows pass through untouched.
#include <gtest/gtest.h>

#include <vector>
#include "imagesource/imagesource_flatten.h"
#include "tests/fixtures/testfixtures.h"

// Builds a flattening stage over small in-memory sources and checks its rows, declared type and
// sample count. A table drives the blending cases; two further tests cover an upstream without
// alpha and one whose type promises alpha but which has no samples. A stage takes over the source
// it is given unless its constructor throws, so only the last test deletes the source itself.
typedef std::vector<ISDataType> Pixel;

TEST(ImageSource_Flatten, CompositesByAlpha)
{
    // Alpha is the last input sample, so each output has one sample fewer. Inks scale by alpha
    // alone: 32768 * 32768 / 65535 = 16384.25 is expected as 16384, and 1000 * 32768 / 65535 =
    // 500.01 as 500.
    struct Case { const char *name; int type; Pixel in; int outtype; Pixel out; } cases[] = {
        {"opaque white", IS_TYPE_RGBA, {65535, 65535, 65535, 65535}, IS_TYPE_RGB, {65535, 65535, 65535}},
        {"opaque colour unchanged", IS_TYPE_RGBA, {1000, 2000, 3000, 65535}, IS_TYPE_RGB, {1000, 2000, 3000}},
        {"transparent colour is white", IS_TYPE_RGBA, {1000, 2000, 3000, 0}, IS_TYPE_RGB, {65535, 65535, 65535}},
        // (1000 * 32768 + 65535 * 32767) / 65535 = 33267.4
        {"half-transparent", IS_TYPE_RGBA, {65535, 0, 1000, 32768}, IS_TYPE_RGB, {65535, 32767, 33267}},
        {"lab like rgb", IS_TYPE_LABA, {0, 0, 0, 0}, IS_TYPE_LAB, {65535, 65535, 65535}},
        {"transparent cmyk has no ink", IS_TYPE_CMYKA, {65535, 65535, 65535, 65535, 0}, IS_TYPE_CMYK, {0, 0, 0, 0}},
        {"half-transparent cmyk", IS_TYPE_CMYKA, {65535, 32768, 0, 1000, 32768}, IS_TYPE_CMYK, {32768, 16384, 0, 500}},
        {"opaque grey unchanged", IS_TYPE_GREYA, {1000, 65535}, IS_TYPE_GREY, {1000}},
        {"transparent grey goes to 65535", IS_TYPE_GREYA, {0, 0}, IS_TYPE_GREY, {65535}},
        {"transparent inks go to none", IS_TYPE_DEVICENA, {65535, 1000, 0}, IS_TYPE_DEVICEN, {0, 0}},
        {"opaque inks unchanged", IS_TYPE_DEVICENA, {65535, 1000, 65535}, IS_TYPE_DEVICEN, {65535, 1000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two pixels, so a wrong stride shows in the second.
        Pixel row = c.in;
        row.insert(row.end(), c.in.begin(), c.in.end());
        int spp = int(c.in.size());
        ImageSource_Flatten flat(TestSource::FromRows(2, c.type, spp, {row}));
        EXPECT_EQ(c.outtype, flat.type);
        // Fatal on a mismatch, because the range read from the row below is sized by spp - 1.
        ASSERT_EQ(spp - 1, flat.samplesperpixel);
        ISDataType *out = flat.GetRow(0);
        Pixel expected = c.out;
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(expected, Pixel(out, out + 2 * (spp - 1)));
    }
}

TEST(ImageSource_Flatten, WithoutAlphaHandsOnTheUpstreamRow)
{
    TestSource *up = TestSource::Constant(3, 4, IS_TYPE_RGB, {1, 2, 3});
    ImageSource_Flatten flat(up);
    EXPECT_EQ(IS_TYPE_RGB, flat.type);
    EXPECT_EQ(3, flat.samplesperpixel);
    ISDataType *row = flat.GetRow(2);
    // Equal pointers show that no copy is made. Asking the source directly for row 2 leaves pulls
    // at 1, as a repeat of its current row is not counted.
    EXPECT_EQ(up->GetRow(2), row);
    EXPECT_EQ(1, up->pulls);
}

TEST(ImageSource_Flatten, AlphaFlagWithoutSamplesIsRefused)
{
    TestSource *up = new TestSource(2, 1, IS_TYPE_DEVICENA, 0, [](int, int, int) { return ISDataType(0); });
    EXPECT_THROW(ImageSource_Flatten flat(up), const char *);
    delete up;
}
