// Filling the source cache at 8 bits while the samples allow it, and reading it back.
#include "engine/sourcecache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include "engine/imagesource_parallel.h"
#include "support/abortrequest.h"
#include "support/debug.h"

// Serves rows from the shared cache. Each reader has its own row buffer and current row, so
// several readers can work over one cache, which lives at least as long as the last of them.
class ImageSource_SourceCache : public ImageSource
{
public:
    // The base class is initialised before the member, so c is still set when its size is read;
    // after the move it is empty, and the body has to go through cache.
    explicit ImageSource_SourceCache(std::shared_ptr<const SourceCache> c)
        : ImageSource(c->width, c->height, c->type), cache(std::move(c))
    {
        samplesperpixel = cache->samplesperpixel;
        xres = cache->xres;
        yres = cache->yres;
        randomaccess = true;
        embeddedprofile = cache->profile;
        parasites = cache->parasites;
        MakeRowBuffer();
    }
    ISDataType *GetRow(int row) override
    {
        row = std::max(0, std::min(height - 1, row));
        // The buffer holds one row: a repeated request costs nothing, while a request for another
        // row overwrites what the earlier pointer shows.
        if (row == currentrow)
            return rowbuffer;
        size_t n = size_t(width) * size_t(samplesperpixel);
        // An empty wide marks an 8-bit cache. Multiplying by 257 repeats the byte in both halves,
        // so 0x80 becomes 0x8080 and 255 becomes 65535, the full range.
        if (cache->wide.empty()) {
            const uint8_t *from = &cache->narrow[size_t(row) * n];
            for (size_t i = 0; i < n; ++i)
                rowbuffer[i] = ISDataType(from[i] * 257);
        } else {
            const ISDataType *from = &cache->wide[size_t(row) * n];
            std::copy(from, from + n, rowbuffer);
        }
        currentrow = row;
        return rowbuffer;
    }
    // 8-bit images go to a parallel renderer as they are kept, widened on its workers.
    size_t RawRowBytes() const override
    {
        // Zero for a 16-bit cache says that there are no raw rows; its narrow array has been
        // freed, so ReadRawRow must not be used then.
        return cache->wide.empty() ? size_t(width) * size_t(samplesperpixel) : 0;
    }
    void ReadRawRow(int row, unsigned char *raw) override
    {
        size_t n = RawRowBytes();
        row = std::max(0, std::min(height - 1, row));
        memcpy(raw, &cache->narrow[size_t(row) * n], n);
    }
    // Works only on the caller's two buffers and leaves rowbuffer and currentrow alone, so workers
    // can convert different rows at the same time.
    void ConvertRawRow(const unsigned char *raw, ISDataType *row) const override
    {
        size_t n = RawRowBytes();
        ISDataType *__restrict out = row;
        const unsigned char *__restrict in = raw;
        for (size_t i = 0; i < n; ++i)
            out[i] = ISDataType(in[i] * 257);
    }
private:
    std::shared_ptr<const SourceCache> cache;
};

namespace
{

// Hands a source the caller keeps to the parallel renderer, which deletes what it reads.
class ImageSource_Lent : public ImageSource
{
public:
    explicit ImageSource_Lent(ImageSource *source) : ImageSource(source), source(source) {}
    ISDataType *GetRow(int row) override { return source->GetRow(row); }
    size_t RawRowBytes() const override { return source->RawRowBytes(); }
    void ReadRawRow(int row, unsigned char *raw) override { source->ReadRawRow(row, raw); }
    void ConvertRawRow(const unsigned char *raw, ISDataType *row) const override
    {
        source->ConvertRawRow(raw, row);
    }
private:
    // Not owned: deleting the wrapper leaves the source to the caller, who must keep it alive
    // until the wrapper is gone.
    ImageSource *source;
};

// Copies its samples when constructed, so it does not need the cache afterwards, and gives the
// same row whatever row number is asked for.
class ImageSource_Pixel : public ImageSource
{
public:
    ImageSource_Pixel(const SourceCache &c, int x, int y) : ImageSource(1, 1, c.type)
    {
        samplesperpixel = c.samplesperpixel;
        xres = c.xres;
        yres = c.yres;
        randomaccess = true;
        embeddedprofile = c.profile;
        MakeRowBuffer();
        c.GetPixel(std::max(0, std::min(c.width - 1, x)), std::max(0, std::min(c.height - 1, y)),
                   rowbuffer);
    }
    ISDataType *GetRow(int) override { return rowbuffer; }
};

}

