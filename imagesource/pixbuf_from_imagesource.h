// Renders the rows of an image source into an 8-bit RGB GdkPixbuf for display, compositing
// alpha onto a background colour; the last step of both previews.
#ifndef INKPAIR_PIXBUF_FROM_IMAGESOURCE_H
#define INKPAIR_PIXBUF_FROM_IMAGESOURCE_H

#include <gdk-pixbuf/gdk-pixbuf.h>
#include "imagesource/imagesource.h"
#include "imagesource/progress.h"

// Accepts grey, RGB, CMYK, grey + alpha and RGB + alpha; returns a pixbuf holding one
// reference for the caller, or none for an unhandled type or when the progress object
// stops (a given pixbuf then loses one reference). A given pixbuf is filled in place and
// must match the source's size. The source stays the caller's.
GdkPixbuf *pixbuf_from_imagesource(ImageSource *is, int bgr = 255, int bgg = 255, int bgb = 255,
                                   Progress *prog = nullptr, GdkPixbuf *pb = nullptr);

#endif
