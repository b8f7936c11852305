// Plate files: rows are packed a strip at a time into one buffer per plate, then each plate's
// strip is encoded and written on a thread of its own (the encoders are the costly part of a
// halftoned plate), so the files are the same whatever the number of cores.
#include "imagefiles/platesaver.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include "imagefiles/tiffsaver.h"
#include "imagefiles/tiffsupport.h"
#include "imagesource/writefailure.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"

namespace
{

// libpng reports its faults by a long jump; these calls keep nothing that needs a destructor
// between the jump and its target.
struct PNGState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE *file = nullptr;
    int error = 0;       // errno of the first refused write
    bool failed = false; // the library gave up
};

void png_write_data(png_structp png, png_bytep data, size_t length)
{
    PNGState *s = static_cast<PNGState *>(png_get_io_ptr(png));
    if (s->error)
        return;
    errno = 0;
    if (fwrite(data, 1, length, s->file) != length)
        s->error = errno ? errno : EIO;
}

void png_flush_data(png_structp) {}

void png_log_warning(png_structp, png_const_charp message)
{
    Debug[2] << "libpng: " << message << std::endl;
}

void png_log_error(png_structp png, png_const_charp message)
{
    Debug[1] << "libpng: " << message << std::endl;
    png_longjmp(png, 1);
}

bool png_begin(PNGState &s, int width, int height, int bits, double xres, double yres)
{
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_log_error,
                                    png_log_warning);
    if (!s.png)
        return false;
    s.info = png_create_info_struct(s.png);
    if (!s.info)
        return false;
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_set_write_fn(s.png, &s, png_write_data, png_flush_data);
    png_set_IHDR(s.png, s.info, png_uint_32(width), png_uint_32(height), bits, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(s.png, s.info, png_uint_32(xres / 0.0254 + 0.5), png_uint_32(yres / 0.0254 + 0.5),
                 PNG_RESOLUTION_METER);
    png_write_info(s.png, s.info);
    return true;
}

bool png_rows(PNGState &s, unsigned char *data, size_t rowbytes, int rows)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    for (int r = 0; r < rows; ++r)
        png_write_row(s.png, data + rowbytes * size_t(r));
    return true;
}

// A TIFF in memory, to encode one strip as the file would hold it: each strip is encoded on
// its own (the codecs start afresh at every strip), so strips encoded apart on several threads
// are the very bytes libtiff writes into the file one after the other.
struct MemoryFile
{
    std::vector<unsigned char> data;
    uint64_t pos = 0;
};

tmsize_t memory_read(thandle_t h, void *buf, tmsize_t size)
{
    MemoryFile *m = static_cast<MemoryFile *>(h);
    uint64_t n = m->pos < m->data.size() ? std::min<uint64_t>(uint64_t(size), m->data.size() - m->pos) : 0;
    memcpy(buf, m->data.data() + m->pos, size_t(n));
    m->pos += n;
    return tmsize_t(n);
}

tmsize_t memory_write(thandle_t h, void *buf, tmsize_t size)
{
    MemoryFile *m = static_cast<MemoryFile *>(h);
    if (m->pos + uint64_t(size) > m->data.size())
        m->data.resize(size_t(m->pos + uint64_t(size)));
    memcpy(m->data.data() + m->pos, buf, size_t(size));
    m->pos += uint64_t(size);
    return size;
}

toff_t memory_seek(thandle_t h, toff_t off, int whence)
{
    MemoryFile *m = static_cast<MemoryFile *>(h);
    uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
    m->pos = base + off;
    return m->pos;
}

int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t h) { return static_cast<MemoryFile *>(h)->data.size(); }
int memory_map(thandle_t, void **, toff_t *) { return 0; }
void memory_unmap(thandle_t, void *, toff_t) {}

bool png_end(PNGState &s)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_write_end(s.png, s.info);
    return true;
}

}

struct PlateSaver::File
{
    ~File()
    {
        if (png.png)
            png_destroy_write_struct(&png.png, png.info ? &png.info : nullptr);
        if (png.file)
            fclose(png.file);
    }
    std::string name;
    TIFFWriteTarget target;
    TIFFHandle tiff;
    PNGState png;
    std::vector<unsigned char> strip;
};

