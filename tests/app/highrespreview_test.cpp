// The preview job on a real colour-transform worker, without a display: the hand-over of its
// render to the main loop, cancelling in the pause and after the render, abandoning a
// hand-over, and failures. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include "engine/displaytable.h"
#include "app/highrespreview.h"
#include "engine/inkpair.h"
#include "engine/sourcecache.h"
#include "cms/cmtransformworker.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "tests/fixtures/apptest.h"
#include "threads/errorqueue.h"

namespace
{

// Collects what the job's callback delivers. A test checks calls as well as pixels, because zero
// calls is the expected result after a cancel or a failure.
struct Received
{
    int calls = 0;
    std::vector<guint8> pixels;
    int width = 0, height = 0;
};

// Copies the rows without the padding between them, so two results can be compared with ==. A
// 45-pixel RGB row is 135 bytes; with a rowstride of 136 the extra byte is skipped. The pixbuf
// must not be null.
std::vector<guint8> pixels_of(GdkPixbuf *pb)
{
    std::vector<guint8> out;
    int w = gdk_pixbuf_get_width(pb), n = gdk_pixbuf_get_n_channels(pb);
    for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y) {
        const guint8 *row = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb);
        out.insert(out.end(), row, row + w * n);
    }
    return out;
}

// The callback given to the jobs. It copies the pixels at once, so later checks do not depend on
// the pixbuf's lifetime. The Received behind data must outlive the job, which is why the tests
// wait for Idle() before it goes out of scope.
void received(GdkPixbuf *pixbuf, void *data)
{
    Received *r = static_cast<Received *>(data);
    ++r->calls;
    r->pixels = pixels_of(pixbuf);
    r->width = gdk_pixbuf_get_width(pixbuf);
    r->height = gdk_pixbuf_get_height(pixbuf);
}

// Resumes one character after each match, so overlapping matches count too: "aa" is found twice in
// "aaa".
int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Iterates the default main context (or only waits, without iterating) until cond holds.
bool until(std::function<bool()> cond, bool iterate = true, int timeout_ms = 20000)
{
    // Only the 2 ms sleeps count towards the timeout, not the time spent in callbacks, so the real
    // wait can be longer than timeout_ms. The default allows 10000 checks.
    for (int waited = 0; waited < timeout_ms; waited += 2) {
        // Dispatches all that is ready without blocking. With iterate false nothing in the default
        // context runs, which leaves a job's hand-over pending.
        if (iterate)
            while (g_main_context_iteration(nullptr, FALSE))
                ;
        // Checked after the dispatch, so a condition that a callback has just made true ends the
        // wait in the same round.
        if (cond())
            return true;
        g_usleep(2000);
    }
    return false;
}

// Runs a real worker on its own dispatcher, with a small test photo on disk. Tests add jobs, wait
// with until(), and compare what arrives with Reference(), which builds the same preview directly
// on the test's thread.
class PreviewJobTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        file = tmp.file("photo.tif");
        std::vector<uint8_t> rgb(size_t(120) * 80 * 3);
        // i / 360 is the row number (120 pixels of 3 samples), which shifts each row's pattern.
        // Row 0 starts with 0 and row 1 with 2521 & 0xff = 217, so swapped or repeated rows show
        // up.
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint8_t(i * 7 + i / 360);
        apptest::write_rgb_tiff(file, 120, 80, rgb);
        app.reset(new InkPair);
        // Made after app, because it is given a pointer to app's profile manager.
        worker.reset(new CMTransformWorker(&dispatcher, &app->profilemanager));
    }
    void TearDown() override
    {
        // The worker goes before the app whose profile manager it points to; the reverse order
        // would leave it with a dangling pointer.
        worker.reset();
        app.reset();
        AppTest::TearDown();
    }
    // A job waiting for its hand-over still counts as running, so this turns true only once the
    // worker has let go of it.
    bool Idle() { return dispatcher.CountJobs(JOB_WAITING | JOB_RUNNING) == 0; }
    // At width x height: the file reduced first, as the working copy is.
    std::vector<guint8> Reference(const DuoToneSettings &settings, int width = 0, int height = 0)
    {
        DuoToneSettings copy(settings);
        std::unique_ptr<ImageSource> chain(ISLoadImage(file.c_str()));
        // A width of 0 keeps the image's own size.
        if (width > 0) {
            ImageSource *scaled = ScaleImageSource(chain.get(), width, height, IS_SCALING_AUTOMATIC);
            // Released before the reset, since a plain reset would delete the source that the
            // scaled one reads from. The order also holds if the call returns the same pointer.
            chain.release();
            chain.reset(scaled);
        }
        ImageSource *next =
            BuildPreviewChain(*app, chain.get(), copy, DisplayTable::Make(*app, copy));
        chain.release();
        chain.reset(next);
        GdkPixbuf *pb = pixbuf_from_imagesource(chain.get(), 255, 255, 255);
        std::vector<guint8> out = pixels_of(pb);
        g_object_unref(pb);
        return out;
    }

    std::string file;
    JobDispatcher dispatcher;
    std::unique_ptr<InkPair> app;
    std::unique_ptr<CMTransformWorker> worker;
};

}

