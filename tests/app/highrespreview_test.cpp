// The preview job on a real colour-transform worker, without a display: the hand-over of its
// render to the main loop, cancelling in the pause and after the render, abandoning a
// hand-over, and failures. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <memory>
#include "app/displaytable.h"
#include "app/highrespreview.h"
#include "app/inkpair.h"
#include "cms/cmtransformworker.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "tests/app/apptest.h"
#include "threads/errorqueue.h"

namespace
{

struct Received
{
    int calls = 0;
    std::vector<guint8> pixels;
    int width = 0, height = 0;
};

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

void received(GdkPixbuf *pixbuf, void *data)
{
    Received *r = static_cast<Received *>(data);
    ++r->calls;
    r->pixels = pixels_of(pixbuf);
    r->width = gdk_pixbuf_get_width(pixbuf);
    r->height = gdk_pixbuf_get_height(pixbuf);
}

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
    for (int waited = 0; waited < timeout_ms; waited += 2) {
        if (iterate)
            while (g_main_context_iteration(nullptr, FALSE))
                ;
        if (cond())
            return true;
        g_usleep(2000);
    }
    return false;
}

class PreviewJobTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        file = tmp.file("photo.tif");
        std::vector<uint8_t> rgb(size_t(120) * 80 * 3);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint8_t(i * 7 + i / 360);
        apptest::write_rgb_tiff(file, 120, 80, rgb);
        app.reset(new InkPair);
        worker.reset(new CMTransformWorker(&dispatcher, &app->profilemanager));
    }
    void TearDown() override
    {
        worker.reset();
        app.reset();
        AppTest::TearDown();
    }
    bool Idle() { return dispatcher.CountJobs(JOB_WAITING | JOB_RUNNING) == 0; }
    std::vector<guint8> Reference(const DuoToneSettings &settings)
    {
        DuoToneSettings copy(settings);
        std::unique_ptr<ImageSource> chain(ISLoadImage(file.c_str()));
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
    std::vector<guint8> expected = Reference(settings);
    Received got;
    dispatcher.AddJob(new HighResPreview(app.get(), settings, file, received, &got));
    // Changed after the job was made: the job renders from its own copy.
    settings.SetHueRotation(200);
    settings.GetColour()[0] = 65535;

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
        LogCapture log(4);
        Received got;
        HighResPreview *job = new HighResPreview(app.get(), DuoToneSettings(), file, received, &got);
        dispatcher.AddJob(job);
        ASSERT_TRUE(until([&] { return dispatcher.CountJobs(JOB_RUNNING) == 1; }, false));
        // Without the main loop the job ends up waiting for its hand-over.
        if (rendered)
            g_usleep(1000 * 1000);
        dispatcher.Lock();
        EXPECT_EQ(JOB_RUNNING, dispatcher.CancelJob(job));
        dispatcher.Unlock();
        ASSERT_TRUE(until([&] { return Idle(); }));
        EXPECT_EQ(0, got.calls);
        std::string text = log.Text();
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
    job->Abandon();
    dispatcher.Unlock();
    ASSERT_TRUE(until([&] { return Idle(); }, false));
    // The removed hand-over never runs.
    until([] { return false; }, true, 50);
    EXPECT_EQ(0, got.calls);
}

TEST_F(PreviewJobTest, AFailureIsLoggedAndQueuedForTheUser)
{
    LogCapture log(1);
    ErrorQueue.GetMessages();
    Received got;
    std::string missing = tmp.file("gone.tif");
    dispatcher.AddJob(new HighResPreview(app.get(), DuoToneSettings(), missing, received, &got));
    ASSERT_TRUE(until([&] { return Idle(); }, false));
    // Taken before any main loop runs: the queue's dialog needs a display.
    std::string queued = ErrorQueue.GetMessages();
    EXPECT_FALSE(queued.empty());
    EXPECT_EQ(1, count_of(log.Text(), "Error: " + queued));
    EXPECT_EQ(0, got.calls);
}
