// The decoded full-resolution image the window works on, kept in memory so that a preview
// does not read and decode the file again. Samples are kept at 8 bits when the file gave no
// more (they came widened by x 257), else at 16; an image over the memory budget is not kept.
// Read-only once filled, so any number of threads may read it.
#ifndef INKPAIR_SOURCECACHE_H
#define INKPAIR_SOURCECACHE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include "imagesource/imagesource.h"

class SourceCache : public std::enable_shared_from_this<SourceCache>
{
public:
    // Whether an image of this size may be kept at 8 bits within budget bytes.
    static bool Fits(int width, int height, int samplesperpixel, size_t budget);
    // Reads every row of source (which stays the caller's). Null when the image turns out
    // not to fit (16-bit samples over the budget); cancelled is asked at every row, and when
    // it says so the fill throws ABORT_MESSAGE. The source's failures pass out.
    static std::shared_ptr<const SourceCache> Fill(ImageSource *source, size_t budget,
                                                   const std::function<bool()> &cancelled);
    // Sees each row of the image as it is kept, once, in any order and on any thread.
    typedef std::function<void(int row, const ISDataType *samples)> RowWatch;
    // The same on workers threads when the source offers raw rows of 8-bit samples: one
    // thread reads them in order, the others widen and keep them. Should a row need more
    // than 8 bits after all, the image is filled again from reopen's new reader. watch,
    // when given, sees every row kept (of the last fill, if there were two).
    static std::shared_ptr<const SourceCache> Fill(ImageSource *source, size_t budget,
                                                   const std::function<bool()> &cancelled,
                                                   int workers,
                                                   const std::function<ImageSource *()> &reopen,
                                                   const RowWatch &watch = nullptr);

    // A new source over the cache, owned by the caller; it keeps the cache alive.
    ImageSource *GetImageSource() const;
    // The samples of one pixel as the source gave them (16-bit); false outside the image.
    bool GetPixel(int x, int y, ISDataType *samples) const;
    // A new 1 x 1 source of one pixel (coordinates clamped), with the image's profile: the
    // duotone chain built over it gives that pixel's ink exactly as over the whole image,
    // as every stage works on each pixel alone (an ink readout).
    ImageSource *GetPixelSource(int x, int y) const;
    size_t Bytes() const { return narrowsize + wide.size() * sizeof(ISDataType); }

    int width = 0, height = 0, type = 0, samplesperpixel = 0;
    double xres = 0, yres = 0;
    RefCountPointer<CMSProfile> profile;
    std::map<int, RefCountPointer<ISParasite> > parasites;
private:
    friend class ImageSource_SourceCache;
    static std::shared_ptr<const SourceCache> FillRows(ImageSource *source, size_t budget,
                                                       const std::function<bool()> &cancelled,
                                                       const RowWatch &watch);
    // The image's description taken from source, and room for its rows at 8 bits.
    static std::shared_ptr<SourceCache> Start(ImageSource *source);
    SourceCache() = default;
    // 8-bit samples, or none; left unset when made, so that the pages are first touched by
    // the threads that fill them rather than cleared on one.
    std::unique_ptr<uint8_t[]> narrow;
    size_t narrowsize = 0;
    std::vector<ISDataType> wide;  // 16-bit samples when the image needs them
};

#endif
