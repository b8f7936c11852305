// More photo formats through the program: a PNG keeps its embedded profile exactly as a JPEG
// with the same pixels and profile does, and WebP and HEIF files made by the packaged encoders
// convert to the duotone of the pixels they hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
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
