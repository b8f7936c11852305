// Inputs that are not what they claim: damaged data comes out blank (no ink, in every colour
// model) and is reported by row; headers claiming far more data than the file holds are
// refused at once; embedded profiles that do not fit the image are dropped with a notice;
// 4-sample JPEGs are inverted only when Adobe's marker says so.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <memory>
#include <tiffio.h>
#include "cms/cmsprofile.h"
#include "imagefiles/imagesource_bmp.h"
#include "imagefiles/imagesource_jpeg.h"
#include "imagefiles/imagesource_tiff.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/readerreport.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

// Pairs of first and last row, counted from 0 with both ends included: { 4, 7 } is four rows.
typedef std::vector<std::pair<int, int> > Ranges;

// Overwrites strip or tile number index of a TIFF file with bytes no codec accepts.
void spoil_piece(const std::string &path, int index)
{
    uint64_t offset = 0, count = 0;
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    // A fatal assertion in a helper returns from the helper only; the calling test carries on and
    // fails at its later checks.
    ASSERT_NE(tif, nullptr);
    uint64_t *offsets = nullptr, *counts = nullptr;
    bool tiled = TIFFIsTiled(tif);
    // Libtiff hands out pointers to arrays that belong to the open file, so the two values needed
    // are copied before TIFFClose.
    TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
    offset = offsets[index];
    count = counts[index];
    TIFFClose(tif);
    // The bytes are replaced in place and the length stays the same, so the file's offsets still
    // point at the right data.
    Bytes file = read_file(path);
    for (uint64_t i = 0; i < count; ++i)
        file[offset + i] = 0xFF;
    write_file(path, file);
}

Bytes cut(const Bytes &b, size_t keep)
{
    // The limit keeps the end iterator inside the buffer when more bytes are asked for than there
    // are.
    return Bytes(b.begin(), b.begin() + long(std::min(keep, b.size())));
}

// Each row either blank (as the type's no ink) or not blank at all.
void expect_blank_rows(ImageSource &is, const Ranges &damaged)
{
    // Intact rows must differ from this row, so a recipe's samples may not happen to look like
    // blank paper; otherwise a good row would fail the test.
    std::vector<ISDataType> blank(size_t(is.width) * size_t(is.samplesperpixel));
    reader_blank_row(blank.data(), is.width, is.type, is.samplesperpixel);
    for (int y = 0; y < is.height; ++y) {
        bool inside = false;
        for (auto &r : damaged)
            inside = inside || (y >= r.first && y <= r.second);
        // GetRow is called twice for the same row, and both calls have to return the same buffer
        // for the two pointers to form a range.
        std::vector<ISDataType> row(is.GetRow(y), is.GetRow(y) + blank.size());
        if (inside)
            EXPECT_EQ(row, blank) << "row " << y;
        else
            EXPECT_NE(row, blank) << "row " << y;
    }
}

// Builds a profile that has a header and no tags: enough to announce itself as CMYK, which is what
// the misfit test needs.
Bytes cmyk_profile_bytes()
{
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsUInt32Number n = 0;
    // Called with a null buffer, lcms only reports the size needed; the second call fills a buffer
    // of that size.
    cmsSaveProfileToMem(p, nullptr, &n);
    Bytes out(n);
    cmsSaveProfileToMem(p, out.data(), &n);
    cmsCloseProfile(p);
    return out;
}

// The file without its Adobe APP14 segment.
Bytes without_adobe_marker(const Bytes &jpeg)
{
    // Walks the segments after the two-byte start marker. A segment is 0xFF, a marker byte and a
    // big-endian length that counts itself but not the marker. With length 14 at offset 20, the
    // next segment starts at 20 + 2 + 14 = 36.
    for (size_t i = 2; i + 4 < jpeg.size() && jpeg[i] == 0xFF;) {
        size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == 0xEE) {
            Bytes out(jpeg.begin(), jpeg.begin() + long(i));
            out.insert(out.end(), jpeg.begin() + long(i + 2 + length), jpeg.end());
            return out;
        }
        // After a start-of-scan header comes entropy-coded data, which has no lengths to follow,
        // so the walk ends here.
        if (jpeg[i + 1] == 0xDA)
            break;
        i += 2 + length;
    }
    // The failure is recorded, but the input is returned unchanged so that the caller still has a
    // file to work with.
    ADD_FAILURE() << "no APP14 marker";
    return jpeg;
}

} // namespace

