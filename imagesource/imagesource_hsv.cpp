// RGB to HSV in integer arithmetic: hue 0..49151 (8192 units per 60 degrees), saturation
// and value 0..65535.
#include "imagesource/imagesource_hsv.h"
#include "support/i18n.h"

// Converts each upstream row into its own buffer, passing alpha through, and answers a repeated
// request for the same row from that buffer. The sample count stays the upstream's, so one stride
// serves both rows. The upstream is deleted by the destructor, hence a constructor that throws
// leaves it with the caller.
ImageSource_HSV::ImageSource_HSV(ImageSource *upstream) : ImageSource(upstream), source(upstream)
{
    if (STRIP_ALPHA(type) != IS_TYPE_RGB || samplesperpixel < 3)
        throw N_("HSV conversion can only take RGB(A) input");
    type = HAS_ALPHA(type) ? IS_TYPE_HSVA : IS_TYPE_HSV;
    // An RGB profile does not describe HSV samples.
    embeddedprofile = nullptr;
    MakeRowBuffer();
}

ImageSource_HSV::~ImageSource_HSV()
{
    delete source;
}

static void rgb_to_hsv_row(const ISDataType *src, ISDataType *dst, int width, int spp)
{
    for (int x = 0; x < width; ++x) {
        int r = src[0], g = src[1], b = src[2];
        int max = r, min = r;
        if (g > max) max = g;
        if (b > max) max = b;
        if (g < min) min = g;
        if (b < min) min = b;
        int delta = max - min;
        int hue = 0;
        // Greys have no hue and keep 0, which also avoids dividing by zero.
        if (delta != 0) {
            // Later tests overwrite earlier ones: on ties blue wins over green, green over red.
            if (max == r)
                hue = ((g - b) * 8192) / delta;
            if (max == g)
                hue = ((b - r) * 8192) / delta + 16384;
            if (max == b)
                hue = ((r - g) * 8192) / delta + 32768;
            // Only the red case goes negative: 65535, 0, 32768 gives -4096, which wraps to 45056.
            if (hue < 0)
                hue += 49152;
        }
        int sat = 0;
        if (max > 4) {
            // Scaling by 16383 keeps the product within a signed 32-bit int. Because max / 4
            // truncates, the quotient can overshoot: max 7 with delta 7 gives 114681, hence the
            // clamp.
            sat = (delta * 16383) / (max / 4);
            if (sat > 65535)
                sat = 65535;
        }
        dst[0] = ISDataType(hue);
        dst[1] = ISDataType(sat);
        dst[2] = ISDataType(max);
        if (spp > 3)
            dst[3] = src[3];
        src += spp;
        dst += spp;
    }
}

ISDataType *ImageSource_HSV::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    if (type != IS_TYPE_HSV && type != IS_TYPE_HSVA)
        throw N_("Bad type - how did that happen?");
    ISDataType *src = source->GetRow(row);
    rgb_to_hsv_row(src, rowbuffer, width, samplesperpixel);
    // Set only after the conversion, so if the upstream throws, currentrow still names the row the
    // buffer holds.
    currentrow = row;
    return rowbuffer;
}
