// TIFF reader: every accepted sample layout comes out in our conventions, every storage
// layout (strips, tiles, planes, compression) reads the same, and damaged or lying files
// are refused or blanked, never misread.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <tiffio.h>
#include "cms/cmsprofile.h"
#include "imagefiles/imagesource_tiff.h"
#include "imagesource/readerreport.h"
#include "support/binaryblob.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

// Gives the value GetRow should serve for one sample, on the served scale of 0 to 65535 and not in
// the file's own units.
typedef std::function<unsigned(int x, int y, int s)> Expect;

// Checks the geometry before any pixel, because the loops index the row by the expected width and
// sample count, and a smaller image would be read past its end. The ASSERT macros return from this
// helper alone, so a calling test goes on after a failure here.
void expect_image(ImageSource &is, int w, int h, int spp, const Expect &expected)
{
    ASSERT_EQ(is.width, w);
    ASSERT_EQ(is.height, h);
    ASSERT_EQ(is.samplesperpixel, spp);
    for (int y = 0; y < h; ++y) {
        // The row is compared to its end before the next GetRow, so nothing here relies on an
        // earlier row pointer staying valid.
        const ISDataType *row = is.GetRow(y);
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < spp; ++s)
                ASSERT_EQ(row[x * spp + s], expected(x, y, s)) << "x " << x << " y " << y << " s " << s;
    }
}

// Builds a TIFF colour map, which holds all the reds, then all the greens, then all the blues,
// 2^bits of each. With 1 bit, n is 2 and the green of entry 1 lands at 1 * 2 + 1 = 3. Levels are
// given in 8 bits and widened by 257, so 255 becomes 65535.
std::vector<uint16_t> colourmap(const std::vector<std::array<int, 3> > &entries, int bits)
{
    size_t n = size_t(1) << bits;
    std::vector<uint16_t> map(3 * n, 0);
    // Entries past the end of the map are ignored, and places without an entry keep 0, which is
    // black.
    for (size_t i = 0; i < entries.size() && i < n; ++i)
        for (int c = 0; c < 3; ++c)
            map[size_t(c) * n + i] = uint16_t(entries[i][size_t(c)] * 257);
    return map;
}

// One row of the layout table: the file to write, and the type and samples the reader should then
// serve. Because spp comes last and has a default, a case may leave it out of its braces.
struct SampleCase
{
    const char *name;
    TIFFRecipe recipe;
    int type;
    Expect expected;
    int spp = 0; // samples served, when not the file's
};

// Makes a 6 x 3 recipe and leaves its other fields at their defaults. The function fn returns raw
// values at the file's own bit depth, before any inversion or widening by the reader.
TIFFRecipe recipe_of(int bits, int spp, int photometric, SampleFn fn)
{
    TIFFRecipe s;
    s.width = 6;
    s.height = 3;
    s.bits = bits;
    s.spp = spp;
    s.photometric = photometric;
    s.sample = fn;
    return s;
}

// Steps by a different amount along each axis (40 per column, 17 per row, 50 per sample), so
// swapped columns, rows or samples show up as wrong values. Larger images wrap: x 5, y 20, s 1
// gives 590 % 256 = 78.
unsigned ramp8(int x, int y, int s)
{
    return unsigned((x * 40 + y * 17 + s * 50) % 256);
}

// The 16-bit counterpart also exposes swapped bytes: x 1, y 0, s 0 gives 10007, or 0x2717, which
// would read as 5927 with its bytes exchanged.
unsigned ramp16(int x, int y, int s)
{
    return unsigned((x * 10007 + y * 3001 + s * 12345) % 65536);
}

} // namespace

