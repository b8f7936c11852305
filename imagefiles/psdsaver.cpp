// Photoshop writer. The layout is fixed before the first row, so the header and resources
// go out at once and each row's two channel rows are written in place (the planes of
// uncompressed image data lie one after the other), with no copy of the image in memory.
#include "imagefiles/psdsaver.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>
#include <lcms2.h>
#include "cms/cmsprofile.h"
#include "imagesource/inkrules.h"
#include "imagesource/writefailure.h"
#include "support/debug.h"
#include "support/fullio.h"
#include "support/pathsupport.h"

namespace
{

enum { PSD_GRAYSCALE = 1, PSD_LAB_SPACE = 7, PSD_SPOT = 2, PSD_LARGEST = 30000 };

void put16(std::string &out, unsigned value)
{
    out += char(value >> 8);
    out += char(value);
}

void put32(std::string &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(value >> shift);
}

// One image resource: signature, id, an empty name, the data padded to an even length.
void resource(std::string &out, unsigned id, const std::string &data)
{
    out += "8BIM";
    put16(out, id);
    put16(out, 0);
    put32(out, uint32_t(data.size()));
    out += data;
    if (data.size() % 2)
        out += '\0';
}

// Photoshop's resolution fields: pixels per inch in 16.16 fixed point.
uint32_t fixed1616(double ppi)
{
    if (!(ppi > 0.0))
        ppi = 72.0;
    return uint32_t(std::min(ppi, 32767.0) * 65536.0 + 0.5);
}

struct Transform
{
    Transform(cmsHPROFILE from, cmsUInt32Number in, cmsHPROFILE to, cmsUInt32Number out)
        : lab(to), handle(cmsCreateTransform(from, in, to, out, INTENT_RELATIVE_COLORIMETRIC, 0))
    {
    }
    ~Transform()
    {
        if (handle)
            cmsDeleteTransform(handle);
        if (lab)
            cmsCloseProfile(lab);
    }
    cmsHPROFILE lab;
    cmsHTRANSFORM handle;
};

}

