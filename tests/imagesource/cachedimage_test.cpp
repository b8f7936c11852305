// Cached images: filling, clamped reads, side data handed to the reading source, release
// of the chain, and stopped or failing fills.
#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include "imagesource/cachedimage.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagesource/cmsprofile_stub.h"

namespace {

// Builds small sources whose samples encode row, column and channel, runs them through the cache
// and compares what comes back with the same formula. A raw source pointer is kept beside the
// reference-counted one where a test has to set side data before the fill, count pulls or watch
// the flag that the source's destruction sets. The immediate form fills inside its constructor, so
// stopping and throwing are provoked there. The deferred form serves where the buffer is examined
// before a fill, or where sizes are faked and no row may be read.
typedef std::vector<ISDataType> Pixel;

ISDataType sample_at(int r, int x, int s)
{
    // The highest value in the 300 by 200 image is 199 * 300 + 299 * 3 + 2 = 60599, so nothing
    // wraps at 16 bits there. In rows wider than 100 pixels values recur: (0, 100, 0) and (1, 0,
    // 0) both give 300.
    return ISDataType(r * 300 + x * 3 + s);
}

TestSource *numbered(int w, int h, int type = IS_TYPE_RGB, int spp = 3)
{
    return new TestSource(w, h, type, spp, sample_at);
}

class StopAt : public Progress
{
public:
    StopAt(int row) : row(row) {}
    // Returns false, which ends the fill, on an exact match. The row chosen must therefore be one
    // at which progress is reported: with 9, a fill reporting at 4, 8 and 12 would pass it by.
    bool DoProgress(int c, int) override { return c != row; }
    int row;
};

} // namespace

TEST(CachedImage, FillsAndClampsRows)
{
    // Has to exist before the cache, because the text checked at the end is logged during
    // construction.
    LogCapture log(4);
    CachedImage cache{RefCountPointer<ImageSource>(numbered(300, 200))};
    EXPECT_EQ(300, cache.width);
    EXPECT_EQ(200, cache.height);
    EXPECT_EQ(3, cache.samplesperpixel);
    EXPECT_EQ(IS_TYPE_RGB, cache.type);
    // 180000 samples, rows back to back.
    EXPECT_EQ(cache.GetRow(0) + 179997, cache.GetRow(199) + 299 * 3);
    EXPECT_EQ(sample_at(199, 299, 2), cache.GetRow(199)[299 * 3 + 2]);
    EXPECT_EQ(sample_at(57, 123, 1), cache.GetRow(57)[123 * 3 + 1]);
    EXPECT_EQ(cache.GetRow(199), cache.GetRow(250));
    EXPECT_EQ(cache.GetRow(0), cache.GetRow(-3));
    EXPECT_TRUE(log.Contains("In CachedImage_Deferred constructor\n"
                             "Image type: 3, width: 300, height: 200\n(3)\n"));
}

