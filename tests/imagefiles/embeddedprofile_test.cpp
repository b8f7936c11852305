// The GdkPixbuf reader takes the profile a loader reports: PNG (iCCP), JPEG (APP2) and HEIF
// files carrying a wide-gamut profile give a source with exactly that profile, as the JPEG
// reader gives for the same profile; a profile the loader pieced together wrongly, or one of
// another colour space than the RGB the loaders hand out, is not used.
// WebP and HEIF files made by the packaged encoders open with their pixels.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include "cms/cmsprofile.h"
#include "imagefiles/imagesource_gdkpixbuf.h"
#include "imagefiles/imagesource_jpeg.h"
#include "imagesource/readerreport.h"
#include "support/binaryblob.h"
#include "tests/cms/cmstesthelpers.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"
#include "tests/imagefiles/pngfixture.h"

namespace {

Bytes profile_of(ImageSource &is)
{
    RefCountPointer<CMSProfile> p = is.GetEmbeddedProfile();
    if (!p)
        return Bytes();
    std::unique_ptr<BinaryBlob> blob(p->GetBlob());
    const unsigned char *d = static_cast<const unsigned char *>(blob->GetPointer());
    return Bytes(d, d + blob->GetSize());
}

std::vector<uint8_t> gradient(int w, int h)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rgb.push_back(uint8_t(x * 255 / (w - 1)));
            rgb.push_back(uint8_t(y * 255 / (h - 1)));
            rgb.push_back(uint8_t(200 - x * 100 / (w - 1)));
        }
    return rgb;
}

bool run(const std::string &command)
{
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(ImageSourceGdkPixbuf, TakesTheProfileTheLoaderReports)
{
    TempDir dir;
    const Bytes wide = cmstest::read_file(cmstest::gs_profile("a98.icc"));
    ASSERT_FALSE(wide.empty());
    const std::vector<uint8_t> rgb = gradient(24, 16);
    ASSERT_TRUE(write_png(dir.file("wide.png"), 24, 16, rgb, wide));
    ASSERT_TRUE(write_png(dir.file("plain.png"), 24, 16, rgb));

    JPEGRecipe recipe;
    recipe.width = 24;
    recipe.height = 16;
    recipe.sample = [&](int x, int y, int s) { return unsigned(rgb[(size_t(y) * 24 + x) * 3 + s]); };
    recipe.markers = icc_chunks(wide, 1);
    write_file(dir.file("wide.jpg"), make_jpeg(recipe));
    // Legal but unusual: two half-sized pieces, which the JPEG loader joins with a gap.
    recipe.markers = icc_chunks(wide, 2);
    write_file(dir.file("split.jpg"), make_jpeg(recipe));
    // A press profile in an RGB file describes other pixels than the loader hands out.
    // Cut as encoders do, into full-sized markers and the rest.
    const Bytes press = cmstest::read_file(cmstest::gs_profile("default_cmyk.icc"));
    const size_t full = 65519;
    int pieces = int((press.size() + full - 1) / full);
    recipe.markers.clear();
    for (int i = 0; i < pieces; ++i) {
        size_t from = size_t(i) * full, to = std::min(press.size(), from + full);
        JPEGMarker m = icc_chunks(Bytes(press.begin() + long(from), press.begin() + long(to)), 1)[0];
        m.data[12] = uint8_t(i + 1);
        m.data[13] = uint8_t(pieces);
        recipe.markers.push_back(m);
    }
    write_file(dir.file("cmyk-profile.jpg"), make_jpeg(recipe));
    ASSERT_TRUE(run("heif-enc -q 90 " + dir.file("wide.png") + " -o " + dir.file("wide.heic")));

    struct Case {
        const char *file;
        bool profiled;
        bool told;    // the user hears that the profile is not used
    } cases[] = {
        {"wide.png", true, false},
        {"plain.png", false, false},
        {"wide.jpg", true, false},   // what the loader dispatch falls back to for a JPEG
        {"split.jpg", false, false},
        {"cmyk-profile.jpg", false, true},
        {"wide.heic", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ImageSource_GdkPixbuf is(dir.file(c.file).c_str());
        EXPECT_EQ(is.width, 24);
        EXPECT_EQ(profile_of(is), c.profiled ? wide : Bytes());
        EXPECT_EQ(is.GetReport() && !is.GetReport()->Notices().empty(), c.told);
    }

    // The same bytes as our own JPEG reader finds, so that both readers convert alike.
    ImageSource_JPEG own(dir.file("wide.jpg").c_str());
    ImageSource_GdkPixbuf png(dir.file("wide.png").c_str());
    EXPECT_EQ(profile_of(own), profile_of(png));
}

TEST(ImageSourceGdkPixbuf, ReadsWebPAndHEIFFromThePackagedEncoders)
{
    TempDir dir;
    const std::vector<uint8_t> rgb = gradient(40, 30);
    ASSERT_TRUE(write_png(dir.file("in.png"), 40, 30, rgb));
    ASSERT_TRUE(run("cwebp -quiet -lossless " + dir.file("in.png") + " -o " + dir.file("in.webp")));
    ASSERT_TRUE(run("heif-enc -q 95 " + dir.file("in.png") + " -o " + dir.file("in.heic")));

    struct Case {
        const char *file;
        int tolerance; // lossless WebP is exact; HEIF goes through YCbCr
    } cases[] = {{"in.webp", 0}, {"in.heic", 24}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ImageSource_GdkPixbuf is(dir.file(c.file).c_str());
        ASSERT_EQ(is.width, 40);
        ASSERT_EQ(is.height, 30);
        ASSERT_EQ(is.type, IS_TYPE_RGB);
        int worst = 0;
        for (int y = 0; y < 30; ++y) {
            const ISDataType *row = is.GetRow(y);
            for (int i = 0; i < 40 * 3; ++i)
                worst = std::max(worst, abs(row[i] / 257 - int(rgb[size_t(y) * 120 + i])));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}
