// Reducing an image the way the window's working copy is reduced (the Automatic filter of
// imagesource/scaling/scaleimagesource.h), on several threads: each makes bands of output
// rows from a reader of its own, so that the reduction of a kept 24-megapixel image costs a
// few milliseconds instead of a pass on one core.
#ifndef INKPAIR_BANDDOWNSAMPLE_H
#define INKPAIR_BANDDOWNSAMPLE_H

#include <functional>
#include "imagesource/imagesource.h"

// A new reader of the same image on every call, safe to call and to read on several threads
// at once (one reader each), its rows in any order: the source cache's readers are.
typedef std::function<ImageSource *()> BandReaderMaker;

// The image reduced to width x height, held in memory, a new source the caller owns: the
// rows of ScaleImageSource(open(), width, height, IS_SCALING_AUTOMATIC) bit for bit, with
// its description (resolution, profile). A size that enlarges is made on one thread. When
// stop says so the work ends within a band and ABORT_MESSAGE is thrown; the readers'
// failures pass out.
ImageSource *downsample_in_bands(const BandReaderMaker &open, int width, int height, int workers,
                                 const std::function<bool()> &stop = nullptr);

#endif