PSDLab PSDSaver::InkLab(CMSProfile &press, const DeviceNValue &cmyk)
{
    Transform t(press.GetHandle(), TYPE_CMYK_16, cmsCreateLab4Profile(nullptr), TYPE_Lab_DBL);
    if (!t.handle)
        throw N_("Can't convert the press profile's colours to Lab");
    cmsUInt16Number in[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
    cmsCIELab lab;
    cmsDoTransform(t.handle, in, &lab, 1);
    return PSDLab{lab.L, lab.a, lab.b};
}

std::string PSDSaver::BlackInkProfile(CMSProfile &press)
{
    Transform t(press.GetHandle(), TYPE_CMYK_16, cmsCreateXYZProfile(), TYPE_XYZ_DBL);
    if (!t.handle)
        throw N_("Can't convert the press profile's colours to Lab");
    // The luminance of each grey level as the press prints that much black, relative to the
    // paper; kept rising so the curve can be inverted.
    cmsUInt16Number table[256];
    double paper = 0.0;
    for (int grey = 255; grey >= 0; --grey) {
        cmsUInt16Number in[4] = {0, 0, 0, cmsUInt16Number((255 - grey) * 257)};
        cmsCIEXYZ xyz;
        cmsDoTransform(t.handle, in, &xyz, 1);
        if (grey == 255)
            paper = xyz.Y > 0.0 ? xyz.Y : 1.0;
        table[grey] = cmsUInt16Number(std::clamp(xyz.Y / paper, 0.0, 1.0) * 65535.0 + 0.5);
    }
    for (int grey = 1; grey < 256; ++grey)
        table[grey] = std::max(table[grey], table[grey - 1]);
    cmsToneCurve *curve = cmsBuildTabulatedToneCurve16(nullptr, 256, table);
    cmsHPROFILE grey = curve ? cmsCreateGrayProfile(cmsD50_xyY(), curve) : nullptr;
    if (curve)
        cmsFreeToneCurve(curve);
    if (!grey)
        throw N_("Can't make a grey profile for the press's black ink");
    std::string description = std::string("Black ink: ") + press.GetDescription();
    cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description.c_str());
    cmsWriteTag(grey, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    cmsUInt32Number size = 0;
    std::string bytes;
    if (cmsSaveProfileToMem(grey, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(grey, &bytes[0], &size))
            bytes.clear();
    }
    cmsCloseProfile(grey);
    if (bytes.empty())
        throw N_("Can't make a grey profile for the press's black ink");
    return bytes;
}

PSDSaver::PSDSaver(const char *name, RefCountPointer<ImageSource> src, const DeviceNValue &colour,
                   const std::string &inkname, RefCountPointer<CMSProfile> press,
                   const PSDLab *inklab)
    : ImageSaver(src), filename(name ? name : ""), width(0), height(0), fd(-1), error(0),
      pixelstart(0)
{
    if (!source)
        throw N_("PSDSaver: no image to save");
    ImageSource *is = source.get();
    if (is->samplesperpixel != 2)
        throw N_("A Photoshop file with a spot channel needs the two ink amounts of the separation");
    if (colour.GetCount() < 4)
        throw N_("A Photoshop file with a spot channel needs the ink as CMYK");
    width = is->width;
    height = is->height;
    if (width <= 0 || height <= 0)
        throw N_("Can't save an image without pixels");
    if (width > PSD_LARGEST || height > PSD_LARGEST)
        throw N_("A Photoshop file holds at most 30000 x 30000 pixels");
    if (!press || press->GetColourSpace() != IS_TYPE_CMYK)
        throw N_("A Photoshop file with a spot channel needs a CMYK press profile (the default CMYK profile)");
    if (const char *problem = ink_name_problem(inkname))
        throw problem;

    PSDLab lab = inklab ? *inklab : InkLab(*press, colour);
    std::string resources;
    std::string resolution;
    put32(resolution, fixed1616(is->xres));
    put16(resolution, 1); // pixels per inch
    put16(resolution, 1); // widths shown in inches
    put32(resolution, fixed1616(is->yres));
    put16(resolution, 1);
    put16(resolution, 1);
    resource(resources, 1005, resolution);
    resource(resources, 1039, BlackInkProfile(*press));
    // The spot channel's name in UTF-16 with its terminating null, counted in characters.
    std::string names;
    glong units = 0;
    gunichar2 *utf16 = g_utf8_to_utf16(inkname.c_str(), -1, nullptr, &units, nullptr);
    if (!utf16)
        throw N_("The ink name is not valid UTF-8");
    put32(names, uint32_t(units + 1));
    for (glong i = 0; i < units; ++i)
        put16(names, utf16[i]);
    put16(names, 0);
    g_free(utf16);
    resource(resources, 1045, names);
    std::string display;
    put32(display, 1); // the structure's version
    put16(display, PSD_LAB_SPACE);
    put16(display, unsigned(std::lround(std::clamp(lab.L, 0.0, 100.0) * 100.0)));
    put16(display, unsigned(uint16_t(int16_t(std::lround(std::clamp(lab.a, -128.0, 127.0) * 100.0)))));
    put16(display, unsigned(uint16_t(int16_t(std::lround(std::clamp(lab.b, -128.0, 127.0) * 100.0)))));
    put16(display, 0);
    put16(display, 100); // solidity in percent: the ink covers what lies beneath
    display += char(PSD_SPOT);
    resource(resources, 1077, display);

    std::string head = "8BPS";
    put16(head, 1);
    head.append(6, '\0');
    put16(head, 2);
    put32(head, uint32_t(height));
    put32(head, uint32_t(width));
    put16(head, 8);
    put16(head, PSD_GRAYSCALE);
    put32(head, 0); // no colour mode data
    put32(head, uint32_t(resources.size()));
    head += resources;
    put32(head, 0); // no layers
    put16(head, 0); // raw image data
    pixelstart = head.size();

    rowbytes.resize(size_t(width));
    fd = open_for_rewrite(filename.c_str(), O_WRONLY);
    if (fd < 0) {
        int e = errno;
        Debug[1] << filename << ": " << strerror(e) << std::endl;
        throw WriteFailure(e);
    }
    Write(head.data(), head.size(), 0);
}

PSDSaver::~PSDSaver()
{
    if (fd >= 0)
        close(fd);
}

void PSDSaver::Write(const void *data, size_t length, uint64_t offset)
{
    if (!error)
        error = write_fully_at(fd, data, length, offset);
}

void PSDSaver::ProcessRow(int row)
{
    if (fd < 0 || row < 0 || row >= height || error)
        return;
    const ISDataType *src = source->GetRow(row);
    uint64_t plane = uint64_t(width) * uint64_t(height);
    uint64_t at = pixelstart + uint64_t(row) * uint64_t(width);
    // Grey and spot channels both hold 0 for full ink; reduced to 8 bits as the other
    // writers reduce samples. Black first: it is the grey channel.
    for (int x = 0; x < width; ++x)
        rowbytes[size_t(x)] = char(255 - (src[2 * x + 1] >> 8));
    Write(rowbytes.data(), rowbytes.size(), at);
    for (int x = 0; x < width; ++x)
        rowbytes[size_t(x)] = char(255 - (src[2 * x] >> 8));
    Write(rowbytes.data(), rowbytes.size(), at + plane);
}

bool PSDSaver::Save()
{
    if (!ImageSaver::Save())
        return false;
    int f = fd;
    fd = -1;
    if (close(f) != 0 && !error)
        error = errno;
    if (error) {
        Debug[1] << filename << ": " << strerror(error) << std::endl;
        throw WriteFailure(error);
    }
    return true;
}
