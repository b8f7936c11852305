// Rows are taken a block at a time so that a thread per plate has a block's worth of work
// between meetings.
#include "imagesource/imagesource_dither.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include "support/i18n.h"

ImageSource_Dither::ImageSource_Dither(ImageSource *upstream)
    : ImageSource(upstream), source(upstream), blockrows(256), current(0)
{
    type = IS_TYPE_DEVICEN;
    randomaccess = false;
    embeddedprofile = nullptr;
    size_t rowsamples = size_t(width) * samplesperpixel;
    for (Block &b : blocks) {
        b.input.resize(rowsamples * blockrows);
        b.output.resize(rowsamples * blockrows);
    }
    carry.assign(size_t(samplesperpixel), std::vector<int>(size_t(width) + 2, 0));
}

ImageSource_Dither::~ImageSource_Dither()
{
    if (ahead.joinable())
        ahead.join();
    delete source;
}

namespace
{

// The row in one direction. The neighbours below receive their shares in sixteenths and keep
// them so (the row below divides once, with the share from the left), and each entry of next
// is stored once it has all three, so the loop carries them in registers.
template <int STEP>
void diffuse(const ISDataType *in, ISDataType *out, int stride, int width, const int *errors,
             int *next)
{
    int x = STEP > 0 ? 0 : width - 1;
    int ahead = 0;           // sixteenths for the next pixel of this row
    int behind = 0, here = 0; // next[x - STEP] and next[x] so far
    for (int i = 0; i < width; ++i, x += STEP) {
        int value = in[size_t(x) * stride] + (errors[x + 1] + ahead) / 16;
        int result = value >= 32768 ? 65535 : 0;
        out[size_t(x) * stride] = ISDataType(result);
        int e = value - result;
        ahead = 7 * e;
        next[x + 1 - STEP] = behind + 3 * e;
        behind = here + 5 * e;
        here = e;
    }
    next[x + 1 - STEP] = behind;
    next[x + 1] = here;
}

}

void ImageSource_Dither::DiffuseRow(const ISDataType *in, ISDataType *out, int stride, int width,
                                    bool reverse, int *errors, int *next)
{
    // next[x + 1] belongs to pixel x; the entries beyond the row's ends take what falls off.
    if (reverse)
        diffuse<-1>(in, out, stride, width, errors, next);
    else
        diffuse<1>(in, out, stride, width, errors, next);
}

void ImageSource_Dither::MakeBlock(Block &block, int first)
{
    const int spp = samplesperpixel;
    const size_t rowsamples = size_t(width) * spp;
    const int rows = std::min(blockrows, height - first);
    block.first = -1;
    for (int r = 0; r < rows; ++r)
        memcpy(&block.input[rowsamples * r], source->GetRow(first + r),
               rowsamples * sizeof(ISDataType));
    auto plate = [&](int s) {
        std::vector<int> next(size_t(width) + 2);
        std::vector<int> &errors = carry[size_t(s)];
        for (int r = 0; r < rows; ++r) {
            DiffuseRow(&block.input[rowsamples * r + s], &block.output[rowsamples * r + s], spp,
                       width, ((first + r) & 1) != 0, errors.data(), next.data());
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
    try {
        plate(0);
    } catch (...) {
        failed[0] = std::current_exception();
    }
    for (std::thread &t : helpers)
        t.join();
    for (const std::exception_ptr &f : failed)
        if (f)
            std::rethrow_exception(f);
    block.first = first;
}

void ImageSource_Dither::StartNext()
{
    const Block &now = blocks[current];
    int first = now.first + blockrows;
    if (first >= height)
        return;
    Block &next = blocks[current ^ 1];
    aheadfailure = nullptr;
    ahead = std::thread([this, &next, first] {
        try {
            MakeBlock(next, first);
        } catch (...) {
            aheadfailure = std::current_exception();
        }
    });
}

void ImageSource_Dither::FinishNext()
{
    if (ahead.joinable())
        ahead.join();
    if (aheadfailure) {
        std::exception_ptr f = aheadfailure;
        aheadfailure = nullptr;
        std::rethrow_exception(f);
    }
}

ISDataType *ImageSource_Dither::GetRow(int row)
{
    if (row < 0 || row >= height)
        throw N_("The dither was asked for a row outside the image");
    Block *now = &blocks[current];
    if (now->first < 0 || row < now->first || row >= now->first + blockrows) {
        int expected = now->first < 0 ? 0 : now->first + blockrows;
        if (row != expected)
            throw N_("The dither's rows must be asked for in order");
        if (now->first < 0) {
            MakeBlock(*now, 0);
        } else {
            FinishNext();
            current ^= 1;
            now = &blocks[current];
            if (now->first != row)
                throw N_("The dither's rows must be asked for in order");
        }
        StartNext();
    }
    return &now->output[size_t(width) * samplesperpixel * (row - now->first)];
}
