// An amplitude-modulated halftone: each plate (sample) of the upstream, 65535 full ink,
// becomes 0 or 65535 through a round-dot screen of its own angle at the given ruling. The
// thresholds are the rank of each point of the screen cell, so a flat tint gives as much ink
// as it asks for. Every pixel depends only on its position and its own amount: any band of
// rows can be screened on any thread with the same result.
#ifndef INKPAIR_IMAGESOURCE_AMSCREEN_H
#define INKPAIR_IMAGESOURCE_AMSCREEN_H

#include <vector>
#include "imagesource/imagesource.h"

class ImageSource_AMScreen : public ImageSource
{
public:
    // lpi is the ruling in lines per inch at the upstream's horizontal resolution, which must
    // be at least 4 times lpi; angles holds a screen angle in degrees per sample. Owns the
    // upstream once constructed.
    ImageSource_AMScreen(ImageSource *upstream, double lpi, const std::vector<double> &angles);
    ~ImageSource_AMScreen() override;
    ISDataType *GetRow(int row) override;

    // The rank (0..65534) of a point of the cell, u and v from -1 to 1 across it.
    static int Threshold(double u, double v);
    // Why no screen can be made at this resolution and ruling, or null.
    static const char *CheckRuling(double resolution, double lpi);
private:
    ImageSource *source;
    struct Plate
    {
        double ux, uy, vx, vy; // cell coordinates per pixel step
    };
    std::vector<Plate> plates;
};

#endif
