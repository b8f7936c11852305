// Monotone piecewise cubic Hermite interpolation (Fritsch and Carlson): the tangents are
// limited so that each piece stays between its end points, so no curve overshoots and a
// rising set of points gives a rising curve.
#include "imagesource/inkcurve.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include "support/numbertext.h"

namespace
{

// Writes at most two decimals, so 42.50 becomes 42.5, and a point set at 33.333 reads 33.33 in
// ToString's text.
std::string number_text(double v)
{
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "%.2f", v);
    // The decimal point whatever the locale: the text goes into files and command lines.
    for (char *p = buffer; *p; ++p)
        if (*p == ',')
            *p = '.';
    std::string s(buffer);
    // The two decimals put a point before any trailing zeros, so the cutting stops there and
    // 100.00 can't shrink to 1.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative such as -0.001 prints as -0.00 and has been cut to -0 by now.
    if (s == "-0")
        s = "0";
    return s;
}

// One lock serves the tables of all curves, since a mutex member would stop InkCurve being copied.
// It covers table only: points and slopes must not change while another thread evaluates the same
// curve.
std::mutex tablelock;

}

InkCurve::InkCurve() : points{{0.0, 0.0}, {100.0, 100.0}}
{
    MakeSlopes();
}

std::string InkCurve::Check(const std::vector<Point> &p)
{
    if (p.size() < 2)
        return "needs at least the points at 0 and 100";
    if (p.size() > size_t(MaxPoints))
        return "at most " + std::to_string(MaxPoints) + " points, not " + std::to_string(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        // The test is negated so that NaN, which fails both comparisons, is refused too.
        for (double v : {p[i].in, p[i].out})
            if (!(v >= 0.0 && v <= 100.0))
                return "values must lie from 0 to 100, not " + number_text(v);
        // Equal inputs are refused as well: MakeSlopes and Evaluate divide by the distance between
        // neighbours.
        if (i > 0 && !(p[i].in > p[i - 1].in))
            return "inputs must increase: " + number_text(p[i].in) + " after " +
                   number_text(p[i - 1].in);
    }
    if (p.front().in != 0.0)
        return "the first point must be at input 0, not " + number_text(p.front().in);
    if (p.back().in != 100.0)
        return "the last point must be at input 100, not " + number_text(p.back().in);
    return std::string();
}

std::string InkCurve::SetPoints(const std::vector<Point> &p)
{
    // Checked before anything is touched, so a refused set leaves points, slopes and table as they
    // were.
    std::string fault = Check(p);
    if (!fault.empty())
        return fault;
    points = p;
    MakeSlopes();
    std::lock_guard<std::mutex> hold(tablelock);
    // Dropped, not rewritten: whoever holds the old table keeps it intact, and the next GetTable
    // builds one from the new points.
    table.reset();
    return std::string();
}

std::string InkCurve::Parse(const std::string &text)
{
    std::vector<Point> p;
    size_t start = 0;
    // Empty text or a trailing comma yields an empty item, which has no colon and is refused.
    while (true) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                         : comma - start);
        size_t colon = item.find(':');
        Point point;
        if (colon == std::string::npos ||
            !parse_decimal(item.substr(0, colon).c_str(), point.in) ||
            !parse_decimal(item.substr(colon + 1).c_str(), point.out))
            return "expected points IN:OUT in percent, such as 0:0,50:42,100:100, not '" +
                   item + "'";
        p.push_back(point);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return SetPoints(p);
}

std::string InkCurve::ToString() const
{
    std::string s;
    for (const Point &p : points) {
        if (!s.empty())
            s += ',';
        s += number_text(p.in) + ":" + number_text(p.out);
    }
    return s;
}

bool InkCurve::IsIdentity() const
{
    // Points that merely lie on the diagonal, such as 0:0,50:50,100:100, don't count.
    return points.size() == 2 && points[0] == Point{0.0, 0.0} && points[1] == Point{100.0, 100.0};
}

void InkCurve::MakeSlopes()
{
    const size_t n = points.size();
    std::vector<double> secant(n - 1);
    for (size_t i = 0; i + 1 < n; ++i)
        secant[i] = (points[i + 1].out - points[i].out) / (points[i + 1].in - points[i].in);
    slopes.assign(n, 0.0);
    slopes[0] = secant[0];
    slopes[n - 1] = secant[n - 2];
    // A peak, a dip or a flat neighbour gets a level tangent, other inner points the mean of both
    // secants. For 0:0,50:42,100:100 the secants are 0.84 and 1.16, so the middle slope is 1.
    for (size_t i = 1; i + 1 < n; ++i)
        slopes[i] = secant[i - 1] * secant[i] <= 0.0 ? 0.0 : (secant[i - 1] + secant[i]) / 2.0;
    for (size_t i = 0; i + 1 < n; ++i) {
        // A flat piece stays flat only with both tangents level, and dividing by its secant is
        // impossible.
        if (secant[i] == 0.0) {
            slopes[i] = slopes[i + 1] = 0.0;
            continue;
        }
        double a = slopes[i] / secant[i], b = slopes[i + 1] / secant[i];
        // A tangent against the piece's direction would overshoot at once.
        if (a < 0.0)
            slopes[i] = a = 0.0;
        if (b < 0.0)
            slopes[i + 1] = b = 0.0;
        double h = a * a + b * b;
        // Pulls (a, b) back to a circle of radius 3, which keeps the piece monotone. With
        // 0:0,50:5,100:100 the first piece has a = 1, b = 10 and t of about 0.299, so the middle
        // slope drops from 1 to about 0.299. Slopes only shrink here, so the piece before keeps
        // its limit.
        if (h > 9.0) {
            double t = 3.0 / std::sqrt(h);
            slopes[i] = t * a * secant[i];
            slopes[i + 1] = t * b * secant[i];
        }
    }
}

double InkCurve::Evaluate(double in) const
{
    // Negated so that NaN becomes 0 as well.
    if (!(in > 0.0))
        in = 0.0;
    if (in > 100.0)
        in = 100.0;
    size_t i = 0;
    // Stops at the last piece at the latest, so points[i + 1] exists.
    while (i + 2 < points.size() && in > points[i + 1].in)
        ++i;
    const Point &p = points[i], &q = points[i + 1];
    double h = q.in - p.in;
    double t = (in - p.in) / h;
    double t2 = t * t, t3 = t2 * t;
    // Slopes are per percent while t runs from 0 to 1 across the piece, hence the factor h. For
    // 0:0,50:42,100:100 at 25 this is 5.25 + 21 - 6.25 = 20.
    double y = (2 * t3 - 3 * t2 + 1) * p.out + (t3 - 2 * t2 + t) * h * slopes[i] +
               (-2 * t3 + 3 * t2) * q.out + (t3 - t2) * h * slopes[i + 1];
    // Rounding may still step a hair beyond the neighbours' range.
    double lo = std::fmin(p.out, q.out), hi = std::fmax(p.out, q.out);
    return y < lo ? lo : y > hi ? hi : y;
}

InkCurve::Table InkCurve::GetTable() const
{
    // Held while building, so threads asking together build the table once.
    std::lock_guard<std::mutex> hold(tablelock);
    if (!table) {
        std::shared_ptr<std::vector<ISDataType> > t(new std::vector<ISDataType>(65536));
        for (int d = 0; d < 65536; ++d) {
            double y = Evaluate(d * (100.0 / 65535.0)) * (65535.0 / 100.0);
            (*t)[size_t(d)] = ISDataType(std::lround(y < 0.0 ? 0.0 : y > 65535.0 ? 65535.0 : y));
        }
        table = t;
    }
    return table;
}
