// Colour transforms: the intent table, formats and intents checked by colour facts,
// device links, chains, proofing, the pass-through transform and the failures.
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "cms/cmsprofile.h"
#include "cms/cmstransform.h"
#include "cmstesthelpers.h"
#include "tests/fixtures/testfixtures.h"

using namespace cmstest;

namespace
{

// Works out the pixel count from the input size and the transform's input space, converts
// everything in one call and returns the output samples. The caller gives outspp because it fixes
// the size of the output buffer: nine RGB samples with an outspp of 4 make three pixels and twelve
// output samples. The input is taken by value since Transform wants a pointer it may write
// through.
std::vector<ISDataType> run(CMSTransform &t, std::vector<ISDataType> in, int outspp)
{
    // Whatever is neither grey nor CMYK counts as three samples, which covers RGB and Lab. The
    // division drops an incomplete last pixel without complaint, so callers must pass whole
    // pixels.
    int pixels = int(in.size()) / (t.GetInputColourSpace() == IS_TYPE_GREY ? 1 :
                                   t.GetInputColourSpace() == IS_TYPE_CMYK ? 4 : 3);
    std::vector<ISDataType> out(size_t(pixels * outspp));
    // Transform reports the number of samples written, not pixels. This has to be an EXPECT, as a
    // fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(pixels * outspp, t.Transform(in.data(), out.data(), pixels));
    return out;
}

// Tests declare this before their transforms, so the profiles they pass by pointer outlive the
// transforms built on them.
struct Profiles
{
    Profiles()
        : srgb(IS_TYPE_RGB), sgrey(IS_TYPE_GREY), gsrgb(gs_profile("default_rgb.icc").c_str()),
          gsgrey(gs_profile("default_gray.icc").c_str()),
          press(gs_profile("default_cmyk.icc").c_str())
    {
    }
    CMSProfile srgb, sgrey, gsrgb, gsgrey, press;
};

}

TEST(RenderingIntents, TableAndOutOfRangeIndices)
{
    struct Case { int index; const char *name; cmsUInt32Number intent, flags; };
    // Index 2 has the same lcms intent as index 1 and is told apart only by its flags, so both
    // values must be passed on together. An index outside 0 to 4 yields intent 0, which is also
    // the value of INTENT_PERCEPTUAL; only the null name reveals a bad index.
    const Case cases[] = {
        { 0, "Perceptual", INTENT_PERCEPTUAL, 0 },
        { 1, "Relative Colorimetric", INTENT_RELATIVE_COLORIMETRIC, 0 },
        { 2, "Relative Colorimetric with BPC", INTENT_RELATIVE_COLORIMETRIC, 0x2000 },
        { 3, "Saturation", INTENT_SATURATION, 0 },
        { 4, "Absolute Colorimetric", INTENT_ABSOLUTE_COLORIMETRIC, 0 },
        { 5, nullptr, 0, 0 },
        { -1, nullptr, 0, 0 },
    };
    EXPECT_EQ(5, cms_intent_count());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        // EXPECT_STREQ accepts two null pointers as equal, so valid and out-of-range rows go
        // through the same check.
        EXPECT_STREQ(c.name, cms_intent_name(c.index));
        EXPECT_EQ(c.name == nullptr, cms_intent_description(c.index) == nullptr);
        EXPECT_EQ(c.intent, cms_intent_lcmsintent(c.index));
        EXPECT_EQ(c.flags, cms_intent_lcmsflags(c.index));
    }
    EXPECT_STREQ("Mimics the original colours (including white point) as closely as possible, for "
                 "side-by-side comparisons.  Clips unattainable colours.",
                 cms_intent_description(4));
}

