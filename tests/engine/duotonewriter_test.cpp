// The saved file types, through the program: the two-plate PDF checked by Ghostscript's
// separation and CMYK devices and by qpdf, its clip and document keys, the Photoshop file
// read by ImageMagick, and the compressed TIFFs read back by libtiff.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "batch/batchoptions.h"
#include "engine/duotonewriter.h"
#include "engine/inkpair.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/duotonesettings.h"
#include "tests/fixtures/apptest.h"
#include "tests/imagefiles/imagefixtures.h"
#include "tests/imagefiles/pathblock.h"

using apptest::run_inkpair;
using apptest::RunResult;

namespace
{

// A colourful 8-bit RGB TIFF: hues across, lightness down; with a resolution when given.
void write_chart(const std::string &path, int w, int h, float ppi = 0)
{
    TIFF *t = TIFFOpen(path.c_str(), "w");
    // A fatal check returns from this helper alone, so the calling test carries on without its
    // image. Such checks also need the helper to return void.
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    // With ppi left at 0 no resolution tags are written at all. The tests render the PDF of such a
    // chart at 72 dpi and expect one plate pixel for each image pixel.
    if (ppi > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, ppi);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, ppi);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Runs from 0 on the first row to 255 on the last, so h must be at least 2 or this
            // divides by zero. With h = 10, row 4 gives 255 * 4 / 9 = 113.
            int v = 255 * y / (h - 1);
            // Red and blue wrap round at 256 so that neighbouring columns differ strongly, while
            // green falls off evenly to the right. For w = 24, x = 12 and v = 113 the pixel is
            // (237, 56, 140).
            row[3 * x] = uint8_t((x * 53 + v) % 256);
            row[3 * x + 1] = uint8_t(v * (w - x) / w);
            row[3 * x + 2] = uint8_t((x * 97) % 256);
        }
        TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    TIFFClose(t);
}

// The separation's 8-bit amounts (black, ink) as the saved PDF must hold them.
std::vector<uint8_t> expected_amounts(const std::string &image, DuoToneSettings settings)
{
    // Declared before the chain and so destroyed after it, which keeps the profiles and transforms
    // of the application alive as long as the chain built from it.
    InkPair app;
    // The settings came by value, so normalising the colour here leaves the caller's object as it
    // was.
    settings.NormaliseColour();
    std::unique_ptr<ImageSource> chain(
        build_duotone_for(app, ISLoadImage(image.c_str()), settings, DUOTONE_PDF));
    std::vector<uint8_t> amounts;
    for (int y = 0; y < chain->height; ++y) {
        const ISDataType *row = chain->GetRow(y);
        for (int x = 0; x < chain->width; ++x) {
            // The chain's rows hold ink first and black second; the pushes swap them into (black,
            // ink) pairs, the order the tests build their plates in. The shift keeps the high byte
            // of a 16-bit sample without rounding, so 0x80ff becomes 128.
            amounts.push_back(uint8_t(row[2 * x + 1] >> 8));
            amounts.push_back(uint8_t(row[2 * x] >> 8));
        }
    }
    return amounts;
}

// The largest gap between two bytes at the same place. Two bytes can differ by 255 at most, so the
// 256 returned for unequal lengths fails whatever tolerance a test allows; two empty vectors give
// 0.
int max_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// Each test copies this and appends its device, resolution, output and input. Batch mode without
// pauses lets Ghostscript exit by itself after the last page, and interpolation is turned off so
// that image samples reach the plates unblended.
const std::vector<std::string> gs_base = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                          "-dInterpolateControl=0"};

// What a shell command prints on stdout.
std::string output_of(const std::string &command)
{
    // Stays empty when the shell can't be started. The command's exit status is dropped, so a
    // caller has to judge the output itself, for instance by its size.
    std::string text;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        // Appending by count keeps zero bytes, which raw pixel data is full of; treating the
        // buffer as a C string would cut the text at the first one.
        while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
            text.append(buffer, n);
        pclose(p);
    }
    return text;
}

}

