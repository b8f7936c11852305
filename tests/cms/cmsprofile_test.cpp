// ICC profiles: fingerprints, colour spaces, device links, tag texts, blobs and failures,
// over the ghostscript profiles, the built-in ones and profiles made here with lcms 2.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "cms/cmsprofile.h"
#include "cms/md5.h"
#include "cmstesthelpers.h"
#include "tests/fixtures/testfixtures.h"

using namespace cmstest;

namespace
{

}

// The fingerprint is the MD5 of everything after the 128-byte ICC header. One copy is changed in
// the header alone and must stay equal to the original; another is changed by one bit in the body
// and must differ.
TEST(CMSProfile, HeaderOnlyDifferencesKeepTheFingerprint)
{
    TempDir dir;
    std::vector<unsigned char> original = read_file(gs_profile("default_rgb.icc"));
    // Guards the size - 128 below, which would wrap round for a shorter file, and the writes into
    // the header bytes.
    ASSERT_GT(original.size(), 128u);

    std::vector<unsigned char> header = original;
    // XOR with a nonzero value changes each of these 12 bytes, whatever the file held.
    for (int i = 24; i < 36; ++i)  // creation date
        header[i] ^= 0x5a;
    for (int i = 84; i < 100; ++i)  // profile ID
        header[i] = (unsigned char)i;
    // The last header byte, index 127, pins the boundary: a digest that began one byte early would
    // differ.
    header[127] ^= 0xff;
    write_file(dir.file("header.icc"), header);

    std::vector<unsigned char> body = original;
    body[original.size() - 1] ^= 1;  // inside the last tag's data
    write_file(dir.file("body.icc"), body);

    CMSProfile a(gs_profile("default_rgb.icc").c_str());
    CMSProfile b(dir.file("header.icc").c_str());
    CMSProfile c(dir.file("body.icc").c_str());
    // The digests are pointers, so they are checked before the lines below dereference them.
    ASSERT_TRUE(a.GetMD5() && b.GetMD5() && c.GetMD5());
    EXPECT_TRUE(*a.GetMD5() == *b.GetMD5());
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);

    // Computed apart from CMSProfile: the digest starts at offset 128 and covers size - 128 bytes.
    MD5 expected(original.data() + 128, original.size() - 128);
    EXPECT_TRUE(expected == *a.GetMD5());
}

// Two separately built profiles of one kind must compare equal, while sRGB and grey must not. A
// built-in profile has no file behind it, so its filename is null.
TEST(CMSProfile, BuiltInProfilesFingerprintAlikeEachTime)
{
    CMSProfile srgb1(IS_TYPE_RGB), srgb2(IS_TYPE_RGB), grey1(IS_TYPE_GREY), grey2(IS_TYPE_GREY);
    ASSERT_TRUE(srgb1.GetMD5() && grey1.GetMD5());
    EXPECT_TRUE(srgb1 == srgb2);
    EXPECT_TRUE(grey1 == grey2);
    EXPECT_TRUE(srgb1 != grey1);
    EXPECT_EQ(nullptr, srgb1.GetFilename());
    EXPECT_STREQ("sRGB built-in", srgb1.GetDescription());
}

// Runs each way of making a profile, from a file, a built-in type, lcms parameters or memory,
// through the same checks. A colour space with no matching image type gives IS_TYPE_NULL, yet the
// profile still opens and has a fingerprint.
TEST(CMSProfile, MapsColourSpacesToImageTypes)
{
    std::vector<unsigned char> hsv = make_relabelled_srgb(cmsSigHsvData);
    std::vector<unsigned char> sixcolour = make_relabelled_srgb(cmsSig6colorData);
    cmsCIExyY d50;
    // Fills d50 with the chromaticity of a 5003 K white point, which the virtual profiles below
    // share.
    cmsWhitePointFromTemp(&d50, 5003);
    CMSGamma gamma(2.2);
    cmsCIExyYTRIPLE primaries = { { 0.64, 0.33, 1.0 }, { 0.30, 0.60, 1.0 }, { 0.15, 0.06, 1.0 } };

    struct Case { const char *name; std::function<CMSProfile *()> make; int type; };
    // The makers run inside the loop, so a profile that throws is reported under its case name.
    // Those that capture by reference need hsv, sixcolour, gamma, primaries and d50 to outlive the
    // table.
    const Case cases[] = {
        { "gs grey", [] { return new CMSProfile(gs_profile("default_gray.icc").c_str()); }, IS_TYPE_GREY },
        { "gs RGB", [] { return new CMSProfile(gs_profile("default_rgb.icc").c_str()); }, IS_TYPE_RGB },
        { "gs CMYK", [] { return new CMSProfile(gs_profile("default_cmyk.icc").c_str()); }, IS_TYPE_CMYK },
        { "gs Lab abstract", [] { return new CMSProfile(gs_profile("lab.icc").c_str()); }, IS_TYPE_LAB },
        { "built-in sGrey", [] { return new CMSProfile(IS_TYPE_GREY); }, IS_TYPE_GREY },
        { "virtual Lab", [&] { return new CMSProfile(d50); }, IS_TYPE_LAB },
        { "virtual grey", [&] { return new CMSProfile(gamma, d50); }, IS_TYPE_GREY },
        { "virtual RGB", [&] { return new CMSProfile(primaries, gamma, gamma, gamma, d50); }, IS_TYPE_RGB },
        { "HSV", [&] { return new CMSProfile(hsv.data(), int(hsv.size())); }, IS_TYPE_NULL },
        { "6 colour", [&] { return new CMSProfile(sixcolour.data(), int(sixcolour.size())); }, IS_TYPE_NULL },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMSProfile> p(c.make());
        EXPECT_EQ(c.type, p->GetColourSpace());
        EXPECT_FALSE(p->IsDeviceLink());
        EXPECT_NE(nullptr, p->GetMD5());
    }
}

