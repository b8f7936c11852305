// Parallel strips of a restart-marker JPEG. The file is read whole and its markers walked
// once: the tables, the restart intervals and where each begins. A strip's decoder reads a
// stream of the header (with the strip's height) and the strip's intervals, renumbered from
// RST0; every interval starts with fresh DC predictors, so the strip decodes as it would
// in the whole. Each strip decodes one row of blocks into the next: with vertical chroma
// subsampling the upsampled last row of a stream leans on a chroma row beyond it (and the
// first on one before it), so strips then hand out only rows half a block row away from
// their seams; and the restart marker at the seam is read, as the serial decoder reads it.
#include "imagefiles/imagesource_jpegparallel.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include "imagefiles/imagesource_jpeg.h"
#include "imagefiles/readerlimits.h"
#include "support/debug.h"
#include "support/pathsupport.h"
#include "support/i18n.h"

typedef std::vector<unsigned char> Bytes;

struct JPEGStripPlan
{
    unsigned width = 0, height = 0;
    int components = 0;
    unsigned mcuheight = 0;   // pixel rows in one row of blocks
    unsigned mcusperrow = 0, mcurows = 0;
    unsigned restart = 0;     // blocks (MCUs) per restart interval
    bool overlap = false;     // a component is subsampled vertically
    Bytes header;             // SOI and the markers that matter, up to and including SOS
    size_t heightat = 0;      // where in header the frame's height is
    std::vector<size_t> segstart, segend; // each interval's entropy data in the file
    // Per strip: the rows of blocks decoded and the first row handed out (a strip ends
    // where the next begins).
    std::vector<unsigned> firstmcurow, endmcurow, firstrow;
    std::vector<unsigned> checkedto; // the last strip that must decode cleanly first
    // Rows of blocks below a strip whose complaints the serial reader can still blame on it.
    unsigned reach = 2;
    // No restart interval to cut at: each decoder reads the whole file, its own strips in
    // full and the others' data only as far as the entropy decoding needs (libjpeg skips
    // their rows without the transforms, most of a decode's work).
    bool skipping = false;
    std::string filename;
};

