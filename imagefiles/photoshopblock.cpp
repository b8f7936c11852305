// Walks the resources of a Photoshop block ("8BIM", id, padded Pascal name, size, padded
// data) and turns the ones that hold image geometry.
#include "imagefiles/photoshopblock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include "imagefiles/exif.h"
#include "imagesource/imagesource_orient.h"
#include "support/debug.h"

namespace {

const unsigned RESOURCE_RESOLUTION = 1005;
const unsigned RESOURCE_EXIF1 = 1058;
const unsigned RESOURCE_EXIF3 = 1059;
const unsigned RESOURCE_FIRST_PATH = 2000;
const unsigned RESOURCE_LAST_PATH = 2997;
const size_t PATH_RECORD = 26;
const int32_t FIXED_ONE = 1 << 24; // path coordinates are 8.24 fixed point

uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put32(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// (u, v): horizontal and vertical fractions of the stored image; turned into those of the
// image as shown, as ImageSource_Orient::Place moves pixels. Worked in 64 bits: a point far
// outside the image stays far outside, without overflow.
void turn_point(int orientation, int32_t &u, int32_t &v)
{
    const int64_t one = FIXED_ONE, ou = u, ov = v;
    int64_t nu = ou, nv = ov;
    switch (orientation) {
    case 2: nu = one - ou; break;
    case 3: nu = one - ou; nv = one - ov; break;
    case 4: nv = one - ov; break;
    case 5: nu = ov; nv = ou; break;
    case 6: nu = one - ov; nv = ou; break;
    case 7: nu = one - ov; nv = one - ou; break;
    case 8: nu = ov; nv = one - ou; break;
    default: break;
    }
    u = int32_t(std::min<int64_t>(std::max<int64_t>(nu, INT32_MIN), INT32_MAX));
    v = int32_t(std::min<int64_t>(std::max<int64_t>(nv, INT32_MIN), INT32_MAX));
}

// A point as stored: vertical, then horizontal.
void turn_stored_point(int orientation, unsigned char *p)
{
    int32_t v = int32_t(be32(p)), u = int32_t(be32(p + 4));
    turn_point(orientation, u, v);
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(u));
}

void turn_path(int orientation, unsigned char *data, size_t size)
{
    for (size_t at = 0; at + PATH_RECORD <= size; at += PATH_RECORD) {
        unsigned char *rec = data + at;
        unsigned selector = unsigned(rec[0]) << 8 | rec[1];
        if (selector == 1 || selector == 2 || selector == 4 || selector == 5) {
            // Knot: the control point before, the anchor, the control point after.
            for (int k = 0; k < 3; ++k)
                turn_stored_point(orientation, rec + 2 + 8 * k);
        } else if (selector == 7) {
            // Clipboard: top, left, bottom, right.
            int32_t top = int32_t(be32(rec + 2)), left = int32_t(be32(rec + 6));
            int32_t bottom = int32_t(be32(rec + 10)), right = int32_t(be32(rec + 14));
            turn_point(orientation, left, top);
            turn_point(orientation, right, bottom);
            if (left > right)
                std::swap(left, right);
            if (top > bottom)
                std::swap(top, bottom);
            put32(rec + 2, uint32_t(top));
            put32(rec + 6, uint32_t(left));
            put32(rec + 10, uint32_t(bottom));
            put32(rec + 14, uint32_t(right));
        }
    }
}

void upright_exif(unsigned char *data, size_t size)
{
    ExifInfo info;
    if (!exif_read(data, size, info)) {
        // Some writers keep the APP1 signature in the resource.
        if (!exif_read_app1(data, size, info))
            return;
        data += EXIF_APP1_HEADER;
    }
    if (info.orientationat == 0)
        return;
    data[info.orientationat] = info.bigendian ? 0 : 1;
    data[info.orientationat + 1] = info.bigendian ? 1 : 0;
}

} // namespace

bool photoshop_block_orient(std::vector<unsigned char> &block, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return true;
    std::vector<unsigned char> turned(block);
    const size_t n = turned.size();
    size_t at = 0;
    bool whole = true;
    while (at < n) {
        // What cannot be walked is kept as it is, after the resources that could: the clipping
        // path is found the same way when the PDF is clipped, so it must have been turned.
        bool readable = n - at >= 7 && memcmp(&turned[at], "8BIM", 4) == 0;
        unsigned id = readable ? unsigned(turned[at + 4]) << 8 | turned[at + 5] : 0;
        size_t name = readable ? 1 + size_t(turned[at + 6]) : 0;
        name += name & 1;
        size_t head = at + 6 + name;
        readable = readable && head <= n && n - head >= 4;
        size_t size = readable ? be32(&turned[head]) : 0;
        size_t data = head + 4;
        if (!readable || size > n - data) {
            Debug[2] << "Photoshop block: resource at " << at << " cannot be read; the rest of "
                     << "the block is kept as it is" << std::endl;
            whole = false;
            break;
        }
        unsigned char *d = turned.data() + data;
        if (id >= RESOURCE_FIRST_PATH && id <= RESOURCE_LAST_PATH)
            turn_path(orientation, d, size);
        else if (id == RESOURCE_EXIF1 || id == RESOURCE_EXIF3)
            upright_exif(d, size);
        else if (id == RESOURCE_RESOLUTION && size >= 16 && ImageSource_Orient::Transposes(orientation))
            // Horizontal resolution, its unit and the width unit, then the same vertically.
            for (int i = 0; i < 8; ++i)
                std::swap(d[i], d[8 + i]);
        at = data + size + (size & 1);
    }
    block.swap(turned);
    return whole;
}
