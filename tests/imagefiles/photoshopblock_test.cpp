// A Photoshop block made to fit a turned image, and the EXIF fields read from camera files.
#include <gtest/gtest.h>

#include "imagefiles/exif.h"
#include "imagefiles/photoshopblock.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

Bytes cat(std::vector<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

double fixed_at(const Bytes &b, size_t at)
{
    int32_t v = int32_t(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]);
    return double(v) / double(1 << 24);
}

} // namespace

TEST(PhotoshopBlock, TurnsPathsResolutionAndExifWithTheImage)
{
    // Horizontal 72 ppi, vertical 150 ppi (16.16 fixed, unit 1, width unit 1).
    const Bytes resolution = { 0, 72, 0, 0, 0, 1, 0, 1, 0, 150, 0, 0, 0, 1, 0, 1 };
    ExifRecipe exif;
    exif.bigendian = true;
    exif.orientation = 6;
    const Bytes odd = { 1, 2, 3 };
    const Bytes path = photoshop_path({ { 0.25, 0.5 } });
    // Resource order: odd-sized data (padded), resolution, EXIF, path.
    Bytes block = cat({ photoshop_resource(1000, odd), photoshop_resource(1005, resolution),
                        photoshop_resource(1058, exif_block(exif)), photoshop_resource(2000, path) });
    const size_t resat = photoshop_resource(1000, odd).size() + 12;
    const size_t exifat = resat + resolution.size() + 12;
    const size_t pathat = block.size() - path.size();
    // The anchor of the knot record (the third record), vertical first.
    const size_t anchor = pathat + 2 * 26 + 2 + 8;

    struct Case
    {
        int orientation;
        double u, v; // where the anchor at (0.25, 0.5) goes
        bool swapped;
    };
    const Case cases[] = { { 2, 0.75, 0.5, false }, { 3, 0.75, 0.5, false }, { 4, 0.25, 0.5, false },
                           { 5, 0.5, 0.25, true },  { 6, 0.5, 0.25, true },  { 7, 0.5, 0.75, true },
                           { 8, 0.5, 0.75, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        Bytes turned = block;
        ASSERT_TRUE(photoshop_block_orient(turned, c.orientation));
        ASSERT_EQ(turned.size(), block.size());
        EXPECT_EQ(Bytes(turned.begin(), turned.begin() + long(resat)), Bytes(block.begin(), block.begin() + long(resat)));
        EXPECT_DOUBLE_EQ(fixed_at(turned, anchor + 4), c.u);
        EXPECT_DOUBLE_EQ(fixed_at(turned, anchor), c.v);
        EXPECT_EQ(turned[resat + 1], c.swapped ? 150 : 72);
        EXPECT_EQ(turned[resat + 9], c.swapped ? 72 : 150);
        ExifInfo info;
        ASSERT_TRUE(exif_read(&turned[exifat], exif_block(exif).size(), info));
        EXPECT_EQ(info.orientation, 1);
    }
    // What cannot be walked is kept as it is; the resources before it are turned, as the
    // clipping path's reader, which stops there too, takes them.
    Bytes broken = block;
    broken[resat - 12] = 'X';
    Bytes kept = broken;
    EXPECT_FALSE(photoshop_block_orient(kept, 6));
    EXPECT_EQ(kept, broken);
    Bytes cut(block.begin(), block.end() - 30);
    kept = cut;
    EXPECT_FALSE(photoshop_block_orient(kept, 6));
    EXPECT_EQ(kept[resat + 1], 150);
    EXPECT_EQ(kept[resat + 9], 72);
    EXPECT_EQ(Bytes(kept.begin() + long(pathat) - 12, kept.end()),
              Bytes(cut.begin() + long(pathat) - 12, cut.end()));
}

TEST(Exif, ReadsOrientationAndResolutionAndSurvivesLies)
{
    ExifRecipe r;
    r.orientation = 8;
    r.xnum = 7200;
    r.xden = 24;
    r.ynum = 150;
    r.resunit = 3;
    for (bool big : { false, true }) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        r.bigendian = big;
        JPEGMarker m = exif_marker(r);
        ExifInfo info;
        ASSERT_TRUE(exif_read_app1(m.data.data(), m.data.size(), info));
        EXPECT_EQ(info.orientation, 8);
        EXPECT_DOUBLE_EQ(info.xres, 300.0);
        EXPECT_DOUBLE_EQ(info.yres, 150.0);
        EXPECT_EQ(info.resunit, 3);
        // Every cut of the block reads without reaching past its end.
        Bytes block = exif_block(r);
        for (size_t n = 0; n < block.size(); ++n) {
            Bytes part(block.begin(), block.begin() + long(n));
            exif_read(part.data(), part.size(), info);
        }
    }
    ExifRecipe odd;
    odd.orientation = 9;
    odd.xnum = 300;
    odd.xden = 0;
    odd.ynum = 300;
    Bytes block = exif_block(odd);
    ExifInfo info;
    ASSERT_TRUE(exif_read(block.data(), block.size(), info));
    EXPECT_EQ(info.orientation, 0);
    EXPECT_EQ(info.xres, 0.0);
    const unsigned char notexif[] = "JFIF\0\0II*\0\x08\0\0\0";
    EXPECT_FALSE(exif_read_app1(notexif, sizeof notexif, info));
}
