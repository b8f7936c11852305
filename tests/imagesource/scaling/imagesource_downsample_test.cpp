// Downsampling: exact area means with half-up rounding, any number of samples per pixel,
// the vertical walk's row sequence, and what an enlargement asked for by code gives.
#include <gtest/gtest.h>

#include "imagesource/scaling/imagesource_downsample.h"
#include "tests/imagesource/scaling/scaling_testhelpers.h"

namespace {

const FilterFactory hdownsample = [](ImageSource *s, int n) { return new ImageSource_HDownsample(s, n); };
const FilterFactory vdownsample = [](ImageSource *s, int n) { return new ImageSource_VDownsample(s, n); };

const FilterFactory &factory(Direction d)
{
    return d == HORIZONTAL ? hdownsample : vdownsample;
}

} // namespace

TEST(Downsample, AveragesTheCoveredInput)
{
    struct Case { const char *name; std::vector<ISDataType> in; int to; std::vector<ISDataType> expected; };
    const Case cases[] = {
        {"halving: 35.5 rounds up", {10, 20, 30, 41}, 2, {15, 36}},
        {"3 to 2 shares the middle input", {0, 300, 600}, 2, {100, 500}},
        {"all into one", {0, 100, 200, 301}, 1, {150}},
        {"5 to 3", {0, 0, 300, 300, 600}, 3, {0, 240, 480}},
        {"full range", {65535, 65535, 65535, 0}, 2, {65535, 32768}},
    };
    for (Direction d : {HORIZONTAL, VERTICAL})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(direction_name(d)) + ": " + c.name);
            EXPECT_EQ(scale_line(d, factory(d), c.in, c.to), c.expected);
        }
}

// Each output covers its share of the input however many inputs that spans; the mean of a
// ramp over a whole number of inputs is the ramp at the middle of the span.
TEST(Downsample, LargeReductionKeepsEveryInput)
{
    std::vector<ISDataType> ramp(60000);
    for (int i = 0; i < 60000; ++i)
        ramp[i] = ISDataType(i);
    for (Direction d : {HORIZONTAL, VERTICAL}) {
        SCOPED_TRACE(direction_name(d));
        std::vector<ISDataType> out = scale_line(d, factory(d), ramp, 240);
        ASSERT_EQ(out.size(), 240u);
        for (int k = 0; k < 240; ++k)
            ASSERT_EQ(out[k], 250 * k + 125) << "output " << k;  // mean of 250k .. 250k+249
    }
}

TEST(Downsample, HorizontalHandlesAnyNumberOfSamples)
{
    for (int spp : {1, 3, 6, 7, 9}) {
        SCOPED_TRACE("spp " + std::to_string(spp));
        ImageSource *filter = new ImageSource_HDownsample(
            new TestSource(4, 1, IS_TYPE_DEVICEN, spp,
                           [](int, int x, int s) { return ISDataType(1000 * s + 10 * x); }),
            2);
        const ISDataType *row = filter->GetRow(0);
        for (int s = 0; s < spp; ++s) {
            EXPECT_EQ(row[s], 1000 * s + 5) << "sample " << s;
            EXPECT_EQ(row[spp + s], 1000 * s + 25) << "sample " << s;
        }
        delete filter;
    }
}

TEST(Downsample, VerticalWalkServesRowsInSequence)
{
    // Rows 0..5 hold 0, 100, ..., 500: pairwise means 50, 250, 450.
    ImageSource *filter = new ImageSource_VDownsample(
        new TestSource(2, 6, IS_TYPE_GREY, 1, [](int r, int, int) { return ISDataType(100 * r); }),
        3);
    EXPECT_EQ(filter->GetRow(0)[0], 50);
    const ISDataType *row1 = filter->GetRow(1);
    EXPECT_EQ(row1[0], 250);
    // Asking again does not advance the walk.
    EXPECT_EQ(filter->GetRow(1), row1);
    EXPECT_EQ(row1[1], 250);
    EXPECT_EQ(filter->GetRow(2)[0], 450);
    // Going back restarts the walk rather than handing out the next row of the sequence.
    EXPECT_EQ(filter->GetRow(0)[0], 50);
    // Skipping ahead walks over the rows in between.
    EXPECT_EQ(filter->GetRow(2)[0], 450);
    EXPECT_THROW(filter->GetRow(3), const char *);
    delete filter;
}

// The walk over an upstream that fails part way starts again cleanly once it works.
TEST(Downsample, VerticalWalkRecoversFromAFailingUpstream)
{
    bool fail = true;
    TestSource *src = new TestSource(1, 6, IS_TYPE_GREY, 1, [&fail](int r, int, int) {
        if (r == 3 && fail)
            throw "read error";
        return ISDataType(100 * r);
    });
    ImageSource *filter = new ImageSource_VDownsample(src, 3);
    EXPECT_EQ(filter->GetRow(0)[0], 50);
    EXPECT_THROW(filter->GetRow(1), const char *);
    fail = false;
    EXPECT_EQ(filter->GetRow(1)[0], 250);
    EXPECT_EQ(filter->GetRow(2)[0], 450);
    delete filter;
}

// Not what the filter is for, but a requested Downsample enlarges too: each output is the
// area mean of the (at most two) inputs under it.
TEST(Downsample, EnlargementAveragesTheInputUnderEachOutput)
{
    struct Case { const char *name; std::vector<ISDataType> in; int to; std::vector<ISDataType> expected; };
    const Case cases[] = {
        {"2 to 5: the middle output straddles", {0, 1000}, 5, {0, 0, 500, 1000, 1000}},
        {"2 to 4 repeats", {10, 20}, 4, {10, 10, 20, 20}},
        {"3 to 4", {0, 400, 800}, 4, {0, 267, 533, 800}},
        {"full range", {65535, 0}, 3, {65535, 32768, 0}},
    };
    for (Direction d : {HORIZONTAL, VERTICAL})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(direction_name(d)) + ": " + c.name);
            EXPECT_EQ(scale_line(d, factory(d), c.in, c.to), c.expected);
        }
}
