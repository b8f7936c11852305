// Writes a duotone as a Photoshop file for image editors: a Grayscale image whose grey
// channel is the black plate, with the colour ink as a spot channel carrying its name, its
// colour as Lab and full solidity, plus the press's black as a grey profile and the
// resolution. Beside the TIFF and PDF writers.
#ifndef INKPAIR_PSDSAVER_H
#define INKPAIR_PSDSAVER_H

#include <string>
#include "imagesource/devicenvalue.h"
#include "imagesource/imagesink.h"
#include "support/i18n.h"

class CMSProfile;

// The file system's refusals are thrown as WriteFailure (imagesource/writefailure.h) with
// the system's reason; everything else as C strings.

// A colour in CIE Lab (D50).
struct PSDLab
{
    double L, a, b;
};

class PSDSaver : public ImageSaver
{
public:
    // The source delivers the separation's two amounts per pixel (colour, then black; 65535
    // is full ink), as for the PDF. The ink's display colour is its CMYK (colour, as the
    // CMYK stage uses it) seen through the press profile, which must be a CMYK profile,
    // unless inklab gives the ink's own Lab. The file is opened and its header written
    // here; Save adds the rows.
    PSDSaver(const char *filename, RefCountPointer<ImageSource> source,
             const DeviceNValue &colour, const std::string &inkname,
             RefCountPointer<CMSProfile> press, const PSDLab *inklab = nullptr);
    ~PSDSaver() override;
    void ProcessRow(int row) override;
    // False when the progress asked to stop; the file is then incomplete, for the caller
    // to remove.
    bool Save() override;

    // The Lab (D50, relative to the paper) of a CMYK ink printed through the press profile.
    static PSDLab InkLab(CMSProfile &press, const DeviceNValue &cmyk);
    // The ICC bytes of a grey profile for the press's black ink: grey 0 is solid black
    // as the press prints it, 255 the paper.
    static std::string BlackInkProfile(CMSProfile &press);
private:
    void Write(const void *data, size_t length, uint64_t offset);

    std::string filename;
    int width;
    int height;
    int fd;
    int error;
    uint64_t pixelstart;
    std::string rowbytes;
};

#endif
