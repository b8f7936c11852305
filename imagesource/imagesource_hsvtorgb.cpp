// HSV to RGB in integer arithmetic, by the six 8192-unit sectors of the hue.
#include "imagesource/imagesource_hsvtorgb.h"
#include "support/i18n.h"

// Each GetRow call pulls one HSV row from the upstream, converts it and returns the object's own
// buffer, so the samples last only until another row is requested. The constructor relabels the
// output as RGB while keeping an alpha flag. A throw there leaves the upstream undeleted, since
// the destructor does not run.
ImageSource_HSVToRGB::ImageSource_HSVToRGB(ImageSource *upstream)
    : ImageSource(upstream), source(upstream)
{
    if (STRIP_ALPHA(type) != IS_TYPE_HSV || samplesperpixel < 3)
        throw N_("HSV conversion only works with HSV or HSVA input!");
    type = HAS_ALPHA(type) ? IS_TYPE_RGBA : IS_TYPE_RGB;
    // Whatever profile came down the chain was not made for these samples.
    embeddedprofile = nullptr;
    MakeRowBuffer();
}

ImageSource_HSVToRGB::~ImageSource_HSVToRGB()
{
    delete source;
}

static inline ISDataType clamp16(int v)
{
    return ISDataType(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

static void hsv_to_rgb_row(const ISDataType *src, ISDataType *dst, int width, int spp)
{
    for (int x = 0; x < width; ++x) {
        int h = src[0], s = src[1], v = src[2];
        // Can reach 65536; the clamp below absorbs the overshoot.
        int c = ((s / 2) * (v / 2)) / 16383;
        // A triangle wave gives the middle component: t is the distance to the nearest odd
        // multiple of 8192, where xc equals c. Hue 0 gives t 8192 and xc 0; hue 4096 gives t 4096
        // and half of c.
        int t = (h % 16384) - 8192;
        if (t < 0)
            t = -t;
        int xc = ((8192 - t) * c) / 8192;
        int r, g, b;
        if (h <= 8191) {
            r = c; g = xc; b = 0;
        } else if (h <= 16383) {
            r = xc; g = c; b = 0;
        } else if (h <= 24575) {
            r = 0; g = c; b = xc;
        } else if (h <= 32767) {
            r = 0; g = xc; b = c;
        } else if (h <= 40959) {
            r = xc; g = 0; b = c;
        } else if (h <= 49151) {
            r = c; g = 0; b = xc;
        } else {
            r = g = b = 0;
        }
        // Rounding can leave c one above v: s 65535 with v 32766 gives c 32767 and m -1, so the
        // zero component needs the clamp.
        int m = v - c;
        dst[0] = clamp16(r + m);
        dst[1] = clamp16(g + m);
        dst[2] = clamp16(b + m);
        if (spp > 3)
            dst[3] = src[3];
        src += spp;
        dst += spp;
    }
}

ISDataType *ImageSource_HSVToRGB::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    if (source->type != IS_TYPE_HSV && source->type != IS_TYPE_HSVA)
        throw N_("Bad type - how did that happen?");
    const ISDataType *src = source->GetRow(row);
    hsv_to_rgb_row(src, rowbuffer, width, samplesperpixel);
    currentrow = row;
    return rowbuffer;
}
