// RGB(A) to duotone ink amounts in one pass. Every step repeats the integer arithmetic of the
// staged hue and separation stages exactly; only the way each quotient is found differs.
#include "imagesource/imagesource_hueduotone.h"

#include <cstdint>
#include <cstring>
#include "imagesource/duotonesettings.h"
#include "support/cpufeatures.h"
#include "support/i18n.h"

#if defined(__x86_64__) || defined(__i386__)
#define HUEDUOTONE_X86 1
#endif

// Vectors wider than the baseline's only ever live inside the AVX2 function, where they are
// inlined: the calling convention the warning is about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{

#define KERNEL_INLINE inline __attribute__((always_inline))

// N pixels at a time in the compiler's vector types: one code for both kernels, four lanes
// of SSE2 in the baseline, eight of AVX2 in the other.
template <int N> struct Vectors;
template <> struct Vectors<4>
{
    typedef int32_t I __attribute__((vector_size(16)));
    typedef uint32_t U __attribute__((vector_size(16)));
    typedef float F __attribute__((vector_size(16)));
};
template <> struct Vectors<8>
{
    typedef int32_t I __attribute__((vector_size(32)));
    typedef uint32_t U __attribute__((vector_size(32)));
    typedef float F __attribute__((vector_size(32)));
};

// Pixels per pass: the sample and index arrays stay in the first-level cache.
const int block = 256;

template <int N> struct Pixels
{
    typedef typename Vectors<N>::I I;
    typedef typename Vectors<N>::U U;
    typedef typename Vectors<N>::F F;

    // Comparisons give -1 for true, 0 for false: masks for these.
    static KERNEL_INLINE I select(I mask, I a, I b)
    {
        return mask ? a : b;
    }

    static KERNEL_INLINE I vmax(I a, I b)
    {
        return a > b ? a : b;
    }

    static KERNEL_INLINE I vmin(I a, I b)
    {
        return a < b ? a : b;
    }

    static KERNEL_INLINE F to_float(I v)
    {
        return __builtin_convertvector(v, F);
    }

    // floor(n / d) for 0 <= n < 2^30, 1 <= d, from a float estimate. Wherever these
    // quotients stay below 2^17 the estimate is within one of the quotient; the remainder
    // puts it right. Vector units divide floats but no integers.
    template <class Divisor> static KERNEL_INLINE I quotient(I n, Divisor d, F estimate)
    {
        I q = __builtin_convertvector(estimate, I);
        I rem = n - q * d;
        q += rem < 0;
        q -= rem >= d;
        return q;
    }

    static KERNEL_INLINE I load(const int32_t *p)
    {
        I v;
        memcpy(&v, p, sizeof(v));
        return v;
    }

    static KERNEL_INLINE void store(int32_t *p, I v)
    {
        memcpy(p, &v, sizeof(v));
    }

    // The colour and grey table indices of N pixels: each step is the staged integer
    // arithmetic, without branches.
    template <int ALPHA>
    static KERNEL_INLINE void indices(I r, I g, I b, I a, int offset, I &ci, I &gi)
    {
        // RGB to HSV. On ties of the maximum blue wins over green, green over red.
        I mx = vmax(vmax(r, g), b);
        I mn = vmin(vmin(r, g), b);
        I delta = mx - mn;
        I bmax = b == mx;
        I gmax = ~bmax & (g == mx);
        I num = select(bmax, r - g, select(gmax, b - r, g - b));
        I base = (bmax & 32768) | (gmax & 16384);
        // (num * 8192) / delta truncates toward zero: the magnitude divides, the sign comes
        // back. Both operands are exact in a float, so the correctly rounded quotient can
        // only be one too high, never low. A grey's hue does not matter: no saturation, no
        // chroma.
        I neg = num < 0;
        I an = select(neg, -num, num) << 13;
        I dd = select(delta > 0, delta, delta + 1);
        I hq = __builtin_convertvector(to_float(an) / to_float(dd), I);
        hq += an - hq * dd < 0;
        I hue = base + select(neg, -hq, hq);
        hue += (hue < 0) & 49152;
        // The rotation.
        hue += offset;
        hue -= (hue > 49151) & 49152;
        // Saturation, up to 114681 before the clamp.
        I d4 = mx >> 2;
        d4 = select(d4 > 0, d4, d4 + 1);
        I sn = delta * 16383;
        I sat = quotient(sn, d4, to_float(sn) / to_float(d4));
        sat = select(sat < 65535, sat, sat - sat + 65535);
        sat &= mx > 4;

        // HSV back to RGB by the hue's six sectors; the chroma can reach 65536.
        I p = (sat >> 1) * (mx >> 1);
        I c = quotient(p, 16383, to_float(p) * (1.0f / 16383.0f));
        I t = (hue & 16383) - 8192;
        t = select(t < 0, -t, t);
        I xc = ((8192 - t) * c) >> 13;
        I sector = hue >> 13;
        I s0 = sector == 0, s1 = sector == 1, s2 = sector == 2;
        I s3 = sector == 3, s4 = sector == 4, s5 = sector == 5;
        I rr = ((s0 | s5) & c) | ((s1 | s4) & xc);
        I gg = ((s1 | s2) & c) | ((s0 | s3) & xc);
        I bb = ((s3 | s4) & c) | ((s2 | s5) & xc);
        // Each sum stays at or below the maximum; only a chroma above it goes below 0.
        I m = mx - c;
        rr += m;
        gg += m;
        bb += m;
        rr &= rr > 0;
        gg &= gg > 0;
        bb &= bb > 0;

        if (ALPHA) {
            // Over white: (v * a + 65535 * (65535 - a)) / 65535 is 65535 - a plus
            // v * a / 65535, and that quotient is exact in this shift form for every v * a
            // up to 65535^2.
            U ua = (U)a;
            U y = (U)rr * ua;
            rr = (I)(65535u - ua + ((y + 1u + (y >> 16)) >> 16));
            y = (U)gg * ua;
            gg = (I)(65535u - ua + ((y + 1u + (y >> 16)) >> 16));
            y = (U)bb * ua;
            bb = (I)(65535u - ua + ((y + 1u + (y >> 16)) >> 16));
        }

        // The separation: colour by how far red stands above the mean of green and blue,
        // black by the red or, where red does not stand out, the mean of all three.
        I e = (gg + bb) >> 1;
        I sum = rr + gg + bb;
        // The float third of a sum this small truncates to the exact quotient: the constant
        // lies above 1/3, and by too little to reach the next whole number.
        I mean = __builtin_convertvector(to_float(sum) * (1.0f / 3.0f), I);
        I red = rr > e;
        // Within 0..65535 by construction; the masks keep the look-ups in the tables anyway.
        ci = (red & (rr - e)) & 0xffff;
        gi = (65535 - select(red, rr, mean)) & 0xffff;
    }
};

