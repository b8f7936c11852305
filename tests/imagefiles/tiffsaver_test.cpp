// TIFF writer: the tags for each accepted image type, strip timing and packing, the error
// for each refused type, and side data (profile, Photoshop block) carried byte for byte.
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <thread>
#include <sys/resource.h>
#include <tiffio.h>
#include "cms/cmsprofile.h"
#include "imagefiles/imagesource_jpeg.h"
#include "imagefiles/imagesource_tiff.h"
#include "imagefiles/tiffsaver.h"
#include "imagesource/progress.h"
#include "imagesource/writefailure.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/fixtures/tiffcontents.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

// The tags alone: some files here are far too large to decode.
TIFFContents read_tags(const std::string &path)
{
    // A file that can't be opened is reported here without ending the test, so the caller's own
    // comparisons still run on what comes back.
    TIFFContents t = read_tiff(path, false);
    EXPECT_TRUE(t.opened) << path;
    return t;
}

// Returns one strip decompressed, in the host's byte order. The buffer starts at the full strip
// size and is cut to the count libtiff reports, so a short last strip comes back at its true
// length and a failed read comes back empty.
Bytes read_strip(const std::string &path, int strip)
{
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    Bytes b(size_t(TIFFStripSize(tif)));
    tmsize_t n = TIFFReadEncodedStrip(tif, uint32_t(strip), b.data(), tmsize_t(b.size()));
    b.resize(n > 0 ? size_t(n) : 0);
    TIFFClose(tif);
    return b;
}

// A different factor for each coordinate makes swapped axes, a shifted sample or a wrong row show
// up as a wrong value. Sums wrap at 65536: pattern(69, 65, 4) is 429890, which becomes 36674. Low
// bytes vary too, so 8-bit and 16-bit output can be told apart.
ISDataType pattern(int x, int y, int s)
{
    return ISDataType((x * 4099 + y * 1031 + s * 20011) % 65536);
}

// Stops the sink after the given row.
class StopAt : public Progress
{
public:
    StopAt(int row) : stop(row) {}
    // Returning false asks the sink to stop; Save() then returns false as well, which the strip
    // test relies on.
    bool DoProgress(int current, int) override { return current < stop; }
    int stop;
};

} // namespace