// Grey samples run the opposite way to RGB ones: 0 is white in grey, while white in RGB is 65535.
// Both a built-in and a file profile are tried, as the rule must not depend on where the profile
// came from.
TEST(CMSTransform, GreyIsHandedOverWithZeroAsWhite)
{
    Profiles p;
    struct Case { const char *name; CMSProfile *grey; };
    const Case cases[] = { { "built-in sGrey", &p.sgrey }, { "gs grey", &p.gsgrey } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CMSTransform t(c.grey, &p.srgb, 0);
        EXPECT_EQ(IS_TYPE_GREY, t.GetInputColourSpace());
        EXPECT_EQ(IS_TYPE_RGB, t.GetOutputColourSpace());
        // Two grey pixels give six samples: 0 to 2 belong to the white pixel, 3 to 5 to the black
        // one.
        std::vector<ISDataType> rgb = run(t, { 0, 65535 }, 3);
        for (int s = 0; s < 3; ++s) {
            EXPECT_GE(rgb[s], 65000) << "grey 0 must be white";
            EXPECT_LE(rgb[3 + s], 500) << "grey 65535 must be black";
        }
    }
}

TEST(CMSTransform, SrgbToPressPutsInkWhereItBelongs)
{
    Profiles p;
    CMSTransform t(&p.srgb, &p.press, 0);
    EXPECT_EQ(IS_TYPE_RGB, t.GetInputColourSpace());
    EXPECT_EQ(IS_TYPE_CMYK, t.GetOutputColourSpace());
    // Samples 0 to 3 are the inks for white and 4 to 7 those for black. The limit of 655 is about
    // one percent of full scale.
    std::vector<ISDataType> cmyk = run(t, { 65535, 65535, 65535, 0, 0, 0 }, 4);
    for (int s = 0; s < 4; ++s)
        EXPECT_LE(cmyk[s], 655) << "white takes almost no ink";
    // Four inks can add up to 4 * 65535, so black must use more than half of the possible total.
    // The next check asks that the black ink itself, sample 4 + 3 = 7, is above half.
    EXPECT_GT(int(cmyk[4]) + cmyk[5] + cmyk[6] + cmyk[7], 2 * 65535) << "black takes heavy ink";
    EXPECT_GT(cmyk[7], 32768);
}

TEST(CMSTransform, IntentTwoCompensatesTheBlackPoint)
{
    Profiles p;
    // The two transforms differ only in the intent index, so a difference between their results
    // comes from the flags of index 2.
    CMSTransform relative(&p.press, &p.srgb, 1), bpc(&p.press, &p.srgb, 2);
    std::vector<ISDataType> fullink = { 65535, 65535, 65535, 65535 };
    std::vector<ISDataType> plain = run(relative, fullink, 3), compensated = run(bpc, fullink, 3);
    // The limits 3000 and 300 lie far apart on purpose: if the flags were dropped, both transforms
    // would give the same values and one of the two checks would fail.
    for (int s = 0; s < 3; ++s) {
        EXPECT_GT(plain[s], 3000) << "the press's black is lighter than the screen's";
        EXPECT_LT(compensated[s], 300) << "compensation maps it to screen black";
    }
}

TEST(CMSTransform, LabInputUsesLabSamples)
{
    cmsCIExyY d50;
    cmsWhitePointFromTemp(&d50, 5003);
    CMSProfile lab(d50), srgb(IS_TYPE_RGB);
    // In the samples below, L spans 0 to 65535, while a and b are shifted by 128 and multiplied by
    // 257. Neutral is therefore 128 * 257 = 0x8080, and a = +60 becomes 188 * 257 = 48316.
    CMSTransform t(&lab, &srgb, 1);
    EXPECT_EQ(IS_TYPE_LAB, t.GetInputColourSpace());
    // Black, white, and L 50 with a = +60 (a reddish magenta: red well above green).
    std::vector<ISDataType> rgb =
        run(t, { 0, 0x8080, 0x8080, 65535, 0x8080, 0x8080, 32767, (128 + 60) * 257, 0x8080 }, 3);
    for (int s = 0; s < 3; ++s) {
        EXPECT_LE(rgb[s], 500);
        EXPECT_GE(rgb[3 + s], 65000);
    }
    EXPECT_GT(int(rgb[6]), rgb[7] + 20000);
}

