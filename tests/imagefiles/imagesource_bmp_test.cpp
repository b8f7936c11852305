// BMP reader: pixel formats and headers, row order (bottom-up and top-down), blocks, and
// the files it must refuse so that the GdkPixbuf reader gets them.
#include <gtest/gtest.h>
#include <cstring>
#include "imagefiles/imagesource_bmp.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

// Copies width * samplesperpixel samples out of the reader's pointer, so that EXPECT_EQ can
// compare and print a whole row as one vector.
std::vector<ISDataType> row_of(ImageSource &is, int r)
{
    const ISDataType *p = is.GetRow(r);
    return std::vector<ISDataType>(p, p + is.width * is.samplesperpixel);
}

// Entry i is the grey of level i, so a pixel's index equals its 8-bit grey value. The fourth byte
// fills up the 4-byte entries that follow a 40-byte header.
std::vector<Bytes> grey_palette()
{
    std::vector<Bytes> p;
    for (int i = 0; i < 256; ++i)
        p.push_back({ uint8_t(i), uint8_t(i), uint8_t(i), 0 });
    return p;
}

} // namespace

// Each case is written to disk, opened, and checked on its type and its first and last image rows.
// Stored pixels are blue, green, red, while the expected samples are red first. An 8-bit value v
// becomes v * 257, so that 255 gives 65535.
TEST(ImageSourceBMP, PixelFormats)
{
    TempDir dir;
    std::string path = dir.file("x.bmp");
    typedef std::vector<ISDataType> Row;
    struct Case
    {
        const char *name;
        BMPRecipe recipe;
        std::vector<Bytes> rows;
        int type;
        Row top;    // image row 0
        Row bottom; // last image row
    };
    std::vector<Case> cases;
    {
        BMPRecipe s;
        s.width = 3;
        s.height = 2;
        // The second stored row starts with 10, 20, 30, so image row 0 must start with 30 * 257,
        // 20 * 257, 10 * 257. This checks the row order and the channel order together.
        cases.push_back({ "24-bit: row 0 is the last stored row", s,
                          { { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { 10, 20, 30, 0, 0, 0, 255, 255, 255 } }, IS_TYPE_RGB,
                          { 30 * 257, 20 * 257, 10 * 257, 0, 0, 0, 65535, 65535, 65535 },
                          { 3 * 257, 2 * 257, 1 * 257, 6 * 257, 5 * 257, 4 * 257, 9 * 257, 8 * 257, 7 * 257 } });
    }
    {
        BMPRecipe s;
        s.width = 2;
        s.height = 1;
        s.bits = 8;
        s.palette = { { 0, 0, 255, 0 }, { 255, 255, 255, 0 } };
        s.coloursused = 2;
        // Index 0 is the entry blue 0, green 0, red 255 and must come out as 65535, 0, 0. With a
        // height of 1 the top and bottom rows are the same row.
        cases.push_back({ "8-bit palette of colours reads as RGB", s, { { 0, 1 } }, IS_TYPE_RGB,
                          { 65535, 0, 0, 65535, 65535, 65535 }, { 65535, 0, 0, 65535, 65535, 65535 } });
        s.palette = { { 85, 85, 85, 0 }, { 255, 255, 255, 0 } };
        // Grey samples count ink from white: level 85 gives 65535 - 85 * 257 = 43690, and white
        // gives 0. The palette's contents alone decide between grey and RGB, as the rest of the
        // recipe is unchanged.
        cases.push_back({ "8-bit palette of greys stays grey", s, { { 0, 1 } }, IS_TYPE_GREY, { 43690, 0 }, { 43690, 0 } });
    }
    {
        BMPRecipe s;
        s.width = 3;
        s.height = 1;
        s.bits = 16;
        s.compression = 3;
        s.masks = { 0xF800, 0x07E0, 0x001F };
        // The pixels are little-endian words: 0x00, 0xF8 is 0xF800, full red. Fields are shifted
        // up without filling the low bits, so a full 5-bit field is 31 * 8 = 248, or 63736, and
        // the full 6-bit green is 63 * 4 = 252, or 64764.
        cases.push_back({ "16-bit 5-6-5 bit fields", s, { { 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00 } }, IS_TYPE_RGB,
                          { 63736, 0, 0, 0, 64764, 0, 0, 0, 63736 }, { 63736, 0, 0, 0, 64764, 0, 0, 0, 63736 } });
        s.headersize = 56;
        cases.push_back({ "16-bit bit fields in a 56-byte header", s, { { 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00 } },
                          IS_TYPE_RGB, { 63736, 0, 0, 0, 64764, 0, 0, 0, 63736 },
                          { 63736, 0, 0, 0, 64764, 0, 0, 0, 63736 } });
    }
    {
        BMPRecipe s;
        s.width = 3;
        s.height = 1;
        s.bits = 16;
        // Without bit fields green has only 5 bits: 0x03E0 is full green and gives 63736 here, not
        // the 64764 of the 5-6-5 case.
        cases.push_back({ "16-bit uncompressed is 5-5-5", s, { { 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00 } }, IS_TYPE_RGB,
                          { 63736, 0, 0, 0, 63736, 0, 0, 0, 63736 }, { 63736, 0, 0, 0, 63736, 0, 0, 0, 63736 } });
    }
    {
        BMPRecipe s;
        s.width = 2;
        s.height = 1;
        s.bits = 32;
        cases.push_back({ "32-bit: the fourth byte is alpha, 0 included", s, { { 1, 2, 3, 0, 4, 5, 6, 255 } },
                          IS_TYPE_RGBA, { 3 * 257, 2 * 257, 257, 0, 6 * 257, 5 * 257, 4 * 257, 65535 },
                          { 3 * 257, 2 * 257, 257, 0, 6 * 257, 5 * 257, 4 * 257, 65535 } });
        // Writers that leave the fourth byte 0 everywhere mean no alpha at all.
        BMPRecipe tall = s;
        tall.height = 600; // beyond one block of stored rows
        std::vector<Bytes> zeros(600, Bytes{ 1, 2, 3, 0, 4, 5, 6, 0 });
        cases.push_back({ "32-bit whose fourth bytes are all 0 is opaque RGB", tall, zeros, IS_TYPE_RGB,
                          { 3 * 257, 2 * 257, 257, 6 * 257, 5 * 257, 4 * 257 },
                          { 3 * 257, 2 * 257, 257, 6 * 257, 5 * 257, 4 * 257 } });
        std::vector<Bytes> lastone = zeros;
        // With 600 bottom-up rows, stored row 599 is image row 0, so only the top row's last alpha
        // becomes 9 * 257. The byte lies outside the first 512 stored rows, so looking at those
        // alone would miss it.
        lastone[599][7] = 9; // one non-zero byte, in the last stored row: alpha after all
        cases.push_back({ "32-bit with one non-zero fourth byte keeps its alpha", tall, lastone, IS_TYPE_RGBA,
                          { 3 * 257, 2 * 257, 257, 0, 6 * 257, 5 * 257, 4 * 257, 9 * 257 },
                          { 3 * 257, 2 * 257, 257, 0, 6 * 257, 5 * 257, 4 * 257, 0 } });
        s.compression = 3;
        // These masks describe the same blue, green, red, alpha byte order as the uncompressed
        // case, hence the same expected samples.
        s.masks = { 0xFF0000, 0xFF00, 0xFF };
        cases.push_back({ "32-bit with the usual bit fields", s, { { 1, 2, 3, 0, 4, 5, 6, 255 } }, IS_TYPE_RGBA,
                          { 3 * 257, 2 * 257, 257, 0, 6 * 257, 5 * 257, 4 * 257, 65535 },
                          { 3 * 257, 2 * 257, 257, 0, 6 * 257, 5 * 257, 4 * 257, 65535 } });
    }
    {
        BMPRecipe s;
        s.width = 1;
        s.height = -2;
        // The negative height only signals the row order; the reader must report a height of 2,
        // because the loop below uses it to find the last row.
        cases.push_back({ "top-down: row 0 is the first stored row", s, { { 1, 2, 3 }, { 4, 5, 6 } }, IS_TYPE_RGB,
                          { 3 * 257, 2 * 257, 257 }, { 6 * 257, 5 * 257, 4 * 257 } });
    }
    {
        BMPRecipe s;
        s.headersize = 12;
        s.width = 2;
        s.height = 2;
        cases.push_back({ "OS/2 header, 24-bit", s, { { 1, 2, 3, 4, 5, 6 }, { 7, 8, 9, 10, 11, 12 } }, IS_TYPE_RGB,
                          { 9 * 257, 8 * 257, 7 * 257, 12 * 257, 11 * 257, 10 * 257 },
                          { 3 * 257, 2 * 257, 257, 6 * 257, 5 * 257, 4 * 257 } });
        s.bits = 8;
        s.palette = { { 0, 0, 0 }, { 60, 60, 60 } };
        // The entries are 3 bytes here, so a reader stepping by 4 would misread the second colour.
        // Index 0 is black, full ink at 65535, and index 1 is level 60, giving 65535 - 60 * 257 =
        // 50115.
        cases.push_back({ "OS/2 header, 3-byte palette entries", s, { { 0, 1 }, { 1, 0 } }, IS_TYPE_GREY,
                          { 65535 - 60 * 257, 65535 }, { 65535, 65535 - 60 * 257 } });
    }
    {
        BMPRecipe s;
        s.headersize = 64;
        s.width = 1;
        s.height = 1;
        cases.push_back({ "OS/2 2.x 64-byte header", s, { { 1, 2, 3 } }, IS_TYPE_RGB, { 3 * 257, 2 * 257, 257 },
                          { 3 * 257, 2 * 257, 257 } });
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, make_bmp(c.recipe, c.rows));
        ImageSource_BMP is(path.c_str());
        // The type is checked before any row is requested, so the search for non-zero alpha bytes
        // must be finished by the time the constructor returns.
        EXPECT_EQ(is.type, c.type);
        EXPECT_TRUE(is.randomaccess);
        // The last row is read before the first. In the 600-row cases these lie in different
        // blocks, so the reader has to move from stored row 0 to stored row 599.
        EXPECT_EQ(row_of(is, is.height - 1), c.bottom);
        EXPECT_EQ(row_of(is, 0), c.top);
    }
}

