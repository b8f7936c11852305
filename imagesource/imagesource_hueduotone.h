// The duotone separation with the hue rotation in one pass: RGB(A) rows straight to the colour
// and black ink amounts, the same numbers as ImageSource_HSV, ImageSource_HueRotate,
// ImageSource_HSVToRGB and ImageSource_DuoTone one after the other, without their rows between.
#ifndef INKPAIR_IMAGESOURCE_HUEDUOTONE_H
#define INKPAIR_IMAGESOURCE_HUEDUOTONE_H

#include "imagesource/imagesource.h"
#include "imagesource/tonecurve.h"

class DuoToneSettings;

class ImageSource_HueDuoTone : public ImageSource
{
public:
    // The per-pixel code: the baseline runs on every x86-64 processor, the other needs AVX2.
    // Automatic takes the fastest the processor offers; a kernel it lacks falls back to the
    // baseline.
    enum Kernel { KERNEL_AUTOMATIC, KERNEL_BASELINE, KERNEL_AVX2 };

    // Takes ownership of the upstream once constructed; throws on anything but RGB(A),
    // leaving the upstream with the caller. The settings are copied.
    ImageSource_HueDuoTone(ImageSource *upstream, const DuoToneSettings &settings,
                           Kernel kernel = KERNEL_AUTOMATIC);
    ~ImageSource_HueDuoTone() override;
    ISDataType *GetRow(int row) override;

    static bool KernelAvailable(Kernel kernel);
    Kernel GetKernel() const { return kernel; }

    // Which hue units a rotation in degrees adds, folded into one turn as the hue rotation
    // stage folds it.
    static int HueOffset(int rotation);

private:
    ImageSource *source;
    Kernel kernel;
    int offset;
    int stride; // the upstream's samples per pixel, as it was at construction
    // 0: RGB (any extra samples ignored); 1: RGB + alpha, flattened onto white; 2: alpha
    // among more than four samples, where the staged stages hand the flattener a zero
    // coverage from a sample they never fill: every pixel black.
    int alphamode;
    ToneCurve::Table colourcurve;
    ToneCurve::Table greycurve;
};

#endif
