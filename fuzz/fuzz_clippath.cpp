// Fuzz target: the clipping path's conversion on arbitrary Photoshop resource blocks (they
// come from the images' files).
#include <cstddef>
#include <cstdint>
#include "imagefiles/clippath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    clip_path_operators(data, size, 612.0, 792.0);
    return 0;
}