TEST_F(PreviewJobTest, HandsItsRenderOfTheSettingsAtCreationToTheMainLoop)
{
    DuoToneSettings settings;
    settings.SetHueRotation(60);
    settings.SetGreyGamma(1.8);
    // Rendered before the job exists, from the settings the job is about to copy.
    std::vector<guint8> expected = Reference(settings);
    Received got;
    dispatcher.AddJob(new HighResPreview(app.get(), settings, file, received, &got));
    // Changed after the job was made: the job renders from its own copy.
    settings.SetHueRotation(200);
    // Writes through the returned reference into the caller's settings, so a job sharing that
    // colour instead of copying it would render differently.
    settings.GetColour()[0] = 65535;

    // Waits for both conditions: the callback can run while the job still counts as running, and
    // the job has to be finished before got and the fixture go away.
    ASSERT_TRUE(until([&] { return got.calls > 0 && Idle(); }));
    EXPECT_EQ(1, got.calls);
    EXPECT_EQ(120, got.width);
    EXPECT_EQ(80, got.height);
    EXPECT_TRUE(got.pixels == expected);
}

TEST_F(PreviewJobTest, ACancelledJobShowsNothing)
{
    for (bool rendered : { false, true }) {
        SCOPED_TRACE(rendered ? "cancelled with its hand-over pending" : "cancelled in its pause");
        // A new capture for each case, so the message counts below cover one job only.
        LogCapture log(4);
        Received got;
        HighResPreview *job = new HighResPreview(app.get(), DuoToneSettings(), file, received, &got);
        dispatcher.AddJob(job);
        // Waits without iterating the main loop, so the hand-over cannot run before the cancel in
        // either case.
        ASSERT_TRUE(until([&] { return dispatcher.CountJobs(JOB_RUNNING) == 1; }, false));
        // Without the main loop the job ends up waiting for its hand-over.
        if (rendered)
            g_usleep(1000 * 1000);
        // The dispatcher stays locked across the cancel, as in the other tests that cancel. The
        // returned status shows that the job was still running, even in the case where its render
        // is already done.
        dispatcher.Lock();
        EXPECT_EQ(JOB_RUNNING, dispatcher.CancelJob(job));
        dispatcher.Unlock();
        ASSERT_TRUE(until([&] { return Idle(); }));
        EXPECT_EQ(0, got.calls);
        std::string text = log.Text();
        // The two messages tell the paths apart: a job cancelled in its pause stops there, while a
        // rendered one still passes through its cleanup on the main loop but skips the callback.
        EXPECT_EQ(rendered ? 0 : 1, count_of(text, "Got break signal while pausing - Releasing"));
        EXPECT_EQ(rendered ? 1 : 0, count_of(text, "In cleanup function - creating pixbuf"));
    }
}

