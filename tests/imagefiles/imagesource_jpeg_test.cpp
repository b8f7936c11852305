// JPEG reader: component layouts in our conventions, densities, ICC chunks and Photoshop
// markers, forward-only rows, and damaged files that fail with our message, never a crash.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "cms/cmsprofile.h"
#include "imagefiles/imagesource_jpeg.h"
#include "imagesource/readerreport.h"
#include "support/binaryblob.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

// Writes the recipe's JPEG under one fixed name in dir and opens it. The caller owns the reader
// returned.
ImageSource_JPEG *open_jpeg(TempDir &dir, const JPEGRecipe &recipe)
{
    std::string path = dir.file("in.jpg");
    write_file(path, make_jpeg(recipe));
    return new ImageSource_JPEG(path.c_str());
}

// Returns a copy of the embedded profile's bytes, or none if there is no profile, so that a
// missing profile fails a comparison instead of crashing the test. The blob is the caller's to
// delete, hence the unique_ptr.
Bytes profile_of(ImageSource &is)
{
    RefCountPointer<CMSProfile> p = is.GetEmbeddedProfile();
    if (!p)
        return Bytes();
    std::unique_ptr<BinaryBlob> blob(p->GetBlob());
    const unsigned char *d = static_cast<const unsigned char *>(blob->GetPointer());
    return Bytes(d, d + blob->GetSize());
}

} // namespace

