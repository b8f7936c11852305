// Converts rows through a colour transform; alpha is set aside before the transform and
// copied back unchanged afterwards.
#include "cms/imagesource_cms.h"

#include <cstdlib>
#include "cms/cmsprofile.h"
#include "support/debug.h"
#include "support/i18n.h"

namespace
{

// The base construction reads the upstream, so a null one must stop before it.
ImageSource *checked_upstream(ImageSource *source)
{
    if (!source)
        throw N_("ImageSource_CMS: no source image");
    return source;
}

// Samples per pixel without alpha. A type that still carries the alpha flag gives 0, so strip it
// first.
int colour_samples(int type)
{
    switch (type) {
    case IS_TYPE_GREY:
        return 1;
    case IS_TYPE_RGB:
    case IS_TYPE_LAB:
    case IS_TYPE_HSV:
        return 3;
    case IS_TYPE_CMYK:
        return 4;
    default:
        return 0;
    }
}

}

// If this constructor throws, the destructor does not run, which is why source stays with the
// caller and Init has to free its own buffers.
ImageSource_CMS::ImageSource_CMS(ImageSource *src, CMSProfile *inprofile, CMSProfile *outprofile)
    : ImageSource(checked_upstream(src)), source(src), transform(), sourcespp(0), outspp(0),
      inbuffer(nullptr), outbuffer(nullptr)
{
    transform = new CMSTransform(inprofile, outprofile, 0);
    Init();
}

ImageSource_CMS::ImageSource_CMS(ImageSource *src, RefCountPointer<CMSTransform> trans)
    : ImageSource(checked_upstream(src)), source(src), transform(trans), sourcespp(0), outspp(0),
      inbuffer(nullptr), outbuffer(nullptr)
{
    if (!transform)
        throw N_("Can't create colour transform");
    Init();
}

void ImageSource_CMS::Init()
{
    // Lab output is refused here although lcms could produce it, and so is a transform whose
    // output type includes the alpha flag.
    type = transform->GetOutputColourSpace();
    switch (type) {
    case IS_TYPE_GREY:
        samplesperpixel = 1;
        break;
    case IS_TYPE_RGB:
        samplesperpixel = 3;
        break;
    case IS_TYPE_CMYK:
        samplesperpixel = 4;
        break;
    default:
        throw N_("Unsupported colour space (output)");
    }

    int inputtype = transform->GetInputColourSpace();
    if (inputtype != STRIP_ALPHA(source->type)) {
        Debug[0] << "Error - transform's input colorspace is " << inputtype
                 << ", but image's type is " << source->type << std::endl;
        throw N_("Source image must match source profile!");
    }

    // For RGB with alpha going to CMYK this gives sourcespp 3, outspp 4 and samplesperpixel 5.
    // outspp has to be taken before alpha is added.
    sourcespp = source->samplesperpixel;
    outspp = samplesperpixel;
    if (HAS_ALPHA(source->type)) {
        ++samplesperpixel;
        --sourcespp;
        type |= IS_TYPE_ALPHA;
    }
    // A sample count that disagrees with the type would make lcms read past the row.
    if (sourcespp != colour_samples(inputtype)) {
        Debug[0] << "Error - image of type " << source->type << " has " << source->samplesperpixel
                 << " samples per pixel" << std::endl;
        throw N_("Source image must match source profile!");
    }

    // Pixels leaving a real transform are no longer described by the upstream's profile;
    // only a pass-through keeps it.
    if (!dynamic_cast<NullCMSTransform *>(transform.get()))
        embeddedprofile = nullptr;

    // A negative width counts as zero. The extra sample keeps the request above zero bytes, for
    // which malloc may return null and look like exhausted memory.
    size_t pixels = size_t(width > 0 ? width : 0);
    inbuffer = static_cast<ISDataType *>(malloc((pixels * size_t(sourcespp) + 1) * sizeof(ISDataType)));
    outbuffer = static_cast<ISDataType *>(malloc((pixels * size_t(outspp) + 1) * sizeof(ISDataType)));
    if (!inbuffer || !outbuffer) {
        free(inbuffer);
        free(outbuffer);
        inbuffer = outbuffer = nullptr;
        throw N_("Out of memory");
    }
    try {
        MakeRowBuffer();
    } catch (...) {
        free(inbuffer);
        free(outbuffer);
        inbuffer = outbuffer = nullptr;
        throw;
    }
}

ImageSource_CMS::~ImageSource_CMS()
{
    free(inbuffer);
    free(outbuffer);
    delete source;
}

// Returns the object's own row buffer, which the next call for a different row overwrites.
ISDataType *ImageSource_CMS::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;

    ISDataType *src = source->GetRow(row);
    int srcstride = source->samplesperpixel;

    // Packs the colour samples together: with RGB and alpha, pixel 2 moves from src[8] to
    // inbuffer[6].
    for (int x = 0; x < width; ++x)
        for (int s = 0; s < sourcespp; ++s)
            inbuffer[x * sourcespp + s] = src[x * srcstride + s];

    transform->Transform(inbuffer, outbuffer, width);

    for (int x = 0; x < width; ++x)
        for (int s = 0; s < outspp; ++s)
            rowbuffer[x * samplesperpixel + s] = outbuffer[x * outspp + s];

    // Alpha is the last sample of each pixel on both sides. From RGB to CMYK, pixel 1 takes it
    // from src[7] to rowbuffer[9].
    if (HAS_ALPHA(source->type))
        for (int x = 0; x < width; ++x)
            rowbuffer[x * samplesperpixel + outspp] = src[x * srcstride + srcstride - 1];

    // Set last, so a throw from the upstream or the transform does not mark an unfinished row as
    // ready.
    currentrow = row;
    return rowbuffer;
}
