// Parallel rows: a reader thread fills the input ring in order, worker k computes rows k,
// k + n, k + 2n ... through its own copy of the chain into the output ring, and GetRow empties
// the output ring in order. Each source of a copy is pulled by one thread only.
#include "app/imagesource_parallel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "support/debug.h"

// The leaf of each copy: hands the copy the row its worker is computing, from the ring. It
// tells its worker when a chain destroys it, so that a builder that failed after taking it in
// cannot cause a second deletion.
class ImageSource_ParallelFeed : public ImageSource
{
public:
    ImageSource_ParallelFeed(ImageSource *upstream, ImageSource_ParallelFeed **holder)
        : ImageSource(upstream), row(-1), data(nullptr), holder(holder)
    {
        randomaccess = false;
    }
    ~ImageSource_ParallelFeed() override { *holder = nullptr; }
    ISDataType *GetRow(int r) override
    {
        if (r != row || !data)
            throw "ImageSource_Parallel: a stage asked for a row out of turn";
        return data;
    }
    int row;
    ISDataType *data;
private:
    ImageSource_ParallelFeed **holder;
};

struct ImageSource_Parallel::Worker
{
    Worker(int index, ImageSource *upstream) : index(index), feed(nullptr), chain(nullptr)
    {
        feed = new ImageSource_ParallelFeed(upstream, &feed);
    }
    // The chain owns the feed once it has been built.
    ~Worker()
    {
        delete chain;
        delete feed;
    }
    int index;
    ImageSource_ParallelFeed *feed;
    ImageSource *chain;
    std::condition_variable cond; // its input row is in, or its output slot became free
};

int ImageSource_Parallel::DefaultWorkers()
{
    int cores = int(std::thread::hardware_concurrency());
    return std::max(1, std::min(cores - 1, 8));
}

ImageSource_Parallel::Worker *ImageSource_Parallel::BuildFirst(ImageSource *upstream,
                                                               const ChainBuilder &build)
{
    if (!upstream)
        throw "ImageSource_Parallel: no source image";
    std::unique_ptr<Worker> first(new Worker(0, upstream));
    first->chain = build(first->feed);
    return first.release();
}

ImageSource_Parallel::ImageSource_Parallel(ImageSource *upstream, int count, ChainBuilder b)
    : ImageSource_Parallel(upstream, count, b, BuildFirst(upstream, b))
{
}

ImageSource_Parallel::ImageSource_Parallel(ImageSource *upstream, int count, ChainBuilder b,
                                           Worker *first)
    : ImageSource(first->chain), source(upstream), build(b), slots(0), insamples(0),
      outsamples(0), nextrow(0), stop(false), failed(false)
{
    workers.emplace_back(first);
    randomaccess = false;
    try {
        count = std::max(1, count);
        for (int k = 1; k < count; ++k)
            workers.emplace_back(new Worker(k, upstream));
        slots = 4 * count;
        insamples = size_t(std::max(width, 0)) * size_t(std::max(upstream->samplesperpixel, 0));
        outsamples = size_t(std::max(width, 0)) * size_t(std::max(samplesperpixel, 0));
        inring.resize(size_t(slots) * insamples);
        outring.resize(size_t(slots) * outsamples);
        inrow.assign(size_t(slots), -1);
        outrow.assign(size_t(slots), -1);
        MakeRowBuffer();
        Debug[4] << "ImageSource_Parallel: " << count << " workers, " << slots << " rows in flight"
                 << std::endl;
        threads.emplace_back(&ImageSource_Parallel::ReadRows, this);
        for (std::unique_ptr<Worker> &w : workers)
            threads.emplace_back(&ImageSource_Parallel::RunWorker, this, w.get());
    } catch (...) {
        // The upstream stays the caller's; the copies go with the workers.
        StopThreads();
        throw;
    }
}

ImageSource_Parallel::~ImageSource_Parallel()
{
    StopThreads();
    workers.clear();
    delete source;
}