namespace
{

unsigned be16(const unsigned char *p)
{
    return unsigned(p[0]) << 8 | p[1];
}

bool read_whole_file(const char *filename, Bytes &bytes)
{
    FILE *f = fopen_utf8(filename, "rb");
    if (!f)
        return false;
    struct stat st;
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 4 &&
              uint64_t(st.st_size) <= READER_MAX_BUFFER;
    if (ok) {
        try {
            bytes.resize(size_t(st.st_size));
            ok = fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    fclose(f);
    return ok;
}

// Whether the markers before the scan set a restart interval: asked of the first bytes only,
// so that a file without one (most) is not read whole for nothing.
bool has_restart_interval(const char *filename)
{
    FILE *f = fopen_utf8(filename, "rb");
    if (!f)
        return false;
    bool found = false;
    if (fgetc(f) == 0xFF && fgetc(f) == 0xD8) {
        while (fgetc(f) == 0xFF) {
            int code;
            while ((code = fgetc(f)) == 0xFF) // fill bytes before the code
                ;
            unsigned char m[2];
            if (code == EOF || code == 0xDA || code == 0xD9 || fread(m, 1, 2, f) != 2 || be16(m) < 2)
                break;
            if (code == 0xDD) {
                unsigned char v[2];
                found = be16(m) == 4 && fread(v, 1, 2, f) == 2 && be16(v) != 0;
                break;
            }
            if (fseek(f, long(be16(m)) - 2, SEEK_CUR) != 0)
                break;
        }
    }
    fclose(f);
    return found;
}

// The header up to the scan: one baseline or extended sequential Huffman frame of 1, 3 or 4
// components, sampling factors 1 or 2, a restart interval, and one scan of all components.
// Anything else (progressive, arithmetic, several scans, odd markers) is not cut.
bool read_header(const Bytes &f, JPEGStripPlan &p, size_t &entropy)
{
    const size_t n = f.size();
    if (n < 4 || f[0] != 0xFF || f[1] != 0xD8)
        return false;
    p.header.assign(f.begin(), f.begin() + 2);
    size_t pos = 2;
    bool frame = false;
    int maxh = 1, maxv = 1, minv = 2;
    while (true) {
        if (pos >= n || f[pos] != 0xFF)
            return false;
        while (pos < n && f[pos] == 0xFF)
            ++pos;
        if (pos + 2 >= n)
            return false;
        int marker = f[pos++];
        size_t length = be16(&f[pos]);
        if (length < 2 || pos + length > n)
            return false;
        const unsigned char *d = &f[pos + 2];
        size_t dl = length - 2;
        bool keep = true;
        switch (marker) {
        case 0xC0:
        case 0xC1: {
            if (frame || dl < 6 || d[0] != 8)
                return false;
            p.height = be16(d + 1);
            p.width = be16(d + 3);
            p.components = d[5];
            if (p.height == 0 || p.width == 0 || dl != 6 + 3 * size_t(p.components) ||
                (p.components != 1 && p.components != 3 && p.components != 4))
                return false;
            for (int c = 0; c < p.components; ++c) {
                int h = d[7 + 3 * c] >> 4, v = d[7 + 3 * c] & 15;
                if (h < 1 || h > 2 || v < 1 || v > 2)
                    return false;
                maxh = std::max(maxh, h);
                maxv = std::max(maxv, v);
                minv = std::min(minv, v);
            }
            // After FF, the code, the length and the precision.
            p.heightat = p.header.size() + 5;
            frame = true;
            break;
        }
        case 0xC4: // DHT
        case 0xDB: // DQT
        case 0xE0: // JFIF
        case 0xEE: // Adobe: its transform flag chooses the colour conversion
            break;
        case 0xDD: // DRI
            if (dl != 2)
                return false;
            p.restart = be16(d);
            break;
        case 0xDA: { // SOS
            if (!frame || dl < 1)
                return false;
            size_t ns = d[0];
            if (int(ns) != p.components || dl != 1 + 2 * ns + 3 || d[1 + 2 * ns] != 0 ||
                d[2 + 2 * ns] != 63 || d[3 + 2 * ns] != 0)
                return false;
            break;
        }
        default:
            // Other application markers and comments play no part in decoding.
            if ((marker >= 0xE1 && marker <= 0xEF) || marker == 0xFE) {
                keep = false;
                break;
            }
            return false;
        }
        if (keep) {
            p.header.push_back(0xFF);
            p.header.push_back(uint8_t(marker));
            p.header.insert(p.header.end(), f.begin() + long(pos), f.begin() + long(pos + length));
        }
        pos += length;
        if (marker == 0xDA)
            break;
    }
    if (p.restart == 0)
        return false;
    // A grey scan is not interleaved: its blocks are 8 x 8 whatever the factors say.
    if (p.components == 1 && (maxh != 1 || maxv != 1))
        return false;
    p.mcuheight = 8 * unsigned(maxv);
    p.mcusperrow = (p.width + 8 * unsigned(maxh) - 1) / (8 * unsigned(maxh));
    p.mcurows = (p.height + p.mcuheight - 1) / p.mcuheight;
    p.overlap = minv < maxv;
    entropy = pos;
    return true;
}

// The restart intervals: every marker in the entropy data must be the next restart marker
// in turn, the scan must end with EOI, and the count must be what the frame's size needs.
bool find_intervals(const Bytes &f, JPEGStripPlan &p, size_t pos)
{
    const size_t n = f.size();
    p.segstart.push_back(pos);
    while (true) {
        const void *ff = pos < n ? memchr(f.data() + pos, 0xFF, n - pos) : nullptr;
        if (!ff)
            return false;
        size_t at = size_t(static_cast<const unsigned char *>(ff) - f.data());
        size_t code = at + 1;
        while (code < n && f[code] == 0xFF)
            ++code;
        if (code >= n)
            return false;
        int c = f[code];
        pos = code + 1;
        if (c == 0)
            continue; // a stuffed data byte
        p.segend.push_back(at);
        if (c == 0xD9)
            break;
        if (c < 0xD0 || c > 0xD7 || c - 0xD0 != int((p.segend.size() - 1) & 7))
            return false;
        p.segstart.push_back(pos);
    }
    uint64_t blocks = uint64_t(p.mcusperrow) * p.mcurows;
    return p.segstart.size() == (blocks + p.restart - 1) / p.restart;
}

// The serial reader blanks the rows from the one it outputs when a warning comes, which runs
// up to the plan's reach (two rows of blocks without restart markers) behind the data
// decoded. A strip's rows are handed out only when every strip holding data that close below
// them (cut at the given rows of blocks) has decoded cleanly.
void plan_checks(JPEGStripPlan &p, const std::vector<unsigned> &cuts)
{
    for (size_t k = 0; k < cuts.size(); ++k) {
        size_t j = k;
        if (k + 1 < cuts.size())
            while (j + 1 < cuts.size() && cuts[j + 1] <= cuts[k + 1] + p.reach)
                ++j;
        p.checkedto.push_back(unsigned(j));
    }
}

// Cuts at rows of blocks that begin a restart interval: about three strips per thread, no
// strip so short that the overlap costs much, none so long that the strips in flight take
// much memory.
bool choose_strips(JPEGStripPlan &p, int threads, int striprows)
{
    unsigned share = (p.mcurows + 3 * unsigned(threads) - 1) / (3 * unsigned(threads));
    unsigned target = striprows > 0 ? unsigned(striprows)
                                    : std::min(16u, std::max(p.overlap ? 8u : 4u, share));
    // Every strip decodes one row of blocks past its end, so that the restart marker there
    // is read (stray bytes before it are damage to the serial reader); a cut therefore leaves
    // the last strip two rows of blocks at least.
    unsigned limit = p.mcurows - 1;
    std::vector<unsigned> cuts(1, 0);
    for (unsigned r = 1; r < limit; ++r)
        if (uint64_t(r) * p.mcusperrow % p.restart == 0 && r - cuts.back() >= target)
            cuts.push_back(r);
    if (cuts.size() < 2)
        return false;
    for (size_t k = 0; k < cuts.size(); ++k) {
        bool last = k + 1 == cuts.size();
        p.firstmcurow.push_back(cuts[k]);
        p.endmcurow.push_back(last ? p.mcurows : cuts[k + 1] + 1);
        p.firstrow.push_back(k == 0 ? 0 : cuts[k] * p.mcuheight + (p.overlap ? p.mcuheight / 2 : 0));
    }
    plan_checks(p, cuts);
    return true;
}

struct StripError
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    int warnings;
};

void strip_fatal(j_common_ptr cinfo);
void strip_emit(j_common_ptr cinfo, int level);

// A cleared decoder whose errors jump back and whose warnings are counted.
void strip_error_setup(jpeg_decompress_struct *cinfo, StripError *err)
{
    memset(cinfo, 0, sizeof(*cinfo));
    memset(err, 0, sizeof(*err));
    cinfo->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = strip_fatal;
    err->pub.emit_message = strip_emit;
}

void strip_fatal(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    Debug[4] << "JPEG strip: " << text << std::endl;
    longjmp(reinterpret_cast<StripError *>(cinfo->err)->jump, 1);
}

// Any warning means damaged data, which the serial reader handles in its own way.
void strip_emit(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++reinterpret_cast<StripError *>(cinfo->err)->warnings;
}

// The serial reader's stdio source reads the file 4096 bytes at a time, and libjpeg takes a
// faster decoding path while much data is buffered; the two paths differ on damaged data
// (one warns of a bad code, the other does not). A strip's decoder is therefore served the
// header and then the file's own bytes from the strip's first interval on, in pieces that end
// where the serial reader's reads end, its restart markers renumbered from RST0.
const size_t serial_read = 4096;

struct StripSource
{
    jpeg_source_mgr pub;
    const Bytes *header;
    const Bytes *file;
    const std::vector<size_t> *segstart;
    size_t first;      // the strip's first interval
    size_t marker;     // the next interval whose marker (before it) may need renumbering
    size_t pos;        // the next file byte to serve
    bool headerdone;
    unsigned char buffer[serial_read];
};

void strip_init_source(j_decompress_ptr) {}
void strip_term_source(j_decompress_ptr) {}

boolean strip_fill_input(j_decompress_ptr cinfo)
{
    StripSource *src = reinterpret_cast<StripSource *>(cinfo->src);
    if (!src->headerdone) {
        src->headerdone = true;
        src->pub.next_input_byte = src->header->data();
        src->pub.bytes_in_buffer = src->header->size();
        return TRUE;
    }
    const size_t size = src->file->size();
    if (src->pos >= size) {
        // As the stdio source does at the end of the file: a warning and a made-up EOI.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    size_t end = std::min(size, (src->pos / serial_read + 1) * serial_read);
    memcpy(src->buffer, src->file->data() + src->pos, end - src->pos);
    const std::vector<size_t> &starts = *src->segstart;
    while (src->marker < starts.size() && starts[src->marker] - 1 < end) {
        size_t code = starts[src->marker] - 1; // the marker's code byte, before the interval
        if (code >= src->pos)
            src->buffer[code - src->pos] = uint8_t(0xD0 + ((src->marker - 1 - src->first) & 7));
        ++src->marker;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = end - src->pos;
    src->pos = end;
    return TRUE;
}

void strip_skip_input(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    size_t n = size_t(count);
    while (n > cinfo->src->bytes_in_buffer) {
        n -= cinfo->src->bytes_in_buffer;
        strip_fill_input(cinfo);
    }
    cinfo->src->next_input_byte += n;
    cinfo->src->bytes_in_buffer -= n;
}

struct StripJob
{
    StripSource *source;
    const ImageSource_JPEG *serial;
    unsigned height;        // of the stream
    unsigned skip, keep;    // rows dropped, then rows kept
    unsigned char *line;    // for the rows not kept
    unsigned char *out;
    size_t rowsamples;
    const std::atomic<bool> *stop;
};

// Nothing but C calls and plain data between setjmp and a possible longjmp.
bool guarded_decode(j_decompress_ptr cinfo, StripError *err, const StripJob *job)
{
    if (setjmp(err->jump))
        return false;
    jpeg_create_decompress(cinfo);
    cinfo->src = &job->source->pub;
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    job->serial->CopyDecodeSettings(cinfo);
    jpeg_start_decompress(cinfo);
    if (cinfo->output_height != job->height || size_t(cinfo->output_width) *
        size_t(cinfo->output_components) != job->rowsamples)
        return false;
    // One row into the next row of blocks (when there is one) has its whole row of blocks
    // decoded, restart marker included.
    unsigned count = std::min(job->height, job->skip + job->keep + 1);
    for (unsigned y = 0; y < count; ++y) {
        bool kept = y >= job->skip && y < job->skip + job->keep;
        JSAMPROW rows[1] = { kept ? job->out + size_t(y - job->skip) * job->rowsamples : job->line };
        // Bytes skipped before a restart marker that the decoder had already come across
        // are only complained of at a later marker: in the serial decode perhaps one
        // beyond this strip.
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1 || err->warnings ||
            cinfo->marker->discarded_bytes != 0 || *job->stop)
            return false;
    }
    // The last strip reads the end marker, as the serial decoder does: bytes before it are
    // damage too.
    if (cinfo->output_scanline == cinfo->output_height) {
        jpeg_finish_decompress(cinfo);
        if (err->warnings)
            return false;
    }
    return true;
}

// Strips for decoders that skip: any row of blocks may begin one.
bool choose_skip_strips(JPEGStripPlan &p, int striprows)
{
    unsigned target = striprows > 0 ? unsigned(striprows) : 16u;
    std::vector<unsigned> cuts;
    for (unsigned r = 0; r < p.mcurows; r += target)
        cuts.push_back(r);
    if (cuts.size() < 2)
        return false;
    for (size_t k = 0; k < cuts.size(); ++k) {
        bool last = k + 1 == cuts.size();
        p.firstmcurow.push_back(cuts[k]);
        p.endmcurow.push_back(last ? p.mcurows : cuts[k + 1]);
        p.firstrow.push_back(cuts[k] * p.mcuheight);
    }
    plan_checks(p, cuts);
    return true;
}

// One decoder of the whole file, kept from strip to strip by its thread.
struct JPEGSkipDecoder
{
    jpeg_decompress_struct cinfo;
    StripError err;
    FILE *file = nullptr;
    bool created = false, started = false;
    JPEGSkipDecoder() { strip_error_setup(&cinfo, &err); }
    ~JPEGSkipDecoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        if (file)
            fclose(file);
    }
};

// Nothing but C calls and plain data between setjmp and a possible longjmp. Decodes rows
// from..from+keep-1 into out, after skipping to one row of blocks before them and decoding
// that row, so that the skipping leaves nothing in the strip's rows.
bool guarded_skip_decode(JPEGSkipDecoder *d, const ImageSource_JPEG *serial, unsigned height,
                         unsigned mcuheight, unsigned from, unsigned keep, unsigned char *line,
                         unsigned char *out, size_t rowsamples, const std::atomic<bool> *stop)
{
    j_decompress_ptr cinfo = &d->cinfo;
    if (setjmp(d->err.jump))
        return false;
    if (!d->started) {
        jpeg_create_decompress(cinfo);
        d->created = true;
        jpeg_stdio_src(cinfo, d->file);
        if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
            return false;
        serial->CopyDecodeSettings(cinfo);
        if (cinfo->progressive_mode || cinfo->arith_code || jpeg_has_multiple_scans(cinfo))
            return false;
        jpeg_start_decompress(cinfo);
        d->started = true;
        if (cinfo->output_height != height ||
            size_t(cinfo->output_width) * size_t(cinfo->output_components) != rowsamples)
            return false;
    }
    unsigned start = from >= mcuheight ? from - mcuheight : 0;
    if (cinfo->output_scanline > from)
        return false;
    if (cinfo->output_scanline < start) {
        JDIMENSION skip = start - cinfo->output_scanline;
        if (jpeg_skip_scanlines(cinfo, skip) != skip)
            return false;
    }
    while (cinfo->output_scanline < from + keep) {
        unsigned y = cinfo->output_scanline;
        JSAMPROW rows[1] = { y >= from ? out + size_t(y - from) * rowsamples : line };
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1 || *stop)
            return false;
    }
    if (d->err.warnings != 0 || cinfo->marker->discarded_bytes != 0)
        return false;
    // After the last strip, the end marker and what lies before it.
    if (cinfo->output_scanline == height)
        jpeg_finish_decompress(cinfo);
    return d->err.warnings == 0;
}

// The frame of a file for decoders that skip: one sequential Huffman scan (a progressive or
// multi-scan file would have each decoder read every scan before its first row).
bool read_skip_frame(JPEGSkipDecoder *d, JPEGStripPlan &p)
{
    j_decompress_ptr cinfo = &d->cinfo;
    if (setjmp(d->err.jump))
        return false;
    jpeg_create_decompress(cinfo);
    d->created = true;
    jpeg_stdio_src(cinfo, d->file);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK || cinfo->progressive_mode ||
        cinfo->arith_code || jpeg_has_multiple_scans(cinfo) || d->err.warnings)
        return false;
    p.width = cinfo->image_width;
    p.height = cinfo->image_height;
    p.components = cinfo->num_components;
    p.mcuheight = unsigned(cinfo->max_v_samp_factor) * DCTSIZE;
    p.mcurows = (p.height + p.mcuheight - 1) / p.mcuheight;
    if (cinfo->restart_interval > 0) {
        // The serial reader blames a complaint on the whole interval being decoded, and holds
        // its rows that long: as many rows of blocks as two intervals span at the fewest
        // MCUs a row (one interleaved MCU per block column group), and the rows it holds
        // beyond that for the upsampling.
        uint64_t perrow = (uint64_t(p.width) + unsigned(cinfo->max_h_samp_factor) * DCTSIZE - 1) /
                          (unsigned(cinfo->max_h_samp_factor) * DCTSIZE);
        uint64_t back = (2 * uint64_t(cinfo->restart_interval) + perrow - 1) / perrow + 1;
        p.reach = unsigned(std::min<uint64_t>(back + 3, p.mcurows));
    }
    return p.height > 0 && p.width > 0;
}

} // namespace