TEST_F(PreviewJobTest, AnAbandonedHandOverReleasesTheWorker)
{
    Received got;
    HighResPreview *job = new HighResPreview(app.get(), DuoToneSettings(), file, received, &got);
    dispatcher.AddJob(job);
    ASSERT_TRUE(until([&] { return dispatcher.CountJobs(JOB_RUNNING) == 1; }, false));
    g_usleep(1000 * 1000);
    dispatcher.Lock();
    dispatcher.CancelJob(job);
    // Called under the same lock as the cancel, before any main loop iteration could run the
    // pending hand-over.
    job->Abandon();
    dispatcher.Unlock();
    // The main loop is not iterated here, so the worker can become idle only because the hand-over
    // was abandoned, not because it ran.
    ASSERT_TRUE(until([&] { return Idle(); }, false));
    // The removed hand-over never runs.
    until([] { return false; }, true, 50);
    EXPECT_EQ(0, got.calls);
}

TEST_F(PreviewJobTest, AFailureIsLoggedAndQueuedForTheUser)
{
    LogCapture log(1);
    // Empties the queue, which is shared by the whole process, so that the text taken later comes
    // from this job alone.
    ErrorQueue.GetMessages();
    Received got;
    std::string missing = tmp.file("gone.tif");
    dispatcher.AddJob(new HighResPreview(app.get(), DuoToneSettings(), missing, received, &got));
    ASSERT_TRUE(until([&] { return Idle(); }, false));
    // Taken before any main loop runs: the queue's dialog needs a display.
    std::string queued = ErrorQueue.GetMessages();
    // Needed for the next check to mean something: with an empty text it would search for the bare
    // prefix "Error: ".
    EXPECT_FALSE(queued.empty());
    EXPECT_EQ(1, count_of(log.Text(), "Error: " + queued));
    EXPECT_EQ(0, got.calls);
}

TEST_F(PreviewJobTest, ARenderOnManyThreadsIsTheRenderOnOne)
{
    std::string big = tmp.file("big.tif");
    std::vector<uint8_t> rgb(size_t(301) * 700 * 3);
    // 903 is the samples in one row (301 * 3), so i / 903 is the row number and bands put together
    // in the wrong order would differ.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 13 + i / 903);
    apptest::write_rgb_tiff(big, 301, 700, rgb);
    DuoToneSettings settings;
    settings.SetHueRotation(120);
    settings.SetColourContrast(1.6);
    std::shared_ptr<const DisplayTable> table = DisplayTable::Make(*app, settings);

    // The reference chain is built outside Render and read on this thread, so the case with one
    // worker is a real comparison too.
    std::unique_ptr<ImageSource> one(BuildPreviewChain(*app, ISLoadImage(big.c_str()), settings, table));
    GdkPixbuf *expected = pixbuf_from_imagesource(one.get(), 255, 255, 255);
    std::vector<guint8> want = pixels_of(expected);
    g_object_unref(expected);
    for (int workers : {1, 2, 5, 14}) {
        SCOPED_TRACE(std::to_string(workers) + " threads");
        // Each pass opens the image afresh, because the source is handed over to Render; only the
        // settings and the table are shared between passes.
        GdkPixbuf *pb = HighResPreview::Render(*app, settings, table, ISLoadImage(big.c_str()),
                                               workers, nullptr);
        ASSERT_NE(pb, nullptr);
        EXPECT_TRUE(pixels_of(pb) == want);
        g_object_unref(pb);
    }
}