TEST(CachedImage, GetPixelClampsBothCoordinates)
{
    CachedImage cache{RefCountPointer<ImageSource>(numbered(20, 15))};
    struct Case { const char *name; int x, y, cx, cy; } cases[] = {
        {"left of row 10", -5, 10, 0, 10},
        {"inside", 7, 3, 7, 3},
        {"beyond the bottom right", 1000, 1000, 19, 14},
        {"above", 4, -1, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceNValue p = cache.GetPixel(c.x, c.y);
        ASSERT_EQ(3, p.GetCount());
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(sample_at(c.cy, c.cx, s), p[s]);
    }
}

TEST(CachedImage, SourceOverCacheCarriesSideDataAndReadsMemory)
{
    TestSource *src = numbered(4, 3, IS_TYPE_CMYK, 4);
    src->xres = 240.0;
    src->yres = 120.0;
    src->randomaccess = false;
    RefCountPointer<CMSProfile> profile = make_stub_profile();
    src->SetEmbeddedProfile(profile);
    src->AttachParasite(new ISParasite("8BIM", 4, ISPARASITE_PHOTOSHOP, 1));
    // The temporary pointer is the last holder, so src is destroyed during this construction and
    // must not be touched below. Its side data had to be set before.
    CachedImage cache{RefCountPointer<ImageSource>(src)};
    EXPECT_EQ(profile.get(), cache.GetEmbeddedProfile().get());

    // The caller owns the returned reader. Both readers are declared after the cache and so are
    // destroyed before it, while the rows they point into still exist.
    std::unique_ptr<ImageSource_CachedImage> is(cache.GetImageSource());
    std::unique_ptr<ImageSource_CachedImage> second(cache.GetImageSource());
    EXPECT_EQ(4, is->width);
    EXPECT_EQ(3, is->height);
    EXPECT_EQ(IS_TYPE_CMYK, is->type);
    EXPECT_EQ(4, is->samplesperpixel);
    EXPECT_EQ(240.0, is->xres);
    EXPECT_EQ(120.0, is->yres);
    EXPECT_TRUE(is->randomaccess);
    EXPECT_EQ(profile.get(), is->GetEmbeddedProfile().get());
    EXPECT_TRUE(is->GetParasite(ISPARASITE_PHOTOSHOP, ISPARASITE_APPLIC_TIFF));
    // Straight into the cache, in any order, from several readers.
    EXPECT_EQ(cache.GetRow(2), is->GetRow(2));
    EXPECT_EQ(cache.GetRow(0), is->GetRow(0));
    EXPECT_EQ(cache.GetRow(1), second->GetRow(1));
    // Row 9 of an image with 3 rows is clamped to row 2, as in the cache itself.
    EXPECT_EQ(cache.GetRow(2), is->GetRow(9));
}

TEST(CachedImage, ReleasesTheChainItWasGiven)
{
    bool destroyed = false;
    TestSource *src = numbered(3, 3);
    src->destroyedflag = &destroyed;
    CachedImage cache{RefCountPointer<ImageSource>(src)};
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(sample_at(2, 2, 2), cache.GetRow(2)[8]);
}

TEST(CachedImage, StoppedFillLeavesLaterRowsClearedAndReleases)
{
    bool destroyed = false;
    TestSource *src = numbered(5, 400);
    src->destroyedflag = &destroyed;
    StopAt stop(8); // progress comes every 4th row here
    CachedImage cache(RefCountPointer<ImageSource>(src), &stop);
    EXPECT_TRUE(destroyed);
    // Index 4 * 3 + 2 = 14, the last sample: the row at which the stop came is itself complete.
    EXPECT_EQ(sample_at(8, 4, 2), cache.GetRow(8)[14]);
    for (int r : {9, 200, 399}) {
        SCOPED_TRACE(r);
        ISDataType *row = cache.GetRow(r);
        EXPECT_EQ(Pixel(15, 0), Pixel(row, row + 15));
    }
}

TEST(CachedImage, DeferredFillsOnlyWhenAsked)
{
    TestSource *src = numbered(6, 4);
    // This second holder keeps src alive past ProcessImage, so its pull count can still be read
    // afterwards.
    RefCountPointer<ImageSource> ref(src);
    CachedImage_Deferred cache(ref);
    EXPECT_EQ(0, src->pulls);
    // The buffer is already allocated and zeroed before the fill: 6 * 3 = 18 zeros in a row.
    EXPECT_EQ(Pixel(18, 0), Pixel(cache.GetRow(3), cache.GetRow(3) + 18));
    EXPECT_TRUE(cache.ProcessImage());
    EXPECT_EQ(4, src->pulls);
    EXPECT_EQ(sample_at(3, 5, 2), cache.GetRow(3)[17]);
}

TEST(CachedImage, FailuresAreReported)
{
    // A failing row passes out of the constructor; nothing leaks.
    TestSource *bad = new TestSource(2, 5, IS_TYPE_GREY, 1, [](int r, int, int) -> ISDataType {
        // Rows 0 and 1 succeed first, so the exception strikes a fill that is partly done.
        if (r == 2)
            throw "unreadable row";
        return 1;
    });
    try {
        CachedImage cache{RefCountPointer<ImageSource>(bad)};
        // Reached only if construction returned normally; without this a missing exception would
        // go unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const char *msg) {
        EXPECT_STREQ("unreadable row", msg);
    }

    // The last entry asks for 2^90 samples. In 64-bit arithmetic that product wraps to 0, which
    // would look like a small, valid size.
    struct Case { const char *name; int w, h, spp; const char *message; } cases[] = {
        {"negative height", 10, -1, 3, "Can't allocate pixel buffer"},
        {"negative width", -10, 1, 3, "Can't allocate pixel buffer"},
        {"size beyond 64 bits", 1 << 30, 1 << 30, 1 << 30, "Can't allocate pixel buffer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Claimed after construction, so the source itself allocates only one small row.
        TestSource *src = new TestSource(1, 1, IS_TYPE_RGB, 3, sample_at);
        src->width = c.w;
        src->height = c.h;
        src->samplesperpixel = c.spp;
        try {
            // The deferred form allocates without pulling a row, so the faked sizes are not used
            // to read the source's one-pixel row.
            CachedImage_Deferred cache{RefCountPointer<ImageSource>(src)};
            ADD_FAILURE() << "no exception";
        } catch (const char *msg) {
            EXPECT_STREQ(c.message, msg);
        }
    }
    try {
        CachedImage_Deferred cache{RefCountPointer<ImageSource>()};
        ADD_FAILURE() << "no exception";
    } catch (const char *msg) {
        EXPECT_STREQ("CachedImage: source is NULL", msg);
    }
}

TEST(CachedImage, EmptyImageStillReadsSafely)
{
    CachedImage cache{RefCountPointer<ImageSource>(numbered(0, 0))};
    // There is no pixel to clamp to, so the result is zero but still has the source's 3 samples.
    DeviceNValue p = cache.GetPixel(3, 3);
    EXPECT_EQ(3, p.GetCount());
    EXPECT_EQ(0, p[0]);
}