ImageSource *ImageSource_JPEGParallel::Open(const char *filename, int threads, int striprows,
                                            int markerthreads)
{
    if (markerthreads <= 0)
        markerthreads = threads;
    if (!filename || std::max(threads, markerthreads) < 2)
        return nullptr;
    Bytes file;
    std::unique_ptr<JPEGStripPlan> plan(new JPEGStripPlan);
    size_t entropy = 0;
    // Cut at restart markers where they fall on rows of blocks, else skip.
    if (markerthreads >= 2 && has_restart_interval(filename) && read_whole_file(filename, file) &&
        read_header(file, *plan, entropy) && find_intervals(file, *plan, entropy) &&
        choose_strips(*plan, markerthreads, striprows)) {
        threads = markerthreads;
    } else {
        if (threads < 2)
            return nullptr;
        Bytes().swap(file);
        plan.reset(new JPEGStripPlan);
        JPEGSkipDecoder probe;
        probe.file = fopen_utf8(filename, "rb");
        if (!probe.file || !read_skip_frame(&probe, *plan) || !choose_skip_strips(*plan, striprows))
            return nullptr;
        plan->skipping = true;
        plan->filename = filename;
    }
    ImageSource_JPEG *serial = nullptr;
    try {
        serial = new ImageSource_JPEG(filename);
    } catch (...) {
        return nullptr;
    }
    if (serial->width != int(plan->width) || serial->height != int(plan->height) ||
        serial->samplesperpixel != plan->components) {
        delete serial;
        return nullptr;
    }
    Debug[4] << "JPEG: " << plan->firstrow.size() << " strips on " << threads << " threads"
             << std::endl;
    try {
        ImageSource *result = new ImageSource_JPEGParallel(serial, file, plan.get(), threads);
        plan.release();
        return result;
    } catch (...) {
        delete serial;
        return nullptr;
    }
}

