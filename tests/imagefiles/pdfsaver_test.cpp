// The two-plate PDF as preflight reads it: its object tree checked by an independent reader
// (qpdf's JSON, read in Python), qpdf's structure check, the page sizes PDF allows, and the
// source's clipping path as the picture's clip in Ghostscript's separations.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>
#include "cms/cmsprofile.h"
#include "imagefiles/pdfsaver.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/pathblock.h"

namespace
{

RefCountPointer<CMSProfile> press()
{
    return RefCountPointer<CMSProfile>(
        new CMSProfile("/usr/share/color/icc/ghostscript/default_cmyk.icc"));
}

DeviceNValue ink(ISDataType c, ISDataType m, ISDataType y, ISDataType k)
{
    DeviceNValue v(4);
    v[0] = c;
    v[1] = m;
    v[2] = y;
    v[3] = k;
    return v;
}

// Two amounts per pixel (colour, black), 65535 full ink; ppi 0 leaves the default 72.
TestSource *amounts(int w, int h, ISDataType colour, ISDataType black, double ppi = 0)
{
    TestSource *s = TestSource::Constant(w, h, IS_TYPE_DEVICEN, {colour, black});
    if (ppi > 0)
        s->xres = s->yres = ppi;
    return s;
}

void write_pdf(const std::string &path, TestSource *source, const std::string &inkname,
               bool clip = true, const std::string &title = "photo.jpg")
{
    PDFSaver saver(path.c_str(), RefCountPointer<ImageSource>(source),
                   ink(0, 40000, 60000, 0), ink(0, 0, 0, 65535), inkname, press());
    saver.SetTitle(title);
    saver.SetProducer("InkPair 9.9");
    saver.SetClip(clip);
    ASSERT_TRUE(saver.Save());
}

int check_tree(const std::string &pdf, const std::string &title, const std::string &inkname,
               int userunit)
{
    return run_program({"python3", INKPAIR_SOURCE_DIR "/tests/imagefiles/pdfx_check.py", pdf,
                        title, inkname, "InkPair 9.9", std::to_string(userunit)},
                       true);
}

// One of Ghostscript's separations at 72 dpi: 255 is no ink.
std::vector<uint8_t> plate(const TempDir &tmp, const std::string &pdf, const std::string &name,
                           uint32_t *w, uint32_t *h)
{
    std::vector<uint8_t> pixels;
    EXPECT_EQ(0, run_program({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffsep",
                              "-r72", "-dInterpolateControl=0",
                              "-sOutputFile=" + tmp.file("sep.tif"), pdf}));
    TIFF *t = TIFFOpen(tmp.file("sep(" + name + ").tif").c_str(), "r");
    EXPECT_NE(nullptr, t);
    if (!t)
        return pixels;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, h);
    pixels.resize(size_t(*w) * *h);
    for (uint32_t y = 0; y < *h; ++y)
        TIFFReadScanline(t, pixels.data() + size_t(y) * *w, y, 0);
    TIFFClose(t);
    return pixels;
}

}

TEST(PDFSaver, DocumentHoldsWhatPreflightChecks)
{
    TempDir tmp;
    // A title and ink that PDF strings, names and XML must each escape.
    const std::string title = "Caf\xc3\xa9 & <friends> (2).jpg", inkname = "Warm #1 (x)";
    write_pdf(tmp.file("x4.pdf"), amounts(30, 20, 30000, 20000), inkname, true, title);
    EXPECT_EQ(0, run_program({"qpdf", "--check", tmp.file("x4.pdf")}));
    EXPECT_EQ(0, check_tree(tmp.file("x4.pdf"), title, inkname, 1));
}

