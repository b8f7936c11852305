// Damaged JPEG data, serial and in strips: every complaint libjpeg makes once the image data
// is read is damage (clean files from the common encoders make none), the rows blanked are
// exactly the rows reported, and they take in every row the damage garbled.
#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <cstdlib>
#include <fstream>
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

typedef std::vector<std::pair<int, int> > Ranges;

unsigned busy(int x, int y, int c)
{
    return unsigned((x * 7 + y * 13 * (c + 1)) ^ (y * y + x * c)) & 255;
}

std::vector<std::vector<ISDataType> > rows_of(ImageSource &is)
{
    std::vector<std::vector<ISDataType> > rows;
    size_t n = size_t(is.width) * size_t(is.samplesperpixel);
    for (int y = 0; y < is.height; ++y) {
        const ISDataType *row = is.GetRow(y);
        rows.emplace_back(row, row + n);
    }
    return rows;
}

bool inside(const Ranges &ranges, int y)
{
    for (auto &r : ranges)
        if (y >= r.first && y <= r.second)
            return true;
    return false;
}

// Blank rows are the reported ones, and every row unlike the clean file's is among them
// (from row unnoticed on: without restart markers libjpeg may notice garbage only rows of
// blocks later, and the rows before its first complaint cannot be told from good ones).
void expect_honest_damage(ImageSource &is, const std::vector<std::vector<ISDataType> > &clean,
                          bool unnoticed = false)
{
    std::vector<std::vector<ISDataType> > rows = rows_of(is);
    Ranges reported = is.GetReport()->DamagedRows();
    ASSERT_FALSE(reported.empty());
    std::vector<ISDataType> blank(size_t(is.width) * size_t(is.samplesperpixel));
    reader_blank_row(blank.data(), is.width, is.type, is.samplesperpixel);
    int wrong = 0;
    for (int y = 0; y < is.height && wrong < 5; ++y) {
        bool isblank = rows[size_t(y)] == blank;
        bool checked = !unnoticed || y >= reported.front().first;
        if (isblank != inside(reported, y) || (checked && !isblank && rows[size_t(y)] != clean[size_t(y)])) {
            ADD_FAILURE() << "row " << y << (isblank ? " blank" : " not blank")
                          << (rows[size_t(y)] != clean[size_t(y)] ? ", garbled" : "") << "; reported "
                          << is.GetReport()->DamagedRowList();
            ++wrong;
        }
    }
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

// Bytes [from, to) become stuffed 0xFF bytes: sixteen one bits are no Huffman code, so
// libjpeg complains at once and then decodes nonsense until the data ends or a marker comes.
void spoil(Bytes &jpeg, size_t from, size_t to)
{
    if ((to - from) % 2)
        ++from;
    for (size_t i = from; i + 1 < to; i += 2) {
        jpeg[i] = 0xFF;
        jpeg[i + 1] = 0x00;
    }
}

size_t entropy_start(const Bytes &jpeg)
{
    for (size_t i = 2; i + 4 < jpeg.size();) {
        size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == 0xDA)
            return i + 2 + length;
        i += 2 + length;
    }
    return 0;
}

Bytes with_stray_bytes_before_end(const Bytes &jpeg, size_t count)
{
    Bytes out(jpeg.begin(), jpeg.end() - 2);
    out.insert(out.end(), count, 0x5A);
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

} // namespace

// Stray bytes before the end marker follow no clean scan: the file is damaged, in the rows
// still held when the marker is read, for the serial reader and the strips alike.
TEST(JPEGDamage, BytesBeforeTheEndMarkerAreDamage)
{
    TempDir dir;
    for (int restartrows : { 0, 1 }) {
        SCOPED_TRACE(restartrows);
        JPEGRecipe r;
        r.width = 64;
        r.height = 400;
        r.hsamp = r.vsamp = 2;
        r.restartrows = restartrows;
        r.sample = busy;
        Bytes clean = make_jpeg(r);
        std::string path = dir.file("clean.jpg");
        write_file(path, clean);
        ImageSource_JPEG cleanreader(path.c_str());
        std::vector<std::vector<ISDataType> > cleanrows = rows_of(cleanreader);
        EXPECT_FALSE(cleanreader.GetReport()->Damaged());

        write_file(path, with_stray_bytes_before_end(clean, 7));
        ImageSource_JPEG serial(path.c_str());
        expect_honest_damage(serial, cleanrows);
        Ranges rows = serial.GetReport()->DamagedRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].second, 399);
        EXPECT_GT(rows[0].first, 300);
        std::unique_ptr<ImageSource> strips(ImageSource_JPEGParallel::Open(path.c_str(), 3, 2));
        ASSERT_NE(strips, nullptr);
        EXPECT_TRUE(rows_of(*strips) == rows_of(*std::unique_ptr<ImageSource>(new ImageSource_JPEG(path.c_str()))));
        EXPECT_EQ(strips->GetReport()->DamagedRows(), rows);
    }
}

