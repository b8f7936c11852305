// GdkPixbuf reader: PNG and GIF through the installed loaders, wrapped pixbufs, and the
// pixbufs it refuses; files cut short or broken, resolution, and grey files served as grey.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include "cms/cmsprofile.h"
#include "imagefiles/imagesource_gdkpixbuf.h"
#include "imagefiles/imagesource_tiff.h"
#include "imagesource/readerreport.h"
#include "tests/cms/cmstesthelpers.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"
#include "tests/imagefiles/pngfixture.h"

namespace {

// Fills a new 8-bit pixbuf from fn, where c runs over red, green, blue and, with alpha, a fourth
// channel. Rows are found by the rowstride, which may exceed w * n because GdkPixbuf pads them.
// The caller owns the reference returned.
GdkPixbuf *make_pixbuf(int w, int h, bool alpha, std::function<guchar(int x, int y, int c)> fn)
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    int n = alpha ? 4 : 3, stride = gdk_pixbuf_get_rowstride(pb);
    guchar *px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c)
                px[y * stride + x * n + c] = fn(x, y, c);
    return pb;
}

// A 2 x 1 GIF, red then blue, written by hand (LZW codes: clear, 0, 1, end).
const Bytes tiny_gif = { 'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF,
                         0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0, 0x3B };

} // namespace

TEST(ImageSourceGdkPixbuf, ReadsPNGWithAndWithoutAlpha)
{
    TempDir dir;
    for (int alpha = 0; alpha < 2; ++alpha) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        // The largest value is 4 * 50 + 2 * 7 + 3 * 3 = 223, so nothing wraps in a byte and the
        // check below can use the same formula times 257.
        GdkPixbuf *pb = make_pixbuf(5, 3, alpha, [](int x, int y, int c) { return guchar(x * 50 + y * 7 + c * 3); });
        std::string path = dir.file("p.png");
        ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, NULL));
        g_object_unref(pb);
        ImageSource_GdkPixbuf is(path.c_str());
        EXPECT_EQ(is.type, alpha ? IS_TYPE_RGBA : IS_TYPE_RGB);
        EXPECT_EQ(is.samplesperpixel, alpha ? 4 : 3);
        // The PNG was saved without a resolution; the reader then gives 72.
        EXPECT_EQ(is.xres, 72);
        EXPECT_TRUE(is.randomaccess);
        int n = is.samplesperpixel;
        // Going from the last row back to the first and on again tests the random access the
        // reader claims.
        for (int y : { 2, 0, 1 }) {
            const ISDataType *row = is.GetRow(y);
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < n; ++c)
                    ASSERT_EQ(row[x * n + c], (x * 50 + y * 7 + c * 3) * 257);
        }
    }
}

TEST(ImageSourceGdkPixbuf, ReadsGIF)
{
    TempDir dir;
    std::string path = dir.file("t.gif");
    write_file(path, tiny_gif);
    ImageSource_GdkPixbuf is(path.c_str());
    ASSERT_EQ(is.width, 2);
    ASSERT_EQ(is.height, 1);
    const ISDataType *row = is.GetRow(0);
    // The loader decides whether there is an alpha channel, so the second pixel is found through
    // samplesperpixel.
    int n = is.samplesperpixel;
    EXPECT_EQ(row[0], 65535);
    EXPECT_EQ(row[2], 0);
    EXPECT_EQ(row[n + 0], 0);
    EXPECT_EQ(row[n + 2], 65535);
}

TEST(ImageSourceGdkPixbuf, WrapsAPixbufWithItsOwnReference)
{
    GdkPixbuf *pb = make_pixbuf(2, 2, false, [](int, int, int) { return guchar(9); });
    {
        ImageSource_GdkPixbuf is(pb);
        // The reader adds a reference of its own and drops only that one: the count is 2 while it
        // lives and 1 afterwards, with the caller's still valid.
        EXPECT_EQ(G_OBJECT(pb)->ref_count, 2u);
        const ISDataType *row = is.GetRow(1);
        LogCapture log(2);
        // Index 2 is past the end: the row already held comes back, and the message counts from
        // one.
        EXPECT_EQ(is.GetRow(2), row);
        EXPECT_TRUE(log.Contains("ImageSource_GdkPixbuf - Warning: row 3 of 2 requested.\n"));
    }
    EXPECT_EQ(G_OBJECT(pb)->ref_count, 1u);
    g_object_unref(pb);
}

