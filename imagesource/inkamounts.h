// The two ink amounts (colour, grey) of every pixel of a rendered picture, kept so that the
// ink under the pointer can be read at full resolution after the render has finished.
#ifndef INKPAIR_INKAMOUNTS_H
#define INKPAIR_INKAMOUNTS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include "imagesource/imagesource_types.h"

class InkAmounts
{
public:
    // Throws std::bad_alloc when the picture does not fit in memory.
    InkAmounts(int width, int height);
    // Rows outside the picture are ignored; stride is the samples per pixel of src.
    void StoreRow(int row, const ISDataType *src, int stride);
    // Coordinates are clamped to the picture. False when that row was never stored.
    bool GetAmounts(int x, int y, int &colour, int &grey) const;
    int width;
    int height;
private:
    std::unique_ptr<uint16_t[]> samples;   // colour, grey per pixel; rows filled when stored
    std::unique_ptr<bool[]> stored;
};

#endif