ImageSource_JPEGParallel::ImageSource_JPEGParallel(ImageSource_JPEG *serial, Bytes &bytes,
                                                   JPEGStripPlan *plan, int count)
    : ImageSource(serial), serial(serial), serialrows(false), plan(plan),
      rowsamples(size_t(serial->width) * size_t(serial->samplesperpixel)), slots(0),
      nextstrip(0), decoders(1), readstrip(0), stop(false)
{
    file.swap(bytes);
    randomaccess = false;
    orientation = serial->orientation;
    MakeRowBuffer();
    int strips = Strips();
    size_t most = 0;
    for (int k = 0; k < strips; ++k) {
        unsigned end = k + 1 < strips ? plan->firstrow[size_t(k + 1)] : plan->height;
        most = std::max(most, size_t(end - plan->firstrow[size_t(k)]));
    }
    count = std::min(count, strips);
    decoders = count;
    int span = 1;
    for (int k = 0; k < strips; ++k)
        span = std::max(span, int(plan->checkedto[size_t(k)]) - k + 1);
    slots = std::min(strips, std::max(count + 1, span + 1));
    // Strips between sparse markers of a wide image could take more than any reader may.
    if (uint64_t(most) * rowsamples * uint64_t(slots) > READER_MAX_BUFFER)
        throw N_("JPEG strips too large");
    for (int k = 0; k < slots; ++k)
        slotrows.emplace_back(new unsigned char[most * rowsamples]);
    state.assign(size_t(strips), 0);
    try {
        for (int t = 0; t < count; ++t)
            threads.emplace_back(&ImageSource_JPEGParallel::RunDecoder, this);
    } catch (const std::system_error &) {
        // Without a thread to decode on, the serial reader does it.
        StopThreads();
        serialrows = true;
    }
}

