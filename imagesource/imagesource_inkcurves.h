// Applies the two inks' transfer curves to the separation's amounts (colour, then black), so
// that every output built on the amounts (the CMYK file, the plates, the PDF, the preview and
// its display table, the proof and the ink readout) carries them.
#ifndef INKPAIR_IMAGESOURCE_INKCURVES_H
#define INKPAIR_IMAGESOURCE_INKCURVES_H

#include "imagesource/imagesource.h"
#include "imagesource/inkcurve.h"

class ImageSource_InkCurves : public ImageSource
{
public:
    // Owns the upstream once constructed; it must deliver at least two samples per pixel
    // (further samples pass unchanged).
    ImageSource_InkCurves(ImageSource *upstream, const InkCurve &colour, const InkCurve &black);
    ~ImageSource_InkCurves() override;
    ISDataType *GetRow(int row) override;
private:
    ImageSource *source;
    InkCurve::Table colour;
    InkCurve::Table black;
};

#endif
