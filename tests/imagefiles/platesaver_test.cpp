// The plate writer, its files read back with libtiff and libpng: grey is 255 minus the ink,
// a set bit of a 1-bit plate is ink, the resolution and the clipping-path block are kept,
// no profile is written, and a refused file names its plate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include "cms/cmsprofile.h"
#include "imagefiles/platesaver.h"
#include "imagesource/writefailure.h"
#include "tests/fixtures/testfixtures.h"

namespace
{

// Colour coverage rises along the row, black down the rows.
TestSource *plates_source(int w, int h)
{
    // Both ramps wrap at 65536, so they restart several times: column 15 gives 61485 and column 16
    // gives 48, row 7 gives 64211 and row 8 gives 7848. The grey TIFF and PNG tests repeat these
    // formulas for the values they expect, so a change here must be made there too.
    TestSource *s = new TestSource(w, h, IS_TYPE_DEVICEN, 2, [](int r, int x, int p) {
        return ISDataType(p == 0 ? (x * 4099) % 65536 : (r * 9173) % 65536);
    });
    s->xres = 600.0;
    s->yres = 300.0;
    // The size passed on counts the terminating null, which lets the TIFF test compare the tag
    // read back as a C string.
    const char block[] = "8BIM clipping path";
    s->AttachParasite(new ISParasite(block, sizeof(block), ISPARASITE_PHOTOSHOP, -1));
    return s;
}

// Holds a plate open for reading as long as it lives. tif is null when libtiff could not open the
// file, so the tests assert it before they ask for tags or rows.
struct TIFFPlate
{
    explicit TIFFPlate(const std::string &name) : tif(TIFFOpen(name.c_str(), "r")) {}
    ~TIFFPlate()
    {
        if (tif)
            TIFFClose(tif);
    }
    // Fits tags that libtiff hands back as one 16-bit value. A tag absent from the file gives
    // libtiff's default, or 0 where it has none.
    uint16_t Tag16(ttag_t tag)
    {
        uint16_t v = 0;
        TIFFGetFieldDefaulted(tif, tag, &v);
        return v;
    }
    // One decoded row, packed as in the file: 70 bytes for 70 grey pixels, 17 for 131 one-bit
    // pixels. The tests ask for rows from the top down, the order in which compressed strips
    // decode.
    std::vector<unsigned char> Row(int r)
    {
        std::vector<unsigned char> row(size_t(TIFFScanlineSize(tif)));
        EXPECT_EQ(1, TIFFReadScanline(tif, row.data(), uint32_t(r)));
        return row;
    }
    TIFF *tif;
};

}

TEST(PlateSaver, GreyTIFFPlatesAreWhiteWithoutInk)
{
    TempDir dir;
    std::vector<std::string> names = {dir.file("a-Ink.tif"), dir.file("a-Black.tif")};
    for (int compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE}) {
        {
            // The inner scope destroys the saver before its files are opened for reading. The
            // second compression writes over the files of the first.
            PlateSaver saver(names, plates_source(70, 130), PlateSaver::PLATE_TIFF, false,
                             compression);
            EXPECT_TRUE(saver.Save());
        }
        for (int p = 0; p < 2; ++p) {
            TIFFPlate t(names[size_t(p)]);
            ASSERT_TRUE(t.tif);
            EXPECT_EQ(PHOTOMETRIC_MINISBLACK, t.Tag16(TIFFTAG_PHOTOMETRIC));
            EXPECT_EQ(8, t.Tag16(TIFFTAG_BITSPERSAMPLE));
            EXPECT_EQ(1, t.Tag16(TIFFTAG_SAMPLESPERPIXEL));
            EXPECT_EQ(compression, t.Tag16(TIFFTAG_COMPRESSION));
            // Starting from 0 makes a missing resolution tag fail the comparison below.
            float xres = 0, yres = 0;
            TIFFGetField(t.tif, TIFFTAG_XRESOLUTION, &xres);
            TIFFGetField(t.tif, TIFFTAG_YRESOLUTION, &yres);
            EXPECT_EQ(600.0f, xres);
            EXPECT_EQ(300.0f, yres);
            uint32_t count = 0;
            void *data = nullptr;
            EXPECT_FALSE(TIFFGetField(t.tif, TIFFTAG_ICCPROFILE, &count, &data));
            ASSERT_TRUE(TIFFGetField(t.tif, TIFFTAG_PHOTOSHOP, &count, &data));
            EXPECT_EQ(std::string("8BIM clipping path"), static_cast<const char *>(data));
            for (int r = 0; r < 130; ++r) {
                std::vector<unsigned char> row = t.Row(r);
                for (int x = 0; x < 70; ++x) {
                    // Plate 0 varies by column and plate 1 by row, so swapped plates would not
                    // pass. Column 10 of plate 0 has coverage 40990, whose high byte is 160, so
                    // the grey is 95.
                    int coverage = p == 0 ? (x * 4099) % 65536 : (r * 9173) % 65536;
                    ASSERT_EQ(255 - (coverage >> 8), row[size_t(x)]) << p << " " << r << " " << x;
                }
            }
        }
    }
}

