// Behaviour every scaling filter shares: base fields, ownership, the row contract, the
// order in which upstream rows are fetched, and refusal of empty sizes.
#include <gtest/gtest.h>

#include "imagesource/scaling/imagesource_bilinear.h"
#include "imagesource/scaling/imagesource_downsample.h"
#include "imagesource/scaling/imagesource_lanczossinc.h"
#include "imagesource/scaling/imagesource_scale.h"
#include "tests/imagesource/scaling/scaling_testhelpers.h"

namespace {

// Puts the scaling filters through the same checks by looping over one table, so an entry added
// there joins the tests its direction and flag allow. Each test builds a filter over a generated
// source through the entry's factory, reads rows and compares them, the base fields or the number
// of upstream fetches. A built filter owns its source, so deleting the filter is enough; only when
// building throws does the test delete the source itself. The fetch-order test takes vertical
// filters only, and the constant-image test skips entries that do not keep constants.
struct FilterCase
{
    const char *name;
    Direction direction;
    FilterFactory make;
    bool keepsconstant;  // Lanczos weights are not normalised: a flat image darkens a little
};

// The lambdas give constructors with different argument lists one signature. The Lanczos entries
// fix their third argument at 6, so the tests vary only the size.
const FilterCase filters[] = {
    {"HScale", HORIZONTAL, [](ImageSource *s, int n) { return new ImageSource_HScale(s, n); }, true},
    {"VScale", VERTICAL, [](ImageSource *s, int n) { return new ImageSource_VScale(s, n); }, true},
    {"HBilinear", HORIZONTAL, [](ImageSource *s, int n) { return new ImageSource_HBilinear(s, n); }, true},
    {"VBilinear", VERTICAL, [](ImageSource *s, int n) { return new ImageSource_VBilinear(s, n); }, true},
    {"HLanczosSinc", HORIZONTAL, [](ImageSource *s, int n) { return new ImageSource_HLanczosSinc(s, n, 6); }, false},
    {"VLanczosSinc", VERTICAL, [](ImageSource *s, int n) { return new ImageSource_VLanczosSinc(s, n, 6); }, false},
    {"HDownsample", HORIZONTAL, [](ImageSource *s, int n) { return new ImageSource_HDownsample(s, n); }, true},
    {"VDownsample", VERTICAL, [](ImageSource *s, int n) { return new ImageSource_VDownsample(s, n); }, true},
};

// Distinct, easily told apart samples: RGBA pixel (x, r) holds x, r, x + r, 1000 + s.
ISDataType pattern(int r, int x, int s)
{
    // Each sample depends on the position in its own way, so a swapped channel, row or column
    // changes the values. Pixel x = 3, r = 2 gives 300, 200, 250 and 1027.
    switch (s) {
        case 0: return ISDataType(x * 100);
        case 1: return ISDataType(r * 100);
        case 2: return ISDataType((x + r) * 50);
        default: return ISDataType(1000 + 7 * x + 3 * r);
    }
}

} // namespace

TEST(ScalingFilters, BaseFieldsFollowUpstreamExceptTheScaledDirection)
{
    for (const FilterCase &f : filters) {
        // Against a 40 x 30 source, 80 enlarges and 10 reduces in either direction.
        for (int size : {80, 10}) {
            SCOPED_TRACE(std::string(f.name) + " to " + std::to_string(size));
            bool destroyed = false;
            TestSource *src = new TestSource(40, 30, IS_TYPE_RGBA, 4, pattern);
            src->xres = 300.0;
            src->yres = 200.0;
            src->destroyedflag = &destroyed;
            ImageSource *filter = f.make(src, size);
            EXPECT_EQ(filter->type, IS_TYPE_RGBA);
            EXPECT_EQ(filter->samplesperpixel, 4);
            if (f.direction == HORIZONTAL) {
                EXPECT_EQ(filter->width, size);
                EXPECT_EQ(filter->height, 30);
                // Resolution follows the pixel count, which keeps the printed size: 40 pixels at
                // 300 become 80 at 600. The source has different xres and yres, so mixing them up
                // would show.
                EXPECT_DOUBLE_EQ(filter->xres, size * 300.0 / 40);
                EXPECT_DOUBLE_EQ(filter->yres, 200.0);
            } else {
                EXPECT_EQ(filter->width, 40);
                EXPECT_EQ(filter->height, size);
                EXPECT_DOUBLE_EQ(filter->xres, 300.0);
                EXPECT_DOUBLE_EQ(filter->yres, size * 200.0 / 30);
            }
            // Vertical filters are read top to bottom; horizontal ones serve what upstream can.
            EXPECT_EQ(filter->randomaccess, f.direction == HORIZONTAL);
            delete filter;
            EXPECT_TRUE(destroyed);
        }
    }
}

TEST(ScalingFilters, SameRowTwiceIsServedFromTheBuffer)
{
    for (const FilterCase &f : filters) {
        SCOPED_TRACE(f.name);
        TestSource *src = new TestSource(20, 20, IS_TYPE_RGBA, 4, pattern);
        ImageSource *filter = f.make(src, 15);
        const ISDataType *first = filter->GetRow(5);
        // A copy is needed because the second call may return the same pointer, and comparing a
        // buffer with itself would not reveal that it had been overwritten.
        std::vector<ISDataType> copy(first, first + filter->width * 4);
        int pulls = src->pulls;
        const ISDataType *second = filter->GetRow(5);
        EXPECT_EQ(first, second);
        EXPECT_EQ(src->pulls, pulls);
        EXPECT_EQ(std::vector<ISDataType>(second, second + filter->width * 4), copy);
        delete filter;
    }
}

