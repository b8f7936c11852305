// ICC profiles: opening from files and memory, the built-in and virtual profiles, their
// fingerprints and the texts of their tags.
#include "cms/cmsprofile.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include "cms/md5.h"
#include "support/debug.h"
#include "support/i18n.h"

namespace
{

// Wraps an lcms profile handle together with the serialised bytes it came from or was saved to.
// Constructors either open given bytes through OpenFromMemory or let lcms build a profile and pass
// it to FinishGenerated; both routes read the tag texts and decide whether the profile may be
// fingerprinted. The digest is made on first request, and comparison rests on it alone. Failures
// are thrown as message texts, after Release has freed what was already held.
const int ICC_HEADER_SIZE = 128;

void log_lcms_error(cmsContext, cmsUInt32Number code, const char *text)
{
    Debug[2] << "lcms: " << (text ? text : "") << " (" << code << ")" << std::endl;
}

// lcms 2 returns tag texts by copying; an absent tag gives an empty string.
std::string read_info(cmsHPROFILE prof, cmsInfoType which)
{
    // The first call, without a buffer, asks for the length, which counts the closing zero; the
    // second fills the text.
    cmsUInt32Number len = cmsGetProfileInfoASCII(prof, which, "en", "US", nullptr, 0);
    if (len == 0)
        return std::string();
    std::string text(len, '\0');
    cmsGetProfileInfoASCII(prof, which, "en", "US", &text[0], len);
    // Cuts the text at its first zero: "Grey" is reported as 5 bytes and ends up as a string of 4.
    text.resize(strlen(text.c_str()));
    return text;
}

// The pointer belongs to the string passed in, so that must be a member or another string that
// outlives the use, not a temporary.
const char *or_unknown(const std::string &s)
{
    return s.empty() ? "unknown" : s.c_str();
}

}

void cms_route_errors_to_log()
{
    // The handler is global to lcms, so it is installed once, by whichever constructor or caller
    // comes first, even with several threads.
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler(log_lcms_error); });
}

int cms_colourspace_to_type(cmsColorSpaceSignature sig)
{
    switch (sig) {
    case cmsSigCmykData:
        return IS_TYPE_CMYK;
    case cmsSigGrayData:
        return IS_TYPE_GREY;
    case cmsSigLabData:
        return IS_TYPE_LAB;
    case cmsSigRgbData:
        return IS_TYPE_RGB;
    default:
        // Spaces without a type here, such as XYZ, come out as IS_TYPE_NULL rather than as an
        // error.
        return IS_TYPE_NULL;
    }
}

// CMSGamma

CMSGamma::CMSGamma(double gamma, bool srgb) : table(nullptr)
{
    cms_route_errors_to_log();
    if (srgb) {
        // IEC 61966-2-1: exponent 2.4, 1/1.055, 0.055/1.055, 1/12.92, break at 0.04045.
        const cmsFloat64Number params[5] = { 2.4, 0.9478672985781991, 0.05213270142180095,
                                             0.07739938080495357, 0.04045 };
        // Curve type 4 is a power law with a straight start: below the break the input is
        // multiplied by the fourth parameter, so 0.02 gives about 0.00155; from the break on it is
        // (a * x + b) to the power 2.4.
        table = cmsBuildParametricToneCurve(nullptr, 4, params);
    } else {
        table = cmsBuildGamma(nullptr, gamma);
    }
    if (!table)
        throw N_("Can't create tone curve");
}

CMSGamma::~CMSGamma()
{
    cmsFreeToneCurve(table);
}

// CMSProfile

CMSProfile::CMSProfile(const char *fname)
    : digest(nullptr), fingerprinted(false), prof(nullptr), filename(nullptr), bytes(nullptr), size(0)
{
    if (!fname)
        throw N_("NULL profile filename provided");
    cms_route_errors_to_log();
    {
        BinaryBlob blob(fname);
        size = blob.GetSize();
        // The profile takes over the buffer, which Release() later returns with free().
        bytes = static_cast<char *>(blob.GetPointerAndRelinquish());
    }
    try {
        OpenFromMemory();
        filename = strdup(fname);
        if (!filename)
            throw N_("Out of memory");
    } catch (...) {
        // The destructor doesn't run for an object whose constructor throws, so the members are
        // freed by hand.
        Release();
        throw;
    }
}

CMSProfile::CMSProfile(const void *data, int sz)
    : digest(nullptr), fingerprinted(false), prof(nullptr), filename(nullptr), bytes(nullptr), size(0)
{
    cms_route_errors_to_log();
    if (!data || sz <= 0)
        throw N_("Can't open profile");
    // Works on its own copy, so the caller may free or change data afterwards.
    bytes = static_cast<char *>(malloc(size_t(sz)));
    if (!bytes)
        throw N_("Out of memory");
    memcpy(bytes, data, size_t(sz));
    size = sz;
    try {
        OpenFromMemory();
    } catch (...) {
        Release();
        throw;
    }
}

