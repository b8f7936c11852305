// Colour transforms through lcms 2 and the table of rendering intents.
#include "cms/cmstransform.h"

#include <cstdlib>
#include <cstring>
#include "cms/cmsprofile.h"
#include "support/debug.h"
#include "support/i18n.h"

namespace
{

// The texts are held untranslated, marked with N_ for the message catalogue; the accessors below
// put them through _() on each call. The flags go to lcms next to the intent.
struct IntentEntry
{
    const char *name;
    const char *description;
    cmsUInt32Number lcmsintent;
    cmsUInt32Number lcmsflags;
};

// The position in this table is the intent index the rest of the program stores, so reordering or
// inserting entries changes what stored indices mean. The index is not the lcms number: entries 1
// and 2 share one lcms intent and differ only in the black point flag, so index 3 is lcms intent 2
// and index 4 is lcms intent 3.
const IntentEntry intents[] = {
    { N_("Perceptual"),
      N_("Aims for pleasing photographic results by preserving relationships between colours, "
         "and avoiding clipping of unattainable colours"),
      INTENT_PERCEPTUAL, 0 },
    { N_("Relative Colorimetric"),
      N_("Attempts to preserve the original colours, relative to white-point differences."),
      INTENT_RELATIVE_COLORIMETRIC, 0 },
    { N_("Relative Colorimetric with BPC"),
      N_("Attempts to preserve the original colours, relative to white-point differences.  "
         "Uses Black Point Compensation to avoid clipping of highlights and shadows."),
      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION },
    { N_("Saturation"),
      N_("Attempts to provide brighter, more saturated colours, at the expense of colour "
         "relationships."),
      INTENT_SATURATION, 0 },
    { N_("Absolute Colorimetric"),
      N_("Mimics the original colours (including white point) as closely as possible, for "
         "side-by-side comparisons.  Clips unattainable colours."),
      INTENT_ABSOLUTE_COLORIMETRIC, 0 },
};

const int intentcount = int(sizeof(intents) / sizeof(intents[0]));

// Bounds check shared by the four accessors: -1 and 5 both give null, which each accessor turns
// into its own fallback.
const IntentEntry *find_intent(int intent)
{
    return (intent >= 0 && intent < intentcount) ? &intents[intent] : nullptr;
}

// 16-bit formats handed to lcms. Grey goes over reversed: our grey 0 is white (no ink).
bool lcms_format(int type, cmsUInt32Number &format)
{
    // The match is exact, so a type with the alpha flag set, or IS_TYPE_HSV, lands in the default
    // case and leaves format untouched.
    switch (type) {
    case IS_TYPE_GREY:
        format = TYPE_GRAY_16_REV;
        return true;
    case IS_TYPE_RGB:
        format = TYPE_RGB_16;
        return true;
    case IS_TYPE_CMYK:
        format = TYPE_CMYK_16;
        return true;
    case IS_TYPE_LAB:
        format = TYPE_Lab_16;
        return true;
    default:
        return false;
    }
}

cmsUInt32Number input_format(int type)
{
    cmsUInt32Number format = 0;
    if (!lcms_format(type, format))
        throw N_("Unsupported colour space (input)");
    return format;
}

cmsUInt32Number output_format(int type)
{
    cmsUInt32Number format = 0;
    if (!lcms_format(type, format))
        throw N_("Unsupported colour space (output)");
    return format;
}

}

int cms_intent_count()
{
    return intentcount;
}

const char *cms_intent_name(int intent)
{
    const IntentEntry *e = find_intent(intent);
    return e ? _(e->name) : nullptr;
}

const char *cms_intent_description(int intent)
{
    const IntentEntry *e = find_intent(intent);
    return e ? _(e->description) : nullptr;
}