// Also shows that an upstream which cannot go back (a JPEG file) is safe under every
// vertical filter.
TEST(ScalingFilters, InOrderReadsFetchEachUpstreamRowOnceAndInOrder)
{
    for (const FilterCase &f : filters) {
        if (f.direction != VERTICAL)
            continue;
        // 16 rows to 7 reduces, 16 leaves the size alone, 33 and 100 enlarge.
        for (int size : {7, 16, 33, 100}) {
            SCOPED_TRACE(std::string(f.name) + " 16 rows to " + std::to_string(size));
            SequentialSource *src = new SequentialSource(5, 16, IS_TYPE_RGB, 3, pattern);
            ImageSource *filter = f.make(src, size);
            for (int r = 0; r < filter->height; ++r)
                ASSERT_NO_THROW(filter->GetRow(r));
            // Point sampling and two-tap blending skip rows when they reduce.
            bool drops = (std::string(f.name) == "VScale" || std::string(f.name) == "VBilinear")
                && size < 16;
            // Enlarging 16 rows to 100 uses each source row for about six output rows, yet it may
            // be fetched only once, so a filter has to keep the rows it still needs. An exact
            // count of 1 also proves that no row was left out.
            for (int r = 0; r < 16; ++r) {
                if (drops)
                    EXPECT_LE(src->rowcount[r], 1) << "row " << r;
                else
                    EXPECT_EQ(src->rowcount[r], 1) << "row " << r;
            }
            delete filter;
        }
    }
}

TEST(ScalingFilters, OutOfOrderReadsGiveTheSameRows)
{
    for (const FilterCase &f : filters) {
        for (int size : {9, 40}) {
            SCOPED_TRACE(std::string(f.name) + " to " + std::to_string(size));
            ImageSource *inorder = f.make(new TestSource(17, 17, IS_TYPE_RGB, 3, pattern), size);
            // The second filter gets its own source, so nothing buffered by the in-order pass can
            // help the reversed one.
            ImageSource *reversed = f.make(new TestSource(17, 17, IS_TYPE_RGB, 3, pattern), size);
            const int count = inorder->width * 3;
            std::vector<std::vector<ISDataType> > expected;
            for (int r = 0; r < inorder->height; ++r) {
                const ISDataType *row = inorder->GetRow(r);
                expected.emplace_back(row, row + count);
            }
            // Going upwards makes a vertical filter drop what it kept for later rows and fetch
            // earlier ones again. That needs a source that can go back, hence TestSource and not
            // SequentialSource.
            for (int r = reversed->height - 1; r >= 0; --r) {
                const ISDataType *row = reversed->GetRow(r);
                EXPECT_EQ(std::vector<ISDataType>(row, row + count), expected[r]) << "row " << r;
            }
            delete inorder;
            delete reversed;
        }
    }
}

TEST(ScalingFilters, ConstantImageStaysConstant)
{
    // 0 and 65535 are the ends of the sample range, where rounding or overflow would show first; 1
    // would vanish if a weighted sum were cut short.
    const std::vector<ISDataType> pixel = {0, 1, 32768, 65535};
    for (const FilterCase &f : filters) {
        if (!f.keepsconstant)
            continue;
        // 19, 20 and 21 lie just around the source size of 20, 1 folds the whole line into one
        // pixel, and 57 gives the uneven ratio 2.85.
        for (int size : {1, 3, 19, 20, 21, 57}) {
            SCOPED_TRACE(std::string(f.name) + " to " + std::to_string(size));
            ImageSource *filter = f.make(TestSource::Constant(20, 20, IS_TYPE_CMYK, pixel), size);
            for (int r = 0; r < filter->height; ++r) {
                const ISDataType *row = filter->GetRow(r);
                for (int x = 0; x < filter->width; ++x)
                    for (int s = 0; s < 4; ++s)
                        ASSERT_EQ(row[x * 4 + s], pixel[s]) << "row " << r << " x " << x;
            }
            delete filter;
        }
    }
}

TEST(ScalingFilters, EmptySizesAreRefusedAndTheUpstreamStaysWithTheCaller)
{
    struct Sizes { int width, height, target; };
    for (const FilterCase &f : filters) {
        for (Sizes sz : {Sizes{10, 10, 0}, Sizes{10, 10, -3}, Sizes{0, 0, 5}}) {
            SCOPED_TRACE(std::string(f.name) + " from " + std::to_string(sz.width) + " to "
                         + std::to_string(sz.target));
            bool destroyed = false;
            TestSource *src = TestSource::Constant(sz.width, sz.height, IS_TYPE_GREY, {7});
            src->destroyedflag = &destroyed;
            // When a constructor throws, the object's own destructor does not run, but those of
            // its finished base and members do. The flag shows that none of them took the source
            // along.
            EXPECT_THROW(f.make(src, sz.target), const char *);
            EXPECT_FALSE(destroyed);
            delete src;
        }
    }
}

// Some filters index per-row tables by the asked row: a row past the end must be refused
// (by the filter or by its upstream), never read beyond them.
TEST(ScalingFilters, RowsPastTheEndAreRefused)
{
    for (const FilterCase &f : filters) {
        for (int size : {9, 40}) {
            SCOPED_TRACE(std::string(f.name) + " to " + std::to_string(size));
            ImageSource *filter = f.make(new TestSource(17, 17, IS_TYPE_RGB, 3, pattern), size);
            // The first row past the end depends on the direction: a horizontal filter keeps the
            // source's 17 rows, so row 17 is refused, while a vertical one scaled to 40 refuses
            // row 40. The second call checks that a refusal leaves the filter able to refuse
            // again.
            EXPECT_THROW(filter->GetRow(filter->height), const char *);
            EXPECT_THROW(filter->GetRow(filter->height + 50), const char *);
            delete filter;
        }
    }
}