// Damage of several kinds, with and without restart markers: only rows that are blank are
// reported, every garbled row is blank, and an interval lost between restart markers costs
// its own rows (and the few the colour's upsampling reaches), not the rest of the image.
TEST(JPEGDamage, BlankRowsAreTheReportedRowsAndTakeInTheGarbledOnes)
{
    TempDir dir;
    struct
    {
        const char *name;
        int restartrows;
        int kind; // 0 interval spoilt from its middle, 1 stray bytes before a marker,
                  // 2 interval cut short, 3 data spoilt without restart markers
    } cases[] = {
        { "an interval of two rows of blocks spoilt from its middle", 2, 0 },
        { "an interval of one row spoilt", 1, 0 },
        { "stray bytes before a restart marker", 1, 1 },
        { "an interval cut short", 1, 2 },
        { "no restart markers", 0, 3 },
    };
    for (int components : { 1, 3 })
        for (auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(components) + " components");
            JPEGRecipe r;
            r.width = 80;
            r.height = 480;
            r.components = components;
            r.hsamp = r.vsamp = components == 3 ? 2 : 1;
            r.restartrows = c.restartrows;
            r.quality = 95;
            r.sample = busy;
            Bytes jpeg = make_jpeg(r);
            std::string path = dir.file("in.jpg");
            write_file(path, jpeg);
            std::vector<std::vector<ISDataType> > clean;
            {
                ImageSource_JPEG reader(path.c_str());
                clean = rows_of(reader);
            }
            std::vector<size_t> markers = restart_markers(jpeg);
            const size_t at = 12; // the interval before this marker is damaged
            if (c.kind == 0) {
                size_t from = markers[at - 1] + 1, to = markers[at] - 1;
                spoil(jpeg, from + (to - from) / 2, to);
            } else if (c.kind == 1) {
                jpeg.insert(jpeg.begin() + long(markers[at] - 1), size_t(9), 0x5A);
            } else if (c.kind == 2) {
                jpeg.erase(jpeg.begin() + long(markers[at - 1] + 3), jpeg.begin() + long(markers[at] - 4));
            } else {
                size_t from = entropy_start(jpeg), length = jpeg.size() - from;
                spoil(jpeg, from + length * 2 / 5, from + length * 2 / 5 + 40);
            }
            write_file(path, jpeg);
            ImageSource_JPEG serial(path.c_str());
            expect_honest_damage(serial, clean, c.restartrows == 0);
            Ranges rows = serial.GetReport()->DamagedRows();
            const int blockrows = components == 3 ? 16 : 8;
            if (c.restartrows > 0) {
                // The interval's rows, and two on either side for the colour's upsampling.
                const int first = int(at) * c.restartrows * blockrows, reach = components == 3 ? 2 : 0;
                ASSERT_EQ(rows.size(), 1u) << serial.GetReport()->DamagedRowList();
                EXPECT_GE(rows[0].first, first - reach) << serial.GetReport()->DamagedRowList();
                EXPECT_LE(rows[0].second, first + c.restartrows * blockrows - 1 + reach)
                    << serial.GetReport()->DamagedRowList();
            } else {
                EXPECT_EQ(rows.back().second, r.height - 1);
            }
            // The strips hand out the serial reader's rows and report.
            std::unique_ptr<ImageSource> strips(ImageSource_JPEGParallel::Open(path.c_str(), 3, 1));
            ASSERT_NE(strips, nullptr);
            ImageSource_JPEG again(path.c_str());
            EXPECT_TRUE(rows_of(*strips) == rows_of(again));
            EXPECT_EQ(strips->GetReport()->DamagedRows(), rows);
            // However far a reader got, reading the whole file once more names it all.
            std::shared_ptr<ReaderReport> whole = ISReadDamage(path.c_str());
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(whole->DamagedRows(), rows);
        }
}

