// Nearest-neighbour scaling: which input each output takes, at small and very large sizes.
#include <gtest/gtest.h>

#include "imagesource/scaling/imagesource_scale.h"
#include "tests/imagesource/scaling/scaling_testhelpers.h"

namespace {

// Checks nearest-neighbour scaling with samples that encode their own position, so an output value
// names the input it was copied from. The two factories let one set of cases run in both
// directions through scale_line, with factory picking the filter. The input expected for output k
// is k * from / to with the fraction dropped. The last test drives the horizontal filter directly,
// since it looks at several samples per pixel.
const FilterFactory hscale = [](ImageSource *s, int n) { return new ImageSource_HScale(s, n); };
const FilterFactory vscale = [](ImageSource *s, int n) { return new ImageSource_VScale(s, n); };

// Returns a reference to a namespace-level constant, which outlives the calls that use it.
const FilterFactory &factory(Direction d)
{
    return d == HORIZONTAL ? hscale : vscale;
}

// Sample value = input index, so the output spells out which input it took.
std::vector<ISDataType> indices(int n)
{
    std::vector<ISDataType> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = ISDataType(i);
    return v;
}

} // namespace

TEST(NearestNeighbour, PicksInputsByTruncatedRatio)
{
    struct Case { const char *name; int from, to; std::vector<ISDataType> expected; };
    // For 8 to 3 the outputs take inputs 0, 8 / 3 = 2 and 16 / 3 = 5.
    const Case cases[] = {
        {"4 to 8 repeats each input", 4, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"8 to 3 drops inputs evenly", 8, 3, {0, 2, 5}},
        {"3 to 1 takes the first", 3, 1, {0}},
        {"1 to 4 repeats the only one", 1, 4, {0, 0, 0, 0}},
        {"3 to 7", 3, 7, {0, 0, 0, 1, 1, 2, 2}},
    };
    for (Direction d : {HORIZONTAL, VERTICAL})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(direction_name(d)) + ": " + c.name);
            EXPECT_EQ(scale_line(d, factory(d), indices(c.from), c.to), c.expected);
        }
}

// Products of these sizes pass 2^31: the index must still be k * m / n exactly.
TEST(NearestNeighbour, LargeSidesDoNotOverflow)
{
    struct Case { int from, to; };
    // The last output of 60000 to 50000 needs 49999 * 60000 = 2999940000, past the 2147483647 a
    // 32-bit int holds, which is why the expected value is computed in long long.
    for (Direction d : {HORIZONTAL, VERTICAL})
        for (Case c : {Case{60000, 50000}, Case{50000, 60000}, Case{65535, 65534}}) {
            SCOPED_TRACE(std::string(direction_name(d)) + " " + std::to_string(c.from) + " to "
                         + std::to_string(c.to));
            std::vector<ISDataType> out = scale_line(d, factory(d), indices(c.from), c.to);
            // Fatal, so the loop below cannot index past a short result.
            ASSERT_EQ(int(out.size()), c.to);
            for (int k = 0; k < c.to; ++k)
                ASSERT_EQ(out[k], ISDataType(static_cast<long long>(k) * c.from / c.to)) << k;
        }
}

// 1 and 3 samples have their own copy loops; the rest share one.
TEST(NearestNeighbour, EveryPixelKeepsAllItsSamplesTogether)
{
    struct Case { int type, spp; };
    for (Case c : {Case{IS_TYPE_GREY, 1}, Case{IS_TYPE_GREYA, 2}, Case{IS_TYPE_RGB, 3},
                   Case{IS_TYPE_RGBA, 4}, Case{IS_TYPE_CMYKA, 5}, Case{IS_TYPE_DEVICEN, 7}}) {
        // One enlargement and one reduction of the 7 input pixels.
        for (int to : {16, 5}) {
            SCOPED_TRACE("spp " + std::to_string(c.spp) + " 7 to " + std::to_string(to));
            ImageSource *filter = new ImageSource_HScale(
                new TestSource(7, 1, c.type, c.spp,
                               [](int, int x, int s) { return ISDataType(100 * x + s); }),
                to);
            // Sample numbers stay below 100, so a value such as 402 can only be pixel 4, sample 2;
            // at 16 outputs it is expected in output 10, since 10 * 7 / 16 = 4.
            const ISDataType *row = filter->GetRow(0);
            for (int i = 0; i < to; ++i)
                for (int s = 0; s < c.spp; ++s)
                    ASSERT_EQ(row[i * c.spp + s], 100 * (i * 7 / to) + s) << "pixel " << i;
            delete filter;
        }
    }
}
