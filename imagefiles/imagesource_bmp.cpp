// BMP reader. The headers are checked against the file's real size before anything is
// allocated; compressed and unusual bitmaps are refused so that the GdkPixbuf reader gets
// them instead.
#include "imagefiles/imagesource_bmp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "imagefiles/readerlimits.h"
#include "imagesource/readerreport.h"
#include "support/debug.h"
#include "support/i18n.h"

namespace {

const uint32_t BI_RGB = 0;
const uint32_t BI_BITFIELDS = 3;
const int BLOCK_ROWS = 512;

uint16_t le16(const unsigned char *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 128 or more
// would not fit.
uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A bit field brought to 8 bits by shifting (5 bits of 31 give 248), then widened by 257.
ISDataType bitfield(uint32_t value, uint32_t mask)
{
    // The bit-counting builtins below are undefined for 0, so an empty mask has to leave here.
    if (!mask)
        return 0;
    // For mask 0x07E0 the shift is 5 and the span 6: a full field is 63, moved up by 2 to 252 and
    // widened to 64764.
    int shift = __builtin_ctz(mask);
    uint32_t v = (value & mask) >> shift;
    int span = 32 - __builtin_clz(mask >> shift);
    v = span <= 8 ? v << (8 - span) : v >> (span - 8);
    return ISDataType(v * 257);
}

} // namespace

BMPRowBlock::BMPRowBlock(ImageSource_BMP *owner, int first, int last)
    : firstrow(first), lastrow(last), data(nullptr), next(nullptr), prev(nullptr), reader(owner)
{
    // Zeroed, so that nothing undefined is ever converted; rows the file lacks are served
    // blank by the reader.
    data = static_cast<unsigned char *>(calloc(size_t(last - first + 1), size_t(reader->rowstride)));
    // Thrown before the block is linked in, so the reader's list never holds a half-built one.
    if (!data)
        throw N_("Out of memory");
    BMPRowBlock *tail = reader->blocks;
    while (tail && tail->next)
        tail = tail->next;
    prev = tail;
    if (tail)
        tail->next = this;
    else
        reader->blocks = this;
}

// Unlinks itself before freeing. Deleting the head moves reader->blocks on to its successor, which
// is what lets the loops that delete blocks until the list is empty come to an end.
BMPRowBlock::~BMPRowBlock()
{
    if (prev)
        prev->next = next;
    else if (reader->blocks == this)
        reader->blocks = next;
    if (next)
        next->prev = prev;
    free(data);
}

// Works through the file in order: file header, info header, bit masks, size and offset checks,
// palette, then the scan for alpha. The masks are read from wherever the header read stopped, so
// nothing may move the file position between the two.
ImageSource_BMP::ImageSource_BMP(const char *filename)
    : ImageSource(), file(), palette(), paletteentrysize(4), palettecount(0), rowstride(0),
      dataoffset(0), bitsperpixel(0), blocks(nullptr), topdown(false), blockrows(BLOCK_ROWS),
      masks{ 0x7C00, 0x03E0, 0x001F }, completerows(0), opaque32(false)
{
    xres = yres = 72.0;
    if (!filename)
        throw N_("Can't open file!");
    file.open(filename, std::ios::in | std::ios::binary);
    if (!file.is_open())
        throw N_("Can't open file!");
    file.seekg(0, std::ios::end);
    std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    // A failed tellg gives a negative value and so size 0, which the pixel offset check below then
    // refuses.
    uint64_t filesize = end > 0 ? uint64_t(end) : 0;

    unsigned char fileheader[14];
    if (!file.read(reinterpret_cast<char *>(fileheader), 14) || fileheader[0] != 'B' ||
        fileheader[1] != 'M')
        throw N_("Not a BMP file!");
    unsigned char header[64] = { 0 };
    // Twelve bytes are the shortest header accepted, and they begin with the size field that tells
    // how many more to read.
    if (!file.read(reinterpret_cast<char *>(header), 12))
        throw N_("BMP file is truncated");
    uint32_t headersize = le32(header);
    int64_t w = 0, h = 0;
    uint32_t compression = BI_RGB;
    uint64_t colours = 0;
    if (headersize == 12) {
        w = le16(header + 4);
        h = le16(header + 6);
        bitsperpixel = le16(header + 10);
        paletteentrysize = 3;
        colours = bitsperpixel == 8 ? 256 : 0;
    } else if (headersize == 40 || headersize == 56 || headersize == 64) {
        if (!file.read(reinterpret_cast<char *>(header + 12), headersize - 12))
            throw N_("BMP file is truncated");
        // Read as signed, since a negative height marks rows stored from the top; the 12-byte
        // header's unsigned sizes cannot say that.
        w = int32_t(le32(header + 4));
        h = int32_t(le32(header + 8));
        bitsperpixel = le16(header + 14);
        compression = le32(header + 16);
        // Pixels per metre to pixels per inch, rounded; only the low 16 bits count.
        xres = (int(le16(header + 24)) * 254 + 5000) / 10000;
        // For example 2835 pixels per metre: 2835 * 254 + 5000 is 725090, which divides down to
        // 72.
        yres = (int(le16(header + 28)) * 254 + 5000) / 10000;
        colours = le32(header + 32);
        paletteentrysize = 4;
    } else {
        file.close();
        throw N_("Unknown header type");
    }
    dataoffset = le32(fileheader + 10);

    switch (bitsperpixel) {
    case 8:
        type = IS_TYPE_GREY;
        samplesperpixel = 1;
        break;
    case 16:
    case 24:
        type = IS_TYPE_RGB;
        samplesperpixel = 3;
        break;
    case 32:
        type = IS_TYPE_RGBA;
        samplesperpixel = 4;
        break;
    default:
        file.close();
        throw N_("BMP loader doesn't yet support Indexed Colour");
    }

    // OS/2 2.x headers (64 bytes) number their compression schemes differently; any
    // compression there is one we do not read.
    uint64_t maskbytes = 0;
    if (compression == BI_BITFIELDS && headersize != 64 && (bitsperpixel == 16 || bitsperpixel == 32)) {
        // After a 40-byte header the masks are 12 extra bytes that push the palette back; the
        // 56-byte header already contains them.
        if (headersize == 40)
            maskbytes = 12;
        ReadMasks(header, int(headersize), filesize);
    } else if (compression != BI_RGB) {
        Debug[2] << "BMP compression " << compression << " is not read here" << std::endl;
        throw N_("BMP loader doesn't support compressed bitmaps");
    }

    // The lower bound leaves out INT32_MIN, whose negation would not fit the int height.
    if (w <= 0 || h == 0 || w > INT32_MAX || h < -INT32_MAX || h > INT32_MAX)
        throw N_("BMP file gives an invalid image size");
    topdown = h < 0;
    width = int(w);
    height = int(topdown ? -h : h);
    uint64_t bytesperpixel = uint64_t(bitsperpixel / 8);
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored
    // in 16.
    uint64_t stride = ((uint64_t(w) * bytesperpixel + 3) / 4) * 4;
    if (stride > READER_MAX_BUFFER || !reader_checked_size(uint64_t(w), uint64_t(samplesperpixel) * 2))
        throw N_("BMP image is too large to read");
    rowstride = int(stride);
    // Very wide rows lower the number read at a time, so that a block stays within
    // READER_MAX_BUFFER, but never below one row.
    blockrows = int(std::min<uint64_t>(BLOCK_ROWS, std::max<uint64_t>(1, READER_MAX_BUFFER / stride)));

    uint64_t palettestart = 14 + uint64_t(headersize) + maskbytes;
    if (dataoffset < palettestart || dataoffset > filesize)
        throw N_("BMP pixel data offset lies outside the file");
    reader_check_claim(filename, width, height, uint64_t(height) * stride, filesize);
    // The last row's padding is often left out; rows beyond the data are damaged, served
    // blank and reported.
    uint64_t present = filesize - dataoffset;
    uint64_t rowdata = uint64_t(w) * bytesperpixel;
    // The last row counts as complete without its padding. With 15 bytes of pixels in a stride of
    // 16 and 47 bytes present, (47 - 15) / 16 + 1 gives 3 rows.
    completerows = present < rowdata ? 0 : int(std::min<uint64_t>(height, (present - rowdata) / stride + 1));
    SetReport(std::make_shared<ReaderReport>());
    // The report counts image rows from the top, completerows counts stored ones. In a bottom-up
    // file the missing rows are therefore the top of the picture: with 7 of 10 rows complete,
    // image rows 0 to 2 are marked.
    if (completerows < height) {
        if (topdown)
            GetReport()->MarkDamaged(completerows, height - 1);
        else
            GetReport()->MarkDamaged(0, height - 1 - completerows);
    }

    // A count of 0 in the header stands for the full palette, 256 entries at 8 bits.
    if (bitsperpixel <= 8 && colours == 0)
        colours = uint64_t(1) << bitsperpixel;
    // OS/2 files give no count: their palette is whatever lies before the pixels.
    if (headersize == 12)
        colours = std::min<uint64_t>(colours, (dataoffset - palettestart) / 3);
    // Capped at what palette and the entries buffer can hold, whatever count the header claims.
    palettecount = int(std::min<uint64_t>(colours, 256));
    if (palettestart + uint64_t(palettecount) * paletteentrysize > filesize)
        throw N_("BMP palette lies beyond the end of the file");
    if (palettecount > 0) {
        unsigned char entries[256 * 4];
        file.seekg(std::streamoff(palettestart), std::ios::beg);
        if (!file.read(reinterpret_cast<char *>(entries), std::streamsize(palettecount) * paletteentrysize))
            throw N_("BMP palette lies beyond the end of the file");
        // Entries are stored blue, green, red. Those the file does not give keep the 0 set by the
        // constructor, so a pixel with such an index comes out black.
        for (int i = 0; i < palettecount; ++i) {
            const unsigned char *e = entries + i * paletteentrysize;
            palette[i][0] = e[2];
            palette[i][1] = e[1];
            palette[i][2] = e[0];
        }
    }
    // A palette of colours is read as RGB, so that its colours get their ink; greys stay grey.
    if (bitsperpixel == 8)
        for (int i = 0; i < palettecount; ++i)
            if (palette[i][0] != palette[i][1] || palette[i][1] != palette[i][2]) {
                type = IS_TYPE_RGB;
                samplesperpixel = 3;
                break;
            }

    // Many writers leave the fourth byte of 32-bit pixels zero: all zero means no alpha at all.
    if (bitsperpixel == 32 && FourthBytesAllZero()) {
        Debug[3] << "BMP: every fourth byte is 0; read as opaque" << std::endl;
        opaque32 = true;
        type = IS_TYPE_RGB;
        samplesperpixel = 3;
    }

    Debug[4] << "BMP type: " << type << std::endl;
    // Comes after the last change of type and samplesperpixel, since GetRow fills the buffer by
    // their final values.
    MakeRowBuffer();
    randomaccess = true;
}

// Replaces the default 5-5-5 masks. Runs after bitsperpixel is set, because the layout check at
// the end depends on it.
void ImageSource_BMP::ReadMasks(const unsigned char *header, int headersize, uint64_t filesize)
{
    unsigned char fields[12];
    if (headersize == 40) {
        if (filesize < 14 + 40 + 12 || !file.read(reinterpret_cast<char *>(fields), 12))
            throw N_("BMP file is truncated");
    } else {
        // Only the 56-byte header gets here, and it was read in full, so bytes 40 to 51 are
        // present.
        memcpy(fields, header + 40, 12);
    }
    masks[0] = le32(fields);
    masks[1] = le32(fields + 4);
    masks[2] = le32(fields + 8);
    // 32-bit pixels are read as blue, green, red, alpha bytes; other layouts go elsewhere.
    if (bitsperpixel == 32 && (masks[0] != 0x00FF0000 || masks[1] != 0x0000FF00 || masks[2] != 0x000000FF))
        throw N_("BMP loader doesn't support this bit-field layout");
}

// Looks only at rows the file holds in full and stops at the first byte that is not 0; with no
// complete row the answer is true.
bool ImageSource_BMP::FourthBytesAllZero()
{
    // Chunks hold at most 4 MiB unless a single row is larger: a stride of 16000 gives 262 rows.
    const int chunkrows = std::max(1, int(std::min<int64_t>(BLOCK_ROWS, (int64_t(1) << 22) / rowstride)));
    std::vector<unsigned char> chunk(size_t(chunkrows) * size_t(rowstride));
    for (int first = 0; first < completerows; first += chunkrows) {
        int rows = std::min(chunkrows, completerows - first);
        file.clear();
        file.seekg(std::streamoff(uint64_t(dataoffset) + uint64_t(first) * uint64_t(rowstride)), std::ios::beg);
        file.read(reinterpret_cast<char *>(chunk.data()), std::streamsize(rows) * rowstride);
        // After a short read the end of the chunk may still hold bytes of the previous one, so
        // only what was read is judged.
        size_t got = size_t(std::max<std::streamsize>(file.gcount(), 0));
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < width; ++x) {
                size_t at = size_t(r) * size_t(rowstride) + size_t(x) * 4 + 3;
                if (at < got && chunk[at] != 0)
                    return false;
            }
    }
    file.clear();
    return true;
}

