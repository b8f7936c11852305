// The row-pulling image source at the heart of every chain, and the parasites
// (opaque data blocks from the file) that travel down it.
#ifndef INKPAIR_IMAGESOURCE_H
#define INKPAIR_IMAGESOURCE_H

#include <map>
#include <memory>
#include "imagesource/imagesource_types.h"
#include "support/binaryblob.h"
#include "support/refcountptr.h"

class CMSProfile;
class ReaderReport;

enum { ISPARASITE_PHOTOSHOP = 1 };
enum { ISPARASITE_APPLIC_TIFF = 1 };

class ISParasite : public BinaryBlob
{
public:
    ISParasite(const void *data, int size, int type, int applicability);
    ~ISParasite() override;
    bool IsApplicable(int applic);
    int GetType() const { return type; }
    int GetApplicability() const { return applicability; }
protected:
    int type;
    int applicability;
};

class ImageSource
{
public:
    ImageSource();
    ImageSource(int width, int height, int type);
    ImageSource(ImageSource *upstream);
    virtual ~ImageSource();
    // The returned row stays valid until the next GetRow on this source.
    virtual ISDataType *GetRow(int row) = 0;

    // A file reader read in order may hand out its rows as it decodes them, before they are
    // widened to samples, so that a reader thread takes only the decoding and other threads
    // the widening. RawRowBytes is the size of such a row (0: not offered). ReadRawRow takes
    // the next row, in order, instead of GetRow (a source is read one way only); a row that
    // could not be read becomes the raw form of a blank one. ConvertRawRow widens a raw row,
    // safely on any thread once that row was read.
    virtual size_t RawRowBytes() const { return 0; }
    virtual void ReadRawRow(int row, unsigned char *raw);
    virtual void ConvertRawRow(const unsigned char *raw, ISDataType *row) const;

    RefCountPointer<CMSProfile> GetEmbeddedProfile();
    void SetEmbeddedProfile(RefCountPointer<CMSProfile> profile);
    void SetEmbeddedProfile(CMSProfile *profile);
    // Stores a parasite under its type, replacing any of that type; takes ownership.
    void AttachParasite(ISParasite *parasite);
    RefCountPointer<ISParasite> GetParasite(int type, int applicability = -1);
    const std::map<int, RefCountPointer<ISParasite> > &GetParasites() const { return parasites; }
    // The reader's record of damaged rows and notices, shared down the chain; may be empty.
    std::shared_ptr<ReaderReport> GetReport() const { return report; }
    void SetReport(std::shared_ptr<ReaderReport> r) { report = std::move(r); }

    int width;
    int height;
    int type;
    int samplesperpixel;
    double xres;
    double yres;
    bool randomaccess;
    // How the file says its pixels are to be turned for showing (EXIF values 1-8, 1 as
    // stored); readers set it, the loader dispatch applies it, every other source keeps 1.
    int orientation;
protected:
    void MakeRowBuffer();
    RefCountPointer<CMSProfile> embeddedprofile;
    std::map<int, RefCountPointer<ISParasite> > parasites;
    std::shared_ptr<ReaderReport> report;
    int currentrow;
    ISDataType *rowbuffer;
private:
    ImageSource(const ImageSource &) = delete;
    ImageSource &operator=(const ImageSource &) = delete;
};

#endif
