// The image-source model: constructors, the row contract of every stage, parasites,
// embedded profiles, sinks and progress.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>
#include "imagesource/devicenvalue.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesink.h"
#include "imagesource/imagesource_duotone.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/imagesource_flatten.h"
#include "imagesource/imagesource_hsv.h"
#include "imagesource/imagesource_hsvtorgb.h"
#include "imagesource/imagesource_huerotate.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagesource/cmsprofile_stub.h"

namespace {

// A stage that only passes rows on, without owning its upstream, so tests can destroy the
// upstream first.
class PassThrough : public ImageSource
{
public:
    // Uses the base constructor that derives one source from another. GetRow goes straight to up,
    // so it must not be called once the upstream is deleted; the copied geometry and the shared
    // side data stay usable.
    PassThrough(ImageSource *u) : ImageSource(u), up(u) {}
    ISDataType *GetRow(int row) override { return up->GetRow(row); }
    int CurrentRow() const { return currentrow; }
    ISDataType *RowBuffer() const { return rowbuffer; }
    ImageSource *up;
};

// Makes no rows at all: it exists so that tests can look at what the base constructors set up, and
// at parasites and profiles, without a working stage in between. GetRow returns null, so no test
// may read a row from it.
class BareSource : public ImageSource
{
public:
    BareSource() : ImageSource() {}
    BareSource(int w, int h, int t) : ImageSource(w, h, t) {}
    ISDataType *GetRow(int) override { return nullptr; }
    int CurrentRow() const { return currentrow; }
    ISDataType *RowBuffer() const { return rowbuffer; }
};

// Each sample follows from its position: row 5, pixel 2, sample 1 is 5000 + 200 + 7 = 5207, so a
// wrong row or pixel changes the values. From row 66 on the 16-bit sample wraps, which does not
// matter to the sink tests, since they count rows and do not look at samples.
TestSource *rgb_ramp(int w, int h, int type = IS_TYPE_RGB, int spp = 3)
{
    return new TestSource(w, h, type, spp,
                          [](int r, int x, int s) { return ISDataType(r * 1000 + x * 100 + s * 7); });
}

} // namespace

TEST(ImageSource, DefaultConstruction)
{
    BareSource s;
    EXPECT_EQ(IS_TYPE_RGB, s.type);
    EXPECT_EQ(3, s.samplesperpixel);
    EXPECT_FALSE(s.randomaccess);
    EXPECT_EQ(72.0, s.xres);
    EXPECT_EQ(72.0, s.yres);
    EXPECT_FALSE(s.GetEmbeddedProfile());
    EXPECT_TRUE(s.GetParasites().empty());
    // -1 stands for no row yet, so that a first request for row 0 is not taken for a repeat.
    EXPECT_EQ(-1, s.CurrentRow());
    EXPECT_EQ(nullptr, s.RowBuffer());
}