ImageSource_BMP::~ImageSource_BMP()
{
    while (blocks)
        delete blocks;
    if (file.is_open())
        file.close();
}

// Keeps one block at a time by dropping the old one first. Blocks start at multiples of blockrows,
// so reading upwards or downwards both get full use of each: with 512 rows, stored row 1300 loads
// 1024 to 1535, or up to the last row.
BMPRowBlock *ImageSource_BMP::ReadBlock(int storedrow)
{
    while (blocks)
        delete blocks;
    int first = (storedrow / blockrows) * blockrows;
    int last = int(std::min<int64_t>(int64_t(first) + blockrows - 1, height - 1));
    Debug[4] << "Reading BMP stored rows " << first << " to " << last << std::endl;
    BMPRowBlock *block = new BMPRowBlock(this, first, last);
    uint64_t position = uint64_t(dataoffset) + uint64_t(first) * uint64_t(rowstride);
    file.clear();
    file.seekg(std::streamoff(position), std::ios::beg);
    file.read(reinterpret_cast<char *>(block->data), std::streamsize(last - first + 1) * rowstride);
    // A short read is no error here: the last row may lack its padding, and the block may reach
    // into damaged rows. The bytes not read stay 0, and clearing the state keeps the stream
    // usable.
    if (!file) {
        Debug[0] << "Read from position " << position << " failed" << std::endl;
        file.clear();
    }
    return block;
}