// One image and one set of options are saved twice, as PDF and as CMYK TIFF. The PDF is then
// rendered twice: into separate plates, compared with amounts computed in this process, and into a
// flat CMYK picture, compared with the TIFF.
TEST_F(AppTest, PdfPlatesAreTheSeparationsAmountsAndItsCompositeTheTiff)
{
    std::string image = tmp.file("chart.tif");
    write_chart(image, 24, 10);
    // A name a PDF name must escape, and that Ghostscript keeps in its file names.
    const std::string inkname = "Warm #1 (x)";
    std::vector<std::string> settings = {"--ink", "10,80,45", "--hue", "40", "--colour-gamma",
                                         "0.7", "--ink-name", inkname};
    // Both runs start from a copy of the same options; a difference between them would make the
    // comparison of composite and TIFF at the end meaningless.
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"-o", tmp.file("chart.pdf"), image});
    RunResult r = run_inkpair(tmp, args);
    ASSERT_EQ(r.status, 0) << r.err;
    args = settings;
    args.insert(args.end(), {"-o", tmp.file("chart-cmyk.tif"), image});
    ASSERT_EQ(run_inkpair(tmp, args).status, 0);

    EXPECT_EQ(0, run_program({"qpdf", "--check", tmp.file("chart.pdf")}));

    // The tiffsep device writes, beside sep.tif, one grey file per plate with the plate's name in
    // brackets. At 72 dpi the chart, which carries no resolution, must come out at 24 x 10.
    std::vector<std::string> sep = gs_base;
    sep.insert(sep.end(), {"-sDEVICE=tiffsep", "-r72", "-sOutputFile=" + tmp.file("sep.tif"),
                           tmp.file("chart.pdf")});
    ASSERT_EQ(0, run_program(sep));
    apptest::TIFFContents black = apptest::read_tiff(tmp.file("sep(Black).tif"));
    apptest::TIFFContents ink = apptest::read_tiff(tmp.file("sep(" + inkname + ").tif"));
    ASSERT_EQ(24u, black.width);
    ASSERT_EQ(10u, black.height);
    ASSERT_EQ(24u, ink.width);
    ASSERT_EQ(10u, ink.height);

    // These values repeat the command line options above. Change one side only and the expected
    // amounts no longer describe the saved file.
    DuoToneSettings chosen;
    DeviceNValue colour(4);
    ASSERT_TRUE(parse_ink("10,80,45", colour));
    chosen.SetColour(colour);
    chosen.SetHueRotation(40);
    chosen.SetColourGamma(0.7);
    std::vector<uint8_t> amounts = expected_amounts(image, chosen);
    // Ghostscript's plates hold 255 for no ink.
    std::vector<uint8_t> plates;
    // Inverts and interleaves the two plates into the (black, ink) order of expected_amounts: a
    // plate pixel of 200 becomes an amount of 55. The size checks above let one index serve both
    // plates.
    for (size_t i = 0; i < black.pixels.size(); ++i) {
        plates.push_back(uint8_t(255 - black.pixels[i]));
        plates.push_back(uint8_t(255 - ink.pixels[i]));
    }
    EXPECT_LE(max_difference(amounts, plates), 1);
    // Not all paper: the fixture prints on both plates.
    int inked = 0;
    // Steps over whole pairs and counts the pixels where both amounts exceed 20. More than 20 of
    // the 240 pixels must qualify, since two blank plates would also agree with a blank
    // separation.
    for (size_t i = 0; i < amounts.size(); i += 2)
        inked += amounts[i] > 20 && amounts[i + 1] > 20;
    EXPECT_GT(inked, 20);

    std::vector<std::string> composite = gs_base;
    composite.insert(composite.end(), {"-sDEVICE=tiff32nc", "-r72",
                                       "-sOutputFile=" + tmp.file("composite.tif"),
                                       tmp.file("chart.pdf")});
    ASSERT_EQ(0, run_program(composite));
    apptest::TIFFContents viewed = apptest::read_tiff(tmp.file("composite.tif"));
    apptest::TIFFContents cmyk = apptest::read_tiff(tmp.file("chart-cmyk.tif"));
    // Four samples a pixel are needed before the bytes can be compared with the CMYK file; the
    // comparison then allows a difference of one level.
    ASSERT_EQ(4, viewed.spp);
    EXPECT_LE(max_difference(cmyk.pixels, viewed.pixels), 1);
}

