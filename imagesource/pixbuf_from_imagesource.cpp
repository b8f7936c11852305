// Image source to display pixbuf: 16-bit samples to their high bytes, grey and CMYK as the
// ink they stand for, alpha over a background.
#include "imagesource/pixbuf_from_imagesource.h"

#include "support/debug.h"
#include "support/i18n.h"

static inline int clamp_byte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// One row into pixbuf memory; n is the pixbuf's channel count (a fourth channel is opaque).
static void convert_row(const ISDataType *src, guchar *dst, int width, int type, int n,
                        const int bg[3])
{
    for (int x = 0; x < width; ++x) {
        int r, g, b;
        switch (type) {
        case IS_TYPE_GREY:
            // Grey is ink: 0 shows white.
            r = g = b = 255 - (src[0] >> 8);
            src += 1;
            break;
        case IS_TYPE_RGB:
            r = src[0] >> 8;
            g = src[1] >> 8;
            b = src[2] >> 8;
            src += 3;
            break;
        case IS_TYPE_CMYK: {
            int k = src[3] >> 8;
            r = clamp_byte(255 - (src[0] >> 8) - k);
            g = clamp_byte(255 - (src[1] >> 8) - k);
            b = clamp_byte(255 - (src[2] >> 8) - k);
            src += 4;
            break;
        }
        case IS_TYPE_GREYA: {
            // Only the grey is ink (0 white); alpha is 65535 opaque as everywhere.
            int v = 255 - (src[0] >> 8);
            int a = src[1] >> 8;
            r = (v * a + (255 - a) * bg[0]) / 255;
            g = (v * a + (255 - a) * bg[1]) / 255;
            b = (v * a + (255 - a) * bg[2]) / 255;
            src += 2;
            break;
        }
        default: { // IS_TYPE_RGBA
            int a = src[3] >> 8;
            r = ((src[0] >> 8) * a + (255 - a) * bg[0]) / 255;
            g = ((src[1] >> 8) * a + (255 - a) * bg[1]) / 255;
            b = ((src[2] >> 8) * a + (255 - a) * bg[2]) / 255;
            src += 4;
            break;
        }
        }
        dst[0] = guchar(r);
        dst[1] = guchar(g);
        dst[2] = guchar(b);
        if (n > 3)
            dst[3] = 255;
        dst += n;
    }
}

GdkPixbuf *pixbuf_from_imagesource(ImageSource *is, int bgr, int bgg, int bgb, Progress *prog,
                                   GdkPixbuf *pb)
{
    if (!is)
        return nullptr;
    switch (is->type) {
    case IS_TYPE_GREY:
    case IS_TYPE_RGB:
    case IS_TYPE_CMYK:
    case IS_TYPE_GREYA:
    case IS_TYPE_RGBA:
        break;
    default:
        Debug[2] << "pixbuf_from_imagesource: unhandled type - bailing out..." << std::endl;
        return nullptr;
    }
    // Rows are read at the type's own stride; a source claiming otherwise would be overrun.
    static const int needed[] = {0, 0, 1, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 4};
    if (is->samplesperpixel != needed[is->type]) {
        Debug[2] << "pixbuf_from_imagesource: " << is->samplesperpixel
                 << " samples per pixel do not fit type " << is->type << std::endl;
        return nullptr;
    }
    if (pb) {
        if (gdk_pixbuf_get_width(pb) != is->width || gdk_pixbuf_get_height(pb) != is->height)
            throw N_("Pixbuf's dimensions must match that of ImageSource!");
    } else {
        Debug[3] << "pixbuf_from_imagesource: Converting image of type " << is->type << std::endl;
        if (is->width <= 0 || is->height <= 0)
            return nullptr;
        pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, is->width, is->height);
        if (!pb)
            return nullptr;
    }

    // Out-of-range background components would wrap in the bytes.
    const int bg[3] = {clamp_byte(bgr), clamp_byte(bgg), clamp_byte(bgb)};
    const int n = gdk_pixbuf_get_n_channels(pb);
    const int rowstride = gdk_pixbuf_get_rowstride(pb);
    guchar *pixels = gdk_pixbuf_get_pixels(pb);
    const int type = is->type;
    const int height = is->height;
    int step = height / 100;
    if (step == 0)
        step = 1;
    for (int r = 0; r < height; ++r) {
        const ISDataType *src = is->GetRow(r);
        convert_row(src, pixels + size_t(r) * size_t(rowstride), is->width, type, n, bg);
        if ((r % step) == 0 && prog && !prog->DoProgress(r, height)) {
            g_object_unref(pb);
            return nullptr;
        }
    }
    return pb;
}
