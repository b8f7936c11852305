// Filter selection and chain building: which filter each direction gets, and who owns the
// source when building fails.
#include <gtest/gtest.h>

#include <typeinfo>
#include "imagesource/scaling/imagesource_bilinear.h"
#include "imagesource/scaling/imagesource_downsample.h"
#include "imagesource/scaling/imagesource_lanczossinc.h"
#include "imagesource/scaling/imagesource_scale.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "tests/imagesource/scaling/scaling_testhelpers.h"

// Takes filter selection from the bare decision to real pixels: first the method table, then the
// choice made from two sizes and a request, then the chain built from that choice. The chain tests
// wrap a generated source and check what comes back by class, size or samples. Ownership decides
// who deletes: a returned filter takes the source with it, a throwing build leaves the source to
// the caller, and where nothing needs scaling the source itself is returned.
TEST(ScalingMethods, TableNamesEveryCodeButFour)
{
    // The position is the method code, so "Downsample" sits at 5 and code 4 is a gap. Slots
    // without an initialiser are null, so if IS_SCALING_MAX grows, a newly named method fails here
    // until its name is added.
    const char *names[IS_SCALING_MAX] = {"Automatic", "Fast", "Bilinear", "LanczosSinc", nullptr,
                                         "Downsample"};
    for (int code = 0; code < IS_SCALING_MAX; ++code) {
        SCOPED_TRACE(code);
        if (names[code]) {
            EXPECT_STREQ(ScalingMethods[code].Name, names[code]);
            EXPECT_NE(ScalingMethods[code].Description, nullptr);
        } else {
            EXPECT_EQ(ScalingMethods[code].Name, nullptr);
            EXPECT_EQ(ScalingMethods[code].Description, nullptr);
        }
    }
    EXPECT_STREQ(ScalingMethods[IS_SCALING_DOWNSAMPLE].Description,
                 "High quality filter for reductions only");
}

TEST(ScalingMethods, ChoiceFollowsRatioAndRequest)
{
    struct Case { const char *name; int from, to, method, expected; };
    // An expected -1 means no filter in this direction. The automatic limit is inclusive: 2500 /
    // 1000 = 2.5 stays bilinear, 2501 / 1000 = 2.501 does not. Every reduction ends in
    // downsampling except a fast one, and codes without a filter are handed back unchanged when
    // enlarging.
    const Case cases[] = {
        {"same size is left alone", 1000, 1000, IS_SCALING_AUTOMATIC, -1},
        {"same size, any request", 1000, 1000, IS_SCALING_LANCZOSSINC, -1},
        {"auto: ratio exactly 2.5 is bilinear", 1000, 2500, IS_SCALING_AUTOMATIC, IS_SCALING_BILINEAR},
        {"auto: just above 2.5 is Lanczos", 1000, 2501, IS_SCALING_AUTOMATIC, IS_SCALING_LANCZOSSINC},
        {"auto: slight enlargement is bilinear", 1000, 1001, IS_SCALING_AUTOMATIC, IS_SCALING_BILINEAR},
        {"auto: reduction downsamples", 1000, 999, IS_SCALING_AUTOMATIC, IS_SCALING_DOWNSAMPLE},
        {"fast reduces", 1000, 10, IS_SCALING_FAST, IS_SCALING_FAST},
        {"fast enlarges", 10, 1000, IS_SCALING_FAST, IS_SCALING_FAST},
        {"bilinear reduction downsamples", 1000, 10, IS_SCALING_BILINEAR, IS_SCALING_DOWNSAMPLE},
        {"Lanczos reduction downsamples", 1000, 10, IS_SCALING_LANCZOSSINC, IS_SCALING_DOWNSAMPLE},
        {"bilinear enlarges", 10, 1000, IS_SCALING_BILINEAR, IS_SCALING_BILINEAR},
        {"downsample asked to enlarge", 10, 11, IS_SCALING_DOWNSAMPLE, IS_SCALING_DOWNSAMPLE},
        {"code 4 enlarging names no filter", 10, 20, 4, 4},
        {"code 4 reducing downsamples", 20, 10, 4, IS_SCALING_DOWNSAMPLE},
        {"code 9 enlarging names no filter", 10, 20, 9, 9},
        {"code 9 reducing downsamples", 20, 10, 9, IS_SCALING_DOWNSAMPLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseScalingMethod(c.from, c.to, c.method), c.expected);
    }
}

