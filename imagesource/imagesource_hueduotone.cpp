// RGB(A) to duotone ink amounts in one pass. Every step repeats the integer arithmetic of the
// staged hue and separation stages exactly; only the way each quotient is found differs.
#include "imagesource/imagesource_hueduotone.h"

#include <cstdint>
#include "imagesource/duotonesettings.h"
#include "support/i18n.h"

#if defined(__x86_64__) || defined(__i386__)
#define HUEDUOTONE_X86 1
#endif

namespace
{

#define KERNEL_INLINE inline __attribute__((always_inline))

// Pixels per pass of the index loop: its output stays in the first-level cache.
const int block = 256;

// floor(n / d) for 0 <= n < 2^30, 1 <= d, from a float estimate. The estimate is within one
// of the quotient wherever these quotients stay below 2^17; the remainder puts it right.
// A vector division is far cheaper than the integer one, which no x86 vector unit has.
KERNEL_INLINE int quotient(int n, int d, float estimate)
{
    int q = int(estimate);
    int rem = n - q * d;
    q -= rem < 0;
    q += rem >= d;
    return q;
}

// The colour and grey table indices of one pixel. Each step is the staged arithmetic, in a
// form without branches so that the loop around it vectorises.
template <int ALPHA>
KERNEL_INLINE void pixel_indices(int r, int g, int b, int a, int offset, uint16_t &ci,
                                 uint16_t &gi)
{
    // RGB to HSV. On ties of the maximum blue wins over green, green over red.
    int mx = r > g ? r : g;
    mx = mx > b ? mx : b;
    int mn = r < g ? r : g;
    mn = mn < b ? mn : b;
    int delta = mx - mn;
    bool bmax = b == mx;
    bool gmax = !bmax & (g == mx);
    int num = bmax ? r - g : (gmax ? b - r : g - b);
    int base = bmax ? 32768 : (gmax ? 16384 : 0);
    // (num * 8192) / delta truncates toward zero: the magnitude divides, the sign comes back.
    // Both operands are exact in a float, so the correctly rounded estimate can only round
    // up to the next whole number. A grey's hue is never used: no saturation, no chroma.
    int an = (num < 0 ? -num : num) << 13;
    int dd = delta > 0 ? delta : 1;
    int hq = quotient(an, dd, float(an) / float(dd));
    int hue = base + (num < 0 ? -hq : hq);
    hue += hue < 0 ? 49152 : 0;
    // The rotation.
    hue += offset;
    hue -= hue > 49151 ? 49152 : 0;
    // Saturation, up to 114681 before the clamp.
    int d4 = mx >> 2;
    d4 = d4 > 0 ? d4 : 1;
    int sn = delta * 16383;
    int sat = quotient(sn, d4, float(sn) / float(d4));
    sat = sat < 65535 ? sat : 65535;
    sat = mx > 4 ? sat : 0;

    // HSV back to RGB by the hue's six sectors; the chroma can reach 65536.
    int p = (sat >> 1) * (mx >> 1);
    int c = quotient(p, 16383, float(p) * (1.0f / 16383.0f));
    int t = (hue & 16383) - 8192;
    t = t < 0 ? -t : t;
    int xc = ((8192 - t) * c) >> 13;
    // One bit per sector: red takes the chroma in sectors 0 and 5, the smaller part in 1
    // and 4, and so on round the circle.
    int sector = 1 << (hue >> 13);
    int rr = (sector & 0x21) ? c : ((sector & 0x12) ? xc : 0);
    int gg = (sector & 0x06) ? c : ((sector & 0x09) ? xc : 0);
    int bb = (sector & 0x18) ? c : ((sector & 0x24) ? xc : 0);
    // Each sum stays at or below the maximum; only a chroma above it goes below 0.
    int m = mx - c;
    rr += m;
    gg += m;
    bb += m;
    rr = rr > 0 ? rr : 0;
    gg = gg > 0 ? gg : 0;
    bb = bb > 0 ? bb : 0;

    if (ALPHA) {
        // Over white: (v * a + 65535 * (65535 - a)) / 65535 is 65535 - a plus v * a / 65535,
        // and that quotient is exact in this shift form for every v * a up to 65535^2.
        uint32_t ua = uint32_t(a);
        uint32_t y;
        y = uint32_t(rr) * ua;
        rr = int(65535u - ua + ((y + 1u + (y >> 16)) >> 16));
        y = uint32_t(gg) * ua;
        gg = int(65535u - ua + ((y + 1u + (y >> 16)) >> 16));
        y = uint32_t(bb) * ua;
        bb = int(65535u - ua + ((y + 1u + (y >> 16)) >> 16));
    }

    // The separation: colour by how far red stands above the mean of green and blue, black by
    // the red or, where red does not stand out, the mean of all three.
    int e = (gg + bb) >> 1;
    int sum = rr + gg + bb;
    int mean = quotient(sum, 3, float(sum) * (1.0f / 3.0f));
    bool red = rr > e;
    ci = uint16_t(red ? rr - e : 0);
    gi = uint16_t(65535 - (red ? rr : mean));
}

// One row: the indices a block at a time, then the two table look-ups. STRIDE 0 takes the
// stride at run time; constant strides let the compiler vectorise the sample loads.
template <int STRIDE, int ALPHA>
KERNEL_INLINE void row_body(const ISDataType *src, int stride, int width, int offset,
                            const ISDataType *colour, const ISDataType *grey, ISDataType *dst)
{
    if (STRIDE)
        stride = STRIDE;
    uint16_t ci[block], gi[block];
    for (int x0 = 0; x0 < width; x0 += block) {
        int n = width - x0 < block ? width - x0 : block;
        const ISDataType *s = src + size_t(x0) * size_t(stride);
        for (int i = 0; i < n; ++i) {
            const ISDataType *px = s + i * stride;
            pixel_indices<ALPHA>(px[0], px[1], px[2], ALPHA ? px[3] : 0, offset, ci[i], gi[i]);
        }
        ISDataType *d = dst + size_t(x0) * 2;
        for (int i = 0; i < n; ++i) {
            d[2 * i] = colour[ci[i]];
            d[2 * i + 1] = grey[gi[i]];
        }
    }
}

typedef void (*RowFunction)(const ISDataType *src, int stride, int alphamode, int width,
                            int offset, const ISDataType *colour, const ISDataType *grey,
                            ISDataType *dst);

KERNEL_INLINE void dispatch_row(const ISDataType *src, int stride, int alphamode, int width,
                                int offset, const ISDataType *colour, const ISDataType *grey,
                                ISDataType *dst)
{
    if (alphamode == 1 && stride == 4)
        row_body<4, 1>(src, stride, width, offset, colour, grey, dst);
    else if (alphamode == 1)
        row_body<0, 1>(src, stride, width, offset, colour, grey, dst);
    else if (stride == 3)
        row_body<3, 0>(src, stride, width, offset, colour, grey, dst);
    else
        row_body<0, 0>(src, stride, width, offset, colour, grey, dst);
}

void row_baseline(const ISDataType *src, int stride, int alphamode, int width, int offset,
                  const ISDataType *colour, const ISDataType *grey, ISDataType *dst)
{
    dispatch_row(src, stride, alphamode, width, offset, colour, grey, dst);
}

#ifdef HUEDUOTONE_X86
// The same code once more, vectorised for AVX2; chosen at run time.
__attribute__((target("avx2"))) void row_avx2(const ISDataType *src, int stride, int alphamode,
                                              int width, int offset, const ISDataType *colour,
                                              const ISDataType *grey, ISDataType *dst)
{
    dispatch_row(src, stride, alphamode, width, offset, colour, grey, dst);
}
#endif

RowFunction row_function(ImageSource_HueDuoTone::Kernel kernel)
{
#ifdef HUEDUOTONE_X86
    if (kernel == ImageSource_HueDuoTone::KERNEL_AVX2)
        return row_avx2;
#endif
    (void)kernel;
    return row_baseline;
}

}

