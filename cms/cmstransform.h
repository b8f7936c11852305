// Colour transforms over runs of 16-bit pixels through lcms 2, and the rendering intents
// the whole program stores by index (0 to 4; -1 means "the configured intent").
//
// A transform is shared through RefCountPointer and takes no lock: one engine transform
// must be run by one thread at a time. Each worker thread takes its transforms from its
// own factory.
#ifndef INKPAIR_CMSTRANSFORM_H
#define INKPAIR_CMSTRANSFORM_H

#include <lcms2.h>
#include "imagesource/imagesource_types.h"

class CMSProfile;

// Rendering-intent table. Names and descriptions come back translated; an index outside
// 0..4 gives null texts and 0 for the lcms intent and flags.
int cms_intent_count();
const char *cms_intent_name(int intent);
const char *cms_intent_description(int intent);
cmsUInt32Number cms_intent_lcmsintent(int intent);
cmsUInt32Number cms_intent_lcmsflags(int intent);

class CMSTransform
{
public:
    // Empty: both types IS_TYPE_NULL, no engine transform (for subclasses).
    CMSTransform();
    CMSTransform(CMSProfile *inprofile, CMSProfile *outprofile, int intent);
    CMSTransform(CMSProfile *devicelink, int intent);
    // A chain of profiles in order; the last may be a device link.
    CMSTransform(CMSProfile *profiles[], int profilecount, int intent);
    virtual ~CMSTransform();
    // Converts pixelcount pixels of interleaved native-order samples (no alpha); returns
    // the number of samples written.
    virtual int Transform(ISDataType *src, ISDataType *dst, int pixelcount);
    // Builds the engine transform; outprofile is null for a device link.
    virtual void MakeTransform(CMSProfile *inprofile, CMSProfile *outprofile, int intent);
    int GetInputColourSpace() const { return inputtype; }
    int GetOutputColourSpace() const { return outputtype; }
protected:
    int inputtype;
    int outputtype;
    cmsHTRANSFORM transform;
private:
    CMSTransform(const CMSTransform &) = delete;
    CMSTransform &operator=(const CMSTransform &) = delete;
};

// Soft-proofing: the output shows how the proofing device would render the input.
class CMSProofingTransform : public CMSTransform
{
public:
    // With a null outprofile, inprofile must be a device link.
    CMSProofingTransform(CMSProfile *inprofile, CMSProfile *outprofile, CMSProfile *proofprofile,
                         int intent, int proofintent);
    CMSProofingTransform(CMSProfile *devicelink, CMSProfile *proofprofile, int intent,
                         int proofintent);
    ~CMSProofingTransform() override;
};

// Copies samples unchanged; stands in when source and target profiles are the same.
// Its input and output types are the full type it was made for, alpha flag included.
class NullCMSTransform : public CMSTransform
{
public:
    NullCMSTransform(int type);
    int Transform(ISDataType *src, ISDataType *dst, int pixelcount) override;
protected:
    int samplesperpixel;
};

#endif
