// Two-plate PDF writer: rows are reduced to 8 bits and Flate-compressed as they arrive (on
// several threads, imagefiles/parallelflate.h), then
// libqpdf builds the objects (page, NChannel image, ICC alternate, calculator functions,
// output intent, PDF/X-4 Info and XMP metadata) and writes the file with its
// cross-reference table around the image, which is put in on the way to the disk.
#include "imagefiles/pdfsaver.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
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
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include "cms/cmsprofile.h"
#include "cms/md5.h"
#include "imagefiles/clippath.h"
#include "imagefiles/parallelflate.h"
#include "imagefiles/pdfsplice.h"
#include "imagesource/inkrules.h"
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
        if (length >= sizeof(buffer)) {
            // The image's pieces go straight through.
            Flush();
            Put(data, length);
            return;
        }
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
        Put(buffer, used);
        used = 0;
    }
    void Put(const unsigned char *data, size_t length)
    {
        size_t done = 0;
        while (done < length && !error) {
            ssize_t n = ::write(fd, data + done, length - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                error = n < 0 ? errno : ENOSPC;
            else
                done += size_t(n);
        }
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

// The compressed image stream, filled row by row. The library is first given it empty, and
// the file is written around the library's output (imagefiles/pdfsplice.h); only when that
// output is not as expected does the library take the stream, piece by piece, so that it is
// never held twice.
struct PDFSaver::Streams : public QPDFObjectHandle::StreamDataProvider
{
    Streams() : given(false), empty(true) {}
    void provideStreamData(QPDFObjGen const &, Pipeline *pipeline) override
    {
        if (empty)
            return;
        if (given)
            throw std::logic_error("the image stream was asked for twice");
        given = true;
        flate.Drain([pipeline](const unsigned char *data, size_t bytes) {
            pipeline->write(data, bytes);
        });
    }
    ParallelFlate flate;
    bool given;
    bool empty;
};

bool PDFSaver::spliced = true;

PDFSaver::PDFSaver(const char *name, RefCountPointer<ImageSource> src, const DeviceNValue &c,
                   const DeviceNValue &k, const std::string &ink, RefCountPointer<CMSProfile> p)
    : ImageSaver(src), filename(name ? name : ""), width(0), height(0), pagewidth(0.0),
      pageheight(0.0), colour(c), black(k), inkname(ink), press(p), producer("InkPair"),
      clip(true), created(0), userunit(1)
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
    if (const char *problem = ink_name_problem(inkname))
        throw problem;
    if (pagewidth < 3.0 || pageheight < 3.0) {
        Debug[1] << filename << ": the page would be " << pagewidth << " x " << pageheight
                 << " points" << std::endl;
        throw PDFSAVER_PAGE_TOO_SMALL;
    }
    userunit = UserUnit(pagewidth, pageheight);
    RefCountPointer<ISParasite> block = is->GetParasite(ISPARASITE_PHOTOSHOP);
    if (block)
        clippath = clip_path_operators(block->GetPointer(), size_t(block->GetSize()),
                                       pagewidth / userunit, pageheight / userunit);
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
    if (bilevel) {
        // Two bits a pixel, black's first, each row padded to a whole byte.
        size_t n = (size_t(width) * 2 + 7) / 8;
        memset(out, 0, n);
        for (int x = 0; x < width; ++x) {
            unsigned bits = (src[2 * x + 1] >= 32768 ? 2u : 0u) | (src[2 * x] >= 32768 ? 1u : 0u);
            out[x >> 2] |= uint8_t(bits << (6 - 2 * (x & 3)));
        }
        streams->flate.Write(out, n);
        return;
    }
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

int PDFSaver::UserUnit(double w, double h)
{
    double larger = std::max(w, h);
    return larger > 14400.0 ? int(std::ceil(larger / 14400.0)) : 1;
}

namespace
{

// The creation time: the one given, else $SOURCE_DATE_EPOCH (reproducible builds), else now.
time_t creation_time(time_t given)
{
    if (given > 0)
        return given;
    if (const char *epoch = getenv("SOURCE_DATE_EPOCH")) {
        char *end = nullptr;
        long long value = strtoll(epoch, &end, 10);
        if (end != epoch && *end == 0 && value > 0)
            return time_t(value);
    }
    return time(nullptr);
}

std::string format_time(time_t when, const char *format)
{
    struct tm utc;
    gmtime_r(&when, &utc);
    char text[64];
    strftime(text, sizeof(text), format, &utc);
    return text;
}

// A UUID (RFC 4122, version 3 layout) from a digest of what makes the document.
std::string uuid_from(const std::string &seed)
{
    MD5 md5(seed.data(), seed.size());
    unsigned char b[16];
    memcpy(b, md5.GetDigest(), 16);
    b[6] = uint8_t((b[6] & 0x0f) | 0x30);
    b[8] = uint8_t((b[8] & 0x3f) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::string text = "uuid:";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += hex[b[i] >> 4];
        text += hex[b[i] & 15];
    }
    return text;
}

std::string xml_escape(const std::string &text)
{
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // XML 1.0 has no place for the other control characters.
            if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n')
                out += ch;
        }
    }
    return out;
}

}