TEST(ImageSource, SamplesPerPixelFollowType)
{
    // HSV, DeviceN and BW get 0 from this constructor, so a source of such a type has to set
    // samplesperpixel itself before it sizes a row buffer by it.
    struct Case { const char *name; int type; int spp; } cases[] = {
        {"grey", IS_TYPE_GREY, 1},   {"rgb", IS_TYPE_RGB, 3},    {"lab", IS_TYPE_LAB, 3},
        {"cmyk", IS_TYPE_CMYK, 4},   {"rgba", IS_TYPE_RGBA, 4},  {"laba", IS_TYPE_LABA, 4},
        {"greya", IS_TYPE_GREYA, 2}, {"cmyka", IS_TYPE_CMYKA, 5}, {"hsv", IS_TYPE_HSV, 0},
        {"devicen", IS_TYPE_DEVICEN, 0}, {"bw", IS_TYPE_BW, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BareSource s(7, 5, c.type);
        EXPECT_EQ(7, s.width);
        EXPECT_EQ(5, s.height);
        EXPECT_EQ(c.type, s.type);
        EXPECT_EQ(c.spp, s.samplesperpixel);
        EXPECT_EQ(72.0, s.xres);
        EXPECT_EQ(nullptr, s.RowBuffer());
    }
}

TEST(ImageSource, DerivedSourceCopiesGeometryAndSharesSideData)
{
    TestSource *up = rgb_ramp(9, 4);
    up->xres = 300.0;
    up->yres = 150.0;
    up->randomaccess = false;
    up->SetEmbeddedProfile(make_stub_profile());
    const char bytes[] = "8BIM";
    up->AttachParasite(new ISParasite(bytes, 4, ISPARASITE_PHOTOSHOP, 1));
    // Gives the upstream a current row, so the -1 and the null buffer checked below show that row
    // state is not copied along with the geometry.
    up->GetRow(2);

    PassThrough d(up);
    EXPECT_EQ(9, d.width);
    EXPECT_EQ(4, d.height);
    EXPECT_EQ(IS_TYPE_RGB, d.type);
    EXPECT_EQ(3, d.samplesperpixel);
    EXPECT_EQ(300.0, d.xres);
    EXPECT_EQ(150.0, d.yres);
    EXPECT_FALSE(d.randomaccess);
    EXPECT_EQ(-1, d.CurrentRow());
    EXPECT_EQ(nullptr, d.RowBuffer());
    EXPECT_EQ(up->GetEmbeddedProfile().get(), d.GetEmbeddedProfile().get());
    EXPECT_EQ(up->GetParasite(1).get(), d.GetParasite(1).get());

    // The profile lives on with the derived source alone.
    CMSProfile *profile = up->GetEmbeddedProfile().get();
    // Held as raw pointers, because a counted pointer kept here would raise the counts below to 2.
    // Once the upstream is gone, the derived source holds the one reference left to each object.
    ISParasite *parasite = up->GetParasite(1).get();
    delete up;
    EXPECT_EQ(1, refcount_registry::count(profile));
    EXPECT_EQ(1, refcount_registry::count(parasite));
    EXPECT_EQ(profile, d.GetEmbeddedProfile().get());
    EXPECT_EQ(0, memcmp(bytes, d.GetParasite(1)->GetPointer(), 4));
}

TEST(ImageSource, SetEmbeddedProfileSharesAndLogs)
{
    LogCapture log(2);
    BareSource s;
    RefCountPointer<CMSProfile> p = make_stub_profile();
    s.SetEmbeddedProfile(p);
    EXPECT_EQ(p.get(), s.GetEmbeddedProfile().get());
    // One reference is p, the other is the source's own.
    EXPECT_EQ(2, refcount_registry::count(p.get()));
    EXPECT_TRUE(log.Contains("SetEmbeddedProfile - from smart pointer, to "));
}

TEST(ImageSource, ParasiteApplicability)
{
    // A parasite is found when its mask and the asked value share a bit: 3 & 1 is 1, but 2 & 1 is
    // 0. As -1 has every bit set, it matches any nonzero value on the other side.
    struct Case { const char *name; int mask; int asked; bool found; } cases[] = {
        {"shared bit", 3, 1, true},
        {"no shared bit", 2, 1, false},
        {"mask every output", -1, 1, true},
        {"mask every output, odd ask", -1, 8, true},
        {"ask any output", 2, -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(4);
        BareSource s;
        s.AttachParasite(new ISParasite("abc", 3, ISPARASITE_PHOTOSHOP, c.mask));
        RefCountPointer<ISParasite> p = s.GetParasite(ISPARASITE_PHOTOSHOP, c.asked);
        EXPECT_EQ(c.found, bool(p));
        // Checked both ways: a miss has to be logged, and a hit must not log one.
        EXPECT_EQ(!c.found, log.Contains("*** Not found"));
        EXPECT_TRUE(log.Contains("*** Hunting for parasite 1, applic: " + std::to_string(c.asked)));
    }
}

TEST(ImageSource, AttachParasiteReplacesSameTypeAndMissingTypeIsEmpty)
{
    BareSource s;
    s.AttachParasite(new ISParasite("old", 3, ISPARASITE_PHOTOSHOP, -1));
    // Same type as the first, so it takes its place: one entry of size 5 remains.
    s.AttachParasite(new ISParasite("newer", 5, ISPARASITE_PHOTOSHOP, -1));
    ASSERT_EQ(1u, s.GetParasites().size());
    EXPECT_EQ(5, s.GetParasite(ISPARASITE_PHOTOSHOP)->GetSize());
    // A type that was never attached gives an empty pointer and no exception.
    EXPECT_FALSE(s.GetParasite(7));
}

// Every stage: asking the same row twice returns the same buffer and pulls once upstream.
TEST(ImageSource, EveryStageServesRepeatedRowFromItsBuffer)
{
    // The lambdas in the table hold this by reference, so it has to outlive every stage they
    // build.
    DuoToneSettings settings;
    typedef std::function<ImageSource *(ImageSource *)> Build;
    struct Case { const char *name; int type; int spp; Build build; } cases[] = {
        {"hsv", IS_TYPE_RGB, 3, [](ImageSource *u) { return new ImageSource_HSV(u); }},
        {"huerotate", IS_TYPE_HSV, 3, [](ImageSource *u) { return new ImageSource_HueRotate(u, 90); }},
        {"hsvtorgb", IS_TYPE_HSV, 3, [](ImageSource *u) { return new ImageSource_HSVToRGB(u); }},
        {"flatten", IS_TYPE_RGBA, 4, [](ImageSource *u) { return new ImageSource_Flatten(u); }},
        {"duotone", IS_TYPE_RGB, 3,
         [&settings](ImageSource *u) { return new ImageSource_DuoTone(u, settings); }},
        {"duotone over alpha", IS_TYPE_RGBA, 4,
         [&settings](ImageSource *u) { return new ImageSource_DuoTone(u, settings); }},
        {"duotonetocmyk", IS_TYPE_DEVICEN, 2, [&settings](ImageSource *u) {
             return new ImageSource_DuoToneToCMYK(u, settings.Colour, settings.Black);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSource *up = rgb_ramp(6, 10, c.type, c.spp);
        std::unique_ptr<ImageSource> stage(c.build(up));
        ISDataType *first = stage->GetRow(5);
        // Copied before the second request: both pointers should be the same buffer, and comparing
        // that with itself would hide a row that was changed in place, such as a hue rotated
        // twice.
        std::vector<ISDataType> copy(first, first + 6 * stage->samplesperpixel);
        ISDataType *again = stage->GetRow(5);
        EXPECT_EQ(first, again);
        EXPECT_EQ(1, up->rowcount[5]);
        EXPECT_EQ(copy, std::vector<ISDataType>(again, again + copy.size()));
        // Rows in increasing order with gaps, then back to an earlier one.
        stage->GetRow(7);
        stage->GetRow(9);
        // Going back must fetch the row again, as the buffer now holds row 9. The count of 1 for
        // row 0 also shows that the first jump to row 5 did not pull the rows before it.
        stage->GetRow(0);
        EXPECT_EQ(1, up->rowcount[7]);
        EXPECT_EQ(1, up->rowcount[9]);
        EXPECT_EQ(1, up->rowcount[0]);
    }
}

namespace {

// Records each report and answers no when the reported value equals stopat. The default of -1
// matches no row number, so it never stops a sink. The using declaration keeps the overload
// without arguments callable, which the override would otherwise hide.
class RecordingProgress : public Progress
{
public:
    RecordingProgress(int stopat = -1) : stopat(stopat) {}
    using Progress::DoProgress;
    bool DoProgress(int c, int m) override
    {
        // The base class stores both values, and the overload without arguments counts on from the
        // stored one, so leaving this call out would break the stepping.
        Progress::DoProgress(c, m);
        rows.push_back(c);
        maxima.push_back(m);
        return c != stopat;
    }
    int Current() const { return current; }
    int Maximum() const { return maximum; }
    int stopat;
    std::vector<int> rows;
    std::vector<int> maxima;
};

// Pulls each row as a real sink would and remembers the order. HasSource tells whether the sink
// still holds its source, which ProcessImage drops when it ends normally or is stopped, but not
// when a row throws.
class CountingSink : public ImageSink
{
public:
    CountingSink(RefCountPointer<ImageSource> s) : ImageSink(s) {}
    void ProcessRow(int row) override
    {
        rows.push_back(row);
        source->GetRow(row);
    }
    bool HasSource() const { return bool(source); }
    std::vector<int> rows;
};

} // namespace

TEST(ImageSink, ReportsProgressAboutAHundredTimes)
{
    // The step is height / 100 in whole numbers, but at least 1: 50 / 100 = 0 is raised to 1, and
    // 250 / 100 = 2 gives 125 reports.
    struct Case { const char *name; int height; int step; } cases[] = {
        {"short image, every row", 50, 1},
        {"exactly 100 rows", 100, 1},
        {"250 rows, every second", 250, 2},
        {"1000 rows, every tenth", 1000, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool destroyed = false;
        TestSource *src = rgb_ramp(2, c.height);
        src->destroyedflag = &destroyed;
        // The temporary pointer is gone after this line, leaving the sink as the only owner. The
        // source therefore dies when ProcessImage lets go of it, while the sink itself is still
        // alive.
        CountingSink sink{RefCountPointer<ImageSource>(src)};
        RecordingProgress progress;
        EXPECT_TRUE(sink.ProcessImage(&progress));
        EXPECT_EQ(size_t(c.height), sink.rows.size());
        std::vector<int> expected;
        // Reports carry the row number and not a count of finished rows, so 1000 rows end at 990
        // and the maximum is never reported as reached.
        for (int r = 0; r < c.height; r += c.step)
            expected.push_back(r);
        EXPECT_EQ(expected, progress.rows);
        EXPECT_EQ(std::vector<int>(expected.size(), c.height), progress.maxima);
        EXPECT_TRUE(destroyed);
        EXPECT_FALSE(sink.HasSource());
    }
}

TEST(ImageSink, StopsAfterTheRowOnWhichProgressSaysNo)
{
    bool destroyed = false;
    TestSource *src = rgb_ramp(2, 1000);
    src->destroyedflag = &destroyed;
    CountingSink sink{RefCountPointer<ImageSource>(src)};
    // Says no to the very first report. Row 0 is still in the sink's list, because a row is
    // processed before progress is asked.
    RecordingProgress progress(0);
    EXPECT_FALSE(sink.ProcessImage(&progress));
    EXPECT_EQ(std::vector<int>{0}, sink.rows);
    EXPECT_TRUE(destroyed);
}

TEST(ImageSink, WithoutProgressPullsEveryRow)
{
    TestSource *src = rgb_ramp(2, 30);
    RefCountPointer<ImageSource> ref(src);
    CountingSink sink(ref);
    EXPECT_TRUE(sink.ProcessImage());
    EXPECT_EQ(30, src->pulls); // still alive: ref holds it
}

TEST(ImageSink, EmptySourceThrows)
{
    // An empty pointer is accepted at construction; the check comes only in ProcessImage, which
    // throws a plain C string.
    ImageSink sink{RefCountPointer<ImageSource>()};
    try {
        sink.ProcessImage();
        FAIL() << "no exception";
    } catch (const char *msg) {
        EXPECT_STREQ("ImageSink::ProcessImage.source is NULL", msg);
    }
}

TEST(ImageSink, RowFailurePassesThroughAndDestructorReleases)
{
    bool destroyed = false;
    // Claims 5 rows but the generator fails on row 3.
    TestSource *src = new TestSource(2, 5, IS_TYPE_GREY, 1, [](int r, int, int) -> ISDataType {
        // Thrown from inside the source's GetRow, so it has to pass through ProcessRow and
        // ProcessImage unchanged to reach the test.
        if (r == 3)
            throw "row 3 is unreadable";
        return 0;
    });
    src->destroyedflag = &destroyed;
    {
        // The block ends the sink's life before the last check, so that the release by its
        // destructor can be seen.
        CountingSink sink{RefCountPointer<ImageSource>(src)};
        try {
            sink.ProcessImage();
            FAIL() << "no exception";
        } catch (const char *msg) {
            EXPECT_STREQ("row 3 is unreadable", msg);
        }
        // The exception leaves ProcessImage before it drops the source, so the sink still holds it
        // here.
        EXPECT_TRUE(sink.HasSource());
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(ImageSaver, SaveUsesTheStoredProgress)
{
    class Saver : public ImageSaver
    {
    public:
        Saver(RefCountPointer<ImageSource> s) : ImageSaver(s) {}
    };
    Saver saver{RefCountPointer<ImageSource>(rgb_ramp(1, 20))};
    // With 20 rows the step is 1, so every row is reported and the report of row 4 is answered no.
    // Save takes no progress argument: it uses the one set below and hands back the false result.
    RecordingProgress progress(4);
    saver.SetProgress(&progress);
    EXPECT_FALSE(saver.Save());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), progress.rows);
}

TEST(Progress, StepsAndLogsErrors)
{
    // A new Progress stands at 0 of 1. Each call without arguments adds one and does not stop at
    // the maximum, so the second report is 2 of 1.
    RecordingProgress p;
    EXPECT_EQ(0, p.Current());
    EXPECT_EQ(1, p.Maximum());
    EXPECT_TRUE(p.DoProgress());
    EXPECT_TRUE(p.DoProgress());
    EXPECT_EQ((std::vector<int>{1, 2}), p.rows);
    EXPECT_EQ((std::vector<int>{1, 1}), p.maxima);

    LogCapture log(1);
    Progress base;
    EXPECT_TRUE(base.DoProgress(5, 10));
    // The message is logged with an "Error: " prefix and a line end. The exact comparison also
    // shows that the report before it logged nothing at this level.
    base.ErrorMessage("disk full");
    EXPECT_EQ("Error: disk full\n", log.Text());
}

// A CMYK file must never carry the photo's RGB profile: only stages that keep the colour
// space hand the profile on. Parasites travel through every stage.
TEST(ImageSource, EmbeddedProfileKeptOnlyWhileColourSpaceStays)
{
    DuoToneSettings settings;
    typedef std::function<ImageSource *(ImageSource *)> Build;
    // Rotating the hue and flattening leave the samples in the colour space they came in, so these
    // two keep the profile. Both HSV conversions drop it, even though the chain ends in RGB again.
    struct Case { const char *name; int type; int spp; bool keeps; Build build; } cases[] = {
        {"hsv", IS_TYPE_RGB, 3, false, [](ImageSource *u) { return new ImageSource_HSV(u); }},
        {"huerotate", IS_TYPE_HSV, 3, true,
         [](ImageSource *u) { return new ImageSource_HueRotate(u, 10); }},
        {"hsvtorgb", IS_TYPE_HSV, 3, false,
         [](ImageSource *u) { return new ImageSource_HSVToRGB(u); }},
        {"flatten", IS_TYPE_RGBA, 4, true, [](ImageSource *u) { return new ImageSource_Flatten(u); }},
        {"duotone", IS_TYPE_RGBA, 4, false,
         [&settings](ImageSource *u) { return new ImageSource_DuoTone(u, settings); }},
        {"duotonetocmyk", IS_TYPE_DEVICEN, 2, false, [&settings](ImageSource *u) {
             return new ImageSource_DuoToneToCMYK(u, settings.Colour, settings.Black);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSource *up = rgb_ramp(3, 2, c.type, c.spp);
        // This local reference keeps the profile alive when a stage drops it, so its address stays
        // valid for the comparison.
        RefCountPointer<CMSProfile> profile = make_stub_profile();
        up->SetEmbeddedProfile(profile);
        up->AttachParasite(new ISParasite("8BIM", 4, ISPARASITE_PHOTOSHOP, 1));
        std::unique_ptr<ImageSource> stage(c.build(up));
        // Comparing addresses shows that the profile is shared and not copied; a stage that
        // changes the colour space must give null.
        EXPECT_EQ(c.keeps ? profile.get() : nullptr, stage->GetEmbeddedProfile().get());
        EXPECT_TRUE(stage->GetParasite(ISPARASITE_PHOTOSHOP, ISPARASITE_APPLIC_TIFF));
    }
}
