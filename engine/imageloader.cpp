// One thread per load; its end is announced with a GLib idle callback, which joins the thread
// and delivers the result unless a newer load or a cancel came first.
#include "engine/imageloader.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>
#include <glib.h>
#include "engine/banddownsample.h"
#include "engine/imagesource_parallel.h"
#include "engine/sourcecache.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/progress.h"
#include "imagesource/scaling/imagesource_downsample.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "support/abortrequest.h"
#include "support/debug.h"
#include "support/i18n.h"

struct ImageLoader::Load
{
    ImageLoader *owner;
    unsigned number;
    int previewsize;
    size_t budget;
    Opener opener;
    std::atomic<bool> cancelled{false};
    std::thread thread;
    unsigned idle = 0; // the pending announcement, under the owner's lock
    LoadedImage result;
    // The rows reduced across for the working copy. Let go with the load, after its
    // delivery: freeing pages that several threads touched takes milliseconds.
    std::vector<ISDataType> across;
};

namespace
{

class StopProgress : public Progress
{
public:
    explicit StopProgress(const std::atomic<bool> &stop) : stop(stop) {}
    using Progress::DoProgress;
    bool DoProgress(int, int) override { return !stop; }
private:
    const std::atomic<bool> &stop;
};

// Passes rows on until the load is no longer wanted: a scaler may pull hundreds of rows for
// one of the working copy, so the request is heard at every row read.
class ImageSource_Stoppable : public ImageSource
{
public:
    ImageSource_Stoppable(ImageSource *source, const std::atomic<bool> &stop)
        : ImageSource(source), source(source), stop(stop)
    {
    }
    ~ImageSource_Stoppable() override { delete source; }
    ISDataType *GetRow(int row) override
    {
        if (stop)
            throw ABORT_MESSAGE;
        return source->GetRow(row);
    }
private:
    ImageSource *source;
    const std::atomic<bool> &stop;
};

// Rows held in memory, described as another source is.
class ImageSource_Held : public ImageSource
{
public:
    ImageSource_Held(ImageSource *shape, const std::vector<ISDataType> &rows)
        : ImageSource(shape), rows(rows)
    {
        randomaccess = true;
    }
    ISDataType *GetRow(int row) override
    {
        row = std::max(0, std::min(height - 1, row));
        currentrow = row;
        size_t n = size_t(width) * size_t(samplesperpixel);
        return const_cast<ISDataType *>(rows.data() + size_t(row) * n);
    }
private:
    const std::vector<ISDataType> &rows;
};

struct Ticket
{
    ImageLoader *loader;
    std::shared_ptr<ImageLoader::Load> load;
};

// Made on the loading thread, read on the GTK thread: the main loop's own hand-over is not
// one every checker can see, this lock is.
std::mutex ticket_lock;

}

ImageLoader::ImageLoader(Delivery d) : deliver(std::move(d)), last(0) {}

ImageLoader::~ImageLoader()
{
    CancelAll();
    std::vector<std::shared_ptr<Load> > all;
    {
        std::lock_guard<std::mutex> hold(lock);
        all = loads;
    }
    for (const std::shared_ptr<Load> &load : all)
        if (load->thread.joinable())
            load->thread.join();
    // Every thread has ended, so no announcement is added any more; those pending go.
    std::lock_guard<std::mutex> hold(lock);
    for (const std::shared_ptr<Load> &load : loads)
        if (load->idle)
            g_source_remove(load->idle);
    loads.clear();
}

void ImageLoader::Fit(int width, int height, int side, int &fitwidth, int &fitheight)
{
    // 64-bit products: a tall image must not overflow the fitting arithmetic.
    int64_t w = side;
    int64_t h = int64_t(side) * height / width;
    if (h > side) {
        h = side;
        w = int64_t(side) * width / height;
    }
    // A very thin image would otherwise get a side of no pixels.
    fitwidth = int(std::max<int64_t>(w, 1));
    fitheight = int(std::max<int64_t>(h, 1));
}

unsigned ImageLoader::Start(const std::string &filename, int previewsize, size_t budget, int page)
{
    std::shared_ptr<Load> load(new Load);
    load->owner = this;
    load->previewsize = previewsize;
    load->budget = budget;
    load->opener = opener;
    load->result.filename = filename;
    load->result.page = page;
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::shared_ptr<Load> &earlier : loads)
            earlier->cancelled = true;
        load->number = ++last;
        loads.push_back(load);
    }
    try {
        load->thread = std::thread(&ImageLoader::Body, load.get());
    } catch (...) {
        Forget(load.get());
        throw N_("Can't start the loading thread");
    }
    return load->number;
}

void ImageLoader::CancelAll()
{
    std::lock_guard<std::mutex> hold(lock);
    for (const std::shared_ptr<Load> &load : loads)
        load->cancelled = true;
}

bool ImageLoader::Pending(unsigned number)
{
    std::lock_guard<std::mutex> hold(lock);
    for (const std::shared_ptr<Load> &load : loads)
        if (load->number == number)
            return true;
    return false;
}

bool ImageLoader::Busy()
{
    std::lock_guard<std::mutex> hold(lock);
    return !loads.empty();
}

void ImageLoader::Forget(Load *load)
{
    std::lock_guard<std::mutex> hold(lock);
    loads.erase(std::remove_if(loads.begin(), loads.end(),
                               [load](const std::shared_ptr<Load> &l) { return l.get() == load; }),
                loads.end());
}

