// The 65536-entry table that shapes one ink amount of the duotone separation (gamma, then
// contrast). Tables are shared: the chain copies of a parallel render and previews rebuilt
// with unchanged values use the one already computed.
#ifndef INKPAIR_TONECURVE_H
#define INKPAIR_TONECURVE_H

#include <memory>
#include <vector>
#include "imagesource/imagesource_types.h"

class ToneCurve
{
public:
    typedef std::shared_ptr<const std::vector<ISDataType> > Table;
    // The table for these values, computed on the first request; safe on any thread. The
    // last few tables asked for are kept.
    static Table Get(double gamma, double contrast);
    // One entry: (d / 65535) ^ gamma scaled back to 16 bits keeping the low 16 bits, times
    // the contrast, saturating at full ink.
    static ISDataType Amount(int d, double gamma, double contrast);
};

#endif