PlateSaver::PlateSaver(const std::vector<std::string> &names, RefCountPointer<ImageSource> src,
                       Format f, bool bits1, int compression)
    : ImageSaver(src), width(0), height(0), rowsperstrip(64), format(f), bilevel(bits1),
      compression(compression),
      encoders(std::max(2, std::min(8, int(std::thread::hardware_concurrency())))), rowbytes(0)
{
    if (!source)
        throw N_("PlateSaver: no image to save");
    ImageSource *is = source.get();
    if (int(names.size()) != is->samplesperpixel)
        throw N_("PlateSaver: one file name per plate");
    width = is->width;
    height = is->height;
    if (width <= 0 || height <= 0)
        throw N_("Can't save an image without pixels");
    if (format == PLATE_TIFF && !TIFFIsCODECConfigured(uint16_t(compression)))
        throw N_("TIFF compression scheme not supported");
    rowbytes = bilevel ? (size_t(width) + 7) / 8 : size_t(width);
    double xres = is->xres > 0.0 ? is->xres : 72.0, yres = is->yres > 0.0 ? is->yres : 72.0;
    RefCountPointer<ISParasite> parasite = is->GetParasite(ISPARASITE_PHOTOSHOP,
                                                           ISPARASITE_APPLIC_TIFF);
    uint64_t imagebytes = uint64_t(rowbytes) * uint64_t(height);
    if (compression != COMPRESSION_NONE)
        imagebytes += imagebytes / 2;
    uint32_t strips = uint32_t((int64_t(height) + rowsperstrip - 1) / rowsperstrip);
    bool bigtiff = TIFFSaver::NeedsBigTIFF(imagebytes, parasite ? parasite->GetSize() : 0, strips);

    for (size_t p = 0; p < names.size(); ++p) {
        files.emplace_back(new File);
        File &file = *files.back();
        file.name = names[p];
        file.strip.assign(rowbytes * size_t(rowsperstrip), 0);
        if (format == PLATE_PNG) {
            int fd = open_for_rewrite(file.name.c_str(), O_WRONLY);
            file.png.file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
            if (!file.png.file) {
                int error = errno;
                if (fd >= 0)
                    close(fd);
                throw WriteFailure(error, int(p));
            }
            if (!png_begin(file.png, width, height, bilevel ? 1 : 8, xres, yres) || file.png.error)
                throw WriteFailure(file.png.error, int(p));
            continue;
        }
        file.tiff.Reset(tiff_create_logged(file.name.c_str(), bigtiff ? "w8" : "w", &file.target));
        if (!file.tiff)
            throw WriteFailure(file.target.error, int(p));
        TIFF *tif = file.tiff.get();
        SetLayout(tif, height);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(xres));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(yres));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (parasite)
            TIFFSetField(tif, TIFFTAG_PHOTOSHOP, uint32_t(parasite->GetSize()),
                         parasite->GetPointer());
    }
}

PlateSaver::~PlateSaver() {}

void PlateSaver::SetLayout(TIFF *tif, int rows) const
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rows));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    // Min-is-white for bits, so that a set bit is ink; min-is-black for grey, so that the
    // stored value is the grey seen (255 no ink).
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsperstrip));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(compression));
    if (!bilevel && (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
                     compression == COMPRESSION_DEFLATE))
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
}

void PlateSaver::EncodeStrip(std::vector<unsigned char> &data, int rows) const
{
    if (compression == COMPRESSION_NONE)
        return;
    MemoryFile memory;
    TIFF *tif = TIFFClientOpen("strip", "w", &memory, memory_read, memory_write, memory_seek,
                               memory_close, memory_size, memory_map, memory_unmap);
    if (!tif)
        throw N_("Can't encode a strip of the plate");
    SetLayout(tif, rows);
    tmsize_t done = TIFFWriteEncodedStrip(tif, 0, data.data(), tmsize_t(rowbytes) * rows);
    uint64_t *offsets = nullptr, *counts = nullptr;
    bool found = done >= 0 && TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) &&
                 TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && offsets && counts &&
                 offsets[0] + counts[0] <= memory.data.size();
    std::vector<unsigned char> encoded;
    if (found)
        encoded.assign(memory.data.begin() + long(offsets[0]),
                       memory.data.begin() + long(offsets[0] + counts[0]));
    TIFFClose(tif);
    if (!found)
        throw N_("Can't encode a strip of the plate");
    data.swap(encoded);
}

void PlateSaver::PackStrip(int plate, const ISDataType *samples, int rows,
                           unsigned char *strip) const
{
    const int plates = int(files.size());
    for (int r = 0; r < rows; ++r) {
        const ISDataType *src = samples + size_t(r) * width * plates + plate;
        unsigned char *out = strip + rowbytes * size_t(r);
        if (bilevel) {
            int x = 0;
            for (; x + 8 <= width; x += 8) {
                unsigned b = 0;
                for (int i = 0; i < 8; ++i)
                    b = (b << 1) | (src[size_t(x + i) * plates] >> 15);
                out[x >> 3] = uint8_t(b);
            }
            if (x < width) {
                unsigned b = 0;
                for (int i = 0; i < 8; ++i)
                    b = (b << 1) | (x + i < width ? src[size_t(x + i) * plates] >> 15 : 0u);
                out[x >> 3] = uint8_t(b);
            }
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = GreyOf(src[size_t(x) * plates]);
        }
    }
}

