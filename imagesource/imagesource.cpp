// The image-source base: geometry, the row buffer, embedded profile and parasites.
#include "imagesource/imagesource.h"

#include <cstdlib>
#include "support/debug.h"
#include "support/i18n.h"

// Holds the state that sources in a chain share: geometry, resolution, profile, parasites, the
// reader's report and one row buffer. A source built on an upstream starts from a copy of that
// state, then its constructor adjusts type and sample count before calling MakeRowBuffer, which
// sizes the buffer from them. Parasites are kept one per type and looked up by type and
// applicability.
ISParasite::ISParasite(const void *data, int size, int type, int applicability)
    : BinaryBlob(data, size), type(type), applicability(applicability)
{
}

ISParasite::~ISParasite() {}

bool ISParasite::IsApplicable(int applic)
{
    Debug[4] << "*** Testing for parasite applicability " << applic << " vs. " << applicability
             << std::endl;
    // -1 on either side matches anything; otherwise the two are bit masks that must share a bit,
    // so 1 against 3 matches and 1 against 2 does not.
    return applicability == -1 || applic == -1 || (applic & applicability) != 0;
}

ImageSource::ImageSource()
    : width(0), height(0), type(IS_TYPE_RGB), samplesperpixel(3), xres(72.0), yres(72.0),
      randomaccess(false), orientation(1), currentrow(-1), rowbuffer(nullptr)
{
}

// Types not listed, IS_TYPE_DEVICEN among them, give 0, so such a source must set samplesperpixel
// itself before MakeRowBuffer.
static int samples_for_type(int type)
{
    switch (type) {
    case IS_TYPE_GREY:
        return 1;
    case IS_TYPE_RGB:
    case IS_TYPE_LAB:
        return 3;
    case IS_TYPE_CMYK:
    case IS_TYPE_RGBA:
    case IS_TYPE_LABA:
        return 4;
    case IS_TYPE_GREYA:
        return 2;
    case IS_TYPE_CMYKA:
        return 5;
    default:
        return 0;
    }
}

ImageSource::ImageSource(int w, int h, int t)
    : width(w), height(h), type(t), samplesperpixel(samples_for_type(t)), xres(72.0), yres(72.0),
      randomaccess(false), orientation(1), currentrow(-1), rowbuffer(nullptr)
{
}

// The upstream must not be null and is not owned here; derived classes keep and delete it.
// Orientation restarts at 1 rather than being copied, and the row buffer stays null until
// MakeRowBuffer.
ImageSource::ImageSource(ImageSource *upstream)
    : width(upstream->width), height(upstream->height), type(upstream->type),
      samplesperpixel(upstream->samplesperpixel), xres(upstream->xres), yres(upstream->yres),
      randomaccess(upstream->randomaccess), orientation(1), embeddedprofile(upstream->embeddedprofile),
      parasites(upstream->parasites), report(upstream->report), currentrow(-1), rowbuffer(nullptr)
{
    Debug[4] << "Adopted other source's embedded profile... ( "
             << static_cast<void *>(embeddedprofile.get()) << std::endl;
}

ImageSource::~ImageSource()
{
    free(rowbuffer);
}

void ImageSource::MakeRowBuffer()
{
    free(rowbuffer);
    // Widened before multiplying so that large rows do not overflow int; negative sizes count as
    // 0.
    size_t count = size_t(width > 0 ? width : 0) * size_t(samplesperpixel > 0 ? samplesperpixel : 0);
    // Never a zero-sized block: a row of nothing still gets a valid pointer. Cleared, so
    // that a buffer handed out before any row was computed holds no stale memory.
    rowbuffer = static_cast<ISDataType *>(calloc(count ? count : 1, sizeof(ISDataType)));
    if (!rowbuffer)
        throw N_("Out of memory");
    // The new buffer holds no row, so a GetRow that compares row with currentrow must compute
    // afresh.
    currentrow = -1;
}

RefCountPointer<CMSProfile> ImageSource::GetEmbeddedProfile()
{
    return embeddedprofile;
}

void ImageSource::SetEmbeddedProfile(RefCountPointer<CMSProfile> profile)
{
    Debug[2] << "SetEmbeddedProfile - from smart pointer, to "
             << static_cast<void *>(profile.get()) << std::endl;
    embeddedprofile = profile;
}

void ImageSource::AttachParasite(ISParasite *parasite)
{
    if (!parasite)
        return;
    parasites[parasite->GetType()] = RefCountPointer<ISParasite>(parasite);
}

RefCountPointer<ISParasite> ImageSource::GetParasite(int t, int applic)
{
    Debug[4] << "*** Hunting for parasite " << t << ", applic: " << applic << std::endl;
    auto it = parasites.find(t);
    // A parasite of the right type that does not apply gives the same empty pointer as none at
    // all.
    if (it != parasites.end() && it->second && it->second->IsApplicable(applic))
        return it->second;
    Debug[4] << "*** Not found" << std::endl;
    return RefCountPointer<ISParasite>();
}

void ImageSource::ReadRawRow(int, unsigned char *)
{
    // Reached only if a source is asked for raw rows without overriding this; RawRowBytes
    // returning 0 tells callers beforehand.
    throw N_("ImageSource: this source has no raw rows");
}

void ImageSource::ConvertRawRow(const unsigned char *, ISDataType *) const
{
    throw N_("ImageSource: this source has no raw rows");
}