cmsUInt32Number cms_intent_lcmsintent(int intent)
{
    const IntentEntry *e = find_intent(intent);
    // The fallback 0 is also the value of INTENT_PERCEPTUAL, so an index such as -1 quietly builds
    // a perceptual transform; a caller must replace -1 with the configured intent beforehand.
    return e ? e->lcmsintent : 0;
}

cmsUInt32Number cms_intent_lcmsflags(int intent)
{
    const IntentEntry *e = find_intent(intent);
    return e ? e->lcmsflags : 0;
}

// CMSTransform

CMSTransform::CMSTransform() : inputtype(IS_TYPE_NULL), outputtype(IS_TYPE_NULL), transform(nullptr)
{
    cms_route_errors_to_log();
}

// Delegating to the empty constructor completes the object first, so a throw in this body still
// runs the destructor, which finds transform either null or valid.
CMSTransform::CMSTransform(CMSProfile *inprofile, CMSProfile *outprofile, int intent)
    : CMSTransform()
{
    if (!inprofile || !outprofile)
        throw N_("Can't create colour transform");
    // Both types must be set before MakeTransform, which picks the sample formats from them.
    inputtype = inprofile->GetColourSpace();
    outputtype = outprofile->GetColourSpace();
    MakeTransform(inprofile, outprofile, intent);
}

CMSTransform::CMSTransform(CMSProfile *devicelink, int intent) : CMSTransform()
{
    if (!devicelink)
        throw N_("Can't create colour transform");
    inputtype = devicelink->GetColourSpace();
    outputtype = devicelink->GetDeviceLinkOutputSpace();
    MakeTransform(devicelink, nullptr, intent);
}

CMSTransform::CMSTransform(CMSProfile *profiles[], int profilecount, int intent) : CMSTransform()
{
    if (!profiles || profilecount < 1)
        throw N_("Can't create multi-profile transform");
    for (int i = 0; i < profilecount; ++i)
        if (!profiles[i])
            throw N_("Can't create multi-profile transform");
    // Only the last profile is asked whether it is a device link. For an RGB profile followed by
    // an RGB to CMYK link, the input type is RGB and the output type CMYK.
    CMSProfile *last = profiles[profilecount - 1];
    inputtype = profiles[0]->GetColourSpace();
    outputtype = last->IsDeviceLink() ? last->GetDeviceLinkOutputSpace() : last->GetColourSpace();
    // Both formats are settled before the array is allocated, because either call can throw and
    // would leak it.
    cmsUInt32Number infmt = input_format(inputtype);
    cmsUInt32Number outfmt = output_format(outputtype);

    cmsHPROFILE *handles = static_cast<cmsHPROFILE *>(malloc(sizeof(cmsHPROFILE) * size_t(profilecount)));
    if (!handles)
        throw N_("Can't create multi-profile transform");
    for (int i = 0; i < profilecount; ++i)
        handles[i] = profiles[i]->GetHandle();
    transform = cmsCreateMultiprofileTransform(handles, cmsUInt32Number(profilecount), infmt, outfmt,
                                               cms_intent_lcmsintent(intent),
                                               cms_intent_lcmsflags(intent));
    // The array is needed only during the call; freeing it ahead of the check covers the failure
    // path too. The handles in it still belong to the profiles.
    free(handles);
    if (!transform)
        throw N_("Can't create colour transform");
}

CMSTransform::~CMSTransform()
{
    if (transform)
        cmsDeleteTransform(transform);
}

// Relies on inputtype and outputtype being set already. The new transform is made before the old
// one is deleted, so a failure leaves the object with the transform it had.
void CMSTransform::MakeTransform(CMSProfile *inprofile, CMSProfile *outprofile, int intent)
{
    if (!inprofile)
        throw N_("Can't create colour transform");
    cmsUInt32Number infmt = input_format(inputtype);
    cmsUInt32Number outfmt = output_format(outputtype);
    cmsHTRANSFORM made = cmsCreateTransform(inprofile->GetHandle(), infmt,
                                            outprofile ? outprofile->GetHandle() : nullptr, outfmt,
                                            cms_intent_lcmsintent(intent),
                                            cms_intent_lcmsflags(intent));
    // A transform that lcms could not build is never run.
    if (!made)
        throw N_("Can't create colour transform");
    if (transform)
        cmsDeleteTransform(transform);
    transform = made;
}

