// JPEG reader. libjpeg reports fatal errors through a routine that must not return; ours
// jumps back (longjmp) into the small guard function that made the libjpeg call, so no C++
// frame is ever unwound through libjpeg's C frames, and the caller then throws our message.
#include "imagefiles/imagesource_jpeg.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>
#include "cms/cmsprofile.h"
#include "imagefiles/exif.h"
#include "imagefiles/readerlimits.h"
#include "imagesource/readerreport.h"
#include "support/debug.h"
#include "support/pathsupport.h"
#include "support/i18n.h"

// Damage is kept as ranges of output rows [from, to), set from inside libjpeg's warning
// routine, where nothing may throw: a fixed table, its last range stretched to the end of
// the image once it is full.
const int JPEG_MAX_RANGES = 64;

struct JPEGErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    FILE *stream;
    bool ownstream;
    bool decoding;         // decompression has been started: warnings now mean damage
    bool scanning;         // the start is done, rows are decoded as they are read
    unsigned served;       // rows handed out, which can no longer be blanked
    unsigned endfrom;      // from here on every row is blank (UINT_MAX: no such row)
    int ranges;
    unsigned from[JPEG_MAX_RANGES], to[JPEG_MAX_RANGES];
    int fatalcode;         // the message of libjpeg's fatal error
    int fatalparm;
    jpeg_progress_mgr progress; // libjpeg writes into it, so one per reader
};

namespace {

// Decoding every scan of a progressive file touches the whole image; a file with thousands
// of tiny scans would take hours, so such files are refused, as libjpeg's own tools do.
const int JPEG_MAX_SCANS = 500;

// Rows held back behind the decoder take at most this much memory.
const size_t JPEG_MAX_HOLD_BYTES = size_t(64) << 20;

void jpeg_log_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    Debug[2] << "libjpeg: " << text << std::endl;
}

// Whether the entropy data stopped for good: the file ended, or the data ran into a marker
// other than a restart marker (after which a damaged interval's successors still decode).
bool data_ended(j_decompress_ptr d, int code)
{
    if (code == JWRN_JPEG_EOF)
        return true;
    int marker = d->unread_marker;
    return code == JWRN_HIT_MARKER && !(marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7);
}

// Complaints made while a restart marker is read: they concern the interval that has just
// ended.
bool at_restart(int code)
{
    return code == JWRN_EXTRANEOUS_DATA || code == JWRN_MUST_RESYNC;
}

// Pixel rows in one row of MCUs of the current scan, and such rows in one iMCU row.
void mcu_geometry(j_decompress_ptr d, unsigned &mcupixels, unsigned &mcurows)
{
    unsigned imcu = unsigned(d->max_v_samp_factor) * DCTSIZE;
    mcurows = 1;
    // A scan of one component has one block per MCU: its iMCU row holds several rows of them.
    if (d->comps_in_scan == 1 && d->cur_comp_info[0] && d->cur_comp_info[0]->v_samp_factor > 0)
        mcurows = unsigned(d->cur_comp_info[0]->v_samp_factor);
    mcupixels = std::max(1u, imcu / mcurows);
}

// Rows that the fancy upsampling of vertically subsampled colour carries a damaged row of
// blocks into, on either side.
unsigned upsampling_reach(j_decompress_ptr d)
{
    int least = d->max_v_samp_factor;
    for (int c = 0; c < d->num_components; ++c)
        least = std::min(least, d->comp_info[c].v_samp_factor);
    return least < d->max_v_samp_factor ? unsigned(d->max_v_samp_factor) : 0;
}

void add_range(JPEGErrorManager *err, unsigned from, unsigned to, unsigned height)
{
    from = std::max(from, err->served);
    to = std::min(to, height);
    if (from >= to) {
        // Everything it spoilt has been handed out already: the rows still to come are
        // blanked, so that the damage is never silent.
        from = std::min(err->served, height - 1);
        to = std::min(height, from + unsigned(DCTSIZE));
    }
    if (to == height)
        err->endfrom = std::min(err->endfrom, from);
    if (err->ranges == JPEG_MAX_RANGES) {
        err->from[JPEG_MAX_RANGES - 1] = std::min(err->from[JPEG_MAX_RANGES - 1], from);
        err->to[JPEG_MAX_RANGES - 1] = height;
        err->endfrom = std::min(err->endfrom, err->from[JPEG_MAX_RANGES - 1]);
        return;
    }
    err->from[err->ranges] = from;
    err->to[err->ranges] = to;
    ++err->ranges;
}