void ImageSource_Parallel::StopThreads()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    readercond.notify_all();
    maincond.notify_all();
    for (std::unique_ptr<Worker> &w : workers)
        w->cond.notify_all();
    for (std::thread &t : threads)
        if (t.joinable())
            t.join();
    threads.clear();
}

void ImageSource_Parallel::Fail(const char *text)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!failed) {
            failed = true;
            failure = text ? text : "ImageSource_Parallel: unknown failure";
        }
    }
    readercond.notify_all();
    maincond.notify_all();
    for (std::unique_ptr<Worker> &w : workers)
        w->cond.notify_all();
}

void ImageSource_Parallel::ReadRows()
{
    int count = int(workers.size());
    for (int r = 0; r < height; ++r) {
        int slot = r % slots;
        {
            std::unique_lock<std::mutex> hold(lock);
            readercond.wait(hold, [&] { return Stopped() || inrow[size_t(slot)] == -1; });
            if (Stopped())
                return;
        }
        try {
            // The slot is free, so no worker reads it while it is filled.
            ISDataType *src = source->GetRow(r);
            std::copy(src, src + insamples, &inring[size_t(slot) * insamples]);
        } catch (const char *m) {
            Fail(m);
            return;
        } catch (const std::bad_alloc &) {
            Fail("Out of memory");
            return;
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            inrow[size_t(slot)] = r;
        }
        workers[size_t(r % count)]->cond.notify_one();
    }
}

void ImageSource_Parallel::RunWorker(Worker *w)
{
    int count = int(workers.size());
    try {
        if (!w->chain)
            w->chain = build(w->feed);
        if (w->chain->width != width || w->chain->samplesperpixel != samplesperpixel)
            throw "ImageSource_Parallel: the copies of the chain differ";
    } catch (const char *m) {
        Fail(m);
        return;
    } catch (const std::bad_alloc &) {
        Fail("Out of memory");
        return;
    }

    for (int r = w->index; r < height; r += count) {
        int slot = r % slots;
        {
            std::unique_lock<std::mutex> hold(lock);
            w->cond.wait(hold, [&] { return Stopped() || inrow[size_t(slot)] == r; });
            if (Stopped())
                return;
        }
        ISDataType *out;
        try {
            w->feed->row = r;
            w->feed->data = &inring[size_t(slot) * insamples];
            out = w->chain->GetRow(r);
        } catch (const char *m) {
            Fail(m);
            return;
        } catch (const std::bad_alloc &) {
            Fail("Out of memory");
            return;
        }
        {
            std::unique_lock<std::mutex> hold(lock);
            w->cond.wait(hold, [&] { return Stopped() || outrow[size_t(slot)] == -1; });
            if (Stopped())
                return;
        }
        // The row may point into the input slot (a copy that changes nothing), so the input
        // is given back only once the output is in its place.
        std::copy(out, out + outsamples, &outring[size_t(slot) * outsamples]);
        {
            std::lock_guard<std::mutex> hold(lock);
            outrow[size_t(slot)] = r;
            inrow[size_t(slot)] = -1;
        }
        maincond.notify_one();
        readercond.notify_one();
    }
}

ISDataType *ImageSource_Parallel::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    if (row != nextrow || row >= height)
        throw "ImageSource_Parallel: rows must be read in order";
    int slot = row % slots;
    {
        std::unique_lock<std::mutex> hold(lock);
        maincond.wait(hold, [&] { return failed || stop || outrow[size_t(slot)] == row; });
        if (outrow[size_t(slot)] != row)
            throw failed ? failure.c_str() : "ImageSource_Parallel: stopped";
        std::copy(&outring[size_t(slot) * outsamples], &outring[size_t(slot) * outsamples] + outsamples,
                  rowbuffer);
        outrow[size_t(slot)] = -1;
    }
    // The slot's next row belongs to the same worker.
    workers[size_t(row % int(workers.size()))]->cond.notify_one();
    currentrow = row;
    ++nextrow;
    return rowbuffer;
}
