// The kept ink amounts of a rendered picture.
#include "imagesource/inkamounts.h"

InkAmounts::InkAmounts(int w, int h)
    : width(w > 0 ? w : 0), height(h > 0 ? h : 0),
      // Left unset: each row is written as a render passes it, and a picture of many
      // megapixels need not be cleared first.
      samples(new uint16_t[size_t(width) * size_t(height) * 2]),
      stored(new bool[size_t(height)]())
{
}

void InkAmounts::StoreRow(int row, const ISDataType *src, int stride)
{
    if (row < 0 || row >= height || !src)
        return;
    uint16_t *dst = &samples[size_t(row) * size_t(width) * 2];
    for (int x = 0; x < width; ++x) {
        dst[0] = src[0];
        dst[1] = src[1];
        src += stride;
        dst += 2;
    }
    stored[row] = true;
}

bool InkAmounts::GetAmounts(int x, int y, int &colour, int &grey) const
{
    if (width < 1 || height < 1)
        return false;
    x = x < 0 ? 0 : x >= width ? width - 1 : x;
    y = y < 0 ? 0 : y >= height ? height - 1 : y;
    if (!stored[y])
        return false;
    const uint16_t *p = &samples[(size_t(y) * size_t(width) + size_t(x)) * 2];
    colour = p[0];
    grey = p[1];
    return true;
}
