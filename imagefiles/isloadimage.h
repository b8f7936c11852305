// The one entry through which the program opens an image file: a reader is picked by the
// name's extension, and the GdkPixbuf reader takes whatever our own readers cannot.
#ifndef INKPAIR_ISLOADIMAGE_H
#define INKPAIR_ISLOADIMAGE_H

#include "imagesource/imagesource.h"

// A new source the caller owns; throws the GdkPixbuf reader's message when nothing reads it.
ImageSource *ISLoadImage(const char *filename);

#endif