TEST_F(PreviewJobTest, ACancelledRenderStopsWithinOneBand)
{
    // 500-pixel rows make bands of 64 rows; 20000 of them would take a minute to serve.
    std::atomic<int> served{0};
    HighResPreview *job = new HighResPreview(app.get(), DuoToneSettings(), "slow.tif", received,
                                             nullptr);
    job->SetWorkers(3);
    // The opener replaces reading a file, so "slow.tif" need not exist. It captures served by
    // reference, so the job must end before the test returns.
    job->SetOpener([&served](const std::string &) {
        return new TestSource(500, 20000, IS_TYPE_RGB, 3, [&served](int row, int x, int s) {
            // Counts a row once, at its first sample, and slows it by 3 ms; counting every sample
            // would give 1500 a row.
            if (x == 0 && s == 0) {
                ++served;
                g_usleep(3000);
            }
            return ISDataType(row + x + s);
        });
    });
    LogCapture log(4);
    dispatcher.AddJob(job);
    // More than 200 rows is past three bands of 64, so the cancel arrives in the middle of the
    // render.
    ASSERT_TRUE(until([&] { return served > 200; }, false));
    dispatcher.Lock();
    EXPECT_EQ(JOB_RUNNING, dispatcher.CancelJob(job));
    // Read after the cancel and still under the lock, so rows served before the cancel are not
    // held against the limit of 64.
    int atcancel = served;
    dispatcher.Unlock();
    ASSERT_TRUE(until([&] { return Idle(); }, false));
    EXPECT_LE(served - atcancel, 64);
    // A render stopped on request is no failure.
    EXPECT_EQ(0, count_of(log.Text(), "Error"));
}

TEST_F(PreviewJobTest, AJobGivenTheDecodedImageNeverOpensTheFile)
{
    DuoToneSettings settings;
    settings.SetGreyGamma(0.6);
    std::vector<guint8> expected = Reference(settings);
    std::unique_ptr<ImageSource> decoded(ISLoadImage(file.c_str()));
    std::shared_ptr<const SourceCache> cache = SourceCache::Fill(decoded.get(), 1 << 20, nullptr);
    ASSERT_TRUE(cache);
    Received got;
    // The path names a file that does not exist, so a job that tried to open it would fail and the
    // wait below would time out.
    HighResPreview *job = new HighResPreview(app.get(), settings, tmp.file("gone.tif"), received, &got);
    job->SetSource(cache);
    dispatcher.AddJob(job);
    ASSERT_TRUE(until([&] { return got.calls > 0 && Idle(); }));
    EXPECT_TRUE(got.pixels == expected);
}

