// Bands are handed out from a counter; a worker's vertical walk is set to the top of each
// band it takes (ImageSource_VDownsample::StartAt), so every row is made exactly as one
// walk down the image would make it.
#include "engine/banddownsample.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include "imagesource/scaling/imagesource_downsample.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "support/abortrequest.h"

namespace
{

class ImageSource_Reduced : public ImageSource
{
public:
    explicit ImageSource_Reduced(ImageSource *shape) : ImageSource(shape)
    {
        randomaccess = true;
        rows.resize(size_t(width) * size_t(height) * size_t(samplesperpixel));
    }
    ISDataType *GetRow(int row) override
    {
        row = std::max(0, std::min(height - 1, row));
        currentrow = row;
        return &rows[size_t(row) * size_t(width) * size_t(samplesperpixel)];
    }
    std::vector<ISDataType> rows;
};

}

ImageSource *downsample_in_bands(const BandReaderMaker &open, int width, int height, int workers,
                                 const std::function<bool()> &stop)
{
    // The first reader gives the result its description and is the first worker's.
    std::unique_ptr<ImageSource> reader(open());
    std::unique_ptr<ImageSource> first(ScaleImageSource(reader.get(), width, height,
                                                        IS_SCALING_AUTOMATIC));
    reader.release();
    std::unique_ptr<ImageSource_Reduced> result(new ImageSource_Reduced(first.get()));
    // Rows of a vertical filter other than the box walk depend on their neighbours' order:
    // those sizes are made in one pass.
    bool bands = dynamic_cast<ImageSource_VDownsample *>(first.get()) ||
                 ChooseScalingMethod(first->height, height, IS_SCALING_AUTOMATIC) < 0;
    bool vertical = dynamic_cast<ImageSource_VDownsample *>(first.get()) != nullptr;
    if (!bands)
        workers = 1;
    workers = std::max(1, std::min(workers, height));
    // A few bands per worker even out the cores' speeds without many walks to a band's top.
    int bandrows = std::max(1, height / (workers * 4));
    int bandcount = (height + bandrows - 1) / bandrows;
    size_t rowsamples = size_t(width) * size_t(result->samplesperpixel);

    std::atomic<int> next(0);
    std::atomic<bool> failed(false);
    std::mutex lock;
    std::string failure;
    bool outofmemory = false;
    auto work = [&](ImageSource *own) {
        try {
            std::unique_ptr<ImageSource> chain(own);
            if (!chain) {
                std::unique_ptr<ImageSource> reader(open());
                chain.reset(ScaleImageSource(reader.get(), width, height, IS_SCALING_AUTOMATIC));
                reader.release();
            }
            ImageSource_VDownsample *walk =
                vertical ? static_cast<ImageSource_VDownsample *>(chain.get()) : nullptr;
            for (;;) {
                int band = next++;
                if (band >= bandcount || failed)
                    break;
                if (stop && stop())
                    throw ABORT_MESSAGE;
                int top = band * bandrows;
                int bottom = std::min(height, top + bandrows);
                if (walk && bands)
                    walk->StartAt(top);
                for (int row = top; row < bottom; ++row)
                    memcpy(&result->rows[size_t(row) * rowsamples], chain->GetRow(row),
                           rowsamples * sizeof(ISDataType));
            }
        } catch (const char *message) {
            std::lock_guard<std::mutex> hold(lock);
            if (!failed)
                failure = message ? message : "";
            failed = true;
        } catch (const std::bad_alloc &) {
            std::lock_guard<std::mutex> hold(lock);
            if (!failed)
                outofmemory = true;
            failed = true;
        }
    };
    std::vector<std::thread> threads;
    try {
        for (int i = 1; i < workers; ++i)
            threads.emplace_back(work, nullptr);
    } catch (const std::system_error &) {
        // Fewer threads only take longer.
    }
    work(first.release());
    for (std::thread &t : threads)
        t.join();
    if (failed) {
        if (outofmemory)
            throw std::bad_alloc();
        // A stop is told as one, whatever a reader threw on its way out.
        if (stop && stop())
            throw ABORT_MESSAGE;
        // Kept past the return, as a thrown text must be.
        static thread_local std::string kept;
        kept = failure;
        throw kept.c_str();
    }
    return result.release();
}
