// The application object: the configuration it reads and writes, and the three chain
// builders (to RGB, the duotone, to the display) with their profiles, intents and failures.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "engine/inkpair.h"
#include "cms/cmsprofile.h"
#include "cms/cmstransform.h"
#include "cms/md5.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "tests/fixtures/apptest.h"

namespace
{

// Copies the row out, width times samplesperpixel values, so that rows compare with == and the
// copy no longer depends on the source's own buffer. Two RGB pixels give 6 values.
std::vector<ISDataType> row_of(ImageSource *is, int row)
{
    ISDataType *p = is->GetRow(row);
    return std::vector<ISDataType>(p, p + is->width * is->samplesperpixel);
}

// What a transform between the two profiles makes of the given pixels.
std::vector<ISDataType> through(CMSProfile *in, CMSProfile *out, int intent,
                                std::vector<ISDataType> pixels, int pixelcount)
{
    CMSTransform t(in, out, intent);
    // Room for four samples a pixel, enough for RGB or CMYK output. Transform's return value is
    // taken as the number of samples written: two pixels to RGB start with 8 slots and are cut to
    // 6, the length row_of gives for the same row.
    std::vector<ISDataType> result(size_t(pixelcount) * 4);
    int n = t.Transform(pixels.data(), result.data(), pixelcount);
    result.resize(size_t(n));
    return result;
}

std::string fingerprint(CMSProfile *p)
{
    return p && p->GetMD5() ? p->GetMD5()->GetPrintableDigest() : "<none>";
}

std::string file_fingerprint(const std::string &path)
{
    CMSProfile p(path.c_str());
    return fingerprint(&p);
}

// One row of two pixels.
TestSource *two_pixels(int type, int spp, std::vector<ISDataType> pixels)
{
    return TestSource::FromRows(2, type, spp, {pixels});
}

// Each call makes a new source, because a chain that is built successfully takes its source over.
TestSource *red_image()
{
    return TestSource::Constant(2, 2, IS_TYPE_RGB, {65535, 0, 0});
}

// In C, M, Y, K order: the first pixel mixes three inks without black, the second is black alone
// at 60000.
const std::vector<ISDataType> cmyk_pixels = {10000, 50000, 20000, 0, 0, 0, 0, 60000};

}

TEST_F(AppTest, ConvertToRGBPassesRGBUnchanged)
{
    InkPair app;
    for (int type : {int(IS_TYPE_RGB), int(IS_TYPE_RGBA)}) {
        SCOPED_TRACE(type);
        std::vector<ISDataType> pixel(type == IS_TYPE_RGB ? 3 : 4, 1000);
        std::unique_ptr<TestSource> src(TestSource::Constant(3, 2, type, pixel));
        // Comparing pointers shows that no stage was put in front of the source. The result is the
        // source itself, so src stays its one owner and the result must not be deleted as well.
        EXPECT_EQ(app.ConvertToRGB(src.get()), src.get());
        EXPECT_EQ(app.ConvertToDisplay(src.get()), src.get());
    }
    // Still zero after four conversions: none of them asked the application's factory for a
    // transform.
    EXPECT_EQ(app.factory.CountCachedTransforms(), 0);
}

TEST_F(AppTest, ConvertToRGBGoesThroughDefaultProfiles)
{
    // The expected pixels come from transforms made directly between these profiles, with intent
    // 0, so they do not depend on the application's factory.
    CMSProfile grey(IS_TYPE_GREY), srgb(IS_TYPE_RGB), press(PressProfile().c_str());
    struct Case {
        const char *name;
        int type, spp;
        std::vector<ISDataType> pixels;
        CMSProfile *profile;
    } cases[] = {
        {"grey through the built-in grey profile", IS_TYPE_GREY, 1, {10000, 50000}, &grey},
        {"CMYK through the press profile", IS_TYPE_CMYK, 4, cmyk_pixels, &press},
    };
    InkPair app;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The source has no embedded profile, so the default for its type applies. The returned
        // chain owns the source, and deleting the chain deletes both.
        std::unique_ptr<ImageSource> rgb(app.ConvertToRGB(two_pixels(c.type, c.spp, c.pixels)));
        ASSERT_EQ(rgb->type, IS_TYPE_RGB);
        EXPECT_EQ(row_of(rgb.get(), 0), through(c.profile, &srgb, 0, c.pixels, 2));
    }
}