void PlateSaver::WriteGroup(const ISDataType *samples, int first, int rows)
{
    const int plates = int(files.size());
    const size_t rowsamples = size_t(width) * plates;
    const int strips = (rows + rowsperstrip - 1) / rowsperstrip;
    std::vector<std::exception_ptr> failed(static_cast<size_t>(plates));
    auto guarded = [&failed](int p, const std::function<void()> &work) {
        try {
            work();
        } catch (...) {
            if (!failed[size_t(p)])
                failed[size_t(p)] = std::current_exception();
        }
    };
    auto rethrow = [&] {
        for (int p = 0; p < plates; ++p)
            if (failed[size_t(p)])
                std::rethrow_exception(failed[size_t(p)]);
    };
    if (format == PLATE_PNG) {
        // One stream per file: each plate's rows in order on a thread of its own.
        std::vector<std::thread> threads;
        for (int p = 0; p < plates; ++p)
            threads.emplace_back([&, p] {
                guarded(p, [&] {
                    File &file = *files[size_t(p)];
                    for (int s = 0; s < strips; ++s) {
                        int n = std::min(rowsperstrip, rows - s * rowsperstrip);
                        unsigned char *data = file.strip.data();
                        PackStrip(p, samples + rowsamples * size_t(s) * rowsperstrip, n, data);
                        // PNG grey has 0 black: ink is a cleared bit there.
                        if (bilevel)
                            for (size_t i = 0; i < rowbytes * size_t(n); ++i)
                                data[i] = uint8_t(~data[i]);
                        if (!png_rows(file.png, data, rowbytes, n) || file.png.error)
                            throw WriteFailure(file.png.error, p);
                    }
                });
            });
        for (std::thread &t : threads)
            t.join();
        rethrow();
        return;
    }
    // Every strip of every plate packed and encoded apart, on as many threads as pay, then
    // stored in order.
    std::vector<std::vector<unsigned char> > encoded(size_t(plates) * strips);
    std::atomic<int> next(0);
    auto work = [&] {
        for (int item; (item = next++) < plates * strips;) {
            int p = item % plates, s = item / plates;
            guarded(p, [&] {
                int n = std::min(rowsperstrip, rows - s * rowsperstrip);
                std::vector<unsigned char> &data = encoded[size_t(item)];
                data.resize(rowbytes * size_t(n));
                PackStrip(p, samples + rowsamples * size_t(s) * rowsperstrip, n, data.data());
                EncodeStrip(data, n);
            });
        }
    };
    int helpers = compression == COMPRESSION_NONE ? 0 : std::min(encoders - 1, plates * strips - 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
    rethrow();
    for (int s = 0; s < strips; ++s)
        for (int p = 0; p < plates; ++p) {
            File &file = *files[size_t(p)];
            std::vector<unsigned char> &data = encoded[size_t(s) * plates + p];
            uint32_t strip = uint32_t(first / rowsperstrip + s);
            if (TIFFWriteRawStrip(file.tiff.get(), strip, data.data(), tmsize_t(data.size())) < 0)
                throw WriteFailure(file.target.error, p);
        }
}

bool PlateSaver::Save()
{
    const int plates = int(files.size());
    const size_t rowsamples = size_t(width) * plates;
    // Rows for several strips at a time in two buffers: one group is packed, encoded and
    // written on other threads while the rows of the next are pulled. Few meetings, as a
    // thread that has to be woken may wait long on a busy machine.
    const int grouprows = 8 * rowsperstrip;
    std::vector<ISDataType> samples[2];
    const int bufferrows = std::min(grouprows, height);
    samples[0].resize(rowsamples * bufferrows);
    samples[1].resize(rowsamples * bufferrows);
    std::exception_ptr failed;
    std::thread writer;
    auto join = [&] {
        if (writer.joinable())
            writer.join();
        if (failed)
            std::rethrow_exception(failed);
    };
    bool goon = true;
    try {
        int buffer = 0;
        for (int first = 0; first < height && goon; first += grouprows, buffer ^= 1) {
            const int rows = std::min(grouprows, height - first);
            ISDataType *group = samples[buffer].data();
            for (int r = 0; r < rows && goon; ++r) {
                memcpy(group + rowsamples * r, source->GetRow(first + r),
                       rowsamples * sizeof(ISDataType));
                if (progress && (first + r) % rowsperstrip == rowsperstrip - 1)
                    goon = progress->DoProgress(first + r, height);
            }
            join();
            if (!goon)
                break;
            writer = std::thread([this, group, first, rows, &failed] {
                try {
                    WriteGroup(group, first, rows);
                } catch (...) {
                    failed = std::current_exception();
                }
            });
        }
        join();
    } catch (...) {
        if (writer.joinable())
            writer.join();
        throw;
    }
    ReleaseSource();
    if (!goon)
        return false;
    for (int p = 0; p < plates; ++p) {
        File &file = *files[size_t(p)];
        if (format == PLATE_PNG) {
            if (!png_end(file.png) || file.png.error)
                throw WriteFailure(file.png.error, int(p));
            FILE *f = file.png.file;
            file.png.file = nullptr;
            if (fclose(f) != 0)
                throw WriteFailure(errno, int(p));
            continue;
        }
        bool written = TIFFWriteDirectory(file.tiff.get()) && TIFFFlush(file.tiff.get());
        file.tiff.Close();
        if (!written || file.target.error)
            throw WriteFailure(file.target.error, int(p));
    }
    return true;
}
