// A stand-in for the colour engine's profile class: the pipeline only stores embedded
// profiles and passes them on, so its tests need an object to point at, not lcms.
// Only for test binaries that do not link inkpair_cms.
#ifndef INKPAIR_TESTS_CMSPROFILE_STUB_H
#define INKPAIR_TESTS_CMSPROFILE_STUB_H

#include "support/refcountptr.h"

class CMSProfile
{
public:
    int id = 0;
};

inline RefCountPointer<CMSProfile> make_stub_profile()
{
    return RefCountPointer<CMSProfile>(new CMSProfile);
}

#endif
