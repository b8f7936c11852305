// The colour-transform source: types and sample counts, alpha carried past the transform,
// the setup failures, rows converted once, and which embedded profile it reports.
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "cms/cmsprofile.h"
#include "cms/cmstransform.h"
#include "cms/imagesource_cms.h"
#include "cmstesthelpers.h"
#include "tests/fixtures/testfixtures.h"

using namespace cmstest;

namespace
{

// Passes samples through and counts how often it is run.
class CountingTransform : public NullCMSTransform
{
public:
    // The one type serves as both input and output space, as in the base class.
    CountingTransform(int type) : NullCMSTransform(type), runs(0) {}
    int Transform(ISDataType *src, ISDataType *dst, int pixelcount) override
    {
        // Counts calls, not pixels, so a row of any width adds one.
        ++runs;
        return NullCMSTransform::Transform(src, dst, pixelcount);
    }
    int runs;
};

}

TEST(ImageSource_CMS, GreyBecomesThreeSampleRgb)
{
    CMSProfile grey(IS_TYPE_GREY), srgb(IS_TYPE_RGB);
    // One row of two grey pixels; the result needs six samples, so the output cannot fit in a row
    // of the upstream's size.
    TestSource *upstream = TestSource::FromRows(2, IS_TYPE_GREY, 1, { { 0, 65535 } });
    upstream->xres = upstream->yres = 300.0;
    ImageSource_CMS cms(upstream, &grey, &srgb);
    EXPECT_EQ(IS_TYPE_RGB, cms.type);
    EXPECT_EQ(3, cms.samplesperpixel);
    EXPECT_EQ(2, cms.width);
    EXPECT_EQ(1, cms.height);
    EXPECT_EQ(300.0, cms.xres);
    ISDataType *row = cms.GetRow(0);
    for (int s = 0; s < 3; ++s) {
        EXPECT_GE(row[s], 65000) << "grey 0 is white";
        EXPECT_LE(row[3 + s], 500) << "grey 65535 is black";
    }
}

TEST(ImageSource_CMS, CarriesAlphaPastTheTransform)
{
    CMSProfile srgb(IS_TYPE_RGB), press(gs_profile("default_cmyk.icc").c_str());
    // The pointer is shared with the source, which lets the test run the same transform directly
    // to get its expected values.
    RefCountPointer<CMSTransform> transform(new CMSTransform(&srgb, &press, 0));
    // The four alpha values differ from one another, so an alpha taken from the wrong pixel shows
    // up. The transparent white also checks that alpha does not affect the colour.
    const std::vector<ISDataType> rgba = {
        65535, 65535, 65535, 0,      // white, transparent
        0, 0, 0, 12345,              // black
        65535, 0, 0, 65535,          // red, opaque
        32768, 32768, 32768, 1,      // mid grey
    };
    // The transform itself knows only RGB and CMYK. The source accepts the extra alpha sample and
    // adds it to the output type, giving 4 + 1 samples.
    ImageSource_CMS cms(TestSource::FromRows(4, IS_TYPE_RGBA, 4, { rgba }), transform);
    EXPECT_EQ(IS_TYPE_CMYKA, cms.type);
    EXPECT_EQ(5, cms.samplesperpixel);

    // The expected colours come from the same pixels with alpha stripped: twelve RGB samples in,
    // sixteen CMYK samples out.
    std::vector<ISDataType> rgb, expected(16);
    for (int x = 0; x < 4; ++x)
        rgb.insert(rgb.end(), rgba.begin() + x * 4, rgba.begin() + x * 4 + 3);
    transform->Transform(rgb.data(), expected.data(), 4);

    ISDataType *row = cms.GetRow(0);
    for (int x = 0; x < 4; ++x) {
        SCOPED_TRACE(x);
        // The expected data advances by four samples per pixel and the row by five. For x = 2,
        // samples 8 to 11 are compared with row 10 to 13, and alpha goes from rgba[11] to row[14].
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(expected[x * 4 + s], row[x * 5 + s]);
        EXPECT_EQ(rgba[x * 4 + 3], row[x * 5 + 4]) << "alpha copied unchanged";
    }
    EXPECT_LE(row[0] + row[1] + row[2] + row[3], 4 * 655) << "white takes no ink";
}

