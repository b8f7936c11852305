// EXIF's first directory: orientation and resolution.
#include "imagefiles/exif.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

struct Reader
{
    const unsigned char *p;
    size_t size;
    bool big;
    // Tests at first so that size - at can't wrap, and never forms at + n, which could. With size
    // 20, at 16 and n 8 it fails, as only 4 bytes are left. u16 and u32 check nothing, so the
    // caller must have done so.
    bool has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    unsigned u16(size_t at) const
    {
        return big ? unsigned(p[at]) << 8 | p[at + 1] : unsigned(p[at + 1]) << 8 | p[at];
    }
    uint32_t u32(size_t at) const
    {
        return big ? uint32_t(u16(at)) << 16 | u16(at + 2) : uint32_t(u16(at + 2)) << 16 | u16(at);
    }
};

const unsigned TYPE_SHORT = 3, TYPE_LONG = 4, TYPE_RATIONAL = 5;

double rational(const Reader &r, unsigned type, uint32_t count, size_t entry)
{
    if (type != TYPE_RATIONAL || count < 1)
        return 0.0;
    // Eight bytes don't fit the entry's 4-byte value field, which holds their offset from the
    // start of the block instead. 7200 over 24 gives 300; a bad offset or a zero denominator gives
    // 0.0.
    size_t at = r.u32(entry + 8);
    if (!r.has(at, 8))
        return 0.0;
    uint32_t num = r.u32(at), den = r.u32(at + 4);
    if (den == 0)
        return 0.0;
    double v = double(num) / double(den);
    return std::isfinite(v) && v > 0.0 ? v : 0.0;
}

} // namespace

bool exif_read(const unsigned char *block, size_t size, ExifInfo &info)
{
    info = ExifInfo();
    if (!block || size < 8)
        return false;
    Reader r = { block, size, false };
    if (memcmp(block, "MM", 2) == 0)
        r.big = true;
    else if (memcmp(block, "II", 2) != 0)
        return false;
    if (r.u16(2) != 42)
        return false;
    info.bigendian = r.big;
    size_t ifd = r.u32(4);
    if (!r.has(ifd, 2))
        return false;
    unsigned entries = r.u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        size_t e = ifd + 2 + size_t(i) * 12;
        // A directory cut short keeps what its whole entries gave, and the result is still true.
        // With ifd 8, entry 1 starts at 8 + 2 + 12 = 22.
        if (!r.has(e, 12))
            break;
        unsigned tag = r.u16(e), type = r.u16(e + 2);
        uint32_t count = r.u32(e + 4);
        // Gives -1 for an unusable entry, which fails both range checks below.
        auto shortvalue = [&]() -> int {
            if (count != 1)
                return -1;
            if (type == TYPE_SHORT)
                return int(r.u16(e + 8));
            if (type == TYPE_LONG)
                return int(r.u32(e + 8) & 0xffff);
            return -1;
        };
        switch (tag) {
        case 274: {
            int v = shortvalue();
            if (v >= 1 && v <= 8 && type == TYPE_SHORT) {
                info.orientation = v;
                // Counted from the byte-order mark, so after exif_read_app1 it leaves out the
                // EXIF_APP1_HEADER bytes before it. A SHORT fills the first two bytes of the value
                // field in either byte order.
                info.orientationat = e + 8;
            }
            break;
        }
        case 282:
            info.xres = rational(r, type, count, e);
            break;
        case 283:
            info.yres = rational(r, type, count, e);
            break;
        case 296: {
            int v = shortvalue();
            if (v >= 1 && v <= 3)
                info.resunit = v;
            break;
        }
        default:
            break;
        }
    }
    return true;
}

bool exif_read_app1(const unsigned char *data, size_t size, ExifInfo &info)
{
    info = ExifInfo();
    if (!data || size < EXIF_APP1_HEADER || memcmp(data, "Exif\0\0", EXIF_APP1_HEADER) != 0)
        return false;
    return exif_read(data + EXIF_APP1_HEADER, size - EXIF_APP1_HEADER, info);
}
