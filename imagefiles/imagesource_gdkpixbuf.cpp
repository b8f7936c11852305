// GdkPixbuf reader: the whole image is decoded at construction (8 bits per sample) and rows
// are widened on demand. Files are fed to a GdkPixbufLoader, which says which rows it
// delivered: loaders hand out a truncated image as if it were whole, so the rows the file
// did not hold are found from that and reported as damage.
#include "imagefiles/imagesource_gdkpixbuf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include "cms/cmsprofile.h"
#include "imagefiles/readerlimits.h"
#include "imagesource/readerreport.h"
#include "support/abortrequest.h"
#include "support/debug.h"
#include "support/i18n.h"

namespace {

// Thrown messages are C strings that must outlive the catch; a GError's text is kept here
// for the life of the process (each distinct text once).
const char *keep_message(const char *text)
{
    static std::mutex lock;
    static std::set<std::string> *messages = new std::set<std::string>;
    std::lock_guard<std::mutex> guard(lock);
    return messages->insert(text ? text : "Unknown GdkPixbuf error").first->c_str();
}

const size_t FEED_BYTES = 64 * 1024;

// What the first bytes of a PNG say: grey (colour types 0 and 4) and interlaced.
struct PNGHeader
{
    bool png = false;
    bool grey = false;
    bool interlaced = false;
};

PNGHeader png_header(const unsigned char *bytes, size_t size)
{
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    PNGHeader h;
    if (size < 29 || memcmp(bytes, signature, 8) != 0 || memcmp(bytes + 12, "IHDR", 4) != 0)
        return h;
    h.png = true;
    h.grey = bytes[25] == 0 || bytes[25] == 4;
    h.interlaced = bytes[28] != 0;
    return h;
}

// Whether the chunks of a PNG go on to its end chunk. Every pass of an interlaced image
// covers the whole height, so the rows delivered cannot tell a truncated one.
bool png_reaches_end(FILE *file)
{
    if (fseeko(file, 8, SEEK_SET) != 0)
        return false;
    unsigned char head[8];
    while (fread(head, 1, sizeof head, file) == sizeof head) {
        if (memcmp(head + 4, "IEND", 4) == 0)
            return true;
        uint32_t length = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        if (length > 0x7FFFFFFFu || fseeko(file, off_t(length) + 4, SEEK_CUR) != 0)
            return false;
    }
    return false;
}

// The rows a loader reported delivered. When closed, loaders make up what the file lacked
// (the JPEG loader decodes grey past the end, the WebP loader reports the whole image), so
// only reports made while bytes were fed count; loaders that decode only when closed
// report the rows they decoded first.
struct Delivery
{
    bool closing = false;
    bool whilefed = false;
    bool atclose = false;
    int sweep = 0;     // rows [0, sweep) of the latest pass from the top
    int closerows = 0; // rows [0, closerows) in the first report at close
};

void on_area_updated(GdkPixbufLoader *, gint, gint y, gint, gint h, gpointer data)
{
    Delivery *d = static_cast<Delivery *>(data);
    int end = int(std::min<long long>(INT32_MAX, std::max<long long>(0, (long long)y + h)));
    if (d->closing) {
        if (!d->atclose)
            d->closerows = y <= 0 ? end : 0;
        d->atclose = true;
        return;
    }
    d->whilefed = true;
    // Interlaced passes and progressive scans start again from the top.
    if (y <= 0)
        d->sweep = end;
    else if (y <= d->sweep)
        d->sweep = std::max(d->sweep, end);
}

struct Loaded
{
    GdkPixbuf *pixbuf = nullptr; // one reference, or none when the loader made no image
    bool failed = false;         // the loader or the file read reported an error
    std::string failure;
    PNGHeader png;
    bool pngended = false;
    std::string format;
    Delivery delivery;
};

// format: the one the file's first bytes name, or null to let the loader find it.
void load(const char *filename, GdkPixbufFormat *format, Loaded &r)
{
    FILE *file = fopen(filename, "rb");
    if (!file)
        return;
    std::unique_ptr<FILE, int (*)(FILE *)> closer(file, fclose);
    // A loader that has to find the format keeps the first 4 KiB until then, so a small
    // file would be decoded only when closed, among the rows loaders make up.
    GdkPixbufLoader *loader = nullptr;
    if (format) {
        gchar *name = gdk_pixbuf_format_get_name(format);
        loader = name ? gdk_pixbuf_loader_new_with_type(name, nullptr) : nullptr;
        g_free(name);
    }
    if (!loader)
        loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "area-updated", G_CALLBACK(on_area_updated), &r.delivery);
    std::vector<unsigned char> buffer(FEED_BYTES);
    GError *error = nullptr;
    bool first = true, writing = true, stopped = false;
    while (writing) {
        if (abort_requested()) {
            stopped = true;
            break;
        }
        size_t n = fread(buffer.data(), 1, buffer.size(), file);
        if (first)
            r.png = png_header(buffer.data(), n);
        first = false;
        if (n == 0)
            break;
        writing = gdk_pixbuf_loader_write(loader, buffer.data(), n, &error);
    }
    if (ferror(file))
        r.failed = true;
    r.delivery.closing = true;
    // A write that failed has closed the loader already.
    if (!gdk_pixbuf_loader_close(loader, error ? nullptr : &error) || error)
        r.failed = true;
    if (error) {
        r.failure = error->message ? error->message : "";
        g_error_free(error);
    }
    if (GdkPixbuf *pb = stopped ? nullptr : gdk_pixbuf_loader_get_pixbuf(loader)) {
        r.pixbuf = GDK_PIXBUF(g_object_ref(pb));
        if (GdkPixbufFormat *format = gdk_pixbuf_loader_get_format(loader)) {
            gchar *name = gdk_pixbuf_format_get_name(format);
            r.format = name ? name : "";
            g_free(name);
        }
    }
    g_object_unref(loader);
    if (stopped)
        throw ABORT_MESSAGE;
    if (r.pixbuf && r.png.png && r.png.interlaced)
        r.pngended = png_reaches_end(file);
}