void ImageLoader::Body(Load *load)
{
    LoadedImage &r = load->result;
    const std::atomic<bool> &cancelled = load->cancelled;
    std::function<bool()> stop = [&cancelled] { return cancelled.load(); };
    try {
        // A reader still in its constructor (Ghostscript included) hears a cancel too.
        AbortScope scope(&cancelled);
        auto open = [&] {
            return load->opener ? load->opener(r.filename) : ISLoadImage(r.filename.c_str(), 1, 0, r.page);
        };
        // Nothing else runs while a file loads: a JPEG is decoded in strips on half the
        // cores (a decoder that skips still reads every strip before its own: more of them
        // would only add work), its rows kept on a few others, then reduced on all.
        int cores = ImageSource_Parallel::Cores();
        int workers = std::max(1, cores - 1);
        int decoders = cores >= 4 ? std::min(8, std::max(2, cores / 2)) : 1;
        int keepers = std::max(2, cores / 4);
        std::unique_ptr<ImageSource> source(
            load->opener ? open()
                         : ISLoadImage(r.filename.c_str(), decoders, cores - 1, r.page));
        r.report = source->GetReport();
        r.width = source->width;
        r.height = source->height;
        if (r.width < 1 || r.height < 1)
            throw N_("The image has no pixels");
        int w, h;
        Fit(r.width, r.height, load->previewsize, w, h);
        // The working copy's pass across each row is made as the row is kept, while the
        // decoders hold up the rest: only the short pass down the reduced rows is left.
        int spp = source->samplesperpixel;
        bool across = w < r.width;
        std::vector<ISDataType> &reduced = load->across;
        SourceCache::RowWatch watch;
        if (across && SourceCache::Fits(r.width, r.height, spp, load->budget)) {
            reduced.resize(size_t(r.height) * size_t(w) * size_t(spp));
            int m = r.width;
            ISDataType *rows = reduced.data();
            watch = [rows, m, w, spp](int row, const ISDataType *samples) {
                ImageSource_HDownsample::ReduceRow(samples, m, w, spp,
                                                   rows + size_t(row) * size_t(w) * size_t(spp));
            };
        }
        if (SourceCache::Fits(r.width, r.height, spp, load->budget)) {
            r.full = SourceCache::Fill(source.get(), load->budget, stop, keepers, open, watch);
            // Decoded once: the working copy is made from the kept image, else from the file
            // read again (more than 8 bits per sample over the budget).
            source.reset(r.full ? r.full->GetImageSource() : open());
            if (!r.full)
                r.report = source->GetReport();
        }
        ImageSource *scaled;
        if (r.full) {
            source.reset();
            std::shared_ptr<const SourceCache> full = r.full;
            if (across) {
                // Described as the filter across the kept image describes its rows.
                std::shared_ptr<ImageSource> shape(
                    new ImageSource_HDownsample(full->GetImageSource(), w));
                const std::vector<ISDataType> &rows = reduced;
                scaled = downsample_in_bands(
                    [shape, &rows] { return new ImageSource_Held(shape.get(), rows); }, w, h,
                    workers, stop);
            } else {
                scaled = downsample_in_bands([full] { return full->GetImageSource(); }, w, h,
                                             workers, stop);
            }
        } else {
            ImageSource *stoppable = new ImageSource_Stoppable(source.get(), cancelled);
            source.release();
            source.reset(stoppable);
            scaled = ScaleImageSource(source.get(), w, h, IS_SCALING_AUTOMATIC);
            source.release();
        }
        StopProgress progress(cancelled);
        r.reduced.reset(new CachedImage(RefCountPointer<ImageSource>(scaled), &progress));
        if (cancelled)
            throw ABORT_MESSAGE;
    } catch (const char *message) {
        r.error = message ? message : "";
    } catch (const std::bad_alloc &) {
        r.error = "Out of memory";
    }
    if (!r.error.empty()) {
        r.reduced.reset();
        r.full.reset();
    }
    ImageLoader *owner = load->owner;
    std::lock_guard<std::mutex> hold(owner->lock);
    std::shared_ptr<Load> self;
    for (const std::shared_ptr<Load> &l : owner->loads)
        if (l.get() == load)
            self = l;
    std::lock_guard<std::mutex> ticket(ticket_lock);
    if (self)
        load->idle = g_idle_add_full(G_PRIORITY_DEFAULT, GSourceFunc(Finished),
                                     new Ticket{owner, self},
                                     [](gpointer t) { delete static_cast<Ticket *>(t); });
}

int ImageLoader::Finished(void *data)
{
    ImageLoader *loader;
    std::shared_ptr<Load> load;
    {
        std::lock_guard<std::mutex> hold(ticket_lock);
        Ticket *ticket = static_cast<Ticket *>(data);
        loader = ticket->loader;
        load = ticket->load;
    }
    bool wanted;
    {
        std::lock_guard<std::mutex> hold(loader->lock);
        load->idle = 0;
        wanted = !load->cancelled && load->number == loader->last;
    }
    // The thread has only the return left to do.
    if (load->thread.joinable())
        load->thread.join();
    loader->Forget(load.get());
    if (wanted && loader->deliver)
        loader->deliver(load->result);
    else
        Debug[3] << "Load of " << load->result.filename << " superseded" << std::endl;
    return FALSE;
}
