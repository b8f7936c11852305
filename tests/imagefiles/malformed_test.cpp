// Files that are empty, random, cut short or lying about their size, under every extension:
// the loader answers with a message or a source whose every row can be read, never a crash.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include "imagefiles/isloadimage.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

// Either a clear message, or a source that serves all its rows (the first 2000 at most).
void expect_message_or_rows(const std::string &path, bool mustfail)
{
    ImageSource *is = nullptr;
    try {
        is = ISLoadImage(path.c_str());
    } catch (const char *m) {
        EXPECT_GT(strlen(m), 5u);
        // A refusal while loading satisfies both values of mustfail; the flag matters only when a
        // source comes back.
        return;
    }
    EXPECT_FALSE(mustfail) << "read as " << is->width << " x " << is->height;
    EXPECT_GT(is->width, 0);
    EXPECT_GT(is->height, 0);
    // GetRow may throw too, for a file whose header was readable but whose data was not. The
    // message is caught here so that the source is still deleted below.
    try {
        // The cap keeps the loop short when a header claims, say, 0x40000000 rows.
        for (int y = 0; y < is->height && y < 2000; ++y)
            is->GetRow(y);
    } catch (const char *m) {
        EXPECT_GT(strlen(m), 5u);
    }
    delete is;
}

} // namespace

TEST(MalformedFiles, NeverCrashTheLoader)
{
    TempDir dir;
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(12345);
    Bytes noise(3000);
    for (unsigned char &b : noise)
        b = uint8_t(random());

    JPEGRecipe j;
    j.width = 40;
    j.height = 40;
    j.sample = [](int x, int y, int c) { return unsigned(x * y + c); };
    Bytes jpeg = make_jpeg(j);
    // A frame header claiming 65500 x 65500 with almost nothing after it.
    Bytes hugejpeg = jpeg;
    for (size_t i = 0; i + 8 < hugejpeg.size(); ++i)
        if (hugejpeg[i] == 0xFF && hugejpeg[i + 1] == 0xC0) {
            // Counted from the 0xFF of the marker, bytes 5 and 6 hold the height and 7 and 8 the
            // width, high byte first: 0xFFDC is 65500. The loop bound keeps i + 8 inside the data.
            hugejpeg[i + 5] = hugejpeg[i + 7] = 0xFF;
            hugejpeg[i + 6] = hugejpeg[i + 8] = 0xDC;
            break;
        }
    hugejpeg.resize(hugejpeg.size() / 2);

    TIFFRecipe t;
    t.width = 40;
    t.height = 40;
    t.spp = 3;
    t.photometric = 2;
    t.compression = 5;
    t.rowsperstrip = 4;
    t.sample = [](int x, int y, int c) { return unsigned(x + y + c); };
    write_tiff(dir.file("good.tif"), t);
    Bytes tiff = read_file(dir.file("good.tif"));
    // Width and height (tags 256 and 257) are both 0x40000000. With 3 samples of 8 bits a row
    // would take 3221225472 bytes, more than a signed 32-bit int holds, while the strip described
    // here has 100.
    Bytes hugetiff = make_raw_tiff({ { 256, 4, 1, 0x40000000 }, { 257, 4, 1, 0x40000000 }, { 258, 3, 1, 8 },
                                     { 262, 3, 1, 2 }, { 273, 4, 1, RAW_DATA_OFFSET }, { 277, 3, 1, 3 },
                                     { 278, 4, 1, 1 }, { 279, 4, 1, 100 } },
                                   Bytes(100, 7));

    BMPRecipe b;
    b.width = 30;
    b.height = 30;
    Bytes bmp = make_bmp(b, std::vector<Bytes>(30, Bytes(90, 5)));
    // The header claims 2147483647 rows, but the data holds a single one of 90 bytes, 30 pixels of
    // 3 bytes.
    BMPRecipe lying = b;
    lying.height = 0x7FFFFFFF;
    Bytes hugebmp = make_bmp(lying, { Bytes(90, 5) });

    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 30, 30);
    gdk_pixbuf_fill(pb, 0x11223344);
    gdk_pixbuf_save(pb, dir.file("good.png").c_str(), "png", nullptr, NULL);
    g_object_unref(pb);
    Bytes png = read_file(dir.file("good.png"));

    struct
    {
        const char *kind;
        Bytes good, huge;
    } formats[] = {
        { "tif", tiff, hugetiff }, { "jpg", jpeg, hugejpeg }, { "bmp", bmp, hugebmp }, { "png", png, Bytes() },
    };
    for (auto &f : formats)
        for (const char *ext : { "tif", "jpg", "bmp", "png" }) {
            SCOPED_TRACE(std::string(f.kind) + " data named ." + ext);
            std::string path = dir.file(std::string("file.") + ext);
            LogCapture quiet(-1);
            write_file(path, Bytes());
            expect_message_or_rows(path, true);
            write_file(path, noise);
            expect_message_or_rows(path, true);
            // Cut after 8 bytes, at a third, and one byte short. The last may still load, as the
            // missing byte need not matter, so mustfail is false.
            for (size_t cut : { size_t(8), f.good.size() / 3, f.good.size() - 1 }) {
                write_file(path, Bytes(f.good.begin(), f.good.begin() + long(cut)));
                expect_message_or_rows(path, false);
            }
            // Works on a copy, since f.good serves again under the next extension. Bytes 20, 57,
            // 94 and so on are changed; the first 20 stay, so the signature still matches and the
            // damage can reach the code behind that check.
            Bytes flipped = f.good;
            for (size_t i = 20; i < flipped.size(); i += 37)
                flipped[i] ^= 0x5A;
            write_file(path, flipped);
            expect_message_or_rows(path, false);
            if (!f.huge.empty()) {
                write_file(path, f.huge);
                expect_message_or_rows(path, false);
            }
        }
}