// Rows [first, height) the file did not deliver; height when it delivered them all.
int first_missing_row(const Loaded &r, int height)
{
    const Delivery &d = r.delivery;
    bool failed = r.failed;
    // Loaders known to report rows as they decode them, top to bottom; the others (GIF
    // frames, formats decoded when closed) only tell damage by their error.
    bool rowwise = r.format == "png" || r.format == "jpeg" || r.format == "webp";
    int complete;
    if (!rowwise || (!d.whilefed && !d.atclose))
        complete = failed ? 0 : height;
    else if (d.whilefed)
        complete = d.sweep;
    else // the WebP loader decodes when closed; the JPEG loader then only makes rows up
        complete = r.format == "webp" ? d.closerows : 0;
    // An error after the last row, or an interlaced PNG cut short (its last pass leaves out
    // every other row): which rows suffered is not known.
    if ((failed && complete >= height) || (r.png.interlaced && !r.pngended))
        complete = 0;
    return std::max(0, std::min(complete, height));
}

// Loaders report an embedded ICC profile (PNG iCCP, JPEG APP2, WebP ICCP, ...) as the option
// "icc-profile", base64-encoded; empty when there is none or it is unusable.
std::vector<unsigned char> embedded_profile(GdkPixbuf *pixbuf)
{
    std::vector<unsigned char> profile;
    const gchar *encoded = gdk_pixbuf_get_option(pixbuf, "icc-profile");
    if (!encoded || !*encoded)
        return profile;
    gsize length = 0;
    guchar *bytes = g_base64_decode(encoded, &length);
    // A profile states its own size. The JPEG loader pieces profiles split over several
    // markers together as if every piece but the last were full-sized; what it reports for
    // other splits has gaps and would be read as a different profile.
    size_t stated = length >= 4 ? (size_t(bytes[0]) << 24 | size_t(bytes[1]) << 16 |
                                   size_t(bytes[2]) << 8 | size_t(bytes[3]))
                                : 0;
    if (!bytes || length == 0 || length > READER_MAX_BUFFER || stated != length)
        Debug[1] << "GdkPixbuf: embedded profile of " << length << " bytes (stating " << stated
                 << ") ignored" << std::endl;
    else
        profile.assign(bytes, bytes + length);
    g_free(bytes);
    return profile;
}