TEST(PlateSaver, BilevelTIFFPlatesSetABitForInk)
{
    TempDir dir;
    std::vector<std::string> names = {dir.file("b-Ink.tif"), dir.file("b-Black.tif")};
    // Two pixels in five carry ink, the pattern moving by three from row to row and by one between
    // plates. Coverage is either none or full, so the expected bit does not depend on where
    // between them the writer puts its threshold.
    auto dots = [](int r, int x, int p) { return ISDataType(((x + r * 3 + p) % 5) < 2 ? 65535 : 0); };
    for (int compression : {COMPRESSION_CCITTFAX4, COMPRESSION_NONE}) {
        {
            TestSource *src = new TestSource(131, 70, IS_TYPE_DEVICEN, 2, dots);
            PlateSaver saver(names, src, PlateSaver::PLATE_TIFF, true, compression);
            EXPECT_TRUE(saver.Save());
        }
        for (int p = 0; p < 2; ++p) {
            TIFFPlate t(names[size_t(p)]);
            ASSERT_TRUE(t.tif);
            // With this photometric 0 is white, so a set bit prints as ink, the reverse of the
            // grey plates.
            EXPECT_EQ(PHOTOMETRIC_MINISWHITE, t.Tag16(TIFFTAG_PHOTOMETRIC));
            EXPECT_EQ(1, t.Tag16(TIFFTAG_BITSPERSAMPLE));
            EXPECT_EQ(compression, t.Tag16(TIFFTAG_COMPRESSION));
            for (int r = 0; r < 70; ++r) {
                std::vector<unsigned char> row = t.Row(r);
                // The leftmost pixel is the highest bit of its byte. The width is no multiple of
                // 8: pixel 130 is bit 5 of byte 16, and the last five bits of the row are padding
                // left unchecked.
                for (int x = 0; x < 131; ++x)
                    ASSERT_EQ(dots(r, x, p) != 0, (row[size_t(x / 8)] >> (7 - x % 8)) & 1)
                        << p << " " << r << " " << x;
            }
        }
    }
}

TEST(PlateSaver, PNGPlatesReadBackWithLibpng)
{
    TempDir dir;
    std::vector<std::string> names = {dir.file("c-Ink.png"), dir.file("c-Black.png")};
    for (bool bits1 : {false, true}) {
        {
            PlateSaver saver(names, plates_source(70, 130), PlateSaver::PLATE_PNG, bits1,
                             COMPRESSION_NONE);
            EXPECT_TRUE(saver.Save());
        }
        for (int p = 0; p < 2; ++p) {
            // libpng's simplified reader needs the structure zeroed and its version set before the
            // first call.
            png_image image = {};
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_file(&image, names[size_t(p)].c_str()));
            EXPECT_EQ(70u, image.width);
            EXPECT_EQ(130u, image.height);
            // Asking for 8-bit grey makes libpng expand the 1-bit plates to 0 and 255, so both
            // depths are checked as one byte per pixel.
            image.format = PNG_FORMAT_GRAY;
            std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
            ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
            for (int r = 0; r < 130; r += 9)
                for (int x = 0; x < 70; ++x) {
                    int coverage = p == 0 ? (x * 4099) % 65536 : (r * 9173) % 65536;
                    // One-bit plates turn to ink at half coverage: column 7 of plate 0 has 28693
                    // and stays 255, column 8 has 32792 and becomes 0. At 8 bits column 8 is 127.
                    int want = bits1 ? (coverage >= 32768 ? 0 : 255) : 255 - (coverage >> 8);
                    ASSERT_EQ(want, pixels[size_t(r) * 70 + x]) << bits1 << " " << p << " " << r;
                }
        }
    }
}