TEST(PDFSaver, SourceDateEpochMakesTheSameFileEveryTime)
{
    TempDir tmp;
    setenv("SOURCE_DATE_EPOCH", "1704200000", 1); // 2024-01-02 12:53:20 UTC
    write_pdf(tmp.file("a.pdf"), amounts(8, 8, 1000, 2000), "Ink");
    write_pdf(tmp.file("b.pdf"), amounts(8, 8, 1000, 2000), "Ink");
    unsetenv("SOURCE_DATE_EPOCH");
    Bytes a = read_file(tmp.file("a.pdf"));
    EXPECT_TRUE(a == read_file(tmp.file("b.pdf")));
    std::string text(a.begin(), a.end());
    EXPECT_NE(std::string::npos, text.find("(D:20240102125320+00'00')"));
    EXPECT_NE(std::string::npos, text.find("<xmp:CreateDate>2024-01-02T12:53:20Z</xmp:CreateDate>"));
}

// The file is written around the library's output with the image put in on the way; it must
// be the file the library writes when it takes the image itself, whatever the stream's
// length, the title's encoding (UTF-16 puts a NUL into the /ID's seed) or the image's form.
// An image whose compressed stream passes the first megabyte waits in the file, after a
// length whose digits the rows before foretold: noise after flat rows and flat rows after
// noise foretell too few and too many.
TEST(PDFSaver, SplicedImageGivesTheLibrarysOwnFile)
{
    struct Case {
        const char *name;
        int width, height;
        int noisefrom, noiseto; // rows
        const char *title;
        bool bilevel, path;
        const char *moved; // what the log says of the image's place
    } const cases[] = {
        {"nine pixels", 3, 3, 0, 3, "photo.jpg", false, false, nullptr},
        {"noise, kept in the file", 1000, 700, 0, 700, "photo.jpg", false, false, nullptr},
        {"too few digits foretold", 2500, 2300, 200, 2300, "photo.jpg", false, false, " moves from "},
        {"too many digits foretold", 2500, 2100, 0, 230, "photo.jpg", false, false, " moves from "},
        {"title in UTF-16", 40, 30, 0, 30, "\xce\xa9 \xe5\x86\x99\xe7\x9c\x9f.jpg", false, false, nullptr},
        {"bilevel", 333, 97, 0, 97, "", true, false, nullptr},
        {"clipping path", 40, 40, 0, 40, "cut.psd", false, true, nullptr},
    };
    TempDir tmp;
    SavedEnv epoch("SOURCE_DATE_EPOCH");
    setenv("SOURCE_DATE_EPOCH", "1704200000", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes files[2];
        for (int way = 0; way < 2; ++way) {
            uint32_t seed = 12345;
            auto rows = [seed, c](int row, int x, int sample) mutable {
                if (row < c.noisefrom || row >= c.noiseto)
                    return ISDataType(30000 + sample * 9000);
                seed = seed * 1103515245u + 12345u + uint32_t(row * 7 + x * 3 + sample);
                return ISDataType(seed >> 16);
            };
            TestSource *source = new TestSource(c.width, c.height, IS_TYPE_DEVICEN, 2, rows);
            if (c.path) {
                Bytes block = path_block({{"Cut", {{{0.5, 0.0}, {1.0, 0.5}, {0.5, 1.0}}}}}, "Cut");
                source->AttachParasite(new ISParasite(block.data(), int(block.size()),
                                                      ISPARASITE_PHOTOSHOP, ISPARASITE_APPLIC_TIFF));
            }
            PDFSaver::SetSpliced(way == 0, true);
            LogCapture log;
            PDFSaver saver(tmp.file("out.pdf").c_str(), RefCountPointer<ImageSource>(source),
                           ink(0, 40000, 60000, 0), ink(0, 0, 0, 65535), "Ink", press());
            saver.SetTitle(c.title);
            saver.SetBilevel(c.bilevel);
            ASSERT_TRUE(saver.Save());
            PDFSaver::SetSpliced(true);
            files[way] = read_file(tmp.file("out.pdf"));
            if (way == 0) {
                EXPECT_FALSE(log.Contains("not laid out as expected")) << log.Text();
                EXPECT_EQ(c.moved != nullptr, log.Contains(" moves from "));
                EXPECT_EQ(0, run_program({"qpdf", "--check", tmp.file("out.pdf")}));
            }
        }
        EXPECT_EQ(files[1].size(), files[0].size());
        EXPECT_TRUE(files[0] == files[1]);
    }
}

