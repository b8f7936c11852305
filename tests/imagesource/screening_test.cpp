// Halftoning of plates: the round-dot screen and the error diffusion give as much ink as a
// flat tint asks for, only full or no ink, and the same rows however they are asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include "imagesource/imagesource_amscreen.h"
#include "imagesource/imagesource_dither.h"
#include "tests/fixtures/testfixtures.h"

namespace
{

const int levels[] = {0, 1, 10, 25, 50, 75, 90, 99, 100};

ISDataType amount_of(int percent)
{
    return ISDataType(std::lround(percent * 655.35));
}

// Two plates, both flat at the percent; 600 ppi.
TestSource *flat(int w, int h, int percent)
{
    TestSource *s = TestSource::Constant(w, h, IS_TYPE_DEVICEN,
                                         {amount_of(percent), amount_of(percent)});
    s->xres = s->yres = 600.0;
    return s;
}

// The share of ink in each plate, checking that every sample is 0 or 65535.
std::vector<double> ink_share(ImageSource &s)
{
    std::vector<double> ink(size_t(s.samplesperpixel), 0.0);
    for (int r = 0; r < s.height; ++r) {
        const ISDataType *row = s.GetRow(r);
        for (int x = 0; x < s.width; ++x)
            for (int p = 0; p < s.samplesperpixel; ++p) {
                ISDataType v = row[x * s.samplesperpixel + p];
                EXPECT_TRUE(v == 0 || v == 65535);
                ink[size_t(p)] += v == 65535;
            }
    }
    for (double &i : ink)
        i = i * 100.0 / (double(s.width) * s.height);
    return ink;
}

}

TEST(ImageSource_AMScreen, FlatTintsGiveTheirInkAtEachAngle)
{
    for (int percent : levels) {
        ImageSource_AMScreen screen(flat(600, 600, percent), 85.0, {45.0, 75.0});
        std::vector<double> ink = ink_share(screen);
        EXPECT_NEAR(percent, ink[0], 1.0) << percent << "% at 45 degrees";
        EXPECT_NEAR(percent, ink[1], 1.0) << percent << "% at 75 degrees";
    }
}

TEST(ImageSource_AMScreen, RowsDependOnlyOnTheirPosition)
{
    auto ramp = [](int r, int x, int s) { return ISDataType((x * 97 + r * 31 + s * 5000) % 65536); };
    auto make = [&] {
        TestSource *s = new TestSource(300, 200, IS_TYPE_DEVICEN, 2, ramp);
        s->xres = s->yres = 600.0;
        return new ImageSource_AMScreen(s, 60.0, {45.0, 75.0});
    };
    std::unique_ptr<ImageSource> down(make()), up(make());
    std::vector<std::vector<ISDataType> > rows(200);
    for (int r = 0; r < 200; ++r) {
        const ISDataType *row = down->GetRow(r);
        rows[size_t(r)].assign(row, row + 600);
    }
    for (int r = 199; r >= 0; --r) {
        const ISDataType *row = up->GetRow(r);
        ASSERT_EQ(rows[size_t(r)], std::vector<ISDataType>(row, row + 600)) << "row " << r;
    }
}

TEST(ImageSource_AMScreen, RefusesAResolutionBelowFourTimesTheRuling)
{
    EXPECT_EQ(nullptr, ImageSource_AMScreen::CheckRuling(600.0, 150.0));
    EXPECT_NE(nullptr, ImageSource_AMScreen::CheckRuling(599.0, 150.0));
    EXPECT_NE(nullptr, ImageSource_AMScreen::CheckRuling(600.0, 0.0));
    std::unique_ptr<TestSource> low(flat(10, 10, 50));
    low->xres = 300.0;
    EXPECT_THROW(ImageSource_AMScreen(low.get(), 100.0, {45.0, 75.0}), const char *);
    EXPECT_THROW(ImageSource_AMScreen(low.get(), 50.0, {45.0}), const char *);
}

TEST(ImageSource_Dither, FlatTintsGiveTheirInk)
{
    for (int percent : levels) {
        ImageSource_Dither dither(flat(400, 300, percent));
        std::vector<double> ink = ink_share(dither);
        EXPECT_NEAR(percent, ink[0], 1.0) << percent << "%";
        EXPECT_NEAR(percent, ink[1], 1.0) << percent << "%";
    }
}

TEST(ImageSource_Dither, SerpentineRowsAsOneThreadDiffusesThem)
{
    const int w = 97, h = 600; // more rows than a block
    auto gen = [](int r, int x, int s) { return ISDataType((x * 613 + r * 211 + s * 9000) % 65536); };
    std::unique_ptr<ImageSource_Dither> dither;
    // The same rows, one plate at a time, straight through the row function.
    for (int s = 0; s < 2; ++s) {
        dither.reset(new ImageSource_Dither(new TestSource(w, h, IS_TYPE_DEVICEN, 2, gen, false)));
        std::vector<int> errors(w + 2, 0), next(w + 2);
        std::vector<ISDataType> in(w), out(w);
        for (int r = 0; r < h; ++r) {
            for (int x = 0; x < w; ++x)
                in[size_t(x)] = gen(r, x, s);
            ImageSource_Dither::DiffuseRow(in.data(), out.data(), 1, w, r & 1, errors.data(),
                                           next.data());
            errors.swap(next);
            const ISDataType *row = dither->GetRow(r);
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(out[size_t(x)], row[2 * x + s]) << "plate " << s << " row " << r;
        }
        // Asked for again from the top: only in order.
        EXPECT_THROW(dither->GetRow(0), const char *);
    }
}

TEST(ImageSource_Dither, ErrorGoesForwardOnEvenRowsAndBackOnOdd)
{
    // One mid-grey row pair: the first ink dot of row 0 is at its left end, of row 1 at its
    // right end.
    ImageSource_Dither dither(TestSource::Constant(9, 2, IS_TYPE_DEVICEN, {40000, 40000}));
    const ISDataType *r0 = dither.GetRow(0);
    EXPECT_EQ(65535, r0[0]);
    const ISDataType *r1 = dither.GetRow(1);
    EXPECT_EQ(65535, r1[2 * 8]);
}
