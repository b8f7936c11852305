// Parallel bands: workers take bands in order, read each from the upstream under one lock,
// compute it through their own copy of the chain into a slot of the output ring, and GetRow
// hands the slots out in order. Rows move between threads a band at a time, so that waking
// threads costs little beside the work.
#include "app/imagesource_parallel.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <new>
#include <sched.h>
#include "support/abortrequest.h"
#include "support/debug.h"
#include "support/i18n.h"

// The leaf of each copy: hands the copy the row its worker is computing. It tells its worker
// when a chain destroys it, so that a builder that failed after taking it in cannot cause a
// second deletion.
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
            throw N_("ImageSource_Parallel: a stage asked for a row out of turn");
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
    std::vector<ISDataType> input; // the band being computed, as read from the upstream
};

namespace
{

// About this many pixels make a band: enough work to make handing it over cheap.
const int band_pixels = 48000;

// Anything else escaping a worker thread would end the process.
const char *const unexpected_failure = N_("ImageSource_Parallel: unexpected failure");

}

int ImageSource_Parallel::Cores()
{
    // A container or taskset may give the process fewer than the machine has.
    int cores = int(std::thread::hardware_concurrency());
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        cores = CPU_COUNT(&set);
    return std::max(1, cores);
}

int ImageSource_Parallel::DefaultWorkers()
{
    // One per core: the thread that writes the rows out mostly waits for them, so leaving it
    // a core of its own would idle half of a two-core machine.
    return std::min(Cores(), 8);
}

ImageSource_Parallel::Worker *ImageSource_Parallel::BuildFirst(ImageSource *upstream,
                                                               const ChainBuilder &build)
{
    if (!upstream)
        throw N_("ImageSource_Parallel: no source image");
    std::unique_ptr<Worker> first(new Worker(0, upstream));
    first->chain = build(first->feed);
    return first.release();
}

ImageSource_Parallel::ImageSource_Parallel(ImageSource *upstream, int count, ChainBuilder b,
                                           CancelCheck c)
    : ImageSource_Parallel(upstream, count, b, c, nullptr, BuildFirst(upstream, b))
{
}

ImageSource_Parallel::ImageSource_Parallel(ImageSource *upstream, int count, ChainBuilder b,
                                           CancelCheck c, RowSink s)
    : ImageSource_Parallel(upstream, count, b, c, s, BuildFirst(upstream, b))
{
}

