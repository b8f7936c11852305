// Profiles the colour-management tests share: the ones the ghostscript package installs,
// and profiles made on the spot with lcms 2 (device links, altered copies).
#ifndef INKPAIR_CMSTESTHELPERS_H
#define INKPAIR_CMSTESTHELPERS_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>
#include <lcms2.h>

namespace cmstest
{

// The message a call throws, for comparing with the expected text.
inline std::string thrown(const std::function<void()> &f)
{
    try {
        f();
    } catch (const char *msg) {
        return msg;
    }
    return "(nothing thrown)";
}

inline std::string gs_profile(const char *name)
{
    return std::string("/usr/share/color/icc/ghostscript/") + name;
}

inline std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<unsigned char> save_to_memory(cmsHPROFILE prof)
{
    cmsUInt32Number len = 0;
    cmsSaveProfileToMem(prof, nullptr, &len);
    std::vector<unsigned char> bytes(len);
    cmsSaveProfileToMem(prof, bytes.data(), &len);
    return bytes;
}

// An RGB -> CMYK device link: built-in sRGB to the ghostscript press profile.
inline std::vector<unsigned char> make_rgb_to_cmyk_link()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(gs_profile("default_cmyk.icc").c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16,
                                         INTENT_PERCEPTUAL, 0);
    cmsHPROFILE link = cmsTransform2DeviceLink(t, 3.4, 0);
    std::vector<unsigned char> bytes = save_to_memory(link);
    cmsCloseProfile(link);
    cmsDeleteTransform(t);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
    return bytes;
}

// Built-in sRGB relabelled with another colour space (lcms opens such a profile, but
// nothing in our program can use it).
inline std::vector<unsigned char> make_relabelled_srgb(cmsColorSpaceSignature space)
{
    cmsHPROFILE prof = cmsCreate_sRGBProfile();
    cmsSetColorSpace(prof, space);
    std::vector<unsigned char> bytes = save_to_memory(prof);
    cmsCloseProfile(prof);
    return bytes;
}

}

#endif