// Writes one small file for each case and compares what the reader serves with a formula. In the
// served values, grey and ink run from 0 for none to 65535 for full, RGB runs from dark to light,
// and alpha 65535 is opaque.
TEST(ImageSourceTIFF, SampleLayoutsFollowOurConventions)
{
    TempDir dir;
    std::vector<SampleCase> cases;
    // A checkerboard: pixel (1, 0) has its bit set and must come out as 65535, full ink, while
    // pixel (0, 0) comes out as 0.
    cases.push_back({ "1-bit min-is-white: set bit is black", recipe_of(1, 1, PHOTOMETRIC_MINISWHITE,
                       [](int x, int y, int) { return unsigned((x + y) % 2); }),
                      IS_TYPE_BW, [](int x, int y, int) { return (x + y) % 2 ? 65535u : 0u; } });
    // The same bits under the opposite photometric tag must give the complementary values, so a
    // reader that ignored the tag would fail one of these two cases.
    cases.push_back({ "1-bit min-is-black: clear bit is black", recipe_of(1, 1, PHOTOMETRIC_MINISBLACK,
                       [](int x, int y, int) { return unsigned((x + y) % 2); }),
                      IS_TYPE_BW, [](int x, int y, int) { return (x + y) % 2 ? 0u : 65535u; } });
    // Pixel (1, 0) stores 40, which inverts to 215 and widens to 215 * 257 = 55255. Widening first
    // and then taking 65535 - 10280 gives the same number.
    cases.push_back({ "8-bit min-is-black is inverted", recipe_of(8, 1, PHOTOMETRIC_MINISBLACK, ramp8),
                      IS_TYPE_GREY, [](int x, int y, int s) { return (255 - ramp8(x, y, s)) * 257; } });
    cases.push_back({ "8-bit min-is-white is kept", recipe_of(8, 1, PHOTOMETRIC_MINISWHITE, ramp8),
                      IS_TYPE_GREY, [](int x, int y, int s) { return ramp8(x, y, s) * 257; } });
    // At 16 bits there is no widening: 10007 at pixel (1, 0) becomes 65535 - 10007 = 55528.
    cases.push_back({ "16-bit min-is-black is inverted", recipe_of(16, 1, PHOTOMETRIC_MINISBLACK, ramp16),
                      IS_TYPE_GREY, [](int x, int y, int s) { return 65535 - ramp16(x, y, s); } });
    cases.push_back({ "16-bit min-is-white is kept", recipe_of(16, 1, PHOTOMETRIC_MINISWHITE, ramp16),
                      IS_TYPE_GREY, [](int x, int y, int s) { return ramp16(x, y, s); } });
    // Pixel (1, 0) stores grey 40 and alpha 90. The grey is served as 215 * 257 = 55255 and the
    // alpha as 90 * 257 = 23130.
    TIFFRecipe greya8 = recipe_of(8, 2, PHOTOMETRIC_MINISBLACK, ramp8);
    greya8.extrasamples = { EXTRASAMPLE_UNASSALPHA };
    // Only the grey follows the grey convention; alpha stays 65535 = opaque.
    cases.push_back({ "8-bit grey+alpha min-is-black inverts the grey only", greya8, IS_TYPE_GREYA,
                      [](int x, int y, int s) { return (s == 0 ? 255 - ramp8(x, y, s) : ramp8(x, y, s)) * 257; } });
    TIFFRecipe greya16 = recipe_of(16, 2, PHOTOMETRIC_MINISBLACK, ramp16);
    greya16.extrasamples = { EXTRASAMPLE_UNASSALPHA };
    cases.push_back({ "16-bit grey+alpha min-is-black inverts the grey only", greya16, IS_TYPE_GREYA,
                      [](int x, int y, int s) { return s == 0 ? 65535 - ramp16(x, y, s) : ramp16(x, y, s); } });
    // An opaque black pixel stays black and opaque: grey 0 stored min-is-black, alpha 255.
    TIFFRecipe opaqueblack = recipe_of(8, 2, PHOTOMETRIC_MINISBLACK, [](int, int, int s) { return s ? 255u : 0u; });
    // With full alpha, associated and unassociated samples hold the same grey, so the expected
    // value does not depend on whether the colour is divided by alpha.
    opaqueblack.extrasamples = { EXTRASAMPLE_ASSOCALPHA };
    cases.push_back({ "opaque black grey+alpha is full ink, opaque", opaqueblack, IS_TYPE_GREYA,
                      [](int, int, int) { return 65535u; } });
    // Extra samples of unspecified meaning are dropped: the image reads as opaque.
    TIFFRecipe rgbx = recipe_of(8, 4, PHOTOMETRIC_RGB, ramp8);
    rgbx.extrasamples = { EXTRASAMPLE_UNSPECIFIED };
    cases.push_back({ "RGBX drops the unspecified sample", rgbx, IS_TYPE_RGB,
                      [](int x, int y, int s) { return ramp8(x, y, s) * 257; }, 3 });
    // The file still has five samples a pixel although four are served, so the reader must step
    // over the fifth. With a step of four, pixel 1 would start with the fifth sample of pixel 0,
    // 49380, in place of 10007.
    TIFFRecipe cmykx = recipe_of(16, 5, PHOTOMETRIC_SEPARATED, ramp16);
    cmykx.extrasamples = { EXTRASAMPLE_UNSPECIFIED };
    cases.push_back({ "16-bit CMYK with an unspecified sample is CMYK", cmykx, IS_TYPE_CMYK,
                      [](int x, int y, int s) { return ramp16(x, y, s); }, 4 });
    // Dropping the second sample must not lose the inversion: the remaining grey is still stored
    // min-is-black.
    TIFFRecipe greyx = recipe_of(8, 2, PHOTOMETRIC_MINISBLACK, ramp8);
    greyx.extrasamples = { EXTRASAMPLE_UNSPECIFIED };
    cases.push_back({ "grey with an unspecified sample is grey", greyx, IS_TYPE_GREY,
                      [](int x, int y, int s) { return (255 - ramp8(x, y, s)) * 257; }, 1 });
    TIFFRecipe greyaw = recipe_of(16, 2, PHOTOMETRIC_MINISWHITE, ramp16);
    greyaw.extrasamples = { EXTRASAMPLE_UNASSALPHA };
    cases.push_back({ "16-bit grey+alpha min-is-white is kept", greyaw, IS_TYPE_GREYA,
                      [](int x, int y, int s) { return ramp16(x, y, s); } });
    cases.push_back({ "8-bit RGB", recipe_of(8, 3, PHOTOMETRIC_RGB, ramp8), IS_TYPE_RGB,
                      [](int x, int y, int s) { return ramp8(x, y, s) * 257; } });
    cases.push_back({ "16-bit RGB in host order", recipe_of(16, 3, PHOTOMETRIC_RGB, ramp16), IS_TYPE_RGB,
                      [](int x, int y, int s) { return ramp16(x, y, s); } });
    TIFFRecipe rgba = recipe_of(8, 4, PHOTOMETRIC_RGB, ramp8);
    rgba.extrasamples = { EXTRASAMPLE_UNASSALPHA };
    cases.push_back({ "8-bit RGB+alpha", rgba, IS_TYPE_RGBA,
                      [](int x, int y, int s) { return ramp8(x, y, s) * 257; } });
    // Separated files already store 0 as no ink, so the samples are widened to 16 bits but not
    // inverted.
    cases.push_back({ "8-bit CMYK", recipe_of(8, 4, PHOTOMETRIC_SEPARATED, ramp8), IS_TYPE_CMYK,
                      [](int x, int y, int s) { return ramp8(x, y, s) * 257; } });
    TIFFRecipe cmyka = recipe_of(16, 5, PHOTOMETRIC_SEPARATED, ramp16);
    cmyka.extrasamples = { EXTRASAMPLE_UNASSALPHA };
    cases.push_back({ "16-bit CMYK+alpha", cmyka, IS_TYPE_CMYKA,
                      [](int x, int y, int s) { return ramp16(x, y, s); } });
    // The separated photometric with two samples and no extra sample declared cannot be CMYK, so
    // both samples are served as inks.
    cases.push_back({ "two-ink separation is DeviceN", recipe_of(8, 2, PHOTOMETRIC_SEPARATED, ramp8),
                      IS_TYPE_DEVICEN, [](int x, int y, int s) { return ramp8(x, y, s) * 257; } });

    // Palettes come out in the grey convention (0 = white) like every other grey path.
    std::vector<std::array<int, 3> > entries;
    // Red, green and blue differ in most entries, so the map has to be served as RGB. Entry 40 is
    // (40, 120, 215).
    for (int i = 0; i < 256; ++i)
        entries.push_back({ i, (i * 3) % 256, 255 - i });
    TIFFRecipe pal8 = recipe_of(8, 1, PHOTOMETRIC_PALETTE, ramp8);
    pal8.colourmap = colourmap(entries, 8);
    SampleCase colours = { "8-bit palette of colours as RGB", pal8, IS_TYPE_RGB, [](int x, int y, int s) {
                               // The file has one sample, the index, so the ramp is taken at
                               // sample 0, and s picks the channel of the entry found.
                               unsigned i = ramp8(x, y, 0);
                               unsigned rgb[3] = { i, (i * 3) % 256, 255 - i };
                               return rgb[s] * 257;
                           } };
    // One index in the file becomes three samples in the row, so the count cannot come from the
    // recipe.
    colours.spp = 3;
    cases.push_back(colours);
    std::vector<std::array<int, 3> > greys;
    // All three channels agree in every entry, which lets the reader serve plain grey. Multiplying
    // by 7 shuffles the levels, so serving the index in place of its entry would show: index 40
    // holds 24 and comes out as (255 - 24) * 257 = 59367.
    for (int i = 0; i < 256; ++i)
        greys.push_back({ (i * 7) % 256, (i * 7) % 256, (i * 7) % 256 });
    TIFFRecipe palgrey = pal8;
    palgrey.colourmap = colourmap(greys, 8);
    cases.push_back({ "8-bit palette of greys as grey, 0 = white", palgrey, IS_TYPE_GREY, [](int x, int y, int s) {
                          return (255 - (ramp8(x, y, s) * 7) % 256) * 257;
                      } });
    // Indexes run up to 5002, far beyond an 8-bit map. Index 1000 holds level 1000 % 256 = 232 and
    // is served as (255 - 232) * 257 = 5911.
    TIFFRecipe pal16 = recipe_of(16, 1, PHOTOMETRIC_PALETTE, [](int x, int y, int) { return unsigned(x * 1000 + y); });
    pal16.colourmap = colourmap({}, 16);
    // Fills the red, green and blue parts alike; they start at 0, 65536 and 131072, as a 16-bit
    // map has 65536 entries per channel.
    for (int i = 0; i < 65536; ++i)
        pal16.colourmap[size_t(i)] = pal16.colourmap[65536 + size_t(i)] = pal16.colourmap[131072 + size_t(i)] =
            uint16_t((i % 256) * 257);
    cases.push_back({ "16-bit palette as grey", pal16, IS_TYPE_GREY,
                      [](int x, int y, int) { return (255 - unsigned(x * 1000 + y) % 256) * 257; } });
    // A two-entry map of pure black and white can stay bilevel. Index 1 is white here, so odd
    // columns are served as 0.
    TIFFRecipe pal1 = recipe_of(1, 1, PHOTOMETRIC_PALETTE, [](int x, int, int) { return unsigned(x % 2); });
    pal1.colourmap = colourmap({ { 0, 0, 0 }, { 255, 255, 255 } }, 1);
    cases.push_back({ "1-bit palette black, white reads as min-is-black", pal1, IS_TYPE_BW,
                      [](int x, int, int) { return x % 2 ? 0u : 65535u; } });
    TIFFRecipe pal1w = pal1;
    pal1w.colourmap = colourmap({ { 255, 255, 255 }, { 0, 0, 0 } }, 1);
    cases.push_back({ "1-bit palette white, black reads as min-is-white", pal1w, IS_TYPE_BW,
                      [](int x, int, int) { return x % 2 ? 65535u : 0u; } });
    // Neither entry is black or white, so bilevel cannot hold them. The expected levels are
    // channel averages: red gives 255 / 3 = 85 and cyan 510 / 3 = 170, served inverted as 170 *
    // 257 = 43690 and 85 * 257 = 21845.
    TIFFRecipe pal1c = pal1;
    pal1c.colourmap = colourmap({ { 255, 0, 0 }, { 0, 255, 255 } }, 1);
    cases.push_back({ "1-bit palette of two colours reads as grey levels", pal1c, IS_TYPE_GREY,
                      [](int x, int, int) { return x % 2 ? (255u - 170u) * 257u : (255u - 85u) * 257u; } });

    // The cases share one path. The reader is local to the loop body, so it is gone before the
    // next case overwrites the file.
    for (const SampleCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("case.tif");
        write_tiff(path, c.recipe);
        ImageSource_TIFF is(path.c_str());
        EXPECT_EQ(is.type, c.type);
        EXPECT_TRUE(is.randomaccess);
        expect_image(is, c.recipe.width, c.recipe.height, c.spp ? c.spp : c.recipe.spp, c.expected);
    }
}