TEST(TIFFSaver, WritesTagsAndSamplesForEachType)
{
    // The size is chosen for its remainders: 70 pixels don't fill whole bytes at one bit each, and
    // 66 rows make one full strip of 64 and a second of two.
    TempDir dir;
    struct Case
    {
        const char *name;
        int type, spp;
        bool sixteen;
        uint16_t photometric, bits;
        bool inkset;
    } cases[] = {
        { "bi-level", IS_TYPE_BW, 1, false, PHOTOMETRIC_MINISWHITE, 1, false },
        { "bi-level ignores sixteen bit", IS_TYPE_BW, 1, true, PHOTOMETRIC_MINISWHITE, 1, false },
        { "grey", IS_TYPE_GREY, 1, false, PHOTOMETRIC_MINISWHITE, 8, false },
        { "grey 16", IS_TYPE_GREY, 1, true, PHOTOMETRIC_MINISWHITE, 16, false },
        { "RGB", IS_TYPE_RGB, 3, false, PHOTOMETRIC_RGB, 8, false },
        { "RGB 16", IS_TYPE_RGB, 3, true, PHOTOMETRIC_RGB, 16, false },
        { "RGB + alpha", IS_TYPE_RGBA, 4, false, PHOTOMETRIC_RGB, 8, false },
        { "CMYK", IS_TYPE_CMYK, 4, false, PHOTOMETRIC_SEPARATED, 8, true },
        { "CMYK 16", IS_TYPE_CMYK, 4, true, PHOTOMETRIC_SEPARATED, 16, true },
        { "CMYK + alpha", IS_TYPE_CMYKA, 5, false, PHOTOMETRIC_SEPARATED, 8, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("out.tif");
        // TestSource calls its function with (y, x, s) while pattern() takes (x, y, s). Bi-level
        // samples are pushed to 0 or 65535 because one bit can hold nothing between. The raw
        // pointer is kept only to set the resolution; the RefCountPointer below takes the object
        // over.
        TestSource *src = new TestSource(70, 66, c.type, c.spp, [&c](int y, int x, int s) {
            ISDataType v = pattern(x, y, s);
            return c.type == IS_TYPE_BW ? ISDataType(v >= 32768 ? 65535 : 0) : v;
        });
        // Unequal resolutions, so that an exchange of the two tags would be noticed.
        src->xres = 300;
        src->yres = 150;
        {
            // The inner scope destroys the saver before the file is opened for reading, so the
            // checks never look at a file the writer still holds.
            TIFFSaver saver(path.c_str(), RefCountPointer<ImageSource>(src), c.sixteen, 0, COMPRESSION_NONE);
            EXPECT_TRUE(saver.Save());
        }
        TIFFContents t = read_tags(path);
        EXPECT_EQ(t.photometric, c.photometric);
        EXPECT_EQ(t.spp, c.spp);
        EXPECT_EQ(t.bps, c.bits);
        EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
        // The ink set tag is expected for plain CMYK alone. CMYK with alpha has the same
        // photometric value but five samples, and must go without it.
        EXPECT_EQ(t.hasinkset, c.inkset);
        if (c.inkset) {
            EXPECT_EQ(t.inkset, INKSET_CMYK);
        }
        EXPECT_EQ(t.width, 70u);
        EXPECT_EQ(t.height, 66u);
        EXPECT_EQ(t.rowsperstrip, 64u);
        EXPECT_EQ(t.unit, RESUNIT_INCH);
        EXPECT_EQ(t.xres, 300.0f);
        EXPECT_EQ(t.yres, 150.0f);
        EXPECT_EQ(t.compression, COMPRESSION_NONE);
        EXPECT_EQ(t.bytecounts.size(), 2u);

        // Read back: 8 bits keep the high byte; grey stays 0 = white through min-is-white.
        ImageSource_TIFF back(path.c_str());
        for (int y = 0; y < 66; ++y) {
            const ISDataType *row = back.GetRow(y);
            for (int x = 0; x < 70; ++x)
                for (int s = 0; s < c.spp; ++s) {
                    // For 8-bit files the low byte is lost and the reader repeats the high one:
                    // pattern(1, 0, 0) is 4099, or 0x1003, which is stored as 0x10 and read back
                    // as 0x1010, or 4112.
                    ISDataType v = pattern(x, y, s);
                    ISDataType want = c.type == IS_TYPE_BW ? ISDataType(v >= 32768 ? 65535 : 0)
                                      : c.bits == 16      ? v
                                                          : ISDataType((v >> 8) * 257);
                    ASSERT_EQ(row[x * c.spp + s], want) << x << "," << y << "," << s;
                }
        }
    }
}

TEST(TIFFSaver, PacksBytesAndBits)
{
    TempDir dir;
    std::string path = dir.file("pack.tif");
    {
        // 0x12FF tells cutting from rounding: keeping the high byte gives 0x12, while rounding to
        // the nearest would give 0x13. The last argument, 1, is COMPRESSION_NONE, so the strip
        // holds the packed samples as they are.
        TIFFSaver saver(path.c_str(), TestSource::Constant(2, 1, IS_TYPE_GREY, { 0x12FF }), false, 0, 1);
        saver.Save();
    }
    EXPECT_EQ(read_strip(path, 0), (Bytes{ 0x12, 0x12 }));
    {
        TIFFSaver saver(path.c_str(), TestSource::Constant(1, 1, IS_TYPE_GREY, { 0x12FF }), true, 0, 1);
        saver.Save();
    }
    Bytes b = read_strip(path, 0);
    ASSERT_EQ(b.size(), 2u);
    // libtiff hands 16-bit samples over in host order, so the two bytes can be read as a native
    // integer whatever order the file uses.
    EXPECT_EQ(*reinterpret_cast<uint16_t *>(b.data()), 0x12FF);
    {
        // Ten pixels need two bytes, filled from the highest bit down. Pixel 0 sets 0x80 in the
        // first byte, pixel 9 is the second bit of the next and sets 0x40, and the six bits left
        // over stay zero. Full ink is a set bit, which suits min-is-white.
        std::vector<ISDataType> row(10, 0);
        row[0] = row[9] = 65535;
        TIFFSaver saver(path.c_str(), TestSource::FromRows(10, IS_TYPE_BW, 1, { row }), false, 0, 1);
        saver.Save();
    }
    EXPECT_EQ(read_strip(path, 0), (Bytes{ 0x80, 0x40 }));
}

TEST(TIFFSaver, DuotoneLayoutWritesEachStripOnItsLastRow)
{
    TempDir dir;
    std::string path = dir.file("duo.tif");
    {
        // 130 rows split into strips of 64, 64 and 2. At 400 bytes a row that makes 25600, 25600
        // and 800 bytes.
        TIFFSaver saver(path.c_str(), TestSource::Constant(100, 130, IS_TYPE_CMYK, { 1, 2, 3, 4 }), false, 0, 1);
        saver.Save();
    }
    TIFFContents t = read_tags(path);
    EXPECT_EQ(t.photometric, PHOTOMETRIC_SEPARATED);
    EXPECT_EQ(t.inkset, INKSET_CMYK);
    // The last strip holds its two rows only, not the stale tail of the strip before.
    EXPECT_EQ(t.bytecounts, (std::vector<uint64_t>{ 100 * 4 * 64, 100 * 4 * 64, 100 * 4 * 2 }));

    // Stopped after row 100: strip 0 (row 63) is written, strip 1 (row 127) is not.
    StopAt stop(100);
    {
        TIFFSaver saver(path.c_str(), TestSource::Constant(100, 130, IS_TYPE_CMYK, { 1, 2, 3, 4 }), false, 0, 1);
        saver.SetProgress(&stop);
        EXPECT_FALSE(saver.Save());
    }
    // A stopped save still leaves a readable directory with all three strips listed. Strip 1 had
    // received some of its rows, but a strip is written whole or not at all, so its byte count
    // stays 0.
    t = read_tags(path);
    ASSERT_EQ(t.bytecounts.size(), 3u);
    EXPECT_EQ(t.bytecounts[0], 100u * 4 * 64);
    EXPECT_EQ(t.bytecounts[1], 0u);
    EXPECT_EQ(t.bytecounts[2], 0u);
}

TEST(TIFFSaver, CompressionCodeIsWritten)
{
    TempDir dir;
    std::string path = dir.file("lzw.tif");
    {
        TIFFSaver saver(path.c_str(), TestSource::Constant(40, 70, IS_TYPE_RGB, { 100, 30000, 65535 }), false, 0,
                        COMPRESSION_LZW);
        saver.Save();
    }
    EXPECT_EQ(read_tags(path).compression, COMPRESSION_LZW);
    ImageSource_TIFF back(path.c_str());
    // This is the green sample of the last pixel in the last row, which lies in the short second
    // strip, so both strips must decode. 30000 >> 8 is 117, and 117 * 257 gives 30069.
    EXPECT_EQ(back.GetRow(69)[3 * 39 + 1], (30000 >> 8) * 257);
}

// Strips compressed apart, on several threads and out of order, then stored raw, make the
// file that libtiff's encoder makes from the rows: each type, odd widths, a short last strip,
// a single row, noise that fills the LZW table, and BigTIFF.
TEST(TIFFSaver, StripsEncodedApartMakeTheSameFile)
{
    TempDir dir;
    struct Case
    {
        const char *name;
        int type, spp;
        bool sixteen;
        int width, height;
        bool bigtiff;
    } cases[] = {
        { "CMYK", IS_TYPE_CMYK, 4, false, 301, 200, false },
        { "CMYK one row", IS_TYPE_CMYK, 4, false, 7, 1, false },
        { "CMYK wide, short last strip", IS_TYPE_CMYK, 4, false, 2049, 65, false },
        { "CMYK BigTIFF", IS_TYPE_CMYK, 4, false, 33, 130, true },
        { "CMYK 16", IS_TYPE_CMYK, 4, true, 45, 129, false },
        { "CMYK + alpha", IS_TYPE_CMYKA, 5, false, 99, 70, false },
        { "RGB", IS_TYPE_RGB, 3, false, 257, 128, false },
        { "grey", IS_TYPE_GREY, 1, false, 1001, 190, false },
        { "bi-level", IS_TYPE_BW, 1, false, 77, 100, false },
    };
    // The two Deflate codes name the same kind of compressed data under different tag values, so
    // both values have to survive in the file.
    const int schemes[] = { COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_DEFLATE };
    for (const Case &c : cases)
        for (int scheme : schemes) {
            SCOPED_TRACE(std::string(c.name) + ", compression " + std::to_string(scheme));
            // Smooth where x is small, noise further right.
            auto make = [&c]() {
                // Samples depend on nothing but position, so each call of make() yields an
                // identical image and the two files can be compared byte for byte.
                return RefCountPointer<ImageSource>(new TestSource(c.width, c.height, c.type, c.spp, [&c](int y, int x, int s) {
                    // Unsigned arithmetic lets the products wrap without undefined behaviour. The
                    // shift brings better mixed high bits down, and the mask below brings both
                    // halves into the 16-bit range.
                    unsigned v = x < c.width / 2 ? unsigned(x * 300 + y * 200 + s * 5000)
                                                 : (unsigned(x) * 2654435761u ^ unsigned(y * 40503 + s)) >> 7;
                    v &= 65535;
                    return c.type == IS_TYPE_BW ? ISDataType(v >= 32768 ? 65535 : 0) : ISDataType(v);
                }));
            };
            // The limit is static and applies to both savers below; it is set before either is
            // constructed, so that they choose the same format.
            TIFFSaver::SetBigTIFFLimit(c.bigtiff ? 1 : 0);
            std::string rows = dir.file("rows.tif"), apart = dir.file("apart.tif");
            {
                TIFFSaver saver(rows.c_str(), make(), c.sixteen, 0, scheme);
                ASSERT_TRUE(saver.Save());
            }
            {
                // The source is shared: the saver takes its layout from it, while the test pulls
                // the rows through its own pointer.
                RefCountPointer<ImageSource> src = make();
                TIFFSaver saver(apart.c_str(), src, c.sixteen, 0, scheme);
                ASSERT_TRUE(saver.Compresses());
                EXPECT_EQ(saver.IsBigTIFF(), c.bigtiff);
                int count = saver.StripCount();
                std::vector<Bytes> packed(static_cast<size_t>(count));
                TIFFSaver::RowPacker pack = saver.Packer();
                // Rows are pulled in ascending order by this one thread, since a source reuses its
                // row buffer; only the encoding is spread over threads. StripBytes() is smaller
                // for a short last strip and so ends the inner loop. For 2049 x 65 CMYK a row is
                // 8196 bytes; with 64 rows to a strip, strip 1 holds just row 64 and the loop
                // stops at r = 1.
                for (int strip = 0; strip < count; ++strip) {
                    packed[size_t(strip)].resize(saver.StripBytes(strip));
                    for (int r = 0; r * saver.RowBytes() < packed[size_t(strip)].size(); ++r)
                        pack(src->GetRow(strip * saver.RowsPerStrip() + r),
                             &packed[size_t(strip)][size_t(r) * saver.RowBytes()]);
                }
                // Sized in full before the threads start, so that no element moves while another
                // thread fills its own.
                std::vector<Bytes> encoded(static_cast<size_t>(count));
                std::vector<std::thread> threads;
                const int n = 3;
                // Each thread takes every third strip, from the end down, so no two touch the same
                // element and no lock is needed. Of four strips, thread 0 encodes 3 and 0, thread
                // 1 encodes 2 and thread 2 encodes 1. With a single strip the other two start
                // below zero and do nothing.
                for (int t = 0; t < n; ++t)
                    threads.emplace_back([&, t]() {
                        // One encoder per thread, used again for strip after strip, so state left
                        // over from one strip would show as a difference in the next.
                        TIFFStripEncoder encoder(saver.StripLayout());
                        for (int strip = count - 1 - t; strip >= 0; strip -= n)
                            encoder.Encode(strip, packed[size_t(strip)].data(), packed[size_t(strip)].size(),
                                           encoded[size_t(strip)]);
                    });
                // Joining comes first because the callback below reads the encoded strips. It
                // returns pointers into them, not copies, so they must outlive the save.
                for (std::thread &t : threads)
                    t.join();
                ASSERT_TRUE(saver.SaveEncodedStrips([&](int strip) {
                    return TIFFEncodedStrip{ encoded[size_t(strip)].data(), encoded[size_t(strip)].size() };
                }));
            }
            TIFFSaver::SetBigTIFFLimit(0);
            // Compared as a single boolean, so a mismatch doesn't print two whole files.
            EXPECT_TRUE(read_file(apart) == read_file(rows));
        }
}

TEST(TIFFSaver, RefusesTypesItCannotWrite)
{
    TempDir dir;
    struct
    {
        const char *name;
        int type, spp, requested;
        const char *message;
        const char *stderrline;
    } cases[] = {
        { "grey + alpha", IS_TYPE_GREYA, 2, 0, "Unsupported image type", "FIXME: unsupported bitspersample: 16\n" },
        { "two-ink DeviceN", IS_TYPE_DEVICEN, 2, 0, "Unsupported image type", "FIXME: unsupported bitspersample: 16\n" },
        { "five inks without alpha", IS_TYPE_DEVICEN, 5, 0, "DeviceN TIFF output is not yet complete", "" },
        { "16 bits asked of 8-bit grey", IS_TYPE_GREY, 1, 16, "Currently only 8-bit -> 1-bit conversion is supported.", "" },
        { "1 bit asked of RGB", IS_TYPE_RGB, 3, 1, "Currently only 8-bit -> 1-bit conversion is supported.", "" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Capture starts before the constructor, where the refusal happens, and is ended below
        // whether or not it threw: googletest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        try {
            TIFFSaver saver(dir.file("bad.tif").c_str(),
                            TestSource::Constant(4, 4, c.type, std::vector<ISDataType>(size_t(c.spp), 0)), false,
                            c.requested, 1);
            ADD_FAILURE() << "no exception";
        } catch (const char *m) {
            EXPECT_STREQ(m, c.message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrline);
    }
    // A path that can't be created is reported by a different exception type, which carries the
    // system's error number instead of a fixed message.
    try {
        TIFFSaver saver(dir.file("no/such/folder.tif").c_str(), TestSource::Constant(4, 4, IS_TYPE_RGB, { 0, 0, 0 }));
        ADD_FAILURE() << "no exception";
    } catch (const WriteFailure &refused) {
        EXPECT_EQ(refused.error, ENOENT);
    }
    // 1 bit asked of 8-bit grey is accepted and writes 8 bits.
    std::string path = dir.file("grey.tif");
    {
        TIFFSaver saver(path.c_str(), TestSource::Constant(4, 4, IS_TYPE_GREY, { 40000 }), false, 1, 1);
        saver.Save();
    }
    EXPECT_EQ(read_tags(path).bps, 8);
}

TEST(TIFFSaver, CarriesProfileAndPhotoshopBlockFromTIFFAndJPEG)
{
    TempDir dir;
    Bytes icc = srgb_profile_bytes();
    Bytes ps = { '8', 'B', 'I', 'M', 0x07, 0xD0, 0, 0, 0, 0, 0, 6, 'p', 'a', 't', 'h', '!', '!' };

    TIFFRecipe s;
    s.spp = 3;
    s.photometric = PHOTOMETRIC_RGB;
    s.sample = [](int x, int, int) { return unsigned(x * 20); };
    s.icc = icc;
    s.photoshop = ps;
    write_tiff(dir.file("in.tif"), s);

    JPEGRecipe j;
    // The profile is split over three JPEG markers, so it must be joined again before it can match
    // the single tag in the output.
    std::vector<JPEGMarker> chunks = icc_chunks(icc, 3);
    j.markers = { chunks[0], chunks[1], chunks[2], photoshop_marker(ps) };
    write_file(dir.file("in.jpg"), make_jpeg(j));

    for (int fromjpeg = 0; fromjpeg < 2; ++fromjpeg) {
        SCOPED_TRACE(fromjpeg ? "from JPEG" : "from TIFF");
        // The cast gives both branches a common type; pointers to two sibling classes would not
        // convert to each other.
        ImageSource *in = fromjpeg ? static_cast<ImageSource *>(new ImageSource_JPEG(dir.file("in.jpg").c_str()))
                                   : new ImageSource_TIFF(dir.file("in.tif").c_str());
        std::string out = dir.file("out.tif");
        // Set up before the saver, so that a message logged during construction is caught as well
        // as one from Save().
        LogCapture log;
        {
            TIFFSaver saver(out.c_str(), RefCountPointer<ImageSource>(in));
            saver.Save();
        }
        EXPECT_TRUE(log.Contains("FOUND CLIPPING PATH -adding to output TIFF\n"));
        TIFFContents t = read_tags(out);
        EXPECT_EQ(t.icc, icc);
        EXPECT_EQ(t.photoshop, ps);
    }
    // Without side data neither tag is written.
    std::string out = dir.file("plain.tif");
    {
        TIFFSaver saver(out.c_str(), TestSource::Constant(4, 4, IS_TYPE_RGB, { 0, 0, 0 }));
        saver.Save();
    }
    TIFFContents t = read_tags(out);
    EXPECT_TRUE(t.icc.empty());
    EXPECT_TRUE(t.photoshop.empty());
}

TEST(TIFFSaver, AFailedWriteIsAFailureNotASuccess)
{
    TempDir dir;
    std::string path = dir.file("short.tif");
    // A file-size limit makes writes fail part way, as a full disk does.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Once it is ignored,
    // the write fails with EFBIG instead.
    void (*oldhandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, because a process without privileges can't raise its hard
    // limit again. 16384 bytes is less than the first strip of 25600, and far less than the 52000
    // bytes of samples.
    small.rlim_cur = 16384;
    setrlimit(RLIMIT_FSIZE, &small);
    int error = 0;
    try {
        TIFFSaver saver(path.c_str(), TestSource::Constant(100, 130, IS_TYPE_CMYK, { 1, 2, 3, 4 }), false, 0, 1);
        saver.Save();
    } catch (const WriteFailure &refused) {
        error = refused.error;
    }
    // Both process-wide settings are put back before the check, so that neither later tests nor
    // the test output run under them. An error still at 0 would mean that no failure was raised.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldhandler);
    // The system's own reason, for the caller to show with the user's file name.
    EXPECT_EQ(error, EFBIG);
}

TEST(TIFFSaver, BigTIFFOnlyWhereClassicTIFFCannotReach)
{
    const uint64_t GiB = uint64_t(1) << 30;
    // Classic TIFF offsets have 32 bits, so samples, side data and strip tables must fit below 4
    // GiB together. The last three cases leave 64 KiB. At four bytes for an offset and four for a
    // count, 1024 strips take 8 KiB and fit; 60 KiB of profile on top makes 68 KiB; 8192 strips
    // use up the whole 64 KiB by themselves. Calling the calculation directly avoids writing files
    // of that size.
    const struct {
        const char *name;
        uint64_t image, extra;
        uint32_t strips;
        bool big;
    } cases[] = {
        { "small duotone", 100 * 130 * 4, 0, 3, false },
        { "24 MP duotone", uint64_t(6000) * 4000 * 4, 600000, 63, false },
        { "4 GiB of CMYK", 4 * GiB, 0, 512, true },
        { "just under, with room for the tags", 4 * GiB - 64 * 1024, 0, 1024, false },
        { "fits until the profile is added", 4 * GiB - 64 * 1024, 60 * 1024, 1024, true },
        { "strip tables tip it over", 4 * GiB - 64 * 1024, 0, 8 * 1024, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TIFFSaver::NeedsBigTIFF(c.image, c.extra, c.strips), c.big);
    }
}

TEST(TIFFSaver, LargeFilesAreWrittenAsBigTIFF)
{
    TempDir dir;
    const int w = 50, h = 70;
    auto write = [&](const std::string &path) {
        TestSource *src = new TestSource(w, h, IS_TYPE_CMYK, 4,
                                         [](int y, int x, int s) { return pattern(x, y, s); });
        TIFFSaver saver(path.c_str(), RefCountPointer<ImageSource>(src), false, 0, 1);
        // Asked before Save(), because the format is already settled when the saver is
        // constructed.
        bool big = saver.IsBigTIFF();
        saver.Save();
        return big;
    };
    auto header = [](const std::string &path) {
        Bytes b(4);
        FILE *f = fopen(path.c_str(), "rb");
        EXPECT_EQ(fread(b.data(), 1, 4, f), 4u);
        fclose(f);
        return b;
    };
    EXPECT_FALSE(write(dir.file("classic.tif")));
    // Version 42 is classic TIFF, 43 BigTIFF (little-endian "II").
    EXPECT_EQ(header(dir.file("classic.tif")), (Bytes{ 'I', 'I', 42, 0 }));

    // Any file counts as large once the limit is lowered: the same rows go to a BigTIFF.
    TIFFSaver::SetBigTIFFLimit(1);
    bool big = write(dir.file("big.tif"));
    // Put back before the checks, since the limit is static and would otherwise carry over into
    // later tests.
    TIFFSaver::SetBigTIFFLimit(0);
    EXPECT_TRUE(big);
    EXPECT_EQ(header(dir.file("big.tif")), (Bytes{ 'I', 'I', 43, 0 }));

    // Read through libtiff directly, so the result doesn't depend on this program's own reader.
    // The 70 rows cross a strip boundary, which also tests the second strip's offset.
    TIFF *tif = TIFFOpen(dir.file("big.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_TRUE(TIFFIsBigTIFF(tif));
    Bytes row(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), uint32_t(y), 0), 1);
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < 4; ++s)
                ASSERT_EQ(row[size_t(x) * 4 + s], pattern(x, y, s) >> 8) << x << "," << y;
    }
    TIFFClose(tif);
}