// A constructor that throws must not take ownership of the upstream source. In the other tests a
// successful construction takes it over, which is why they never delete theirs.
TEST(ImageSource_CMS, SetupRefusesMismatchesAndLeavesTheSourceWithTheCaller)
{
    CMSProfile srgb(IS_TYPE_RGB), press(gs_profile("default_cmyk.icc").c_str());
    cmsCIExyY d50;
    cmsWhitePointFromTemp(&d50, 5003);
    CMSProfile lab(d50);
    RefCountPointer<CMSTransform> rgbtocmyk(new CMSTransform(&srgb, &press, 0));
    RefCountPointer<CMSTransform> rgbtolab(new CMSTransform(&srgb, &lab, 0));

    struct Case {
        const char *name; int type; int spp; RefCountPointer<CMSTransform> transform;
        const char *message; const char *logline;
    };
    // The type numbers in the log lines show that alpha adds 16 to the plain type: CMYK is 4 and
    // CMYK with alpha is 20. Alpha is therefore not what makes the fifth-sample image fail; its
    // colour part still differs from RGB.
    const Case cases[] = {
        { "CMYK image, RGB transform", IS_TYPE_CMYK, 4, rgbtocmyk,
          "Source image must match source profile!",
          "Error - transform's input colorspace is 3, but image's type is 4" },
        { "CMYK+alpha image, RGB transform", IS_TYPE_CMYKA, 5, rgbtocmyk,
          "Source image must match source profile!",
          "Error - transform's input colorspace is 3, but image's type is 20" },
        { "Lab output", IS_TYPE_RGB, 3, rgbtolab, "Unsupported colour space (output)", nullptr },
        { "sample count disagrees with type", IS_TYPE_RGB, 4, rgbtocmyk,
          "Source image must match source profile!", nullptr },
        { "no transform", IS_TYPE_RGB, 3, RefCountPointer<CMSTransform>(),
          "Can't create colour transform", nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps a line logged by an earlier case from satisfying this
        // one.
        LogCapture log(0);
        bool destroyed = false;
        TestSource *upstream = new TestSource(2, 2, c.type, c.spp, [](int, int, int) { return 0; });
        // The flag lives outside the source, so it can be read even if the source has been
        // deleted.
        upstream->destroyedflag = &destroyed;
        EXPECT_EQ(c.message, thrown([&] { ImageSource_CMS cms(upstream, c.transform); }));
        if (c.logline) {
            EXPECT_TRUE(log.Contains(c.logline)) << log.Text();
        }
        // This must be checked before the delete below, which is the caller's own and would
        // otherwise be a second one.
        EXPECT_FALSE(destroyed);
        delete upstream;
    }
    EXPECT_EQ("ImageSource_CMS: no source image",
              thrown([&] { ImageSource_CMS cms(nullptr, rgbtocmyk); }));
}

TEST(ImageSource_CMS, ConvertsARowOnceWhenFetchedTwice)
{
    // The raw pointer is kept just to read the counter; the reference-counted pointer owns the
    // object, so it must not be deleted here.
    CountingTransform *counter = new CountingTransform(IS_TYPE_RGB);
    RefCountPointer<CMSTransform> transform(counter);
    TestSource *upstream = new TestSource(3, 10, IS_TYPE_RGB, 3,
                                          [](int r, int x, int s) { return ISDataType(r * 100 + x * 10 + s); });
    ImageSource_CMS cms(upstream, transform);
    ISDataType *first = cms.GetRow(7);
    ISDataType *second = cms.GetRow(7);
    // The second fetch returns the same buffer, and neither the transform nor the upstream row is
    // asked for again.
    EXPECT_EQ(first, second);
    EXPECT_EQ(1, counter->runs);
    EXPECT_EQ(1, upstream->rowcount[7]);
    // Sample 7 of the row is pixel 2, sample 1, so the generator gives 7 * 100 + 2 * 10 + 1 = 721.
    EXPECT_EQ(721, second[7]);
    // Only the latest row is remembered. Row 2 displaces row 7, which must then be converted
    // again: 1 + 1 + 1 = 3 runs.
    cms.GetRow(2);
    cms.GetRow(7);
    EXPECT_EQ(3, counter->runs);
}

TEST(ImageSource_CMS, ReportsTheUpstreamProfileOnlyWhenNothingChanged)
{
    CMSProfile grey(IS_TYPE_GREY), srgb(IS_TYPE_RGB);

    TestSource *greysource = TestSource::FromRows(1, IS_TYPE_GREY, 1, { { 0 } });
    greysource->SetEmbeddedProfile(RefCountPointer<CMSProfile>(new CMSProfile(IS_TYPE_GREY)));
    ImageSource_CMS converted(greysource, &grey, &srgb);
    EXPECT_FALSE(converted.GetEmbeddedProfile());

    // RGB to RGB is still a conversion: the pixels now belong to the target profile.
    TestSource *rgbsource = TestSource::FromRows(1, IS_TYPE_RGB, 3, { { 0, 0, 0 } });
    rgbsource->SetEmbeddedProfile(
        RefCountPointer<CMSProfile>(new CMSProfile(gs_profile("default_rgb.icc").c_str())));
    // The raw pointer stays valid after the temporary is gone because the source still holds its
    // own reference.
    ImageSource_CMS rgbtorgb(rgbsource, rgbsource->GetEmbeddedProfile().get(), &srgb);
    EXPECT_FALSE(rgbtorgb.GetEmbeddedProfile());

    TestSource *passsource = TestSource::FromRows(1, IS_TYPE_RGBA, 4, { { 1, 2, 3, 4 } });
    CMSProfile *embedded = new CMSProfile(IS_TYPE_RGB);
    passsource->SetEmbeddedProfile(RefCountPointer<CMSProfile>(embedded));
    // This transform and the RGB to RGB one above both have equal input and output spaces, yet
    // only this one may keep the profile, so equal spaces are not enough to decide it.
    ImageSource_CMS passed(passsource, RefCountPointer<CMSTransform>(new NullCMSTransform(IS_TYPE_RGB)));
    // The very same profile object is expected, not merely an equal one.
    EXPECT_EQ(embedded, passed.GetEmbeddedProfile().get());
    EXPECT_EQ(IS_TYPE_RGBA, passed.type);
    ISDataType *row = passed.GetRow(0);
    EXPECT_EQ(std::vector<ISDataType>({ 1, 2, 3, 4 }), std::vector<ISDataType>(row, row + 4));
}
