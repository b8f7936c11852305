// GdkPixbuf reader: the whole image is decoded at construction (8 bits per sample) and rows
// are widened on demand.
#include "imagefiles/imagesource_gdkpixbuf.h"

#include <mutex>
#include <set>
#include <string>
#include "imagefiles/readerlimits.h"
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

} // namespace

ImageSource_GdkPixbuf::ImageSource_GdkPixbuf(const char *filename)
    : ImageSource(), pixbuf(nullptr), rowstride(0), pixels(nullptr), hasalpha(false)
{
    // The whole image is decoded into memory: a header that claims an absurd size is
    // refused before the loader allocates for it.
    int claimedwidth = 0, claimedheight = 0;
    if (filename && gdk_pixbuf_get_file_info(filename, &claimedwidth, &claimedheight) &&
        !reader_checked_size(uint64_t(claimedwidth > 0 ? claimedwidth : 0),
                             uint64_t(claimedheight > 0 ? claimedheight : 0) * 4) &&
        claimedwidth > 0 && claimedheight > 0) {
        Debug[2] << "GdkPixbuf: " << filename << " claims " << claimedwidth << " x " << claimedheight
                 << " pixels" << std::endl;
        throw N_("Image is too large to load");
    }
    GError *error = nullptr;
    pixbuf = gdk_pixbuf_new_from_file(filename ? filename : "", &error);
    if (!pixbuf) {
        const char *message = keep_message(error ? error->message : nullptr);
        if (error)
            g_error_free(error);
        Debug[2] << "GdkPixbuf: " << message << std::endl;
        throw message;
    }
    if (error)
        g_error_free(error);
    Setup();
}

ImageSource_GdkPixbuf::ImageSource_GdkPixbuf(GdkPixbuf *pb)
    : ImageSource(), pixbuf(nullptr), rowstride(0), pixels(nullptr), hasalpha(false)
{
    if (!pb)
        throw N_("GdkPixbuf loader only supports RGB images!");
    pixbuf = GDK_PIXBUF(g_object_ref(pb));
    Setup();
}

void ImageSource_GdkPixbuf::Setup()
{
    xres = yres = 72.0;
    const char *failure = nullptr;
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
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
    type = IS_TYPE_RGB;
    samplesperpixel = 3;
    width = gdk_pixbuf_get_width(pixbuf);
    height = gdk_pixbuf_get_height(pixbuf);
    rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    pixels = gdk_pixbuf_read_pixels(pixbuf);
    hasalpha = alpha;
    if (hasalpha) {
        type = IS_TYPE_RGBA;
        samplesperpixel = 4;
    }
    try {
        TakeEmbeddedProfile();
        MakeRowBuffer();
    } catch (...) {
        g_object_unref(pixbuf);
        pixbuf = nullptr;
        throw;
    }
    randomaccess = true;
}

// Loaders report an embedded ICC profile (PNG iCCP, JPEG APP2, WebP ICCP, ...) as the option
// "icc-profile", base64-encoded.
void ImageSource_GdkPixbuf::TakeEmbeddedProfile()
{
    const gchar *encoded = gdk_pixbuf_get_option(pixbuf, "icc-profile");
    if (!encoded || !*encoded)
        return;
    gsize length = 0;
    guchar *bytes = g_base64_decode(encoded, &length);
    // A profile states its own size. The JPEG loader pieces profiles split over several
    // markers together as if every piece but the last were full-sized; what it reports for
    // other splits has gaps and would be read as a different profile.
    size_t stated = length >= 4 ? (size_t(bytes[0]) << 24 | size_t(bytes[1]) << 16 |
                                   size_t(bytes[2]) << 8 | size_t(bytes[3]))
                                : 0;
    if (!bytes || length == 0 || length > READER_MAX_BUFFER || stated != length) {
        g_free(bytes);
        Debug[1] << "GdkPixbuf: embedded profile of " << length << " bytes (stating " << stated
                 << ") ignored" << std::endl;
        return;
    }
    // The loaders hand out RGB whatever the file held (grey expanded, CMYK converted
    // naively): a grey or CMYK profile does not describe these pixels, and is refused with
    // the notice our own readers give.
    try {
        reader_adopt_profile(this, bytes, length);
    } catch (...) {
        g_free(bytes);
        throw;
    }
    g_free(bytes);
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
    int count = width * samplesperpixel;
    for (int i = 0; i < count; ++i)
        rowbuffer[i] = ISDataType(src[i] * 257);
    currentrow = row;
    return rowbuffer;
}
