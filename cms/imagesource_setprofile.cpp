// ImageSource taking ownership of a plain profile pointer: it needs the complete CMSProfile,
// so it is built with the profile code.
#include "imagesource/imagesource.h"
#include "cms/cmsprofile.h"
#include "support/debug.h"

void ImageSource::SetEmbeddedProfile(CMSProfile *profile)
{
    Debug[2] << "SetEmbeddedProfile - from regular pointer, to " << static_cast<void *>(profile)
             << std::endl;
    embeddedprofile = profile;
}
