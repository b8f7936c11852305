// Loader dispatch: the reader chosen for each extension, the fallback to GdkPixbuf and its
// log lines, the resolution fix-up and the pages that can be asked for.
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include "imagefiles/imagesource_bmp.h"
#include "imagefiles/imagesource_gdkpixbuf.h"
#include "imagefiles/imagesource_gs.h"
#include "imagefiles/imagesource_jpeg.h"
#include "imagefiles/imagesource_tiff.h"
#include "imagefiles/isloadimage.h"
#include "imagefiles/readerlimits.h"
#include "imagesource/readerreport.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

// Saves a small PNG and returns its bytes, so that tests can store genuine PNG data under
// misleading names.
Bytes png_bytes(TempDir &dir)
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    gdk_pixbuf_fill(pb, 0x336699ff);
    std::string path = dir.file("made.png");
    // The variable argument list of option pairs has to end with a null pointer.
    gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, NULL);
    g_object_unref(pb);
    return read_file(path);
}

enum Kind { KIND_JPEG, KIND_TIFF, KIND_BMP, KIND_GS, KIND_PIXBUF };

// Finds the reader by trying each class in turn. GdkPixbuf is the answer by elimination: any other
// source, and a null pointer too, counts as KIND_PIXBUF.
Kind kind_of(ImageSource *is)
{
    if (dynamic_cast<ImageSource_JPEG *>(is))
        return KIND_JPEG;
    if (dynamic_cast<ImageSource_TIFF *>(is))
        return KIND_TIFF;
    if (dynamic_cast<ImageSource_BMP *>(is))
        return KIND_BMP;
    if (dynamic_cast<ImageSource_GS *>(is))
        return KIND_GS;
    return KIND_PIXBUF;
}

} // namespace

// Pairs each name with content and checks both the reader chosen and the log. The table shows that
// letter case does not matter, that .jpgx still goes to the JPEG reader, and that an extension
// without a reader of its own goes to GdkPixbuf without counting as a fallback.
TEST(ISLoadImage, PicksTheReaderByExtension)
{
    TempDir dir;
    Bytes jpeg = make_jpeg(JPEGRecipe());
    Bytes png = png_bytes(dir);
    BMPRecipe b;
    Bytes bmp = make_bmp(b, { Bytes(9, 1), Bytes(9, 2) });
    TIFFRecipe t;
    t.sample = [](int, int, int) { return 0u; };
    write_tiff(dir.file("made.tif"), t);
    Bytes tiff = read_file(dir.file("made.tif"));
    std::string pdf = make_pdf({ { 10, 10, 0, 0, 0 } });
    // The dot is in the directory's name, so for the last case the extension is taken from there
    // and runs across the slash: .v2/noextension.
    mkdir(dir.file("dir.v2").c_str(), 0700);

    struct
    {
        const char *name;
        // Filled from iterators and not from a C string, so zero bytes inside the image data are
        // kept.
        std::string content;
        Kind kind;
        const char *extension;
        bool fellback;
    } cases[] = {
        { "photo.JpG", std::string(jpeg.begin(), jpeg.end()), KIND_JPEG, ".JpG", false },
        { "photo.jpeg", std::string(jpeg.begin(), jpeg.end()), KIND_JPEG, ".jpeg", false },
        { "photo.JFIF", std::string(jpeg.begin(), jpeg.end()), KIND_JPEG, ".JFIF", false },
        { "photo.jpgx", std::string(jpeg.begin(), jpeg.end()), KIND_JPEG, ".jpgx", false },
        { "scan.tif", std::string(tiff.begin(), tiff.end()), KIND_TIFF, ".tif", false },
        { "scan.TIFF", std::string(tiff.begin(), tiff.end()), KIND_TIFF, ".TIFF", false },
        { "old.Bmp", std::string(bmp.begin(), bmp.end()), KIND_BMP, ".Bmp", false },
        { "page.PS", "%!PS\n<< /PageSize [10 10] >> setpagedevice showpage\n", KIND_GS, ".PS", false },
        { "doc.pdf", pdf, KIND_GS, ".pdf", false },
        { "image.psd", std::string(png.begin(), png.end()), KIND_PIXBUF, ".psd", false },
        { "picture.png", std::string(png.begin(), png.end()), KIND_PIXBUF, ".png", false },
        { "x.jpg", std::string(png.begin(), png.end()), KIND_PIXBUF, ".jpg", true },
        { "dir.v2/noextension", std::string(png.begin(), png.end()), KIND_PIXBUF, ".v2/noextension", false },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        write_file(path, c.content);
        LogCapture log(3);
        std::unique_ptr<ImageSource> is(ISLoadImage(path.c_str()));
        EXPECT_EQ(kind_of(is.get()), c.kind);
        std::string text = log.Text();
        EXPECT_NE(text.find("Loading filename: " + path + "\n"), std::string::npos);
        EXPECT_NE(text.find(std::string("Extension: ") + c.extension + "\n"), std::string::npos) << text;
        // Without a fallback the phrase must be absent. With one, its first occurrence must be
        // where the full line naming this path begins.
        EXPECT_EQ(text.find("Attempt to load"), c.fellback ? text.find("Attempt to load " + path + " failed\n")
                                                           : std::string::npos);
        if (c.fellback) {
            EXPECT_NE(text.find("(Error reading JPEG file)\n"), std::string::npos);
            EXPECT_NE(text.find("- falling back to GdkPixbuf loader\n"), std::string::npos);
        }
        if (c.kind == KIND_GS) {
            // No resolution was asked for, so documents are rendered at 360 pixels per inch.
            EXPECT_EQ(is->xres, 360);
        }
    }
    // A name that is nothing but an extension counts whole.
    LogCapture log(3);
    // Whether a file of this name exists in the working directory does not matter: a loaded image
    // is deleted, a refusal is swallowed, and only the log is checked.
    try {
        delete ISLoadImage(".bashrc");
    } catch (const char *) {
    }
    EXPECT_TRUE(log.Contains("Extension: .bashrc\n"));
    // No reader of our own is tried for such a name, so there is no failed attempt to report.
    EXPECT_FALSE(log.Contains("Attempt to load"));
}

