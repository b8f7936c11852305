// The preview job: pause, then render on the parallel band renderer (each copy of the chain
// with a transform factory of its own) straight into a pixbuf; a one-shot GLib timeout
// carries it to the GTK thread while the job waits.
#include "app/highrespreview.h"

#include <algorithm>
#include <memory>
#include <new>
#include <sched.h>
#include <thread>
#include <glib.h>
#include "engine/banddownsample.h"
#include "engine/displaytable.h"
#include "engine/imagesource_parallel.h"
#include "engine/inkpair.h"
#include "engine/sourcecache.h"
#include "cms/cmtransformworker.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "imagesource/progress.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "support/abortrequest.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "threads/errorqueue.h"

namespace
{

// Lets the pixbuf stop taking rows once the job is no longer wanted.
class StopProgress : public Progress
{
public:
    explicit StopProgress(std::function<bool()> stop) : stop(std::move(stop)) {}
    using Progress::DoProgress;
    bool DoProgress(int, int) override { return !(stop && stop()); }
private:
    std::function<bool()> stop;
};

}

HighResPreview::HighResPreview(InkPair *app, const DuoToneSettings &s, const std::string &name,
                               HighResPreviewCallback cb, void *ud, const std::atomic<bool> *ab)
    : Job(_("Rendering preview")), ThreadSync(), application(app), settings(s), filename(name),
      rendered(nullptr), callback(cb), userdata(ud), abort(ab), stopping(false), handover(0),
      workers(0), width(0), height(0), pause(true), holder(nullptr)
{
}

HighResPreview::~HighResPreview()
{
    if (holder && *holder == this)
        *holder = nullptr;
    if (rendered)
        g_object_unref(rendered);
}

int HighResPreview::DefaultWorkers()
{
    int cores = int(std::thread::hardware_concurrency());
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        cores = CPU_COUNT(&set);
    // One core is left to the main loop; on two, that would leave the second idle during
    // the render, which waits for nothing else.
    return cores <= 2 ? std::max(1, cores) : cores - 1;
}

void HighResPreview::SetStatus(JobStatus s)
{
    Job::SetStatus(s);
    if (s == JOB_CANCELLED)
        stopping = true;
}

bool HighResPreview::Stopping() const
{
    return stopping || (abort && *abort);
}

void HighResPreview::Run(Worker *worker)
{
    Debug[4] << std::endl;
    Debug[4] << "In HighResPreview's Run() method" << std::endl;

    for (int i = 0; i < (pause ? 25 : 0); ++i) {
        g_usleep(10000);
        if (GetStatus() == JOB_CANCELLED || (abort && *abort)) {
            Debug[4] << "Got break signal while pausing - Releasing" << std::endl;
            return;
        }
    }

    Debug[3] << "Rendering the preview of " << filename << std::endl;
    CMTransformWorker *cmworker = dynamic_cast<CMTransformWorker *>(worker);
    TransformFactory *factory = cmworker ? cmworker->GetTransformFactory() : nullptr;
    const char *failure = nullptr;
    try {
        // A reader still opening the file (or Ghostscript rendering it) hears a cancel too.
        AbortScope scope(&stopping);
        std::unique_ptr<ImageSource> input(source ? source->GetImageSource()
                                           : opener ? opener(filename)
                                           : ISLoadImage(filename.c_str(), 1, 0, page));
        rendered = RenderInput(Reduce(input.release()), factory);
    } catch (const char *message) {
        failure = message;
    } catch (const std::bad_alloc &) {
        failure = "Out of memory";
    }
    // A render that was stopped on request is no failure: nobody wants its result.
    if (failure && !Stopping()) {
        Debug[1] << "Error: " << failure << std::endl;
        ErrorQueue.AddMessage(failure);
        return;
    }

    // Nothing would be shown: a cancelled or abandoned render needs no hand-over.
    if (rendered && !Stopping() && GetStatus() != JOB_CANCELLED) {
        Lock();
        handover = g_timeout_add(1, GSourceFunc(CompletionStep), this);
        Unlock();
        Wait();
    } else {
        Debug[4] << "HighResPreview: stopped" << std::endl;
    }
    if (rendered)
        g_object_unref(rendered);
    rendered = nullptr;
    retired.reset();
}

