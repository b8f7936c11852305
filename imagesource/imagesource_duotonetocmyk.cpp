// Colour and grey ink amounts to CMYK, integer-only.
#include "imagesource/imagesource_duotonetocmyk.h"

#include "imagesource/devicenvalue.h"
#include "imagesource/duotonesettings.h"
#include "support/cpufeatures.h"
#include "support/i18n.h"

// Amounts down to 0..16383 so that every product stays below 2^30. Unsigned, with the stride
// known for two samples, the loop vectorises (the quotients are those of the signed
// arithmetic); compiled once more for AVX2, twice as wide.
template <int STRIDE>
static inline __attribute__((always_inline)) void
amounts_to_cmyk(const ISDataType *src, int stride, ISDataType *dst, int width, const int *ink)
{
    if (STRIDE)
        stride = STRIDE;
    const unsigned cc = unsigned(ink[0]), cm = unsigned(ink[1]), cy = unsigned(ink[2]);
    const unsigned kk = unsigned(ink[3]);
    for (int x = 0; x < width; ++x) {
        unsigned a = src[0] >> 2;
        unsigned b = src[1] >> 2;
        dst[0] = ISDataType((a * cc) / 16383u);
        dst[1] = ISDataType((a * cm) / 16383u);
        dst[2] = ISDataType((a * cy) / 16383u);
        dst[3] = ISDataType((b * kk) / 16383u);
        src += stride;
        dst += 4;
    }
}

static void amounts_to_cmyk_baseline(const ISDataType *src, int stride, ISDataType *dst,
                                     int width, const int *ink)
{
    if (stride == 2)
        amounts_to_cmyk<2>(src, 2, dst, width, ink);
    else
        amounts_to_cmyk<0>(src, stride, dst, width, ink);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) static void
amounts_to_cmyk_avx2(const ISDataType *src, int stride, ISDataType *dst, int width, const int *ink)
{
    if (stride == 2)
        amounts_to_cmyk<2>(src, 2, dst, width, ink);
    else
        amounts_to_cmyk<0>(src, stride, dst, width, ink);
}
#endif

void ImageSource_DuoToneToCMYK::AmountsToCMYK(const ISDataType *src, int stride, ISDataType *dst,
                                              int width, const int ink[4], bool avx2)
{
#if defined(__x86_64__) || defined(__i386__)
    if (avx2 && cpu_has_avx2()) {
        amounts_to_cmyk_avx2(src, stride, dst, width, ink);
        return;
    }
#endif
    amounts_to_cmyk_baseline(src, stride, dst, width, ink);
}

ImageSource_DuoToneToCMYK::ImageSource_DuoToneToCMYK(ImageSource *upstream, DeviceNValue &c,
                                                     DeviceNValue &k)
    : ImageSource(upstream), source(upstream), colour(&c), black(&k), plate(nullptr)
{
    if (upstream->samplesperpixel < 2)
        throw N_("DuoToneToCMYK needs two samples per pixel!");
    type = IS_TYPE_CMYK;
    samplesperpixel = 4;
    // A profile from upstream would describe another colour space than this CMYK.
    embeddedprofile = nullptr;
    MakeRowBuffer();
}

ImageSource_DuoToneToCMYK::ImageSource_DuoToneToCMYK(ImageSource *upstream, DuoToneSettings &s)
    : ImageSource_DuoToneToCMYK(upstream, s.GetColour(), s.GetBlack())
{
    plate = &s.Plate;
}

ImageSource_DuoToneToCMYK::~ImageSource_DuoToneToCMYK()
{
    delete source;
}

ISDataType *ImageSource_DuoToneToCMYK::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    if (!source)
        throw N_("DuoToneToCMYK: the upstream was handed over");
    // Read through the checked access each fetch: an ink changed meanwhile takes effect.
    int cc = (*colour)[0], cm = (*colour)[1], cy = (*colour)[2];
    int kk = (*black)[3];
    // A plate view sets the other ink to nothing here, so every chain built from the
    // settings shows the same plate.
    if (plate && *plate == DUOTONE_PLATE_BLACK)
        cc = cm = cy = 0;
    else if (plate && *plate == DUOTONE_PLATE_COLOUR)
        kk = 0;
    const ISDataType *src = source->GetRow(row);
    const int ink[4] = {cc, cm, cy, kk};
    AmountsToCMYK(src, source->samplesperpixel, rowbuffer, width, ink, true);
    currentrow = row;
    return rowbuffer;
}

ImageSource *ImageSource_DuoToneToCMYK::ReplaceUpstream(ImageSource *replacement)
{
    if (replacement && (replacement->width != width || replacement->samplesperpixel < 2))
        throw N_("DuoToneToCMYK: the new upstream does not fit");
    ImageSource *old = source;
    source = replacement;
    currentrow = -1;
    return old;
}
