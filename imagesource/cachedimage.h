// A whole image held in memory as 16-bit samples: filled once by pulling every row of a
// chain (it is a sink), then read back in any order through ImageSource_CachedImage.
// Holds the reduced working copy of the loaded image and the preview job's result.
#ifndef INKPAIR_CACHEDIMAGE_H
#define INKPAIR_CACHEDIMAGE_H

#include <map>
#include "imagesource/devicenvalue.h"
#include "imagesource/imagesink.h"

class CMSProfile;
class ImageSource_CachedImage;

// Allocates (and clears) the pixels when built; fills them when ProcessImage runs.
class CachedImage_Deferred : public ImageSink
{
public:
    CachedImage_Deferred(RefCountPointer<ImageSource> source);
    ~CachedImage_Deferred() override;
    void ProcessRow(int row) override;
    // Row numbers are clamped to the image; the row lives as long as the cache.
    virtual ISDataType *GetRow(int row);
    // The caller owns the source, which must be destroyed before this cache.
    virtual ImageSource_CachedImage *GetImageSource();
    // Coordinates are clamped to the image.
    virtual DeviceNValue GetPixel(int x, int y);

    RefCountPointer<CMSProfile> GetEmbeddedProfile() { return embeddedprofile; }
    const std::map<int, RefCountPointer<ISParasite> > &GetParasites() const { return parasites; }

    int width;
    int height;
    int samplesperpixel;
    int type;
    double xres;
    double yres;
protected:
    ISDataType *pixels;
    RefCountPointer<CMSProfile> embeddedprofile;
    std::map<int, RefCountPointer<ISParasite> > parasites;
private:
    CachedImage_Deferred(const CachedImage_Deferred &) = delete;
    CachedImage_Deferred &operator=(const CachedImage_Deferred &) = delete;
};

// Filled at once during construction. Stopping through the progress object leaves the
// remaining rows cleared; either way the source reference is released on return.
class CachedImage : public CachedImage_Deferred
{
public:
    CachedImage(RefCountPointer<ImageSource> source, Progress *progress = nullptr);
    ~CachedImage() override;
};

// Reads a cache straight from its memory: no row buffer, no copy. The cache is not owned
// and must outlive this source; rows handed out must not be written to.
class ImageSource_CachedImage : public ImageSource
{
public:
    ImageSource_CachedImage(CachedImage_Deferred *cache);
    ~ImageSource_CachedImage() override;
    ISDataType *GetRow(int row) override;
private:
    CachedImage_Deferred *cache;
};

#endif
