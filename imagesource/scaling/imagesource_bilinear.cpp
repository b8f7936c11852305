// Bilinear blend between input c = k * m / n and the next one (the last input repeats at
// the far edge); positions are not centred on pixels, so output 0 is input 0 exactly.
#include "imagesource/scaling/imagesource_bilinear.h"

#include <cstring>
#include "imagesource/scaling/scalingchecks.h"

ImageSource_HBilinear::ImageSource_HBilinear(ImageSource *upstream, int width)
    : ImageSource(upstream), source(upstream)
{
    scaling_check_sizes(upstream->width, width);
    this->width = width;
    xres = width * upstream->xres / upstream->width;
    MakeRowBuffer();
}

ImageSource_HBilinear::~ImageSource_HBilinear()
{
    delete source;
}

ImageSource *ImageSource_HBilinear::ReleaseUpstream()
{
    ImageSource *result = source;
    source = nullptr;
    return result;
}

ISDataType *ImageSource_HBilinear::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    const ISDataType *src = source->GetRow(row);
    const int m = source->width;
    const int spp = samplesperpixel;
    ISDataType *dst = rowbuffer;
    for (int i = 0; i < width; ++i) {
        long long product = static_cast<long long>(i) * m;
        long long c = product / width;
        // The fraction is single precision. Once the product has more bits than a float
        // holds it can land just outside [0, 1], where the blend would leave the range
        // of its two inputs and wrap round in 16 bits.
        float t = float(product) / width - c;
        if (t < 0.0f)
            t = 0.0f;
        else if (t > 1.0f)
            t = 1.0f;
        long long c1 = c + 1 < m ? c + 1 : c;
        const ISDataType *a = src + c * spp;
        const ISDataType *b = src + c1 * spp;
        for (int s = 0; s < spp; ++s) {
            double v = (1.0 - t) * a[s] + double(t) * b[s];
            dst[s] = ISDataType(v);
        }
        dst += spp;
    }
    currentrow = row;
    return rowbuffer;
}

ImageSource_VBilinear::ImageSource_VBilinear(ImageSource *upstream, int height)
    : ImageSource(upstream), source(upstream), heldrownumber(-1)
{
    scaling_check_sizes(upstream->height, height);
    this->height = height;
    yres = height * upstream->yres / upstream->height;
    // Read top to bottom, each upstream row is copied once.
    randomaccess = false;
    heldrow.resize(size_t(width) * samplesperpixel);
    MakeRowBuffer();
}

ImageSource_VBilinear::~ImageSource_VBilinear()
{
    delete source;
}

ISDataType *ImageSource_VBilinear::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    const int m = source->height;
    long long product = static_cast<long long>(row) * m;
    int c = int(product / height);
    if (c != heldrownumber) {
        const ISDataType *src = source->GetRow(c);
        memcpy(heldrow.data(), src, heldrow.size() * sizeof(ISDataType));
        heldrownumber = c;
    }
    const ISDataType *next = source->GetRow(c + 1 < m ? c + 1 : c);
    double t = double(product) / height - c;
    const size_t count = heldrow.size();
    for (size_t s = 0; s < count; ++s) {
        double v = (1.0 - t) * heldrow[s] + t * next[s];
        rowbuffer[s] = ISDataType(v);
    }
    currentrow = row;
    return rowbuffer;
}
