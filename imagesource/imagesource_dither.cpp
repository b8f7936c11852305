// Rows are taken a block at a time so that a thread per plate has a block's worth of work
// between meetings.
#include "imagesource/imagesource_dither.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include "support/i18n.h"

ImageSource_Dither::ImageSource_Dither(ImageSource *upstream)
    : ImageSource(upstream), source(upstream), blockrows(32), blockfirst(-1)
{
    type = IS_TYPE_DEVICEN;
    randomaccess = false;
    embeddedprofile = nullptr;
    size_t rowsamples = size_t(width) * samplesperpixel;
    input.resize(rowsamples * blockrows);
    output.resize(rowsamples * blockrows);
    carry.assign(size_t(samplesperpixel), std::vector<int>(size_t(width) + 2, 0));
}

ImageSource_Dither::~ImageSource_Dither()
{
    delete source;
}

void ImageSource_Dither::DiffuseRow(const ISDataType *in, ISDataType *out, int stride, int width,
                                    bool reverse, int *errors, int *next)
{
    // errors[x + 1] belongs to pixel x. The weights are sixteenths: 7 ahead, 3 behind below,
    // 5 below, 1 ahead below; the sixteenth is taken once the four parts are summed, so no
    // error is lost to rounding.
    memset(next, 0, sizeof(int) * size_t(width + 2));
    const int step = reverse ? -1 : 1;
    int x = reverse ? width - 1 : 0;
    int ahead = 0; // the error pushed to the next pixel of this row, in sixteenths
    for (int i = 0; i < width; ++i, x += step) {
        int value = in[size_t(x) * stride] + (errors[x + 1] * 16 + ahead) / 16;
        int result = value >= 32768 ? 65535 : 0;
        out[size_t(x) * stride] = ISDataType(result);
        int e = value - result;
        ahead = 7 * e;
        next[x + 1 - step] += 3 * e;
        next[x + 1] += 5 * e;
        next[x + 1 + step] += e;
    }
    // The sums below are sixteenths; they become whole errors here.
    for (int i = 0; i < width + 2; ++i)
        next[i] /= 16;
}

void ImageSource_Dither::MakeBlock(int first)
{
    const int spp = samplesperpixel;
    const size_t rowsamples = size_t(width) * spp;
    const int rows = std::min(blockrows, height - first);
    for (int r = 0; r < rows; ++r)
        memcpy(&input[rowsamples * r], source->GetRow(first + r), rowsamples * sizeof(ISDataType));
    auto plate = [&](int s) {
        std::vector<int> next(size_t(width) + 2);
        std::vector<int> &errors = carry[size_t(s)];
        for (int r = 0; r < rows; ++r) {
            DiffuseRow(&input[rowsamples * r + s], &output[rowsamples * r + s], spp, width,
                       ((first + r) & 1) != 0, errors.data(), next.data());
            errors.swap(next);
        }
    };
    std::vector<std::thread> helpers;
    std::vector<std::exception_ptr> failed(static_cast<size_t>(spp));
    for (int s = 1; s < spp; ++s)
        helpers.emplace_back([&, s] {
            try {
                plate(s);
            } catch (...) {
                failed[size_t(s)] = std::current_exception();
            }
        });
    plate(0);
    for (std::thread &t : helpers)
        t.join();
    for (const std::exception_ptr &f : failed)
        if (f)
            std::rethrow_exception(f);
    blockfirst = first;
}

ISDataType *ImageSource_Dither::GetRow(int row)
{
    if (row < 0 || row >= height)
        throw N_("The dither was asked for a row outside the image");
    if (blockfirst < 0 || row < blockfirst || row >= blockfirst + blockrows) {
        int expected = blockfirst < 0 ? 0 : blockfirst + blockrows;
        if (row != expected)
            throw N_("The dither's rows must be asked for in order");
        MakeBlock(row);
    }
    return &output[size_t(width) * samplesperpixel * (row - blockfirst)];
}
