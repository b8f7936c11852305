// Loading on a thread of its own: the working copy is the one the window always made, the
// decoded image is kept within the budget, a newer load supersedes an older one, and a
// loader dropped during a slow load stops at once. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <glib.h>
#include "engine/imageloader.h"
#include "engine/sourcecache.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "tests/fixtures/apptest.h"
#include "tests/imagefiles/imagefixtures.h"

namespace
{

// Turns the GLib main loop on this thread until the condition holds, and returns false on timeout.
// Only the 2 ms sleeps count towards the limit, so slow callbacks stretch it. A condition that
// stays false simply runs the loop for a while.
bool iterate_until(std::function<bool()> cond, int timeout_ms = 20000)
{
    for (int waited = 0; waited < timeout_ms; waited += 2) {
        // FALSE keeps this from blocking when nothing is ready. Ready callbacks run before the
        // condition is tested, so it sees their effects.
        while (g_main_context_iteration(nullptr, FALSE))
            ;
        if (cond())
            return true;
        g_usleep(2000);
    }
    return false;
}

std::vector<ISDataType> samples_of(CachedImage &c)
{
    std::vector<ISDataType> out;
    for (int row = 0; row < c.height; ++row) {
        const ISDataType *p = c.GetRow(row);
        out.insert(out.end(), p, p + c.width * c.samplesperpixel);
    }
    return out;
}

// A source whose rows take a while, counting those served.
TestSource *slow_source(std::atomic<int> &served, int height = 100000)
{
    // The function is called for each sample, so the test for the first sample of the first pixel
    // counts and delays once a row: 100000 rows take at least 100 seconds. The counter is held by
    // reference and must outlive the source.
    return new TestSource(300, height, IS_TYPE_RGB, 3, [&served](int row, int x, int s) {
        if (x == 0 && s == 0) {
            ++served;
            g_usleep(1000);
        }
        // Multiplying by 257 spreads a byte over the full 16-bit range: 255 becomes 65535.
        return ISDataType(((row + x) & 0xff) * 257);
    });
}

// What the delivery callback leaves for the test. The reduced copy is moved out of the delivered
// image, while the full one is shared. Declare it before the loader, so that it outlives the
// callback that refers to it.
struct Results
{
    std::vector<std::string> delivered;
    std::unique_ptr<CachedImage> reduced;
    std::shared_ptr<const SourceCache> full;
    std::string error;
};

}

TEST_F(AppTest, TheLoaderDeliversTheWorkingCopyOfToday)
{
    std::string file = tmp.file("photo.tif");
    std::vector<uint8_t> rgb(size_t(500) * 300 * 3);
    // A row is 500 * 3 = 1500 bytes, so i / 1500 is the row number and adds a shift from row to
    // row.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 11 + i / 1500);
    apptest::write_rgb_tiff(file, 500, 300, rgb);
    // Today's working copy: the file scaled by the automatic filter into 256 x 256.
    std::unique_ptr<ImageSource> loaded(ISLoadImage(file.c_str()));
    // The longer side becomes 256 and the other follows, rounded down: 300 * 256 / 500 = 153.6
    // gives 153.
    ImageSource *scaled = ScaleImageSource(loaded.get(), 256, 153, IS_SCALING_AUTOMATIC);
    // The scaled chain owns the source from here on; keeping it in this pointer as well would
    // delete it twice.
    loaded.release();
    CachedImage expected((RefCountPointer<ImageSource>(scaled)));

    // The decoded image takes 450000 bytes, which fits in the first budget of 1048576 and not in
    // the second, so only the first load may hand over the full image.
    for (size_t budget : {size_t(1) << 20, size_t(0)}) {
        SCOPED_TRACE(budget ? "kept" : "not kept");
        Results r;
        ImageLoader loader([&](LoadedImage &got) {
            r.delivered.push_back(got.filename);
            r.reduced = std::move(got.reduced);
            r.full = got.full;
            r.error = got.error;
        });
        unsigned n = loader.Start(file, 256, budget);
        ASSERT_TRUE(iterate_until([&] { return !loader.Pending(n); }));
        ASSERT_EQ(r.delivered, std::vector<std::string>{file});
        EXPECT_EQ(r.error, "");
        ASSERT_TRUE(r.reduced);
        EXPECT_EQ(r.reduced->width, 256);
        EXPECT_EQ(r.reduced->height, 153);
        EXPECT_TRUE(samples_of(*r.reduced) == samples_of(expected));
        EXPECT_EQ(bool(r.full), budget > 0);
        if (r.full) {
            // One byte for each 8-bit sample, 450000 in all, and not the two bytes that ISDataType
            // would take.
            EXPECT_EQ(r.full->Bytes(), rgb.size());
        }
    }
}