// Stores the same picture in different ways and expects identical rows, so a failure points at how
// strips, tiles or planes are put together and not at sample conversion.
TEST(ImageSourceTIFF, StorageLayoutsReadAlike)
{
    TempDir dir;
    struct Layout
    {
        const char *name;
        // In the table below, a layout has either rows per strip or a tile size; the unused ones
        // are 0.
        int bits, planar, compression, rowsperstrip, tilewidth, tilelength;
    } layouts[] = {
        { "16-bit strips of 3 rows", 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 3, 0, 0 },
        { "16-bit planes", 16, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 4, 0, 0 },
        { "16-bit tiles with partial edges", 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0, 16, 16 },
        { "16-bit tiles in planes", 16, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 0, 16, 32 },
        { "8-bit LZW", 8, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 5, 0, 0 },
        { "8-bit Deflate", 8, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 7, 0, 0 },
        { "8-bit Deflate tiles in planes", 8, PLANARCONFIG_SEPARATE, COMPRESSION_ADOBE_DEFLATE, 0, 16, 16 },
        { "8-bit PackBits planes", 8, PLANARCONFIG_SEPARATE, COMPRESSION_PACKBITS, 1, 0, 0 },
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        TIFFRecipe s = recipe_of(l.bits, 3, PHOTOMETRIC_RGB, l.bits == 16 ? ramp16 : ramp8);
        // 37 x 35 is no multiple of 16, so tiles of 16 x 16 make a grid of 3 by 3 whose last
        // column holds 5 useful pixels and whose last row holds 3. With strips of 3 rows, the
        // twelfth holds only 2.
        s.width = 37;
        s.height = 35;
        s.planar = l.planar;
        s.compression = l.compression;
        s.rowsperstrip = l.rowsperstrip;
        s.tilewidth = l.tilewidth;
        s.tilelength = l.tilelength;
        std::string path = dir.file("layout.tif");
        write_tiff(path, s);
        ImageSource_TIFF is(path.c_str());
        int bits = l.bits;
        expect_image(is, 37, 35, 3, [bits](int x, int y, int c) {
            return bits == 16 ? ramp16(x, y, c) : ramp8(x, y, c) * 257;
        });
        // Any order serves the same rows.
        const ISDataType *row = is.GetRow(20);
        // Reading the whole image ended at the bottom, so row 20 means going back. Index 3 * 5 + 1
        // is the green of pixel 5: 78 * 257 = 20046 at 8 bits, 56864 at 16.
        EXPECT_EQ(row[3 * 5 + 1], bits == 16 ? ramp16(5, 20, 1) : ramp8(5, 20, 1) * 257);
        row = is.GetRow(2);
        // Pixel 36 is the last column, which lies in the partly filled tile at the right edge of
        // the tiled layouts.
        EXPECT_EQ(row[3 * 36 + 2], bits == 16 ? ramp16(36, 2, 2) : ramp8(36, 2, 2) * 257);
    }
}

