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
#include <chrono>
#include <exception>
#include <future>
#include <map>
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
#include "support/fullio.h"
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

// The writer's settings, the same for the file around the image and the whole file.
void configure(QPDFWriter &writer)
{
    writer.setMinimumPDFVersion("1.6");
    // The image is compressed already; the other streams get Flate from the writer.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(true);
    writer.setDeterministicID(true);
}

// The stream's first bytes, digested into the document's identifiers.
const size_t seed_bytes = size_t(1) << 20;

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
    // Unbuffered, at an offset: the file around an image that waits in it.
    void WriteAt(uint64_t at, const unsigned char *data, size_t length)
    {
        if (!error)
            error = write_fully_at(fd, data, length, at);
    }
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

namespace
{

// The compressed image stream as the library asks for it. It is first given empty, and the
// file is written around the library's output (imagefiles/pdfsplice.h); only when that output
// is not as expected does the library take the stream, piece by piece, so that it is never
// held twice.
struct ImageData : public QPDFObjectHandle::StreamDataProvider
{
    explicit ImageData(ParallelFlate &f) : flate(f), given(false), empty(true) {}
    void provideStreamData(QPDFObjGen const &, Pipeline *pipeline) override
    {
        if (empty)
            return;
        if (given)
            throw std::logic_error("the image stream was asked for twice");
        given = true;
        flate.Drain([pipeline](const unsigned char *data, size_t bytes, bool) {
            pipeline->write(data, bytes);
        });
    }
    ParallelFlate &flate;
    bool given;
    bool empty;
};

}

// Everything but the image's bytes, built on a thread of its own while rows still come, as
// soon as the stream's first bytes (which the identifiers digest) are known.
struct PDFSaver::Document
{
    QPDF pdf;
    QPDFObjectHandle image;
    std::shared_ptr<ImageData> data;
    std::string idtail;
    PDFSplice splice;
    bool spliced = false; // false: the library must write the image itself
};

struct PDFSaver::Streams
{
    ParallelFlate flate;
    std::future<std::unique_ptr<Document> > building;
    std::unique_ptr<Document> document;
    std::exception_ptr failure; // what building threw, for Save
    bool decided = false;       // where the stream waits is settled
    bool inplace = false;       // in the file itself, from spillat on
    uint64_t spillat = 0;
};

bool PDFSaver::spliced = true;
bool PDFSaver::awaitdocument = false;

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
    // The compressed image waits on disk beside the file, not in memory, until it is known
    // where in the file it goes, or until the library writes the file around it.
    size_t slash = filename.rfind('/');
    streams->flate.SpillTo(slash == std::string::npos ? std::string(".") : filename.substr(0, slash + 1));
    rowbytes.reset(new unsigned char[size_t(width) * 2]);
    file.reset(new File);
    // Read as well: the image is kept in it while the rows come, and digested at the end.
    file->fd = open_for_rewrite(filename.c_str(), O_RDWR);
    if (file->fd < 0) {
        int error = errno;
        Debug[1] << filename << ": " << strerror(error) << std::endl;
        // With the system's reason, as the TIFF writer reports it.
        throw WriteFailure(error);
    }
}

PDFSaver::~PDFSaver()
{
    // The document's thread reads this saver's members.
    if (streams && streams->building.valid())
        streams->building.wait();
}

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
        Overlap();
        return;
    }
    // The plates in the colour space's order: black first, then the ink; reduced to 8 bits
    // as the TIFF writer reduces samples.
    for (int x = 0; x < width; ++x) {
        out[2 * x] = uint8_t(src[2 * x + 1] >> 8);
        out[2 * x + 1] = uint8_t(src[2 * x] >> 8);
    }
    streams->flate.Write(out, size_t(width) * 2);
    Overlap();
}