bool ImageSource_HueDuoTone::KernelAvailable(Kernel k)
{
    switch (k) {
    case KERNEL_AUTOMATIC:
    case KERNEL_BASELINE:
        return true;
    case KERNEL_AVX2:
#ifdef HUEDUOTONE_X86
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

int ImageSource_HueDuoTone::HueOffset(int rotation)
{
    // 64-bit so that no rotation overflows; 49152 units make the circle.
    long long units = (static_cast<long long>(rotation) * 49152) / 360;
    units %= 49152;
    if (units < 0)
        units += 49152;
    return int(units);
}

ImageSource_HueDuoTone::ImageSource_HueDuoTone(ImageSource *upstream,
                                               const DuoToneSettings &settings, Kernel k)
    : ImageSource(upstream), source(upstream), kernel(KERNEL_BASELINE),
      offset(HueOffset(settings.GetHueRotation())), alphamode(0)
{
    // The refusals of the staged stages, in their order: the HSV conversion takes RGB(A)
    // with three samples, the separation also wants the alpha sample flagged.
    if (STRIP_ALPHA(type) != IS_TYPE_RGB || samplesperpixel < 3)
        throw N_("HSV conversion can only take RGB(A) input");
    if (HAS_ALPHA(type) && samplesperpixel < 4)
        throw N_("DuoTone only supports RGB input!");
    if (HAS_ALPHA(type))
        alphamode = samplesperpixel == 4 ? 1 : 2;
    if (k == KERNEL_AUTOMATIC)
        k = KernelAvailable(KERNEL_AVX2) ? KERNEL_AVX2 : KERNEL_BASELINE;
    if (KernelAvailable(k))
        kernel = k;
    colourcurve = ToneCurve::Get(settings.GetColourGamma(), settings.GetColourContrast());
    greycurve = ToneCurve::Get(settings.GetGreyGamma(), settings.GetGreyContrast());
    type = IS_TYPE_DEVICEN;
    samplesperpixel = 2;
    // The upstream's profile describes RGB, not these ink amounts.
    embeddedprofile = nullptr;
    MakeRowBuffer();
}

ImageSource_HueDuoTone::~ImageSource_HueDuoTone()
{
    delete source;
}

ISDataType *ImageSource_HueDuoTone::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    const ISDataType *src = source->GetRow(row);
    const ISDataType *colour = colourcurve->data();
    const ISDataType *grey = greycurve->data();
    if (alphamode == 2) {
        for (int x = 0; x < width; ++x) {
            rowbuffer[2 * x] = colour[0];
            rowbuffer[2 * x + 1] = grey[65535];
        }
    } else {
        row_function(kernel)(src, source->samplesperpixel, alphamode, width, offset, colour,
                             grey, rowbuffer);
    }
    currentrow = row;
    return rowbuffer;
}