TEST_F(AppTest, PdfPageIsTheImageAtItsResolution)
{
    // At 144 ppi a 20 x 12 image is a 10 x 6 point page: rendered at 144 dpi it has the
    // image's pixels again, and at 72 dpi half of them.
    write_chart(tmp.file("fine.tif"), 20, 12, 144.0f);
    ASSERT_EQ(run_inkpair(tmp, {"-o", tmp.file("fine.pdf"), tmp.file("fine.tif")}).status, 0);
    struct Case {
        const char *dpi;
        uint32_t width, height;
    } const cases[] = {{"-r144", 20, 12}, {"-r72", 10, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dpi);
        std::vector<std::string> sep = gs_base;
        sep.insert(sep.end(), {"-sDEVICE=tiffsep", c.dpi, "-sOutputFile=" + tmp.file("sep.tif"),
                               tmp.file("fine.pdf")});
        // Both passes write to the same names, so a failed render has to end the test here;
        // otherwise the plate left by the pass before would be measured.
        ASSERT_EQ(0, run_program(sep));
        // No --ink-name was given, so this file name also checks that the second plate is called
        // "Ink" by default.
        apptest::TIFFContents ink = apptest::read_tiff(tmp.file("sep(Ink).tif"));
        EXPECT_EQ(c.width, ink.width);
        EXPECT_EQ(c.height, ink.height);
    }
}

TEST_F(AppTest, PdfIsClippedByTheImagesPathAndNamedAfterIt)
{
    // A black picture whose clipping path is a diamond touching the middle of each edge.
    TIFFRecipe r;
    r.width = r.height = 40;
    r.spp = 3;
    r.photometric = PHOTOMETRIC_RGB;
    r.sample = [](int, int, int) { return 0u; };
    // The points are fractions of the width and height, so (0.5, 0.0) is the middle of one edge
    // and the four together make the diamond.
    r.photoshop = path_block({{"Cut", {{{0.5, 0.0}, {1.0, 0.5}, {0.5, 1.0}, {0.0, 0.5}}}}}, "Cut");
    write_tiff(tmp.file("cut.tif"), r);
    // The order matters after the loop: both passes write cut.pdf, so the document checked by the
    // script at the end is the one saved with --no-clip.
    for (bool clip : {true, false}) {
        SCOPED_TRACE(clip ? "clipped" : "--no-clip");
        std::vector<std::string> args = {"-o", tmp.file("cut.pdf"), tmp.file("cut.tif")};
        if (!clip)
            args.insert(args.begin(), "--no-clip");
        RunResult run = run_inkpair(tmp, args);
        ASSERT_EQ(0, run.status) << run.err;
        std::vector<std::string> sep = gs_base;
        sep.insert(sep.end(), {"-sDEVICE=tiffsep", "-r72", "-sOutputFile=" + tmp.file("sep.tif"),
                               tmp.file("cut.pdf")});
        ASSERT_EQ(0, run_program(sep));
        apptest::TIFFContents black = apptest::read_tiff(tmp.file("sep(Black).tif"));
        // The indices below assume 40 pixels a row. For example 1 * 40 + 38 is row 1, column 38:
        // 19 rows and 18 columns from the centre, together more than the diamond's reach of 20.
        ASSERT_EQ(40u, black.width);
        // Paper outside the diamond (the corners), ink inside it.
        for (int at : {1 * 40 + 1, 1 * 40 + 38, 38 * 40 + 1, 38 * 40 + 38})
            EXPECT_EQ(clip ? 255 : 0, black.pixels[size_t(at)]) << at;
        // The centre must print in both passes, so a clip that removed the whole picture would not
        // go unnoticed. A plate value of 0 is full ink.
        EXPECT_EQ(0, black.pixels[20 * 40 + 20]);
    }
    // The document is named after the image, with the program as its producer.
    EXPECT_EQ(0, run_program({"python3", INKPAIR_SOURCE_DIR "/tests/imagefiles/pdfx_check.py",
                              tmp.file("cut.pdf"), "cut.tif", "Ink", "InkPair 0.1.0-pre2", "1"}));
}

