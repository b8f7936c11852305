// ICC profiles opened in lcms 2, with their bytes (for embedding in saved files), the file
// they came from and an MD5 fingerprint by which two profiles are judged identical.
#ifndef INKPAIR_CMSPROFILE_H
#define INKPAIR_CMSPROFILE_H

#include <mutex>
#include <string>
#include <lcms2.h>
#include "imagesource/imagesource_types.h"
#include "support/binaryblob.h"

class MD5;

// Sends lcms's own complaints to the diagnostic log; every profile and transform
// constructor calls it, so code that uses this library need not.
void cms_route_errors_to_log();

// The image type (IS_TYPE_GREY, IS_TYPE_RGB, IS_TYPE_CMYK, IS_TYPE_LAB) for an ICC colour
// space signature; IS_TYPE_NULL for every other space.
int cms_colourspace_to_type(cmsColorSpaceSignature sig);

// A 256-entry tone curve for building virtual profiles.
class CMSGamma
{
public:
    // With srgb set the curve is the IEC 61966-2-1 sRGB curve and gamma is ignored.
    CMSGamma(double gamma, bool srgb = false);
    ~CMSGamma();
    cmsToneCurve *GetGammaTable() const { return table; }
private:
    CMSGamma(const CMSGamma &) = delete;
    CMSGamma &operator=(const CMSGamma &) = delete;
    cmsToneCurve *table;
};

class CMSProfile
{
public:
    // Reads the whole file; "Can't open file" and "Binary blob reading failed" come from
    // the read, "Can't open profile" when the bytes are no profile.
    CMSProfile(const char *filename);
    // A profile embedded in an image; the bytes are copied.
    CMSProfile(const void *data, int size);
    // Built-in default: IS_TYPE_RGB gives sRGB, IS_TYPE_GREY "sGrey" (sRGB tone curve).
    CMSProfile(int type);
    // Virtual profiles.
    CMSProfile(const cmsCIExyYTRIPLE &primaries, CMSGamma &red, CMSGamma &green, CMSGamma &blue,
               const cmsCIExyY &whitepoint);
    CMSProfile(CMSGamma &gamma, const cmsCIExyY &whitepoint);
    CMSProfile(const cmsCIExyY &whitepoint);
    ~CMSProfile();

    int GetColourSpace() const;
    bool IsDeviceLink() const;
    // The output space of a device link; throws on any other profile.
    int GetDeviceLinkOutputSpace() const;
    bool IsV4() const;
    // Texts from the profile's tags; "unknown" where the profile has none.
    const char *GetProductName() const;
    const char *GetManufacturer() const;
    const char *GetModel() const;
    // The name under which the profile is listed to the user.
    const char *GetDescription() const;
    const char *GetInfo() const;
    const char *GetCopyright() const;
    // The fingerprint, or null when none could be made; made when first asked for (most
    // profiles opened are only embedded), safely on any thread.
    MD5 *GetMD5() const;
    // The file the profile was read from, or null.
    const char *GetFilename() const { return filename; }
    // A new blob the caller owns holding the profile's bytes (a profile from a file reads
    // the file again); null when the profile has no bytes.
    BinaryBlob *GetBlob() const;
    // Writes the profile's bytes to a file; a null file name does nothing and returns
    // true, a profile without bytes writes nothing and returns false.
    bool Save(const char *filename) const;
    // Same profile: both have a fingerprint and the fingerprints are equal.
    bool operator==(const CMSProfile &other) const;
    bool operator!=(const CMSProfile &other) const { return !(*this == other); }
    cmsHPROFILE GetHandle() const { return prof; }
private:
    CMSProfile(const CMSProfile &) = delete;
    CMSProfile &operator=(const CMSProfile &) = delete;
    void Release();
    void OpenFromMemory();
    void FinishGenerated(cmsHPROFILE created, const char *failure);
    void MakeDigest() const;
    void ReadInfo();

    mutable std::once_flag digestonce;
    mutable MD5 *digest;
    bool fingerprinted; // the bytes are the profile's: a digest can be made of them
    cmsHPROFILE prof;
    char *filename;
    char *bytes;
    int size;
    std::string productname, manufacturer, model, description, info, copyright;
};

#endif
