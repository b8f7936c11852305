// The reduction walk counts in units where an input element is n long and an output
// element m long (m inputs become n outputs), so element boundaries are found with exact
// integers; only the straddling input's share is a fraction.
#include "imagesource/scaling/imagesource_downsample.h"

#include <algorithm>
#include <cstdlib>
#include "imagesource/scaling/scalingchecks.h"
#include "support/debug.h"
#include "support/i18n.h"

// Enlargement is no job for this filter, but it can be asked for by code. Output k spans
// [k m, k m + m) and input q spans [q n, q n + n) in the same units, so an output covers
// at most two inputs.
namespace {
struct BoxCover
{
    long long first;        // the first input under the output
    long long firstshare;   // units of it under the output
    long long secondshare;  // units of the next input, 0 when there is none
};
}

static BoxCover enlarged_cover(long long k, long long m, long long n)
{
    BoxCover cover;
    long long start = k * m;
    cover.first = start / n;
    long long boundary = (cover.first + 1) * n;
    cover.firstshare = std::min(boundary, start + m) - start;
    cover.secondshare = m - cover.firstshare;
    return cover;
}

ImageSource_HDownsample::ImageSource_HDownsample(ImageSource *upstream, int width)
    : ImageSource(upstream), source(upstream)
{
    scaling_check_sizes(upstream->width, width);
    Debug[3] << "Using hdownsample filter" << std::endl;
    this->width = width;
    xres = width * upstream->xres / upstream->width;
    MakeRowBuffer();
}

ImageSource_HDownsample::~ImageSource_HDownsample()
{
    delete source;
}

ImageSource *ImageSource_HDownsample::ReleaseUpstream()
{
    ImageSource *result = source;
    source = nullptr;
    return result;
}

ISDataType *ImageSource_HDownsample::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    const ISDataType *src = source->GetRow(row);
    const int m = source->width;
    const int n = width;
    const int spp = samplesperpixel;
    ISDataType *dst = rowbuffer;

    if (n > m) {
        for (int i = 0; i < n; ++i) {
            BoxCover cover = enlarged_cover(i, m, n);
            const ISDataType *a = src + cover.first * spp;
            const ISDataType *b = cover.secondshare ? a + spp : a;
            for (int s = 0; s < spp; ++s)
                dst[s] = ISDataType(double(cover.firstshare * a[s] + cover.secondshare * b[s]) / m + 0.5);
            dst += spp;
        }
        currentrow = row;
        return rowbuffer;
    }

    ReduceRow(src, m, n, spp, dst);
    currentrow = row;
    return rowbuffer;
}

void ImageSource_HDownsample::ReduceRow(const ISDataType *src, int m, int n, int spp,
                                        ISDataType *dst)
{
    if (spp == 3) {
        ReduceRGB(src, m, n, dst);
        return;
    }
    // One pixel's sums; on the stack for any usual pixel.
    double local[8] = {};
    std::vector<double> wide(spp > 8 ? size_t(spp) : 0, 0.0);
    double *acc = spp > 8 ? wide.data() : local;
    long long e = 0;
    int q = 0;
    for (int i = 0; i < n; ++i) {
        e += n;
        while (e < m) {
            const ISDataType *in = src + std::min(q, m - 1) * spp;
            for (int s = 0; s < spp; ++s)
                acc[s] += in[s];
            ++q;
            e += n;
        }
        // Input q straddles the boundary; frac is the share of it that belongs here.
        double frac = double(m - (e - n)) / n;
        e -= m;
        const ISDataType *in = src + std::min(q, m - 1) * spp;
        for (int s = 0; s < spp; ++s) {
            acc[s] += in[s] * frac;
            dst[s] = ISDataType(n * acc[s] / m + 0.5);
            acc[s] = (1.0 - frac) * in[s];
        }
        ++q;
        dst += spp;
    }
}

// The walk of GetRow for three samples a pixel, the sums held in registers: the same
// operations in the same order, so the same rows, in half the time.
void ImageSource_HDownsample::ReduceRGB(const ISDataType *src, int m, int n, ISDataType *dst)
{
    double a0 = 0.0, a1 = 0.0, a2 = 0.0;
    long long e = 0;
    int q = 0;
    for (int i = 0; i < n; ++i) {
        e += n;
        while (e < m) {
            const ISDataType *in = src + std::min(q, m - 1) * 3;
            a0 += in[0];
            a1 += in[1];
            a2 += in[2];
            ++q;
            e += n;
        }
        double frac = double(m - (e - n)) / n;
        e -= m;
        const ISDataType *in = src + std::min(q, m - 1) * 3;
        a0 += in[0] * frac;
        a1 += in[1] * frac;
        a2 += in[2] * frac;
        dst[0] = ISDataType(n * a0 / m + 0.5);
        dst[1] = ISDataType(n * a1 / m + 0.5);
        dst[2] = ISDataType(n * a2 / m + 0.5);
        a0 = (1.0 - frac) * in[0];
        a1 = (1.0 - frac) * in[1];
        a2 = (1.0 - frac) * in[2];
        ++q;
        dst += 3;
    }
}