TEST(ImageSourceGdkPixbuf, RefusesWhatItCannotRead)
{
    guchar pixels[64] = { 0 };
    // gdk_pixbuf_new makes 8-bit pixbufs only, so this one is built from its properties. It merely
    // points at the array on the stack: two rows of 16 bytes, within the 64.
    GdkPixbuf *deep = GDK_PIXBUF(g_object_new(GDK_TYPE_PIXBUF, "colorspace", GDK_COLORSPACE_RGB, "n-channels", 3,
                                              "has-alpha", FALSE, "bits-per-sample", 16, "width", 2, "height", 2,
                                              "rowstride", 16, "pixels", pixels, NULL));
    try {
        ImageSource_GdkPixbuf is(deep);
        ADD_FAILURE() << "no exception";
    } catch (const char *m) {
        EXPECT_EQ(std::string(m).find("GdxPixbuf loader doesn't yet support 16 bit images\n"), 0u);
        EXPECT_EQ(std::string(m).find("@"), std::string::npos); // names no person
    }
    // A constructor that throws must not leave a reference behind, since no destructor will run to
    // drop it.
    EXPECT_EQ(G_OBJECT(deep)->ref_count, 1u);
    g_object_unref(deep);

    TempDir dir;
    std::string path = dir.file("rubbish.png");
    write_file(path, Bytes(50, 0x11));
    // The pointers are kept and read only after later failures, so a message must outlive its
    // catch block and not be overwritten by the next one.
    const char *messages[2] = { nullptr, nullptr };
    for (int i = 0; i < 2; ++i) {
        try {
            ImageSource_GdkPixbuf is(i ? path.c_str() : dir.file("missing.png").c_str());
            ADD_FAILURE() << "no exception";
        } catch (const char *m) {
            messages[i] = m;
        }
    }
    // A header claiming 65500 x 65500 pixels is refused before the loader allocates 16 GiB.
    JPEGRecipe j;
    Bytes huge = make_jpeg(j);
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            // After the frame marker come two bytes of length and one of precision, then height
            // and width, high byte first. 0xFFDC is 65500 for both.
            huge[i + 5] = huge[i + 7] = 0xFF;
            huge[i + 6] = huge[i + 8] = 0xDC;
            break;
        }
    write_file(path, huge);
    try {
        ImageSource_GdkPixbuf is(path.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const char *m) {
        EXPECT_STREQ(m, "Image is too large to load");
    }
    ASSERT_TRUE(messages[0] && messages[1]);
    // GLib's own texts, still readable after the catch.
    EXPECT_NE(std::string(messages[0]).find("missing.png"), std::string::npos) << messages[0];
    // The wording comes from the library, so the test asks only that there is some text.
    EXPECT_GT(strlen(messages[1]), 5u);
}

namespace {

bool run(const std::string &command)
{
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Detail everywhere, so that every row of a file costs bytes and a cut file lacks rows.
std::vector<uint8_t> busy(int w, int h, int channels)
{
    std::vector<uint8_t> s;
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1103515245u + 12345u;
                s.push_back(uint8_t((x * 3 + y * 2 + c * 60) % 200 + (seed >> 16) % 40));
            }
    return s;
}

std::vector<std::vector<ISDataType> > rows_of(ImageSource &is)
{
    std::vector<std::vector<ISDataType> > rows;
    for (int y = 0; y < is.height; ++y) {
        const ISDataType *r = is.GetRow(y);
        rows.emplace_back(r, r + size_t(is.width) * size_t(is.samplesperpixel));
    }
    return rows;
}

} // namespace