bool is_grey_profile(const std::vector<unsigned char> &bytes)
{
    try {
        CMSProfile profile(bytes.data(), int(bytes.size()));
        return profile.GetColourSpace() == IS_TYPE_GREY;
    } catch (const char *) {
        return false;
    }
}

// A decimal pixels-per-inch option ("x-dpi", "y-dpi"); 0 when absent or not positive.
double dpi_option(GdkPixbuf *pixbuf, const char *key)
{
    const gchar *text = gdk_pixbuf_get_option(pixbuf, key);
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    return (end && *end == '\0' && value > 0 && value <= 1000000) ? double(value) : 0;
}

} // namespace

ImageSource_GdkPixbuf::ImageSource_GdkPixbuf(const char *filename)
    : ImageSource(), pixbuf(nullptr), rowstride(0), pixels(nullptr), hasalpha(false), grey(false),
      channels(0)
{
    if (!filename)
        filename = "";
    // The whole image is decoded into memory: a header that claims an absurd size is
    // refused before the loader allocates for it.
    int claimedwidth = 0, claimedheight = 0;
    GdkPixbufFormat *format = gdk_pixbuf_get_file_info(filename, &claimedwidth, &claimedheight);
    if (format &&
        !reader_checked_size(uint64_t(claimedwidth > 0 ? claimedwidth : 0),
                             uint64_t(claimedheight > 0 ? claimedheight : 0) * 4) &&
        claimedwidth > 0 && claimedheight > 0) {
        Debug[2] << "GdkPixbuf: " << filename << " claims " << claimedwidth << " x " << claimedheight
                 << " pixels" << std::endl;
        throw N_("Image is too large to load");
    }
    Loaded loaded;
    load(filename, format, loaded);
    pixbuf = loaded.pixbuf;
    if (!pixbuf) {
        // No image at all: the whole-file load gives GLib's usual message naming the file,
        // or reads what the loader could not take in pieces.
        GError *error = nullptr;
        pixbuf = gdk_pixbuf_new_from_file(filename, &error);
        if (!pixbuf) {
            const char *message = keep_message(error ? error->message : nullptr);
            if (error)
                g_error_free(error);
            Debug[2] << "GdkPixbuf: " << message << std::endl;
            throw message;
        }
        if (error)
            g_error_free(error);
        loaded = Loaded();
    }
    SetReport(std::make_shared<ReaderReport>());
    Setup(loaded.png.png && loaded.png.grey);
    int missing = first_missing_row(loaded, height);
    if (missing < height) {
        Debug[1] << "GdkPixbuf: " << filename << ": " << loaded.format << " loader delivered rows 1-"
                 << missing << " of " << height << (loaded.failure.empty() ? "" : " (")
                 << loaded.failure << (loaded.failure.empty() ? "" : ")") << std::endl;
        blank.push_back(std::make_pair(missing, height - 1));
        GetReport()->MarkDamaged(missing, height - 1);
    } else if (loaded.failed) {
        Debug[1] << "GdkPixbuf: " << filename << ": " << loaded.failure << std::endl;
    }
}

ImageSource_GdkPixbuf::ImageSource_GdkPixbuf(GdkPixbuf *pb)
    : ImageSource(), pixbuf(nullptr), rowstride(0), pixels(nullptr), hasalpha(false), grey(false),
      channels(0)
{
    if (!pb)
        throw N_("GdkPixbuf loader only supports RGB images!");
    pixbuf = GDK_PIXBUF(g_object_ref(pb));
    Setup(false);
}