TEST(DamagedInput, TIFFStripsAndTilesThatDoNotDecodeAreBlankInEveryModel)
{
    TempDir dir;
    // Twelve rows in strips of four make three strips, and strip n covers rows 4n to 4n + 3:
    // spoiling strip 2 costs rows 8 to 11.
    auto recipe = [](int bits, int spp, int photometric) {
        TIFFRecipe r;
        r.width = 8;
        r.height = 12;
        r.bits = bits;
        r.spp = spp;
        r.photometric = photometric;
        r.rowsperstrip = 4;
        // Compression matters here: in an uncompressed strip the 0xFF bytes would be read as
        // ordinary samples and nothing would count as damaged.
        r.compression = COMPRESSION_ADOBE_DEFLATE;
        // One bit holds just 0 or 1, so bi-level rows alternate. The deeper samples start at 100,
        // which keeps intact rows from matching a blank one.
        r.sample = [bits](int x, int, int s) { return bits == 1 ? unsigned(x % 2) : unsigned(100 + x + s); };
        return r;
    };
    struct Case
    {
        const char *name;
        TIFFRecipe recipe;
        int piece;      // the strip or tile spoilt
        Ranges damaged; // rows expected blank
    };
    std::vector<Case> cases = {
        { "grey min-is-black", recipe(8, 1, PHOTOMETRIC_MINISBLACK), 1, { { 4, 7 } } },
        { "16-bit grey min-is-white", recipe(16, 1, PHOTOMETRIC_MINISWHITE), 2, { { 8, 11 } } },
        { "bi-level", recipe(1, 1, PHOTOMETRIC_MINISBLACK), 0, { { 0, 3 } } },
        { "RGB is white, never black", recipe(8, 3, PHOTOMETRIC_RGB), 1, { { 4, 7 } } },
        { "CMYK has no ink", recipe(8, 4, PHOTOMETRIC_SEPARATED), 1, { { 4, 7 } } },
    };
    TIFFRecipe rgba = recipe(16, 4, PHOTOMETRIC_RGB);
    rgba.extrasamples = { EXTRASAMPLE_UNASSALPHA };
    cases.push_back({ "16-bit RGB+alpha is opaque white", rgba, 1, { { 4, 7 } } });
    TIFFRecipe tiles = recipe(8, 3, PHOTOMETRIC_RGB);
    tiles.width = 32;
    tiles.height = 32;
    tiles.tilewidth = 16;
    tiles.tilelength = 16;
    // The image is two by two tiles and number 3 is the bottom right one. Rows 16 to 31 are
    // expected blank over their full width, including the half that decoded.
    cases.push_back({ "a tile spoils its row of tiles", tiles, 3, { { 16, 31 } } });
    TIFFRecipe planes = recipe(8, 4, PHOTOMETRIC_SEPARATED);
    planes.planar = PLANARCONFIG_SEPARATE;
    // Each plane has three strips, stored one plane after another, so index 10 is the second strip
    // of the fourth plane. Losing one ink out of four blanks the whole rows.
    cases.push_back({ "one plane of a planar strip", planes, 3 * 3 + 1, { { 4, 7 } } });

    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("damaged.tif");
        write_tiff(path, c.recipe);
        spoil_piece(path, c.piece);
        ImageSource_TIFF is(path.c_str());
        // Reads every row before the report is compared, so the ranges cover the entire image.
        expect_blank_rows(is, c.damaged);
        ASSERT_TRUE(is.GetReport());
        EXPECT_EQ(is.GetReport()->DamagedRows(), c.damaged);
    }

    // A codec that only warns (libjpeg inside a TIFF meeting corrupt data) still made up
    // the rows: they are damaged too.
    TIFFRecipe jpeg = recipe(8, 1, PHOTOMETRIC_MINISBLACK);
    jpeg.width = 64;
    jpeg.height = 48;
    // Strips of 16 rows put the second strip, the one spoilt below, at rows 16 to 31.
    jpeg.rowsperstrip = 16;
    jpeg.compression = COMPRESSION_JPEG;
    jpeg.sample = [](int x, int y, int) { return unsigned((x * 7 + y * 13) % 256); };
    {
        std::string path = dir.file("jpeg.tif");
        write_tiff(path, jpeg);
        TIFF *tif = TIFFOpen(path.c_str(), "r");
        uint64_t *offsets = nullptr, *counts = nullptr;
        TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
        TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
        uint64_t offset = offsets[1], count = counts[1];
        TIFFClose(tif);
        // The strip's last two bytes, where a JPEG stream has its end marker, are left alone. The
        // filler 0x55 contains no 0xFF, so it cannot form a marker by accident.
        Bytes bytes = read_file(path);
        // The entropy data's second half: the strip's header still reads.
        for (uint64_t i = count / 2; i < count - 2; ++i)
            bytes[offset + i] = 0x55;
        write_file(path, bytes);
        ImageSource_TIFF is(path.c_str());
        expect_blank_rows(is, { { 16, 31 } });
    }

    // Uncompressed data a little short of the claim (8 x 12 grey, 96 bytes, in one strip
    // that holds 50): the strip is damaged.
    std::string path = dir.file("short.tif");
    // Entries are tag, field type, count and value. The 50 bytes present would fill six rows of 8,
    // but all twelve rows share one strip, so all of them are expected blank.
    write_file(path, make_raw_tiff({ { 256, 4, 1, 8 }, { 257, 4, 1, 12 }, { 258, 3, 1, 8 }, { 259, 3, 1, 1 },
                                     { 262, 3, 1, 1 }, { 273, 4, 1, RAW_DATA_OFFSET }, { 277, 3, 1, 1 },
                                     { 278, 4, 1, 12 }, { 279, 4, 1, 96 } },
                                   Bytes(50, 9)));
    ImageSource_TIFF is(path.c_str());
    expect_blank_rows(is, { { 0, 11 } });
    // Messages count rows from 1 while the ranges count from 0, so rows 0 to 11 read as 1-12.
    EXPECT_EQ(is.GetReport()->DamageMessage(), "rows 1-12 could not be read (damaged data)");
}