// A file cut short loads as a whole picture through GdkPixbuf; the rows the file did not
// hold are damage, served blank, and the rows above are the file's own.
TEST(ImageSourceGdkPixbuf, RowsACutFileDoesNotHoldAreDamage)
{
    TempDir dir;
    const int w = 64, h = 96;
    PNGImage png;
    png.width = w;
    png.height = h;
    png.samples = busy(w, h, 3);
    ASSERT_TRUE(write_png(dir.file("plain.png"), png));
    png.interlaced = true;
    ASSERT_TRUE(write_png(dir.file("interlaced.png"), png));
    JPEGRecipe j;
    j.width = w;
    j.height = h;
    j.quality = 95;
    j.sample = [&](int x, int y, int s) { return unsigned(png.samples[(size_t(y) * w + x) * 3 + s]); };
    write_file(dir.file("photo.jpe"), make_jpeg(j));
    ASSERT_TRUE(run("cwebp -quiet -q 90 " + dir.file("plain.png") + " -o " + dir.file("lossy.webp")));
    ASSERT_TRUE(run("cwebp -quiet -lossless " + dir.file("plain.png") + " -o " + dir.file("lossless.webp")));
    ASSERT_TRUE(run("convert " + dir.file("plain.png") + " " + dir.file("picture.gif")));

    struct Case {
        const char *file;
        bool rowwise; // the rows above the cut are delivered; otherwise every row is damage
    } cases[] = {
        {"plain.png", true},     {"interlaced.png", false}, {"photo.jpe", true},
        {"lossy.webp", true},    {"lossless.webp", true},   {"picture.gif", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string whole = dir.file(c.file), cut = dir.file(std::string("cut-") + c.file);
        Bytes bytes = read_file(whole);
        ImageSource_GdkPixbuf full(whole.c_str());
        ASSERT_TRUE(full.GetReport());
        EXPECT_FALSE(full.GetReport()->Damaged());
        std::vector<std::vector<ISDataType> > fullrows = rows_of(full);

        bytes.resize(bytes.size() * 6 / 10);
        write_file(cut, bytes);
        ImageSource_GdkPixbuf is(cut.c_str());
        ASSERT_EQ(is.height, h);
        std::vector<std::pair<int, int> > damaged = is.GetReport()->DamagedRows();
        ASSERT_EQ(damaged.size(), 1u);
        EXPECT_EQ(damaged[0].second, h - 1);
        if (c.rowwise) {
            EXPECT_GT(damaged[0].first, h / 4);
            EXPECT_LT(damaged[0].first, h);
        } else {
            EXPECT_EQ(damaged[0].first, 0);
        }
        std::vector<std::vector<ISDataType> > rows = rows_of(is);
        for (int y = 0; y < h; ++y) {
            if (y < damaged[0].first)
                ASSERT_EQ(rows[y], fullrows[y]) << "row " << y;
            else
                ASSERT_EQ(rows[y], std::vector<ISDataType>(rows[y].size(), 65535)) << "row " << y;
        }
    }

    // Broken rather than cut: the PNG's checksum fails part-way.
    Bytes bytes = read_file(dir.file("plain.png"));
    bytes[bytes.size() / 2] ^= 0x5A;
    write_file(dir.file("broken.png"), bytes);
    ImageSource_GdkPixbuf broken(dir.file("broken.png").c_str());
    std::vector<std::pair<int, int> > damaged = broken.GetReport()->DamagedRows();
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].second, h - 1);
    EXPECT_LT(damaged[0].first, h / 2 + 8);

    // Only the end chunk missing: every row is there, nothing is damaged.
    bytes = read_file(dir.file("plain.png"));
    bytes.resize(bytes.size() - 12);
    write_file(dir.file("noend.png"), bytes);
    ImageSource_GdkPixbuf noend(dir.file("noend.png").c_str());
    EXPECT_FALSE(noend.GetReport()->Damaged());
}

// pHYs through the loader's "x-dpi" and "y-dpi": a 300 ppi PNG is 300 ppi.
TEST(ImageSourceGdkPixbuf, TakesTheResolutionTheLoaderReports)
{
    TempDir dir;
    struct Case {
        unsigned ppm;
        double ppi;
    } cases[] = {{11811, 300}, {2835, 72}, {3937, 100}, {0, 72}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ppm);
        PNGImage png;
        png.width = 6;
        png.height = 4;
        png.samples = busy(6, 4, 3);
        png.pixelspermetre = c.ppm;
        ASSERT_TRUE(write_png(dir.file("r.png"), png));
        ImageSource_GdkPixbuf is(dir.file("r.png").c_str());
        EXPECT_EQ(is.xres, c.ppi);
        EXPECT_EQ(is.yres, c.ppi);
    }
}

