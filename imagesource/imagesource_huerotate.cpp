// Hue rotation over HSV rows: 49152 hue units make the full circle.
#include "imagesource/imagesource_huerotate.h"
#include "support/i18n.h"

ImageSource_HueRotate::ImageSource_HueRotate(ImageSource *upstream, int rotation)
    : ImageSource(upstream), source(upstream), offset(0)
{
    if (STRIP_ALPHA(type) != IS_TYPE_HSV || samplesperpixel < 1)
        throw N_("Hue rotation only works with HSV data!");
    // 64-bit so that no rotation overflows; folding into one turn keeps every rotated hue
    // in range (for 0..359 degrees this changes nothing).
    long long units = (static_cast<long long>(rotation) * 49152) / 360;
    units %= 49152;
    if (units < 0)
        units += 49152;
    offset = int(units);
    MakeRowBuffer();
}

ImageSource_HueRotate::~ImageSource_HueRotate()
{
    delete source;
}

ISDataType *ImageSource_HueRotate::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    if (type != IS_TYPE_HSV && type != IS_TYPE_HSVA)
        throw N_("ImageSource_HueRotate: Bad image type!");
    const ISDataType *src = source->GetRow(row);
    int spp = samplesperpixel;
    ISDataType *dst = rowbuffer;
    for (int x = 0; x < width; ++x) {
        int hue = src[0] + offset;
        if (hue > 49151)
            hue -= 49152;
        dst[0] = ISDataType(hue);
        for (int s = 1; s < spp; ++s)
            dst[s] = src[s];
        src += spp;
        dst += spp;
    }
    currentrow = row;
    return rowbuffer;
}