// A device link has its input side in the header's colour space field and its output side in the
// connection space field, so a transform ending in a link must not take its output space from the
// former.
TEST(CMSTransform, DeviceLinkAndChainsTakeTheLinksOutputSpace)
{
    Profiles p;
    std::vector<unsigned char> bytes = make_rgb_to_cmyk_link();
    CMSProfile link(bytes.data(), int(bytes.size()));
    // The reference result uses the same two profiles and the same perceptual intent that the link
    // was made with.
    CMSTransform direct(&p.srgb, &p.press, 0);
    std::vector<ISDataType> colours = { 65535, 65535, 65535, 0, 0, 0, 65535, 0, 0 };
    std::vector<ISDataType> expected = run(direct, colours, 4);

    CMSTransform bylink(&link, 0);
    EXPECT_EQ(IS_TYPE_RGB, bylink.GetInputColourSpace());
    EXPECT_EQ(IS_TYPE_CMYK, bylink.GetOutputColourSpace());

    // The link has to come last, since it already ends in CMYK. The added step from the
    // ghostscript RGB profile to sRGB must barely move these colours for the tolerance below to
    // hold.
    CMSProfile *chain[] = { &p.gsrgb, &p.srgb, &link };
    CMSTransform bychain(chain, 3, 0);
    EXPECT_EQ(IS_TYPE_RGB, bychain.GetInputColourSpace());
    EXPECT_EQ(IS_TYPE_CMYK, bychain.GetOutputColourSpace());

    std::vector<ISDataType> a = run(bylink, colours, 4), b = run(bychain, colours, 4);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // A link stores the conversion in its own tables and need not match the direct transform
        // exactly; 1200 is just under two percent of full scale.
        EXPECT_NEAR(expected[i], a[i], 1200);
        EXPECT_NEAR(expected[i], b[i], 1200);
    }

    // Without a link at the end, the output space is that of the last profile itself.
    CMSProfile *plainchain[] = { &p.gsgrey, &p.srgb };
    CMSTransform greychain(plainchain, 2, 0);
    EXPECT_EQ(IS_TYPE_GREY, greychain.GetInputColourSpace());
    EXPECT_EQ(IS_TYPE_RGB, greychain.GetOutputColourSpace());
    EXPECT_GE(run(greychain, { 0 }, 3)[0], 65000);
}

TEST(CMSProofingTransform, AbsoluteProofShowsThePaperRelativeDoesNot)
{
    Profiles p;
    // The last argument picks the proofing intent from the table, 1 for relative and 4 for
    // absolute colorimetric; everything else is equal.
    CMSProofingTransform relative(&p.srgb, &p.srgb, &p.press, 0, 1);
    CMSProofingTransform absolute(&p.srgb, &p.srgb, &p.press, 0, 4);
    EXPECT_EQ(IS_TYPE_RGB, absolute.GetInputColourSpace());
    EXPECT_EQ(IS_TYPE_RGB, absolute.GetOutputColourSpace());
    std::vector<ISDataType> white = { 65535, 65535, 65535 };
    std::vector<ISDataType> r = run(relative, white, 3), a = run(absolute, white, 3);
    for (int s = 0; s < 3; ++s)
        EXPECT_GE(r[s], 65000);
    // The sum is compared because paper tint may darken the channels unevenly. If the relative
    // proof gives 3 * 65535 = 196605, the absolute one must stay below 190605.
    EXPECT_LT(int(a[0]) + a[1] + a[2], int(r[0]) + r[1] + r[2] - 3 * 2000)
        << "the simulated paper is darker than screen white";
}

