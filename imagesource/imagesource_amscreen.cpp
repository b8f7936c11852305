// The Euclidean round dot: round dots in the highlights, a checkerboard at half tone and
// round holes in the shadows. The cell is a 256 x 256 table whose entries are the ranks of
// the spot function's values, so every level of ink covers exactly its share of the cell;
// the position of a pixel in the cell is kept in fixed point, so stepping along a row adds
// exactly what the pixel's own coordinates give.
#include "imagesource/imagesource_amscreen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include "support/i18n.h"

namespace
{

const double PI = 3.141592653589793;
const int cellbits = 8;
const int cellsize = 1 << cellbits;

// The spot value of |u|, |v| in 0..1: up to 0.5 inside the diamond |u| + |v| <= 1 (which
// fills first, from the centre), above it outside.
double spot(double au, double av)
{
    if (au + av <= 1.0)
        return (au * au + av * av) * 0.5;
    double a = 1.0 - au, b = 1.0 - av;
    return 1.0 - (a * a + b * b) * 0.5;
}

double cell_coordinate(int i)
{
    // -1..1 across the cell, the dot's centre at 0.
    return (i + 0.5) * 2.0 / cellsize - 1.0;
}

struct CellTable
{
    CellTable() : rank(size_t(cellsize) * cellsize)
    {
        std::vector<std::pair<double, int> > order;
        order.reserve(rank.size());
        for (int j = 0; j < cellsize; ++j)
            for (int i = 0; i < cellsize; ++i) {
                double au = std::fabs(cell_coordinate(i)), av = std::fabs(cell_coordinate(j));
                // Ties broken by position, so the table is the same on every machine.
                order.emplace_back(spot(au, av), j * cellsize + i);
            }
        std::sort(order.begin(), order.end());
        for (size_t r = 0; r < order.size(); ++r)
            rank[size_t(order[r].second)] = uint16_t(r);
    }
    std::vector<uint16_t> rank; // row v, column u
};

const CellTable &cell_table()
{
    static CellTable table;
    return table;
}

// Cell units in 32.32 fixed point.
int64_t fixed(double cells)
{
    return int64_t(std::llround(cells * 4294967296.0));
}

}

int ImageSource_AMScreen::Threshold(double u, double v)
{
    auto index = [](double t) {
        int i = int(std::floor((t + 1.0) * 0.5 * cellsize));
        return i < 0 ? 0 : i >= cellsize ? cellsize - 1 : i;
    };
    return cell_table().rank[size_t(index(v)) * cellsize + size_t(index(u))];
}

const char *ImageSource_AMScreen::CheckRuling(double resolution, double lpi)
{
    if (!(lpi > 0.0))
        return N_("The screen ruling must be above 0 lines per inch");
    if (!(resolution >= 4.0 * lpi))
        return N_("The output resolution must be at least 4 times the screen ruling");
    return nullptr;
}

ImageSource_AMScreen::ImageSource_AMScreen(ImageSource *upstream, double lpi,
                                           const std::vector<double> &angles)
    : ImageSource(upstream), source(nullptr)
{
    double res = upstream->xres > 0.0 ? upstream->xres : 72.0;
    if (const char *fault = CheckRuling(res, lpi))
        throw fault;
    if (int(angles.size()) < samplesperpixel)
        throw N_("The screen needs an angle for every plate");
    cell_table();
    // One cell is res / lpi pixels across; u runs along the screen's angle, v across it,
    // with y downwards as the rows go, so that angles read as on the printed page.
    double cells = lpi / res;
    for (int s = 0; s < samplesperpixel; ++s) {
        double a = angles[size_t(s)] * PI / 180.0;
        Plate p;
        p.ux = std::cos(a) * cells;
        p.uy = -std::sin(a) * cells;
        p.vx = std::sin(a) * cells;
        p.vy = std::cos(a) * cells;
        plates.push_back(p);
    }
    type = IS_TYPE_DEVICEN;
    embeddedprofile = nullptr;
    source = upstream;
    MakeRowBuffer();
}

ImageSource_AMScreen::~ImageSource_AMScreen()
{
    delete source;
}

ISDataType *ImageSource_AMScreen::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    const ISDataType *src = source->GetRow(row);
    const uint16_t *rank = cell_table().rank.data();
    const int spp = samplesperpixel;
    const int shift = 32 - cellbits;
    const uint32_t mask = cellsize - 1;
    for (int s = 0; s < spp; ++s) {
        const Plate &p = plates[size_t(s)];
        const int64_t dux = fixed(p.ux), dvx = fixed(p.vx);
        // Pixel centres; integer sums are exact, so the position reached by stepping is the
        // pixel's own.
        int64_t u = fixed((row + 0.5) * p.uy) + dux / 2;
        int64_t v = fixed((row + 0.5) * p.vy) + dvx / 2;
        const ISDataType *in = src + s;
        ISDataType *out = rowbuffer + s;
        for (int x = 0; x < width; ++x, u += dux, v += dvx) {
            uint32_t i = uint32_t(uint64_t(u) >> shift) & mask;
            uint32_t j = uint32_t(uint64_t(v) >> shift) & mask;
            unsigned amount = in[size_t(x) * spp];
            bool ink = amount > rank[(j << cellbits) | i] || amount == 65535;
            out[size_t(x) * spp] = ink ? 65535 : 0;
        }
    }
    currentrow = row;
    return rowbuffer;
}