TEST(ImageSourceTIFF, BilevelTilesAndOddWidths)
{
    TempDir dir;
    // Width 10: two bytes a row, the second giving only two samples.
    TIFFRecipe narrow = recipe_of(1, 1, PHOTOMETRIC_MINISWHITE, [](int x, int y, int) { return unsigned(x == 9 || y == x); });
    narrow.width = 10;
    narrow.height = 4;
    std::string path = dir.file("narrow.tif");
    write_tiff(path, narrow);
    {
        // The capture must start before the reader is built, as the line looked for below is
        // written while the file is opened.
        LogCapture log;
        ImageSource_TIFF is(path.c_str());
        EXPECT_NE(log.Text().find("Samples per row: 2\n"), std::string::npos);
        // Column 9 is set in every row and sits in the second byte, so losing the leftover bits of
        // a row would show.
        expect_image(is, 10, 4, 1, [](int x, int y, int) { return (x == 9 || y == x) ? 65535u : 0u; });
    }
    // The copy keeps the pattern but needs a grid of 3 by 2 tiles, with 8 useful columns in the
    // last and 4 useful rows at the bottom. The diagonal passes from the first tile into the one
    // below and to its right at pixel (16, 16).
    TIFFRecipe tiles = narrow;
    tiles.width = 40;
    tiles.height = 20;
    tiles.tilewidth = 16;
    tiles.tilelength = 16;
    tiles.compression = COMPRESSION_CCITTFAX4;
    write_tiff(path, tiles);
    ImageSource_TIFF is(path.c_str());
    expect_image(is, 40, 20, 1, [](int x, int y, int) { return (x == 9 || y == x) ? 65535u : 0u; });
}

