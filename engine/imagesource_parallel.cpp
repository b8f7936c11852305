// Parallel bands: a reader thread pulls the upstream into a ring of input bands without
// pause, workers take the bands in order, compute each through their own copy of the chain
// into a slot of the output ring, and GetRow hands the slots out in order. Rows move between
// threads a band at a time, so that waking threads costs little beside the work, and the
// upstream, which often cannot be read in parallel (a JPEG), is never left waiting for a
// worker to hand it on.
#include "engine/imagesource_parallel.h"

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
    std::vector<ISDataType> widened; // a raw row made samples
    BandEncoder encoder;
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
      sink(s), donebands(0), started(false), bandrows(1), bands(0), unitrows(1), unitbands(1),
      units(0), slots(0), maxslots(0), inslots(0),
      insamples(0), outsamples(0), packedbytes(0), rawbytes(upstream->RawRowBytes()), nextband(0), mainunit(0), seenunit(-1),
      nextrow(0), nextpacked(0), current(nullptr), built(1), stop(false), failband(INT_MAX),
      reported(false), buildfailure(nullptr)
{
    workers.emplace_back(first);
    randomaccess = false;
    try {
        count = std::max(1, count);
        for (int k = 1; k < count; ++k)
            workers.emplace_back(new Worker(k, upstream));
        int w = std::max(width, 1);
        // A power of two, so that a packed band of 64 rows (a TIFF strip) is a whole number
        // of bands and the reader can begin before anyone asks for packing.
        int most = std::max(1, std::min(64, band_pixels / w));
        while (bandrows * 2 <= most)
            bandrows *= 2;
        bands = height > 0 ? (height + bandrows - 1) / bandrows : 0;
        unitrows = bandrows;
        units = bands;
        insamples = size_t(std::max(width, 0)) * size_t(std::max(upstream->samplesperpixel, 0));
        outsamples = size_t(std::max(width, 0)) * size_t(std::max(samplesperpixel, 0));

        // The input ring is filled while the copies are built and the consumer gets ready.
        inslots = count + 2;
        if (rawbytes) {
            rawring.reset(new unsigned char[size_t(inslots) * size_t(bandrows) * rawbytes]);
            for (std::unique_ptr<Worker> &worker : workers)
                worker->widened.resize(insamples);
        } else {
            inring.reset(new ISDataType[size_t(inslots) * size_t(bandrows) * insamples]);
        }
        inready.assign(size_t(inslots), -1);
        inconds.reset(new std::condition_variable[size_t(inslots)]);
        // Packed bands group bands: never more output slots than with one band each.
        maxslots = count + 2;
        slotconds.reset(new std::condition_variable[size_t(maxslots)]);
        for (std::unique_ptr<Worker> &worker : workers)
            threads.emplace_back(&ImageSource_Parallel::RunWorker, this, worker.get());
        reader = std::thread(&ImageSource_Parallel::RunReader, this);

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
        hold.unlock();
        // Nothing else can be asked of a sink: its rows may flow at once.
        if (sink)
            Start();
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

void ImageSource_Parallel::PackBands(int rows, size_t rowbytes, RowPacker pack,
                                     BandEncoderMaker makers)
{
    std::lock_guard<std::mutex> hold(lock);
    // The computed bands stay small, so that the work spreads evenly and the last of it
    // is short; a packed band is a whole number of them.
    if (started || sink || rows <= 0 || rows % bandrows != 0)
        throw N_("ImageSource_Parallel: bands are packed before the first row");
    unitrows = rows;
    unitbands = unitrows / bandrows;
    units = height > 0 ? int((int64_t(height) + unitrows - 1) / unitrows) : 0;
    packedbytes = rowbytes;
    packer = std::move(pack);
    encoders = std::move(makers);
}

void ImageSource_Parallel::Start()
{
    std::unique_lock<std::mutex> hold(lock);
    if (started)
        return;
    int count = int(workers.size());
    // Room for every worker's band and two more, so that neither side waits on the other
    // at every band.
    slots = (count + unitbands - 1) / unitbands + 2;
    // Encoding a unit takes its worker far longer than a band: every worker may be encoding
    // one while the others compute.
    if (encoders)
        slots = std::min(maxslots, count + 2);
    if (packer)
        packedring.reset(new unsigned char[size_t(slots) * size_t(unitrows) * packedbytes]);
    else if (!sink)
        outring.reset(new ISDataType[size_t(slots) * size_t(unitrows) * outsamples]);
    if (encoders)
        encoded.resize(size_t(slots));
    ready.assign(size_t(slots), -1);
    donecount.assign(size_t(slots), 0);
    Debug[4] << "ImageSource_Parallel: " << count << " workers, bands of " << bandrows
             << " rows, " << slots << " units of " << unitrows << " rows in flight"
             << (packer ? ", packed" : "")
             << std::endl;
    started = true;
    hold.unlock();
    startcond.notify_all();
}

void ImageSource_Parallel::StopThreads()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    WakeAll();
    for (std::thread &t : threads)
        if (t.joinable())
            t.join();
    threads.clear();
    if (reader.joinable())
        reader.join();
}

void ImageSource_Parallel::WakeAll()
{
    // Made before any thread runs, for as many slots as there can be: a thread that fails
    // wakes them all, whether or not the output ring exists yet.
    if (slotconds)
        for (int k = 0; k < maxslots; ++k)
            slotconds[size_t(k)].notify_all();
    if (inconds)
        for (int k = 0; k < inslots; ++k)
            inconds[size_t(k)].notify_all();
    readercond.notify_all();
    startcond.notify_all();
    maincond.notify_all();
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
    WakeAll();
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
    WakeAll();
}

// On the reader thread only: the upstream is pulled by one thread, in order.
template <class Work>
bool ImageSource_Parallel::Guarded(int band, Work work)
{
    try {
        return work();
    } catch (const char *m) {
        Fail(m, band);
    } catch (const std::bad_alloc &) {
        Fail("Out of memory", band);
    } catch (...) {
        Fail(unexpected_failure, band);
    }
    return false;
}

bool ImageSource_Parallel::ReadBand(int band, int inslot)
{
    int first = band * bandrows, last = std::min(height, first + bandrows);
    return Guarded(band, [&] {
        for (int r = first; r < last; ++r) {
            if (CheckCancel())
                return false;
            size_t inband = size_t(inslot) * size_t(bandrows) + size_t(r - first);
            if (rawbytes) {
                source->ReadRawRow(r, &rawring[inband * rawbytes]);
            } else {
                ISDataType *src = source->GetRow(r);
                std::copy(src, src + insamples, &inring[inband * insamples]);
            }
        }
        return true;
    });
}

void ImageSource_Parallel::RunReader()
{
    for (int band = 0; band < bands; ++band) {
        int slot = band % inslots;
        {
            // The slot is free once the worker of the band that used it before is done.
            std::unique_lock<std::mutex> hold(lock);
            WaitFor(readercond, hold, [&] { return Stopped(band) || inready[size_t(slot)] < 0; });
            if (Stopped(band))
                return;
        }
        if (!ReadBand(band, slot))
            return;
        {
            std::lock_guard<std::mutex> hold(lock);
            inready[size_t(slot)] = band;
        }
        inconds[size_t(slot)].notify_all();
    }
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

    std::unique_lock<std::mutex> hold(lock);
    startcond.wait(hold, [&] { return started || stop; });
    while (true) {
        if (Stopped(nextband) || nextband >= bands) {
            // The encoder's buffers go now, beside the others' last strips, instead of one
            // worker's after another on the consumer's thread at the end.
            hold.unlock();
            w->encoder = nullptr;
            return;
        }
        int band = nextband++;
        int inslot = band % inslots;
        WaitFor(inconds[size_t(inslot)], hold,
                [&] { return Stopped(band) || inready[size_t(inslot)] == band; });
        if (Stopped(band))
            return;
        hold.unlock();
        bool computed = ComputeBand(w, band, inslot);
        hold.lock();
        inready[size_t(inslot)] = -1;
        readercond.notify_one();
        if (!computed)
            return;
        if (sink) {
            ++donebands;
            maincond.notify_all();
        } else if (!BandDone(w, band, hold)) {
            return;
        }
    }
}

bool ImageSource_Parallel::BandDone(Worker *w, int band, std::unique_lock<std::mutex> &hold)
{
    int unit = band / unitbands, slot = unit % slots;
    if (++donecount[size_t(slot)] != UnitBands(unit))
        return true;
    if (encoders) {
        // The slot is this worker's alone until it is marked ready.
        hold.unlock();
        bool encodedunit = Guarded(band, [&] {
            if (!w->encoder)
                w->encoder = encoders();
            int rows = std::min(unitrows, height - unit * unitrows);
            w->encoder(unit, &packedring[size_t(slot) * size_t(unitrows) * packedbytes],
                       size_t(rows) * packedbytes, encoded[size_t(slot)]);
            return true;
        });
        hold.lock();
        if (!encodedunit)
            return false;
    }
    ready[size_t(slot)] = unit;
    maincond.notify_one();
    return true;
}

bool ImageSource_Parallel::ComputeBand(Worker *w, int band, int inslot)
{
    int first = band * bandrows, last = std::min(height, first + bandrows);
    int unit = band / unitbands, slot = unit % slots;
    if (!sink) {
        // The slot is free once the consumer has moved past the unit that used it before.
        std::unique_lock<std::mutex> hold(lock);
        WaitFor(slotconds[size_t(slot)], hold, [&] { return Stopped(band) || unit < mainunit + slots; });
        if (Stopped(band))
            return false;
    }
    return Guarded(band, [&] {
        for (int r = first; r < last; ++r) {
            size_t inrow = size_t(inslot) * size_t(bandrows) + size_t(r - first);
            if (rawbytes) {
                source->ConvertRawRow(&rawring[inrow * rawbytes], w->widened.data());
                w->feed->data = w->widened.data();
            } else {
                w->feed->data = &inring[inrow * insamples];
            }
            w->feed->row = r;
            ISDataType *out = w->chain->GetRow(r);
            size_t inband = size_t(slot) * size_t(unitrows) + size_t(r - unit * unitrows);
            if (sink)
                sink(r, out);
            else if (packer)
                packer(out, &packedring[inband * packedbytes]);
            else
                std::copy(out, out + outsamples, &outring[inband * outsamples]);
        }
        return true;
    });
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

int ImageSource_Parallel::UnitBands(int unit) const
{
    return std::min(unitbands, bands - unit * unitbands);
}

int ImageSource_Parallel::WaitForUnit(int unit)
{
    Start();
    int slot = unit % slots;
    // Stopped is asked of the unit's last band: a failure there still fails the unit.
    int lastband = unit * unitbands + UnitBands(unit) - 1;
    std::unique_lock<std::mutex> hold(lock);
    if (unit != mainunit) {
        // The unit before is no longer needed: its slot can be refilled.
        int freed = mainunit % slots;
        ready[size_t(freed)] = -1;
        donecount[size_t(freed)] = 0;
        mainunit = unit;
        slotconds[size_t(freed)].notify_all();
    }
    WaitFor(maincond, hold, [&] { return Stopped(lastband) || ready[size_t(slot)] == unit; });
    if (ready[size_t(slot)] != unit) {
        if (wascancelled)
            throw ABORT_MESSAGE;
        if (stop)
            throw N_("ImageSource_Parallel: stopped");
        reported = true;
        throw failure.c_str();
    }
    return slot;
}

ISDataType *ImageSource_Parallel::GetRow(int row)
{
    if (row == currentrow)
        return current;
    if (sink)
        throw N_("ImageSource_Parallel: rows go to the sink");
    if (packer)
        throw N_("ImageSource_Parallel: the rows are packed");
    if (row != nextrow || row >= height)
        throw N_("ImageSource_Parallel: rows must be read in order");
    int unit = row / unitrows;
    // Once its unit was seen ready, the rest of it needs no lock: nothing refills the slot
    // before GetRow moves on.
    if (unit != seenunit) {
        WaitForUnit(unit);
        seenunit = unit;
    }
    int slot = unit % slots;
    current = &outring[(size_t(slot) * size_t(unitrows) + size_t(row % unitrows)) * outsamples];
    currentrow = row;
    ++nextrow;
    return current;
}

unsigned char *ImageSource_Parallel::GetPackedBand(int band)
{
    if (!packer)
        throw N_("ImageSource_Parallel: the rows are not packed");
    if (encoders)
        throw N_("ImageSource_Parallel: the bands are encoded");
    if (band != nextpacked || band >= units)
        throw N_("ImageSource_Parallel: rows must be read in order");
    int slot = WaitForUnit(band);
    ++nextpacked;
    return &packedring[size_t(slot) * size_t(unitrows) * packedbytes];
}

ImageSource_Parallel::EncodedBand ImageSource_Parallel::GetEncodedBand(int band)
{
    if (!encoders)
        throw N_("ImageSource_Parallel: the bands are not encoded");
    if (band != nextpacked || band >= units)
        throw N_("ImageSource_Parallel: rows must be read in order");
    int slot = WaitForUnit(band);
    ++nextpacked;
    std::vector<unsigned char> &bytes = encoded[size_t(slot)];
    return EncodedBand{ bytes.data(), bytes.size() };
}
