// Rows travel a block at a time, so that the threads meet seldom: a thread that has to be
// woken may wait long on a busy machine.
#include "imagesource/imagesource_dither.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include "support/i18n.h"

ImageSource_Dither::ImageSource_Dither(ImageSource *upstream)
    : ImageSource(upstream), source(upstream), blockrows(128), blocks(0), released(0),
      current(-1), started(false), stopping(false)
{
    type = IS_TYPE_DEVICEN;
    randomaccess = false;
    embeddedprofile = nullptr;
    blocks = (height + blockrows - 1) / blockrows;
    size_t rowsamples = size_t(width) * samplesperpixel;
    slots.resize(3);
    for (Slot &s : slots) {
        s.input.resize(rowsamples * blockrows);
        s.output.resize(rowsamples * blockrows);
    }
}

ImageSource_Dither::~ImageSource_Dither()
{
    Stop();
    delete source;
}

void ImageSource_Dither::Start()
{
    started = true;
    try {
        threads.emplace_back([this] { Read(); });
        for (int p = 0; p < samplesperpixel; ++p)
            threads.emplace_back([this, p] { Diffuse(p); });
    } catch (...) {
        Stop();
        throw;
    }
}

void ImageSource_Dither::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread &t : threads)
        t.join();
    threads.clear();
}

void ImageSource_Dither::Fail(std::exception_ptr f)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!failure)
            failure = f;
        stopping = true;
    }
    changed.notify_all();
}

void ImageSource_Dither::Read()
{
    const size_t rowsamples = size_t(width) * samplesperpixel;
    try {
        for (int b = 0; b < blocks; ++b) {
            Slot &slot = slots[size_t(b) % slots.size()];
            {
                // The slot is free once GetRow has moved past the block it held.
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return stopping || b - released < int(slots.size()); });
                if (stopping)
                    return;
            }
            const int first = b * blockrows, rows = std::min(blockrows, height - first);
            for (int r = 0; r < rows; ++r)
                memcpy(&slot.input[rowsamples * r], source->GetRow(first + r),
                       rowsamples * sizeof(ISDataType));
            {
                std::lock_guard<std::mutex> hold(lock);
                slot.diffused = 0;
                slot.block = b;
            }
            changed.notify_all();
        }
    } catch (...) {
        Fail(std::current_exception());
    }
}

void ImageSource_Dither::Diffuse(int plate)
{
    const int spp = samplesperpixel;
    const size_t rowsamples = size_t(width) * spp;
    std::vector<int> errors(size_t(width) + 2, 0), next(size_t(width) + 2);
    try {
        for (int b = 0; b < blocks; ++b) {
            Slot &slot = slots[size_t(b) % slots.size()];
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return stopping || slot.block == b; });
                if (stopping)
                    return;
            }
            const int first = b * blockrows, rows = std::min(blockrows, height - first);
            for (int r = 0; r < rows; ++r) {
                DiffuseRow(&slot.input[rowsamples * r + plate], &slot.output[rowsamples * r + plate],
                           spp, width, ((first + r) & 1) != 0, errors.data(), next.data());
                errors.swap(next);
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                ++slot.diffused;
            }
            changed.notify_all();
        }
    } catch (...) {
        Fail(std::current_exception());
    }
}

ISDataType *ImageSource_Dither::GetRow(int row)
{
    if (row < 0 || row >= height)
        throw N_("The dither was asked for a row outside the image");
    int b = row / blockrows;
    if (b != current) {
        if (b != current + 1)
            throw N_("The dither's rows must be asked for in order");
        if (!started)
            Start();
        Slot &slot = slots[size_t(b) % slots.size()];
        std::unique_lock<std::mutex> hold(lock);
        // The block before is done with: its slot may take the next.
        released = b;
        changed.notify_all();
        changed.wait(hold, [&] {
            return failure || (slot.block == b && slot.diffused == samplesperpixel);
        });
        if (failure)
            std::rethrow_exception(failure);
        current = b;
    }
    const Slot &slot = slots[size_t(b) % slots.size()];
    return const_cast<ISDataType *>(&slot.output[size_t(width) * samplesperpixel * (row - b * blockrows)]);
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

