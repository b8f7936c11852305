// Chooses a one-dimensional filter per direction and wraps a source in them: the main
// window's reduced working copy (Automatic) and its full-size coarse preview (Fast).
#ifndef INKPAIR_SCALEIMAGESOURCE_H
#define INKPAIR_SCALEIMAGESOURCE_H

#include "imagesource/imagesource.h"

enum IS_ScalingMethod {
    IS_SCALING_AUTOMATIC = 0,
    IS_SCALING_FAST = 1,
    IS_SCALING_BILINEAR = 2,
    IS_SCALING_LANCZOSSINC = 3,
    IS_SCALING_DOWNSAMPLE = 5,
    IS_SCALING_MAX = 6  // size of the method table
};

struct ScalingMethodDescription
{
    const char *Name;         // untranslated; nullptr for a code that names no filter
    const char *Description;
};

// Indexed by method code; row 4 is empty.
extern const ScalingMethodDescription ScalingMethods[IS_SCALING_MAX];

// -1 when this direction keeps its size, otherwise the method code whose filter to build.
int ChooseScalingMethod(int sourcesize, int targetsize, int method);

// Takes ownership of source and returns the outermost filter (source itself when neither
// size changes). On failure nothing is kept: the caller still owns source.
ImageSource *ScaleImageSource(ImageSource *source, int width, int height, int method);

#endif