// Another page than the first is read only from a document: a file of one picture has no
// page 2, a TIFF's later directories are never read in place of its first, and no fallback
// reader is tried instead.
TEST(ISLoadImage, APageOtherThanTheFirstComesOnlyFromADocument)
{
    TempDir dir;
    Bytes jpeg = make_jpeg(JPEGRecipe());
    write_file(dir.file("photo.jpg"), jpeg);
    TIFFRecipe t;
    t.sample = [](int, int, int) { return 0u; };
    write_tiff(dir.file("three.tif"), std::vector<TIFFRecipe>{ t, t, t });
    // The pages differ in width, 10 and 20 points, so the width of the result tells which one was
    // rendered.
    write_file(dir.file("two.pdf"), make_pdf({ { 10, 10, 0, 0, 0 }, { 20, 10, 0, 0, 0 } }));
    struct
    {
        const char *name;
        int page;
        const char *refusal; // empty: read
    } cases[] = {
        { "photo.jpg", 2, "1 page; there is no page 2" },
        { "three.tif", 2, "3 pages; only page 1 of this file can be converted" },
        { "three.tif", 4, "3 pages; there is no page 4" },
        { "two.pdf", 2, "" },
        { "two.pdf", 3, "2 pages; there is no page 3" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " page " + std::to_string(c.page));
        LogCapture log(2);
        try {
            std::unique_ptr<ImageSource> is(ISLoadImage(dir.file(c.name).c_str(), 1, 0, c.page));
            EXPECT_STREQ("", c.refusal);
            // 20 / 72 * 360 = 100, where the first page would give 50.
            EXPECT_EQ(is->width, 100); // page 2's 20 points at 360 ppi
            EXPECT_EQ(is->GetReport()->Pages(), 2);
        } catch (const char *m) {
            EXPECT_STREQ(m, c.refusal);
            // The refusal must also be recognised by reader_is_missing_page, which tells it from
            // other reading errors.
            EXPECT_TRUE(reader_is_missing_page(m));
        }
        // Checked after both outcomes, so neither a page that was read nor a refusal may involve
        // the fallback.
        EXPECT_FALSE(log.Contains("GdkPixbuf"));
    }
}

