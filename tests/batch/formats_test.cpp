// More photo formats through the program: a PNG keeps its embedded profile exactly as a JPEG
// with the same pixels and profile does, and WebP and HEIF files made by the packaged encoders
// convert to the duotone of the pixels they hold; what the GdkPixbuf loaders read is damaged
// when cut short, has the resolution the file gives, and is grey when the file is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include "imagefiles/imagesource_jpeg.h"
#include "tests/fixtures/apptest.h"
#include "tests/imagefiles/imagefixtures.h"
#include "tests/imagefiles/pngfixture.h"

using apptest::run_inkpair;
using apptest::RunResult;

namespace
{

// Smooth colours over the whole hue circle, so that the duotone's two inks both vary.
std::vector<uint8_t> colours(int w, int h)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rgb.push_back(uint8_t(x * 255 / (w - 1)));
            rgb.push_back(uint8_t(255 - y * 255 / (h - 1)));
            rgb.push_back(uint8_t((x + y) * 127 / (w + h - 2) + 64));
        }
    return rgb;
}

bool run(const std::string &command)
{
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}

TEST_F(AppTest, PNGWithAProfileConvertsAsAJPEGWithIt)
{
    const int w = 48, h = 32;
    const Bytes wide = cmstest::read_file(cmstest::gs_profile("a98.icc"));
    std::vector<uint8_t> rgb = colours(w, h);
    JPEGRecipe recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.quality = 90;
    recipe.markers = icc_chunks(wide, 1);
    recipe.sample = [&](int x, int y, int s) { return unsigned(rgb[(size_t(y) * w + x) * 3 + s]); };
    write_file(tmp.file("photo.jpg"), make_jpeg(recipe));

    // The PNG holds exactly the pixels our JPEG reader decodes.
    std::vector<uint8_t> decoded;
    {
        ImageSource_JPEG jpeg(tmp.file("photo.jpg").c_str());
        ASSERT_TRUE(jpeg.GetEmbeddedProfile());
        for (int y = 0; y < h; ++y) {
            const ISDataType *row = jpeg.GetRow(y);
            for (int i = 0; i < w * 3; ++i)
                decoded.push_back(uint8_t(row[i] / 257));
        }
    }
    ASSERT_TRUE(write_png(tmp.file("photo.png"), w, h, decoded, wide));

    for (const char *name : {"photo.jpg", "photo.png"}) {
        SCOPED_TRACE(name);
        RunResult r = run_inkpair(tmp, {"--hue", "40", "-o", tmp.file(std::string(name) + ".tif"),
                                        tmp.file(name)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(cmstest::read_file(tmp.file("photo.png.tif")),
              cmstest::read_file(tmp.file("photo.jpg.tif")));
}

TEST_F(AppTest, WebPAndHEIFConvert)
{
    const int w = 40, h = 30;
    ASSERT_TRUE(write_png(tmp.file("photo.png"), w, h, colours(w, h)));
    ASSERT_TRUE(run("cwebp -quiet -lossless " + tmp.file("photo.png") + " -o " + tmp.file("lossless.webp")));
    ASSERT_TRUE(run("heif-enc -q 95 " + tmp.file("photo.png") + " -o " + tmp.file("phone.heic")));

    RunResult r = run_inkpair(tmp, {"--output-dir", tmp.file("out"), tmp.file("photo.png"),
                                    tmp.file("lossless.webp"), tmp.file("phone.heic")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    apptest::TIFFContents png = apptest::read_tiff(tmp.file("out/photo-duotone.tif"));
    ASSERT_EQ(png.width, unsigned(w));
    // Lossless WebP holds the very pixels: the same file.
    EXPECT_EQ(cmstest::read_file(tmp.file("out/lossless-duotone.tif")),
              cmstest::read_file(tmp.file("out/photo-duotone.tif")));
    // HEIF goes through YCbCr: near the same inks, never another picture.
    apptest::TIFFContents heif = apptest::read_tiff(tmp.file("out/phone-duotone.tif"));
    ASSERT_EQ(heif.width, unsigned(w));
    ASSERT_EQ(heif.height, unsigned(h));
    ASSERT_EQ(heif.pixels.size(), png.pixels.size());
    long total = 0;
    for (size_t i = 0; i < png.pixels.size(); ++i)
        total += labs(long(heif.pixels[i]) - long(png.pixels[i]));
    EXPECT_LT(double(total) / double(png.pixels.size()), 6.0);
}

namespace
{

// Detail everywhere, so that every row costs bytes and a cut file lacks rows.
std::vector<uint8_t> busy(int w, int h)
{
    std::vector<uint8_t> rgb;
    unsigned seed = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1103515245u + 12345u;
                rgb.push_back(uint8_t((x * 3 + y * 2 + c * 60) % 200 + (seed >> 16) % 40));
            }
    return rgb;
}

bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

int max_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size() || a.empty())
        return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

}

// Read by the GdkPixbuf loaders, a file cut short is damaged as any other: status 1, the
// rows it lacks named, nothing written; the whole file converts.
TEST_F(AppTest, CutPNGGIFWebPAndJPEGFailAndWriteNothing)
{
    const int w = 64, h = 96;
    std::vector<uint8_t> rgb = busy(w, h);
    ASSERT_TRUE(write_png(tmp.file("photo.png"), w, h, rgb));
    ASSERT_TRUE(run("cwebp -quiet -q 90 " + tmp.file("photo.png") + " -o " + tmp.file("photo.webp")));
    ASSERT_TRUE(run("convert " + tmp.file("photo.png") + " " + tmp.file("photo.gif")));
    JPEGRecipe j;
    j.width = w;
    j.height = h;
    j.sample = [&](int x, int y, int s) { return unsigned(rgb[(size_t(y) * w + x) * 3 + s]); };
    write_file(tmp.file("photo.jpe"), make_jpeg(j));

    struct Case {
        const char *file;
        bool fromtop; // no row can be trusted
    } cases[] = {{"photo.png", false}, {"photo.gif", true}, {"photo.webp", false}, {"photo.jpe", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string whole = tmp.file(c.file), cut = tmp.file(std::string("cut-") + c.file);
        std::string out = tmp.file("out.tif");
        RunResult r = run_inkpair(tmp, {"-o", out, whole});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(apptest::read_tiff(out).height, unsigned(h));
        ASSERT_EQ(unlink(out.c_str()), 0);

        Bytes bytes = read_file(whole);
        write_file(cut, Bytes(bytes.begin(), bytes.begin() + long(bytes.size() * 6 / 10)));
        r = run_inkpair(tmp, {"-o", out, cut});
        EXPECT_EQ(r.status, 1);
        std::string head = "inkpair: " + cut + ": rows ", tail = "-96 could not be read (damaged data)\n";
        ASSERT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
        ASSERT_GT(r.err.size(), head.size() + tail.size());
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
        int first = atoi(r.err.c_str() + head.size());
        if (c.fromtop)
            EXPECT_EQ(first, 1) << r.err;
        else
            EXPECT_GT(first, h / 4) << r.err;
        EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
        EXPECT_FALSE(exists(out));
    }
}

// pHYs sets the resolution: 600 x 300 pixels at 300 ppi print as a 2 x 1 inch page.
TEST_F(AppTest, A300ppiPNGMakesAPageOfItsPrintedSize)
{
    struct Case {
        unsigned ppm;
        unsigned width, height; // of the page in points
    } cases[] = {{11811, 144, 72}, {0, 600, 300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ppm);
        PNGImage png;
        png.width = 600;
        png.height = 300;
        png.samples = colours(600, 300);
        png.pixelspermetre = c.ppm;
        ASSERT_TRUE(write_png(tmp.file("print.png"), png));
        RunResult r = run_inkpair(tmp, {"-o", tmp.file("print.pdf"), tmp.file("print.png")});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffsep -r72 -sOutputFile=" +
                        tmp.file("sep.tif") + " " + tmp.file("print.pdf")));
        apptest::TIFFContents black = apptest::read_tiff(tmp.file("sep(Black).tif"));
        EXPECT_EQ(black.width, c.width);
        EXPECT_EQ(black.height, c.height);
    }
}

// A grey PNG goes the grey way, through its own grey profile or the default grey one, as a
// grey TIFF does, with no notice; GIF and WebP greys (no grey in those formats, no profile
// from their loaders) come out the same.
TEST_F(AppTest, AGreyPNGConvertsAsTheSameGreyTIFF)
{
    const int w = 48, h = 32;
    const Bytes gamma22 = grey_profile_bytes(2.2);
    std::vector<uint8_t> grey;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey.push_back(uint8_t(x * 255 / (w - 1) * (h - y) / h + y * 2));
    for (int profiled = 0; profiled < 2; ++profiled) {
        std::string name = profiled ? "gamma22" : "plain";
        TIFFRecipe t;
        t.width = w;
        t.height = h;
        t.sample = [&](int x, int y, int) { return unsigned(grey[size_t(y) * w + x]); };
        if (profiled)
            t.icc = gamma22;
        write_tiff(tmp.file(name + ".tif"), t);
        PNGImage png;
        png.width = w;
        png.height = h;
        png.channels = 1;
        png.samples = grey;
        if (profiled)
            png.icc = gamma22;
        ASSERT_TRUE(write_png(tmp.file(name + ".png"), png));
    }
    // Undithered, the GIF holds the very greys.
    ASSERT_TRUE(run("convert " + tmp.file("plain.png") + " +dither " + tmp.file("plain.gif")));
    ASSERT_TRUE(run("cwebp -quiet -lossless " + tmp.file("plain.png") + " -o " + tmp.file("plain.webp")));

    auto duotone = [&](const std::string &file) {
        std::string out = tmp.file(file + ".duotone.tif");
        RunResult r = run_inkpair(tmp, {"--hue", "40", "-o", out, tmp.file(file)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << file;
        return apptest::read_tiff(out).pixels;
    };
    std::vector<uint8_t> plain = duotone("plain.tif"), gamma = duotone("gamma22.tif");
    // The profile matters, so a file that lost it would show.
    EXPECT_GT(max_difference(plain, gamma), 4);
    EXPECT_LE(max_difference(duotone("gamma22.png"), gamma), 1);
    for (const char *file : {"plain.png", "plain.gif", "plain.webp"}) {
        SCOPED_TRACE(file);
        EXPECT_LE(max_difference(duotone(file), plain), 1);
    }
}
