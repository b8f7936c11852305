// The output resampler: sizes at a resolution, normalised weights (flat stays flat, at
// every scale), the mean kept, and the filter's shape on a step.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include "imagesource/scaling/imagesource_resample.h"
#include "tests/fixtures/testfixtures.h"

TEST(ImageSource_Resample, SizeAtAResolution)
{
    // The size is pixels * wanted / own resolution, to a whole number: 2481 * 599.9 / 300 is
    // 4961.17, giving 4961. A tiny result is raised to 1, while one too large for an int gives 0.
    EXPECT_EQ(4960, ImageSource_Resample::SizeAt(2480, 300.0, 600.0));
    EXPECT_EQ(4961, ImageSource_Resample::SizeAt(2481, 300.0, 599.9));
    EXPECT_EQ(1000, ImageSource_Resample::SizeAt(120, 72.0, 600.0));
    EXPECT_EQ(1000, ImageSource_Resample::SizeAt(120, 0.0, 600.0)); // none: 72 ppi
    EXPECT_EQ(1, ImageSource_Resample::SizeAt(3, 600.0, 1.0));
    EXPECT_EQ(0, ImageSource_Resample::SizeAt(2000000000, 1.0, 600.0));

    // When the size would not change, no resampling stage is put on top of the source.
    std::unique_ptr<ImageSource> same(ImageSource_Resample::ToResolution(
        TestSource::Constant(300, 200, IS_TYPE_RGB, {1, 2, 3}), 72.0));
    EXPECT_EQ(300, same->width);
    EXPECT_EQ(nullptr, dynamic_cast<ImageSource_Resample *>(same.get()));
    TestSource *src = TestSource::Constant(300, 200, IS_TYPE_RGB, {1, 2, 3});
    src->xres = src->yres = 150.0;
    std::unique_ptr<ImageSource> up(ImageSource_Resample::ToResolution(src, 600.0));
    EXPECT_EQ(1200, up->width);
    EXPECT_EQ(800, up->height);
    EXPECT_EQ(600.0, up->xres);
    EXPECT_EQ(600.0, up->yres);
}

TEST(ImageSource_Resample, WeightsSumToOneAtEveryScale)
{
    // Covers equal sizes, enlarging and reducing by uneven ratios, a single output, a single
    // input, and a ratio close to 1.
    const int sizes[][2] = {{100, 100}, {100, 250}, {100, 37}, {7, 1}, {1, 9}, {600, 601}};
    for (const auto &s : sizes) {
        ImageSource_Resample::Filter f(s[0], s[1]);
        // The weights of output k lie together, taps of them from k * taps on.
        for (int k = 0; k < s[1]; ++k) {
            double sum = 0.0;
            for (int j = 0; j < f.taps; ++j)
                sum += f.weights[size_t(k) * f.taps + j];
            ASSERT_NEAR(1.0, sum, 1e-6) << s[0] << " to " << s[1] << " at " << k;
        }
        // Exact values are wanted although the sums may be off by 1e-6: at 65535 that is about
        // 0.07, which would cost a whole step if the result were truncated.
        std::unique_ptr<ImageSource_Resample> flat(new ImageSource_Resample(
            TestSource::Constant(s[0], s[0], IS_TYPE_RGB, {0, 12345, 65535}), s[1], s[1]));
        for (int r = 0; r < s[1]; ++r) {
            const ISDataType *row = flat->GetRow(r);
            for (int x = 0; x < s[1]; ++x) {
                ASSERT_EQ(0, row[3 * x]);
                ASSERT_EQ(12345, row[3 * x + 1]);
                ASSERT_EQ(65535, row[3 * x + 2]);
            }
        }
    }
}

TEST(ImageSource_Resample, KeepsTheMeanAndTheEdge)
{
    // A vertical step: after enlarging, the edge lies at the same printed place and rings no
    // more than Lanczos 3 does (about 12 %); after reducing, the mean stays.
    auto step = [](int, int x, int) { return ISDataType(x < 50 ? 10000 : 50000); };
    // Four times wider, the step before input 50 falls between outputs 199 and 200, which must lie
    // either side of the midpoint 30000. Outputs 10 and 390 are too far from it to be touched.
    ImageSource_Resample up(new TestSource(100, 4, IS_TYPE_GREY, 1, step), 400, 16);
    const ISDataType *row = up.GetRow(7);
    EXPECT_EQ(10000, row[10]);
    EXPECT_EQ(50000, row[390]);
    EXPECT_LT(row[199], 30000);
    EXPECT_GT(row[200], 30000);
    // The limits are 4000 and 56000, well inside the sample range, so clamping at 0 or 65535 can't
    // hide too much ringing.
    for (int x = 0; x < 400; ++x) {
        EXPECT_GT(row[x], 10000 - 40000 * 0.15);
        EXPECT_LT(row[x], 50000 + 40000 * 0.15);
    }
    // Scattered but repeatable values, so the same function can supply both the image and its
    // expected mean.
    auto noise = [](int r, int x, int) { return ISDataType((x * 7919 + r * 104729) % 65536); };
    TestSource *in = new TestSource(300, 300, IS_TYPE_GREY, 1, noise);
    double inmean = 0;
    for (int r = 0; r < 300; ++r)
        for (int x = 0; x < 300; ++x)
            inmean += noise(r, x, 0);
    inmean /= 90000.0;
    ImageSource_Resample down(in, 77, 77);
    double mean = 0;
    for (int r = 0; r < 77; ++r)
        for (int x = 0; x < 77; ++x)
            mean += down.GetRow(r)[x];
    // Border pixels and the uneven ratio of 300 to 77 shift the mean a little, so 1 percent of
    // full range, about 655, is allowed.
    EXPECT_NEAR(inmean, mean / (77 * 77), 65535 * 0.01);
}