// The rows a warning spoils. With restart markers the decoder starts afresh at the next
// one, so only the interval being decoded is lost (for a complaint at a restart marker, the
// one that has just ended), with the rows the upsampling carries it into; the warning can
// come rows after the damage, as long as the interval runs. Without them a decoder that
// has gone wrong stays wrong: everything from one row of blocks before the one being
// decoded (the damage is seldom noticed at once) to the end. Complaints while the start
// reads every scan of a multi-scan file, or before the end marker of a file without restart
// markers, say nothing of where: the whole image, or all that is not yet handed out.
void blame_rows(j_decompress_ptr d, JPEGErrorManager *err, unsigned firstimcu, unsigned lastimcu,
                bool restartcomplaint, bool ended)
{
    const unsigned height = d->output_height;
    if (height == 0)
        return;
    if (!err->scanning) {
        add_range(err, 0, height, height);
        return;
    }
    unsigned mcupixels, mcurows;
    mcu_geometry(d, mcupixels, mcurows);
    const unsigned reach = upsampling_reach(d);
    const unsigned imcu = mcupixels * mcurows;
    const bool afterscan = firstimcu >= d->total_iMCU_rows;
    if (d->restart_interval == 0 || d->MCUs_per_row == 0) {
        unsigned back = afterscan ? 2 : 1;
        unsigned from = firstimcu >= back ? (firstimcu - back) * imcu : 0;
        add_range(err, from > reach ? from - reach : 0, height, height);
        return;
    }
    const uint64_t perrow = uint64_t(d->MCUs_per_row);
    const uint64_t interval = d->restart_interval;
    const uint64_t total = perrow * ((uint64_t(height) + mcupixels - 1) / mcupixels);
    uint64_t first, last; // MCUs, last excluded
    if (afterscan) {
        first = total > 0 ? (total - 1) / interval * interval : 0;
        last = total;
    } else {
        uint64_t begin = uint64_t(firstimcu) * mcurows * perrow;
        uint64_t end = std::min(total, (uint64_t(lastimcu) + 1) * mcurows * perrow);
        uint64_t i0 = begin / interval, i1 = end > 0 ? (end - 1) / interval : 0;
        // The interval that has just ended precedes the one being begun, which lies in
        // these rows.
        if (restartcomplaint && i0 > 0) {
            --i0;
            i1 = std::max(i0, i1 - 1);
        }
        first = i0 * interval;
        last = std::min(total, (i1 + 1) * interval);
    }
    uint64_t from = first / perrow * mcupixels;
    uint64_t to = last > 0 ? ((last - 1) / perrow + 1) * mcupixels + reach : 0;
    if (ended)
        to = height;
    from = from > reach ? from - reach : 0;
    add_range(err, unsigned(from), unsigned(std::min<uint64_t>(to, height)), height);
}

void note_damage(j_decompress_ptr d, JPEGErrorManager *err, int code)
{
    unsigned row = d->input_iMCU_row; // being decoded; the number of iMCU rows when all are
    blame_rows(d, err, row, row, at_restart(code), row < d->total_iMCU_rows && data_ended(d, code));
}

void jpeg_emit(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    JPEGErrorManager *err = reinterpret_cast<JPEGErrorManager *>(cinfo->err);
    // Once the image data is being read, every complaint is damage: clean files from the
    // common encoders raise none.
    if (err->decoding && cinfo->is_decompressor)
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
    err->fatalcode = err->pub.msg_code;
    err->fatalparm = err->pub.msg_parm.i[0];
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
      started(false), invertcmyk(false), hold(0), ringrows(1), decoded(0), finished(false)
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
      started(false), invertcmyk(false), hold(0), ringrows(1), decoded(0), finished(false)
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
        err->endfrom = UINT_MAX;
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
        // A file that says what it is gets a message that says so too.
        if (cinfo->data_precision != 8)
            throw N_("12-bit JPEG images cannot be read; convert it to 8 bits per sample first");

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
    try {
        if (cinfo && (started || Start()))
            Advance(unsigned(height));
    } catch (const char *) {
        // The decoder has been dropped: nothing is left to finish.
    }
    Debug[4] << "JPEG*** Freeing aux memory..." << std::endl;
    free(profilebytes);
    free(scanline);
    Debug[4] << "JPEG*** Finishing up JPEG..." << std::endl;
    Abandon();
    free(err);
}