// For a device link GetColourSpace gives the input side, here RGB, and GetDeviceLinkOutputSpace
// the output side, here CMYK. On an ordinary profile the second call throws.
TEST(CMSProfile, DeviceLinkReportsItsOutputSpaceAndOthersRefuse)
{
    std::vector<unsigned char> bytes = make_rgb_to_cmyk_link();
    CMSProfile link(bytes.data(), int(bytes.size()));
    EXPECT_TRUE(link.IsDeviceLink());
    EXPECT_EQ(IS_TYPE_RGB, link.GetColourSpace());
    EXPECT_EQ(IS_TYPE_CMYK, link.GetDeviceLinkOutputSpace());

    CMSProfile rgb(gs_profile("default_rgb.icc").c_str());
    EXPECT_EQ("GetDeviceLinkOutputSpace() can only be used on DeviceLink profiles!",
              thrown([&] { rgb.GetDeviceLinkOutputSpace(); }));
}

TEST(CMSProfile, TagTextsFallBackToUnknown)
{
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsWriteTag(h, cmsSigProfileDescriptionTag, nullptr);  // null data removes the tag
    // Serialised before the handle is closed; the profile below is opened from these bytes and
    // does not use h.
    std::vector<unsigned char> bytes = save_to_memory(h);
    cmsCloseProfile(h);

    CMSProfile nodesc(bytes.data(), int(bytes.size()));
    EXPECT_STREQ("unknown", nodesc.GetDescription());
    EXPECT_STREQ("unknown", nodesc.GetProductName());
    EXPECT_STREQ("unknown", nodesc.GetManufacturer());
    EXPECT_STREQ("unknown", nodesc.GetModel());
    EXPECT_STRNE("unknown", nodesc.GetCopyright());

    CMSProfile press(gs_profile("default_cmyk.icc").c_str());
    EXPECT_STREQ("Artifex CMYK SWOP Profile", press.GetDescription());
    // The info text need only contain the description, so its other wording can change freely.
    EXPECT_NE(std::string::npos, std::string(press.GetInfo()).find(press.GetDescription()));
}

TEST(CMSProfile, VersionFourIsToldApart)
{
    CMSProfile srgb(IS_TYPE_RGB);  // lcms 2 builds its sRGB as version 4
    CMSProfile press(gs_profile("default_cmyk.icc").c_str());
    // A CMYK profile of version 4 beside one of an earlier version shows that the answer does not
    // follow from the colour space.
    CMSProfile v4press(gs_profile("ps_cmyk.icc").c_str());
    EXPECT_TRUE(srgb.IsV4());
    EXPECT_FALSE(press.IsV4());
    EXPECT_TRUE(v4press.IsV4());
}

