// Writes a duotone as a one-page PDF/X-4 file with two real plates: an 8-bit NChannel image
// of /Black and the named ink, whose alternate is the press profile with a calculator
// function giving the CMYK that ImageSource_DuoToneToCMYK gives, clipped by the source's
// clipping path. Built with libqpdf; beside the TIFF writer.
#ifndef INKPAIR_PDFSAVER_H
#define INKPAIR_PDFSAVER_H

#include <ctime>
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
// What the constructor throws for an image whose page would be below PDF's least size.
#define PDFSAVER_PAGE_TOO_SMALL \
    N_("The PDF page would be under 3 points wide or high, the least a PDF page may be")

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
    // Halftoned plates: the amounts are 0 or 65535 (at least 32768 is ink) and the image is
    // stored with 1 bit per plate. Before Save.
    void SetBilevel(bool bits1) { bilevel = bits1; }
    void ProcessRow(int row) override;
    // Writes the whole file once every row is in; false when the progress asked to stop
    // (the file is then not written).
    bool Save() override;

    // The document's title (the source file's name) and producer for Info and metadata;
    // by default "InkPair" and no title.
    void SetTitle(const std::string &text) { title = text; }
    void SetProducer(const std::string &text) { producer = text; }
    // Off keeps the whole picture although the source has a clipping path.
    void SetClip(bool on) { clip = on; }
    // The creation date; by default $SOURCE_DATE_EPOCH when set, else the time of Save.
    void SetTime(time_t when) { created = when; }
    // True when the source's clipping path clips the picture.
    bool HasClipPath() const { return !clippath.empty(); }

    // The PostScript calculator text mapping (black, ink) tints to C, M, Y, K.
    static std::string TintTransform(const DeviceNValue &colour, const DeviceNValue &black);
    // PDF keeps a page's boxes within 14400 units: the whole number of points to a unit
    // that brings a larger page inside, 1 for the others.
    static int UserUnit(double pagewidth, double pageheight);
    // Off has the library write the image stream itself, as it would with any layout it
    // writes unexpectedly: the slower and larger way to the same file, for comparing.
    // awaited makes the rows wait for the document once its thread starts, so that a large
    // image always waits in the file, however fast the rows come (for tests of that way).
    static void SetSpliced(bool on, bool awaited = false)
    {
        spliced = on;
        awaitdocument = awaited;
    }
private:
    static bool spliced;
    static bool awaitdocument;
    std::string Metadata(const std::string &date, const std::string &documentid,
                         const std::string &instanceid) const;
    struct Document;
    // The document around the image, whose stream begins with head (let go once digested);
    // on any thread.
    std::unique_ptr<Document> Build(std::string head) const;
    // After each row: starts building the document once the stream's head is compressed,
    // and settles where the stream waits once it is built.
    void Overlap();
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
    std::string title;
    std::string producer;
    bool clip;
    time_t created;
    int userunit;
    std::string clippath;
    struct File;
    std::unique_ptr<File> file;
    struct Streams;
    std::shared_ptr<Streams> streams;
    std::unique_ptr<unsigned char[]> rowbytes;
    bool bilevel = false;
};

#endif