// Every call returns the same buffer, so a row is valid only until another one is asked for.
ISDataType *ImageSource_BMP::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    // Leaves currentrow alone, so the buffer still counts as the row it held before.
    if (row < 0 || row >= height) {
        Debug[2] << "ImageSource_BMP - Warning: row " << (long long)row + 1 << " of " << height
                 << " requested." << std::endl;
        return rowbuffer;
    }
    // In a bottom-up image of 100 rows, image row 0 is stored row 99.
    int stored = topdown ? row : height - 1 - row;
    // Damaged rows are answered without touching the file, so the zeros in a partly filled block
    // are never taken for pixels.
    if (stored >= completerows) {
        reader_blank_row(rowbuffer, width, type, samplesperpixel);
        currentrow = row;
        return rowbuffer;
    }
    BMPRowBlock *block = blocks;
    while (block && (stored < block->firstrow || stored > block->lastrow))
        block = block->next;
    if (!block)
        block = ReadBlock(stored);

    const unsigned char *src = block->data + size_t(stored - block->firstrow) * size_t(rowstride);
    ISDataType *dst = rowbuffer;
    switch (bitsperpixel) {
    case 8:
        if (type == IS_TYPE_RGB) {
            for (int x = 0; x < width; ++x) {
                const int *p = palette[src[x]];
                *dst++ = ISDataType(p[0] * 257);
                *dst++ = ISDataType(p[1] * 257);
                *dst++ = ISDataType(p[2] * 257);
            }
            break;
        }
        // The type stays grey only when all palette entries have three equal values, so the
        // average is exact: 200 gives 65535 - 51400 = 14135.
        for (int x = 0; x < width; ++x) {
            const int *p = palette[src[x]];
            int g = (p[0] + p[1] + p[2]) / 3;
            *dst++ = ISDataType(65535 - g * 257); // grey is ink: 0 is white
        }
        break;
    // Without bit fields in the file the masks are still 5-5-5, and the top bit of each pixel is
    // ignored.
    case 16:
        for (int x = 0; x < width; ++x) {
            uint32_t w = le16(src + 2 * x);
            *dst++ = bitfield(w, masks[0]);
            *dst++ = bitfield(w, masks[1]);
            *dst++ = bitfield(w, masks[2]);
        }
        break;
    case 24:
        for (int x = 0; x < width; ++x, src += 3) {
            *dst++ = ISDataType(src[2] * 257);
            *dst++ = ISDataType(src[1] * 257);
            *dst++ = ISDataType(src[0] * 257);
        }
        break;
    default:
        for (int x = 0; x < width; ++x, src += 4) {
            *dst++ = ISDataType(src[2] * 257);
            *dst++ = ISDataType(src[1] * 257);
            *dst++ = ISDataType(src[0] * 257);
            // Must agree with samplesperpixel, which is 3 once opaque32 is set; a fourth sample
            // would shift the later pixels and overrun the row.
            if (!opaque32)
                *dst++ = ISDataType(src[3] * 257);
        }
        break;
    }
    // Set only once the row is filled: if ReadBlock throws, the buffer is still known by the row
    // it really holds.
    currentrow = row;
    return rowbuffer;
}
