// Alpha flattening: colour composited over the background by the alpha sample (65535 opaque).
#include "imagesource/imagesource_flatten.h"

#include <cstdint>
#include "support/i18n.h"

ImageSource_Flatten::ImageSource_Flatten(ImageSource *upstream)
    : ImageSource(upstream), source(upstream), hasalpha(HAS_ALPHA(upstream->type))
{
    if (hasalpha) {
        // The alpha is the last sample: a pixel claiming none would be read before its start.
        if (samplesperpixel < 1)
            throw N_("ImageSource_Flatten: no alpha sample to remove!");
        type = STRIP_ALPHA(type);
        --samplesperpixel;
        MakeRowBuffer();
    }
}

ImageSource_Flatten::~ImageSource_Flatten()
{
    delete source;
}

ISDataType *ImageSource_Flatten::GetRow(int row)
{
    if (!hasalpha)
        return source->GetRow(row);
    if (row == currentrow)
        return rowbuffer;
    const ISDataType *src = source->GetRow(row);
    const int spp = samplesperpixel;
    ISDataType *dst = rowbuffer;
    // Products reach 65535 * 65535, beyond a signed 32-bit int.
    if (spp == 1 || spp == 3) {
        // Toward 65535: white for RGB (for grey, whose 0 is white, this is black).
        for (int x = 0; x < width; ++x) {
            uint32_t a = src[spp];
            uint32_t bg = 65535u * (65535u - a);
            for (int s = 0; s < spp; ++s)
                dst[s] = ISDataType((src[s] * a + bg) / 65535u);
            src += spp + 1;
            dst += spp;
        }
    } else {
        // CMYK and any other ink samples: transparent means no ink.
        for (int x = 0; x < width; ++x) {
            uint32_t a = src[spp];
            for (int s = 0; s < spp; ++s)
                dst[s] = ISDataType((src[s] * a) / 65535u);
            src += spp + 1;
            dst += spp;
        }
    }
    currentrow = row;
    return rowbuffer;
}
