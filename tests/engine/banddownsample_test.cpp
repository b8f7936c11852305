// Reducing in bands on several threads gives the rows, size and description the serial
// filter gives, for any number of threads, at 8 and 16 bits, and stops when asked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "engine/banddownsample.h"
#include "engine/sourcecache.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "support/abortrequest.h"
#include "tests/fixtures/testfixtures.h"

namespace
{

// Reads the rows from top to bottom and copies each one before asking for the next, so it does not
// matter if the source reuses its row buffer.
std::vector<ISDataType> all_rows(ImageSource *is)
{
    std::vector<ISDataType> rows;
    size_t n = size_t(is->width) * size_t(is->samplesperpixel);
    for (int r = 0; r < is->height; ++r) {
        const ISDataType *p = is->GetRow(r);
        rows.insert(rows.end(), p, p + n);
    }
    return rows;
}

std::shared_ptr<const SourceCache> kept_image(int w, int h, bool deep)
{
    // Without deep a value is v * 257, the same byte twice, as 8-bit data widens to 16 bits (255
    // gives 65535). With deep it is at most 255 * 251 + 7 = 64012, which fits, and the low byte
    // carries detail of its own.
    std::unique_ptr<TestSource> source(new TestSource(w, h, IS_TYPE_RGB, 3, [deep](int row, int x, int s) {
        unsigned v = unsigned(row * 7 + x * 13 + s * 71 + (row * x) % 29) & 0xff;
        return ISDataType(deep ? v * 251 + (x & 7) : v * 257);
    }));
    // Set to a known resolution, so that the comparison of the scaled xres and yres means
    // something.
    source->xres = source->yres = 300;
    return SourceCache::Fill(source.get(), size_t(1) << 26, nullptr);
}

}

TEST(BandDownsample, RowsAreTheSerialFiltersOnAnyNumberOfThreads)
{
    struct Case
    {
        const char *name;
        int width, height, tow, toh;
        bool deep;
    } cases[] = {
        { "a photo to the window's size", 1500, 1000, 563, 375, false },
        { "16-bit samples", 900, 700, 256, 199, true },
        { "uneven ratios", 777, 555, 97, 301, false },
        { "the height kept", 640, 40, 100, 40, false },
        { "the width kept", 40, 640, 40, 100, false },
        { "a thin image to one row", 1000, 3, 256, 1, false },
        { "enlarged, on one thread", 50, 30, 160, 96, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<const SourceCache> cache = kept_image(c.width, c.height, c.deep);
        ASSERT_TRUE(cache);
        std::unique_ptr<ImageSource> serial(
            ScaleImageSource(cache->GetImageSource(), c.tow, c.toh, IS_SCALING_AUTOMATIC));
        // Read once for each case; every thread count is held against the same rows.
        std::vector<ISDataType> expected = all_rows(serial.get());
        // With 8 threads the case of a single output row has fewer rows than threads.
        for (int workers : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(workers) + " threads");
            // The function is handed a way to make sources, not one source, so that threads need
            // not share a reader.
            std::unique_ptr<ImageSource> bands(downsample_in_bands(
                [cache] { return cache->GetImageSource(); }, c.tow, c.toh, workers));
            ASSERT_EQ(bands->width, c.tow);
            ASSERT_EQ(bands->height, c.toh);
            EXPECT_EQ(bands->samplesperpixel, 3);
            EXPECT_DOUBLE_EQ(bands->xres, serial->xres);
            EXPECT_DOUBLE_EQ(bands->yres, serial->yres);
            // Compared as a bool, because a failing EXPECT_EQ would try to print the vectors; the
            // first case alone has 563 * 375 * 3 samples.
            EXPECT_TRUE(all_rows(bands.get()) == expected);
        }
    }
}

TEST(BandDownsample, StopsWhenAskedAndPassesFailuresOn)
{
    std::shared_ptr<const SourceCache> cache = kept_image(800, 600, false);
    ASSERT_TRUE(cache);
    try {
        // The callback asks to stop from its first call on. The delete matters only if a result
        // comes back after all.
        delete downsample_in_bands([cache] { return cache->GetImageSource(); }, 200, 150, 4,
                                   [] { return true; });
        ADD_FAILURE() << "not stopped";
    } catch (const char *message) {
        EXPECT_EQ(message, ABORT_MESSAGE);
    }
    // A reader that fails on one row, on whichever thread reads it.
    auto failing = [] {
        return new TestSource(800, 600, IS_TYPE_GREY, 1, [](int row, int, int) -> ISDataType {
            // Row 433 of 600 falls at about output row 108 of 150, well into the image. An
            // exception that left a thread's own function would end the program, so it has to be
            // carried to the caller.
            if (row == 433)
                throw "row 433 is damaged";
            return ISDataType(row);
        });
    };
    try {
        delete downsample_in_bands(failing, 200, 150, 4);
        ADD_FAILURE() << "no failure";
    } catch (const char *message) {
        // Made a string so that the text is compared and not the address of the literal.
        EXPECT_EQ(std::string(message), "row 433 is damaged");
    }
}
