// JPEG reader. libjpeg reports fatal errors through a routine that must not return; ours
// jumps back (longjmp) into the small guard function that made the libjpeg call, so no C++
// frame is ever unwound through libjpeg's C frames, and the caller then throws our message.
#include "imagefiles/imagesource_jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include "cms/cmsprofile.h"
#include "imagefiles/exif.h"
#include "imagefiles/readerlimits.h"
#include "imagesource/readerreport.h"
#include "support/debug.h"
#include "support/pathsupport.h"
#include "support/i18n.h"

struct JPEGErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    FILE *stream;
    bool ownstream;
    bool decoding;         // decompression has been started: warnings now mean damage
    bool scanning;         // the start is done, rows are decoded as they are read
    bool damaged;          // the data ended or broke for good: libjpeg only invents rows now
    unsigned damagedfrom;  // the output row being decoded when it did
    unsigned segmentfrom;  // rows [from, to) spoilt by a damaged restart segment
    unsigned segmentto;
    jpeg_progress_mgr progress; // libjpeg writes into it, so one per reader
};

namespace {

// Decoding every scan of a progressive file touches the whole image; a file with thousands
// of tiny scans would take hours, so such files are refused, as libjpeg's own tools do.
const int JPEG_MAX_SCANS = 500;

void jpeg_log_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    Debug[2] << "libjpeg: " << text << std::endl;
}

// Whether a warning during decoding means the pixels are not what the file meant: any
// corrupt or missing data does, except stray bytes before the end marker, which follow
// every scan.
bool data_damaged(j_common_ptr cinfo, int code)
{
    if (!cinfo->is_decompressor)
        return false;
    int marker = reinterpret_cast<j_decompress_ptr>(cinfo)->unread_marker;
    return !(code == JWRN_EXTRANEOUS_DATA && marker == JPEG_EOI);
}

// Whether no real data follows in this scan: the file ended, or the entropy data stopped at
// a marker other than a restart marker (after which a damaged segment's successors still
// decode).
bool data_ended(j_common_ptr cinfo, int code)
{
    if (code == JWRN_JPEG_EOF)
        return true;
    int marker = reinterpret_cast<j_decompress_ptr>(cinfo)->unread_marker;
    return code == JWRN_HIT_MARKER && !(marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7);
}

// Marks the rows a warning spoils. With restart markers the decoder picks up again at the
// next one, so only the rows up to there (and libjpeg's look-ahead of a row of blocks) are
// lost; otherwise, and in a multi-scan file that warns while all its scans are read at the
// start, everything from the row being decoded on.
void note_damage(j_decompress_ptr d, JPEGErrorManager *err, int code)
{
    unsigned at = d->output_scanline;
    if (err->scanning && d->restart_interval > 0 && d->MCUs_per_row > 0 && !data_ended(j_common_ptr(d), code)) {
        unsigned blockrows = unsigned(d->max_v_samp_factor) * DCTSIZE;
        unsigned intervals = (d->restart_interval + d->MCUs_per_row - 1) / d->MCUs_per_row;
        unsigned to = at + (intervals + 2) * blockrows;
        if (at > err->segmentto || err->segmentto == 0)
            err->segmentfrom = at;
        if (to > err->segmentto)
            err->segmentto = to;
        return;
    }
    err->damaged = true;
    err->damagedfrom = at;
}

void jpeg_emit(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    JPEGErrorManager *err = reinterpret_cast<JPEGErrorManager *>(cinfo->err);
    if (err->decoding && !err->damaged && data_damaged(cinfo, err->pub.msg_code))
        note_damage(reinterpret_cast<j_decompress_ptr>(cinfo), err, err->pub.msg_code);
    // Corrupt files can warn on every block; the first few say enough.
    if (err->pub.num_warnings < 5)
        (*cinfo->err->output_message)(cinfo);
    err->pub.num_warnings++;
}

void jpeg_fatal(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    Debug[4] << "JPEG fatal error: " << text << std::endl;
    JPEGErrorManager *err = reinterpret_cast<JPEGErrorManager *>(cinfo->err);
    longjmp(err->jump, 1);
}

