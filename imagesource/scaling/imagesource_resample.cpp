// Separable filtering: each upstream row is filtered horizontally once into a ring, and each
// output row is the weighted sum of the ring rows under the vertical filter. Pixel centres
// are aligned (output centre k + 0.5 lies over input (k + 0.5) * in / out), edges repeat.
#include "imagesource/scaling/imagesource_resample.h"

#include <climits>
#include <cmath>
#include "imagesource/scaling/scalingchecks.h"
#include "support/i18n.h"

namespace
{

const double PI = 3.141592653589793;

// The product of sinc(x) and sinc(x / 3), written over one divisor: weight 1 at the centre, 0 at
// the other whole numbers, negative between 1 and 2.
double lanczos3(double x)
{
    x = std::fabs(x);
    // At 0 the formula below would divide 0 by 0.
    if (x < 1e-12)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    double px = PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

inline ISDataType to_sample(float v)
{
    // Written as a negation so that NaN gives 0 too, instead of reaching the cast.
    if (!(v > 0.0f))
        return 0;
    // Tested before the half is added for rounding, so the cast stays within 16 bits: 65534.7
    // becomes 65535.2 and is cut to 65535.
    if (v >= 65535.0f)
        return 65535;
    return ISDataType(v + 0.5f);
}

}

// Reducing stretches the kernel by the scale. From 100 to 50, scale is 2, support 6 and taps 13;
// output 0 has its centre at 0.5 and starts at input -5. Enlarging keeps support at 3, which gives
// 7 taps.
ImageSource_Resample::Filter::Filter(int insize, int outsize)
{
    double scale = double(insize) / outsize;
    double stretch = scale > 1.0 ? scale : 1.0;
    double support = 3.0 * stretch;
    taps = int(std::ceil(2.0 * support)) + 1;
    first.resize(size_t(outsize));
    weights.assign(size_t(outsize) * taps, 0.0f);
    for (int k = 0; k < outsize; ++k) {
        double centre = (k + 0.5) * scale - 0.5;
        // The first whole position strictly inside the support. The taps from there cover the
        // whole support, and one past its end gets weight 0.
        int start = int(std::floor(centre - support)) + 1;
        first[size_t(k)] = start;
        double sum = 0.0;
        std::vector<double> w(static_cast<size_t>(taps));
        for (int j = 0; j < taps; ++j) {
            w[size_t(j)] = lanczos3((start + j - centre) / stretch);
            sum += w[size_t(j)];
        }
        // Dividing by the sum keeps a flat area at its level, wherever the centre falls between
        // inputs.
        for (int j = 0; j < taps; ++j)
            weights[size_t(k) * taps + j] = float(w[size_t(j)] / sum);
    }
}

int ImageSource_Resample::SizeAt(int size, double resolution, double ppi)
{
    // The negation catches NaN as well as zero and negative resolutions.
    if (!(resolution > 0.0))
        resolution = 72.0;
    double n = std::floor(size * ppi / resolution + 0.5);
    if (!(n < double(INT_MAX)))
        return 0;
    return n < 1.0 ? 1 : int(n);
}

// Throws before anything is wrapped, so upstream is then still the caller's. On success the result
// stands in for upstream and, if it is a new filter, deletes it.
ImageSource *ImageSource_Resample::ToResolution(ImageSource *upstream, double ppi)
{
    int w = SizeAt(upstream->width, upstream->xres, ppi);
    int h = SizeAt(upstream->height, upstream->yres, ppi);
    if (!w || !h)
        throw N_("The image would be too large at that resolution");
    ImageSource *result = upstream;
    if (w != upstream->width || h != upstream->height)
        result = new ImageSource_Resample(upstream, w, h);
    // Rounding to whole pixels shifts the resolution: 101 pixels at 300 become 24 at 72, which the
    // constructor works out as about 71.3. The requested value replaces it.
    result->xres = ppi;
    result->yres = ppi;
    return result;
}

// The comma expressions check each pair of sizes before its Filter is built, since Filter divides
// by the output size and allocates by it.
ImageSource_Resample::ImageSource_Resample(ImageSource *upstream, int w, int h)
    : ImageSource(upstream), source(nullptr),
      horizontal((scaling_check_sizes(upstream->width, w), upstream->width), w),
      vertical((scaling_check_sizes(upstream->height, h), upstream->height), h)
{
    width = w;
    height = h;
    xres = upstream->xres * w / upstream->width;
    yres = upstream->yres * h / upstream->height;
    randomaccess = false;
    // One slot per vertical tap, so the rows under one output row never push each other out.
    ringrows = vertical.taps;
    size_t rowsamples = size_t(w) * samplesperpixel;
    ring.assign(rowsamples * ringrows, 0.0f);
    ringheld.assign(size_t(ringrows), -1);
    accumulator.assign(rowsamples, 0.0f);
    source = upstream;
    MakeRowBuffer();
}

ImageSource_Resample::~ImageSource_Resample()
{
    delete source;
}

// The pointer returned leads into the ring and holds good only until another row lands in the same
// slot, so GetRow adds each row up before asking for the next.
const float *ImageSource_Resample::HorizontalRow(int q)
{
    if (q < 0)
        q = 0;
    else if (q > source->height - 1)
        q = source->height - 1;
    int slot = q % ringrows;
    const int spp = samplesperpixel;
    float *dst = &ring[size_t(width) * spp * slot];
    if (ringheld[size_t(slot)] == q)
        return dst;
    const ISDataType *src = source->GetRow(q);
    const int m = source->width, taps = horizontal.taps;
    for (int k = 0; k < width; ++k) {
        const float *w = &horizontal.weights[size_t(k) * taps];
        int start = horizontal.first[size_t(k)];
        float *out = dst + size_t(k) * spp;
        for (int s = 0; s < spp; ++s)
            out[s] = 0.0f;
        // With every tap inside the row no position needs clamping, which is the case for all but
        // the pixels near the two ends.
        if (start >= 0 && start + taps <= m) {
            const ISDataType *in = src + size_t(start) * spp;
            for (int j = 0; j < taps; ++j)
                for (int s = 0; s < spp; ++s)
                    out[s] += w[j] * in[size_t(j) * spp + s];
        } else {
            for (int j = 0; j < taps; ++j) {
                int p = start + j;
                // Taps beyond the row repeat its end pixel: with start -5, the first five taps all
                // read pixel 0.
                p = p < 0 ? 0 : p > m - 1 ? m - 1 : p;
                for (int s = 0; s < spp; ++s)
                    out[s] += w[j] * src[size_t(p) * spp + s];
            }
        }
    }
    // Marked only once the slot is filled. If the upstream throws, the slot still holds its old
    // row under the old number.
    ringheld[size_t(slot)] = q;
    return dst;
}

ISDataType *ImageSource_Resample::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    if (row < 0 || row >= height)
        throw N_("Scaling filter asked for a row outside the image!");
    const int taps = vertical.taps;
    const float *w = &vertical.weights[size_t(row) * taps];
    const int start = vertical.first[size_t(row)];
    const size_t n = accumulator.size();
    // The accumulator and the ring are separate vectors, which is what makes the __restrict
    // promises here and below true.
    float *__restrict acc = accumulator.data();
    for (size_t i = 0; i < n; ++i)
        acc[i] = 0.0f;
    // Taps that repeat an edge row are summed as separate rows: the ring holds each once.
    for (int j = 0; j < taps; ++j) {
        // A tap without weight is skipped before its row is fetched, so the spare tap costs no
        // upstream read or filtering.
        if (w[j] == 0.0f)
            continue;
        const float *__restrict in = HorizontalRow(start + j);
        const float weight = w[j];
        for (size_t i = 0; i < n; ++i)
            acc[i] += weight * in[i];
    }
    // Clamped only after all taps are summed: negative weights can take a partial sum out of range
    // and later taps bring it back.
    for (size_t i = 0; i < n; ++i)
        rowbuffer[i] = to_sample(acc[i]);
    currentrow = row;
    return rowbuffer;
}