ImageSource_Parallel::ImageSource_Parallel(ImageSource *upstream, int count, ChainBuilder b,
                                           CancelCheck c, RowSink s, Worker *first)
    : ImageSource(first->chain), source(upstream), build(b), cancelled(c), wascancelled(false),
      sink(s), donebands(0), bandrows(1), bands(0), slots(0),
      insamples(0), outsamples(0), nextband(0), mainband(0), seenband(-1), nextrow(0), current(nullptr),
      built(1), stop(false), failband(INT_MAX), reported(false), buildfailure(nullptr)
{
    workers.emplace_back(first);
    randomaccess = false;
    try {
        count = std::max(1, count);
        for (int k = 1; k < count; ++k)
            workers.emplace_back(new Worker(k, upstream));
        int w = std::max(width, 1);
        bandrows = std::max(1, std::min(64, band_pixels / w));
        bands = height > 0 ? (height + bandrows - 1) / bandrows : 0;
        slots = count + 2;
        insamples = size_t(std::max(width, 0)) * size_t(std::max(upstream->samplesperpixel, 0));
        outsamples = size_t(std::max(width, 0)) * size_t(std::max(samplesperpixel, 0));
        for (std::unique_ptr<Worker> &worker : workers)
            worker->input.resize(size_t(bandrows) * insamples);
        if (!sink)
            outring.resize(size_t(slots) * size_t(bandrows) * outsamples);
        ready.assign(size_t(slots), -1);
        slotconds.reset(new std::condition_variable[size_t(slots)]);
        Debug[4] << "ImageSource_Parallel: " << count << " workers, bands of " << bandrows
                 << " rows, " << slots << " bands in flight" << std::endl;

        for (std::unique_ptr<Worker> &worker : workers)
            threads.emplace_back(&ImageSource_Parallel::RunWorker, this, worker.get());

        // The copies are built before the constructor returns: building takes the shared
        // pointers' registry lock, which the last owner of this source may hold while its
        // destructor joins the threads. Computing rows never takes it. A row that cannot be
        // read meanwhile is not a failure to build: GetRow reports it in its turn.
        std::unique_lock<std::mutex> hold(lock);
        maincond.wait(hold, [&] { return buildfailure || built == count; });
        if (buildfailure) {
            const char *m = buildfailure;
            hold.unlock();
            StopThreads();
            throw m;
        }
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
    WakeAllSlots();
    maincond.notify_all();
    for (std::thread &t : threads)
        if (t.joinable())
            t.join();
    threads.clear();
}

void ImageSource_Parallel::WakeAllSlots()
{
    // Before the ring exists there is no one to wake.
    if (slotconds)
        for (int k = 0; k < slots; ++k)
            slotconds[size_t(k)].notify_all();
}

bool ImageSource_Parallel::CheckCancel()
{
    if (wascancelled)
        return true;
    if (!cancelled || !cancelled())
        return false;
    {
        std::lock_guard<std::mutex> hold(lock);
        wascancelled = true;
        stop = true;
    }
    WakeAllSlots();
    maincond.notify_all();
    return true;
}

template <class Done>
void ImageSource_Parallel::WaitFor(std::condition_variable &cond,
                                   std::unique_lock<std::mutex> &hold, Done done)
{
    if (!cancelled) {
        cond.wait(hold, done);
        return;
    }
    while (!done()) {
        cond.wait_for(hold, std::chrono::milliseconds(5));
        if (done())
            return;
        // Asked without the lock: the check is the caller's code.
        hold.unlock();
        CheckCancel();
        hold.lock();
    }
}

void ImageSource_Parallel::Fail(const char *text, int band)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        if (band < failband && !reported) {
            failure = text ? text : unexpected_failure;
            failband = band;
        }
    }
    WakeAllSlots();
    maincond.notify_all();
}

// Called with readlock held: the upstream is pulled by one thread at a time, in order.
bool ImageSource_Parallel::ReadBand(Worker *w, int band)
{
    int first = band * bandrows, last = std::min(height, first + bandrows);
    try {
        for (int r = first; r < last; ++r) {
            if (CheckCancel())
                return false;
            ISDataType *src = source->GetRow(r);
            std::copy(src, src + insamples, &w->input[size_t(r - first) * insamples]);
        }
    } catch (const char *m) {
        Fail(m, band);
        return false;
    } catch (const std::bad_alloc &) {
        Fail("Out of memory", band);
        return false;
    } catch (...) {
        Fail(unexpected_failure, band);
        return false;
    }
    return true;
}

