// The JPEG reader that decodes strips between restart markers on several threads: every row
// equals the serial reader's, whatever the sampling and the size; files it cannot cut stay
// with the serial reader; damaged data gets the serial reader's handling; rows read raw and
// widened apart are the same rows.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "imagefiles/imagesource_jpeg.h"
#include "imagefiles/imagesource_jpegparallel.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/readerreport.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

// Busy in every channel and from row to row, so that a chroma row taken from the wrong
// place, or a block decoded with the wrong predictor, changes pixels.
unsigned busy(int x, int y, int c)
{
    return unsigned((x * 7 + y * 13 * (c + 1)) ^ (y * y + x * c)) & 255;
}

std::vector<ISDataType> all_rows(ImageSource &is)
{
    std::vector<ISDataType> rows;
    size_t n = size_t(is.width) * size_t(is.samplesperpixel);
    for (int y = 0; y < is.height; ++y) {
        const ISDataType *row = is.GetRow(y);
        rows.insert(rows.end(), row, row + n);
    }
    return rows;
}

// The same rows read as decoded and widened apart, as the parallel renderer reads them.
std::vector<ISDataType> raw_rows(ImageSource &is)
{
    std::vector<ISDataType> rows;
    size_t n = size_t(is.width) * size_t(is.samplesperpixel);
    EXPECT_EQ(is.RawRowBytes(), n);
    std::vector<unsigned char> raw(is.RawRowBytes());
    std::vector<ISDataType> row(n);
    for (int y = 0; y < is.height && !raw.empty(); ++y) {
        is.ReadRawRow(y, raw.data());
        is.ConvertRawRow(raw.data(), row.data());
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

std::vector<ISDataType> serial_rows(const std::string &path)
{
    ImageSource_JPEG is(path.c_str());
    return all_rows(is);
}

// The offsets of the restart markers' code bytes.
std::vector<size_t> restart_markers(const Bytes &jpeg)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7)
            at.push_back(i + 1);
    return at;
}

} // namespace

TEST(ImageSourceJPEGParallel, RowsEqualTheSerialDecode)
{
    TempDir dir;
    struct
    {
        const char *name;
        int width, height, components, hsamp, vsamp, restartrows, restartblocks;
    } cases[] = {
        { "4:4:4, odd size", 101, 77, 3, 1, 1, 1, 0 },
        { "4:2:0, odd size", 99, 181, 3, 2, 2, 1, 0 },
        { "4:2:0, last row of blocks nearly empty", 40, 145, 3, 2, 2, 1, 0 },
        { "4:2:2", 70, 90, 3, 2, 1, 1, 0 },
        { "4:4:0", 50, 100, 3, 1, 2, 1, 0 },
        { "grey", 45, 83, 1, 1, 1, 1, 0 },
        { "CMYK 4:2:0", 33, 120, 4, 2, 2, 1, 0 },
        { "4:2:0, a marker every third row", 64, 200, 3, 2, 2, 3, 0 },
        // 6 blocks a row, a marker every 4 blocks: a row boundary every second marker.
        { "interval across rows, aligned every two rows", 48, 160, 3, 1, 1, 0, 4 },
        // 7 blocks a row, an interval of 21: markers on every third row only.
        { "4:2:0, interval of three rows of seven blocks", 100, 150, 3, 2, 2, 0, 21 },
        // Without a marker to cut at, decoders skip the rows between their strips.
        { "no markers, 4:4:4, odd size", 101, 77, 3, 1, 1, 0, 0 },
        { "no markers, 4:2:0, odd size", 99, 181, 3, 2, 2, 0, 0 },
        { "no markers, 4:2:0, last row of blocks nearly empty", 40, 145, 3, 2, 2, 0, 0 },
        { "no markers, 4:2:2", 70, 90, 3, 2, 1, 0, 0 },
        { "no markers, 4:4:0", 50, 100, 3, 1, 2, 0, 0 },
        { "no markers, grey", 45, 83, 1, 1, 1, 0, 0 },
        { "no markers, CMYK 4:2:0", 33, 120, 4, 2, 2, 0, 0 },
        // 20 blocks a row, a marker every 7 blocks: no row starts an interval.
        { "interval off the row boundaries", 160, 48, 3, 1, 1, 0, 7 },
    };
    for (auto &c : cases) {
        JPEGRecipe r;
        r.width = c.width;
        r.height = c.height;
        r.components = c.components;
        r.hsamp = c.hsamp;
        r.vsamp = c.vsamp;
        r.restartrows = c.restartrows;
        r.restartblocks = c.restartblocks;
        r.quality = 90;
        r.sample = busy;
        std::string path = dir.file("in.jpg");
        write_file(path, make_jpeg(r));
        std::vector<ISDataType> expected = serial_rows(path);
        for (int striprows : { 1, 2, 4 }) {
            SCOPED_TRACE(std::string(c.name) + ", strips of " + std::to_string(striprows));
            std::unique_ptr<ImageSource> is(ImageSource_JPEGParallel::Open(path.c_str(), 3, striprows));
            ASSERT_NE(is, nullptr);
            if (striprows == 1) {
                EXPECT_GE(static_cast<ImageSource_JPEGParallel *>(is.get())->Strips(), 3);
            }
            EXPECT_EQ(is->width, c.width);
            EXPECT_EQ(is->height, c.height);
            EXPECT_EQ(is->samplesperpixel, c.components);
            EXPECT_TRUE(all_rows(*is) == expected) << "rows differ from the serial decode";
            std::unique_ptr<ImageSource> raw(ImageSource_JPEGParallel::Open(path.c_str(), 3, striprows));
            EXPECT_TRUE(raw_rows(*raw) == expected) << "raw rows differ from the serial decode";
        }
    }
}

