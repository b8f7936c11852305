// The way to what needs GdkPixbuf (and with it GObject and GIO) in a conversion: the reader
// of the formats only GdkPixbuf's loaders know and the screen proof's PNG writer. They are a
// module of their own, loaded when first needed; a program or test that links them itself
// (the inkpair_gdkpixbuf library) hands them over with link_gdkpixbuf_module instead.
#ifndef INKPAIR_GDKPIXBUFMODULE_H
#define INKPAIR_GDKPIXBUFMODULE_H

#include "imagesource/imagesource.h"
#include "support/refcountptr.h"

class Progress;

// A new ImageSource_GdkPixbuf of the file (its throws).
ImageSource *load_with_gdkpixbuf(const char *filename);

// Renders the chain as the screen proof (white under transparency) and writes it as an RGB
// PNG (save_proof_png's throws); false when the progress asked to stop. The chain is let go
// once rendered. writerfault (set first) is true from then on, and while the module could not
// be loaded.
bool write_proof_png(RefCountPointer<ImageSource> &chain, const char *path, Progress *progress,
                     bool &writerfault);

// The entry points, which the module and the inkpair_gdkpixbuf library define.
extern "C" ImageSource *inkpair_gdkpixbuf_load(const char *filename);
extern "C" bool inkpair_proof_write(RefCountPointer<ImageSource> &chain, const char *path,
                                    Progress *progress, bool &writerfault);
struct GdkPixbufModule
{
    decltype(&inkpair_gdkpixbuf_load) load;
    decltype(&inkpair_proof_write) proof;
};
void link_gdkpixbuf_module(const GdkPixbufModule &entries);

#endif