// A pixel count per metre times 0.0254 gives pixels per inch: 2835 makes 72.009 and 11811 makes
// 299.9994. The comparison is exact, so the reader must round to 72 and 300.
TEST(ImageSourceBMP, ResolutionFromPixelsPerMetre)
{
    TempDir dir;
    std::string path = dir.file("r.bmp");
    struct
    {
        int ppm;
        // The last value is 68371, whose low 16 bits are 2835, and it is expected to give 72 as
        // well. Zero stays 0 and gets no default.
        double res;
    } cases[] = { { 2835, 72 }, { 11811, 300 }, { 0, 0 }, { 0x10000 + 2835, 72 } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.ppm);
        BMPRecipe s;
        s.width = s.height = 1;
        s.xppm = c.ppm;
        // The vertical value stays fixed while the horizontal one varies, which shows that the two
        // are converted independently.
        s.yppm = 2835;
        write_file(path, make_bmp(s, { { 0, 0, 0 } }));
        ImageSource_BMP is(path.c_str());
        EXPECT_EQ(is.xres, c.res);
        EXPECT_EQ(is.yres, 72);
    }
}

TEST(ImageSourceBMP, RowsOutsideTheImageAreLogged)
{
    TempDir dir;
    std::string path = dir.file("r.bmp");
    BMPRecipe s;
    s.width = 1;
    s.height = 3;
    write_file(path, make_bmp(s, { { 1, 1, 1 }, { 2, 2, 2 }, { 3, 3, 3 } }));
    ImageSource_BMP is(path.c_str());
    const ISDataType *last = is.GetRow(1);
    LogCapture log(2);
    // Row 7 wraps round to 7 % 3 = 1, the row already fetched, so the same pointer comes back.
    // Clamping to the last row would have chosen row 2 instead. The warning counts rows from 1,
    // hence "row 8 of 3".
    EXPECT_EQ(is.GetRow(3 + 4), last);
    // Checked after the second call, since the pointer alone would not show that the buffer still
    // holds row 1. The neighbouring rows would give 3 * 257 or 1 * 257.
    EXPECT_EQ(last[0], 2 * 257);
    EXPECT_TRUE(log.Contains("ImageSource_BMP - Warning: row 8 of 3 requested.\n"));
}

