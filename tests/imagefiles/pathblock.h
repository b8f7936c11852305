// Photoshop image-resource blocks with paths, made for the clip path and PDF writer tests.
#ifndef INKPAIR_PATHBLOCK_H
#define INKPAIR_PATHBLOCK_H

#include <string>
#include <vector>
#include "tests/imagefiles/imagefixtures.h"

// A point as fractions of the image's width (x) and height (y), from the top left.
struct PathPoint
{
    double x, y;
};

// Closed subpaths of corner knots (each control point on its anchor); open ones when
// open is set.
struct PathSpec
{
    std::string name;
    std::vector<std::vector<PathPoint> > subpaths;
    bool open = false;
    bool startsfilled = false; // the initial fill record says every pixel starts filled
};

// A resource block holding the paths (ids 2000 on) and, when clipname is not empty, the
// clipping path resource (2999) naming one of them.
inline Bytes path_block(const std::vector<PathSpec> &paths, const std::string &clipname = "")
{
    Bytes out;
    auto put16 = [](Bytes &b, unsigned v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    };
    auto put32 = [](Bytes &b, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(uint8_t(v >> s));
    };
    auto resource = [&](unsigned id, const std::string &name, const Bytes &data) {
        out.insert(out.end(), {'8', 'B', 'I', 'M'});
        put16(out, id);
        out.push_back(uint8_t(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        if ((name.size() + 1) % 2)
            out.push_back(0);
        put32(out, uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() % 2)
            out.push_back(0);
    };
    unsigned id = 2000;
    for (const PathSpec &p : paths) {
        Bytes data;
        auto record = [&](unsigned selector, const Bytes &body) {
            put16(data, selector);
            Bytes b = body;
            b.resize(24, 0);
            data.insert(data.end(), b.begin(), b.end());
        };
        record(6, {});
        Bytes fill;
        put16(fill, p.startsfilled ? 1 : 0);
        record(8, fill);
        for (const std::vector<PathPoint> &sub : p.subpaths) {
            Bytes length;
            put16(length, unsigned(sub.size()));
            record(p.open ? 3 : 0, length);
            for (const PathPoint &pt : sub) {
                Bytes knot;
                for (int i = 0; i < 3; ++i) {
                    put32(knot, uint32_t(int32_t(pt.y * 16777216.0)));
                    put32(knot, uint32_t(int32_t(pt.x * 16777216.0)));
                }
                record(p.open ? 4 : 1, knot);
            }
        }
        resource(id++, p.name, data);
    }
    if (!clipname.empty()) {
        Bytes data;
        data.push_back(uint8_t(clipname.size()));
        data.insert(data.end(), clipname.begin(), clipname.end());
        data.insert(data.end(), {0, 0, 0, 0, 0, 0}); // flatness and fill rule
        resource(2999, "", data);
    }
    return out;
}

#endif
