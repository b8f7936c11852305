// Scaling a large pixbuf for the screen on several threads: the same pixels as
// gdk_pixbuf_scale_simple, with the rows of the result shared among the cores, so that
// fitting a 24-megapixel preview into the window does not hold up the main loop.
#ifndef INKPAIR_PARALLELSCALE_H
#define INKPAIR_PARALLELSCALE_H

#include <gdk-pixbuf/gdk-pixbuf.h>

// A new pixbuf the caller owns, or null as gdk_pixbuf_scale_simple gives it.
GdkPixbuf *scale_pixbuf_parallel(const GdkPixbuf *source, int width, int height,
                                 GdkInterpType interp);

#endif