void jpeg_count_scans(j_common_ptr cinfo)
{
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > JPEG_MAX_SCANS) {
        Debug[2] << "JPEG file has more than " << JPEG_MAX_SCANS << " scans" << std::endl;
        JPEGErrorManager *err = reinterpret_cast<JPEGErrorManager *>(cinfo->err);
        longjmp(err->jump, 1);
    }
}

// Each guard holds nothing but C calls between its setjmp and a possible longjmp.
bool guarded_create(j_decompress_ptr cinfo, JPEGErrorManager *err)
{
    if (setjmp(err->jump))
        return false;
    jpeg_create_decompress(cinfo);
    return true;
}

bool guarded_read_header(j_decompress_ptr cinfo, JPEGErrorManager *err)
{
    if (setjmp(err->jump))
        return false;
    cinfo->mem->max_memory_to_use = long(READER_MAX_BUFFER);
    err->progress.progress_monitor = jpeg_count_scans;
    cinfo->progress = &err->progress;
    jpeg_stdio_src(cinfo, err->stream);
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 13, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    return true;
}

bool guarded_start(j_decompress_ptr cinfo, JPEGErrorManager *err)
{
    if (setjmp(err->jump))
        return false;
    jpeg_start_decompress(cinfo);
    return true;
}

bool guarded_read_scanline(j_decompress_ptr cinfo, JPEGErrorManager *err, unsigned char *line)
{
    if (setjmp(err->jump))
        return false;
    JSAMPROW rows[1] = { line };
    return jpeg_read_scanlines(cinfo, rows, 1) == 1;
}

bool guarded_finish(j_decompress_ptr cinfo, JPEGErrorManager *err)
{
    if (setjmp(err->jump))
        return false;
    jpeg_finish_decompress(cinfo);
    return true;
}

// EXIF (APP1) says how the photo is to be turned, and gives its resolution to files whose
// JFIF header gives none (no JFIF marker, or unit 0), as many cameras write them.
void read_exif(j_decompress_ptr cinfo, ImageSource *source)
{
    ExifInfo info;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && exif_read_app1(m->data, m->data_length, info))
            break;
    if (info.orientation >= 1)
        source->orientation = info.orientation;
    bool jfifdensity = cinfo->saw_JFIF_marker && (cinfo->density_unit == 1 || cinfo->density_unit == 2);
    if (jfifdensity || info.xres <= 0.0 || info.yres <= 0.0 || info.resunit == 1)
        return;
    double scale = info.resunit == 3 ? 2.54 : 1.0;
    double x = info.xres * scale, y = info.yres * scale;
    // Whole numbers, as from the JFIF header; beyond any real resolution counts as none.
    if (x < 1e6 && y < 1e6) {
        source->xres = int(x);
        source->yres = int(y);
        Debug[4] << "JPEG: resolution from EXIF: " << source->xres << " by " << source->yres << std::endl;
    }
}

const int ICC_HEADER = 14; // "ICC_PROFILE\0", sequence number, chunk count
const int PHOTOSHOP_HEADER = 14; // "Photoshop 3.0\0"

} // namespace

ImageSource_JPEG::ImageSource_JPEG(const char *filename)
    : ImageSource(), cinfo(nullptr), scanline(nullptr), err(nullptr), profilebytes(nullptr),
      started(false), invertcmyk(false), reported{ ~0u, ~0u }
{
    FILE *f = fopen_utf8(filename, "rb");
    if (!f)
        throw N_("Unable to open file");
    err = static_cast<JPEGErrorManager *>(calloc(1, sizeof(JPEGErrorManager)));
    if (!err) {
        fclose(f);
        throw N_("Out of memory");
    }
    err->stream = f;
    err->ownstream = true;
    Setup();
}

