// The display table: the preview it gives stays within one level of what lcms makes of the
// saved 8-bit file, in every proof mode; it follows the ink stage and the display profiles,
// and it is filled again only when one of them changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <lcms2.h>
#include <memory>
#include <vector>
#include "engine/displaytable.h"
#include "engine/inkpair.h"
#include "cms/cmstransform.h"
#include "imagefiles/isloadimage.h"
#include "imagefiles/tiffsaver.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "tests/fixtures/apptest.h"

namespace
{

// Smooth gradients over every hue and lightness with a fine grain, as in a photograph.
void write_photo(const std::string &path, int w, int h)
{
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    unsigned seed = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int grain = int((seed >> 24) % 7) - 3;
            int v[3] = { 255 * x / w + grain, 255 * y / h + grain,
                         255 - 255 * (x + y) / (w + h) + grain };
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * w + x) * 3 + c] = uint8_t(std::min(255, std::max(0, v[c])));
        }
    apptest::write_rgb_tiff(path, w, h, rgb);
}

std::vector<guint8> preview_of(InkPair &app, const std::string &file, DuoToneSettings &settings)
{
    std::unique_ptr<ImageSource> chain(BuildPreviewChain(
        app, ISLoadImage(file.c_str()), settings, DisplayTable::Make(app, settings)));
    GdkPixbuf *pb = pixbuf_from_imagesource(chain.get(), 255, 255, 255);
    std::vector<guint8> out;
    for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y) {
        const guint8 *row = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb);
        out.insert(out.end(), row, row + gdk_pixbuf_get_width(pb) * 3);
    }
    g_object_unref(pb);
    return out;
}

