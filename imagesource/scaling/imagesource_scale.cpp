// Nearest neighbour: output index k of n takes input k * m / n (truncating), so index 0
// maps to 0 and none leaves the input.
#include "imagesource/scaling/imagesource_scale.h"

#include <cstring>
#include "imagesource/scaling/scalingchecks.h"

ImageSource_HScale::ImageSource_HScale(ImageSource *upstream, int width)
    : ImageSource(upstream), source(upstream)
{
    scaling_check_sizes(upstream->width, width);
    this->width = width;
    xres = width * upstream->xres / upstream->width;
    MakeRowBuffer();
}

ImageSource_HScale::~ImageSource_HScale()
{
    delete source;
}

ImageSource *ImageSource_HScale::ReleaseUpstream()
{
    ImageSource *result = source;
    source = nullptr;
    return result;
}

// Walks x = i * m / n by whole and remainder steps, which gives the same index as the
// division without a divide per pixel and without overflowing at any size.
// SPP 0 means the count is only known at run time.
template <int SPP>
static void pick_pixels(ISDataType *dst, const ISDataType *src, int n, int m, int spp)
{
    if (SPP)
        spp = SPP;
    const long long whole = m / n, rest = m % n;
    long long x = 0, error = 0;
    for (int i = 0; i < n; ++i) {
        const ISDataType *p = src + x * spp;
        for (int s = 0; s < spp; ++s)
            dst[s] = p[s];
        dst += spp;
        x += whole;
        error += rest;
        if (error >= n) {
            error -= n;
            ++x;
        }
    }
}

ISDataType *ImageSource_HScale::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    const ISDataType *src = source->GetRow(row);
    switch (samplesperpixel) {
        case 1:
            pick_pixels<1>(rowbuffer, src, width, source->width, 1);
            break;
        case 3:
            pick_pixels<3>(rowbuffer, src, width, source->width, 3);
            break;
        default:
            pick_pixels<0>(rowbuffer, src, width, source->width, samplesperpixel);
            break;
    }
    currentrow = row;
    return rowbuffer;
}

ImageSource_VScale::ImageSource_VScale(ImageSource *upstream, int height)
    : ImageSource(upstream), source(upstream)
{
    scaling_check_sizes(upstream->height, height);
    this->height = height;
    yres = height * upstream->yres / upstream->height;
    // Vertical filters are meant to be read top to bottom, which is what they tell builders.
    randomaccess = false;
    MakeRowBuffer();
}

ImageSource_VScale::~ImageSource_VScale()
{
    delete source;
}

ISDataType *ImageSource_VScale::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    int srcrow = int(static_cast<long long>(row) * source->height / height);
    const ISDataType *src = source->GetRow(srcrow);
    memcpy(rowbuffer, src, size_t(width) * samplesperpixel * sizeof(ISDataType));
    currentrow = row;
    return rowbuffer;
}
