// Two-plate PDF writer: rows are reduced to 8 bits and Flate-compressed as they arrive (on
// several threads, imagefiles/parallelflate.h), then
// libqpdf builds the objects (page, DeviceN image, ICC alternate, calculator function,
// output intent) and writes the file with its cross-reference table.
#include "imagefiles/pdfsaver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <sstream>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
// Only the standard smart pointers: none of the library's deprecated PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Function.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include "cms/cmsprofile.h"
#include "imagefiles/parallelflate.h"
#include "imagesource/writefailure.h"
#include "support/binaryblob.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"

namespace
{

// qpdf's warnings go to the diagnostic log, never to the terminal.
std::shared_ptr<QPDFLogger> make_logger()
{
    std::shared_ptr<QPDFLogger> logger = QPDFLogger::create();
    auto to_log = [](unsigned char const *data, size_t length) {
        std::string text(reinterpret_cast<const char *>(data), length);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (!text.empty())
            Debug[2] << "qpdf: " << text << std::endl;
    };
    logger->setInfo(std::make_shared<Pl_Function>("qpdf info", nullptr, to_log));
    logger->setWarn(std::make_shared<Pl_Function>("qpdf warning", nullptr, to_log));
    logger->setError(std::make_shared<Pl_Function>("qpdf error", nullptr, to_log));
    return logger;
}

QPDFObjectHandle real(double value)
{
    return QPDFObjectHandle::newReal(value, 4);
}

// The page is the image at its resolution; a source without one is taken at 72 ppi.
double points(int pixels, double resolution)
{
    if (!(resolution > 0.0))
        resolution = 72.0;
    return pixels * 72.0 / resolution;
}

}

// The file under the writer: buffered writes to the descriptor that keep the system's reason
// for the first refusal (stdio would keep only an error flag). The library's writer must not
// see an exception from here, so the refusal is thrown by Close, once the writer is done.
struct PDFSaver::File : public Pipeline
{
    File() : Pipeline("pdf file", nullptr), fd(-1), used(0), error(0) {}
    ~File() override
    {
        if (fd >= 0)
            close(fd);
    }
    void write(unsigned char const *data, size_t length) override
    {
        while (length > 0) {
            size_t n = std::min(length, sizeof(buffer) - used);
            memcpy(buffer + used, data, n);
            used += n;
            data += n;
            length -= n;
            if (used == sizeof(buffer))
                Flush();
        }
    }
    void finish() override { Flush(); }
    void Flush()
    {
        size_t done = 0;
        while (done < used && !error) {
            ssize_t n = ::write(fd, buffer + done, used - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                error = n < 0 ? errno : ENOSPC;
            else
                done += size_t(n);
        }
        used = 0;
    }
    // Closes the file and throws the first refusal (some file systems report one only here).
    void Close()
    {
        Flush();
        int f = fd;
        fd = -1;
        if (close(f) != 0 && !error)
            error = errno;
        if (error)
            throw WriteFailure(error);
    }
    int fd;
    size_t used;
    int error;
    unsigned char buffer[65536];
};

// The compressed image stream, filled row by row; the writer takes it piece by piece, so
// that it is never held twice.
struct PDFSaver::Streams : public QPDFObjectHandle::StreamDataProvider
{
    Streams() : given(false) {}
    void provideStreamData(QPDFObjGen const &, Pipeline *pipeline) override
    {
        if (given)
            throw std::logic_error("the image stream was asked for twice");
        given = true;
        flate.Drain([pipeline](const unsigned char *data, size_t bytes) {
            pipeline->write(data, bytes);
        });
    }
    ParallelFlate flate;
    bool given;
};

PDFSaver::PDFSaver(const char *name, RefCountPointer<ImageSource> src, const DeviceNValue &c,
                   const DeviceNValue &k, const std::string &ink, RefCountPointer<CMSProfile> p)
    : ImageSaver(src), filename(name ? name : ""), width(0), height(0), pagewidth(0.0),
      pageheight(0.0), colour(c), black(k), inkname(ink), press(p)
{
    if (!source)
        throw N_("PDFSaver: no image to save");
    ImageSource *is = source.get();
    if (is->samplesperpixel != 2)
        throw N_("A two-plate PDF needs the two ink amounts of the separation");
    if (colour.GetCount() < 4 || black.GetCount() < 4)
        throw N_("A two-plate PDF needs both inks as CMYK");
    width = is->width;
    height = is->height;
    // The rows' source is let go once they are all in.
    pagewidth = points(width, is->xres);
    pageheight = points(height, is->yres);
    if (width <= 0 || height <= 0)
        throw N_("Can't save an image without pixels");
    if (!press || press->GetColourSpace() != IS_TYPE_CMYK)
        throw N_("A two-plate PDF needs a CMYK press profile (the default CMYK profile)");
    if (inkname.empty() || inkname == "Black" || inkname == "All" || inkname == "None")
        throw N_("The ink can't be called Black, All or None, nor be unnamed");
    std::unique_ptr<BinaryBlob> blob(press->GetBlob());
    if (!blob || blob->GetSize() <= 0)
        throw N_("Can't read the press profile");
    profilebytes.assign(static_cast<const char *>(blob->GetPointer()), size_t(blob->GetSize()));
    streams = std::make_shared<Streams>();
    // The compressed image waits on disk beside the file, not in memory, until the library
    // writes the file around it.
    size_t slash = filename.rfind('/');
    streams->flate.SpillTo(slash == std::string::npos ? std::string(".") : filename.substr(0, slash + 1));
    rowbytes.reset(new unsigned char[size_t(width) * 2]);
    file.reset(new File);
    file->fd = open_for_rewrite(filename.c_str(), O_WRONLY);
    if (file->fd < 0) {
        int error = errno;
        Debug[1] << filename << ": " << strerror(error) << std::endl;
        // With the system's reason, as the TIFF writer reports it.
        throw WriteFailure(error);
    }
}

PDFSaver::~PDFSaver() {}

void PDFSaver::ProcessRow(int row)
{
    if (!streams || row < 0 || row >= height)
        return;
    const ISDataType *src = source->GetRow(row);
    unsigned char *out = rowbytes.get();
    // The plates in the colour space's order: black first, then the ink; reduced to 8 bits
    // as the TIFF writer reduces samples.
    for (int x = 0; x < width; ++x) {
        out[2 * x] = uint8_t(src[2 * x + 1] >> 8);
        out[2 * x + 1] = uint8_t(src[2 * x] >> 8);
    }
    streams->flate.Write(out, size_t(width) * 2);
}

std::string PDFSaver::TintTransform(const DeviceNValue &c, const DeviceNValue &k)
{
    // Each tint goes back to the 16-bit amount it came from (s * 257), then through the CMYK
    // stage's own integer arithmetic: (amount / 4) * ink / 16383, as a fraction of 65535.
    std::ostringstream ps;
    ps << "{ 65535 mul 0.5 add cvi 4 idiv exch 65535 mul 0.5 add cvi 4 idiv exch"
       << " dup " << c[0] << " mul 16383 idiv 65535 div"
       << " 1 index " << c[1] << " mul 16383 idiv 65535 div"
       << " 2 index " << c[2] << " mul 16383 idiv 65535 div"
       << " 4 index " << k[3] << " mul 16383 idiv 65535 div"
       << " 6 -2 roll pop pop }";
    return ps.str();
}

bool PDFSaver::Save()
{
    if (!ImageSaver::Save())
        return false;
    try {
        streams->flate.Finish();
        // The chain's and the compressing threads' memory is free now, but kept by the
        // allocator's per-thread pools: handed back before the library buffers the image.
        malloc_trim(0);

        QPDF pdf;
        pdf.setLogger(make_logger());
        pdf.emptyPDF();

        QPDFObjectHandle icc = pdf.newStream(profilebytes);
        icc.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(4));
        icc.getDict().replaceKey("/Alternate", QPDFObjectHandle::newName("/DeviceCMYK"));

        QPDFObjectHandle tint = pdf.newStream(TintTransform(colour, black));
        QPDFObjectHandle tintdict = tint.getDict();
        tintdict.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(4));
        tintdict.replaceKey("/Domain", QPDFObjectHandle::parse("[0 1 0 1]"));
        tintdict.replaceKey("/Range", QPDFObjectHandle::parse("[0 1 0 1 0 1 0 1]"));

