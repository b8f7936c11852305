// In-memory images and the image source that reads them.
#include "imagesource/cachedimage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "support/debug.h"
#include "support/i18n.h"

CachedImage_Deferred::CachedImage_Deferred(RefCountPointer<ImageSource> src)
    : ImageSink(src), width(0), height(0), samplesperpixel(0), type(IS_TYPE_NULL), xres(72.0),
      yres(72.0), pixels(nullptr)
{
    if (!source)
        throw N_("CachedImage: source is NULL");
    width = source->width;
    height = source->height;
    samplesperpixel = source->samplesperpixel;
    type = source->type;
    embeddedprofile = source->GetEmbeddedProfile();
    parasites = source->GetParasites();
    xres = source->xres;
    yres = source->yres;

    Debug[4] << "In CachedImage_Deferred constructor" << std::endl;
    Debug[4] << "Image type: " << type << ", width: " << width << ", height: " << height
             << std::endl;
    Debug[4] << "(" << source->type << ")" << std::endl;

    if (width < 0 || height < 0 || samplesperpixel < 0)
        throw N_("Can't allocate pixel buffer");
    // At least one pixel's worth even for an empty image, so clamped reads stay inside.
    // Each factor is below 2^31, so the first product cannot overflow 64 bits; the second
    // is checked before it is made.
    uint64_t count = uint64_t(width > 0 ? width : 1) * uint64_t(height > 0 ? height : 1);
    uint64_t spp = uint64_t(samplesperpixel > 0 ? samplesperpixel : 1);
    if (count > (SIZE_MAX / sizeof(ISDataType)) / spp)
        throw N_("Can't allocate pixel buffer");
    count *= spp;
    // Cleared, so rows never filled (a stopped fill) read as zeros rather than garbage.
    pixels = static_cast<ISDataType *>(calloc(size_t(count), sizeof(ISDataType)));
    if (!pixels)
        throw N_("Can't allocate pixel buffer");

    embeddedprofile = source->GetEmbeddedProfile();
    Debug[4] << "CachedImage: embeddedprofile set to "
             << static_cast<void *>(embeddedprofile.get()) << std::endl;
}

CachedImage_Deferred::~CachedImage_Deferred()
{
    free(pixels);
}

void CachedImage_Deferred::ProcessRow(int row)
{
    const ISDataType *src = source->GetRow(row);
    memcpy(GetRow(row), src, size_t(width) * size_t(samplesperpixel) * sizeof(ISDataType));
}

ISDataType *CachedImage_Deferred::GetRow(int row)
{
    if (row >= height)
        row = height - 1;
    if (row < 0)
        row = 0;
    return pixels + size_t(row) * size_t(width) * size_t(samplesperpixel);
}

ImageSource_CachedImage *CachedImage_Deferred::GetImageSource()
{
    return new ImageSource_CachedImage(this);
}

DeviceNValue CachedImage_Deferred::GetPixel(int x, int y)
{
    if (x >= width)
        x = width - 1;
    if (x < 0)
        x = 0;
    DeviceNValue pixel(samplesperpixel);
    const ISDataType *p = GetRow(y) + size_t(x) * size_t(samplesperpixel);
    for (int s = 0; s < samplesperpixel; ++s)
        pixel[s] = p[s];
    return pixel;
}

CachedImage::CachedImage(RefCountPointer<ImageSource> src, Progress *progress)
    : CachedImage_Deferred(src)
{
    // A stop request still completes construction; the rows not reached stay cleared.
    ProcessImage(progress);
}

CachedImage::~CachedImage() {}

ImageSource_CachedImage::ImageSource_CachedImage(CachedImage_Deferred *c) : ImageSource(), cache(c)
{
    width = c->width;
    height = c->height;
    xres = c->xres;
    yres = c->yres;
    samplesperpixel = c->samplesperpixel;
    type = c->type;
    randomaccess = true;
    RefCountPointer<CMSProfile> profile = c->GetEmbeddedProfile();
    if (profile)
        SetEmbeddedProfile(profile);
    parasites = c->GetParasites();
}

ImageSource_CachedImage::~ImageSource_CachedImage() {}

ISDataType *ImageSource_CachedImage::GetRow(int row)
{
    return cache->GetRow(row);
}