// Nothing in libjpeg's complaints is excused: clean files from the encoders photos come from
// (libjpeg's own tools in their common settings, ImageMagick, GdkPixbuf) raise none at all.
TEST(JPEGDamage, CleanFilesFromCommonEncodersRaiseNoComplaint)
{
    TempDir dir;
    const int w = 123, h = 77;
    std::string ppm = dir.file("in.ppm");
    {
        std::ofstream f(ppm, std::ios::binary);
        f << "P6\n" << w << " " << h << "\n255\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    f.put(char(busy(x, y, c)));
    }
    auto quietly = [](const std::string &command) {
        return system((command + " 2>/dev/null").c_str()) == 0;
    };
    std::vector<std::pair<std::string, std::string> > made = {
        { "cjpeg", "cjpeg -quality 85 -outfile @ " + ppm },
        { "cjpeg progressive", "cjpeg -progressive -optimize -outfile @ " + ppm },
        { "cjpeg restart markers", "cjpeg -restart 1 -sample 2x1 -outfile @ " + ppm },
        { "cjpeg grey, arithmetic", "cjpeg -grayscale -arithmetic -outfile @ " + ppm },
        { "jpegtran progressive", "cjpeg " + ppm + " | jpegtran -progressive -copy all -outfile @" },
        { "ImageMagick", "convert " + ppm + " -quality 92 -sampling-factor 4:2:2 @" },
        { "ImageMagick CMYK", "convert " + ppm + " -colorspace CMYK @" },
    };
    for (auto &m : made) {
        std::string path = dir.file(m.first + ".jpg"), command = m.second;
        command.replace(command.find('@'), 1, "'" + path + "'");
        ASSERT_TRUE(quietly(command)) << command;
    }
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(ppm.c_str(), nullptr);
    ASSERT_NE(pixbuf, nullptr);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, dir.file("GdkPixbuf.jpg").c_str(), "jpeg", nullptr, "quality", "90", nullptr));
    g_object_unref(pixbuf);
    made.push_back({ "GdkPixbuf", "" });

    for (auto &m : made) {
        SCOPED_TRACE(m.first);
        std::string path = dir.file(m.first + ".jpg");
        LogCapture log(2);
        {
            ImageSource_JPEG serial(path.c_str());
            rows_of(serial);
            EXPECT_FALSE(serial.GetReport()->Damaged()) << serial.GetReport()->DamageMessage();
            std::unique_ptr<ImageSource> loaded(ISLoadImage(path.c_str(), 3));
            rows_of(*loaded);
            EXPECT_FALSE(loaded->GetReport()->Damaged());
        }
        EXPECT_FALSE(log.Contains("libjpeg:")) << log.Text();
    }
}

// JPEG processes libjpeg does not decode are named, from our reader and through the loader
// dispatch (whose second reader fails on them too).
TEST(JPEGDamage, TwelveBitAndLosslessFilesSayWhatTheyAre)
{
    TempDir dir;
    JPEGRecipe r;
    r.sample = busy;
    Bytes jpeg = make_jpeg(r);
    size_t sof = 0;
    for (size_t i = 2; i + 4 < jpeg.size() && !sof; i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]))
        if (jpeg[i + 1] == 0xC0)
            sof = i;
    ASSERT_GT(sof, 0u);
    Bytes twelve = jpeg, lossless = jpeg;
    twelve[sof + 1] = 0xC1;
    twelve[sof + 4] = 12;
    lossless[sof + 1] = 0xC3;
    struct
    {
        const char *name;
        Bytes bytes;
        const char *message;
    } cases[] = {
        { "twelve.jpg", twelve, "12-bit JPEG images cannot be read; convert it to 8 bits per sample first" },
        { "lossless.jpg", lossless, "lossless JPEG images cannot be read; convert it to TIFF first" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        write_file(path, c.bytes);
        for (bool dispatch : { false, true }) {
            try {
                std::unique_ptr<ImageSource> is(dispatch ? ISLoadImage(path.c_str())
                                                         : new ImageSource_JPEG(path.c_str()));
                ADD_FAILURE() << "no exception";
            } catch (const char *m) {
                EXPECT_STREQ(m, c.message);
            }
        }
    }
}

// More damaged intervals than the reader keeps apart: the last range runs to the end of the
// image, and what is reported is still exactly what is blank.
TEST(JPEGDamage, ManyDamagedIntervalsEndInOneRangeToTheEnd)
{
    TempDir dir;
    JPEGRecipe r;
    r.width = 64;
    r.height = 8 * 240;
    r.components = 1;
    r.restartrows = 1;
    r.sample = busy;
    Bytes jpeg = make_jpeg(r);
    std::string path = dir.file("many.jpg");
    write_file(path, jpeg);
    std::vector<std::vector<ISDataType> > clean;
    {
        ImageSource_JPEG reader(path.c_str());
        clean = rows_of(reader);
    }
    std::vector<size_t> markers = restart_markers(jpeg);
    ASSERT_GT(markers.size(), 220u);
    // Every other interval from the back, so that the offsets before stay right.
    for (size_t at = 201; at >= 3; at -= 2)
        jpeg.insert(jpeg.begin() + long(markers[at] - 1), size_t(5), 0x5A);
    write_file(path, jpeg);
    ImageSource_JPEG serial(path.c_str());
    expect_honest_damage(serial, clean);
    Ranges rows = serial.GetReport()->DamagedRows();
    EXPECT_LE(rows.size(), 64u);
    EXPECT_GT(rows.size(), 30u);
    EXPECT_EQ(rows.back().second, r.height - 1);
}