TEST(ImageSourceTIFF, ReadsTheFirstOfSeveralDirectories)
{
    TempDir dir;
    // Each directory is filled with one value, which tells them apart: the small one must read as
    // 7 * 257 = 1799, a big one would read as 2313.
    TIFFRecipe small = recipe_of(8, 1, PHOTOMETRIC_MINISWHITE, [](int, int, int) { return 7u; });
    small.width = small.height = 100;
    TIFFRecipe big = recipe_of(8, 1, PHOTOMETRIC_MINISWHITE, [](int, int, int) { return 9u; });
    big.width = 800;
    big.height = 600;
    big.compression = COMPRESSION_ADOBE_DEFLATE;
    std::string path = dir.file("multi.tif");
    write_tiff(path, { small, big, big });
    LogCapture log;
    ImageSource_TIFF is(path.c_str());
    // Directories are numbered from 0 in this line. The two big ones are equal in size, and the
    // earlier of them is named as the largest.
    EXPECT_NE(log.Text().find("A total of 3sub-images, the largest being 1\n"), std::string::npos);
    EXPECT_EQ(count_of(log.Text(), "Got image with dimensions 800 x 600"), 2);
    // The larger directories are reported but not chosen: the image served is still the 100 x 100
    // one.
    expect_image(is, 100, 100, 1, [](int, int, int) { return 7u * 257u; });
}

