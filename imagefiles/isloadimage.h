// The one entry through which the program opens an image file: a reader is picked by the
// name's extension, and the GdkPixbuf reader takes whatever our own readers cannot.
#ifndef INKPAIR_ISLOADIMAGE_H
#define INKPAIR_ISLOADIMAGE_H

#include <memory>
#include "imagesource/imagesource.h"

class ReaderReport;

// A new source the caller owns; throws the GdkPixbuf reader's message when nothing reads it.
// With more than one decode thread a JPEG file with suitable restart markers is decoded on
// that many threads (the same rows), or on markerthreads where that is given and the file
// is cut at its restart markers. page (from 1) is the page of a document to read; a file
// without that page, or whose other pages cannot be read, is refused (reader_refuse_page).
ImageSource *ISLoadImage(const char *filename, int decodethreads = 1, int markerthreads = 0,
                         int page = 1);

// The damage of the whole file: every row read once, in order, by one decoder, so that a
// file damaged in several places reports the same rows however far a conversion got, on
// any number of cores. Null when the file cannot be read at all.
std::shared_ptr<ReaderReport> ISReadDamage(const char *filename, int page = 1);

// A reader's image as it is to be shown: turned by the orientation its file gives, with the
// clipping paths of its Photoshop block turned too; the source itself when it needs no
// turn. Takes ownership of the source. ISLoadImage applies it to every image.
ImageSource *ISUpright(ImageSource *source);

#endif