ImageSource_JPEG::ImageSource_JPEG(FILE *stream)
    : ImageSource(), cinfo(nullptr), scanline(nullptr), err(nullptr), profilebytes(nullptr),
      started(false), invertcmyk(false), reported{ ~0u, ~0u }
{
    if (!stream)
        throw N_("Unable to open file");
    err = static_cast<JPEGErrorManager *>(calloc(1, sizeof(JPEGErrorManager)));
    if (!err)
        throw N_("Out of memory");
    err->stream = stream;
    err->ownstream = false;
    Setup();
}

void ImageSource_JPEG::Setup()
{
    try {
        jpeg_std_error(&err->pub);
        err->pub.error_exit = jpeg_fatal;
        err->pub.emit_message = jpeg_emit;
        err->pub.output_message = jpeg_log_message;
        cinfo = static_cast<jpeg_decompress_struct *>(calloc(1, sizeof(jpeg_decompress_struct)));
        if (!cinfo)
            throw N_("Out of memory");
        cinfo->err = &err->pub;
        if (!guarded_create(cinfo, err))
            Fail();
        if (!guarded_read_header(cinfo, err))
            Fail();

        width = int(cinfo->image_width);
        height = int(cinfo->image_height);
        Debug[4] << "JPEG Loader: Have " << cinfo->num_components << " components" << std::endl;
        switch (cinfo->num_components) {
        case 1:
            type = IS_TYPE_GREY;
            samplesperpixel = 1;
            cinfo->out_color_space = JCS_GRAYSCALE;
            break;
        case 3:
            type = IS_TYPE_RGB;
            samplesperpixel = 3;
            cinfo->out_color_space = JCS_RGB;
            break;
        case 4:
            type = IS_TYPE_CMYK;
            samplesperpixel = 4;
            cinfo->out_color_space = JCS_CMYK;
            invertcmyk = cinfo->saw_Adobe_marker;
            break;
        default:
            throw N_("Only greyscale, RGB and CMYK JPEGs are currently supported");
        }
        if (width <= 0 || height <= 0)
            throw N_("JPEG file gives an invalid image size");
        randomaccess = false;
        currentrow = -1;

        switch (cinfo->density_unit) {
        case 1:
            xres = cinfo->X_density;
            yres = cinfo->Y_density;
            break;
        case 2:
            xres = int(cinfo->X_density * 2.54);
            yres = int(cinfo->Y_density * 2.54);
            break;
        default:
            xres = yres = 72.0;
            break;
        }

        read_exif(cinfo, this);
        SetReport(std::make_shared<ReaderReport>());
        FindProfile();
        FindPhotoshopBlock();

        scanline = static_cast<unsigned char *>(malloc(size_t(width) * size_t(samplesperpixel)));
        if (!scanline)
            throw N_("Can't allocate temp buffer...");
        MakeRowBuffer();
    } catch (...) {
        // No destructor runs for a constructor that throws: release what we hold.
        Abandon();
        free(err);
        err = nullptr;
        free(scanline);
        scanline = nullptr;
        free(profilebytes);
        profilebytes = nullptr;
        throw;
    }
}

ImageSource_JPEG::~ImageSource_JPEG()
{
    // Let the decoder consume the rest of the image, unless the data has run out and
    // libjpeg would only invent the missing rows.
    Debug[4] << "JPEG*** Getting rest of image..." << std::endl;
    if (cinfo && (started || Start())) {
        while (cinfo && currentrow < height - 1 && !err->damaged) {
            if (!guarded_read_scanline(cinfo, err, scanline))
                Abandon();
            ++currentrow;
        }
    }
    Debug[4] << "JPEG*** Freeing aux memory..." << std::endl;
    free(profilebytes);
    free(scanline);
    Debug[4] << "JPEG*** Finishing up JPEG..." << std::endl;
    if (cinfo && started && !err->damaged && currentrow >= height - 1)
        guarded_finish(cinfo, err);
    Abandon();
    free(err);
}