// False, with the decoder dropped, when libjpeg fails or would deliver scanlines of another
// shape than the header promised.
bool ImageSource_JPEG::Start()
{
    err->decoding = true;
    bool ok = guarded_start(cinfo, err);
    // A multi-scan file has been read whole by now; bytes skipped on the way and not yet
    // complained of are damage somewhere in it.
    if (ok && cinfo->marker->discarded_bytes != 0) {
        blame_rows(cinfo, err, 0, 0, false, false);
        cinfo->marker->discarded_bytes = 0;
    }
    FlushDamage();
    if (!ok || int(cinfo->output_components) != samplesperpixel ||
        int(cinfo->output_width) != width || int(cinfo->output_height) != height) {
        Abandon();
        return false;
    }
    // Rows stay with the reader until no later complaint can concern them: one interval of
    // restart markers and the row of blocks before it, or two rows of blocks without them.
    unsigned mcupixels, mcurows;
    mcu_geometry(cinfo, mcupixels, mcurows);
    const unsigned imcu = mcupixels * mcurows;
    unsigned back = 2;
    if (cinfo->restart_interval > 0 && cinfo->MCUs_per_row > 0) {
        uint64_t perimcu = uint64_t(cinfo->MCUs_per_row) * mcurows;
        back = unsigned(std::min<uint64_t>((2 * uint64_t(cinfo->restart_interval) + perimcu - 1) / perimcu + 1,
                                           unsigned(height)));
    }
    uint64_t rows = (uint64_t(back) + 2) * imcu + upsampling_reach(cinfo);
    rows = std::min<uint64_t>(rows, std::max<uint64_t>(3 * uint64_t(imcu), JPEG_MAX_HOLD_BYTES / RawRowBytes()));
    hold = unsigned(std::min<uint64_t>(rows, unsigned(height)));
    ringrows = hold + 1;
    unsigned char *ring = static_cast<unsigned char *>(realloc(scanline, size_t(ringrows) * RawRowBytes()));
    if (!ring) {
        Abandon();
        return false;
    }
    scanline = ring;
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
    int code = err ? err->fatalcode : 0, parm = err ? err->fatalparm : 0;
    Abandon();
    if (code == JERR_BAD_PRECISION)
        throw N_("12-bit JPEG images cannot be read; convert it to 8 bits per sample first");
    // SOF3, SOF7, SOF11 and SOF15: lossless coding.
    if (code == JERR_SOF_UNSUPPORTED && (parm & 0xF3) == 0xC3)
        throw N_("lossless JPEG images cannot be read; convert it to TIFF first");
    throw N_("Error reading JPEG file");
}

void ImageSource_JPEG::FlushDamage()
{
    for (; flushed < err->ranges; ++flushed)
        GetReport()->MarkDamaged(int(err->from[flushed]), int(err->to[flushed]) - 1);
    // The last range may have grown once the table was full.
    if (err->ranges == JPEG_MAX_RANGES)
        GetReport()->MarkDamaged(int(err->from[JPEG_MAX_RANGES - 1]), int(err->to[JPEG_MAX_RANGES - 1]) - 1);
}

bool ImageSource_JPEG::Blank(unsigned row) const
{
    for (int i = 0; i < err->ranges; ++i)
        if (row >= err->from[i] && row < err->to[i])
            return true;
    return false;
}

void ImageSource_JPEG::Advance(unsigned upto)
{
    upto = std::min(upto, unsigned(height));
    // Rows past where everything is blank are not decoded: nothing real follows, and a file
    // may claim billions of pixels.
    while (cinfo && decoded < upto && decoded < err->endfrom) {
        const unsigned before = cinfo->input_iMCU_row;
        bool ok = guarded_read_scanline(cinfo, err, scanline + size_t(decoded % ringrows) * RawRowBytes());
        // Bytes skipped at a restart marker that the data had already run into are only
        // complained of at some later marker, where they would blame the wrong interval:
        // they are put down to the rows of blocks just decoded, and forgotten.
        if (ok && cinfo->marker->discarded_bytes != 0) {
            unsigned after = std::max(before + 1, unsigned(cinfo->input_iMCU_row));
            blame_rows(cinfo, err, before, std::min(after, cinfo->total_iMCU_rows) - 1, true, false);
            cinfo->marker->discarded_bytes = 0;
        }
        FlushDamage();
        if (!ok)
            Fail();
        ++decoded;
    }
    // The end marker is read before the last rows go out: what lies before it may be
    // damage too.
    if (cinfo && decoded == unsigned(height) && !finished) {
        finished = true;
        bool ok = guarded_finish(cinfo, err);
        FlushDamage();
        if (!ok)
            Abandon();
    }
}

const unsigned char *ImageSource_JPEG::Serve(int row)
{
    err->served = unsigned(std::max(currentrow + 1, 0));
    Advance(unsigned(row) + 1 + hold);
    currentrow = row;
    err->served = unsigned(row) + 1;
    if (Blank(unsigned(row)) || unsigned(row) >= decoded)
        return nullptr;
    return scanline + size_t(unsigned(row) % ringrows) * RawRowBytes();
}

ISDataType *ImageSource_JPEG::GetRow(int row)
{
    if (!started && (!cinfo || !Start()))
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
    const unsigned char *line = Serve(row);
    if (line)
        ConvertScanline(line, rowbuffer);
    else
        reader_blank_row(rowbuffer, width, type, samplesperpixel);
    return rowbuffer;
}

size_t ImageSource_JPEG::RawRowBytes() const
{
    return size_t(width) * size_t(samplesperpixel);
}

void ImageSource_JPEG::ReadRawRow(int row, unsigned char *raw)
{
    if (!started && (!cinfo || !Start()))
        throw N_("Error reading JPEG file");
    if (row <= currentrow || row >= height)
        throw N_("Random access not supported for JPEG files");
    if (const unsigned char *line = Serve(row)) {
        memcpy(raw, line, RawRowBytes());
    } else {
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