TEST_F(AppTest, AJPEGIsKeptAndReducedAsOneReaderWouldDoIt)
{
    // Decoded in strips (between restart markers, or skipping) where the machine has the
    // cores, kept on several threads, reduced in bands: the rows of one serial pass.
    for (int restartrows : {0, 1}) {
        SCOPED_TRACE(restartrows ? "restart markers" : "no markers");
        JPEGRecipe recipe;
        recipe.width = 640;
        recipe.height = 480;
        recipe.quality = 90;
        recipe.hsamp = recipe.vsamp = 2;
        recipe.restartrows = restartrows;
        recipe.sample = [](int x, int y, int s) {
            return unsigned((x * 7 + y * 13 * (s + 1)) ^ (y * y + x * s)) & 255;
        };
        std::string file = tmp.file("photo.jpg");
        write_file(file, make_jpeg(recipe));
        std::unique_ptr<ImageSource> serial(ISLoadImage(file.c_str()));
        std::vector<ISDataType> rows;
        // Each end of the range comes from its own GetRow call, so asking twice for the same row
        // must give the same pointer.
        for (int y = 0; y < 480; ++y)
            rows.insert(rows.end(), serial->GetRow(y), serial->GetRow(y) + 640 * 3);
        ImageSource *scaled = ScaleImageSource(ISLoadImage(file.c_str()), 256, 192,
                                               IS_SCALING_AUTOMATIC);
        CachedImage expected((RefCountPointer<ImageSource>(scaled)));

        Results r;
        ImageLoader loader([&](LoadedImage &got) {
            r.reduced = std::move(got.reduced);
            r.full = got.full;
            r.error = got.error;
        });
        // 16777216 bytes is far above the 640 * 480 * 3 = 921600 of this picture, so the full
        // image has to be kept.
        unsigned n = loader.Start(file, 256, size_t(1) << 24);
        ASSERT_TRUE(iterate_until([&] { return !loader.Pending(n); }));
        EXPECT_EQ(r.error, "");
        ASSERT_TRUE(r.full);
        ASSERT_TRUE(r.reduced);
        std::unique_ptr<ImageSource> kept(r.full->GetImageSource());
        std::vector<ISDataType> got;
        for (int y = 0; y < 480; ++y)
            got.insert(got.end(), kept->GetRow(y), kept->GetRow(y) + 640 * 3);
        EXPECT_TRUE(got == rows);
        EXPECT_TRUE(samples_of(*r.reduced) == samples_of(expected));
    }
}

TEST_F(AppTest, ALaterLoadSupersedesAnEarlierOneAndFailuresAreDelivered)
{
    std::atomic<int> served{0};
    Results r;
    ImageLoader loader([&](LoadedImage &got) {
        r.delivered.push_back(got.filename);
        r.error = got.error;
    });
    // Replaces file opening, and must be set before Start. A message thrown from here has to
    // arrive as the error text of the delivered result.
    loader.opener = [&served](const std::string &name) -> ImageSource * {
        if (name == "slow")
            return slow_source(served);
        throw "Can't open the file";
    };
    unsigned first = loader.Start("slow", 256, 0);
    // Waits until the first load is really reading; otherwise the second might replace one that
    // had not begun.
    ASSERT_TRUE(iterate_until([&] { return served > 5; }));
    unsigned second = loader.Start("broken", 256, 0);
    ASSERT_TRUE(iterate_until([&] { return !loader.Pending(first) && !loader.Pending(second); }));
    // The first load stops being pending without being delivered, so the list holds the later name
    // alone.
    EXPECT_EQ(r.delivered, std::vector<std::string>{"broken"});
    EXPECT_EQ(r.error, "Can't open the file");
    EXPECT_LT(served, 1000);
}

TEST_F(AppTest, DroppingTheLoaderDuringASlowLoadStopsIt)
{
    std::atomic<int> served{0};
    int delivered = 0;
    int atdrop = 0;
    {
        ImageLoader loader([&](LoadedImage &) { ++delivered; });
        loader.opener = [&served](const std::string &) { return slow_source(served); };
        loader.Start("slow", 256, 1 << 30);
        ASSERT_TRUE(iterate_until([&] { return served > 5; }));
        // Read just before the brace destroys the loader. A row may be under way at that moment,
        // which is the one extra allowed below.
        atdrop = served;
    }
    // A hundred seconds of rows were left; one more at most was read.
    EXPECT_LE(served - atdrop, 1);
    // Runs the main loop for about 50 ms, so that a delivery still queued by the dropped loader
    // would show up in the count.
    iterate_until([] { return false; }, 50);
    EXPECT_EQ(delivered, 0);
}