TEST_F(AppTest, PsdHoldsTheSeparationsPlates)
{
    std::string image = tmp.file("chart.tif");
    write_chart(image, 24, 10);
    std::vector<std::string> settings = {"--ink", "10,80,45", "--hue", "40", "--ink-name", "Rose"};
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"-o", tmp.file("chart.psd"), image});
    RunResult r = run_inkpair(tmp, args);
    ASSERT_EQ(r.status, 0) << r.err;

    DuoToneSettings chosen;
    DeviceNValue colour(4);
    ASSERT_TRUE(parse_ink("10,80,45", colour));
    chosen.SetColour(colour);
    chosen.SetHueRotation(40);
    std::vector<uint8_t> amounts = expected_amounts(image, chosen);
    // ImageMagick reads the grey channel as the picture and the spot channel as its alpha;
    // both hold 0 for full ink.
    std::string grey = output_of("convert " + tmp.file("chart.psd") + " -alpha off -depth 8 gray:-");
    // The "gray:-" output is bare pixel bytes on stdout with no header, one byte a pixel at depth
    // 8, so its length is the pixel count.
    std::string spot = output_of("convert " + tmp.file("chart.psd") + " -alpha extract -depth 8 gray:-");
    // The amounts hold two bytes a pixel, 480 for this chart, and each output one, 240. A convert
    // that failed and printed nothing is caught here too.
    ASSERT_EQ(amounts.size(), grey.size() * 2);
    ASSERT_EQ(amounts.size(), spot.size() * 2);
    std::vector<uint8_t> plates;
    for (size_t i = 0; i < grey.size(); ++i) {
        plates.push_back(uint8_t(255 - uint8_t(grey[i])));
        plates.push_back(uint8_t(255 - uint8_t(spot[i])));
    }
    // No tolerance, unlike the PDF: the channels are read back without being rendered, so each
    // byte must match.
    EXPECT_EQ(0, max_difference(amounts, plates));
}