// Resolutions are served per inch as whole numbers, cut off and not rounded. 118.11 per centimetre
// times 2.54 is 299.9994, which gives 299.
TEST(ImageSourceTIFF, ResolutionInInchesCentimetresOrNone)
{
    TempDir dir;
    struct
    {
        const char *name;
        float x, y;
        // A 0 here or in x and y stands for a missing tag.
        int unit;
        double expectx, expecty;
    } cases[] = {
        { "no tags: 72", 0, 0, 0, 72, 72 },
        { "inches, truncated", 300.7f, 150.2f, RESUNIT_INCH, 300, 150 },
        { "118.11 per centimetre is 299.9994 per inch", 118.11f, 118.11f, RESUNIT_CENTIMETER, 299, 299 },
        { "no unit counts as inches", 200, 100, 0, 200, 100 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TIFFRecipe s = recipe_of(8, 1, PHOTOMETRIC_MINISBLACK, ramp8);
        s.xres = c.x;
        s.yres = c.y;
        s.resunit = c.unit;
        std::string path = dir.file("res.tif");
        write_tiff(path, s);
        ImageSource_TIFF is(path.c_str());
        EXPECT_EQ(is.xres, c.expectx);
        EXPECT_EQ(is.yres, c.expecty);
    }
}

namespace {
// A processing step that changes nothing, to show side data travels down a chain.
class PassThrough : public ImageSource
{
public:
    // The reader is handed to the base class as its source. This class overrides nothing but
    // GetRow, so any profile or parasite it returns comes through ImageSource.
    PassThrough(ImageSource *up) : ImageSource(up), upstream(up) {}
    // The step owns the reader it was given, so the test deletes neither of them itself.
    ~PassThrough() override { delete upstream; }
    ISDataType *GetRow(int row) override { return upstream->GetRow(row); }
    ImageSource *upstream;
};
} // namespace

TEST(ImageSourceTIFF, CarriesProfileAndPhotoshopBlock)
{
    TempDir dir;
    TIFFRecipe s = recipe_of(8, 3, PHOTOMETRIC_RGB, ramp8);
    s.icc = srgb_profile_bytes();
    // The block contains zero bytes, so it would be cut short if handled as a C string.
    s.photoshop = { '8', 'B', 'I', 'M', 0x07, 0xD0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4 };
    std::string path = dir.file("side.tif");
    write_tiff(path, s);
    PassThrough chain(new ImageSource_TIFF(path.c_str()));
    RefCountPointer<ISParasite> ps = chain.GetParasite(ISPARASITE_PHOTOSHOP, ISPARASITE_APPLIC_TIFF);
    ASSERT_TRUE(bool(ps));
    // The size is asserted before memcmp, which would otherwise read past a block that came out
    // too short.
    ASSERT_EQ(size_t(ps->GetSize()), s.photoshop.size());
    EXPECT_EQ(memcmp(ps->GetPointer(), s.photoshop.data(), s.photoshop.size()), 0);
    // The reader still has the block after the step has taken it over: both ends of the chain can
    // be asked.
    EXPECT_TRUE(bool(chain.upstream->GetParasite(ISPARASITE_PHOTOSHOP, ISPARASITE_APPLIC_TIFF)));
    RefCountPointer<CMSProfile> profile = chain.GetEmbeddedProfile();
    ASSERT_TRUE(bool(profile));
    // GetBlob hands over a blob that the caller must delete, hence the unique_ptr.
    std::unique_ptr<BinaryBlob> blob(profile->GetBlob());
    ASSERT_EQ(size_t(blob->GetSize()), s.icc.size());
    EXPECT_EQ(memcmp(blob->GetPointer(), s.icc.data(), s.icc.size()), 0);
}

TEST(ImageSourceTIFF, KeepsOneStripAndDecodesAgainGoingBack)
{
    TempDir dir;
    TIFFRecipe s = recipe_of(8, 1, PHOTOMETRIC_MINISWHITE, ramp8);
    s.height = 30;
    // 30 rows in strips of 8 make four strips, the last holding 6 rows.
    s.rowsperstrip = 8;
    std::string path = dir.file("strips.tif");
    write_tiff(path, s);
    LogCapture log;
    ImageSource_TIFF is(path.c_str());
    for (int y = 0; y < 30; ++y)
        is.GetRow(y);
    EXPECT_EQ(count_of(log.Text(), "Decoding TIFF strip"), 4); // top to bottom: each strip once
    // After the pass downwards strip 3 is the one held. Row 0 decodes strip 0 a second time, row
    // 29 replaces it with strip 3, and the next row 0 decodes it a third time.
    is.GetRow(0);
    is.GetRow(29);
    is.GetRow(0);
    EXPECT_EQ(count_of(log.Text(), "Decoding TIFF strip 0 "), 3);
    // Strip 0 is already held, so asking twice must give the very same pointer.
    const ISDataType *a = is.GetRow(0);
    EXPECT_EQ(is.GetRow(0), a);
}

// A strip that cannot be decoded must not stop the rest: the rows above it read normally and its
// own rows come out as 0, which is white for grey.
TEST(ImageSourceTIFF, DamagedStripIsBlankAndLogged)
{
    TempDir dir;
    TIFFRecipe s = recipe_of(8, 1, PHOTOMETRIC_MINISBLACK, [](int, int, int) { return 10u; });
    s.width = 64;
    s.height = 16;
    s.rowsperstrip = 8;
    s.compression = COMPRESSION_ADOBE_DEFLATE;
    std::string path = dir.file("damaged.tif");
    write_tiff(path, s);
    // Overwrite the second strip's compressed bytes with rubbish.
    uint64_t offset = 0, count = 0;
    {
        // Compressed sizes are not known in advance, so libtiff is asked where the second strip
        // lies.
        TIFF *tif = TIFFOpen(path.c_str(), "r");
        uint64_t *offsets = nullptr, *counts = nullptr;
        TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
        TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
        // The arrays belong to the open TIFF handle, so the two numbers are copied out before
        // TIFFClose.
        offset = offsets[1];
        count = counts[1];
        TIFFClose(tif);
    }
    Bytes file = read_file(path);
    // The bytes are replaced one for one, so the file keeps its length and the other offsets stay
    // right. 0xFF cannot start a zlib stream, whose first byte must end in the hexadecimal digit
    // 8.
    for (uint64_t i = 0; i < count; ++i)
        file[offset + i] = 0xFF;
    write_file(path, file);

    LogCapture log(1);
    ImageSource_TIFF is(path.c_str());
    // Rows 0 to 7 are (255 - 10) * 257 = 62965, and rows 8 to 15 belong to the damaged strip.
    expect_image(is, 64, 16, 1, [](int, int y, int) { return y < 8 ? (255u - 10u) * 257u : 0u; });
    // Eight rows ask for the damaged strip, yet the failure is logged once.
    EXPECT_EQ(count_of(log.Text(), "TIFF strip 1 could not be decoded"), 1);
    EXPECT_NE(log.Text().find("libtiff error"), std::string::npos);
}

TEST(ImageSourceTIFF, RefusesWhatItCannotRead)
{
    TempDir dir;
    struct
    {
        const char *name;
        TIFFRecipe recipe;
        const char *message;
    } cases[] = {
        { "4 bits", recipe_of(4, 1, PHOTOMETRIC_MINISBLACK, ramp8),
          "Source file should have either 1, 8 or 16 bits per sample..." },
        { "Lab", recipe_of(8, 3, PHOTOMETRIC_CIELAB, ramp8),
          "Unsupported file format - must be either 1, 8 or 16-bit greyscale, RGB or CMYK..." },
        { "YCbCr", recipe_of(8, 3, PHOTOMETRIC_YCBCR, ramp8),
          "Unsupported file format - must be either 1, 8 or 16-bit greyscale, RGB or CMYK..." },
        { "RGB of 5 samples", recipe_of(8, 5, PHOTOMETRIC_RGB, ramp8),
          "ISTIFF Panic: RGB images must have 3 or 4 samples per pixel!" },
        { "grey of 3 samples", recipe_of(8, 3, PHOTOMETRIC_MINISBLACK, ramp8),
          "TIFF file has an unsupported number of samples per pixel" },
        { "1-bit RGB", recipe_of(1, 3, PHOTOMETRIC_RGB, ramp8),
          "Unsupported file format - must be either 1, 8 or 16-bit greyscale, RGB or CMYK..." },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("bad.tif");
        write_tiff(path, c.recipe);
        try {
            // When the constructor throws, the object never exists and its destructor does not
            // run, so reaching the next line means that the file was accepted.
            ImageSource_TIFF is(path.c_str());
            ADD_FAILURE() << "no exception";
        } catch (const char *m) {
            EXPECT_STREQ(m, c.message);
        }
    }
    try {
        // This path was never written, so the refusal comes from opening the file and not from its
        // contents.
        ImageSource_TIFF is(dir.file("missing.tif").c_str());
        ADD_FAILURE() << "no exception";
    } catch (const char *m) {
        EXPECT_STREQ(m, "Can't open file...");
    }
}

TEST(ImageSourceTIFF, RefusesLyingHeadersBeforeAllocating)
{
    TempDir dir;
    // A minimal valid file: 2 x 2 grey; each case changes one claim.
    auto tags = [](uint32_t w, uint32_t h, uint32_t spp, uint32_t rps, uint32_t bits) {
        // Each entry is tag, field type (3 for 16-bit, 4 for 32-bit), count and value, with tags
        // in ascending order as TIFF asks. The strip byte count, tag 279, stays at 4 whatever the
        // other claims, matching the four pixel bytes.
        return std::vector<RawTag>{
            { 256, 4, 1, w }, { 257, 4, 1, h }, { 258, 3, 1, bits }, { 259, 3, 1, 1 },
            { 262, 3, 1, 1 }, { 273, 4, 1, RAW_DATA_OFFSET }, { 277, 3, 1, spp },
            { 278, 4, 1, rps }, { 279, 4, 1, 4 },
        };
    };
    Bytes pixels = { 1, 2, 3, 4 };
    struct
    {
        const char *name;
        std::vector<RawTag> tags;
        // A rows-per-strip of 0xFFFFFFFF is readable because TIFF uses it for a single strip
        // holding the whole image. The width 0x7FFFFFFF still fits an int, while 0xFFFFFFF0 does
        // not.
        bool readable;
    } cases[] = {
        { "valid", tags(2, 2, 1, 2, 8), true },
        { "huge rows per strip is one strip", tags(2, 2, 1, 0xFFFFFFFFu, 8), true },
        { "width beyond any buffer", tags(0x7FFFFFFFu, 2, 1, 2, 8), false },
        { "width and height beyond int", tags(0xFFFFFFF0u, 0xFFFFFFF0u, 1, 1, 8), false },
        { "too many samples", tags(2, 2, 999, 2, 8), false },
        { "zero samples", tags(2, 2, 0, 2, 8), false },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("raw.tif");
        write_file(path, make_raw_tiff(c.tags, pixels));
        // Only thrown text is caught. A std::bad_alloc from an oversized buffer would leave the
        // loop and fail the test, so the refusal has to come first.
        try {
            ImageSource_TIFF is(path.c_str());
            EXPECT_TRUE(c.readable);
            // The limit of 4 keeps the loop short even if a file with a huge claimed height were
            // accepted.
            for (int y = 0; y < is.height && y < 4; ++y)
                is.GetRow(y);
        } catch (const char *m) {
            EXPECT_FALSE(c.readable) << m;
            // The wording is left open here; it is enough that the message is longer than ten
            // characters.
            EXPECT_GT(strlen(m), 10u);
        }
    }
}

// The report counts the pages a file holds for the batch notice: its directories, but not
// reduced-resolution copies (thumbnails and previews) of a page.
TEST(ImageSourceTIFF, CountsItsFullResolutionDirectoriesAsPages)
{
    TempDir dir;
    TIFFRecipe page;
    page.width = 8;
    page.height = 6;
    page.sample = [](int x, int y, int) { return unsigned(x * 20 + y); };
    TIFFRecipe reduced = page;
    reduced.width = 4;
    reduced.height = 3;
    // Value 1 sets the reduced-resolution bit of the TIFF subfile type, the mark that keeps a
    // directory out of the count.
    reduced.subfiletype = 1;
    struct
    {
        const char *name;
        std::vector<TIFFRecipe> directories;
        int pages;
    } cases[] = {
        { "one page", { page }, 1 },
        { "three pages", { page, page, page }, 3 },
        { "a page and its preview", { page, reduced }, 1 },
        { "a thumbnail before two pages", { reduced, page, page }, 2 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("pages.tif");
        write_tiff(path, c.directories);
        ImageSource_TIFF is(path.c_str());
        // With a thumbnail before two pages there are three directories, one of them reduced, so
        // the report must say 2. The position of the reduced copy makes no difference.
        EXPECT_EQ(is.GetReport()->Pages(), c.pages);
    }
}