TEST_F(AppTest, ConvertToRGBPrefersTheEmbeddedProfile)
{
    CMSProfile srgb(IS_TYPE_RGB), press(PressProfile().c_str());
    std::string other = profiles + "/other_cmyk.icc";
    CMSProfile embedded(other.c_str());
    // Otherwise the test could not tell the two apart.
    ASSERT_NE(through(&embedded, &srgb, 0, cmyk_pixels, 2), through(&press, &srgb, 0, cmyk_pixels, 2));

    InkPair app;
    TestSource *src = two_pixels(IS_TYPE_CMYK, 4, cmyk_pixels);
    // The source gets a profile object of its own, opened from the same file; the one on the stack
    // stays here to compute the expected pixels.
    src->SetEmbeddedProfile(new CMSProfile(other.c_str()));
    std::unique_ptr<ImageSource> rgb(app.ConvertToRGB(src));
    EXPECT_EQ(row_of(rgb.get(), 0), through(&embedded, &srgb, 0, cmyk_pixels, 2));
}

TEST_F(AppTest, MissingProfilesFailAndLeaveTheSourceWithTheCaller)
{
    // Written before the InkPair is made, because the configuration is read in its constructor.
    WriteConfig("DefaultCMYKProfile=missing.icc\n");
    InkPair app;
    DuoToneSettings settings;
    struct Case {
        const char *name;
        std::function<ImageSource *(ImageSource *)> build;
    } cases[] = {
        {"to RGB", [&](ImageSource *s) { return app.ConvertToRGB(s); }},
        {"to the display", [&](ImageSource *s) { return app.ConvertToDisplay(s); }},
        {"duotone", [&](ImageSource *s) { return app.BuildDuoTone(s, settings); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TestSource> src(two_pixels(IS_TYPE_CMYK, 4, cmyk_pixels));
        bool destroyed = false;
        // The source reports its destruction through this flag. Reading it is the one way to see a
        // wrong delete without touching freed memory.
        src->destroyedflag = &destroyed;
        try {
            c.build(src.get());
            ADD_FAILURE() << "no exception";
        } catch (const char *err) {
            // The three builders share the message, the display and duotone ones too, since the
            // exception is a plain C string that callers show or compare as it is.
            EXPECT_STREQ(err, "Conversion to RGB failed - check ICC profiles.");
        }
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(row_of(src.get(), 0), cmyk_pixels);
        // The flag was declared after src and so goes out of scope first. Without this reset the
        // source's destructor would write to a variable that no longer exists.
        src->destroyedflag = nullptr;
    }
}

TEST_F(AppTest, StageFailureAfterConversionLeavesTheSourceWithTheCaller)
{
    // A "default RGB" profile that is really CMYK makes the HSV stage refuse its input after
    // the conversion stage has already taken the source in. Set after start-up, which would
    // put the built-in profile in its place.
    InkPair app;
    app.profilemanager.SetString("DefaultRGBProfile", "press.icc");
    DuoToneSettings settings;
    // Grey, so that a conversion stage is really built; an RGB source would pass through
    // ConvertToRGB unchanged and leave nothing to undo.
    std::unique_ptr<TestSource> src(TestSource::Constant(2, 2, IS_TYPE_GREY, {30000}));
    bool destroyed = false;
    src->destroyedflag = &destroyed;
    try {
        app.BuildDuoTone(src.get(), settings);
        ADD_FAILURE() << "no exception";
    } catch (const char *err) {
        EXPECT_STREQ(err, "HSV conversion can only take RGB(A) input");
    }
    EXPECT_FALSE(destroyed);
    src->destroyedflag = nullptr;
}

TEST_F(AppTest, ProofModeChoosesTheDisplayIntent)
{
    struct Case {
        // Modes outside 0 to 2 fall to the nearer end: 7 gives the same intent as 2, and -3 the
        // same as 0.
        int mode, intent;
    } cases[] = {{0, 0}, {1, 4}, {2, 1}, {7, 1}, {-3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        WriteConfig("ProofMode=" + std::to_string(c.mode) + "\n");
        // A new application for each case starts with an empty transform cache, which the count of
        // 1 below relies on.
        InkPair app;
        // The configuration keeps the number as written, 7 or -3 included, so the limiting happens
        // where the display conversion picks its intent.
        ASSERT_EQ(app.profilemanager.GetInt("ProofMode"), c.mode);
        std::unique_ptr<CMSProfile> display(app.profilemanager.GetProfile(CM_ROLE_DISPLAY));
        std::unique_ptr<CMSProfile> press(new CMSProfile(PressProfile().c_str()));
        // Both digests are dereferenced below as keys of the cache, so a missing one has to end
        // the test here.
        ASSERT_TRUE(display && display->GetMD5() && press->GetMD5());

        std::unique_ptr<ImageSource> shown(app.ConvertToDisplay(two_pixels(IS_TYPE_CMYK, 4, cmyk_pixels)));
        EXPECT_EQ(shown->type, IS_TYPE_RGB);
        EXPECT_EQ(app.factory.CountCachedTransforms(), 1);
        // Transforms are looked up by the two profiles' digests and the intent. As exactly one is
        // cached, finding it under this intent shows that the conversion used no other.
        EXPECT_TRUE(app.factory.FindTransform(*press->GetMD5(), *display->GetMD5(), c.intent, false, -1));
    }
}

TEST_F(AppTest, DuoToneCarriesThePressProfile)
{
    // A press profile is embedded only if it is active and really CMYK. In the other two cases the
    // duotone is still built, but without a profile.
    struct Case {
        const char *name;
        std::string config;
        std::string expected;
    } cases[] = {
        {"press profile", "", file_fingerprint(PressProfile())},
        {"press profile switched off", "DefaultCMYKProfileActive=0\n", "<none>"},
        {"an RGB profile as press profile", "DefaultCMYKProfile=wide_rgb.icc\n", "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.config);
        InkPair app;
        DuoToneSettings settings;
        std::unique_ptr<ImageSource> duotone(app.BuildDuoTone(red_image(), settings));
        EXPECT_EQ(fingerprint(duotone->GetEmbeddedProfile().get()), c.expected);
    }

    // The display conversion then starts from the embedded press profile.
    WriteConfig("");
    // The empty configuration brings the CMYK press profile back; the last case above had left an
    // RGB one in its place.
    InkPair app;
    DuoToneSettings settings;
    std::unique_ptr<ImageSource> shown(app.ConvertToDisplay(app.BuildDuoTone(red_image(), settings)));
    std::unique_ptr<CMSProfile> display(app.profilemanager.GetProfile(CM_ROLE_DISPLAY));
    CMSProfile press(PressProfile().c_str());
    EXPECT_TRUE(app.factory.FindTransform(*press.GetMD5(), *display->GetMD5(), 0, false, -1));
}

TEST_F(AppTest, DuoToneChainFollowsTheSettings)
{
    // White, black, pure red, pure cyan.
    std::vector<ISDataType> pixels = {65535, 65535, 65535, 0, 0, 0, 65535, 0, 0, 0, 65535, 65535};
    // White and black have no hue, so their results are the same in both cases: no ink at all, and
    // full black. Turning the hue by 180 swaps red and cyan: the one that takes the ink gets 0,
    // 65535, 54612 and no black, the other gets 21845 of black, a third of 65535.
    struct Case {
        const char *name;
        int hue;
        std::vector<ISDataType> cmyk;
    } cases[] = {
        {"fresh settings: red takes the ink, cyan only black", 0,
         {0, 0, 0, 0, 0, 0, 0, 65535, 0, 65535, 54612, 0, 0, 0, 0, 21845}},
        {"half a turn: cyan takes the ink, red only black", 180,
         {0, 0, 0, 0, 0, 0, 0, 65535, 0, 0, 0, 21845, 0, 65535, 54612, 0}},
    };
    InkPair app;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DuoToneSettings settings;
        // Set before the chain is built, as BuildDuoTone is handed the settings at that point.
        settings.SetHueRotation(c.hue);
        std::unique_ptr<ImageSource> duotone(
            app.BuildDuoTone(TestSource::FromRows(4, IS_TYPE_RGB, 3, {pixels}), settings));
        ASSERT_EQ(duotone->type, IS_TYPE_CMYK);
        EXPECT_EQ(row_of(duotone.get(), 0), c.cmyk);
    }
}

TEST_F(AppTest, ConfigurationIsReadAtStartAndWrittenOnlyOnRequest)
{
    WriteConfig("ProofMode=2\nRenderingIntent=3\n");
    {
        InkPair app;
        EXPECT_EQ(app.profilemanager.GetInt("ProofMode"), 2);
        EXPECT_EQ(app.profilemanager.GetInt("RenderingIntent"), 3);
    }

    // With the file gone, the next start has to fall back on the defaults, here proof mode 0.
    unlink(ConfigFileName().c_str());
    {
        InkPair app;
        EXPECT_EQ(app.profilemanager.GetInt("ProofMode"), 0);
        // Changed but not saved: the application is destroyed at the end of this block, and that
        // must not create the file again.
        app.profilemanager.SetInt("ProofMode", 1);
    }
    EXPECT_FALSE(check_file_exists(ConfigFileName().c_str())) << "closing wrote the configuration";

    {
        InkPair app;
        app.profilemanager.SetInt("ProofMode", 1);
        EXPECT_TRUE(app.SaveConfig());
    }
    // A second object reads what the first one saved, so the value has been through the file and
    // not just through memory.
    InkPair reread;
    EXPECT_EQ(reread.profilemanager.GetInt("ProofMode"), 1);
    // This string was not set in the test, so saving one changed value must leave the others
    // reading as their defaults.
    EXPECT_EQ(reread.profilemanager.GetString("DefaultCMYKProfile"), std::string("default_cmyk.icc"));

    // No folder to write into: a failure, not a crash.
    setenv("XDG_CONFIG_HOME", tmp.file("nowhere/at/all").c_str(), 1);
    // Made after the variable is changed, so that it takes its folder from the new value.
    InkPair homeless;
    EXPECT_FALSE(homeless.SaveConfig());
}
