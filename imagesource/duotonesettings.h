// The parameters of a duotone: hue rotation, gamma and contrast of the two ink amounts, the
// two inks as CMYK and the colour ink's name. The main window edits this record; chains are
// built from it.
#ifndef INKPAIR_DUOTONESETTINGS_H
#define INKPAIR_DUOTONESETTINGS_H

#include <string>
#include "imagesource/devicenvalue.h"
#include "imagesource/inkcurve.h"

// Which inks the CMYK stage lets through: a plate view shows one ink alone. Files are always
// written with both.
enum
{
    DUOTONE_PLATE_BOTH = 0,
    DUOTONE_PLATE_BLACK = 1,
    DUOTONE_PLATE_COLOUR = 2
};

class DuoToneSettings
{
public:
    DuoToneSettings();
    DuoToneSettings(const DuoToneSettings &other);
    // Copies the inks whole, whatever their counts.
    DuoToneSettings &operator=(const DuoToneSettings &other);

    int GetHueRotation() const { return HueRotation; }
    void SetHueRotation(int degrees) { HueRotation = degrees; }
    double GetGreyGamma() const { return GreyGamma; }
    void SetGreyGamma(double g) { GreyGamma = g; }
    double GetGreyContrast() const { return GreyContrast; }
    void SetGreyContrast(double c) { GreyContrast = c; }
    double GetColourGamma() const { return ColourGamma; }
    void SetColourGamma(double g) { ColourGamma = g; }
    double GetColourContrast() const { return ColourContrast; }
    void SetColourContrast(double c) { ColourContrast = c; }

    int GetPlate() const { return Plate; }
    // Values other than the three plates mean both inks.
    void SetPlate(int plate) { Plate = plate; }

    DeviceNValue &GetColour() { return Colour; }
    const DeviceNValue &GetColour() const { return Colour; }
    DeviceNValue &GetBlack() { return Black; }
    const DeviceNValue &GetBlack() const { return Black; }
    // Replace the ink whole (count included), unlike DeviceNValue's own assignment.
    void SetColour(const DeviceNValue &v);
    void SetBlack(const DeviceNValue &v);
    // The colour ink's name, as a two-plate file names its plate.
    const std::string &GetInkName() const { return InkName; }
    void SetInkName(const std::string &name) { InkName = name; }
    // An ink defined by how it looks printed (CIE Lab, D50): its C, M and Y are the press's
    // nearest mix, set by whoever knows the press (set_lab_ink), and are used as they are.
    // approximate: the ink (fluorescent, metallic) cannot be shown from its colour alone.
    void SetInkLab(const double lab[3], bool approximate = false);
    // Back to an ink given by its C, M and Y (a picked colour).
    void ClearInkLab();
    bool HasInkLab() const { return InkFromLab; }
    const double *GetInkLab() const { return InkLab; }
    bool IsInkApproximate() const { return InkFromLab && InkApproximate; }

    // The transfer curves of the two inks, applied to their amounts after the separation.
    const InkCurve &GetBlackCurve() const { return BlackCurve; }
    void SetBlackCurve(const InkCurve &c) { BlackCurve = c; }
    const InkCurve &GetColourCurve() const { return ColourCurve; }
    void SetColourCurve(const InkCurve &c) { ColourCurve = c; }
    // Either curve changes amounts.
    bool HasCurves() const { return !BlackCurve.IsIdentity() || !ColourCurve.IsIdentity(); }

    // Scales the colour ink so its strongest of C, M and Y is (nearly) full ink, keeping
    // their proportions; K is untouched. An ink with no C, M or Y to speak of (white) is
    // left as it is, and so is a Lab ink: its mix is its solid colour.
    void NormaliseColour();

    int HueRotation;
    double GreyGamma;
    double GreyContrast;
    double ColourGamma;
    double ColourContrast;
    DeviceNValue Colour;
    DeviceNValue Black;
    int Plate;
    std::string InkName;
    InkCurve BlackCurve;
    InkCurve ColourCurve;
    bool InkFromLab;
    bool InkApproximate;
    double InkLab[3];
};

#endif