TEST(PlateSaver, ARefusedFileNamesItsPlate)
{
    TempDir dir;
    std::vector<std::string> names = {dir.file("d-Ink.tif"), dir.file("missing/d-Black.tif")};
    try {
        // Save is not called, so the constructor itself has to throw when it cannot open a plate.
        PlateSaver saver(names, plates_source(10, 10), PlateSaver::PLATE_TIFF, false,
                         COMPRESSION_NONE);
        FAIL() << "opened a file in a missing folder";
    } catch (const WriteFailure &f) {
        EXPECT_EQ(ENOENT, f.error);
        // Plates are counted from 0, so this is the black one.
        EXPECT_EQ(1, f.file);
    }
    // One name for a source of two plates is refused with a message, not a WriteFailure.
    EXPECT_THROW(PlateSaver({dir.file("e.tif")}, plates_source(10, 10), PlateSaver::PLATE_TIFF,
                            false, COMPRESSION_NONE),
                 const char *);
}

TEST(PlateSaver, StripsEncodedApartAreTheBytesLibtiffWritesInOne)
{
    // Tall enough for several groups of strips, so rows are pulled while others are encoded.
    const int w = 301, h = 1300;
    auto dots = [](int r, int x, int p) {
        return ISDataType(((x * 7 + r * 3 + p * 11) % 13) < 5 ? 65535 : 0);
    };
    TempDir dir;
    for (int compression : {COMPRESSION_CCITTFAX4, COMPRESSION_LZW}) {
        SCOPED_TRACE(compression);
        std::vector<std::string> names = {dir.file("g-Ink.tif"), dir.file("g-Black.tif")};
        {
            PlateSaver saver(names, new TestSource(w, h, IS_TYPE_DEVICEN, 2, dots, false),
                             PlateSaver::PLATE_TIFF, true, compression);
            EXPECT_TRUE(saver.Save());
        }
        for (int p = 0; p < 2; ++p) {
            // The same plate through libtiff's own encoder, strip after strip.
            std::string reference = dir.file("reference.tif");
            TIFF *ref = TIFFOpen(reference.c_str(), "w");
            ASSERT_TRUE(ref);
            TIFFSetField(ref, TIFFTAG_IMAGEWIDTH, uint32_t(w));
            TIFFSetField(ref, TIFFTAG_IMAGELENGTH, uint32_t(h));
            TIFFSetField(ref, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(ref, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(ref, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(ref, TIFFTAG_ROWSPERSTRIP, 64);
            TIFFSetField(ref, TIFFTAG_COMPRESSION, compression);
            // One strip of 64 rows at 38 bytes each, the last three bits of a row being padding.
            std::vector<unsigned char> rows((w + 7) / 8 * 64);
            for (int first = 0; first < h; first += 64) {
                // 1300 rows make 21 strips, the last holding 20 rows.
                int n = std::min(64, h - first);
                // The loop below only sets bits, so ink left from the strip before has to be
                // cleared.
                std::fill(rows.begin(), rows.end(), 0);
                for (int r = 0; r < n; ++r)
                    for (int x = 0; x < w; ++x)
                        if (dots(first + r, x, p))
                            rows[size_t(r) * ((w + 7) / 8) + x / 8] |= uint8_t(0x80 >> (x % 8));
                ASSERT_GE(TIFFWriteEncodedStrip(ref, uint32_t(first / 64), rows.data(),
                                                tmsize_t((w + 7) / 8) * n), 0);
            }
            // Closing writes out the directory, without which the reference could not be read
            // back.
            TIFFClose(ref);
            TIFFPlate ours(names[size_t(p)]), theirs(reference);
            ASSERT_TRUE(ours.tif && theirs.tif);
            ASSERT_EQ(TIFFNumberOfStrips(theirs.tif), TIFFNumberOfStrips(ours.tif));
            for (uint32_t s = 0; s < TIFFNumberOfStrips(ours.tif); ++s) {
                // Raw strips are the compressed bytes as stored, so this compares the encoders'
                // output and not just the pixels it decodes to.
                std::vector<unsigned char> a(size_t(TIFFRawStripSize(ours.tif, s)));
                std::vector<unsigned char> b(size_t(TIFFRawStripSize(theirs.tif, s)));
                TIFFReadRawStrip(ours.tif, s, a.data(), tmsize_t(a.size()));
                TIFFReadRawStrip(theirs.tif, s, b.data(), tmsize_t(b.size()));
                ASSERT_EQ(b, a) << "plate " << p << " strip " << s;
            }
        }
    }
}
