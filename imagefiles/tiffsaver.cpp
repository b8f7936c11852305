// TIFF writer: chooses the photometric interpretation from the image type, packs rows into
// 64-row strips (1, 8 or 16 bits per sample) and writes each strip when its last row arrives.
#include "imagefiles/tiffsaver.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include "cms/cmsprofile.h"
#include "imagefiles/readerlimits.h"
#include "imagesource/writefailure.h"
#include "support/binaryblob.h"
#include "support/debug.h"
#include "support/i18n.h"

namespace
{

// Classic TIFF's offsets are 32 bits: no byte of the file may lie at 4 GiB or beyond.
const uint64_t classic_tiff_limit = uint64_t(1) << 32;
// Shared by every saver in the process, and atomic so that it can be read and set from different
// threads.
std::atomic<uint64_t> bigtiff_limit(classic_tiff_limit);

}

bool TIFFSaver::NeedsBigTIFF(uint64_t imagebytes, uint64_t extrabytes, uint32_t strips)
{
    // Header, directory entries, the strip offset and byte count tables, tag values.
    uint64_t overhead = 4096 + uint64_t(strips) * 8;
    // 30000 x 30000 RGB at 8 bits with LZW is estimated at 4,050,000,000 bytes plus 7,848 for 469
    // strips, which stays classic; at 16 bits uncompressed it is 5,400,000,000 and needs BigTIFF.
    return imagebytes + extrabytes + overhead >= bigtiff_limit.load();
}

void TIFFSaver::SetBigTIFFLimit(uint64_t bytes)
{
    // Zero restores the format's real limit.
    bigtiff_limit = bytes ? bytes : classic_tiff_limit;
}