std::string PDFSaver::Metadata(const std::string &date, const std::string &documentid,
                               const std::string &instanceid) const
{
    std::ostringstream x;
    x << "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      << " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      << "  <rdf:Description rdf:about=\"\"\n"
      << "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      << "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
      << "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
      << "    xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
      << "    xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\">\n"
      << "   <dc:format>application/pdf</dc:format>\n"
      << "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" << xml_escape(title)
      << "</rdf:li></rdf:Alt></dc:title>\n"
      << "   <xmp:CreateDate>" << date << "</xmp:CreateDate>\n"
      << "   <xmp:ModifyDate>" << date << "</xmp:ModifyDate>\n"
      << "   <xmp:MetadataDate>" << date << "</xmp:MetadataDate>\n"
      << "   <xmp:CreatorTool>" << xml_escape(producer) << "</xmp:CreatorTool>\n"
      << "   <pdf:Producer>" << xml_escape(producer) << "</pdf:Producer>\n"
      << "   <pdf:Trapped>False</pdf:Trapped>\n"
      << "   <xmpMM:DocumentID>" << documentid << "</xmpMM:DocumentID>\n"
      << "   <xmpMM:InstanceID>" << instanceid << "</xmpMM:InstanceID>\n"
      << "   <xmpMM:VersionID>1</xmpMM:VersionID>\n"
      << "   <xmpMM:RenditionClass>default</xmpMM:RenditionClass>\n"
      << "   <pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>\n"
      << "  </rdf:Description>\n"
      << " </rdf:RDF>\n"
      << "</x:xmpmeta>\n";
    // Room for editors to grow the packet in place, as XMP writers leave it.
    for (int i = 0; i < 20; ++i)
        x << std::string(99, ' ') << '\n';
    x << "<?xpacket end=\"w\"?>";
    return x.str();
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
        alternate = pdf.makeIndirectObject(alternate);

        // The spot alone, as a Separation for preflight and for viewers that show one ink:
        // the same arithmetic with no black.
        std::string spottext = TintTransform(colour, black);
        spottext.replace(0, 1, "{ 0 exch");
        QPDFObjectHandle spottint = pdf.newStream(spottext);
        QPDFObjectHandle spotdict = spottint.getDict();
        spotdict.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(4));
        spotdict.replaceKey("/Domain", QPDFObjectHandle::parse("[0 1]"));
        spotdict.replaceKey("/Range", QPDFObjectHandle::parse("[0 1 0 1 0 1 0 1]"));
        QPDFObjectHandle separation = QPDFObjectHandle::newArray();
        separation.appendItem(QPDFObjectHandle::newName("/Separation"));
        separation.appendItem(QPDFObjectHandle::newName(name));
        separation.appendItem(alternate);
        separation.appendItem(spottint);
        QPDFObjectHandle spots = QPDFObjectHandle::newDictionary();
        spots.replaceKey(name, separation);
        QPDFObjectHandle process = QPDFObjectHandle::newDictionary();
        process.replaceKey("/ColorSpace", alternate);
        process.replaceKey("/Components", QPDFObjectHandle::parse("[/Cyan /Magenta /Yellow /Black]"));
        QPDFObjectHandle attributes = QPDFObjectHandle::newDictionary();
        attributes.replaceKey("/Subtype", QPDFObjectHandle::newName("/NChannel"));
        attributes.replaceKey("/Colorants", spots);
        attributes.replaceKey("/Process", process);

        QPDFObjectHandle space = QPDFObjectHandle::newArray();
        space.appendItem(QPDFObjectHandle::newName("/DeviceN"));
        space.appendItem(colorants);
        space.appendItem(alternate);
        space.appendItem(tint);
        space.appendItem(attributes);

        QPDFObjectHandle image = pdf.newStream();
        image.replaceStreamData(streams, QPDFObjectHandle::newName("/FlateDecode"),
                                QPDFObjectHandle::newNull());
        QPDFObjectHandle imagedict = image.getDict();
        imagedict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        imagedict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        imagedict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
        imagedict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
        imagedict.replaceKey("/ColorSpace", pdf.makeIndirectObject(space));
        imagedict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bilevel ? 1 : 8));
        imagedict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(false));

        std::ostringstream content;
        content.imbue(std::locale::classic());
        content.setf(std::ios::fixed);
        content.precision(4);
        // Boxes and content in units of userunit points.
        double w = pagewidth / userunit, h = pageheight / userunit;
        content << "q\n";
        if (clip && !clippath.empty())
            content << clippath << "W* n\n";
        content << w << " 0 0 " << h << " 0 0 cm /Im0 Do Q\n";

        QPDFObjectHandle mediabox = QPDFObjectHandle::newArray();
        mediabox.appendItem(QPDFObjectHandle::newInteger(0));
        mediabox.appendItem(QPDFObjectHandle::newInteger(0));
        mediabox.appendItem(real(w));
        mediabox.appendItem(real(h));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", mediabox);
        page.replaceKey("/TrimBox", mediabox.shallowCopy());
        if (userunit > 1)
            page.replaceKey("/UserUnit", QPDFObjectHandle::newInteger(userunit));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(content.str()));
        pdf.addPage(pdf.makeIndirectObject(page), false);

        QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
        intent.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
        intent.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFX"));
        // No registered condition names an arbitrary profile: its description stands for it.
        std::string condition = press->GetDescription();
        if (condition.empty() || condition == "unknown")
            condition = "Custom";
        intent.replaceKey("/OutputConditionIdentifier", QPDFObjectHandle::newUnicodeString(condition));
        intent.replaceKey("/OutputCondition", QPDFObjectHandle::newUnicodeString(condition));
        intent.replaceKey("/Info", QPDFObjectHandle::newUnicodeString(condition));
        intent.replaceKey("/DestOutputProfile", icc);
        QPDFObjectHandle intents = QPDFObjectHandle::newArray();
        intents.appendItem(pdf.makeIndirectObject(intent));
        pdf.getRoot().replaceKey("/OutputIntents", intents);

        time_t when = creation_time(created);
        std::string pdfdate = format_time(when, "D:%Y%m%d%H%M%S+00'00'");
        std::string xmpdate = format_time(when, "%Y-%m-%dT%H:%M:%SZ");
        std::string seed = pdfdate + '\0' + title + '\0' + inkname + '\0' +
                           streams->flate.Head(size_t(1) << 20);
        std::string documentid = uuid_from("document" + seed);
        std::string instanceid = uuid_from("instance" + seed);

        QPDFObjectHandle metadata = pdf.newStream(Metadata(xmpdate, documentid, instanceid));
        metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        pdf.getRoot().replaceKey("/Metadata", metadata);

        QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
        info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(producer));
        info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(producer));
        info.replaceKey("/CreationDate", QPDFObjectHandle::newString(pdfdate));
        info.replaceKey("/ModDate", QPDFObjectHandle::newString(pdfdate));
        info.replaceKey("/Trapped", QPDFObjectHandle::newName("/False"));
        info.replaceKey("/GTS_PDFXVersion", QPDFObjectHandle::newString("PDF/X-4"));
        pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));

        // What the library adds to its digest of the file for the deterministic /ID.
        std::string idtail = " QPDF ";
        for (const std::string &key : info.getKeys())
            if (info.getKey(key).isString())
                idtail += " " + info.getKey(key).getStringValue();
        auto configure = [](QPDFWriter &writer) {
            writer.setMinimumPDFVersion("1.6");
            // The image is compressed already; the other streams get Flate from the writer.
            writer.setDecodeLevel(qpdf_dl_none);
            writer.setCompressStreams(true);
            writer.setDeterministicID(true);
        };
        PDFSplice splice;
        bool whole = !spliced;
        if (!whole) {
            std::string around;
            Pl_String text("pdf around the image", nullptr, around);
            QPDFWriter writer(pdf);
            writer.setOutputPipeline(&text);
            configure(writer);
            writer.write();
            QPDFObjGen written = writer.getRenumberedObjGen(image.getObjGen());
            std::map<QPDFObjGen, QPDFXRefEntry> table = writer.getWrittenXRefTable();
            auto entry = table.find(written);
            whole = entry == table.end() || entry->second.getType() != 1 ||
                    !splice.Parse(around, uint64_t(entry->second.getOffset()), idtail);
            if (whole)
                Debug[1] << filename << ": the library's file is not laid out as expected; "
                         << "it writes the image itself" << std::endl;
        }
        if (whole) {
            streams->empty = false;
            // The first write noted the empty stream's length; the image's is found anew.
            image.getDict().removeKey("/Length");
            QPDFWriter writer(pdf);
            writer.setOutputPipeline(file.get());
            configure(writer);
            writer.write();
        } else {
            File *out = file.get();
            auto put = [out](const unsigned char *data, size_t bytes) { out->write(data, bytes); };
            splice.Write(streams->flate.Size(),
                         [this](const PDFSplice::Sink &sink) { streams->flate.Drain(sink); }, put);
        }
        file->Close();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        Debug[1] << filename << ": qpdf: " << e.what() << std::endl;
        throw PDFSAVER_BUILD_FAILED;
    }
    return true;
}