// Grey and CMYK are held as ink, so a stored 255 becomes 0, while RGB is only widened. Each
// picture is one flat value, which lets every sample be checked within 257, one step of an 8-bit
// value.
TEST(ImageSourceJPEG, ComponentsFollowOurConventions)
{
    TempDir dir;
    struct
    {
        const char *name;
        int components, type;
        unsigned stored;
        ISDataType expected;
    } cases[] = {
        { "grey white is no ink", 1, IS_TYPE_GREY, 255, 0 },
        { "grey black is full ink", 1, IS_TYPE_GREY, 0, 65535 },
        { "RGB widened", 3, IS_TYPE_RGB, 255, 65535 },
        { "CMYK stored inverted: 255 is no ink", 4, IS_TYPE_CMYK, 255, 0 },
        { "CMYK stored 0 is full ink", 4, IS_TYPE_CMYK, 0, 65535 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        JPEGRecipe s;
        s.components = c.components;
        unsigned v = c.stored;
        s.sample = [v](int, int, int) { return v; };
        std::unique_ptr<ImageSource_JPEG> is(open_jpeg(dir, s));
        EXPECT_EQ(is->type, c.type);
        EXPECT_EQ(is->samplesperpixel, c.components);
        EXPECT_FALSE(is->randomaccess);
        for (int y = 0; y < 16; ++y) {
            const ISDataType *row = is->GetRow(y);
            for (int i = 0; i < 16 * c.components; ++i)
                ASSERT_NEAR(row[i], c.expected, 257) << y << "," << i;
        }
    }
    // A varied RGB picture survives within JPEG's own error.
    JPEGRecipe s;
    // 33 x 20 is no multiple of a block, so the pixel checked, the last of the last row, lies in
    // blocks that are only partly used. The values there, 32 * 7 = 224 and 19 * 12 = 228, still
    // fit a byte.
    s.width = 33;
    s.height = 20;
    s.sample = [](int x, int y, int c) { return unsigned(c == 0 ? x * 7 : c == 1 ? y * 12 : 128); };
    std::unique_ptr<ImageSource_JPEG> is(open_jpeg(dir, s));
    const ISDataType *row = is->GetRow(19);
    EXPECT_NEAR(row[32 * 3 + 0], 32 * 7 * 257, 4 * 257);
    EXPECT_NEAR(row[32 * 3 + 1], 19 * 12 * 257, 4 * 257);
}

TEST(ImageSourceJPEG, ResolutionFromDensity)
{
    TempDir dir;
    struct
    {
        const char *name;
        int unit, x, y;
        double ex, ey;
    } cases[] = {
        { "dots per inch", 1, 300, 150, 300, 150 },
        { "118 per centimetre truncates to 299", 2, 118, 118, 299, 299 },
        { "aspect ratio only: 72", 0, 1, 2, 72, 72 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        JPEGRecipe s;
        s.components = 1;
        s.densityunit = c.unit;
        s.xdensity = c.x;
        s.ydensity = c.y;
        std::unique_ptr<ImageSource_JPEG> is(open_jpeg(dir, s));
        EXPECT_EQ(is->xres, c.ex);
        EXPECT_EQ(is->yres, c.ey);
    }
}

TEST(ImageSourceJPEG, ReassemblesICCChunksInAnyOrder)
{
    TempDir dir;
    Bytes icc = srgb_profile_bytes();
    std::vector<JPEGMarker> chunks = icc_chunks(icc, 3);
    // The order must start sorted, as next_permutation stops once it has passed the last
    // arrangement; from here it goes through all six.
    std::vector<int> order = { 0, 1, 2 };
    do {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        JPEGRecipe s;
        for (int i : order)
            s.markers.push_back(chunks[size_t(i)]);
        std::unique_ptr<ImageSource_JPEG> is(open_jpeg(dir, s));
        EXPECT_EQ(profile_of(*is), icc);
    } while (std::next_permutation(order.begin(), order.end()));

    // Each chunk's data starts with a 12-byte identifier, followed by its sequence number (byte
    // 12) and the total (byte 13). A set that is not exactly 1 to n under one total gives no
    // profile at all, never a partly joined one.
    struct
    {
        const char *name;
        std::vector<JPEGMarker> markers;
    } broken[] = {
        { "chunk 2 of 3 missing", { chunks[0], chunks[2] } },
        { "a chunk twice", { chunks[0], chunks[1], chunks[1], chunks[2] } },
        { "totals disagree", { chunks[0], chunks[1], icc_chunks(icc, 4)[2] } },
        { "sequence number 0", { [&] { JPEGMarker m = chunks[0]; m.data[12] = 0; return m; }() } },
    };
    for (auto &b : broken) {
        SCOPED_TRACE(b.name);
        JPEGRecipe s;
        s.markers = b.markers;
        std::unique_ptr<ImageSource_JPEG> is(open_jpeg(dir, s));
        EXPECT_FALSE(bool(is->GetEmbeddedProfile()));
        // A broken profile must not cost the picture: the last row still decodes.
        is->GetRow(15);
    }
}

TEST(ImageSourceJPEG, JoinsPhotoshopMarkers)
{
    TempDir dir;
    JPEGRecipe s;
    JPEGMarker other = photoshop_marker({ 9, 9 });
    other.data[0] = 'X'; // not a Photoshop block
    // The foreign marker stands between the two real ones. Its 9, 9 must be left out while 1, 2, 3
    // and 4, 5 are joined in file order, so the reader may neither stop at it nor include it.
    s.markers = { photoshop_marker({ 1, 2, 3 }), other, photoshop_marker({ 4, 5 }) };
    std::unique_ptr<ImageSource_JPEG> is(open_jpeg(dir, s));
    RefCountPointer<ISParasite> p = is->GetParasite(ISPARASITE_PHOTOSHOP, ISPARASITE_APPLIC_TIFF);
    ASSERT_TRUE(bool(p));
    EXPECT_EQ(p->GetApplicability(), 3);
    const unsigned char *d = static_cast<const unsigned char *>(p->GetPointer());
    EXPECT_EQ(Bytes(d, d + p->GetSize()), (Bytes{ 1, 2, 3, 4, 5 }));

    JPEGRecipe plain;
    std::unique_ptr<ImageSource_JPEG> none(open_jpeg(dir, plain));
    EXPECT_FALSE(bool(none->GetParasite(ISPARASITE_PHOTOSHOP, -1)));
}

TEST(ImageSourceJPEG, RowsOnlyForward)
{
    TempDir dir;
    JPEGRecipe s;
    std::unique_ptr<ImageSource_JPEG> is(open_jpeg(dir, s));
    // Asking for row 10 first is allowed: the reader decodes its way past rows 0 to 9. Asking for
    // the same row again returns the same buffer, and only an earlier row is an error.
    const ISDataType *a = is->GetRow(10);
    EXPECT_EQ(is->GetRow(10), a);
    try {
        is->GetRow(5);
        ADD_FAILURE() << "no exception";
    } catch (const char *m) {
        EXPECT_STREQ(m, "Random access not supported for JPEG files");
    }
    // The refused request has not spoilt the reader; later rows are still served.
    is->GetRow(15);
    is->GetRow(16); // past the end: logged, not decoded
}

TEST(ImageSourceJPEG, DestructionConsumesTheRestOfTheImage)
{
    TempDir dir;
    JPEGRecipe s;
    s.width = 256;
    s.height = 256;
    s.sample = [](int x, int y, int c) { return unsigned((x * 31 + y * 17 + c * 101) % 256); };
    Bytes data = make_jpeg(s);
    // The file must be much larger than what libjpeg reads ahead, or the position after one row
    // would say nothing about how much was left unread. The busy pattern keeps it from compressing
    // well.
    ASSERT_GT(data.size(), 20000u);
    std::string path = dir.file("big.jpg");
    write_file(path, data);
    FILE *f = fopen(path.c_str(), "rb");
    {
        // Opened from a stream, the reader does not close it: the position is asked for after its
        // destruction, and the test closes the file itself.
        ImageSource_JPEG is(f);
        is.GetRow(0);
        EXPECT_LT(ftell(f), long(data.size()) / 2);
    }
    EXPECT_EQ(ftell(f), long(data.size())); // the stream stays ours and was read to the end
    // Also when no row was asked for at all.
    rewind(f);
    // Here destruction comes before any row was decoded, and the rest of the file must be consumed
    // all the same.
    delete new ImageSource_JPEG(f);
    EXPECT_EQ(ftell(f), long(data.size()));
    fclose(f);
}

TEST(ImageSourceJPEG, BadFilesFailWithOurMessage)
{
    TempDir dir;
    JPEGRecipe s;
    s.width = 64;
    s.height = 64;
    s.progressive = true;
    s.sample = [](int x, int y, int) { return unsigned((x * y) % 256); };
    // A sound progressive file that the cases below cut or alter, so each failure comes from the
    // damage done to it.
    Bytes good = make_jpeg(s);

    struct
    {
        const char *name;
        Bytes bytes;
        const char *message;
    } cases[] = {
        { "empty", Bytes(), "Error reading JPEG file" },
        { "not a JPEG", Bytes(100, 0x42), "Error reading JPEG file" },
        { "header cut short", Bytes(good.begin(), good.begin() + 40), "Error reading JPEG file" },
        { "two components", [] { JPEGRecipe t; t.components = 2; return make_jpeg(t); }(),
          "Only greyscale, RGB and CMYK JPEGs are currently supported" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("bad.jpg");
        write_file(path, c.bytes);
        try {
            ImageSource_JPEG is(path.c_str());
            ADD_FAILURE() << "no exception";
        } catch (const char *m) {
            EXPECT_STREQ(m, c.message);
        }
    }
    // Hundreds of scans would each pass over the whole image: refused once decoding starts.
    for (int scans : { 400, 600 }) {
        SCOPED_TRACE(scans);
        JPEGRecipe many;
        many.components = 1;
        many.scans = scans;
        std::string path = dir.file("scans.jpg");
        write_file(path, make_jpeg(many));
        ImageSource_JPEG is(path.c_str());
        try {
            is.GetRow(0);
            EXPECT_LT(scans, 500);
        } catch (const char *m) {
            EXPECT_GT(scans, 500);
            EXPECT_STREQ(m, "Error reading JPEG file");
        }
    }
    try {
        ImageSource_JPEG is(dir.file("missing.jpg").c_str());
        ADD_FAILURE() << "no exception";
    } catch (const char *m) {
        EXPECT_STREQ(m, "Unable to open file");
    }

    // Cut in the middle of the scans: the header reads, the rows come (libjpeg fills the
    // missing part) and nothing crashes, also when the reader is dropped half-way.
    for (size_t cut : { good.size() / 2, good.size() - 3 }) {
        SCOPED_TRACE(cut);
        std::string path = dir.file("cut.jpg");
        write_file(path, Bytes(good.begin(), good.begin() + long(cut)));
        {
            ImageSource_JPEG is(path.c_str());
            for (int y = 0; y < 64; ++y)
                is.GetRow(y);
        }
        // Dropped after row 3, this reader has to consume the rest of a stream that ends too
        // early, from within its destructor.
        ImageSource_JPEG half(path.c_str());
        half.GetRow(3);
    }

    // A tall picture cut at a quarter: the rows before the cut are real, the rest blank
    // (white, never libjpeg's mid-grey filling) and reported, and reaching the last row
    // costs no decoding.
    JPEGRecipe tall;
    tall.width = 64;
    tall.height = 4096;
    // Green and blue change from pixel to pixel, so each row takes about as many bytes as the next
    // and a quarter of the file holds about a quarter of the rows, near row 1024. The constant red
    // tells whether a row is real.
    tall.sample = [](int x, int y, int c) { return unsigned(c == 0 ? 255 : (x + y) % 2 ? 20 : 230); };
    Bytes tallbytes = make_jpeg(tall);
    std::string tallpath = dir.file("tall.jpg");
    write_file(tallpath, Bytes(tallbytes.begin(), tallbytes.begin() + long(tallbytes.size() / 4)));
    {
        ImageSource_JPEG is(tallpath.c_str());
        EXPECT_NEAR(is.GetRow(0)[0], 65535, 2 * 257);
        // Damage is reported once decoding meets it, not when the file is opened, so a report
        // taken after row 0 is still empty.
        EXPECT_FALSE(is.GetReport()->Damaged());
        const ISDataType *last = is.GetRow(4095);
        for (int i = 0; i < 64 * 3; ++i)
            ASSERT_EQ(last[i], 65535);
        // The missing rows form one span from the cut to the last row. Its start is only bounded,
        // because the row at which the bytes run out depends on the encoder.
        auto rows = is.GetReport()->DamagedRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_GT(rows[0].first, 500);
        EXPECT_LT(rows[0].first, 1100);
        EXPECT_EQ(rows[0].second, 4095);
    }

    // One empty restart segment is damage, not the end of the data: the rows after the
    // next restart marker are the picture's own, not filler.
    JPEGRecipe restarts;
    restarts.components = 1;
    restarts.width = 64;
    restarts.height = 2048;
    restarts.restartrows = 1;
    // Grey 0 reads as full ink, 65535, while a blank row reads 0, so real and blank rows cannot be
    // mistaken for each other.
    restarts.sample = [](int, int, int) { return 0u; };
    Bytes rst = make_jpeg(restarts);
    std::vector<size_t> markers;
    for (size_t i = 0; i + 1 < rst.size(); ++i)
        if (rst[i] == 0xFF && rst[i + 1] >= 0xD0 && rst[i + 1] <= 0xD7)
            markers.push_back(i);
    ASSERT_GT(markers.size(), 20u);
    // Both markers stay and only the data between them goes. With a marker after every eight rows,
    // markers[9] ends rows 0 to 79, so the emptied segment is rows 80 to 87.
    rst.erase(rst.begin() + long(markers[9] + 2), rst.begin() + long(markers[10]));
    std::string rstpath = dir.file("restart.jpg");
    write_file(rstpath, rst);
    {
        ImageSource_JPEG is(rstpath.c_str());
        EXPECT_NEAR(is.GetRow(60)[0], 65535, 2 * 257);
        EXPECT_EQ(is.GetRow(84)[0], 0); // the emptied segment: blank, no ink
        EXPECT_NEAR(is.GetRow(2047)[0], 65535, 2 * 257);
        auto rows = is.GetReport()->DamagedRows();
        ASSERT_EQ(rows.size(), 1u);
        // The one damaged span must cover rows 80 to 87. It may be a little wider, since decoding
        // need not recover exactly at the marker, but it has to end before row 120.
        EXPECT_LE(rows[0].first, 80);
        EXPECT_GE(rows[0].second, 87);
        EXPECT_LT(rows[0].second, 120);
    }

    // A later scan of a progressive file that names no component makes libjpeg fail once
    // decoding starts, in GetRow: our message, the same message for every later row, and a
    // clean destruction.
    Bytes broken = good;
    std::vector<size_t> scans;
    for (size_t i = 0; i + 1 < broken.size(); ++i)
        if (broken[i] == 0xFF && broken[i + 1] == 0xDA)
            scans.push_back(i);
    ASSERT_GT(scans.size(), 2u);
    // After the scan marker's two bytes come two of length and one with the number of components,
    // so the first selector is at offset 5. The first two scans stay intact, which is why the
    // constructor still succeeds.
    broken[scans[2] + 5] = 0x33; // a component selector that no component has
    std::string path = dir.file("broken.jpg");
    write_file(path, broken);
    ImageSource_JPEG is(path.c_str());
    // The second attempt asks a decoder that has already failed; it must report the same error
    // again and not go on decoding.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            is.GetRow(0);
            ADD_FAILURE() << "no exception";
        } catch (const char *m) {
            EXPECT_STREQ(m, "Error reading JPEG file");
        }
    }
}

// Rows taken raw and widened elsewhere (as the parallel renderer's reader thread takes them)
// are the rows GetRow gives, blank damaged rows and the damage report included.
TEST(ImageSourceJPEG, RawRowsWidenToTheRows)
{
    TempDir dir;
    // The mask keeps the samples within 0..255. The channels get different patterns, so mixed-up
    // components would show.
    auto busy = [](int x, int y, int c) { return unsigned((x * 7 + y * 13 * (c + 1)) ^ (x * c)) & 255; };
    struct Case
    {
        const char *name;
        int components, samp, restartrows;
        int damage; // 0 none, 1 cut at a third, 2 one restart interval emptied
    } cases[] = {
        { "RGB 4:2:0", 3, 2, 0, 0 },
        { "grey", 1, 1, 0, 0 },
        { "CMYK, stored inverted", 4, 1, 0, 0 },
        { "RGB cut short", 3, 2, 0, 1 },
        { "grey cut short", 1, 1, 0, 1 },
        { "CMYK cut short", 4, 1, 0, 1 },
        { "RGB, an interval emptied", 3, 2, 1, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JPEGRecipe r;
        // Neither 37 nor 300 is a multiple of 8 or 16, so the blocks at the right and bottom edges
        // are only partly used.
        r.width = 37;
        r.height = 300;
        r.components = c.components;
        r.hsamp = r.vsamp = c.samp;
        r.restartrows = c.restartrows;
        r.sample = busy;
        Bytes jpeg = make_jpeg(r);
        if (c.damage == 1)
            jpeg.resize(jpeg.size() / 3);
        if (c.damage == 2) {
            std::vector<size_t> markers;
            for (size_t i = 0; i + 1 < jpeg.size(); ++i)
                if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7)
                    markers.push_back(i);
            ASSERT_GT(markers.size(), 10u);
            // Empties one restart interval but keeps the markers on both sides of it, so the
            // decoder can pick up again at the second.
            jpeg.erase(jpeg.begin() + long(markers[5] + 2), jpeg.begin() + long(markers[6]));
        }
        std::string path = dir.file("raw.jpg");
        write_file(path, jpeg);
        // Two readers of the same file are needed, because a row taken from one cannot be read
        // from it a second time.
        ImageSource_JPEG rows(path.c_str()), raw(path.c_str());
        ASSERT_EQ(raw.RawRowBytes(), size_t(37 * c.components));
        std::vector<unsigned char> bytes(raw.RawRowBytes());
        // One 16-bit value for each raw byte, so widening never changes the number of samples.
        std::vector<ISDataType> widened(bytes.size());
        for (int y = 0; y < 300; ++y) {
            raw.ReadRawRow(y, bytes.data());
            raw.ConvertRawRow(bytes.data(), widened.data());
            const ISDataType *row = rows.GetRow(y);
            // Blank rows go through the same conversion. Grey and CMYK are inverted by it, so the
            // raw filler for a damaged row must be the byte that widens to no ink, 255 and not 0.
            ASSERT_TRUE(std::equal(widened.begin(), widened.end(), row)) << "row " << y;
        }
        EXPECT_EQ(raw.GetReport()->DamagedRows(), rows.GetReport()->DamagedRows());
        EXPECT_EQ(raw.GetReport()->Damaged(), c.damage != 0);
        try {
            // Row 10 comes after row 299 here; raw reading is bound to forward order just as
            // GetRow is, with the same message.
            raw.ReadRawRow(10, bytes.data());
            ADD_FAILURE() << "a row read twice";
        } catch (const char *m) {
            EXPECT_STREQ(m, "Random access not supported for JPEG files");
        }
    }
}