        // qpdf writes "#xx" for the bytes a name can't hold, but passes a "#" on as it is:
        // that one is escaped here.
        std::string name = "/";
        for (char ch : inkname)
            name += ch == '#' ? std::string("#23") : std::string(1, ch);
        QPDFObjectHandle colorants = QPDFObjectHandle::newArray();
        colorants.appendItem(QPDFObjectHandle::newName("/Black"));
        colorants.appendItem(QPDFObjectHandle::newName(name));
        QPDFObjectHandle alternate = QPDFObjectHandle::newArray();
        alternate.appendItem(QPDFObjectHandle::newName("/ICCBased"));
        alternate.appendItem(icc);
        QPDFObjectHandle space = QPDFObjectHandle::newArray();
        space.appendItem(QPDFObjectHandle::newName("/DeviceN"));
        space.appendItem(colorants);
        space.appendItem(alternate);
        space.appendItem(tint);

        QPDFObjectHandle image = pdf.newStream();
        image.replaceStreamData(streams, QPDFObjectHandle::newName("/FlateDecode"),
                                QPDFObjectHandle::newNull());
        QPDFObjectHandle imagedict = image.getDict();
        imagedict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        imagedict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        imagedict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
        imagedict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
        imagedict.replaceKey("/ColorSpace", pdf.makeIndirectObject(space));
        imagedict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        imagedict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(false));

        std::ostringstream content;
        content.imbue(std::locale::classic());
        content.setf(std::ios::fixed);
        content.precision(4);
        content << "q " << pagewidth << " 0 0 " << pageheight << " 0 0 cm /Im0 Do Q\n";

        QPDFObjectHandle mediabox = QPDFObjectHandle::newArray();
        mediabox.appendItem(QPDFObjectHandle::newInteger(0));
        mediabox.appendItem(QPDFObjectHandle::newInteger(0));
        mediabox.appendItem(real(pagewidth));
        mediabox.appendItem(real(pageheight));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", mediabox);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(content.str()));
        pdf.addPage(pdf.makeIndirectObject(page), false);

        QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
        intent.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
        intent.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFX"));
        intent.replaceKey("/OutputConditionIdentifier", QPDFObjectHandle::newString("Custom"));
        intent.replaceKey("/Info", QPDFObjectHandle::newUnicodeString(press->GetDescription()));
        intent.replaceKey("/DestOutputProfile", icc);
        QPDFObjectHandle intents = QPDFObjectHandle::newArray();
        intents.appendItem(pdf.makeIndirectObject(intent));
        pdf.getRoot().replaceKey("/OutputIntents", intents);

        QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
        info.replaceKey("/Producer", QPDFObjectHandle::newString("InkPair"));
        pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));

        QPDFWriter writer(pdf);
        writer.setOutputPipeline(file.get());
        writer.setMinimumPDFVersion("1.4");
        // The image is compressed already; the other streams get Flate from the writer.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        writer.setDeterministicID(true);
        writer.write();
        file->Close();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        Debug[1] << filename << ": qpdf: " << e.what() << std::endl;
        throw PDFSAVER_BUILD_FAILED;
    }
    return true;
}