TEST(DamagedInput, JPEGEndingEarlyIsBlankFromWhereTheDataStops)
{
    TempDir dir;
    for (int components : { 1, 3, 4 }) {
        SCOPED_TRACE(components);
        JPEGRecipe r;
        r.width = 32;
        r.height = 256;
        r.components = components;
        r.quality = 90;
        // Values run from 60 to 109, well away from 0 and 255, so no intact row comes close to a
        // blank one.
        r.sample = [](int x, int y, int c) { return unsigned(60 + (x + y + c) % 50); };
        Bytes good = make_jpeg(r);
        std::string path = dir.file("cut.jpg");
        write_file(path, cut(good, good.size() / 2));
        ImageSource_JPEG is(path.c_str());
        // The rows are fetched first because the report is complete only when the reader has met
        // the end of the data.
        for (int y = 0; y < is.height; ++y)
            is.GetRow(y);
        Ranges rows = is.GetReport()->DamagedRows();
        ASSERT_EQ(rows.size(), 1u);
        // Where half of the file's bytes run out depends on the compression, so the first lost row
        // is only bounded loosely. The end is exact: nothing after the stop can be recovered.
        EXPECT_GT(rows[0].first, 32);
        EXPECT_LT(rows[0].first, 224);
        EXPECT_EQ(rows[0].second, 255);
        // A fresh reader checks that the rows reported are the same rows whose pixels come out
        // blank.
        ImageSource_JPEG again(path.c_str());
        expect_blank_rows(again, rows);
    }

    // A progressive file reads all its scans at the start: cut short, all of it is damaged.
    JPEGRecipe p;
    p.width = 32;
    p.height = 32;
    p.progressive = true;
    p.sample = [](int x, int y, int c) { return unsigned(40 + x + y + c); };
    Bytes good = make_jpeg(p);
    // Finds the last start-of-scan marker. Within entropy-coded data a 0xFF byte is followed by a
    // zero, so the pair FF DA does not turn up there by chance.
    size_t lastscan = 0;
    for (size_t i = 0; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xDA)
            lastscan = i;
    ASSERT_GT(lastscan, 0u);
    // The cut keeps the two marker bytes, the scan header by its own length field, and four bytes
    // of data. For a scan at 1000 with a header length of 8 that is 1000 + 2 + 8 + 4 = 1014 bytes.
    std::string path = dir.file("progressive.jpg");
    // Inside the last scan's data, past its header.
    write_file(path, cut(good, lastscan + 2 + (size_t(good[lastscan + 2]) << 8 | good[lastscan + 3]) + 4));
    ImageSource_JPEG is(path.c_str());
    expect_blank_rows(is, { { 0, 31 } });
    EXPECT_EQ(is.GetReport()->DamageMessage(), "rows 1-32 could not be read (damaged data)");

    // An intact file reports nothing.
    write_file(path, good);
    ImageSource_JPEG whole(path.c_str());
    // With no damaged ranges given, every row has to differ from a blank one.
    expect_blank_rows(whole, {});
    EXPECT_FALSE(whole.GetReport()->Damaged());
}

