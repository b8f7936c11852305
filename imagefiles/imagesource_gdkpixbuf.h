// Image source over a GdkPixbuf: reads every format the installed GdkPixbuf loaders know
// (the fallback for files our own readers do not handle) or wraps a pixbuf that exists.
#ifndef INKPAIR_IMAGESOURCE_GDKPIXBUF_H
#define INKPAIR_IMAGESOURCE_GDKPIXBUF_H

#include <gdk-pixbuf/gdk-pixbuf.h>
#include "imagesource/imagesource.h"

class ImageSource_GdkPixbuf : public ImageSource
{
public:
    // Throws the loader's own message when the file cannot be read.
    ImageSource_GdkPixbuf(const char *filename);
    // Takes a reference of its own to the pixbuf.
    ImageSource_GdkPixbuf(GdkPixbuf *pixbuf);
    ~ImageSource_GdkPixbuf() override;
    ISDataType *GetRow(int row) override;
private:
    void Setup();
    void TakeEmbeddedProfile();
    GdkPixbuf *pixbuf;
    int rowstride;
    const guchar *pixels;
    bool hasalpha;
};

#endif
