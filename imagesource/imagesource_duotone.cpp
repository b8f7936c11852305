// The duotone separation of RGB into colour-ink and black-ink amounts.
#include "imagesource/imagesource_duotone.h"

#include <cmath>
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_flatten.h"
#include "support/i18n.h"

// One ink amount from its 16-bit input: (d / 65535) ^ gamma, scaled back to 16 bits keeping
// the low 16 bits, times the contrast, saturating at full ink.
static ISDataType shaped_amount(int d, double gamma, double contrast)
{
    double x = pow(d / 65535.0, gamma) * 65535.0;
    // Outside the int range (only with a gamma below 0) the conversion itself would be
    // undefined; the hardware yields 0x80000000 there, whose low 16 bits are 0.
    int a = 0;
    if (x > -2147483648.0 && x < 2147483648.0)
        a = int(x) & 0xFFFF;
    double c = a * contrast;
    // A negative contrast would wrap to nearly full ink; NaN falls through to no ink.
    if (c >= 65535.0)
        return 65535;
    if (c > 0.0)
        return ISDataType(int(c));
    return 0;
}

static void fill_curve(std::vector<ISDataType> &curve, double gamma, double contrast)
{
    curve.resize(65536);
    for (int d = 0; d < 65536; ++d)
        curve[d] = shaped_amount(d, gamma, contrast);
}

ImageSource_DuoTone::ImageSource_DuoTone(ImageSource *upstream, const DuoToneSettings &settings)
    : ImageSource(upstream), source(upstream), greygamma(settings.GetGreyGamma()),
      colourgamma(settings.GetColourGamma()), greycontrast(settings.GetGreyContrast()),
      colourcontrast(settings.GetColourContrast())
{
    // Three colour samples, and the alpha after them when flagged: the flattener drops one.
    if (STRIP_ALPHA(upstream->type) != IS_TYPE_RGB
        || upstream->samplesperpixel < (HAS_ALPHA(upstream->type) ? 4 : 3))
        throw N_("DuoTone only supports RGB input!");
    // Everything that can fail comes before the wrap: once the upstream sits inside the
    // flattener, a throw here would destroy the caller's source with it.
    fill_curve(colourcurve, colourgamma, colourcontrast);
    fill_curve(greycurve, greygamma, greycontrast);
    type = IS_TYPE_DEVICEN;
    samplesperpixel = 2;
    // The upstream's profile describes RGB, not these ink amounts.
    embeddedprofile = nullptr;
    MakeRowBuffer();
    // Transparent areas become white and so receive no ink.
    if (HAS_ALPHA(upstream->type))
        source = new ImageSource_Flatten(upstream);
}

ImageSource_DuoTone::~ImageSource_DuoTone()
{
    delete source;
}

ISDataType *ImageSource_DuoTone::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    const ISDataType *src = source->GetRow(row);
    const int stride = source->samplesperpixel;
    const ISDataType *colour = colourcurve.data();
    const ISDataType *grey = greycurve.data();
    ISDataType *dst = rowbuffer;
    for (int x = 0; x < width; ++x) {
        int r = src[0], g = src[1], b = src[2];
        int e = (g + b) / 2;
        int hi, lo;
        if (r > e) {
            hi = r;
            lo = e;
        } else {
            hi = lo = (r + g + b) / 3;
        }
        dst[0] = colour[hi - lo];
        dst[1] = grey[65535 - hi];
        src += stride;
        dst += 2;
    }
    currentrow = row;
    return rowbuffer;
}