CMSProfile::CMSProfile(int type)
    : digest(nullptr), fingerprinted(false), prof(nullptr), filename(nullptr), bytes(nullptr), size(0)
{
    cms_route_errors_to_log();
    switch (type) {
    case IS_TYPE_GREY: {
        Debug[4] << "Generating virtual sGrey profile" << std::endl;
        // The curve is local to this case and must last until FinishGenerated has serialised the
        // profile.
        CMSGamma curve(2.4, true);
        cmsCIExyY whitepoint;
        cmsWhitePointFromTemp(&whitepoint, 6500);
        FinishGenerated(cmsCreateGrayProfile(&whitepoint, curve.GetGammaTable()),
                        "Can't create virtual Grey profile");
        break;
    }
    case IS_TYPE_RGB:
        Debug[4] << "Generating virtual sRGB profile" << std::endl;
        FinishGenerated(cmsCreate_sRGBProfile(), "Can't create virtual sRGB profile");
        break;
    default:
        // Only grey and RGB have a default; CMYK and LAB end here too, before anything is owned.
        throw N_("CMSProfile: asked to create a default profile for an unhandled colourspace.");
    }
    Debug[4] << "Buffer: " << static_cast<void *>(bytes) << std::endl;
}

CMSProfile::CMSProfile(const cmsCIExyYTRIPLE &primaries, CMSGamma &red, CMSGamma &green,
                       CMSGamma &blue, const cmsCIExyY &whitepoint)
    : digest(nullptr), fingerprinted(false), prof(nullptr), filename(nullptr), bytes(nullptr), size(0)
{
    cms_route_errors_to_log();
    // lcms expects the curves in the order red, green, blue; they stay owned by the CMSGamma
    // objects.
    cmsToneCurve *curves[3] = { red.GetGammaTable(), green.GetGammaTable(), blue.GetGammaTable() };
    FinishGenerated(cmsCreateRGBProfile(&whitepoint, &primaries, curves),
                    "Can't create virtual RGB profile");
}

CMSProfile::CMSProfile(CMSGamma &gamma, const cmsCIExyY &whitepoint)
    : digest(nullptr), fingerprinted(false), prof(nullptr), filename(nullptr), bytes(nullptr), size(0)
{
    cms_route_errors_to_log();
    FinishGenerated(cmsCreateGrayProfile(&whitepoint, gamma.GetGammaTable()),
                    "Can't create virtual Grey profile");
}

CMSProfile::CMSProfile(const cmsCIExyY &whitepoint)
    : digest(nullptr), fingerprinted(false), prof(nullptr), filename(nullptr), bytes(nullptr), size(0)
{
    cms_route_errors_to_log();
    FinishGenerated(cmsCreateLab2Profile(&whitepoint), "Can't create virtual LAB profile");
}

CMSProfile::~CMSProfile()
{
    Release();
}

// Frees what the profile owns; a throwing constructor calls it before passing the throw on.
void CMSProfile::Release()
{
    // Each pointer is cleared once freed, so a second call does no harm.
    free(filename);
    filename = nullptr;
    if (prof)
        cmsCloseProfile(prof);
    prof = nullptr;
    free(bytes);
    bytes = nullptr;
    delete digest;
    digest = nullptr;
}

void CMSProfile::OpenFromMemory()
{
    prof = cmsOpenProfileFromMem(bytes, cmsUInt32Number(size));
    if (!prof)
        throw N_("Can't open profile");
    // The bytes are the profile exactly as supplied, so they can be digested without serialising
    // it again.
    fingerprinted = true;
    ReadInfo();
}

// Serialises a profile lcms created, so that it can be embedded and fingerprinted like
// one read from a file. A profile that won't serialise is still usable, without digest.
void CMSProfile::FinishGenerated(cmsHPROFILE created, const char *failure)
{
    if (!created)
        throw failure;
    // Stored before anything can throw, so that Release() closes the handle on failure.
    prof = created;
    try {
        ReadInfo();
        Debug[4] << "Saving profile to RAM for MD5 calculation." << std::endl;
        cmsUInt32Number len = 0;
        // This pass only asks for the length. Above 0x7fffffff it would not fit the int size; on
        // this return bytes stays null, so there is no digest and GetBlob() returns null.
        if (!cmsSaveProfileToMem(prof, nullptr, &len) || len == 0 || len > 0x7fffffffu)
            return;
        Debug[4] << "Plen = " << len << std::endl;
        bytes = static_cast<char *>(malloc(len));
        if (!bytes)
            throw N_("Out of memory");
        size = int(len);
        if (cmsSaveProfileToMem(prof, bytes, &len)) {
            Debug[4] << "Saved successfully" << std::endl;
            // Set only once the second pass has really filled the buffer, since MakeDigest()
            // trusts this flag.
            fingerprinted = true;
        }
    } catch (...) {
        Release();
        throw;
    }
}