int CMSTransform::Transform(ISDataType *src, ISDataType *dst, int pixelcount)
{
    // Tested ahead of the pixel count, so an empty transform throws even when asked for zero
    // pixels.
    if (!transform)
        throw N_("Can't create colour transform");
    // The count is cast to unsigned for lcms, where -1 would become 4294967295 pixels.
    if (pixelcount <= 0)
        return 0;
    cmsDoTransform(transform, src, dst, cmsUInt32Number(pixelcount));
    // The sample count comes from the channel field of the output format: 10 pixels to CMYK return
    // 40, to grey 10.
    cmsUInt32Number format = 0;
    lcms_format(outputtype, format);
    return pixelcount * int(T_CHANNELS(format));
}

// CMSProofingTransform

CMSProofingTransform::CMSProofingTransform(CMSProfile *inprofile, CMSProfile *outprofile,
                                           CMSProfile *proofprofile, int intent, int proofintent)
{
    if (!inprofile || !proofprofile)
        throw N_("Can't create colour transform");
    inputtype = inprofile->GetColourSpace();
    // A null outprofile means inprofile is a device link; for any other profile
    // GetDeviceLinkOutputSpace throws.
    outputtype = outprofile ? outprofile->GetColourSpace() : inprofile->GetDeviceLinkOutputSpace();
    cmsUInt32Number infmt = input_format(inputtype);
    cmsUInt32Number outfmt = output_format(outputtype);
    // lcms ignores the proofing profile unless cmsFLAGS_SOFTPROOFING is set. The black point flag
    // is taken from intent alone, so a proofintent of 2 acts the same as 1.
    transform = cmsCreateProofingTransform(inprofile->GetHandle(), infmt,
                                           outprofile ? outprofile->GetHandle() : nullptr, outfmt,
                                           proofprofile->GetHandle(), cms_intent_lcmsintent(intent),
                                           cms_intent_lcmsintent(proofintent),
                                           cms_intent_lcmsflags(intent) | cmsFLAGS_SOFTPROOFING);
    if (!transform)
        throw N_("Can't create colour transform");
}

CMSProofingTransform::CMSProofingTransform(CMSProfile *devicelink, CMSProfile *proofprofile,
                                           int intent, int proofintent)
    : CMSProofingTransform(devicelink, nullptr, proofprofile, intent, proofintent)
{
}

CMSProofingTransform::~CMSProofingTransform()
{
}

// NullCMSTransform

NullCMSTransform::NullCMSTransform(int type) : samplesperpixel(0)
{
    // HSV is accepted here, unlike in the lcms formats, since the samples are only copied. RGB
    // with alpha counts 3 + 1 = 4 samples.
    switch (STRIP_ALPHA(type)) {
    case IS_TYPE_GREY:
        samplesperpixel = 1;
        break;
    case IS_TYPE_RGB:
    case IS_TYPE_LAB:
    case IS_TYPE_HSV:
        samplesperpixel = 3;
        break;
    case IS_TYPE_CMYK:
        samplesperpixel = 4;
        break;
    default:
        throw N_("NullCMSTransform: unhandled image type");
    }
    if (HAS_ALPHA(type))
        ++samplesperpixel;
    inputtype = outputtype = type;
}

// Never touches the engine transform, which stays null in this class. memmove allows src and dst
// to overlap or be the same buffer.
int NullCMSTransform::Transform(ISDataType *src, ISDataType *dst, int pixelcount)
{
    if (pixelcount <= 0)
        return 0;
    int count = pixelcount * samplesperpixel;
    memmove(dst, src, size_t(count) * sizeof(ISDataType));
    return count;
}