ImageSource *SourceCache::GetPixelSource(int x, int y) const
{
    return new ImageSource_Pixel(*this, x, y);
}

bool SourceCache::Fits(int width, int height, int spp, size_t budget)
{
    if (width < 1 || height < 1 || spp < 1)
        return false;
    // Multiplied as doubles, since the product can exceed an int: 50000 x 50000 x 3 is 7.5
    // billion. At 8 bits one sample is one byte.
    double bytes = double(width) * double(height) * double(spp);
    return bytes <= double(budget);
}

std::shared_ptr<const SourceCache> SourceCache::Fill(ImageSource *source, size_t budget,
                                                     const std::function<bool()> &cancelled)
{
    return FillRows(source, budget, cancelled, nullptr);
}

std::shared_ptr<SourceCache> SourceCache::Start(ImageSource *source)
{
    // The constructor is private, which rules out std::make_shared; the shared_ptr is needed for
    // shared_from_this in GetImageSource.
    std::shared_ptr<SourceCache> c(new SourceCache);
    c->width = source->width;
    c->height = source->height;
    c->type = source->type;
    c->samplesperpixel = source->samplesperpixel;
    c->xres = source->xres;
    c->yres = source->yres;
    c->profile = source->GetEmbeddedProfile();
    c->parasites = source->GetParasites();
    c->narrowsize = size_t(c->width) * size_t(c->samplesperpixel) * size_t(c->height);
    c->narrow.reset(new uint8_t[c->narrowsize]);
    return c;
}

// The serial fill. It starts at 8 bits and changes over to 16 at the first row that needs it,
// without reading any row twice.
std::shared_ptr<const SourceCache> SourceCache::FillRows(ImageSource *source, size_t budget,
                                                         const std::function<bool()> &cancelled,
                                                         const RowWatch &watch)
{
    if (!Fits(source->width, source->height, source->samplesperpixel, budget))
        return nullptr;
    std::shared_ptr<SourceCache> c = Start(source);
    size_t n = size_t(c->width) * size_t(c->samplesperpixel);
    for (int row = 0; row < c->height; ++row) {
        if (cancelled && cancelled())
            throw ABORT_MESSAGE;
        const ISDataType *from = source->GetRow(row);
        // Called before the row is kept, so watch may already have seen rows of an image that is
        // then given up with a null result.
        if (watch)
            watch(row, from);
        if (c->wide.empty()) {
            uint8_t *to = &c->narrow[size_t(row) * n];
            bool exact = true;
            for (size_t i = 0; i < n; ++i) {
                unsigned v = from[i] >> 8;
                to[i] = uint8_t(v);
                // A sample survives at 8 bits only when both its bytes are equal: 0x8080 gives
                // 0x80 and comes back the same, 0x8081 does not.
                exact &= v * 257 == from[i];
            }
            if (exact)
                continue;
            // More than 8 bits: the rows so far widen back exactly; the rest are kept whole.
            // The 8-bit rows and their widened copy are both held while widening.
            if (!Fits(c->width, c->height, c->samplesperpixel * 3, budget)) {
                Debug[3] << "SourceCache: 16-bit image over the budget, not kept" << std::endl;
                return nullptr;
            }
            // During the change each sample takes one byte in narrow and two in wide, hence the
            // factor 3 in the check. Only the rows before this one are widened, because this row's
            // bytes in narrow have already lost their low halves; it is copied from the source
            // below.
            c->wide.resize(n * size_t(c->height));
            for (size_t i = 0; i < n * size_t(row); ++i)
                c->wide[i] = ISDataType(c->narrow[i] * 257);
            c->narrow.reset();
            c->narrowsize = 0;
        }
        std::copy(from, from + n, &c->wide[size_t(row) * n]);
    }
    Debug[3] << "SourceCache: " << c->width << " x " << c->height << " kept in "
             << c->Bytes() / 1048576 << " MB" << std::endl;
    return c;
}