// False, with the decoder dropped, when libjpeg fails or would deliver scanlines of another
// shape than the header promised.
bool ImageSource_JPEG::Start()
{
    err->decoding = true;
    if (!guarded_start(cinfo, err) || int(cinfo->output_components) != samplesperpixel ||
        int(cinfo->output_width) != width || int(cinfo->output_height) != height) {
        Abandon();
        return false;
    }
    started = true;
    err->scanning = true;
    return true;
}

void ImageSource_JPEG::Abandon()
{
    if (cinfo) {
        jpeg_destroy_decompress(cinfo);
        free(cinfo);
        cinfo = nullptr;
    }
    if (err && err->ownstream && err->stream) {
        fclose(err->stream);
        err->stream = nullptr;
    }
}

void ImageSource_JPEG::Fail()
{
    Abandon();
    throw N_("Error reading JPEG file");
}

ISDataType *ImageSource_JPEG::GetRow(int row)
{
    if (!cinfo)
        throw N_("Error reading JPEG file");
    if (!started && !Start())
        throw N_("Error reading JPEG file");
    if (row == currentrow)
        return rowbuffer;
    if (row < currentrow) {
        Debug[4] << "JPEG error - can't support random access.  Row " << row
                 << " requested after row " << currentrow << std::endl;
        throw N_("Random access not supported for JPEG files");
    }
    if (row >= height) {
        Debug[2] << "ImageSource_JPEG - Warning: row " << (long long)row + 1 << " of " << height
                 << " requested." << std::endl;
        return rowbuffer;
    }
    if (!DecodeTo(row, scanline)) {
        reader_blank_row(rowbuffer, width, type, samplesperpixel);
        return rowbuffer;
    }
    ConvertScanline(scanline, rowbuffer);
    return rowbuffer;
}

bool ImageSource_JPEG::DecodeTo(int row, unsigned char *line)
{
    while (currentrow < row) {
        if (err->damaged) {
            // Nothing real follows; skipping spares decoding every missing row of a file
            // that may claim billions of pixels.
            currentrow = row;
            break;
        }
        if (!guarded_read_scanline(cinfo, err, currentrow + 1 == row ? line : scanline))
            Fail();
        ++currentrow;
    }
    // Rows skipped on the way are damaged too, whether or not anyone asks for them.
    if (err->damaged && err->damagedfrom != reported[0]) {
        reported[0] = err->damagedfrom;
        GetReport()->MarkDamaged(int(err->damagedfrom), height - 1);
    }
    if (err->segmentto > err->segmentfrom && err->segmentfrom != reported[1]) {
        reported[1] = err->segmentfrom;
        GetReport()->MarkDamaged(int(err->segmentfrom), int(std::min<unsigned>(err->segmentto, unsigned(height))) - 1);
    }
    return !((err->damaged && unsigned(row) >= err->damagedfrom) ||
             (unsigned(row) >= err->segmentfrom && unsigned(row) < err->segmentto));
}

size_t ImageSource_JPEG::RawRowBytes() const
{
    return size_t(width) * size_t(samplesperpixel);
}

void ImageSource_JPEG::ReadRawRow(int row, unsigned char *raw)
{
    if (!cinfo)
        throw N_("Error reading JPEG file");
    if (!started && !Start())
        throw N_("Error reading JPEG file");
    if (row <= currentrow || row >= height)
        throw N_("Random access not supported for JPEG files");
    if (!DecodeTo(row, raw)) {
        // What ConvertScanline turns into a blank row: white, or no ink.
        bool straight = samplesperpixel == 3 || (samplesperpixel == 4 && !invertcmyk);
        memset(raw, straight && samplesperpixel == 4 ? 0 : 255, RawRowBytes());
    }
}

void ImageSource_JPEG::ConvertRawRow(const unsigned char *raw, ISDataType *row) const
{
    ConvertScanline(raw, row);
}