void ImageSource_Parallel::RunWorker(Worker *w)
{
    // A worker beyond the number of bands (a short image) needs no copy.
    if (!w->chain && w->index < bands) {
        const char *problem = nullptr;
        try {
            w->chain = build(w->feed);
            if (w->chain->width != width || w->chain->samplesperpixel != samplesperpixel)
                problem = "ImageSource_Parallel: the copies of the chain differ";
        } catch (const char *m) {
            problem = m;
        } catch (const std::bad_alloc &) {
            problem = "Out of memory";
        } catch (...) {
            problem = unexpected_failure;
        }
        if (problem) {
            {
                std::lock_guard<std::mutex> hold(lock);
                if (!buildfailure)
                    buildfailure = problem;
            }
            maincond.notify_all();
            Fail(problem, 0);
            return;
        }
    }
    if (w->index > 0) {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++built;
        }
        maincond.notify_all();
    }
    if (!w->chain)
        return;

    while (true) {
        int band;
        {
            std::lock_guard<std::mutex> hold(readlock);
            if (Stopped(nextband) || nextband >= bands || CheckCancel())
                return;
            band = nextband++;
            if (!ReadBand(w, band))
                return;
        }
        int first = band * bandrows, last = std::min(height, first + bandrows);
        if (sink) {
            try {
                for (int r = first; r < last; ++r) {
                    w->feed->row = r;
                    w->feed->data = &w->input[size_t(r - first) * insamples];
                    sink(r, w->chain->GetRow(r));
                }
            } catch (const char *m) {
                Fail(m, band);
                return;
            } catch (const std::bad_alloc &) {
                Fail("Out of memory", band);
                return;
            } catch (...) {
                Fail(unexpected_failure, band);
                return;
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                ++donebands;
            }
            maincond.notify_all();
            continue;
        }
        int slot = band % slots;
        {
            // The slot is free once GetRow has moved past the band that used it before.
            std::unique_lock<std::mutex> hold(lock);
            WaitFor(slotconds[size_t(slot)], hold, [&] { return Stopped(band) || band < mainband + slots; });
            if (Stopped(band))
                return;
        }
        ISDataType *target = &outring[size_t(slot) * size_t(bandrows) * outsamples];
        try {
            for (int r = first; r < last; ++r) {
                w->feed->row = r;
                w->feed->data = &w->input[size_t(r - first) * insamples];
                ISDataType *out = w->chain->GetRow(r);
                std::copy(out, out + outsamples, target + size_t(r - first) * outsamples);
            }
        } catch (const char *m) {
            Fail(m, band);
            return;
        } catch (const std::bad_alloc &) {
            Fail("Out of memory", band);
            return;
        } catch (...) {
            Fail(unexpected_failure, band);
            return;
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            ready[size_t(slot)] = band;
        }
        maincond.notify_one();
    }
}

void ImageSource_Parallel::Drain()
{
    if (!sink)
        throw N_("ImageSource_Parallel: no sink to drain into");
    std::unique_lock<std::mutex> hold(lock);
    WaitFor(maincond, hold, [&] { return stop || failband != INT_MAX || donebands == bands; });
    if (wascancelled)
        throw ABORT_MESSAGE;
    if (failband != INT_MAX) {
        reported = true;
        throw failure.c_str();
    }
    if (donebands != bands)
        throw N_("ImageSource_Parallel: stopped");
}

ISDataType *ImageSource_Parallel::GetRow(int row)
{
    if (row == currentrow)
        return current;
    if (sink)
        throw N_("ImageSource_Parallel: rows go to the sink");
    if (row != nextrow || row >= height)
        throw N_("ImageSource_Parallel: rows must be read in order");
    int band = row / bandrows;
    int slot = band % slots;
    // Once its band was seen ready, the rest of it needs no lock: nothing refills the slot
    // before GetRow moves on.
    if (band != seenband) {
        std::unique_lock<std::mutex> hold(lock);
        if (band != mainband) {
            // The previous row is no longer needed: its band's slot can be refilled.
            int freed = mainband % slots;
            ready[size_t(freed)] = -1;
            mainband = band;
            slotconds[size_t(freed)].notify_all();
        }
        WaitFor(maincond, hold, [&] { return Stopped(band) || ready[size_t(slot)] == band; });
        if (ready[size_t(slot)] != band) {
            if (wascancelled)
                throw ABORT_MESSAGE;
            if (stop)
                throw N_("ImageSource_Parallel: stopped");
            reported = true;
            throw failure.c_str();
        }
        seenband = band;
    }
    current = &outring[(size_t(slot) * size_t(bandrows) + size_t(row % bandrows)) * outsamples];
    currentrow = row;
    ++nextrow;
    return current;
}