TEST(ImageSourceJPEGParallel, CarriesTheFilesProfileAndPhotoshopBlock)
{
    TempDir dir;
    JPEGRecipe r;
    r.width = 64;
    r.height = 128;
    r.hsamp = r.vsamp = 2;
    r.restartrows = 1;
    r.sample = busy;
    r.markers = icc_chunks(srgb_profile_bytes(), 2);
    r.markers.push_back(photoshop_marker(Bytes{ 1, 2, 3 }));
    std::string path = dir.file("in.jpg");
    write_file(path, make_jpeg(r));
    std::unique_ptr<ImageSource> is(ImageSource_JPEGParallel::Open(path.c_str(), 2, 1));
    ASSERT_NE(is, nullptr);
    EXPECT_NE(is->GetEmbeddedProfile().get(), nullptr);
    ASSERT_NE(is->GetParasite(ISPARASITE_PHOTOSHOP).get(), nullptr);
    EXPECT_EQ(is->GetParasite(ISPARASITE_PHOTOSHOP)->GetSize(), 3);
    EXPECT_TRUE(all_rows(*is) == serial_rows(path));
}

TEST(ImageSourceJPEGParallel, FilesThatCannotBeCutStayWithTheSerialReader)
{
    TempDir dir;
    struct
    {
        const char *name;
        int width, height, restartrows, restartblocks, threads;
        bool progressive;
    } cases[] = {
        { "progressive", 64, 256, 1, 0, 4, true },
        { "progressive, no markers", 64, 256, 0, 0, 4, true },
        { "one thread", 64, 256, 1, 0, 1, false },
        { "one row of blocks", 64, 8, 1, 0, 4, false },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        JPEGRecipe r;
        r.width = c.width;
        r.height = c.height;
        r.restartrows = c.restartrows;
        r.restartblocks = c.restartblocks;
        r.progressive = c.progressive;
        r.sample = busy;
        std::string path = dir.file("in.jpg");
        write_file(path, make_jpeg(r));
        EXPECT_EQ(ImageSource_JPEGParallel::Open(path.c_str(), c.threads, 1), nullptr);
        std::unique_ptr<ImageSource> loaded(ISLoadImage(path.c_str(), c.threads));
        EXPECT_NE(dynamic_cast<ImageSource_JPEG *>(loaded.get()), nullptr);
    }
    // The loader takes the strips when it may.
    JPEGRecipe r;
    r.width = 64;
    r.height = 512;
    r.restartrows = 1;
    std::string path = dir.file("strips.jpg");
    write_file(path, make_jpeg(r));
    std::unique_ptr<ImageSource> loaded(ISLoadImage(path.c_str(), 4));
    EXPECT_NE(dynamic_cast<ImageSource_JPEGParallel *>(loaded.get()), nullptr);
    std::unique_ptr<ImageSource> serial(ISLoadImage(path.c_str()));
    EXPECT_NE(dynamic_cast<ImageSource_JPEG *>(serial.get()), nullptr);
}