TEST_F(AppTest, OutputDirWritesTheFormatAsked)
{
    write_chart(tmp.file("a.tif"), 8, 6);
    write_chart(tmp.file("b.tif"), 6, 8);
    // The check is the start of a command that must accept the file; the path is appended to it.
    // The format word and the extension are separate because "tiff" is saved as ".tif".
    struct Case {
        const char *format;
        const char *extension;
        std::vector<std::string> check;
    } const cases[] = {
        {"pdf", ".pdf", {"qpdf", "--check"}},
        {"psd", ".psd", {"identify"}},
        {"tiff", ".tif", {"identify"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // A directory of its own for each format, which the test names but does not create itself.
        // The input a.tif must end up there as, say, out-tiff/a-duotone.tif.
        std::string dir = tmp.file(std::string("out-") + c.format);
        RunResult r = run_inkpair(tmp, {"--output-dir", dir, "--format", c.format,
                                        tmp.file("a.tif"), tmp.file("b.tif")});
        ASSERT_EQ(0, r.status) << r.err;
        for (const char *name : {"a", "b"}) {
            std::vector<std::string> check = c.check;
            check.push_back(dir + "/" + name + "-duotone" + c.extension);
            EXPECT_EQ(0, run_program(check)) << check.back();
        }
    }
}

// Saving over an existing file fails in two ways, refused for its profile and then broken off
// while writing. Both times the old contents must survive, with exit status 1 and an exact
// message.
TEST_F(AppTest, FailedPdfKeepsTheOldFile)
{
    write_chart(tmp.file("chart.tif"), 8, 4);
    cmstest::write_file(tmp.file("old.pdf"), {'o', 'l', 'd'});
    // Names an RGB profile as the default CMYK one, so the PDF is refused. The setting is emptied
    // again before the second half, or that run would fail for this reason instead.
    WriteConfig("DefaultCMYKProfile=wide_rgb.icc\n");
    RunResult r = run_inkpair(tmp, {"-o", tmp.file("old.pdf"), tmp.file("chart.tif")});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("inkpair: " + tmp.file("old.pdf") +
                  ": A two-plate PDF needs a CMYK press profile (the default CMYK profile)\n",
              r.err);
    EXPECT_EQ("old", apptest::read_text(tmp.file("old.pdf")));

    // A disk that fills up while the file is written: noise does not compress.
    WriteConfig("");
    std::vector<uint8_t> noise(size_t(300) * 200 * 3);
    // A fixed seed gives the same noise on each run. The shift skips the generator's low bits,
    // which repeat after short periods; the first byte comes out as 198.
    uint32_t seed = 1;
    for (uint8_t &v : noise)
        v = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    apptest::write_rgb_tiff(tmp.file("noise.tif"), 300, 200, noise);
    // The 60000 limits the size of a file the run may write. Two 8-bit plates of 300 x 200 need
    // 120000 bytes uncompressed, so the write breaks off partway.
    r = run_inkpair(tmp, {"-o", tmp.file("old.pdf"), tmp.file("noise.tif")}, 60000);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("inkpair: Can't save " + tmp.file("old.pdf") + ": writing failed (File too large)\n",
              r.err);
    EXPECT_EQ("old", apptest::read_text(tmp.file("old.pdf")));
    // Collects files whose names begin with the eight characters ".inkpair". A failed save must
    // leave none of them in the directory.
    std::vector<std::string> left;
    if (DIR *d = opendir(tmp.path().c_str())) {
        while (dirent *e = readdir(d))
            if (strncmp(e->d_name, ".inkpair", 8) == 0)
                left.push_back(e->d_name);
        closedir(d);
    }
    EXPECT_TRUE(left.empty());
}

TEST_F(AppTest, CompressedTiffsHoldTheSamePixels)
{
    write_chart(tmp.file("chart.tif"), 70, 50);
    ASSERT_EQ(run_inkpair(tmp, {"-o", tmp.file("plain.tif"), tmp.file("chart.tif")}).status, 0);
    ASSERT_EQ(run_inkpair(tmp, {"--compress", "none", "-o", tmp.file("none.tif"),
                                tmp.file("chart.tif")}).status, 0);
    // "none" is today's file, byte for byte.
    EXPECT_TRUE(cmstest::read_file(tmp.file("plain.tif")) ==
                cmstest::read_file(tmp.file("none.tif")));
    apptest::TIFFContents plain = apptest::read_tiff(tmp.file("plain.tif"));

    struct Case {
        const char *kind;
        uint16_t compression;
    } const cases[] = {{"lzw", COMPRESSION_LZW}, {"deflate", COMPRESSION_ADOBE_DEFLATE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        std::string out = tmp.file(std::string(c.kind) + ".tif");
        ASSERT_EQ(0,
                  run_inkpair(tmp, {"--compress", c.kind, "-o", out, tmp.file("chart.tif")}).status);
        apptest::TIFFContents t = apptest::read_tiff(out);
        EXPECT_EQ(c.compression, t.compression);
        TIFF *tif = TIFFOpen(out.c_str(), "r");
        ASSERT_NE(nullptr, tif);
        uint16_t predictor = 0;
        // Without the tag libtiff reports its default, no prediction, so a file saved without a
        // predictor fails the check below. The starting 0 is no valid predictor and would show a
        // query that set nothing.
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
        TIFFClose(tif);
        EXPECT_EQ(PREDICTOR_HORIZONTAL, predictor);
        // Both compressions are lossless, so the decoded pixels must equal the plain file's
        // exactly, and the embedded profile must be carried over too.
        EXPECT_TRUE(t.pixels == plain.pixels);
        EXPECT_TRUE(t.icc == plain.icc);
    }
}