// The saved file as an outside reader shows it: its embedded profile to sRGB through lcms.
std::vector<guint8> proof_of_saved(const std::string &tiff, int intent)
{
    apptest::TIFFContents c = apptest::read_tiff(tiff);
    EXPECT_EQ(c.spp, 4);
    EXPECT_EQ(c.bps, 8);
    cmsHPROFILE press = cmsOpenProfileFromMem(c.icc.data(), cmsUInt32Number(c.icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(press, TYPE_CMYK_8, srgb, TYPE_RGB_8,
                                         cms_intent_lcmsintent(intent),
                                         cms_intent_lcmsflags(intent));
    std::vector<guint8> out(size_t(c.width) * c.height * 3);
    if (t)
        cmsDoTransform(t, c.pixels.data(), out.data(), c.width * c.height);
    EXPECT_NE(t, nullptr);
    if (t)
        cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    if (press)
        cmsCloseProfile(press);
    return out;
}

}

TEST_F(AppTest, PreviewIsWithinOneLevelOfTheSavedFileInEveryProofMode)
{
    std::string photo = tmp.file("photo.tif");
    write_photo(photo, 240, 160);
    struct Case {
        const char *name;
        int proofmode, intent;
    } cases[] = { { "none", 0, 0 }, { "simulate print", 1, 4 }, { "adapt white", 2, 1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InkPair app;
        app.profilemanager.SetInt("ProofMode", c.proofmode);
        DuoToneSettings settings;
        settings.SetHueRotation(40);
        settings.SetColourGamma(0.7);
        settings.SetGreyContrast(1.3);
        // As saving uses it, so that both show the same ink.
        settings.NormaliseColour();
        {
            DuoToneSettings copy(settings);
            RefCountPointer<ImageSource> chain(
                app.BuildDuoTone(ISLoadImage(photo.c_str()), copy));
            TIFFSaver saver(tmp.file("saved.tif").c_str(), chain, false, 0, COMPRESSION_NONE);
            ASSERT_TRUE(saver.Save());
        }
        std::vector<guint8> shown = preview_of(app, photo, settings);
        std::vector<guint8> proof = proof_of_saved(tmp.file("saved.tif"), c.intent);
        ASSERT_EQ(shown.size(), proof.size());
        int worst = 0;
        size_t where = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            if (std::abs(int(shown[i]) - int(proof[i])) > worst) {
                worst = std::abs(int(shown[i]) - int(proof[i]));
                where = i;
            }
        EXPECT_LE(worst, 1) << "sample " << where << ": shown " << int(shown[where])
                            << ", file " << int(proof[where]);
    }
}

TEST_F(AppTest, TheTableIsFilledAgainOnlyWhenTheInksOrTheDisplayChange)
{
    InkPair app;
    DuoToneSettings settings;
    std::shared_ptr<const DisplayTable> first = DisplayTable::Make(app, settings);
    // Shaping the amounts changes nothing the table holds.
    settings.SetHueRotation(90);
    settings.SetGreyGamma(2.0);
    EXPECT_EQ(first, DisplayTable::Make(app, settings, nullptr, first));

    settings.GetColour()[0] = 30000;
    std::shared_ptr<const DisplayTable> inked = DisplayTable::Make(app, settings, nullptr, first);
    EXPECT_NE(first, inked);

    app.profilemanager.SetInt("ProofMode", 1);
    EXPECT_NE(inked, DisplayTable::Make(app, settings, nullptr, inked));
}

TEST_F(AppTest, TheTableShowsWhatTheInkStageMakesOfTheAmounts)
{
    // Pure amounts, looked up and converted the plain way through the ink stage.
    InkPair app;
    DuoToneSettings settings;
    std::shared_ptr<const DisplayTable> table = DisplayTable::Make(app, settings);
    std::vector<std::vector<ISDataType> > amounts = {
        {0, 0}, {65535, 0}, {0, 65535}, {65535, 65535}, {257 * 100, 257 * 30}, {40000, 12345}};
    std::vector<ISDataType> flat;
    for (const std::vector<ISDataType> &a : amounts)
        flat.insert(flat.end(), a.begin(), a.end());
    std::vector<ISDataType> looked(amounts.size() * 3);
    table->Lookup(flat.data(), 2, looked.data(), int(amounts.size()));

    // The chain's ink stage, with the press profile it carries, fed the amounts directly.
    std::unique_ptr<ImageSource_DuoToneToCMYK> stage(app.BuildDuoTone(
        TestSource::Constant(int(amounts.size()), 1, IS_TYPE_RGB, {0, 0, 0}), settings));
    delete stage->ReplaceUpstream(
        TestSource::FromRows(int(amounts.size()), IS_TYPE_DEVICEN, 2, {flat}));
    std::unique_ptr<ImageSource> display(app.ConvertToDisplay(stage.release()));
    const ISDataType *row = display->GetRow(0);
    for (size_t i = 0; i < looked.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(looked[i] % 257, 0);
        EXPECT_LE(std::abs(int(looked[i] / 257) - int((row[i] + 128) / 257)), 1);
    }
    // White paper stays white, full black is dark.
    EXPECT_EQ(looked[0], 65535);
    EXPECT_LT(looked[6], 257 * 60);
}

// The vector lookup gives the plain loop's numbers for every amount, whatever the row's
// length; other strides take the plain loop.
TEST_F(AppTest, TheVectorLookupEqualsThePlainOne)
{
    InkPair app;
    DuoToneSettings settings;
    settings.GetColour()[1] = 40000;
    std::shared_ptr<const DisplayTable> table = DisplayTable::Make(app, settings);
    std::vector<ISDataType> amounts;
    for (uint32_t a = 0; a < 65536; ++a)
        for (uint32_t b : {0u, 1u, 256u, 257u, 12345u, 65279u, 65534u, 65535u}) {
            amounts.push_back(ISDataType(a));
            amounts.push_back(ISDataType(b));
            amounts.push_back(ISDataType(b)); // and the other way round
            amounts.push_back(ISDataType(a));
        }
    uint32_t seed = 1;
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        amounts.push_back(ISDataType(seed >> 16));
    }
    for (int count : {int(amounts.size() / 2), 7, 13}) {
        SCOPED_TRACE(count);
        std::vector<ISDataType> vector(size_t(count) * 3), plain(size_t(count) * 3);
        table->Lookup(amounts.data(), 2, vector.data(), count, true);
        table->Lookup(amounts.data(), 2, plain.data(), count, false);
        EXPECT_TRUE(vector == plain);
        // The bytes the sharp preview takes are those levels.
        std::vector<unsigned char> bytes(size_t(count) * 3);
        table->LookupBytes(amounts.data(), 2, bytes.data(), count);
        std::vector<unsigned char> levels;
        for (ISDataType v : plain)
            levels.push_back(static_cast<unsigned char>(v / 257));
        EXPECT_TRUE(bytes == levels);
    }
    std::vector<ISDataType> three(9000), plain(9000);
    table->Lookup(amounts.data(), 3, three.data(), 3000);
    table->Lookup(amounts.data(), 3, plain.data(), 3000, false);
    EXPECT_TRUE(three == plain);
}
