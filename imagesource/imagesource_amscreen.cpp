// The Euclidean round dot: round dots in the highlights, a checkerboard at half tone and
// round holes in the shadows. Its spot function is turned into thresholds through the
// distribution of its values over the cell, tabulated once.
#include "imagesource/imagesource_amscreen.h"

#include <cmath>
#include <mutex>
#include "support/i18n.h"

namespace
{

const double PI = 3.141592653589793;
const int spotbins = 8192;

// The spot value of |u|, |v| in 0..1: up to 0.5 inside the diamond |u| + |v| <= 1 (which
// fills first, from the centre), above it outside.
inline double spot(double au, double av)
{
    if (au + av <= 1.0)
        return (au * au + av * av) * 0.5;
    double a = 1.0 - au, b = 1.0 - av;
    return 1.0 - (a * a + b * b) * 0.5;
}

// cdf[i]: the share of the cell whose spot value lies below i / spotbins, as 0..65535.
struct SpotTable
{
    SpotTable() : cdf(spotbins + 1)
    {
        const int n = 2048;
        std::vector<unsigned> count(spotbins + 1, 0);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                double s = spot((i + 0.5) / n, (j + 0.5) / n);
                int bin = int(s * spotbins);
                ++count[size_t(bin < spotbins ? bin : spotbins - 1) + 1];
            }
        double total = double(n) * n, sum = 0.0;
        for (int i = 0; i <= spotbins; ++i) {
            sum += count[size_t(i)];
            cdf[size_t(i)] = sum / total;
        }
    }
    std::vector<double> cdf;
};

const SpotTable &spot_table()
{
    static SpotTable table;
    return table;
}

inline double wrap(double t)
{
    // -1..1 across the cell, the dot's centre at 0.
    return 2.0 * (t - std::floor(t)) - 1.0;
}

}

int ImageSource_AMScreen::Threshold(double u, double v)
{
    const std::vector<double> &cdf = spot_table().cdf;
    double s = spot(std::fabs(u), std::fabs(v)) * spotbins;
    int bin = int(s);
    if (bin >= spotbins)
        bin = spotbins - 1;
    if (bin < 0)
        bin = 0;
    double f = s - bin;
    double rank = cdf[size_t(bin)] + (cdf[size_t(bin) + 1] - cdf[size_t(bin)]) * f;
    int t = int(rank * 65535.0);
    return t > 65534 ? 65534 : t < 0 ? 0 : t;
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
    spot_table();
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
    const std::vector<double> &cdf = spot_table().cdf;
    const int spp = samplesperpixel;
    const double y = row + 0.5;
    for (int s = 0; s < spp; ++s) {
        const Plate &p = plates[size_t(s)];
        const double u0 = y * p.uy, v0 = y * p.vy;
        for (int x = 0; x < width; ++x) {
            ISDataType amount = src[size_t(x) * spp + s];
            ISDataType out = 0;
            if (amount == 65535)
                out = 65535;
            else if (amount) {
                // Positions from the pixel's own coordinates, never summed along the row, so a
                // pixel's threshold is the same whichever rows or pixels came before it.
                double px = x + 0.5;
                double u = wrap(u0 + px * p.ux), v = wrap(v0 + px * p.vx);
                double sv = spot(std::fabs(u), std::fabs(v)) * spotbins;
                int bin = int(sv);
                if (bin >= spotbins)
                    bin = spotbins - 1;
                double rank = cdf[size_t(bin)] + (cdf[size_t(bin) + 1] - cdf[size_t(bin)]) *
                                                     (sv - bin);
                out = amount > rank * 65535.0 ? 65535 : 0;
            }
            rowbuffer[size_t(x) * spp + s] = out;
        }
    }
    currentrow = row;
    return rowbuffer;
}
