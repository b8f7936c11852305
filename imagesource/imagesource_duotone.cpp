// The duotone separation of RGB into colour-ink and black-ink amounts.
#include "imagesource/imagesource_duotone.h"

#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_flatten.h"
#include "imagesource/tonecurve.h"
#include "support/i18n.h"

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
    colourcurve = ToneCurve::Get(colourgamma, colourcontrast);
    greycurve = ToneCurve::Get(greygamma, greycontrast);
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
    const ISDataType *colour = colourcurve->data();
    const ISDataType *grey = greycurve->data();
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