TEST_F(PreviewJobTest, AJobForAReducedViewRendersTheImageReducedAtOnce)
{
    DuoToneSettings settings;
    settings.SetHueRotation(40);
    std::unique_ptr<ImageSource> decoded(ISLoadImage(file.c_str()));
    std::shared_ptr<const SourceCache> cache = SourceCache::Fill(decoded.get(), 1 << 20, nullptr);
    ASSERT_TRUE(cache);
    struct Case
    {
        const char *name;
        bool kept;
        int width, height;   // asked for
        int gotwidth, gotheight;
    } cases[] = {
        { "the kept image reduced in bands", true, 45, 30, 45, 30 },
        { "the file reduced as it is read", false, 45, 30, 45, 30 },
        { "the image's own size", true, 120, 80, 120, 80 },
        { "never enlarged", true, 240, 160, 120, 80 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Received got;
        HighResPreview *job = new HighResPreview(app.get(), settings, file, received, &got);
        if (c.kept)
            job->SetSource(cache);
        job->SetSize(c.width, c.height);
        job->SetPause(false);
        job->SetWorkers(3);
        dispatcher.AddJob(job);
        ASSERT_TRUE(until([&] { return got.calls > 0 && Idle(); }));
        EXPECT_EQ(got.width, c.gotwidth);
        EXPECT_EQ(got.height, c.gotheight);
        // Asking for 240 x 160 gives 120 x 80, so that case is compared with the unscaled
        // reference, for which Reference() takes zeros.
        bool reduced = c.gotwidth < 120;
        EXPECT_TRUE(got.pixels == Reference(settings, reduced ? c.gotwidth : 0,
                                            reduced ? c.gotheight : 0));
    }
}

TEST(SourceCache, KeepsEightBitImagesInABytePerSampleAndDeeperOnesWhole)
{
    struct Case {
        const char *name;
        int spp;
        bool deep;
        size_t budget;
        bool kept;
        size_t bytes;
    } cases[] = {
        { "8-bit RGB", 3, false, 1 << 20, true, 300 * 200 * 3 },
        { "8-bit RGB at the budget", 3, false, 300 * 200 * 3, true, 300 * 200 * 3 },
        { "8-bit RGB over it", 3, false, 300 * 200 * 3 - 1, false, 0 },
        { "16-bit CMYK", 4, true, 1 << 20, true, 300 * 200 * 4 * 2 },
        { "16-bit CMYK fits only at 8 bits", 4, true, 300 * 200 * 4, false, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool deep = c.deep;
        std::unique_ptr<TestSource> source(new TestSource(
            300, 200, c.spp == 3 ? IS_TYPE_RGB : IS_TYPE_CMYK, c.spp, [deep](int row, int x, int s) {
                // v * 257 repeats a byte in both halves of a 16-bit sample (10 becomes 2570), so
                // one byte can restore it. With 3 added, 2573 is no multiple of 257 and needs 16
                // bits. The deep image changes at row 151, after the fill has begun.
                unsigned v = unsigned(row * 3 + x * 5 + s * 11) & 0xff;
                // A deep image's samples are 8-bit ones for a while, then not.
                return ISDataType(deep && row > 150 ? v * 257 + 3 : v * 257);
            }));
        std::shared_ptr<const SourceCache> cache = SourceCache::Fill(source.get(), c.budget, nullptr);
        ASSERT_EQ(bool(cache), c.kept);
        if (!cache)
            continue;
        EXPECT_EQ(cache->Bytes(), c.bytes);
        std::unique_ptr<ImageSource> back(cache->GetImageSource());
        EXPECT_EQ(back->type, source->type);
        bool same = true;
        // Steps of 7 include rows on both sides of row 150 (147 and 154), so samples kept before
        // and after the change of depth are both compared.
        for (int row = 0; row < 200 && same; row += 7) {
            const ISDataType *a = back->GetRow(row);
            const ISDataType *b = source->GetRow(row);
            same = std::equal(a, a + 300 * c.spp, b);
        }
        EXPECT_TRUE(same);
        std::vector<ISDataType> pixel(size_t(c.spp));
        ASSERT_TRUE(cache->GetPixel(299, 199, pixel.data()));
        EXPECT_EQ(pixel[0], source->GetRow(199)[299 * c.spp]);
        // GetPixel refuses a column past the edge, whereas GetPixelSource below clamps it: x = 400
        // gives the pixel at 299.
        EXPECT_FALSE(cache->GetPixel(300, 0, pixel.data()));
        std::unique_ptr<ImageSource> one(cache->GetPixelSource(400, 17));
        EXPECT_EQ(one->width, 1);
        EXPECT_TRUE(std::equal(one->GetRow(0), one->GetRow(0) + c.spp,
                               source->GetRow(17) + 299 * c.spp));
    }
}

TEST_F(PreviewJobTest, TheInkOfOnePixelOfTheDecodedImageIsTheInkOfTheWholeChain)
{
    std::unique_ptr<ImageSource> decoded(ISLoadImage(file.c_str()));
    std::shared_ptr<const SourceCache> cache = SourceCache::Fill(decoded.get(), 1 << 20, nullptr);
    ASSERT_TRUE(cache);
    DuoToneSettings settings;
    settings.SetHueRotation(75);
    settings.SetGreyContrast(1.4);
    std::unique_ptr<ImageSource> whole(app->BuildDuoTone(cache->GetImageSource(), settings));
    for (int y : {0, 33, 79}) {
        // This row stays valid through the inner loop, because only the one-pixel chains are read
        // there, not whole.
        const ISDataType *row = whole->GetRow(y);
        for (int x : {0, 61, 119}) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            std::unique_ptr<ImageSource> one(app->BuildDuoTone(cache->GetPixelSource(x, y), settings));
            // Four samples a pixel, one for each ink of the CMYK result.
            EXPECT_TRUE(std::equal(row + x * 4, row + x * 4 + 4, one->GetRow(0)));
        }
    }
}

namespace
{

// Offers its rows raw, one byte a sample, as the JPEG reader does; a deep image's odd bytes
// widen to values no 8-bit sample has.
class RawRowSource : public ImageSource
{
public:
    RawRowSource(int w, int h, bool deep) : ImageSource(w, h, IS_TYPE_RGB), deep(deep)
    {
        samplesperpixel = 3;
        MakeRowBuffer();
    }
    // Depends only on row and index, so a reopened source delivers exactly the same bytes as the
    // first.
    static unsigned char Byte(int row, int i) { return (unsigned char)((row * 3 + i * 5) & 0xff); }
    // In a deep image an odd byte such as 1 becomes 260 rather than 257, which one byte per sample
    // cannot restore; even bytes stay exact.
    ISDataType Widen(unsigned char b) const { return ISDataType(b * 257 + (deep && (b & 1) ? 3 : 0)); }
    // Does not touch rawrows, so comparing rows afterwards leaves that count alone. The returned
    // buffer is overwritten by the next call.
    ISDataType *GetRow(int row) override
    {
        for (int i = 0; i < width * 3; ++i)
            rowbuffer[i] = Widen(Byte(row, i));
        return rowbuffer;
    }
    size_t RawRowBytes() const override { return size_t(width) * 3; }
    void ReadRawRow(int row, unsigned char *raw) override
    {
        ++rawrows;
        for (int i = 0; i < width * 3; ++i)
            raw[i] = Byte(row, i);
    }
    // Uses only its arguments and constant members, not rowbuffer, so several threads can convert
    // different rows at once.
    void ConvertRawRow(const unsigned char *raw, ISDataType *row) const override
    {
        for (int i = 0; i < width * 3; ++i)
            row[i] = Widen(raw[i]);
    }
    bool deep;
    std::atomic<int> rawrows{0};
};

}

TEST(SourceCache, FilledOnSeveralThreadsItHoldsTheSameRows)
{
    // 203 rows do not divide evenly among 3 threads, so an uneven share is covered. The kept sizes
    // are 183309 bytes at 8 bits and 366618 at 16, both under the budget of 1048576.
    const int w = 301, h = 203;
    struct Case {
        const char *name;
        bool deep;
        size_t budget;
        size_t bytes;     // 0: not kept
        int reopened;
    } cases[] = {
        { "8-bit rows", false, 1 << 20, size_t(w) * h * 3, 0 },
        { "rows that need 16 bits are read again", true, 1 << 20, size_t(w) * h * 3 * 2, 1 },
        { "over the budget nothing is read", false, size_t(w) * h * 3 - 1, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int reopened = 0;
        RawRowSource source(w, h, c.deep);
        std::shared_ptr<const SourceCache> cache = SourceCache::Fill(
            &source, c.budget, nullptr, 3, [&] {
                // Counts how often the fill asks for a new source: once when bytes turn out not to
                // be enough and the rows must be read again.
                ++reopened;
                return new RawRowSource(w, h, c.deep);
            });
        EXPECT_EQ(reopened, c.reopened);
        ASSERT_EQ(bool(cache), c.bytes > 0);
        if (!cache) {
            // The size alone rules the image out, so the fill gives up before it reads a row.
            EXPECT_EQ(source.rawrows, 0);
            continue;
        }
        // Each row is read raw once from this source. In the deep case the second reading goes to
        // the reopened source, which has its own counter.
        EXPECT_EQ(source.rawrows, h);
        EXPECT_EQ(cache->Bytes(), c.bytes);
        std::unique_ptr<ImageSource> back(cache->GetImageSource());
        bool same = true;
        for (int row = 0; row < h && same; ++row) {
            const ISDataType *a = back->GetRow(row);
            const ISDataType *b = source.GetRow(row);
            same = std::equal(a, a + w * 3, b);
        }
        EXPECT_TRUE(same);
    }
    // A cancel stops the fill.
    RawRowSource source(w, h, false);
    // The cancel function answers true from its first call. Fill reports that by throwing a C
    // string, not by returning null as it does over the budget.
    EXPECT_THROW(SourceCache::Fill(&source, 1 << 20, [] { return true; }, 3,
                                   [&] { return new RawRowSource(w, h, false); }),
                 const char *);
}
