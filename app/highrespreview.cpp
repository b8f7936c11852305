// The preview job: pause, render on the worker thread with the worker's own transform
// factory, then a one-shot GLib timeout carries the image to the GTK thread while the job
// waits, so the image is freed only once its pixbuf exists.
#include "app/highrespreview.h"

#include <memory>
#include <new>
#include <glib.h>
#include "app/inkpair.h"
#include "cms/cmtransformworker.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/cachedimage.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/inkamounts.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "imagesource/progress.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "threads/errorqueue.h"

namespace
{

// Lets a render stop at the next progress report once the program is closing.
class AbortProgress : public Progress
{
public:
    AbortProgress(const std::atomic<bool> *abort) : abort(abort) {}
    using Progress::DoProgress;
    bool DoProgress(int, int) override { return !(abort && *abort); }
private:
    const std::atomic<bool> *abort;
};

}

HighResPreview::HighResPreview(InkPair *app, const DuoToneSettings &s, const std::string &name,
                               HighResPreviewCallback cb, void *ud, const std::atomic<bool> *ab)
    : Job(_("Rendering preview")), ThreadSync(), application(app), settings(s), filename(name),
      rendered(nullptr), amounts(nullptr), callback(cb), userdata(ud), abort(ab), handover(0)
{
}

HighResPreview::~HighResPreview()
{
    delete amounts;
}

InkAmounts *HighResPreview::TakeAmounts()
{
    InkAmounts *taken = amounts;
    amounts = nullptr;
    return taken;
}

ImageSource *HighResPreview::BuildChain(ImageSource *source, TransformFactory *factory)
{
    std::unique_ptr<ImageSource> chain(source);
    ImageSource_DuoToneToCMYK *cmyk = application->BuildDuoTone(chain.get(), settings, factory);
    chain.release();
    chain.reset(cmyk);
    // Kept for the window's ink readout at full resolution. Without the memory for them the
    // preview still renders; the readout then stays with the working copy.
    try {
        amounts = new InkAmounts(cmyk->width, cmyk->height);
        cmyk->SetAmountTap(amounts);
    } catch (const std::bad_alloc &) {
        Debug[2] << "Warning: no memory to keep the ink amounts of the preview" << std::endl;
    }
    ImageSource *next = application->ConvertToDisplay(chain.get(), factory);
    chain.release();
    return next;
}

void HighResPreview::Run(Worker *worker)
{
    Debug[4] << std::endl;
    Debug[4] << "In HighResPreview's Run() method" << std::endl;

    for (int i = 0; i < 25; ++i) {
        g_usleep(10000);
        if (GetStatus() == JOB_CANCELLED || (abort && *abort)) {
            Debug[4] << "Got break signal while pausing - Releasing" << std::endl;
            return;
        }
    }

    CMTransformWorker *cmworker = dynamic_cast<CMTransformWorker *>(worker);
    TransformFactory *factory = cmworker ? cmworker->GetTransformFactory() : nullptr;
    const char *failure = nullptr;
    try {
        ImageSource *next = BuildChain(ISLoadImage(filename.c_str()), factory);
        AbortProgress progress(abort);
        // The cache takes the chain and releases it (with the file reader) once filled.
        rendered = new CachedImage(RefCountPointer<ImageSource>(next), &progress);
    } catch (const char *message) {
        failure = message;
    } catch (const std::bad_alloc &) {
        failure = "Out of memory";
    }
    if (failure) {
        Debug[1] << "Error: " << failure << std::endl;
        ErrorQueue.AddMessage(failure);
        return;
    }

    // Nothing would be shown: a cancelled or abandoned render needs no hand-over.
    if (GetStatus() != JOB_CANCELLED && !(abort && *abort)) {
        Lock();
        handover = g_timeout_add(1, GSourceFunc(CompletionStep), this);
        Unlock();
        Wait();
    }
    delete rendered;
    rendered = nullptr;
    delete amounts;
    amounts = nullptr;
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
    if (job->GetStatus() != JOB_CANCELLED && job->rendered) {
        GdkPixbuf *pixbuf = nullptr;
        try {
            std::unique_ptr<ImageSource> source(job->rendered->GetImageSource());
            pixbuf = pixbuf_from_imagesource(source.get(), 255, 255, 255);
        } catch (const char *message) {
            ErrorQueue.AddMessage(message);
        } catch (const std::bad_alloc &) {
            ErrorQueue.AddMessage("Out of memory");
        }
        if (pixbuf) {
            if (job->callback)
                job->callback(pixbuf, job->userdata);
            g_object_unref(pixbuf);
        }
    }
    job->Broadcast();
    return FALSE;
}
