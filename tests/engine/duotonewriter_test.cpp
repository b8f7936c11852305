// The saved file types, through the program: the two-plate PDF checked by Ghostscript's
// separation and CMYK devices and by qpdf, and the compressed TIFFs read back by libtiff.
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

using apptest::run_inkpair;
using apptest::RunResult;

namespace
{

// Runs an outside program with its output thrown away; its exit status, or -1.
int run_program(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

// A colourful 8-bit RGB TIFF: hues across, lightness down; with a resolution when given.
void write_chart(const std::string &path, int w, int h, float ppi = 0)
{
    TIFF *t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    if (ppi > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, ppi);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, ppi);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int v = 255 * y / (h - 1);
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
    InkPair app;
    settings.NormaliseColour();
    std::unique_ptr<ImageSource> chain(
        build_duotone_for(app, ISLoadImage(image.c_str()), settings, DUOTONE_PDF));
    std::vector<uint8_t> amounts;
    for (int y = 0; y < chain->height; ++y) {
        const ISDataType *row = chain->GetRow(y);
        for (int x = 0; x < chain->width; ++x) {
            amounts.push_back(uint8_t(row[2 * x + 1] >> 8));
            amounts.push_back(uint8_t(row[2 * x] >> 8));
        }
    }
    return amounts;
}

int max_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

const std::vector<std::string> gs_base = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                          "-dInterpolateControl=0"};

}

TEST_F(AppTest, PdfPlatesAreTheSeparationsAmountsAndItsCompositeTheTiff)
{
    std::string image = tmp.file("chart.tif");
    write_chart(image, 24, 10);
    // A name a PDF name must escape, and that Ghostscript keeps in its file names.
    const std::string inkname = "Warm #1 (x)";
    std::vector<std::string> settings = {"--ink", "10,80,45", "--hue", "40", "--colour-gamma",
                                         "0.7", "--ink-name", inkname};
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"-o", tmp.file("chart.pdf"), image});
    RunResult r = run_inkpair(tmp, args);
    ASSERT_EQ(r.status, 0) << r.err;
    args = settings;
    args.insert(args.end(), {"-o", tmp.file("chart-cmyk.tif"), image});
    ASSERT_EQ(run_inkpair(tmp, args).status, 0);

    EXPECT_EQ(0, run_program({"qpdf", "--check", tmp.file("chart.pdf")}));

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

    DuoToneSettings chosen;
    DeviceNValue colour(4);
    ASSERT_TRUE(parse_ink("10,80,45", colour));
    chosen.SetColour(colour);
    chosen.SetHueRotation(40);
    chosen.SetColourGamma(0.7);
    std::vector<uint8_t> amounts = expected_amounts(image, chosen);
    // Ghostscript's plates hold 255 for no ink.
    std::vector<uint8_t> plates;
    for (size_t i = 0; i < black.pixels.size(); ++i) {
        plates.push_back(uint8_t(255 - black.pixels[i]));
        plates.push_back(uint8_t(255 - ink.pixels[i]));
    }
    EXPECT_LE(max_difference(amounts, plates), 1);
    // Not all paper: the fixture prints on both plates.
    int inked = 0;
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
        ASSERT_EQ(0, run_program(sep));
        apptest::TIFFContents ink = apptest::read_tiff(tmp.file("sep(Ink).tif"));
        EXPECT_EQ(c.width, ink.width);
        EXPECT_EQ(c.height, ink.height);
    }
}

TEST_F(AppTest, FailedPdfKeepsTheOldFile)
{
    write_chart(tmp.file("chart.tif"), 8, 4);
    cmstest::write_file(tmp.file("old.pdf"), {'o', 'l', 'd'});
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
    uint32_t seed = 1;
    for (uint8_t &v : noise)
        v = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    apptest::write_rgb_tiff(tmp.file("noise.tif"), 300, 200, noise);
    r = run_inkpair(tmp, {"-o", tmp.file("old.pdf"), tmp.file("noise.tif")}, 60000);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("inkpair: Can't save " + tmp.file("old.pdf") + ": writing failed (File too large)\n",
              r.err);
    EXPECT_EQ("old", apptest::read_text(tmp.file("old.pdf")));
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
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
        TIFFClose(tif);
        EXPECT_EQ(PREDICTOR_HORIZONTAL, predictor);
        EXPECT_TRUE(t.pixels == plain.pixels);
        EXPECT_TRUE(t.icc == plain.icc);
    }
}