// Damaged intervals: the serial reader blanks the rows they spoil (and reports them); the
// strips must give exactly its rows and report, wherever the damage sits against the seams.
TEST(ImageSourceJPEGParallel, DamagedIntervalsGetTheSerialHandling)
{
    TempDir dir;
    struct
    {
        const char *name;
        int components, samp;
        int stray; // bytes put before the marker; 0: the interval is cut short instead
    } cases[] = {
        { "4:2:0, interval cut short", 3, 2, 0 },
        { "4:2:0, stray bytes before a marker", 3, 2, 9 },
        { "grey, interval cut short", 1, 1, 0 },
        { "grey, stray bytes before a marker", 1, 1, 9 },
        // Few enough for the decoder to have read them with the data: libjpeg complains of
        // them only at a later marker.
        { "grey, two stray bytes", 1, 1, 2 },
        { "4:2:0, two stray bytes", 3, 2, 2 },
    };
    for (auto &c : cases) {
        JPEGRecipe r;
        r.width = 80;
        r.height = 256;
        r.components = c.components;
        r.hsamp = r.vsamp = c.samp;
        r.restartrows = 1;
        r.quality = 95;
        r.sample = busy;
        Bytes clean = make_jpeg(r);
        std::vector<size_t> markers = restart_markers(clean);
        ASSERT_GT(markers.size(), 14u);
        for (int striprows : { 1, 2, 4 })
            for (size_t at : { size_t(9), size_t(10), size_t(11) }) {
                SCOPED_TRACE(std::string(c.name) + " at marker " + std::to_string(at) + ", strips of " +
                             std::to_string(striprows));
                Bytes jpeg = clean;
                if (c.stray == 0) // the interval before marker `at` loses most of its data
                    jpeg.erase(jpeg.begin() + long(markers[at - 1] + 3), jpeg.begin() + long(markers[at] - 4));
                else
                    jpeg.insert(jpeg.begin() + long(markers[at] - 1), size_t(c.stray), 0x5A);
                std::string path = dir.file("damaged.jpg");
                write_file(path, jpeg);
                std::unique_ptr<ImageSource> is(ImageSource_JPEGParallel::Open(path.c_str(), 3, striprows));
                ASSERT_NE(is, nullptr);
                ImageSource_JPEG serial(path.c_str());
                EXPECT_TRUE(all_rows(*is) == all_rows(serial)) << "rows differ from the serial decode";
                ASSERT_NE(is->GetReport(), nullptr);
                // Two stray bytes may be complained of only at the end marker, which is no damage.
                if (c.stray != 2) {
                    EXPECT_TRUE(serial.GetReport()->Damaged());
                }
                EXPECT_EQ(is->GetReport()->DamagedRows(), serial.GetReport()->DamagedRows());
                std::unique_ptr<ImageSource> raw(ImageSource_JPEGParallel::Open(path.c_str(), 3, striprows));
                ImageSource_JPEG rawserial(path.c_str());
                EXPECT_TRUE(raw_rows(*raw) == raw_rows(rawserial)) << "raw rows differ from the serial decode";
                EXPECT_EQ(raw->GetReport()->DamagedRows(), rawserial.GetReport()->DamagedRows());
            }
    }
}

TEST(ImageSourceJPEGParallel, RowsOnlyForward)
{
    TempDir dir;
    JPEGRecipe r;
    r.width = 48;
    r.height = 300;
    r.hsamp = r.vsamp = 2;
    r.restartrows = 1;
    r.sample = busy;
    std::string path = dir.file("in.jpg");
    write_file(path, make_jpeg(r));
    {
        std::unique_ptr<ImageSource> is(ImageSource_JPEGParallel::Open(path.c_str(), 3, 1));
        ASSERT_NE(is, nullptr);
        const ISDataType *row = is->GetRow(100);
        EXPECT_EQ(is->GetRow(100), row);
        EXPECT_STREQ("Random access not supported for JPEG files", [&]() -> const char * {
            try {
                is->GetRow(50);
            } catch (const char *m) {
                return m;
            }
            return "";
        }());
        // Rows skipped over are still the serial ones.
        ImageSource_JPEG serial(path.c_str());
        const ISDataType *expected = serial.GetRow(299);
        row = is->GetRow(299);
        EXPECT_TRUE(std::equal(row, row + 48 * 3, expected));
    }
    // Dropped after the first row, with decoders still busy ahead: it stops at once.
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<ImageSource> is(ImageSource_JPEGParallel::Open(path.c_str(), 4, 1));
        ASSERT_NE(is, nullptr);
        is->GetRow(0);
    }
}

