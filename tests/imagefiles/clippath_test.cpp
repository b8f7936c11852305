// The clipping path's conversion to PDF path operators: which path is taken, the page
// coordinates of its knots, the inverted fill, and damaged blocks.
#include <gtest/gtest.h>

#include "imagefiles/clippath.h"
#include "tests/imagefiles/pathblock.h"

namespace
{

const PathSpec square = {"Outline", {{{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}}}};

std::string ops(const Bytes &block, double w = 200, double h = 100)
{
    return clip_path_operators(block.data(), block.size(), w, h);
}

}

TEST(ClipPath, KnotsBecomeCurvesInPageSpace)
{
    // The page's origin is bottom left: a point a quarter down is three quarters up.
    EXPECT_EQ("50.0000 75.0000 m\n"
              "50.0000 75.0000 150.0000 75.0000 150.0000 75.0000 c\n"
              "150.0000 75.0000 150.0000 25.0000 150.0000 25.0000 c\n"
              "150.0000 25.0000 50.0000 25.0000 50.0000 25.0000 c\n"
              "50.0000 25.0000 50.0000 75.0000 50.0000 75.0000 c\n"
              "h\n",
              ops(path_block({square}, "Outline")));
}

TEST(ClipPath, OnlyTheNamedClosedPathClips)
{
    PathSpec other = {"Other", {{{0, 0}, {1, 0}, {0, 1}}}};
    PathSpec open = square;
    open.open = true;
    PathSpec inverted = square;
    inverted.startsfilled = true;
    struct Case {
        const char *name;
        Bytes block;
        bool clips;
    } const cases[] = {
        {"no clipping path resource", path_block({square}), false},
        {"names a path that is missing", path_block({square}, "Elsewhere"), false},
        {"the named one among several", path_block({other, square}, "Outline"), true},
        {"open subpaths enclose nothing", path_block({open}, "Outline"), false},
        {"no block at all", Bytes(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.clips, !ops(c.block).empty());
    }
    std::string picked = ops(path_block({other, square}, "Outline"));
    EXPECT_EQ(ops(path_block({square}, "Outline")), picked);
    // Every pixel starting filled clips to the outside: a page frame under even-odd.
    EXPECT_EQ(ops(path_block({square}, "Outline")) + "0 0 200.0000 100.0000 re\n",
              ops(path_block({inverted}, "Outline")));
}

TEST(ClipPath, DamagedBlocksGiveNoClip)
{
    Bytes good = path_block({square}, "Outline");
    ASSERT_FALSE(ops(good).empty());
    // Cut anywhere, the block must never be read past its end (the sanitizer build checks).
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + long(n));
        ops(cut);
    }
    // A subpath claiming more knots than the path has.
    Bytes lying = good;
    for (size_t i = 0; i + 4 < lying.size(); ++i)
        if (lying[i] == 0 && lying[i + 1] == 0 && lying[i + 2] == 0 && lying[i + 3] == 4) {
            lying[i + 3] = 200;
            break;
        }
    EXPECT_EQ("", ops(lying));
    // A resource size beyond the block.
    Bytes huge = good;
    huge[14] = 0x7f;
    EXPECT_EQ("", ops(huge));
}
