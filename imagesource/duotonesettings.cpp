// The duotone settings record and the normalisation of its colour ink for saving.
#include "imagesource/duotonesettings.h"

// Both inks have four entries in CMYK order: the colour ink starts as full magenta with about 83%
// yellow (54612 of 65535), the black ink as full black alone.
DuoToneSettings::DuoToneSettings()
    : HueRotation(0), GreyGamma(1.0), GreyContrast(1.0), ColourGamma(1.0), ColourContrast(1.0),
      Colour(4, 0), Black(4, 0), Plate(DUOTONE_PLATE_BOTH), InkName("Ink"),
      InkFromLab(false), InkApproximate(false), InkLab{0.0, 0.0, 0.0}
{
    Colour[1] = 65535;
    Colour[2] = 54612;
    Black[3] = 65535;
}

DuoToneSettings::DuoToneSettings(const DuoToneSettings &other)
    : HueRotation(other.HueRotation), GreyGamma(other.GreyGamma),
      GreyContrast(other.GreyContrast), ColourGamma(other.ColourGamma),
      ColourContrast(other.ColourContrast), Colour(other.Colour), Black(other.Black),
      Plate(other.Plate), InkName(other.InkName), BlackCurve(other.BlackCurve),
      ColourCurve(other.ColourCurve), InkFromLab(other.InkFromLab),
      InkApproximate(other.InkApproximate),
      InkLab{other.InkLab[0], other.InkLab[1], other.InkLab[2]}
{
}

DuoToneSettings &DuoToneSettings::operator=(const DuoToneSettings &other)
{
    if (this == &other)
        return *this;
    // Both copies are made before anything changes, so a failed allocation leaves this intact.
    DeviceNValue colour(other.Colour);
    DeviceNValue black(other.Black);
    std::string name(other.InkName);
    InkCurve blackcurve(other.BlackCurve), colourcurve(other.ColourCurve);
    HueRotation = other.HueRotation;
    GreyGamma = other.GreyGamma;
    GreyContrast = other.GreyContrast;
    ColourGamma = other.ColourGamma;
    ColourContrast = other.ColourContrast;
    Plate = other.Plate;
    InkFromLab = other.InkFromLab;
    InkApproximate = other.InkApproximate;
    for (int i = 0; i < 3; ++i)
        InkLab[i] = other.InkLab[i];
    Colour.Swap(colour);
    Black.Swap(black);
    InkName.swap(name);
    BlackCurve = blackcurve;
    ColourCurve = colourcurve;
    return *this;
}

// Copying and swapping takes over the new value's count as well, which plain assignment would not
// do for a shorter one.
void DuoToneSettings::SetColour(const DeviceNValue &v)
{
    DeviceNValue copy(v);
    Colour.Swap(copy);
}

void DuoToneSettings::SetBlack(const DeviceNValue &v)
{
    DeviceNValue copy(v);
    Black.Swap(copy);
}

void DuoToneSettings::SetInkLab(const double lab[3], bool approximate)
{
    InkFromLab = true;
    InkApproximate = approximate;
    for (int i = 0; i < 3; ++i)
        InkLab[i] = lab[i];
}

// Only the flags are cleared; the numbers in InkLab stay until the next SetInkLab.
void DuoToneSettings::ClearInkLab()
{
    InkFromLab = false;
    InkApproximate = false;
}

// Scales the first three entries together so that the largest comes to about full strength,
// keeping their proportions; the fourth is left alone. An ink set from Lab is not touched.
void DuoToneSettings::NormaliseColour()
{
    if (InkFromLab)
        return;
    int m = Colour[0];
    if (Colour[1] > m)
        m = Colour[1];
    if (Colour[2] > m)
        m = Colour[2];
    int d = m / 4;
    // Below 4 there is nothing to scale up from (and d would be 0).
    if (d == 0)
        return;
    for (int i = 0; i < 3; ++i) {
        // With a largest entry of 32768, d is 8192, so 32768 becomes 65532 and 16384 becomes
        // 32766. The product stays within a 32-bit int, as 65535 * 16383 is about 1.07 billion.
        // Rounding in d can overshoot for small values: a largest entry of 7 gives d = 1 and
        // 114681, hence the clamp to 65535.
        int c = (Colour[i] * 16383) / d;
        Colour[i] = c > 65535 ? 65535 : c;
    }
}
