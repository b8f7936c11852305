// The screen proof's writer: a pixbuf as an 8-bit RGB PNG, written through our own stream so
// that a refused write keeps the system's reason and no message names a temporary file.
#ifndef INKPAIR_PROOFSAVER_H
#define INKPAIR_PROOFSAVER_H

#include <gdk-pixbuf/gdk-pixbuf.h>

// Throws WriteFailure when the system refuses the file, else the encoder's message (kept
// until the next call on this thread).
void save_proof_png(GdkPixbuf *pixbuf, const char *path);

#endif
