// The photo as it was, for comparing with its duotone: the working copy through its own
// profile (embedded, else the default of its colour space) to the display profile, the way
// the duotone reaches the display.
#ifndef INKPAIR_ORIGINALVIEW_H
#define INKPAIR_ORIGINALVIEW_H

#include <gdk-pixbuf/gdk-pixbuf.h>

class CachedImage;
class InkPair;
class ImageSource;
class TransformFactory;

// Takes the source into the chain it returns. Throws when no transform can be made; the
// source is then still the caller's. A null factory means the application's.
ImageSource *original_to_display(InkPair *app, ImageSource *source,
                                 TransformFactory *factory = nullptr);
// A new pixbuf of width x height, or null. Throws as chains do.
GdkPixbuf *original_picture(InkPair *app, CachedImage *image, int width, int height);

#endif