// Without restart markers to cut at a damaged file is read as the serial reader reads it: the
// strips notice the damage and the serial reader takes over, with its blank rows and its
// report. An interval longer than the image has no marker to cut at either, but the serial
// reader blames a complaint on the whole interval.
TEST(ImageSourceJPEGParallel, DamageWithoutMarkersGetsTheSerialHandling)
{
    TempDir dir;
    for (int restartblocks : { 0, 1000 })
    for (int components : { 1, 3 }) {
        JPEGRecipe r;
        r.restartblocks = restartblocks;
        r.width = 80;
        r.height = 256;
        r.components = components;
        r.hsamp = r.vsamp = components == 3 ? 2 : 1;
        r.quality = 95;
        r.sample = busy;
        Bytes clean = make_jpeg(r);
        struct
        {
            const char *name;
            Bytes bytes;
        } cases[] = {
            { "cut short", Bytes(clean.begin(), clean.begin() + long(clean.size() / 2)) },
            { "a marker in the data", clean },
            { "data cut out", clean },
        };
        // A restart marker where no interval is set, two thirds down.
        Bytes marker = { 0xFF, 0xD3 };
        cases[1].bytes.insert(cases[1].bytes.begin() + long(clean.size() * 2 / 3), marker.begin(),
                              marker.end());
        cases[2].bytes.erase(cases[2].bytes.begin() + long(clean.size() / 3),
                             cases[2].bytes.begin() + long(clean.size() / 2));
        for (auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(components) + " components" +
                         (restartblocks ? ", an interval longer than the image" : ""));
            std::string path = dir.file("damaged.jpg");
            write_file(path, c.bytes);
            std::unique_ptr<ImageSource> is(ImageSource_JPEGParallel::Open(path.c_str(), 3, 2));
            ASSERT_NE(is, nullptr);
            ImageSource_JPEG serial(path.c_str());
            EXPECT_TRUE(all_rows(*is) == all_rows(serial)) << "rows differ from the serial decode";
            EXPECT_EQ(is->GetReport()->DamagedRows(), serial.GetReport()->DamagedRows());
            EXPECT_TRUE(serial.GetReport()->Damaged());
            std::unique_ptr<ImageSource> raw(ImageSource_JPEGParallel::Open(path.c_str(), 3, 2));
            ImageSource_JPEG rawserial(path.c_str());
            EXPECT_TRUE(raw_rows(*raw) == raw_rows(rawserial)) << "raw rows differ from the serial decode";
            EXPECT_EQ(raw->GetReport()->DamagedRows(), rawserial.GetReport()->DamagedRows());
        }
    }
}

// Decoders for a file cut at its markers are counted apart from those that skip: a file
// with markers takes the marker count alone, one without them the other count alone.
TEST(ImageSourceJPEGParallel, MarkerDecodersAreCountedApart)
{
    TempDir dir;
    struct
    {
        const char *name;
        int restartrows, threads, markerthreads;
        bool parallel;
    } cases[] = {
        { "markers, marker decoders only", 1, 1, 5, true },
        { "markers, one marker decoder: decoders that skip", 1, 3, 1, true },
        { "no markers, marker decoders only", 0, 1, 5, false },
        { "no markers, decoders that skip", 0, 3, 5, true },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        JPEGRecipe r;
        r.width = 99;
        r.height = 181;
        r.hsamp = r.vsamp = 2;
        r.restartrows = c.restartrows;
        r.quality = 90;
        r.sample = busy;
        std::string path = dir.file("in.jpg");
        write_file(path, make_jpeg(r));
        std::unique_ptr<ImageSource> is(ImageSource_JPEGParallel::Open(path.c_str(), c.threads, 1, c.markerthreads));
        ASSERT_EQ(is != nullptr, c.parallel);
        if (is) {
            EXPECT_TRUE(all_rows(*is) == serial_rows(path)) << "rows differ from the serial decode";
        }
    }
}