ImageSource_JPEGParallel::~ImageSource_JPEGParallel()
{
    StopThreads();
    // The rows came from the strips: nothing is left for the serial decoder to consume.
    if (!serialrows)
        serial->Release();
    delete serial;
    delete plan;
}

int ImageSource_JPEGParallel::Strips() const
{
    return int(plan->firstrow.size());
}

void ImageSource_JPEGParallel::StopThreads()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    decodercond.notify_all();
    for (std::thread &t : threads)
        t.join();
    threads.clear();
}

void ImageSource_JPEGParallel::RunDecoder()
{
    if (plan->skipping) {
        RunSkippingDecoder();
        return;
    }
    const int strips = Strips();
    while (true) {
        int strip;
        {
            std::unique_lock<std::mutex> hold(lock);
            // A slot is free once GetRow has moved past the strip that used it before.
            decodercond.wait(hold, [&] {
                return stop || nextstrip >= strips || nextstrip < readstrip + slots;
            });
            if (stop || nextstrip >= strips)
                return;
            strip = nextstrip++;
        }
        bool ok = false;
        try {
            ok = DecodeStrip(strip, slotrows[size_t(strip % slots)].get());
        } catch (...) {
            ok = false; // out of memory for the stream: the serial reader takes over
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            state[size_t(strip)] = ok ? 1 : 2;
        }
        readercond.notify_one(); // GetRow is the only one waiting
    }
}