// Grey files are served as grey, with their own grey profile, exactly as the TIFF reader
// serves the same picture; a profile of the other kind is refused with the usual notice.
TEST(ImageSourceGdkPixbuf, GreyFilesAreServedAsGrey)
{
    TempDir dir;
    const int w = 24, h = 16;
    const Bytes greyprofile = grey_profile_bytes(2.2);
    const Bytes wide = cmstest::read_file(cmstest::gs_profile("a98.icc"));
    std::vector<uint8_t> grey, greyalpha, asrgb, colours = busy(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t v = uint8_t(x * 7 + y * 4), a = uint8_t(255 - x * 7);
            grey.push_back(v);
            greyalpha.insert(greyalpha.end(), {v, a});
            asrgb.insert(asrgb.end(), {v, v, v});
        }
    auto png = [&](const char *name, int channels, const std::vector<uint8_t> &samples, const Bytes &icc) {
        PNGImage p;
        p.width = w;
        p.height = h;
        p.channels = channels;
        p.samples = samples;
        p.icc = icc;
        ASSERT_TRUE(write_png(dir.file(name), p));
    };
    png("grey.png", 1, grey, {});
    png("grey-profiled.png", 1, grey, greyprofile);
    png("greyalpha-profiled.png", 2, greyalpha, greyprofile);
    // Grey pixels in an RGB file without a profile stay RGB (GIF and WebP have no grey, and
    // their loaders report no profile).
    png("rgb-greys.png", 3, asrgb, {});
    ASSERT_TRUE(run("cwebp -quiet -lossless " + dir.file("rgb-greys.png") + " -o " + dir.file("greys.webp")));
    // Other loaders hand out grey as R = G = B too: with a grey profile it is grey. A grey
    // profile over colours, or an RGB profile over greys, makes an RGB image.
    JPEGRecipe j;
    j.width = w;
    j.height = h;
    j.markers = icc_chunks(greyprofile, 1);
    j.sample = [&](int x, int y, int) { return unsigned(grey[size_t(y) * w + x]); };
    write_file(dir.file("greys.jpe"), make_jpeg(j));
    j.markers = icc_chunks(wide, 1);
    write_file(dir.file("greys-rgbprofile.jpe"), make_jpeg(j));
    j.markers = icc_chunks(greyprofile, 1);
    j.sample = [&](int x, int y, int s) { return unsigned(colours[(size_t(y) * w + x) * 3 + s]); };
    write_file(dir.file("colours.jpe"), make_jpeg(j));

    // The same grey picture as a TIFF, read by our own reader.
    TIFFRecipe t;
    t.width = w;
    t.height = h;
    t.sample = [&](int x, int y, int) { return unsigned(grey[size_t(y) * w + x]); };
    write_tiff(dir.file("grey.tif"), t);
    ImageSource_TIFF tiff(dir.file("grey.tif").c_str());
    std::vector<std::vector<ISDataType> > tiffrows = rows_of(tiff);

    struct Case {
        const char *file;
        int type;
        int profile; // the colour space of the profile kept, 0 for none
        bool told;   // the profile does not fit
        bool astiff; // the TIFF reader's very samples
    } cases[] = {
        {"grey.png", IS_TYPE_GREY, 0, false, true},
        {"grey-profiled.png", IS_TYPE_GREY, IS_TYPE_GREY, false, true},
        {"greyalpha-profiled.png", IS_TYPE_GREYA, IS_TYPE_GREY, false, false},
        {"greys.webp", IS_TYPE_RGB, 0, false, false},
        {"greys.jpe", IS_TYPE_GREY, IS_TYPE_GREY, false, false},
        {"greys-rgbprofile.jpe", IS_TYPE_RGB, IS_TYPE_RGB, false, false},
        {"colours.jpe", IS_TYPE_RGB, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ImageSource_GdkPixbuf is(dir.file(c.file).c_str());
        EXPECT_EQ(is.type, c.type);
        EXPECT_EQ(is.samplesperpixel, c.type == IS_TYPE_GREY ? 1 : c.type == IS_TYPE_GREYA ? 2 : 3);
        RefCountPointer<CMSProfile> p = is.GetEmbeddedProfile();
        EXPECT_EQ(p ? p->GetColourSpace() : 0, c.profile);
        EXPECT_EQ(!is.GetReport()->Notices().empty(), c.told);
        if (c.astiff) {
            EXPECT_EQ(rows_of(is), tiffrows);
        }
    }

    // Grey counts ink from white; alpha stays 65535 for opaque.
    ImageSource_GdkPixbuf ga(dir.file("greyalpha-profiled.png").c_str());
    const ISDataType *row = ga.GetRow(3);
    for (int x = 0; x < w; ++x) {
        ASSERT_EQ(row[2 * x], 65535 - greyalpha[(size_t(3) * w + x) * 2] * 257);
        ASSERT_EQ(row[2 * x + 1], greyalpha[(size_t(3) * w + x) * 2 + 1] * 257);
    }
}
