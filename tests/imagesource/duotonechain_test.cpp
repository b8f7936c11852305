// A whole duotone chain over a small synthetic photo, RGB -> HSV -> rotate -> RGB ->
// separation -> CMYK -> cache, checked against values worked out from the formulas.
#include <gtest/gtest.h>

#include <vector>
#include "imagesource/cachedimage.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotone.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/imagesource_hsv.h"
#include "imagesource/imagesource_hsvtorgb.h"
#include "imagesource/imagesource_huerotate.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagesource/cmsprofile_stub.h"

typedef std::vector<ISDataType> Pixel;

TEST(DuoToneChain, GreenTurnedRedGetsTheColourInk)
{
    TestSource *photo = TestSource::FromRows(3, IS_TYPE_RGB, 3, {
        {0, 65535, 0, 32896, 32896, 32896, 65535, 65535, 65535},
        {10000, 50000, 20000, 65535, 0, 0, 0, 0, 0},
    });
    photo->SetEmbeddedProfile(make_stub_profile());
    photo->AttachParasite(new ISParasite("8BIM", 4, ISPARASITE_PHOTOSHOP, 1));

    DuoToneSettings settings;
    settings.SetHueRotation(240);
    settings.SetColourContrast(1.5);
    ImageSource *chain = new ImageSource_HSV(photo);
    chain = new ImageSource_HueRotate(chain, settings.GetHueRotation());
    chain = new ImageSource_HSVToRGB(chain);
    chain = new ImageSource_DuoTone(chain, settings);
    chain = new ImageSource_DuoToneToCMYK(chain, settings.Colour, settings.Black);
    CachedImage cache{RefCountPointer<ImageSource>(chain)};

    EXPECT_EQ(IS_TYPE_CMYK, cache.type);
    EXPECT_EQ(4, cache.samplesperpixel);
    // The photo's RGB profile must not end up on CMYK data; its clipping paths do.
    EXPECT_FALSE(cache.GetEmbeddedProfile());
    EXPECT_EQ(1u, cache.GetParasites().size());

    struct Case { const char *name; int x, y; Pixel cmyk; } cases[] = {
        // Hue 16384 + 32768 wraps to 0: red (65535, 0, 0), all colour ink, no black.
        {"green turned red", 0, 0, {0, 65535, 54612, 0}},
        // No saturation survives any rotation; black by 65535 - 32896 = 32639, b = 8159.
        {"mid grey", 1, 0, {0, 0, 0, 32637}},
        {"white", 2, 0, {0, 0, 0, 0}},
        // HSV (18432, 52425, 50000), rotated to 2048; back to RGB: C = 39998, X = 9999,
        // m = 10002 gives (50000, 20001, 10002). e = 15001, colour 34999 x 1.5 = 52498,
        // grey 15535; a = 13124, b = 3883.
        {"greenish turned reddish", 0, 1, {0, 52498, 43748, 15532}},
        // Red turned blue: no colour ink, black by the mean 43690.
        {"red turned blue", 1, 1, {0, 0, 0, 43690}},
        {"black", 2, 1, {0, 0, 0, 65535}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceNValue p = cache.GetPixel(c.x, c.y);
        EXPECT_EQ(c.cmyk, (Pixel{p[0], p[1], p[2], p[3]}));
    }
}
