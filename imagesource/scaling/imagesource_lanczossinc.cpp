// Lanczos weights sinc(x / a) * sinc(x) over the taps round input c = k * m / n, computed
// once per filter and used as they come (not normalised); sums are clamped to 16 bits
// because the filter rings at edges.
#include "imagesource/scaling/imagesource_lanczossinc.h"

#include <cmath>
#include "imagesource/scaling/scalingchecks.h"
#include "support/i18n.h"

static const double PI = 3.141592653589793;

double sinc(double x)
{
    double px = PI * x;
    if (px == 0.0)
        return 1.0;
    // sin of a rounded multiple of pi leaves a residue of about 1e-16 rather than 0; at an
    // exact multiple of the scale that residue could pull the lone weight 1 sum just below
    // the input sample, and truncation would lose a whole level.
    if (x == std::floor(x))
        return 0.0;
    return std::sin(px) / px;
}

static void check_window(int window)
{
    if (window < 1)
        throw N_("The Lanczos window must be at least 1!");
}

// n output positions over m inputs: taps weights for each, row by row.
static std::vector<double> make_weights(int n, int m, int window)
{
    const int taps = 2 * window + 1;
    std::vector<double> weights(size_t(n) * taps);
    for (int k = 0; k < n; ++k) {
        double p = double(static_cast<long long>(k) * m) / n;
        double f = p - std::floor(p);
        for (int j = 0; j < taps; ++j) {
            double x = f - (j - window);
            weights[size_t(k) * taps + j] = sinc(x / window) * sinc(x);
        }
    }
    return weights;
}

static inline ISDataType clamp_sample(double sum)
{
    if (sum < 0.0)
        return 0;
    if (sum > 65535.0)
        return 65535;
    return ISDataType(sum);
}

ImageSource_HLanczosSinc::ImageSource_HLanczosSinc(ImageSource *upstream, int width, int window)
    : ImageSource(upstream), taps(2 * window + 1), source(upstream), window(window)
{
    scaling_check_sizes(upstream->width, width);
    check_window(window);
    this->width = width;
    xres = width * upstream->xres / upstream->width;
    weights = make_weights(width, upstream->width, window);
    MakeRowBuffer();
}

ImageSource_HLanczosSinc::~ImageSource_HLanczosSinc()
{
    delete source;
}

ImageSource *ImageSource_HLanczosSinc::ReleaseUpstream()
{
    ImageSource *result = source;
    source = nullptr;
    return result;
}

ISDataType *ImageSource_HLanczosSinc::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    const ISDataType *src = source->GetRow(row);
    const int m = source->width;
    const int spp = samplesperpixel;
    ISDataType *dst = rowbuffer;
    for (int i = 0; i < width; ++i) {
        long long c = static_cast<long long>(i) * m / width;
        const double *w = &weights[size_t(i) * taps];
        for (int s = 0; s < spp; ++s) {
            double sum = 0.0;
            for (int j = 0; j < taps; ++j) {
                long long q = c + j - window;
                if (q < 0)
                    q = 0;
                else if (q > m - 1)
                    q = m - 1;
                sum = src[q * spp + s] * w[j] + sum;
            }
            dst[s] = clamp_sample(sum);
        }
        dst += spp;
    }
    currentrow = row;
    return rowbuffer;
}

LanczosRowCache::LanczosRowCache(ImageSource *upstream, int taps)
    : source(upstream), taps(taps), rowlength(size_t(upstream->width) * upstream->samplesperpixel),
      rows(rowlength * taps), heldrow(taps, -1)
{
}

const double *LanczosRowCache::GetRow(int q)
{
    if (q < 0)
        q = 0;
    else if (q > source->height - 1)
        q = source->height - 1;
    int slot = q % taps;
    double *dst = &rows[size_t(slot) * rowlength];
    // Read in increasing order over an enlargement, every row needed lies within the last
    // taps rows fetched, so each upstream row is fetched once; any other order still gets
    // the right rows, fetched again as needed.
    if (heldrow[slot] != q) {
        const ISDataType *src = source->GetRow(q);
        for (size_t s = 0; s < rowlength; ++s)
            dst[s] = src[s];
        heldrow[slot] = q;
    }
    return dst;
}

ImageSource_VLanczosSinc::ImageSource_VLanczosSinc(ImageSource *upstream, int height, int window)
    : ImageSource(upstream), taps(2 * window + 1), source(upstream), window(window),
      cache(upstream, window > 0 ? 2 * window + 1 : 1)
{
    scaling_check_sizes(upstream->height, height);
    check_window(window);
    this->height = height;
    yres = height * upstream->yres / upstream->height;
    // Read top to bottom, each upstream row is fetched and converted once.
    randomaccess = false;
    weights = make_weights(height, upstream->height, window);
    accumulator.resize(size_t(width) * samplesperpixel);
    MakeRowBuffer();
}

ImageSource_VLanczosSinc::~ImageSource_VLanczosSinc()
{
    delete source;
}

ISDataType *ImageSource_VLanczosSinc::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    // The weight table has one entry per output row.
    if (row < 0 || row >= height)
        throw N_("Scaling filter asked for a row outside the image!");
    const int m = source->height;
    long long c = static_cast<long long>(row) * m / height;
    const double *w = &weights[size_t(row) * taps];
    const size_t count = accumulator.size();
    std::fill(accumulator.begin(), accumulator.end(), 0.0);
    for (int j = 0; j < taps; ++j) {
        const double *in = cache.GetRow(int(c + j - window));
        const double weight = w[j];
        for (size_t s = 0; s < count; ++s)
            accumulator[s] += weight * in[s];
    }
    for (size_t s = 0; s < count; ++s)
        rowbuffer[s] = clamp_sample(accumulator[s]);
    currentrow = row;
    return rowbuffer;
}