void PDFSaver::Overlap()
{
    Streams &s = *streams;
    if (!spliced || s.decided)
        return;
    if (!s.building.valid()) {
        if (!s.flate.HeadReady(seed_bytes))
            return;
        s.building = std::async(std::launch::async,
                                [this, head = s.flate.Head(seed_bytes)]() mutable {
                                    return Build(std::move(head));
                                });
        if (awaitdocument)
            s.building.wait();
    }
    if (s.building.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    s.decided = true;
    try {
        s.document = s.building.get();
    } catch (...) {
        s.failure = std::current_exception();
    }
    if (!s.document || !s.document->spliced)
        return;
    // The stream goes where it will be in the file, after a length of the digits the
    // compression so far foretells; the rare other count moves it by a few bytes at the end.
    uint64_t in = 0, out = 0;
    s.flate.HeadReady(seed_bytes, &in, &out);
    uint64_t row = bilevel ? (uint64_t(width) * 2 + 7) / 8 : uint64_t(width) * 2;
    uint64_t total = uint64_t(height) * row;
    uint64_t guess = in > 0 ? uint64_t(double(out) * double(total) / double(in)) + 6 : out;
    s.spillat = s.document->splice.DataAt(guess) + 2;
    s.inplace = s.flate.SpillTo(file->fd, s.spillat);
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
std::string uuid_from(const std::string &seed, const std::string &head)
{
    // The stream's head is a megabyte: digested where it is, not copied behind the seed.
    MD5 md5(seed.data(), seed.size(), head.data(), head.size());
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

std::unique_ptr<PDFSaver::Document> PDFSaver::Build(std::string head) const
{
    // The identifiers first, so that the head goes before the objects are made.
    time_t when = creation_time(created);
    std::string pdfdate = format_time(when, "D:%Y%m%d%H%M%S+00'00'");
    std::string xmpdate = format_time(when, "%Y-%m-%dT%H:%M:%SZ");
    std::string seed = pdfdate + '\0' + title + '\0' + inkname + '\0';
    std::string documentid = uuid_from("document" + seed, head);
    std::string instanceid = uuid_from("instance" + seed, head);
    std::string().swap(head);
    std::unique_ptr<Document> d(new Document);
    QPDF &pdf = d->pdf;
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
    d->image = image;
    d->data = std::make_shared<ImageData>(streams->flate);
    image.replaceStreamData(d->data, QPDFObjectHandle::newName("/FlateDecode"),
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
    std::string &idtail = d->idtail;
    idtail = " QPDF ";
    for (const std::string &key : info.getKeys())
        if (info.getKey(key).isString())
            idtail += " " + info.getKey(key).getStringValue();
    if (!spliced)
        return d;
    std::string around;
    Pl_String text("pdf around the image", nullptr, around);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&text);
    configure(writer);
    writer.write();
    QPDFObjGen written = writer.getRenumberedObjGen(image.getObjGen());
    std::map<QPDFObjGen, QPDFXRefEntry> table = writer.getWrittenXRefTable();
    auto entry = table.find(written);
    d->spliced = entry != table.end() && entry->second.getType() == 1 &&
                 d->splice.Parse(around, uint64_t(entry->second.getOffset()), d->idtail);
    if (!d->spliced)
        Debug[1] << filename << ": the library's file is not laid out as expected; "
                 << "it writes the image itself" << std::endl;
    return d;
}

bool PDFSaver::Save()
{
    if (!ImageSaver::Save())
        return false;
    Streams &s = *streams;
    try {
        s.flate.Finish();
        // The chain's and the compressing threads' memory is free now, but kept by the
        // allocator's per-thread pools: handed back before the library writes.
        malloc_trim(0);
        if (s.building.valid()) {
            try {
                s.document = s.building.get();
            } catch (...) {
                s.failure = std::current_exception();
            }
        }
        if (s.failure)
            std::rethrow_exception(s.failure);
        if (!s.document)
            s.document = Build(s.flate.Head(seed_bytes));
        Document &d = *s.document;
        if (!d.spliced) {
            d.data->empty = false;
            // A first write noted the empty stream's length; the image's is found anew.
            d.image.getDict().removeKey("/Length");
            QPDFWriter writer(d.pdf);
            writer.setOutputPipeline(file.get());
            configure(writer);
            writer.write();
        } else {
            uint64_t length = s.flate.Size();
            uint64_t at = d.splice.DataAt(length) + 2;
            if (s.inplace && s.flate.Spilled() > 0 && at != s.spillat) {
                Debug[2] << filename << ": the image moves from " << s.spillat << " to " << at
                         << std::endl;
                if (int error = PDFSplice::MoveWithin(file->fd, s.spillat, at, s.flate.Spilled()))
                    throw WriteFailure(error);
                s.flate.SpillMoved(at);
            }
            uint64_t pos = 0;
            File &out = *file;
            auto put = [&out, &pos](const unsigned char *data, size_t bytes) {
                out.WriteAt(pos, data, bytes);
                pos += bytes;
            };
            bool inplace = s.inplace;
            d.splice.Write(length, [&](const PDFSplice::Sink &digest) {
                s.flate.Drain([&](const unsigned char *data, size_t bytes, bool spilled) {
                    digest(data, bytes);
                    // What waited in the file is in its place already.
                    if (!(spilled && inplace))
                        out.WriteAt(pos, data, bytes);
                    pos += bytes;
                });
            }, put);
            // A stream moved towards the front leaves bytes behind the end.
            if (inplace && ftruncate(out.fd, off_t(pos)) != 0)
                throw WriteFailure(errno);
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