TIFFSaver::TIFFSaver(const char *filename, RefCountPointer<ImageSource> src, bool sixteen,
                     int requestedbits, int compressionscheme)
    : ImageSaver(src), width(0), height(0), bitsperpixel(0), sixteenbit(sixteen), xres(72.0f),
      yres(72.0f), rowsperstrip(64), compression(compressionscheme), stripsize(0), samplesperrow(0), bigtiff(false), layout(), target(),
      file(), stripbuffer(nullptr), profileblob(nullptr), parasite()
{
    if (!source)
        throw N_("TIFFSaver: no image to save");
    ImageSource *is = source.get();
    // Counts 8 bits per sample even for 16-bit output, so RGB is 24 either way; sixteenbit doubles
    // the byte sizes separately.
    bitsperpixel = is->type == IS_TYPE_BW ? 1 : 8 * is->samplesperpixel;
    if (requestedbits != 0 && requestedbits != bitsperpixel &&
        !(requestedbits == 1 && bitsperpixel == 8))
        throw N_("Currently only 8-bit -> 1-bit conversion is supported.");
    // Bi-level rows are packed bits: there is no 16-bit form of them.
    if (bitsperpixel == 1)
        sixteenbit = false;
    width = is->width;
    height = is->height;
    xres = float(is->xres);
    yres = float(is->yres);
    if (width <= 0 || height <= 0 || is->samplesperpixel <= 0)
        throw N_("Can't save an image without pixels");
    // Asked before the file is created, so an unsupported scheme leaves the target untouched.
    if (!TIFFIsCODECConfigured(uint16_t(compression)))
        throw N_("TIFF compression scheme not supported");

    // The blocks are copied into the file: they count towards its size.
    RefCountPointer<CMSProfile> profile = is->GetEmbeddedProfile();
    if (profile)
        profileblob.reset(profile->GetBlob());
    parasite = is->GetParasite(ISPARASITE_PHOTOSHOP, ISPARASITE_APPLIC_TIFF);
    uint64_t extrabytes = (profileblob ? profileblob->GetSize() : 0) +
                          (parasite ? parasite->GetSize() : 0);
    // Rows are rounded up to whole bytes, so 10 bi-level pixels take 2. The 64-bit arithmetic
    // keeps wide images from overflowing.
    uint64_t imagebytes = uint64_t((int64_t(width) * bitsperpixel + 7) / 8) * uint64_t(height) *
                          (sixteenbit ? 2 : 1);
    // Compressed data is not known in advance; LZW can grow noise by up to a half.
    if (compression != COMPRESSION_NONE)
        imagebytes += imagebytes / 2;
    // Rounds up, so 130 rows make 3 strips.
    uint32_t strips = uint32_t((int64_t(height) + rowsperstrip - 1) / rowsperstrip);
    bigtiff = NeedsBigTIFF(imagebytes, extrabytes, strips);
    if (bigtiff)
        Debug[3] << "Writing " << filename << " as BigTIFF: " << imagebytes
                 << " bytes of pixels are more than a classic TIFF can hold" << std::endl;

    // The mode "w8" asks libtiff for BigTIFF. The system's error number is collected in target,
    // which the later write failures read as well.
    file.Reset(tiff_create_logged(filename, bigtiff ? "w8" : "w", &target));
    if (!file)
        throw WriteFailure(target.error);
    TIFF *tif = file.get();
    layout.width = uint32_t(width);
    layout.height = uint32_t(height);
    layout.rowsperstrip = uint32_t(rowsperstrip);
    layout.bitspersample = sixteenbit ? 16 : 8;
    layout.compression = uint16_t(compression);
    layout.bigtiff = bigtiff;
    switch (bitsperpixel) {
    case 1:
        layout.photometric = PHOTOMETRIC_MINISWHITE;
        layout.samplesperpixel = 1;
        layout.bitspersample = 1;
        break;
    case 8:
        layout.photometric = PHOTOMETRIC_MINISWHITE;
        layout.samplesperpixel = 1;
        break;
    case 24:
        layout.photometric = PHOTOMETRIC_RGB;
        layout.samplesperpixel = 3;
        break;
    case 32:
        // Four samples can be RGB with alpha or CMYK; only the type tells them apart.
        if (HAS_ALPHA(is->type)) {
            layout.photometric = PHOTOMETRIC_RGB;
        } else {
            layout.photometric = PHOTOMETRIC_SEPARATED;
            layout.inkset = INKSET_CMYK;
        }
        layout.samplesperpixel = 4;
        break;
    case 40:
        if (!HAS_ALPHA(is->type))
            throw N_("DeviceN TIFF output is not yet complete");
        layout.photometric = PHOTOMETRIC_SEPARATED;
        layout.samplesperpixel = 5;
        break;
    default:
        fprintf(stderr, "FIXME: unsupported bitspersample: %d\n", bitsperpixel);
        file.Close();
        throw N_("Unsupported image type");
    }
    // Differences of neighbours compress photographs far better; packed bits have none.
    if (bitsperpixel != 1 && (compression == COMPRESSION_LZW ||
                              compression == COMPRESSION_ADOBE_DEFLATE ||
                              compression == COMPRESSION_DEFLATE))
        layout.predictor = PREDICTOR_HORIZONTAL;

    layout.ApplyImage(tif);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, xres);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, yres);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    layout.ApplyCompression(tif);

    if (profileblob && profileblob->GetSize() > 0)
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profileblob->GetSize()),
                     profileblob->GetPointer());

    if (parasite) {
        Debug[4] << "FOUND CLIPPING PATH -adding to output TIFF" << std::endl;
        TIFFSetField(tif, TIFFTAG_PHOTOSHOP, uint32_t(parasite->GetSize()), parasite->GetPointer());
    }

    // libtiff derives this from the size, sample and strip fields, so they must be set first.
    stripsize = TIFFStripSize(tif);
    int64_t rowlength = (int64_t(width) * bitsperpixel + 7) / 8;
    // Samples per row, or packed bytes for bi-level: 100 RGB pixels give 300, 100 bi-level pixels
    // give 13. Zero marks a row too wide, and half the int range leaves room for doubling at 16
    // bits.
    samplesperrow = rowlength > INT32_MAX / 2 ? 0 : int(rowlength);
    // The rows ProcessRow places must fit whatever libtiff computed.
    uint64_t needed = reader_checked_size(uint64_t(samplesperrow) * (sixteenbit ? 2 : 1),
                                          uint64_t(height < rowsperstrip ? height : rowsperstrip));
    // ProcessRow writes at offsets worked out from RowBytes, so a smaller strip buffer would be
    // overrun. An image shorter than 64 rows needs only its own rows, and needed is 0 when the
    // size passes READER_MAX_BUFFER.
    if (stripsize <= 0 || !samplesperrow || !needed || uint64_t(stripsize) < needed)
        stripbuffer = nullptr;
    else
        stripbuffer = static_cast<unsigned char *>(calloc(size_t(stripsize), 1));
    if (!stripbuffer) {
        // The destructor does not run when the constructor throws, so the file is closed here.
        file.Close();
        throw N_("No memory for tmpbuffer");
    }
}

TIFFSaver::~TIFFSaver()
{
    // Still open only when Finish did not complete the file, as after a stop or a failed strip.
    // The directory is written so that the strips stored so far are described.
    if (file) {
        TIFFWriteDirectory(file.get());
        file.Close();
    }
    free(stripbuffer);
    parasite = nullptr;
}

size_t TIFFSaver::RowBytes() const
{
    // The distance between rows in the strip buffer; pack_row must fill exactly this much.
    return size_t(samplesperrow) * (sixteenbit ? 2 : 1);
}

namespace
{

void pack_row(int width, int bitsperpixel, bool sixteenbit, int samplesperrow,
              const ISDataType *src, unsigned char *dst)
{
    if (bitsperpixel == 1) {
        // Min-is-white: a set bit is black, as bi-level 65535 is.
        for (int i = 0; i < samplesperrow; ++i) {
            unsigned char b = 0;
            for (int bit = 0; bit < 8; ++bit) {
                int x = i * 8 + bit;
                // The width test keeps the last byte from reading past the row and leaves its
                // padding bits 0, which is white. With 10 pixels the second byte uses only its top
                // two bits.
                if (x < width && src[x] >= 32768)
                    b |= uint8_t(0x80 >> bit);
            }
            dst[i] = b;
        }
    } else if (sixteenbit) {
        // RowBytes counts 2 bytes per sample, so ISDataType has to stay 16 bits wide.
        memcpy(dst, src, size_t(samplesperrow) * sizeof(ISDataType));
    } else {
        const int n = samplesperrow;
        unsigned char *__restrict out = dst;
        const ISDataType *__restrict in = src;
        // Keeps the high byte without rounding: 65535 becomes 255, and 255 becomes 0.
        for (int i = 0; i < n; ++i)
            out[i] = uint8_t(in[i] >> 8);
    }
}

}