TEST(ScaleImageSource, BuildsOnlyTheFilterEachDirectionNeeds)
{
    struct Case
    {
        const char *name;
        int method, width, height;      // target; the source is 100 x 50
        // A type_info cannot be copied, but the object typeid refers to lives until the program
        // ends, so a reference is enough.
        const std::type_info &outer;    // the outermost filter's class
    };
    // Heights repeat the 2.5 limit: 125 / 50 is bilinear, 126 / 50 = 2.52 is Lanczos. In the last
    // case code 4 has no enlarging filter, so the result is 50 x 50, not 50 x 60.
    const Case cases[] = {
        {"only the width shrinks", IS_SCALING_AUTOMATIC, 40, 50, typeid(ImageSource_HDownsample)},
        {"only the width grows a little", IS_SCALING_AUTOMATIC, 200, 50, typeid(ImageSource_HBilinear)},
        {"only the width grows a lot", IS_SCALING_AUTOMATIC, 300, 50, typeid(ImageSource_HLanczosSinc)},
        {"only the width, fast", IS_SCALING_FAST, 300, 50, typeid(ImageSource_HScale)},
        {"only the height shrinks", IS_SCALING_AUTOMATIC, 100, 20, typeid(ImageSource_VDownsample)},
        {"only the height grows a little", IS_SCALING_AUTOMATIC, 100, 125, typeid(ImageSource_VBilinear)},
        {"only the height grows a lot", IS_SCALING_AUTOMATIC, 100, 126, typeid(ImageSource_VLanczosSinc)},
        {"only the height, fast", IS_SCALING_FAST, 100, 10, typeid(ImageSource_VScale)},
        {"both: the vertical filter is outermost", IS_SCALING_FAST, 20, 10, typeid(ImageSource_VScale)},
        {"bilinear asked to reduce", IS_SCALING_BILINEAR, 100, 10, typeid(ImageSource_VDownsample)},
        {"code 4 reduces the width only", 4, 50, 60, typeid(ImageSource_HDownsample)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool destroyed = false;
        TestSource *src = TestSource::Constant(100, 50, IS_TYPE_RGB, {1, 2, 3});
        src->destroyedflag = &destroyed;
        ImageSource *result = ScaleImageSource(src, c.width, c.height, c.method);
        EXPECT_TRUE(typeid(*result) == c.outer) << typeid(*result).name();
        int expectedwidth = c.method == 4 && c.width > 100 ? 100 : c.width;
        int expectedheight = c.method == 4 && c.height > 50 ? 50 : c.height;
        EXPECT_EQ(result->width, expectedwidth);
        EXPECT_EQ(result->height, expectedheight);
        // The last sample of the last row makes the filters work at their far edge, where an index
        // error would show.
        const ISDataType *row = result->GetRow(result->height - 1);
        // Lanczos weights are not normalised, so allow it a level.
        EXPECT_NEAR(row[3 * (result->width - 1) + 2], 3, 1);
        delete result;
        EXPECT_TRUE(destroyed);
    }
}

TEST(ScaleImageSource, NoFilterWhenNothingChanges)
{
    struct Case { const char *name; int width, height, method; };
    const Case cases[] = {
        {"same size", 100, 50, IS_SCALING_AUTOMATIC},
        {"same size, fast", 100, 50, IS_SCALING_FAST},
        {"code 4 enlarging both ways", 200, 60, 4},
        {"code 7 enlarging both ways", 101, 51, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSource *src = TestSource::Constant(100, 50, IS_TYPE_GREY, {9});
        // Pointers are compared: no wrapper was added, so the one delete below releases
        // everything.
        EXPECT_EQ(ScaleImageSource(src, c.width, c.height, c.method), src);
        delete src;
    }
}

TEST(ScaleImageSource, EmptyTargetThrowsAndLeavesTheSourceWithTheCaller)
{
    struct Case { int width, height; };
    // 50 x 0 is the delicate case: the width alone would be a valid reduction, so a horizontal
    // filter built before the height is refused could already own the source.
    for (Case c : {Case{0, 50}, Case{100, 0}, Case{50, 0}, Case{-1, -1}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        bool destroyed = false;
        TestSource *src = TestSource::Constant(100, 50, IS_TYPE_GREY, {9});
        src->destroyedflag = &destroyed;
        EXPECT_THROW(ScaleImageSource(src, c.width, c.height, IS_SCALING_AUTOMATIC), const char *);
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(src->pulls, 0);
        delete src;
    }
}

// The main window's round trip: a 4000 x 3000 photo to its 256 x 192 working copy, and a
// coarse preview of that back to full size.
TEST(ScaleImageSource, WorkingCopyAndCoarsePreviewRoundTrip)
{
    TestSource *photo = new TestSource(4000, 3000, IS_TYPE_GREY, 1,
                                       [](int r, int x, int) { return ISDataType(x < 2000 && r < 1500 ? 60000 : 1000); });
    // Both directions shrink by 15.625, so the edges at x = 2000 and row 1500 land exactly on 128
    // and 96.
    ImageSource *reduced = ScaleImageSource(photo, 256, 192, IS_SCALING_AUTOMATIC);
    ASSERT_EQ(reduced->width, 256);
    ASSERT_EQ(reduced->height, 192);
    // The samples are copied out because row pointers lead into the chain's memory, which is gone
    // before the preview reads them.
    std::vector<ISDataType> copy;
    for (int r = 0; r < 192; ++r) {
        const ISDataType *row = reduced->GetRow(r);
        copy.insert(copy.end(), row, row + 256);
    }
    delete reduced;
    // Quadrants fall on whole output pixels, so each stays flat.
    EXPECT_EQ(copy[0], 60000);
    EXPECT_EQ(copy[127 + 95 * 256], 60000);
    EXPECT_EQ(copy[128 + 95 * 256], 1000);
    EXPECT_EQ(copy[127 + 96 * 256], 1000);
    EXPECT_EQ(copy[255 + 191 * 256], 1000);

    // The generator holds copy by reference, so copy must outlive preview. The unnamed source
    // belongs to the chain.
    ImageSource *preview = ScaleImageSource(
        new TestSource(256, 192, IS_TYPE_GREY, 1,
                       [&copy](int r, int x, int) { return copy[r * 256 + x]; }),
        4000, 3000, IS_SCALING_FAST);
    ASSERT_EQ(preview->width, 4000);
    ASSERT_EQ(preview->height, 3000);
    // Rows 1499 and 1500 straddle the edge, as do columns 1999 and 2000: 1999 / 15.625 = 127.9
    // still falls in pixel 127, 2000 in pixel 128.
    for (int r : {0, 1499, 1500, 2999}) {
        const ISDataType *row = preview->GetRow(r);
        EXPECT_EQ(row[0], r < 1500 ? 60000 : 1000) << "row " << r;
        EXPECT_EQ(row[1999], r < 1500 ? 60000 : 1000) << "row " << r;
        EXPECT_EQ(row[2000], 1000) << "row " << r;
    }
    delete preview;
}
