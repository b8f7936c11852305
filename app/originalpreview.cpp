// The full-resolution original on the worker's own transforms.
#include "app/originalpreview.h"

#include <functional>
#include <memory>
#include "app/window/originalview.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "imagesource/progress.h"

// Renders the decoded input through original_to_display alone, so the base class gets default
// duotone settings, and RenderInput returns null once the job is told to stop.
OriginalPreview::OriginalPreview(InkPair *app, const std::string &name, HighResPreviewCallback cb,
                                 void *ud, const std::atomic<bool> *ab)
    : HighResPreview(app, DuoToneSettings(), name, cb, ud, ab)
{
}

namespace
{

// Stops the conversion at the next row once the job is to stop.
class StopProgress : public Progress
{
public:
    explicit StopProgress(std::function<bool()> stop) : stop(std::move(stop)) {}
    using Progress::DoProgress;
    // The row counts are ignored; false ends the conversion.
    bool DoProgress(int, int) override { return !stop(); }
private:
    std::function<bool()> stop;
};

}

GdkPixbuf *OriginalPreview::RenderInput(ImageSource *input, TransformFactory *factory)
{
    std::unique_ptr<ImageSource> chain(input);
    // The input stays owned by chain during this call, in case it throws. It must be released
    // before the reset, which would otherwise delete the source that next reads from.
    ImageSource *next = original_to_display(application, chain.get(), factory);
    chain.release();
    chain.reset(next);
    StopProgress progress([this] { return Stopping(); });
    GdkPixbuf *pixbuf = pixbuf_from_imagesource(chain.get(), 255, 255, 255, &progress);
    // A stop can also come after the last row, so a finished pixbuf is dropped too.
    if (pixbuf && Stopping()) {
        g_object_unref(pixbuf);
        return nullptr;
    }
    return pixbuf;
}