MD5 *CMSProfile::GetMD5() const
{
    // Threads asking at the same time wait for one digest instead of each making their own. The
    // profile keeps ownership, and the result is null when there was nothing to digest.
    std::call_once(digestonce, [this] { MakeDigest(); });
    return digest;
}

void CMSProfile::MakeDigest() const
{
    delete digest;
    digest = nullptr;
    // The header holds dates and IDs that differ between copies of one profile.
    if (fingerprinted && bytes && size >= ICC_HEADER_SIZE)
        digest = new MD5(bytes + ICC_HEADER_SIZE, size_t(size - ICC_HEADER_SIZE));
}

// Needs prof to be open. For the product name, a maker whose first eight characters equal the
// model's is left out, as it is beside a model of more than 30 characters; "Proofer 9" by
// "Paperworks" becomes "Proofer 9 - Paperworks".
void CMSProfile::ReadInfo()
{
    description = read_info(prof, cmsInfoDescription);
    manufacturer = read_info(prof, cmsInfoManufacturer);
    model = read_info(prof, cmsInfoModel);
    copyright = read_info(prof, cmsInfoCopyright);

    // Product name: the model, with its maker when that adds something; failing both,
    // the description.
    if (model.empty() && manufacturer.empty())
        productname = description;
    else if (manufacturer.empty() || model.compare(0, 8, manufacturer, 0, 8) == 0 ||
             model.size() > 30)
        productname = model.empty() ? manufacturer : model;
    else
        productname = model + " - " + manufacturer;

    // The separator appears only when both texts exist; with one of them missing, info is the
    // other alone.
    info = description;
    if (!copyright.empty())
        info = info.empty() ? copyright : info + " - " + copyright;
}

int CMSProfile::GetColourSpace() const
{
    return cms_colourspace_to_type(cmsGetColorSpace(prof));
}

bool CMSProfile::IsDeviceLink() const
{
    return cmsGetDeviceClass(prof) == cmsSigLinkClass;
}

int CMSProfile::GetDeviceLinkOutputSpace() const
{
    // On an ordinary profile the field read below is the connection space, which would pass for an
    // output space, hence the throw.
    if (!IsDeviceLink())
        throw N_("GetDeviceLinkOutputSpace() can only be used on DeviceLink profiles!");
    // A link keeps its output space where other profiles keep the PCS.
    return cms_colourspace_to_type(cmsGetPCS(prof));
}

bool CMSProfile::IsV4() const
{
    cmsUInt32Number version = cmsGetEncodedICCversion(prof);
    Debug[4] << "Profile version: " << version << std::endl;
    // The major version sits in the top byte: 4.3 is encoded as 0x04300000 and passes, 2.1 as
    // 0x02100000 and does not. The limit is the highest value with major version 3.
    return version > 0x3FFFFFF;
}

// These getters return "unknown" for an empty text; other pointers are valid only while the
// profile lives.
const char *CMSProfile::GetProductName() const { return or_unknown(productname); }
const char *CMSProfile::GetManufacturer() const { return or_unknown(manufacturer); }
const char *CMSProfile::GetModel() const { return or_unknown(model); }
const char *CMSProfile::GetDescription() const { return or_unknown(description); }
const char *CMSProfile::GetInfo() const { return or_unknown(info); }
const char *CMSProfile::GetCopyright() const { return or_unknown(copyright); }

// The caller owns the result. A profile opened by name is read from its file again, so the blob
// shows the file as it is now; others use the bytes in memory. Null means that there is neither.
BinaryBlob *CMSProfile::GetBlob() const
{
    if (filename)
        return new BinaryBlob(filename);
    if (bytes) {
        Debug[4] << "Creating binary blob from " << static_cast<void *>(bytes) << ", " << size
                 << std::endl;
        return new BinaryBlob(bytes, size);
    }
    return nullptr;
}

bool CMSProfile::Save(const char *fname) const
{
    // Without a name nothing is written, and that counts as success; false means that the profile
    // has no data to save.
    if (!fname)
        return true;
    std::unique_ptr<BinaryBlob> blob(GetBlob());
    if (!blob)
        return false;
    blob->Save(fname);
    return true;
}

// Compares contents after the header, so copies differing only there are equal. A profile without
// a digest equals nothing, not even itself.
bool CMSProfile::operator==(const CMSProfile &other) const
{
    MD5 *mine = GetMD5(), *theirs = other.GetMD5();
    return mine && theirs && *mine == *theirs;
}