TIFFSaver::RowPacker TIFFSaver::Packer() const
{
    int w = width, bits = bitsperpixel, n = samplesperrow;
    bool sixteen = sixteenbit;
    // Captures copies and not the saver, so the packer can run apart from it. The caller supplies
    // a full row of samples and RowBytes() bytes of room.
    return [w, bits, sixteen, n](const ISDataType *samples, unsigned char *bytes) {
        pack_row(w, bits, sixteen, n, samples, bytes);
    };
}

// Rows must arrive in ascending order, because the last row of a strip triggers its writing
// whether or not the others came.
void TIFFSaver::ProcessRow(int row)
{
    if (!file || !stripbuffer || row < 0 || row >= height)
        return;
    // Row 70 belongs to strip 1, which starts at row 64, so it lands 6 rows into the buffer. In a
    // 100-row image that strip ends at row 99.
    int strip = row / rowsperstrip;
    int first = strip * rowsperstrip;
    int last = first + rowsperstrip - 1;
    if (last > height - 1)
        last = height - 1;
    pack_row(width, bitsperpixel, sixteenbit, samplesperrow, source->GetRow(row),
             stripbuffer + size_t(row - first) * RowBytes());
    if (row == last)
        WriteStrip(strip, stripbuffer);
}

size_t TIFFSaver::StripBytes(int strip) const
{
    // The last strip may be short: with 130 rows, strip 2 holds 2.
    int rows = std::min(rowsperstrip, height - strip * rowsperstrip);
    // Only the rows the strip holds: the buffer's tail still has the rows of the strip before.
    tmsize_t bytes = tmsize_t(rows) * tmsize_t(RowBytes());
    return size_t(std::min(bytes, stripsize));
}

void TIFFSaver::WriteStrip(int strip, unsigned char *data)
{
    tmsize_t bytes = tmsize_t(StripBytes(strip));
    // Uncompressed data is stored as it stands, without a pass through the codec's buffer.
    tmsize_t written = compression == COMPRESSION_NONE
                           ? TIFFWriteRawStrip(file.get(), uint32_t(strip), data, bytes)
                           : TIFFWriteEncodedStrip(file.get(), uint32_t(strip), data, bytes);
    // libtiff reports a failed strip as -1; the reason comes from target.
    if (written < 0)
        throw WriteFailure(target.error);
}

// Completes the file when done is true. Otherwise it leaves the handle open for the destructor and
// passes the false on to the caller.
bool TIFFSaver::Finish(bool done)
{
    if (done && file) {
        bool written = TIFFWriteDirectory(file.get()) && TIFFFlush(file.get());
        file.Close();
        // Checked after closing, so an error recorded during the close also fails the save.
        if (!written || target.error)
            throw WriteFailure(target.error);
    }
    return done;
}

bool TIFFSaver::Save()
{
    return Finish(ImageSaver::Save());
}

bool TIFFSaver::SaveStrips(const StripSource &strips)
{
    // The supplied buffer must hold StripBytes(strip) bytes laid out as Packer writes them;
    // compression happens in WriteStrip.
    return StoreStrips([&](int strip) { WriteStrip(strip, strips(strip)); });
}

bool TIFFSaver::SaveEncodedStrips(const EncodedStripSource &strips)
{
    // Raw packed strips already have a path through SaveStrips.
    if (compression == COMPRESSION_NONE)
        throw N_("TIFFSaver: uncompressed strips are saved as packed");
    return StoreStrips([&](int strip) {
        TIFFEncodedStrip encoded = strips(strip);
        // Stored as it stands, so the caller's data must already match the compression and
        // predictor recorded in the header.
        if (TIFFWriteRawStrip(file.get(), uint32_t(strip), encoded.data,
                              tmsize_t(encoded.bytes)) < 0)
            throw WriteFailure(target.error);
    });
}

// The loop shared by both strip savers: it asks for strips in order from 0 and stops at the first
// refusal by the progress. An exception from store skips Finish, so the file is left to the
// destructor.
template <class Store>
bool TIFFSaver::StoreStrips(const Store &store)
{
    if (!file || !stripbuffer)
        throw N_("TIFFSaver: no image to save");
    int count = StripCount();
    bool goon = true;
    for (int strip = 0; strip < count && goon; ++strip) {
        int first = strip * rowsperstrip;
        int rows = std::min(rowsperstrip, height - first);
        store(strip);
        // Reports the last row stored; 130 rows give 63, 127 and 129. A stop takes effect after
        // the current strip is written.
        if (progress)
            goon = progress->DoProgress(first + rows - 1, height);
    }
    // The source is released before the file is completed, and after a stop as well.
    ReleaseSource();
    return Finish(goon);
}