ImageSource_VDownsample::ImageSource_VDownsample(ImageSource *upstream, int height)
    : ImageSource(upstream), source(upstream), accumulator(nullptr), nextinput(0), error(0),
      nextoutput(0)
{
    scaling_check_sizes(upstream->height, height);
    Debug[3] << "Using vdownsample filter" << std::endl;
    this->height = height;
    yres = height * upstream->yres / upstream->height;
    randomaccess = false;
    size_t count = size_t(width) * size_t(std::max(samplesperpixel, 1));
    accumulator = static_cast<double *>(calloc(count ? count : 1, sizeof(double)));
    if (!accumulator)
        throw N_("Can't allocate scaling buffer!");
    MakeRowBuffer();
}

ImageSource_VDownsample::~ImageSource_VDownsample()
{
    free(accumulator);
    delete source;
}

void ImageSource_VDownsample::Restart()
{
    std::fill(accumulator, accumulator + size_t(width) * samplesperpixel, 0.0);
    nextinput = 0;
    error = 0;
    nextoutput = 0;
}

// One step of the walk: the next output row into the row buffer.
void ImageSource_VDownsample::NextRow()
{
    const int m = source->height;
    const int n = height;
    const size_t count = size_t(width) * samplesperpixel;
    error += n;
    while (error < m) {
        const ISDataType *in = source->GetRow(std::min(nextinput, m - 1));
        for (size_t s = 0; s < count; ++s)
            accumulator[s] += in[s];
        ++nextinput;
        error += n;
    }
    double frac = double(m - (error - n)) / n;
    error -= m;
    const ISDataType *in = source->GetRow(std::min(nextinput, m - 1));
    for (size_t s = 0; s < count; ++s) {
        accumulator[s] += in[s] * frac;
        rowbuffer[s] = ISDataType(n * accumulator[s] / m + 0.5);
        accumulator[s] = (1.0 - frac) * in[s];
    }
    ++nextinput;
    ++nextoutput;
}

void ImageSource_VDownsample::EnlargedRow(int row)
{
    const int m = source->height;
    const size_t count = size_t(width) * samplesperpixel;
    BoxCover cover = enlarged_cover(row, m, height);
    // Upstream rows are fetched in increasing order: the second row of one output is never
    // above the first row of the next.
    const ISDataType *a = source->GetRow(int(cover.first));
    for (size_t s = 0; s < count; ++s)
        accumulator[s] = double(cover.firstshare * a[s]);
    if (cover.secondshare) {
        const ISDataType *b = source->GetRow(int(cover.first + 1));
        for (size_t s = 0; s < count; ++s)
            accumulator[s] += double(cover.secondshare * b[s]);
    }
    for (size_t s = 0; s < count; ++s)
        rowbuffer[s] = ISDataType(accumulator[s] / m + 0.5);
}

void ImageSource_VDownsample::StartAt(int row)
{
    Restart();
    currentrow = -1;
    if (height > source->height || row <= 0)
        return;
    row = std::min(row, height);
    // The integer part of the walk alone, as NextRow steps it.
    const int m = source->height;
    const int n = height;
    double frac = 0;
    for (int k = 0; k < row; ++k) {
        error += n;
        while (error < m) {
            ++nextinput;
            error += n;
        }
        frac = double(m - (error - n)) / n;
        error -= m;
        ++nextinput;
    }
    const size_t count = size_t(width) * samplesperpixel;
    const ISDataType *in = source->GetRow(std::min(nextinput - 1, m - 1));
    for (size_t s = 0; s < count; ++s)
        accumulator[s] = (1.0 - frac) * in[s];
    nextoutput = row;
}

ISDataType *ImageSource_VDownsample::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    // The walk would otherwise run on for as many steps as the row number says.
    if (row < 0 || row >= height)
        throw N_("Scaling filter asked for a row outside the image!");
    currentrow = -1;
    try {
        if (height > source->height) {
            EnlargedRow(row);
        } else {
            if (row < nextoutput)
                Restart();
            while (nextoutput <= row)
                NextRow();
        }
    } catch (...) {
        // The walk stopped half way through a row; start afresh next time.
        nextoutput = height;
        throw;
    }
    currentrow = row;
    return rowbuffer;
}
