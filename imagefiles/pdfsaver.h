// Writes a duotone as a one-page PDF with two real plates: an 8-bit DeviceN image of /Black
// and the named ink, whose alternate is the press profile with a calculator function giving
// the CMYK that ImageSource_DuoToneToCMYK gives. Built with libqpdf; beside the TIFF writer.
#ifndef INKPAIR_PDFSAVER_H
#define INKPAIR_PDFSAVER_H

#include <memory>
#include <string>
#include "imagesource/devicenvalue.h"
#include "imagesource/imagesink.h"
#include "support/i18n.h"

class CMSProfile;
class Pipeline;

// The file system's refusals (a full disk) are thrown as WriteFailure
// (imagesource/writefailure.h) with the system's reason; everything else as C strings.
// What Save throws when the library refuses to build the document.
#define PDFSAVER_BUILD_FAILED N_("The PDF library could not build the file")

class PDFSaver : public ImageSaver
{
public:
    // The source delivers the separation's two amounts per pixel (colour, then black; 65535
    // is full ink). colour and black are the inks as the CMYK stage would use them; they are
    // copied. The press profile must be a CMYK profile. The file is opened here and filled
    // by Save.
    PDFSaver(const char *filename, RefCountPointer<ImageSource> source, const DeviceNValue &colour,
             const DeviceNValue &black, const std::string &inkname,
             RefCountPointer<CMSProfile> press);
    ~PDFSaver() override;
    void ProcessRow(int row) override;
    // Writes the whole file once every row is in; false when the progress asked to stop
    // (the file is then not written).
    bool Save() override;

    // The PostScript calculator text mapping (black, ink) tints to C, M, Y, K.
    static std::string TintTransform(const DeviceNValue &colour, const DeviceNValue &black);
private:
    std::string filename;
    int width;
    int height;
    double pagewidth;
    double pageheight;
    DeviceNValue colour;
    DeviceNValue black;
    std::string inkname;
    RefCountPointer<CMSProfile> press;
    std::string profilebytes;
    struct File;
    std::unique_ptr<File> file;
    struct Streams;
    std::shared_ptr<Streams> streams;
    std::unique_ptr<unsigned char[]> rowbytes;
};

#endif