// Checks that bytes come back unchanged through GetBlob for a file profile and through Save for a
// memory one. The order matters: the file is removed at the end, after the steps that need it.
TEST(CMSProfile, BlobsHoldTheProfileBytes)
{
    TempDir dir;
    std::vector<unsigned char> original = read_file(gs_profile("default_gray.icc"));
    write_file(dir.file("copy.icc"), original);

    CMSProfile fromfile(dir.file("copy.icc").c_str());
    EXPECT_EQ(dir.file("copy.icc"), fromfile.GetFilename());
    // The caller owns the blob, hence the unique_ptr.
    std::unique_ptr<BinaryBlob> blob(fromfile.GetBlob());
    ASSERT_TRUE(blob);
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char *>(blob->GetPointer()),
                                         static_cast<unsigned char *>(blob->GetPointer()) + blob->GetSize()),
              original);

    CMSProfile frommemory(original.data(), int(original.size()));
    EXPECT_EQ(nullptr, frommemory.GetFilename());
    // Equality ignores where a profile came from: one has a filename, the other has none.
    EXPECT_TRUE(frommemory == fromfile);
    ASSERT_TRUE(frommemory.Save(dir.file("saved.icc").c_str()));
    EXPECT_EQ(original, read_file(dir.file("saved.icc")));
    // A null filename is accepted and still counts as success.
    EXPECT_TRUE(frommemory.Save(nullptr));

    // A built-in profile embeds as its serialised bytes, which reopen as the same profile.
    CMSProfile grey(IS_TYPE_GREY);
    ASSERT_TRUE(grey.Save(dir.file("sgrey.icc").c_str()));
    CMSProfile reread(dir.file("sgrey.icc").c_str());
    EXPECT_TRUE(reread == grey);
    EXPECT_EQ(IS_TYPE_GREY, reread.GetColourSpace());

    // GetBlob reads the file again on each call, so a profile that opened well fails here once its
    // file is gone. The delete would free the blob if no exception came.
    remove(dir.file("copy.icc").c_str());
    EXPECT_EQ("Can't open file", thrown([&] { delete fromfile.GetBlob(); }));
}

// Each bad input must make the constructor throw with the exact message listed. A file that cannot
// be opened is told apart from one that opens but holds no profile, so missing and empty files
// give different texts.
TEST(CMSProfile, RefusesWhatIsNoProfile)
{
    TempDir dir;
    // At 500 bytes the garbage is longer than an ICC header, so it has to be refused for its
    // content and not for its length.
    write_file(dir.file("garbage.icc"), std::vector<unsigned char>(500, 0x41));
    write_file(dir.file("empty.icc"), std::vector<unsigned char>());
    std::vector<unsigned char> truncated = read_file(gs_profile("default_rgb.icc"));
    // Keeps the whole 128-byte header and 72 bytes after it, so the header is intact but the tag
    // data it promises is cut off.
    truncated.resize(200);
    std::string garbage = dir.file("garbage.icc"), empty = dir.file("empty.icc"),
                missing = dir.file("missing.icc");

    struct Case { const char *name; std::function<void()> make; const char *message; };
    // The cast on the null name selects the filename constructor, since a plain nullptr would not
    // say which pointer type is meant.
    const Case cases[] = {
        { "null name", [] { CMSProfile p((const char *)nullptr); }, "NULL profile filename provided" },
        { "missing file", [&] { CMSProfile p(missing.c_str()); }, "Can't open file" },
        { "garbage file", [&] { CMSProfile p(garbage.c_str()); }, "Can't open profile" },
        { "empty file", [&] { CMSProfile p(empty.c_str()); }, "Can't open profile" },
        { "truncated bytes", [&] { CMSProfile p(truncated.data(), int(truncated.size())); }, "Can't open profile" },
        { "null bytes", [] { CMSProfile p((const void *)nullptr, 100); }, "Can't open profile" },
        { "CMYK default", [] { CMSProfile p(IS_TYPE_CMYK); },
          "CMSProfile: asked to create a default profile for an unhandled colourspace." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message, thrown(c.make));
    }
}

TEST(CMSProfile, LcmsComplaintsGoToTheLog)
{
    std::vector<unsigned char> truncated = read_file(gs_profile("default_rgb.icc"));
    truncated.resize(200);
    // Must exist before the profile is built, because the complaint is logged while the
    // constructor runs.
    LogCapture log(2);
    EXPECT_EQ("Can't open profile",
              thrown([&] { CMSProfile p(truncated.data(), int(truncated.size())); }));
    // The exception carries just the general message; the detail from lcms is looked for in the
    // log by its prefix.
    EXPECT_NE(std::string::npos, log.Text().find("lcms: ")) << log.Text();
}

TEST(CMSGamma, BuildsTheSrgbCurveOrAPowerCurve)
{
    // The true flag selects the sRGB curve; without it the number is a plain exponent. At 0.5 the
    // first gives ((0.5 + 0.055) / 1.055)^2.4 = 0.21404 and the second 0.5^2.2 = 0.21764. They lie
    // 0.0036 apart, so the 0.001 tolerance still tells them apart.
    CMSGamma srgb(2.4, true), power(2.2);
    // sRGB: linear toe below the break point, 2.4 power above it.
    EXPECT_NEAR(0.02 / 12.92, cmsEvalToneCurveFloat(srgb.GetGammaTable(), 0.02f), 1e-4);
    EXPECT_NEAR(0.21404, cmsEvalToneCurveFloat(srgb.GetGammaTable(), 0.5f), 1e-3);
    EXPECT_NEAR(0.21764, cmsEvalToneCurveFloat(power.GetGammaTable(), 0.5f), 1e-3);
}