// Each decoder takes every so many strips, in order: it only ever moves forward in the file.
void ImageSource_JPEGParallel::RunSkippingDecoder()
{
    const int strips = Strips();
    int first;
    {
        std::lock_guard<std::mutex> hold(lock);
        first = nextstrip++;
    }
    JPEGSkipDecoder decoder;
    decoder.file = fopen_utf8(plan->filename.c_str(), "rb");
    bool ok = decoder.file != nullptr;
    std::vector<unsigned char> line;
    for (int strip = first; strip < strips; strip += decoders) {
        {
            std::unique_lock<std::mutex> hold(lock);
            decodercond.wait(hold, [&] { return stop || !ok || strip < readstrip + slots; });
            if (stop)
                return;
        }
        if (ok) {
            try {
                line.resize(rowsamples);
                unsigned from = plan->firstrow[size_t(strip)];
                unsigned end = strip + 1 < strips ? plan->firstrow[size_t(strip + 1)] : plan->height;
                ok = guarded_skip_decode(&decoder, serial, plan->height, plan->mcuheight, from,
                                         end - from, line.data(),
                                         slotrows[size_t(strip % slots)].get(), rowsamples, &stop);
            } catch (...) {
                ok = false;
            }
            if (!ok && !stop)
                Debug[2] << "JPEG: strip " << strip << " did not decode cleanly" << std::endl;
        }
        // A decoder that failed cannot go on: its later strips fail with it.
        {
            std::lock_guard<std::mutex> hold(lock);
            state[size_t(strip)] = ok ? 1 : 2;
        }
        readercond.notify_one();
    }
}