TEST(ISLoadImage, ZeroResolutionBecomes72)
{
    TempDir dir;
    BMPRecipe b;
    b.xppm = 0;
    b.yppm = 0;
    std::string path = dir.file("zero.bmp");
    write_file(path, make_bmp(b, { Bytes(9, 1), Bytes(9, 2) }));
    std::unique_ptr<ImageSource> is(ISLoadImage(path.c_str()));
    // The reader must still be the BMP one, which shows that the 72 does not come from a fallback.
    EXPECT_EQ(kind_of(is.get()), KIND_BMP);
    EXPECT_EQ(is->xres, 72.0);
    EXPECT_EQ(is->yres, 72.0);
}

// When the fallback fails too, the reason is our own reader's, not "Couldn't recognize the
// image file format"; when it succeeds, the log says why our reader did not read the file.
TEST(ISLoadImage, OwnReadersReasonIsNotHiddenByTheFallback)
{
    TempDir dir;
    struct
    {
        const char *name;
        Bytes bytes;
        const char *message;
    } cases[] = {
        { "nothing.tif", Bytes(), "Can't open file..." },
        { "rubbish.tif", Bytes(100, 'x'), "Can't open file..." },
        { "rubbish.jpg", Bytes(100, 'x'), "Error reading JPEG file" },
        { "rubbish.bmp", Bytes(100, 'x'), "Not a BMP file!" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        // A case without bytes writes nothing, so it tests a missing file and not an empty one.
        if (!c.bytes.empty())
            write_file(path, c.bytes);
        LogCapture log(2);
        try {
            delete ISLoadImage(path.c_str());
            ADD_FAILURE() << "no exception";
        } catch (const char *m) {
            // The text must be that of our own reader although GdkPixbuf failed after it. The log
            // check below proves that the fallback was really tried.
            EXPECT_STREQ(m, c.message);
        }
        EXPECT_TRUE(log.Contains("- falling back to GdkPixbuf loader"));
    }

    // A PNG named .jpg: the fallback reads it and says at level 1 why it had to.
    std::string png = dir.file("really-a-png.jpg");
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
    gdk_pixbuf_fill(pb, 0xff0000ff);
    ASSERT_TRUE(gdk_pixbuf_save(pb, png.c_str(), "png", nullptr, nullptr));
    g_object_unref(pb);
    // Captures at level 1, so the reason has to appear without the more detailed levels.
    LogCapture log(1);
    std::unique_ptr<ImageSource> is(ISLoadImage(png.c_str()));
    EXPECT_EQ(is->width, 4);
    EXPECT_TRUE(log.Contains("really-a-png.jpg: read by the GdkPixbuf loader, as our own reader refused it "
                             "(Error reading JPEG file)"));
}

// A phone photo with restart markers is decoded in strips on several threads; it comes out
// upright all the same, row for row as from the serial reader.
TEST(ISLoadImage, TheStripDecoderKeepsTheOrientation)
{
    // Loads one file twice, with 1 and with 3 as the second argument, and uses the serial result
    // as the reference for the strips.
    TempDir dir;
    JPEGRecipe j;
    j.width = 40;
    j.height = 64;
    j.restartrows = 1;
    j.sample = [](int x, int y, int c) { return unsigned((x * 5 + y * 3 + c * 70) & 255); };
    ExifRecipe exif;
    // Orientation 6 calls for a quarter turn, so the stored 40 x 64 must come out as 64 x 40 from
    // both readers.
    exif.orientation = 6;
    j.markers = { exif_marker(exif) };
    std::string path = dir.file("phone.jpg");
    write_file(path, make_jpeg(j));
    std::unique_ptr<ImageSource> serial(ISLoadImage(path.c_str(), 1));
    std::unique_ptr<ImageSource> strips(ISLoadImage(path.c_str(), 3));
    for (ImageSource *is : { serial.get(), strips.get() }) {
        EXPECT_EQ(is->width, 64);
        EXPECT_EQ(is->height, 40);
    }
    // Three samples for each of 64 pixels make 192 values a row.
    size_t n = size_t(serial->width) * 3;
    for (int y = 0; y < serial->height; ++y) {
        const ISDataType *a = serial->GetRow(y);
        // The row is copied out before the other reader is asked, and comparing whole vectors
        // makes a failure print both rows.
        std::vector<ISDataType> row(a, a + n);
        const ISDataType *b = strips->GetRow(y);
        ASSERT_EQ(row, std::vector<ISDataType>(b, b + n)) << "row " << y;
    }
}