TEST(DamagedInput, BMPShortOfPixelDataIsBlankWhereRowsAreMissing)
{
    TempDir dir;
    // Stored bottom-up: only the first two stored rows (image rows 5 and 4) are in the file.
    struct
    {
        const char *name;
        int bits;
        int bytesperpixel;
    } cases[] = { { "24-bit", 24, 3 }, { "8-bit palette", 8, 1 }, { "32-bit", 32, 4 } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        BMPRecipe b;
        b.width = 4;
        b.height = 6;
        b.bits = c.bits;
        // An identity grey palette, so the stored index 77 comes out as a mid grey and not as
        // blank white.
        if (c.bits == 8)
            for (int i = 0; i < 256; ++i)
                b.palette.push_back({ uint8_t(i), uint8_t(i), uint8_t(i), 0 });
        std::vector<Bytes> rows(6, Bytes(size_t(4 * c.bytesperpixel), 77));
        Bytes file = make_bmp(b, rows);
        // BMP rows are padded to a multiple of four bytes: (12 + 3) / 4 * 4 = 12 for four 24-bit
        // pixels.
        size_t stride = size_t((4 * c.bytesperpixel + 3) / 4 * 4);
        std::string path = dir.file("short.bmp");
        // Keeps the headers, two full rows and one byte of the third. At 24 bits that is 25 of the
        // 72 pixel bytes; the stray byte must not make image row 3 count as present.
        write_file(path, cut(file, file.size() - 6 * stride + 2 * stride + 1));
        ImageSource_BMP is(path.c_str());
        expect_blank_rows(is, { { 0, 3 } });
        EXPECT_EQ(is.GetReport()->DamageMessage(), "rows 1-4 could not be read (damaged data)");
    }
}

TEST(DamagedInput, HeadersClaimingFarMoreThanTheFileHoldsAreRefusedAtOnce)
{
    TempDir dir;
    // 100000 x 100000 uncompressed grey in a file of a few hundred bytes.
    std::string tiff = dir.file("claims.tif");
    write_file(tiff, make_raw_tiff({ { 256, 4, 1, 100000 }, { 257, 4, 1, 100000 }, { 258, 3, 1, 8 },
                                     { 259, 3, 1, 1 }, { 262, 3, 1, 1 }, { 273, 4, 1, RAW_DATA_OFFSET },
                                     { 277, 3, 1, 1 }, { 278, 4, 1, 1 }, { 279, 4, 1, 4 } },
                                   { 1, 2, 3, 4 }));
    BMPRecipe b;
    b.width = 2;
    b.height = 1000000;
    std::string bmp = dir.file("claims.bmp");
    // One row of data is supplied for a height of a million. The 6 bytes of a row are padded to 8,
    // which gives the 8000000 bytes in the expected message.
    write_file(bmp, make_bmp(b, { Bytes(6, 1) }));
    struct
    {
        std::string path;
        std::string claim;
    } cases[] = {
        { tiff, ": the header claims 100000 x 100000 pixels (10000000000 bytes of pixel data), but the file holds only " },
        { bmp, ": the header claims 2 x 1000000 pixels (8000000 bytes of pixel data), but the file holds only " },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Refused by the dispatch itself: the GdkPixbuf reader gets no second try.
        LogCapture log(2);
        // If the load did succeed, the image is deleted and the failure recorded, so the test
        // neither leaks nor passes silently.
        try {
            delete ISLoadImage(c.path.c_str());
            ADD_FAILURE() << "no exception";
        } catch (const char *m) {
            // Position 0 means the message begins with the path and the claim. The real file size
            // follows and is left out of the comparison.
            EXPECT_EQ(std::string(m).find(c.path + c.claim), 0u) << m;
        }
        EXPECT_FALSE(log.Contains("falling back"));
    }
}