TEST(ImageSourceBMP, ReadsBlocksOf512StoredRows)
{
    TempDir dir;
    std::string path = dir.file("tall.bmp");
    BMPRecipe s;
    s.width = 2;
    s.height = 600;
    s.bits = 8;
    s.palette = grey_palette();
    std::vector<Bytes> rows;
    for (int i = 0; i < 600; ++i)
        rows.push_back({ uint8_t(i % 256), uint8_t(255 - i % 256) });
    write_file(path, make_bmp(s, rows));
    // Capturing starts before the file is opened, so that blocks read by the constructor would be
    // counted too.
    LogCapture log;
    ImageSource_BMP is(path.c_str());
    for (int y = 0; y < 600; ++y) {
        const ISDataType *row = is.GetRow(y);
        // Image rows 0 to 87 come from stored rows 599 to 512, and the remaining rows from 511
        // down to 0.
        int stored = 599 - y;
        ASSERT_EQ(row[0], 65535 - (stored % 256) * 257);
        ASSERT_EQ(row[1], 65535 - (255 - stored % 256) * 257);
    }
    std::string text = log.Text();
    // Reading from top to bottom must load each block once, the higher one first. A reader that
    // fetched a block again for every row would still pass the sample checks above, but not this
    // count.
    EXPECT_EQ(count_of(text, "Reading BMP stored rows"), 2);
    size_t first = text.find("Reading BMP stored rows 512 to 599");
    size_t second = text.find("Reading BMP stored rows 0 to 511");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

// The constructor reports a refusal by throwing a const char *, and the exact text is compared.
// That way a file refused for the wrong reason fails the test as well.
TEST(ImageSourceBMP, RefusesWhatItDoesNotRead)
{
    TempDir dir;
    std::string path = dir.file("bad.bmp");
    BMPRecipe plain;
    plain.width = 2;
    plain.height = 2;
    std::vector<Bytes> rows = { { 1, 2, 3, 4, 5, 6 }, { 1, 2, 3, 4, 5, 6 } };
    Bytes good = make_bmp(plain, rows);

    struct Case
    {
        const char *name;
        Bytes bytes;
        const char *message;
    };
    std::vector<Case> cases;
    // Each variant starts from a fresh copy of the plain 2 x 2 24-bit recipe, so changes do not
    // carry over between cases. The rows are passed separately because their length depends on the
    // bit depth.
    auto variant = [&](std::function<void(BMPRecipe &)> change, std::vector<Bytes> r) {
        BMPRecipe s = plain;
        change(s);
        return make_bmp(s, r);
    };
    cases.push_back({ "not BM", Bytes(60, 'x'), "Not a BMP file!" });
    cases.push_back({ "empty", Bytes(), "Not a BMP file!" });
    cases.push_back({ "1-bit", variant([](BMPRecipe &s) { s.bits = 1; s.palette = grey_palette(); s.palette.resize(2); }, { { 0x80 }, { 0x40 } }),
                      "BMP loader doesn't yet support Indexed Colour" });
    cases.push_back({ "4-bit", variant([](BMPRecipe &s) { s.bits = 4; s.palette = grey_palette(); s.palette.resize(16); }, { { 0x12 }, { 0x34 } }),
                      "BMP loader doesn't yet support Indexed Colour" });
    cases.push_back({ "V5 header", variant([](BMPRecipe &s) { s.headersize = 124; }, rows), "Unknown header type" });
    // The single row is a complete RLE8 stream: two pixels of index 0, end of line, two pixels of
    // index 1, end of bitmap. The compression is thus the only ground for refusal.
    cases.push_back({ "RLE8", variant([](BMPRecipe &s) { s.bits = 8; s.compression = 1; s.palette = grey_palette(); },
                                      { { 2, 0, 0, 0, 2, 1, 0, 1 } }),
                      "BMP loader doesn't support compressed bitmaps" });
    cases.push_back({ "embedded PNG", variant([](BMPRecipe &s) { s.compression = 5; }, rows),
                      "BMP loader doesn't support compressed bitmaps" });
    // Compression 3 means bit fields after a 40-byte header but Huffman coding in the 64-byte OS/2
    // header, so the reader must take the header size into account.
    cases.push_back({ "OS/2 2.x Huffman", variant([](BMPRecipe &s) { s.headersize = 64; s.compression = 3; }, rows),
                      "BMP loader doesn't support compressed bitmaps" });
    cases.push_back({ "32-bit with other bit fields",
                      variant([](BMPRecipe &s) { s.bits = 32; s.compression = 3; s.masks = { 0xFF, 0xFF00, 0xFF0000 }; },
                              { Bytes(8, 1), Bytes(8, 1) }),
                      "BMP loader doesn't support this bit-field layout" });
    cases.push_back({ "zero width", variant([](BMPRecipe &s) { s.width = 0; }, rows), "BMP file gives an invalid image size" });
    cases.push_back({ "zero height", variant([](BMPRecipe &s) { s.height = 0; }, {}), "BMP file gives an invalid image size" });
    cases.push_back({ "negative width", variant([](BMPRecipe &s) { s.width = -5; }, rows), "BMP file gives an invalid image size" });
    cases.push_back({ "huge width", variant([](BMPRecipe &s) { s.width = 0x7FFFFFFF; }, rows), "BMP image is too large to read" });
    cases.push_back({ "palette beyond the end",
                      variant([](BMPRecipe &s) { s.bits = 8; s.coloursused = 200; s.dataoffset = 60; }, { { 0, 0 }, { 0, 0 } }),
                      "BMP palette lies beyond the end of the file" });
    // 30 bytes cover the 14-byte file header and only 16 of the 40 bytes of the info header.
    cases.push_back({ "header cut short", Bytes(good.begin(), good.begin() + 30), "BMP file is truncated" });
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.bytes);
        try {
            ImageSource_BMP is(path.c_str());
            ADD_FAILURE() << "no exception";
        } catch (const char *m) {
            EXPECT_STREQ(m, c.message);
        }
    }
    try {
        ImageSource_BMP is(dir.file("missing.bmp").c_str());
        ADD_FAILURE() << "no exception";
    } catch (const char *m) {
        EXPECT_STREQ(m, "Can't open file!");
    }
    // The last row's padding may be missing; the short read is only logged.
    write_file(path, Bytes(good.begin(), good.end() - 2));
    LogCapture log(0);
    ImageSource_BMP is(path.c_str());
    // Each 6-byte row is padded to 8, so the 2 bytes cut off are padding of the last stored row.
    // That is image row 0, whose first red sample must still arrive intact.
    EXPECT_EQ(is.GetRow(0)[0], 3 * 257);
}
