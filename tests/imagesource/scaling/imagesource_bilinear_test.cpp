// Bilinear scaling: the blend, its truncation, the repeated far edge, and the single
// precision fraction at sizes where a float no longer holds the index product.
#include <gtest/gtest.h>

#include "imagesource/scaling/imagesource_bilinear.h"
#include "tests/imagesource/scaling/scaling_testhelpers.h"

namespace {

const FilterFactory hbilinear = [](ImageSource *s, int n) { return new ImageSource_HBilinear(s, n); };
const FilterFactory vbilinear = [](ImageSource *s, int n) { return new ImageSource_VBilinear(s, n); };

const FilterFactory &factory(Direction d)
{
    return d == HORIZONTAL ? hbilinear : vbilinear;
}

} // namespace

TEST(Bilinear, BlendsNeighboursAndTruncates)
{
    struct Case { const char *name; std::vector<ISDataType> in; int to; std::vector<ISDataType> expected; };
    const Case cases[] = {
        {"2 to 4: halfway, then the last repeats at the edge", {0, 1000}, 4, {0, 500, 1000, 1000}},
        {"a blend of 1 and 2 at one half truncates to 1", {1, 2}, 4, {1, 1, 2, 2}},
        {"falling values", {1000, 0}, 4, {1000, 500, 0, 0}},
        {"quarters", {0, 400, 800}, 12, {0, 100, 200, 300, 400, 500, 600, 700, 800, 800, 800, 800}},
        {"full range stays in range", {65535, 0, 65535}, 6, {65535, 32767, 0, 32767, 65535, 65535}},
    };
    for (Direction d : {HORIZONTAL, VERTICAL})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(direction_name(d)) + ": " + c.name);
            EXPECT_EQ(scale_line(d, factory(d), c.in, c.to), c.expected);
        }
}

// 4999 -> 9998: for even k the position is exactly input k / 2, but k * 4999 has more bits
// than a float keeps, so the single precision fraction is off by a few ten-thousandths and
// now and then a hair below 0. Unguarded, a bright pixel beside a dark one then blends past
// 65535 and wraps round to a dark value.
TEST(Bilinear, SinglePrecisionFractionNeverWrapsTheBlend)
{
    const int m = 4999, n = 9998;
    std::vector<ISDataType> in(m);
    for (int i = 0; i < m; ++i)
        in[i] = (i % 2) ? 65535 : 0;
    for (Direction d : {HORIZONTAL, VERTICAL}) {
        SCOPED_TRACE(direction_name(d));
        std::vector<ISDataType> out = scale_line(d, factory(d), in, n);
        ASSERT_EQ(int(out.size()), n);
        for (int k = 0; k < n; k += 2)
            ASSERT_NEAR(out[k], in[k / 2], 100) << "output " << k;
    }
}
