// The transfer curve of one ink: up to 13 points (input % -> output %) joined by a monotone
// cubic, applied to that ink's amount after the separation so that a press's dot gain can be
// compensated. The text form is "0:0,50:42,100:100"; presets and the command line use it.
#ifndef INKPAIR_INKCURVE_H
#define INKPAIR_INKCURVE_H

#include <memory>
#include <string>
#include <vector>
#include "imagesource/imagesource_types.h"

class InkCurve
{
public:
    struct Point
    {
        double in, out; // percent, 0..100
        bool operator==(const Point &o) const { return in == o.in && out == o.out; }
    };
    static const int MaxPoints = 13;
    typedef std::shared_ptr<const std::vector<ISDataType> > Table;

    // The identity: 0:0 and 100:100.
    InkCurve();

    // Replaces the points when they form a curve; otherwise returns why not (the curve is
    // unchanged) and the empty string when they were taken.
    std::string SetPoints(const std::vector<Point> &points);
    // The same for the text form; the message names the fault, e.g. "inputs must increase:
    // 50 after 60".
    std::string Parse(const std::string &text);
    // Why these points are not a curve, or the empty string.
    static std::string Check(const std::vector<Point> &points);

    const std::vector<Point> &Points() const { return points; }
    std::string ToString() const;
    // Exactly the two end points at 0 and 100: every amount passes unchanged.
    bool IsIdentity() const;
    // The output percent at an input percent (clamped to 0..100).
    double Evaluate(double in) const;
    // Amount (0..65535, 65535 full ink) to amount, for every amount; shared between the
    // copies of a chain.
    Table GetTable() const;

    bool operator==(const InkCurve &o) const { return points == o.points; }
    bool operator!=(const InkCurve &o) const { return !(*this == o); }

private:
    void MakeSlopes();
    std::vector<Point> points;
    std::vector<double> slopes; // the tangent at each point
    mutable Table table;
};

#endif