TEST(PDFSaver, PageSizesStayWithinWhatPdfAllows)
{
    struct Case {
        double ppi;
        int width, height, userunit;
    } const cases[] = {
        {72, 4, 14400, 1},   // exactly the largest box
        {72, 4, 14401, 2},   // one point over: units of 2 points
        {36, 3, 14400, 2},   // 28800 points high
        {1, 3, 1000, 5},     // 72000 points: 5-point units, 14400 of them
        {1, 3, 1001, 6},
    };
    TempDir tmp;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " px at " + std::to_string(c.ppi) + " ppi");
        EXPECT_EQ(c.userunit, PDFSaver::UserUnit(c.width * 72.0 / c.ppi, c.height * 72.0 / c.ppi));
        write_pdf(tmp.file("tall.pdf"), amounts(c.width, c.height, 0, 65535, c.ppi), "Ink");
        EXPECT_EQ(0, run_program({"qpdf", "--check", tmp.file("tall.pdf")}));
        EXPECT_EQ(0, check_tree(tmp.file("tall.pdf"), "photo.jpg", "Ink", c.userunit));
    }

    // Under 3 points either way is refused before the file is touched.
    write_file(tmp.file("old.pdf"), Bytes({'o', 'l', 'd'}));
    for (int w : {2, 5}) {
        int h = w == 2 ? 10 : 2;
        try {
            PDFSaver saver(tmp.file("old.pdf").c_str(),
                           RefCountPointer<ImageSource>(amounts(w, h, 0, 0)), ink(0, 1, 0, 0),
                           ink(0, 0, 0, 65535), "Ink", press());
            ADD_FAILURE() << w << " x " << h << " was accepted";
        } catch (const char *message) {
            EXPECT_STREQ(PDFSAVER_PAGE_TOO_SMALL, message);
        }
    }
    EXPECT_EQ(Bytes({'o', 'l', 'd'}), read_file(tmp.file("old.pdf")));
}

TEST(PDFSaver, ClippingPathLeavesPaperOutsideIt)
{
    // A diamond touching the middle of each edge of a 40 x 40 image, both plates full ink.
    PathSpec diamond = {"Cut", {{{0.5, 0.0}, {1.0, 0.5}, {0.5, 1.0}, {0.0, 0.5}}}};
    Bytes block = path_block({diamond}, "Cut");
    TempDir tmp;
    for (bool clip : {true, false}) {
        SCOPED_TRACE(clip ? "clipped" : "--no-clip");
        TestSource *source = amounts(40, 40, 65535, 65535);
        source->AttachParasite(new ISParasite(block.data(), int(block.size()),
                                              ISPARASITE_PHOTOSHOP, ISPARASITE_APPLIC_TIFF));
        write_pdf(tmp.file("cut.pdf"), source, "Ink", clip);
        for (const char *name : {"Black", "Ink"}) {
            SCOPED_TRACE(name);
            uint32_t w = 0, h = 0;
            std::vector<uint8_t> p = plate(tmp, tmp.file("cut.pdf"), name, &w, &h);
            ASSERT_EQ(40u, w);
            ASSERT_EQ(40u, h);
            // Corners lie outside the diamond, the centre inside; pixels near its edges
            // are left to the rasteriser.
            for (auto xy : {std::make_pair(1, 1), {38, 1}, {1, 38}, {38, 38}, {5, 5}})
                EXPECT_EQ(clip ? 255 : 0, p[size_t(xy.second) * w + size_t(xy.first)])
                    << xy.first << "," << xy.second;
            for (auto xy : {std::make_pair(20, 20), {20, 3}, {3, 20}, {36, 20}, {20, 36}})
                EXPECT_EQ(0, p[size_t(xy.second) * w + size_t(xy.first)])
                    << xy.first << "," << xy.second;
        }
    }
}
