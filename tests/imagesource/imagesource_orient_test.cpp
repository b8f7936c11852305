// The orientation stage against the EXIF definitions of the eight values (where the stored
// first row and first column are shown).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include "imagesource/imagesource_orient.h"
#include "tests/fixtures/testfixtures.h"

namespace {

// Samples that tell every stored pixel and its samples apart: x, y and a constant. With
// "wide", the rows past the first 32 are no multiples of 257, as from a 16-bit file.
ISDataType stored_sample(int x, int y, int s, bool wide)
{
    int level = s == 0 ? x * 7 + 1 : s == 1 ? y * 6 + 2 : 250;
    return ISDataType(level * 257 + (wide && y >= 33 ? 1 : 0));
}

} // namespace

TEST(ImageSourceOrient, EveryOrientationShowsThePixelsWhereExifPutsThem)
{
    const int w = 5, h = 37, spp = 3;
    for (int o = 1; o <= 8; ++o)
        for (bool randomaccess : { true, false })
            for (bool wide : { false, true }) {
                SCOPED_TRACE("orientation " + std::to_string(o) + (randomaccess ? ", random access" : ", in order") +
                             (wide ? ", 16-bit samples from row 33" : ", 8-bit samples"));
                std::vector<int> order;
                TestSource *src = new TestSource(w, h, IS_TYPE_RGB, spp, [&](int r, int x, int s) {
                    if (x == 0 && s == 0)
                        order.push_back(r);
                    return stored_sample(x, r, s, wide);
                }, randomaccess);
                src->xres = 100;
                src->yres = 200;
                ImageSource_Orient turned(src, o);
                bool transposed = o >= 5;
                ASSERT_EQ(turned.width, transposed ? h : w);
                ASSERT_EQ(turned.height, transposed ? w : h);
                EXPECT_EQ(turned.xres, transposed ? 200 : 100);
                EXPECT_EQ(turned.yres, transposed ? 100 : 200);
                EXPECT_EQ(turned.orientation, 1);

                const size_t rowsamples = size_t(turned.width) * spp;
                std::vector<ISDataType> shown(rowsamples * turned.height);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        int sx, sy;
                        exif_shown_at(o, w, h, x, y, sx, sy);
                        for (int s = 0; s < spp; ++s)
                            shown[size_t(sy) * rowsamples + size_t(sx) * spp + s] = stored_sample(x, y, s, wide);
                    }
                // Bottom row first wherever the stage allows it.
                for (int i = 0; i < turned.height; ++i) {
                    int y = turned.randomaccess ? turned.height - 1 - i : i;
                    const ISDataType *row = turned.GetRow(y);
                    std::vector<ISDataType> got(row, row + rowsamples);
                    std::vector<ISDataType> want(shown.begin() + long(y * rowsamples),
                                                 shown.begin() + long((y + 1) * rowsamples));
                    ASSERT_EQ(got, want) << "row " << y;
                }
                // A reader that cannot go back is read once, top to bottom.
                if (!randomaccess) {
                    std::vector<int> inorder;
                    for (int r = 0; r < h; ++r)
                        inorder.push_back(r);
                    EXPECT_EQ(order, inorder);
                }
            }
}