TEST(DamagedInput, ProfilesThatDoNotFitTheImageAreDroppedWithANotice)
{
    TempDir dir;
    // A real RGB profile, a bare CMYK one, and 600 bytes that are no profile at all.
    Bytes srgb = srgb_profile_bytes(), cmyk = cmyk_profile_bytes(), rubbish(600, 0x42);
    struct Case
    {
        const char *name;
        std::string file;
        Bytes icc;
        int components;
        const char *notice; // none: the profile is kept
    };
    const char *grey = "its embedded colour profile does not fit the image; using the default grey profile";
    const char *rgb = "its embedded colour profile does not fit the image; using the default RGB profile";
    const char *cmykn = "its embedded colour profile does not fit the image; using the default CMYK profile";
    Case cases[] = {
        { "sRGB in a grey TIFF", "p.tif", srgb, 1, grey },
        { "lcms cannot open it", "p.tif", rubbish, 3, rgb },
        { "sRGB in an RGB TIFF fits", "p.tif", srgb, 3, nullptr },
        { "CMYK profile in an RGB JPEG", "p.jpg", cmyk, 3, rgb },
        { "sRGB in a CMYK JPEG", "p.jpg", srgb, 4, cmykn },
        { "sRGB in a grey JPEG", "p.jpg", srgb, 1, grey },
        { "sRGB in an RGB JPEG fits", "p.jpg", srgb, 3, nullptr },
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.file);
        if (c.file == "p.tif") {
            TIFFRecipe r;
            r.spp = c.components;
            // The TIFF cases use one or three components, so two photometric values are enough.
            r.photometric = c.components == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
            r.icc = c.icc;
            r.sample = [](int x, int, int) { return unsigned(x * 40); };
            write_tiff(path, r);
        } else {
            JPEGRecipe r;
            r.components = c.components;
            r.markers = icc_chunks(c.icc, 1);
            write_file(path, make_jpeg(r));
        }
        std::unique_ptr<ImageSource> is(ISLoadImage(path.c_str()));
        // Our own reader read it: the misfit no longer sends it to the GdkPixbuf reader.
        EXPECT_TRUE(dynamic_cast<ImageSource_TIFF *>(is.get()) || dynamic_cast<ImageSource_JPEG *>(is.get()));
        // A profile that fits must leave this list empty; a misfit adds exactly one entry, which
        // names the default used in its place.
        std::vector<const char *> notices = is->GetReport()->Notices();
        if (c.notice) {
            EXPECT_FALSE(is->GetEmbeddedProfile());
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_STREQ(notices[0], c.notice);
        } else {
            EXPECT_TRUE(is->GetEmbeddedProfile());
            EXPECT_TRUE(notices.empty());
        }
        // Pixels must still be readable, whether the profile was kept or dropped.
        is->GetRow(0);
    }
}

TEST(DamagedInput, FourSampleJPEGIsInvertedOnlyWithAdobesMarker)
{
    TempDir dir;
    JPEGRecipe r;
    r.components = 4;
    // Full, empty and a middle value, so an inversion shows in each of them; the fourth sample
    // repeats the third.
    r.sample = [](int, int, int c) { return unsigned(c == 0 ? 255 : c == 1 ? 0 : 200); };
    Bytes adobe = make_jpeg(r);
    struct
    {
        const char *name;
        Bytes bytes;
        // Values on the 16-bit scale, where an 8-bit value is multiplied by 257. With the marker,
        // 200 becomes 255 - 200 = 55, so 55 * 257 = 14135; without it, 200 * 257 = 51400.
        std::vector<int> expected;
    } cases[] = {
        { "Adobe marker: stored inverted", adobe, { 0, 65535, 55 * 257 } },
        { "no marker: taken as stored", without_adobe_marker(adobe), { 65535, 0, 200 * 257 } },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("cmyk.jpg");
        write_file(path, c.bytes);
        ImageSource_JPEG is(path.c_str());
        ASSERT_EQ(is.type, IS_TYPE_CMYK);
        const ISDataType *row = is.GetRow(0);
        // Compares the first three samples, allowing three 8-bit steps (771) for what the lossy
        // coding changes.
        for (int s = 0; s < 3; ++s)
            EXPECT_NEAR(row[s], c.expected[size_t(s)], 3 * 257) << "sample " << s;
    }
}
