// Image source over a GdkPixbuf: reads every format the installed GdkPixbuf loaders know
// (the fallback for files our own readers do not handle) or wraps a pixbuf that exists.
#ifndef INKPAIR_IMAGESOURCE_GDKPIXBUF_H
#define INKPAIR_IMAGESOURCE_GDKPIXBUF_H

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <utility>
#include <vector>
#include "imagesource/imagesource.h"

class ImageSource_GdkPixbuf : public ImageSource
{
public:
    // Throws the loader's own message when the file cannot be read at all. A file the
    // loader delivers only part of opens with the missing rows in its report (served blank).
    ImageSource_GdkPixbuf(const char *filename);
    // Takes a reference of its own to the pixbuf.
    ImageSource_GdkPixbuf(GdkPixbuf *pixbuf);
    ~ImageSource_GdkPixbuf() override;
    ISDataType *GetRow(int row) override;
private:
    // greyfile: the file itself says its pixels are grey, whatever its profile.
    void Setup(bool greyfile);
    void TakeResolution();
    bool PixelsAreGrey() const;
    bool Blank(int row) const;
    GdkPixbuf *pixbuf;
    int rowstride;
    const guchar *pixels;
    bool hasalpha;
    bool grey;       // served from the red samples (the loaders hand grey out as R = G = B)
    int channels;    // bytes per pixel in the pixbuf
    std::vector<std::pair<int, int> > blank; // damaged rows, 0 = top, served blank
};

#endif