void ImageSource_JPEG::ConvertScanline(const unsigned char *line, ISDataType *row) const
{
    const int count = width * samplesperpixel;
    // Distinct buffers: telling the compiler so lets it widen many samples at a time.
    ISDataType *__restrict out = row;
    const unsigned char *__restrict in = line;
    if (samplesperpixel == 3 || (samplesperpixel == 4 && !invertcmyk)) {
        for (int i = 0; i < count; ++i)
            out[i] = ISDataType(in[i] * 257);
    } else {
        // Adobe writes CMYK inverted (marked by its APP14 marker); grey becomes 0 = white.
        for (int i = 0; i < count; ++i)
            out[i] = ISDataType(65535 - in[i] * 257);
    }
}

void ImageSource_JPEG::CopyDecodeSettings(jpeg_decompress_struct *other) const
{
    if (!cinfo)
        return;
    other->jpeg_color_space = cinfo->jpeg_color_space;
    other->out_color_space = cinfo->out_color_space;
    other->dct_method = cinfo->dct_method;
    other->do_fancy_upsampling = cinfo->do_fancy_upsampling;
    other->do_block_smoothing = cinfo->do_block_smoothing;
    other->quantize_colors = cinfo->quantize_colors;
    other->scale_num = cinfo->scale_num;
    other->scale_denom = cinfo->scale_denom;
}

void ImageSource_JPEG::Release()
{
    Abandon();
}

// The ICC convention splits a profile over APP2 markers numbered from 1; any inconsistency
// in the numbering means no profile rather than a wrong one.
void ImageSource_JPEG::FindProfile()
{
    const JOCTET *chunkdata[256] = { nullptr };
    unsigned int chunklength[256] = { 0 };
    bool seen[256] = { false };
    int total = 0, count = 0;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 2 || m->data_length < unsigned(ICC_HEADER) ||
            memcmp(m->data, "ICC_PROFILE\0", 12) != 0)
            continue;
        int seq = m->data[12], chunks = m->data[13];
        if (count == 0)
            total = chunks;
        if (chunks != total || seq < 1 || seq > total || seen[seq]) {
            Debug[2] << "JPEG: inconsistent ICC profile chunks; profile ignored" << std::endl;
            return;
        }
        seen[seq] = true;
        chunkdata[seq] = m->data + ICC_HEADER;
        chunklength[seq] = m->data_length - ICC_HEADER;
        ++count;
    }
    if (count == 0)
        return;
    size_t length = 0;
    for (int i = 1; i <= total; ++i) {
        if (!seen[i]) {
            Debug[2] << "JPEG: ICC profile chunk " << i << " of " << total << " missing; profile ignored"
                     << std::endl;
            return;
        }
        length += chunklength[i];
    }
    if (length == 0)
        return;
    profilebytes = static_cast<unsigned char *>(malloc(length));
    if (!profilebytes)
        return;
    size_t offset = 0;
    for (int i = 1; i <= total; ++i) {
        memcpy(profilebytes + offset, chunkdata[i], chunklength[i]);
        offset += chunklength[i];
    }
    reader_adopt_profile(this, profilebytes, length);
}

void ImageSource_JPEG::FindPhotoshopBlock()
{
    size_t total = 0;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 13 && m->data_length >= unsigned(PHOTOSHOP_HEADER) &&
            memcmp(m->data, "Photoshop 3.0\0", PHOTOSHOP_HEADER) == 0)
            total += m->data_length - PHOTOSHOP_HEADER;
    if (total == 0 || total > READER_MAX_BUFFER)
        return;
    unsigned char *joined = static_cast<unsigned char *>(malloc(total));
    if (!joined)
        return;
    size_t offset = 0;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 13 && m->data_length >= unsigned(PHOTOSHOP_HEADER) &&
            memcmp(m->data, "Photoshop 3.0\0", PHOTOSHOP_HEADER) == 0) {
            memcpy(joined + offset, m->data + PHOTOSHOP_HEADER, m->data_length - PHOTOSHOP_HEADER);
            offset += m->data_length - PHOTOSHOP_HEADER;
        }
    try {
        AttachParasite(new ISParasite(joined, int(total), ISPARASITE_PHOTOSHOP, 3));
    } catch (...) {
        free(joined);
        throw;
    }
    free(joined);
}