// One row a block at a time: the samples apart, the indices N at a time, then the two table
// look-ups. STRIDE 0 takes the stride at run time; constant strides let the compiler
// vectorise the sample loads.
template <int N, int STRIDE, int ALPHA>
KERNEL_INLINE void row_body(const ISDataType *src, int stride, int width, int offset,
                            const ISDataType *colour, const ISDataType *grey, ISDataType *dst)
{
    if (STRIDE)
        stride = STRIDE;
    alignas(32) int32_t r[block], g[block], b[block], a[block], ci[block], gi[block];
    for (int x0 = 0; x0 < width; x0 += block) {
        int n = width - x0 < block ? width - x0 : block;
        const ISDataType *s = src + size_t(x0) * size_t(stride);
        for (int i = 0; i < n; ++i) {
            r[i] = s[i * stride];
            g[i] = s[i * stride + 1];
            b[i] = s[i * stride + 2];
            if (ALPHA)
                a[i] = s[i * stride + 3];
        }
        // A short last block is padded to whole vectors.
        int nv = (n + N - 1) / N * N;
        for (int i = n; i < nv; ++i)
            r[i] = g[i] = b[i] = a[i] = 0;
        typedef Pixels<N> P;
        for (int i = 0; i < nv; i += N) {
            typename P::I c, k;
            P::template indices<ALPHA>(P::load(r + i), P::load(g + i), P::load(b + i),
                                       ALPHA ? P::load(a + i) : typename P::I{}, offset, c, k);
            P::store(ci + i, c);
            P::store(gi + i, k);
        }
        ISDataType *d = dst + size_t(x0) * 2;
        for (int i = 0; i < n; ++i) {
            // Both samples in one store.
            ISDataType pair[2] = {colour[ci[i]], grey[gi[i]]};
            memcpy(d + 2 * i, pair, sizeof(pair));
        }
    }
}

typedef void (*RowFunction)(const ISDataType *src, int stride, int alphamode, int width,
                            int offset, const ISDataType *colour, const ISDataType *grey,
                            ISDataType *dst);

template <int N>
KERNEL_INLINE void dispatch_row(const ISDataType *src, int stride, int alphamode, int width,
                                int offset, const ISDataType *colour, const ISDataType *grey,
                                ISDataType *dst)
{
    // Alpha comes only as the fourth of four samples here.
    if (alphamode == 1)
        row_body<N, 4, 1>(src, 4, width, offset, colour, grey, dst);
    else if (stride == 3)
        row_body<N, 3, 0>(src, stride, width, offset, colour, grey, dst);
    else
        row_body<N, 0, 0>(src, stride, width, offset, colour, grey, dst);
}

void row_baseline(const ISDataType *src, int stride, int alphamode, int width, int offset,
                  const ISDataType *colour, const ISDataType *grey, ISDataType *dst)
{
    dispatch_row<4>(src, stride, alphamode, width, offset, colour, grey, dst);
}

#ifdef HUEDUOTONE_X86
// The same code once more, vectorised for AVX2; chosen at run time.
__attribute__((target("avx2"))) void row_avx2(const ISDataType *src, int stride, int alphamode,
                                              int width, int offset, const ISDataType *colour,
                                              const ISDataType *grey, ISDataType *dst)
{
    dispatch_row<8>(src, stride, alphamode, width, offset, colour, grey, dst);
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
        return cpu_has_avx2();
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
      offset(HueOffset(settings.GetHueRotation())), stride(upstream->samplesperpixel),
      alphamode(0)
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
        row_function(kernel)(src, stride, alphamode, width, offset, colour, grey, rowbuffer);
    }
    currentrow = row;
    return rowbuffer;
}