ImageSource *HighResPreview::Reduce(ImageSource *input)
{
    std::unique_ptr<ImageSource> held(input);
    if (!input || width <= 0 || height <= 0 || width >= input->width ||
        height >= input->height)
        return held.release();
    // The kept image is reduced on all the workers; a file read again on its reading thread.
    if (source) {
        held.reset();
        std::shared_ptr<const SourceCache> full = source;
        return downsample_in_bands([full] { return full->GetImageSource(); }, width, height,
                                   workers > 0 ? workers : DefaultWorkers(),
                                   [this] { return Stopping(); });
    }
    ImageSource *scaled = ScaleImageSource(input, width, height, IS_SCALING_AUTOMATIC);
    held.release();
    return scaled;
}

GdkPixbuf *HighResPreview::RenderInput(ImageSource *input, TransformFactory *factory)
{
    std::unique_ptr<ImageSource> held(input);
    if (!table)
        table = DisplayTable::Make(*application, settings, factory);
    return Render(*application, settings, table, held.release(),
                  workers > 0 ? workers : DefaultWorkers(), [this] { return Stopping(); });
}

GdkPixbuf *HighResPreview::Render(InkPair &app, DuoToneSettings &settings,
                                  std::shared_ptr<const DisplayTable> table, ImageSource *input,
                                  int workers, std::function<bool()> stop)
{
    std::unique_ptr<ImageSource> held(input);
    if (!input)
        throw N_("No image to convert");
    if (!table)
        throw N_("ImageSource_DisplayTable: no table");
    // Made before the renderer, so that it outlives every worker writing into it.
    std::unique_ptr<GdkPixbuf, void (*)(void *)> pixbuf(
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, input->width, input->height),
        g_object_unref);
    if (!pixbuf)
        throw N_("Out of memory");
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    size_t stride = size_t(gdk_pixbuf_get_rowstride(pixbuf.get()));
    int width = input->width;
    // Each worker puts the rows it computed straight through the table into the pixbuf:
    // display RGB in 8 bits, as for any pixbuf.
    const DisplayTable *lookup = table.get();
    ImageSource_Parallel::RowSink sink = [pixels, stride, width, lookup](int row,
                                                                         const ISDataType *amounts) {
        lookup->LookupBytes(amounts, 2, pixels + size_t(row) * stride, width);
    };
    // Each copy takes its transforms from a factory of its own: a transform is run by one
    // thread at a time.
    ImageSource_Parallel::ChainBuilder copy = [&app, &settings](ImageSource *feed) {
        ImageSource *chain = nullptr;
        {
            TransformFactory own(&app.profilemanager);
            chain = BuildAmountsChain(app, feed, settings, &own);
        }
        return chain;
    };
    std::unique_ptr<ImageSource_Parallel> chain(
        new ImageSource_Parallel(held.get(), workers, copy, stop, sink));
    held.release();
    // The duotone stages always give the two amounts the sink takes.
    if (chain->samplesperpixel != 2)
        throw N_("Conversion to RGB failed - check ICC profiles.");
    chain->Drain();
    chain.reset();
    return pixbuf.release();
}

void HighResPreview::Abandon()
{
    Lock();
    if (handover) {
        g_source_remove(handover);
        handover = 0;
        Unlock();
        Broadcast();
        return;
    }
    Unlock();
}

int HighResPreview::CompletionStep(void *data)
{
    HighResPreview *job = static_cast<HighResPreview *>(data);
    job->Lock();
    job->handover = 0;
    job->Unlock();

    Debug[4] << "In cleanup function - creating pixbuf" << std::endl;
    if (job->GetStatus() != JOB_CANCELLED && job->rendered && job->callback)
        job->callback(job->rendered, job->userdata);
    job->Broadcast();
    return FALSE;
}