TEST(NullCMSTransform, CopiesEverySampleOfItsType)
{
    struct Case { int type; int spp; };
    const Case cases[] = {
        { IS_TYPE_GREY, 1 }, { IS_TYPE_GREYA, 2 }, { IS_TYPE_RGB, 3 }, { IS_TYPE_RGBA, 4 },
        { IS_TYPE_HSV, 3 }, { IS_TYPE_LAB, 3 }, { IS_TYPE_CMYK, 4 }, { IS_TYPE_CMYKA, 5 },
    };
    const int pixels = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        NullCMSTransform t(c.type);
        EXPECT_EQ(c.type, t.GetInputColourSpace());
        EXPECT_EQ(c.type, t.GetOutputColourSpace());
        // One sample more than the pixels need is allocated, and the output is prefilled with 7.
        // Input values start at 1000, so a 7 left at the end can only be the prefill.
        std::vector<ISDataType> in(size_t(pixels * c.spp + 1)), out(in.size(), 7);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = ISDataType(1000 + i);
        EXPECT_EQ(pixels * c.spp, t.Transform(in.data(), out.data(), pixels));
        for (int i = 0; i < pixels * c.spp; ++i)
            EXPECT_EQ(in[i], out[i]);
        EXPECT_EQ(7, out.back()) << "nothing beyond the last pixel is written";
    }
    for (int type : { 0, 1, 7, 0x20 }) {
        SCOPED_TRACE(type);
        // The helper catches only const char * exceptions; one of another type would escape it and
        // fail the test.
        EXPECT_EQ("NullCMSTransform: unhandled image type", thrown([&] { NullCMSTransform t(type); }));
    }
}

TEST(CMSTransform, RefusesWhatItCannotBuild)
{
    Profiles p;
    std::vector<unsigned char> hsvbytes = make_relabelled_srgb(cmsSigHsvData);
    CMSProfile hsv(hsvbytes.data(), int(hsvbytes.size()));
    std::vector<unsigned char> linkbytes = make_rgb_to_cmyk_link();
    CMSProfile link(linkbytes.data(), int(linkbytes.size()));
    const char *devicelinkonly = "GetDeviceLinkOutputSpace() can only be used on DeviceLink profiles!";

    // The construction sits in a function so that it runs inside the loop, where its exception can
    // be caught. The lambdas capture by reference, so the profiles must stay alive until the loop
    // ends.
    struct Case { const char *name; std::function<void()> make; const char *message; };
    // The messages show which stage refused. Colour spaces are looked at first, input before
    // output; a link as output passes that stage and fails when the transform is created. The cast
    // in the empty chain selects the array constructor. An empty transform can be constructed and
    // throws only when it is run.
    const Case cases[] = {
        { "HSV input", [&] { CMSTransform t(&hsv, &p.srgb, 0); }, "Unsupported colour space (input)" },
        { "HSV output", [&] { CMSTransform t(&p.srgb, &hsv, 0); }, "Unsupported colour space (output)" },
        { "input checked first", [&] { CMSTransform t(&hsv, &hsv, 0); }, "Unsupported colour space (input)" },
        { "link constructor, plain profile", [&] { CMSTransform t(&p.srgb, 0); }, devicelinkonly },
        { "proof without output, plain profile",
          [&] { CMSProofingTransform t(&p.srgb, nullptr, &p.press, 0, 1); }, devicelinkonly },
        { "link as output", [&] { CMSTransform t(&p.srgb, &link, 0); }, "Can't create colour transform" },
        // lcms 2 builds no proofing transform without an output profile.
        { "proof through a link", [&] { CMSProofingTransform t(&link, &p.press, 0, 1); },
          "Can't create colour transform" },
        { "empty chain", [&] { CMSTransform t((CMSProfile **)nullptr, 0, 0); },
          "Can't create multi-profile transform" },
        { "null input", [&] { CMSTransform t(nullptr, &p.srgb, 0); }, "Can't create colour transform" },
        { "running an empty transform",
          [] { CMSTransform t; ISDataType s[3] = {}; t.Transform(s, s, 1); },
          "Can't create colour transform" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The thrown text is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(c.message, thrown(c.make));
    }
}

TEST(CMSTransform, LcmsReasonForAFailureIsLogged)
{
    Profiles p;
    std::vector<unsigned char> linkbytes = make_rgb_to_cmyk_link();
    CMSProfile link(linkbytes.data(), int(linkbytes.size()));
    // The capture must exist before the failing call. The exception carries only a fixed text, and
    // the cause reported by lcms is found in the log alone.
    LogCapture log(2);
    EXPECT_EQ("Can't create colour transform", thrown([&] { CMSTransform t(&p.srgb, &link, 0); }));
    EXPECT_NE(std::string::npos, log.Text().find("lcms: ")) << log.Text();
}
