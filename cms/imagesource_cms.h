// Converts the rows of another image source through a colour transform, carrying any
// alpha sample past it (lcms never sees alpha). The only place where pixels meet lcms.
#ifndef INKPAIR_IMAGESOURCE_CMS_H
#define INKPAIR_IMAGESOURCE_CMS_H

#include "imagesource/imagesource.h"
#include "support/refcountptr.h"
#include "cms/cmstransform.h"

class CMSProfile;

class ImageSource_CMS : public ImageSource
{
public:
    // Both take ownership of source once they succeed; on a throw it stays with the caller.
    // The profiles are only used while constructing (Perceptual intent).
    ImageSource_CMS(ImageSource *source, CMSProfile *inprofile, CMSProfile *outprofile);
    ImageSource_CMS(ImageSource *source, RefCountPointer<CMSTransform> transform);
    ~ImageSource_CMS() override;
    ISDataType *GetRow(int row) override;
    RefCountPointer<CMSTransform> GetTransform() const { return transform; }
private:
    void Init();
    ImageSource *source;
    RefCountPointer<CMSTransform> transform;
    int sourcespp;
    int outspp;
    ISDataType *inbuffer;
    ISDataType *outbuffer;
};

#endif
