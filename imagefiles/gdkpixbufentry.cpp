// The GdkPixbuf module's entry points (imagefiles/gdkpixbufmodule.h).
#include "imagefiles/gdkpixbufmodule.h"
#include "imagefiles/imagesource_gdkpixbuf.h"
#include "imagefiles/proofsaver.h"
#include "imagesource/pixbuf_from_imagesource.h"

namespace
{

// Drops its reference on every way out, so a throw from save_proof_png does not leak the rendered
// image.
struct PixbufRef
{
    GdkPixbuf *pixbuf = nullptr;
    ~PixbufRef()
    {
        if (pixbuf)
            g_object_unref(pixbuf);
    }
};

}

extern "C" ImageSource *inkpair_gdkpixbuf_load(const char *filename)
{
    return new ImageSource_GdkPixbuf(filename);
}

extern "C" bool inkpair_proof_write(RefCountPointer<ImageSource> &chain, const char *path,
                                    Progress *progress, bool &writerfault)
{
    PixbufRef proof;
    proof.pixbuf = pixbuf_from_imagesource(chain.get(), 255, 255, 255, progress, nullptr);
    if (!proof.pixbuf)
        return false;
    chain = RefCountPointer<ImageSource>();
    // Raised before the save because a throw leaves no return value: the caller's flag then tells
    // a failed write from a failed render, which leaves it as it was.
    writerfault = true;
    save_proof_png(proof.pixbuf, path);
    return true;
}
