// The original photo for the display, from the working copy.
#include "app/window/originalview.h"

#include <functional>
#include <memory>
#include "engine/inkpair.h"
#include "cms/cmsprofile.h"
#include "cms/imagesource_cms.h"
#include "imagesource/cachedimage.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "imagesource/progress.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "support/i18n.h"

// Brings a working copy to display colours, for a picture of a given size or for a preview job.
// Both routes pass their source through original_to_display, which wraps it in a colour transform
// or, for RGB that needs none, hands back the same object. They hold the head of the chain in a
// unique_ptr, so whatever throws on the way frees what has been built so far. The pixbuf is drawn
// from the last head, and the chain goes when the function returns.
ImageSource *original_to_display(InkPair *app, ImageSource *source, TransformFactory *f)
{
    TransformFactory *use = f ? f : &app->factory;
    RefCountPointer<CMSProfile> embedded = source->GetEmbeddedProfile();
    RefCountPointer<CMSTransform> transform;
    if (embedded)
        transform = use->GetTransform(CM_ROLE_DISPLAY, embedded.get(), -1);
    else
        transform = use->GetTransform(CM_ROLE_DISPLAY, int(STRIP_ALPHA(source->type)), -1);
    if (transform)
        return new ImageSource_CMS(source, transform);
    // Identical profiles need no transform; anything but RGB does.
    if (STRIP_ALPHA(source->type) == IS_TYPE_RGB)
        return source;
    throw N_("Conversion to RGB failed - check ICC profiles.");
}

GdkPixbuf *original_picture(InkPair *app, CachedImage *image, int width, int height)
{
    std::unique_ptr<ImageSource> chain(image->GetImageSource());
    ImageSource *next = original_to_display(app, chain.get());
    // Released after the call and not before: if the call throws, chain still owns the source and
    // frees it. Once it has returned, next owns the old head or is the old head, and a plain reset
    // would delete it under next.
    chain.release();
    chain.reset(next);
    next = ScaleImageSource(chain.get(), width, height, IS_SCALING_FAST);
    chain.release();
    chain.reset(next);
    return pixbuf_from_imagesource(chain.get(), 255, 255, 255);
}

// The base class gets default settings, as RenderInput reads none of them.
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
    bool DoProgress(int, int) override { return !stop(); }
private:
    std::function<bool()> stop;
};

}

GdkPixbuf *OriginalPreview::RenderInput(ImageSource *input, TransformFactory *factory)
{
    // Owned from the first line, so the input is freed even when no transform can be made.
    std::unique_ptr<ImageSource> chain(input);
    ImageSource *next = original_to_display(application, chain.get(), factory);
    chain.release();
    chain.reset(next);
    StopProgress progress([this] { return Stopping(); });
    GdkPixbuf *pixbuf = pixbuf_from_imagesource(chain.get(), 255, 255, 255, &progress);
    // A stop can come after the last row was converted; the finished pixbuf is then dropped, and
    // the caller gets null.
    if (pixbuf && Stopping()) {
        g_object_unref(pixbuf);
        return nullptr;
    }
    return pixbuf;
}