std::shared_ptr<const SourceCache> SourceCache::Fill(ImageSource *source, size_t budget,
                                                     const std::function<bool()> &cancelled,
                                                     int workers,
                                                     const std::function<ImageSource *()> &reopen,
                                                     const RowWatch &watch)
{
    size_t n = size_t(source->width) * size_t(source->samplesperpixel);
    // The parallel way needs raw rows of exactly one byte per sample and a way to start again,
    // because its workers cannot change over to 16 bits midway.
    if (workers < 2 || !reopen || source->RawRowBytes() != n)
        return FillRows(source, budget, cancelled, watch);
    if (!Fits(source->width, source->height, source->samplesperpixel, budget))
        return nullptr;
    std::shared_ptr<SourceCache> c = Start(source);
    // Workers only ever set this to false, so it does not matter which of them does so first or
    // how often.
    std::atomic<bool> exact(true);
    uint8_t *kept = c->narrow.get();
    // Runs on several workers at once without a lock, as each row writes to its own stretch of
    // kept. watch is called from those threads too and must allow for it.
    ImageSource_Parallel::RowSink sink = [kept, n, &exact, &watch](int row,
                                                                   const ISDataType *from) {
        if (watch)
            watch(row, from);
        uint8_t *to = kept + size_t(row) * n;
        bool same = true;
        for (size_t i = 0; i < n; ++i) {
            unsigned v = from[i] >> 8;
            to[i] = uint8_t(v);
            same &= v * 257 == from[i];
        }
        if (!same)
            exact = false;
    };
    std::unique_ptr<ImageSource> lent(new ImageSource_Lent(source));
    // The function returns its feed as it is, so no processing stage is added and the sink gets
    // the source's own rows, merely widened.
    std::unique_ptr<ImageSource_Parallel> fill(new ImageSource_Parallel(
        lent.get(), workers, [](ImageSource *feed) { return feed; }, cancelled, sink));
    // Ownership of the wrapper has gone to the renderer, which deletes it; without the release it
    // would be deleted twice.
    lent.release();
    fill->Drain();
    // The renderer goes before exact is judged and c possibly dropped, since its sink holds a raw
    // pointer into c and references to locals.
    fill.reset();
    if (!exact) {
        Debug[3] << "SourceCache: more than 8 bits, filled again" << std::endl;
        // Frees the first attempt before the second allocates its own, so that the two are not
        // held together.
        c.reset();
        // The first source has been read to its end, so a new reader starts at row 0. It is
        // deleted here, and watch sees all the rows afresh.
        std::unique_ptr<ImageSource> again(reopen());
        return FillRows(again.get(), budget, cancelled, watch);
    }
    Debug[3] << "SourceCache: " << c->width << " x " << c->height << " kept in "
             << c->Bytes() / 1048576 << " MB on " << workers << " threads" << std::endl;
    return c;
}

ImageSource *SourceCache::GetImageSource() const
{
    return new ImageSource_SourceCache(shared_from_this());
}

bool SourceCache::GetPixel(int x, int y, ISDataType *samples) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    // Rows lie one after another with the samples of a pixel side by side: at width 100 with 3
    // samples, pixel (5, 2) starts at (2 * 100 + 5) * 3 = 615.
    size_t at = (size_t(y) * size_t(width) + size_t(x)) * size_t(samplesperpixel);
    for (int s = 0; s < samplesperpixel; ++s)
        samples[s] = wide.empty() ? ISDataType(narrow[at + s] * 257) : wide[at + s];
    return true;
}
