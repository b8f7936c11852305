// Photoshop paths are 26-byte records; a knot holds its incoming control point, the anchor
// and its outgoing control point, each as vertical then horizontal 8.24 fixed-point
// fractions of the image's height and width, measured from the top left.
#include "imagefiles/clippath.h"

#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>
#include <vector>
#include "support/debug.h"

namespace
{

enum { CLIPPING_PATH_NAME = 2999, FIRST_PATH = 2000, LAST_PATH = 2997, RECORD = 26 };
enum {
    CLOSED_LENGTH = 0, CLOSED_LINKED = 1, CLOSED_UNLINKED = 2, OPEN_LENGTH = 3,
    OPEN_LINKED = 4, OPEN_UNLINKED = 5, INITIAL_FILL = 8
};

uint16_t be16(const unsigned char *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

double fixed824(const unsigned char *p)
{
    return int32_t(be32(p)) / 16777216.0;
}

struct Resource
{
    uint16_t id;
    std::string name;
    const unsigned char *data;
    size_t size;
};

// The 8BIM resources of the block, as far as they are whole.
std::vector<Resource> resources(const unsigned char *p, size_t size)
{
    std::vector<Resource> list;
    size_t at = 0;
    while (size - at >= 12 && memcmp(p + at, "8BIM", 4) == 0) {
        Resource r;
        r.id = be16(p + at + 4);
        size_t namelength = p[at + 6];
        // The name is a Pascal string padded to an even length.
        size_t namebytes = (1 + namelength + 1) & ~size_t(1);
        if (size - at - 6 < namebytes + 4)
            break;
        r.name.assign(reinterpret_cast<const char *>(p + at + 7), namelength);
        size_t datastart = at + 6 + namebytes + 4;
        uint32_t datasize = be32(p + at + 6 + namebytes);
        if (datasize > size - datastart)
            break;
        r.data = p + datastart;
        r.size = datasize;
        list.push_back(r);
        at = datastart + datasize + (datasize & 1);
        if (at > size)
            break;
    }
    return list;
}

struct Point
{
    double x, y;
};

}

std::string clip_path_operators(const void *block, size_t size, double width, double height)
{
    if (!block)
        return std::string();
    std::vector<Resource> list = resources(static_cast<const unsigned char *>(block), size);
    std::string clipname;
    bool named = false;
    for (const Resource &r : list)
        if (r.id == CLIPPING_PATH_NAME && r.size >= 1 && size_t(r.data[0]) + 1 <= r.size) {
            clipname.assign(reinterpret_cast<const char *>(r.data + 1), r.data[0]);
            named = true;
        }
    if (!named)
        return std::string();
    const Resource *path = nullptr;
    for (const Resource &r : list)
        if (r.id >= FIRST_PATH && r.id <= LAST_PATH && r.name == clipname)
            path = &r;
    if (!path) {
        Debug[2] << "The clipping path \"" << clipname << "\" is not in the image's paths"
                 << std::endl;
        return std::string();
    }

    std::ostringstream ops;
    ops.imbue(std::locale::classic());
    ops.setf(std::ios::fixed);
    ops.precision(4);
    auto point = [&](const unsigned char *p) {
        return Point{fixed824(p + 4) * width, height - fixed824(p) * height};
    };
    bool inverted = false;
    int subpaths = 0;
    size_t records = path->size / RECORD;
    for (size_t i = 0; i < records; ++i) {
        const unsigned char *rec = path->data + i * RECORD;
        uint16_t selector = be16(rec);
        if (selector == INITIAL_FILL) {
            inverted = be16(rec + 2) == 1;
            continue;
        }
        if (selector != CLOSED_LENGTH && selector != OPEN_LENGTH)
            continue;
        size_t knots = be16(rec + 2);
        if (knots > records - i - 1)
            return std::string();
        std::vector<Point> in, anchor, out;
        for (size_t k = 0; k < knots; ++k) {
            const unsigned char *knot = path->data + (i + 1 + k) * RECORD;
            uint16_t kind = be16(knot);
            if (kind != CLOSED_LINKED && kind != CLOSED_UNLINKED && kind != OPEN_LINKED &&
                kind != OPEN_UNLINKED)
                return std::string();
            in.push_back(point(knot + 2));
            anchor.push_back(point(knot + 10));
            out.push_back(point(knot + 18));
        }
        i += knots;
        // An open subpath encloses nothing in Photoshop's clip; skip it rather than let the
        // PDF close it with a straight line.
        if (selector == OPEN_LENGTH || knots < 2)
            continue;
        ops << anchor[0].x << ' ' << anchor[0].y << " m\n";
        for (size_t k = 0; k < knots; ++k) {
            size_t next = (k + 1) % knots;
            ops << out[k].x << ' ' << out[k].y << ' ' << in[next].x << ' ' << in[next].y << ' '
                << anchor[next].x << ' ' << anchor[next].y << " c\n";
        }
        ops << "h\n";
        ++subpaths;
    }
    if (subpaths == 0)
        return std::string();
    // A path that starts with every pixel filled clips to what lies outside its shapes:
    // under the even-odd rule, a frame around the page turns the shapes inside out.
    if (inverted)
        ops << "0 0 " << width << ' ' << height << " re\n";
    return ops.str();
}