void ImageSource_GdkPixbuf::Setup(bool greyfile)
{
    const char *failure = nullptr;
    channels = gdk_pixbuf_get_n_channels(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
        failure = N_("GdkPixbuf loader only supports RGB images!");
    else if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        failure = N_("GdxPixbuf loader doesn't yet support 16 bit images\n"
                     "Please report the file format on the project's issue tracker,\n"
                     "so that native support can be added.");
    else if (channels != (alpha ? 4 : 3))
        failure = N_("GdkPixbuf loader only supports RGB images!");
    if (failure) {
        // The constructor throws, so no destructor will drop our reference.
        g_object_unref(pixbuf);
        pixbuf = nullptr;
        throw failure;
    }
    width = gdk_pixbuf_get_width(pixbuf);
    height = gdk_pixbuf_get_height(pixbuf);
    rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    pixels = gdk_pixbuf_read_pixels(pixbuf);
    hasalpha = alpha;
    TakeResolution();
    try {
        // The loaders hand out RGB whatever the file held. Grey is served as grey, so that
        // it goes through its own grey profile (or the default grey one) as a grey TIFF
        // does: when the file says so, or when its profile is grey and its pixels are.
        std::vector<unsigned char> profile = embedded_profile(pixbuf);
        grey = greyfile || (!profile.empty() && is_grey_profile(profile) && PixelsAreGrey());
        if (grey) {
            type = hasalpha ? IS_TYPE_GREYA : IS_TYPE_GREY;
            samplesperpixel = hasalpha ? 2 : 1;
        } else {
            type = hasalpha ? IS_TYPE_RGBA : IS_TYPE_RGB;
            samplesperpixel = hasalpha ? 4 : 3;
        }
        // A profile of another space than the pixels (CMYK, or grey over colours) is
        // refused with the notice our own readers give.
        if (!profile.empty())
            reader_adopt_profile(this, profile.data(), profile.size());
        MakeRowBuffer();
    } catch (...) {
        g_object_unref(pixbuf);
        pixbuf = nullptr;
        throw;
    }
    randomaccess = true;
}

// PNG pHYs, JPEG density and the like, as the loaders report them in whole pixels per inch.
void ImageSource_GdkPixbuf::TakeResolution()
{
    double x = dpi_option(pixbuf, "x-dpi"), y = dpi_option(pixbuf, "y-dpi");
    xres = x > 0 ? x : 72.0;
    yres = y > 0 ? y : 72.0;
}

bool ImageSource_GdkPixbuf::PixelsAreGrey() const
{
    for (int y = 0; y < height; ++y) {
        const guchar *p = pixels + size_t(y) * size_t(rowstride);
        for (int x = 0; x < width; ++x, p += channels)
            if (p[0] != p[1] || p[0] != p[2])
                return false;
    }
    return true;
}

bool ImageSource_GdkPixbuf::Blank(int row) const
{
    for (const std::pair<int, int> &r : blank)
        if (row >= r.first && row <= r.second)
            return true;
    return false;
}

ImageSource_GdkPixbuf::~ImageSource_GdkPixbuf()
{
    if (pixbuf)
        g_object_unref(pixbuf);
}

ISDataType *ImageSource_GdkPixbuf::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    if (row < 0 || row >= height) {
        Debug[2] << "ImageSource_GdkPixbuf - Warning: row " << (long long)row + 1 << " of " << height
                 << " requested." << std::endl;
        return rowbuffer;
    }
    const guchar *src = pixels + size_t(row) * size_t(rowstride);
    if (Blank(row)) {
        // What the loader left there is not the file's.
        reader_blank_row(rowbuffer, width, type, samplesperpixel);
    } else if (grey) {
        // Grey counts ink: 0 is white.
        for (int x = 0; x < width; ++x, src += channels) {
            rowbuffer[x * samplesperpixel] = ISDataType((255 - src[0]) * 257);
            if (hasalpha)
                rowbuffer[x * samplesperpixel + 1] = ISDataType(src[3] * 257);
        }
    } else {
        int count = width * samplesperpixel;
        for (int i = 0; i < count; ++i)
            rowbuffer[i] = ISDataType(src[i] * 257);
    }
    currentrow = row;
    return rowbuffer;
}