bool ImageSource_JPEGParallel::DecodeStrip(int k, unsigned char *out)
{
    const JPEGStripPlan &p = *plan;
    const size_t ks = size_t(k);
    unsigned firstmcu = p.firstmcurow[ks], endmcu = p.endmcurow[ks];
    unsigned height = endmcu == p.mcurows ? p.height - firstmcu * p.mcuheight
                                          : (endmcu - firstmcu) * p.mcuheight;
    unsigned end = ks + 1 < p.firstrow.size() ? p.firstrow[ks + 1] : p.height;
    size_t first = size_t(firstmcu) * p.mcusperrow / p.restart;

    Bytes header(p.header);
    header[p.heightat] = uint8_t(height >> 8);
    header[p.heightat + 1] = uint8_t(height);
    std::unique_ptr<StripSource> source(new StripSource);
    source->pub.init_source = strip_init_source;
    source->pub.fill_input_buffer = strip_fill_input;
    source->pub.skip_input_data = strip_skip_input;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = strip_term_source;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    source->header = &header;
    source->file = &file;
    source->segstart = &p.segstart;
    source->first = first;
    source->marker = first + 1;
    source->pos = p.segstart[first];
    source->headerdone = false;

    std::vector<unsigned char> line(rowsamples);
    StripJob job = { source.get(), serial, height, p.firstrow[ks] - firstmcu * p.mcuheight,
                     end - p.firstrow[ks], line.data(), out, rowsamples, &stop };
    jpeg_decompress_struct cinfo;
    StripError err;
    strip_error_setup(&cinfo, &err);
    bool ok = guarded_decode(&cinfo, &err, &job);
    if (!ok && !stop)
        Debug[2] << "JPEG: strip " << k << " did not decode cleanly" << std::endl;
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

ISDataType *ImageSource_JPEGParallel::GetRow(int row)
{
    if (serialrows)
        return serial->GetRow(row);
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
    const unsigned char *line = DecodedRow(row);
    if (!line)
        return serial->GetRow(row);
    serial->ConvertScanline(line, rowbuffer);
    currentrow = row;
    return rowbuffer;
}

size_t ImageSource_JPEGParallel::RawRowBytes() const
{
    return serial->RawRowBytes();
}

void ImageSource_JPEGParallel::ReadRawRow(int row, unsigned char *raw)
{
    if (serialrows) {
        serial->ReadRawRow(row, raw);
        return;
    }
    if (row <= currentrow || row >= height)
        throw N_("Random access not supported for JPEG files");
    const unsigned char *line = DecodedRow(row);
    if (!line) {
        serial->ReadRawRow(row, raw);
        return;
    }
    std::copy(line, line + rowsamples, raw);
    currentrow = row;
}

void ImageSource_JPEGParallel::ConvertRawRow(const unsigned char *raw, ISDataType *row) const
{
    serial->ConvertScanline(raw, row);
}

const unsigned char *ImageSource_JPEGParallel::DecodedRow(int row)
{
    const int strips = Strips();
    bool ok;
    {
        std::unique_lock<std::mutex> hold(lock);
        // Each strip passed frees a slot for one idle decoder; waking them all would only
        // have them queue for this lock.
        while (readstrip + 1 < strips && unsigned(row) >= plan->firstrow[size_t(readstrip + 1)]) {
            ++readstrip;
            // A decoder that skips waits for the slot of one strip of its own.
            if (plan->skipping)
                decodercond.notify_all();
            else
                decodercond.notify_one();
        }
        const int to = int(plan->checkedto[size_t(readstrip)]);
        ok = true;
        for (int k = readstrip; k <= to && ok; ++k) {
            readercond.wait(hold, [&] { return state[size_t(k)] != 0; });
            ok = state[size_t(k)] == 1;
        }
    }
    if (!ok) {
        // Damaged data: from here on the serial reader decodes, from the top of the image.
        Debug[2] << "JPEG: decoding serially from row " << row << std::endl;
        StopThreads();
        serialrows = true;
        return nullptr;
    }
    size_t line = size_t(unsigned(row) - plan->firstrow[size_t(readstrip)]);
    return slotrows[size_t(readstrip % slots)].get() + line * rowsamples;
}
