// Proof mode 3, "Inks on paper": the two inks printed over each other on the chosen paper,
// simulated from the inks' own colours rather than through the press's CMYK. Also the
// Lab ink's press mix, which needs the application's press profile.
//
// The model, in linear light (CIE XYZ relative to the D50 white, each channel on its own):
// an ink's transmittance T is its solid colour printed on white; an amount a (0..1) of it
// passes (1 - a + a * T^(1/n))^n of the light, the Yule-Nielsen form of T^a with n = 2; the
// proof is the paper's reflectance times both inks' factors, shown through the display
// profile. Fluorescent and metallic inks reflect what this cannot describe.
#ifndef INKPAIR_INKSONPAPER_H
#define INKPAIR_INKSONPAPER_H

#include <string>

class DuoToneSettings;
class InkPair;

enum { PROOFMODE_INKS_ON_PAPER = 3 };

// "white", "natural", "cream", "kraft" (any letter case) or "L,a,b" (D50; L 0..100, a and b
// -128..128). False for anything else.
bool parse_paper(const char *text, double lab[3]);
// The named papers, in menu order, null-terminated.
extern const char *const paper_names[];

class OverprintModel
{
public:
    // Lab D50 of the paper and of each ink's solid printed on white.
    OverprintModel(const double paper[3], const double colour[3], const double black[3]);
    // The Lab of the amounts (0..1) of the colour ink and black on the paper.
    void Lab(double colour, double black, double lab[3]) const;
    static const double yule_nielsen;
private:
    double paper[3];
    double root[2][3]; // T^(1/n) of each ink and channel
};

// The model of the settings' inks on the configured paper ("Paper"): the colour ink's Lab,
// or the sRGB its C, M, Y leave on white; black as the press prints it.
OverprintModel overprint_model(InkPair &app, const DuoToneSettings &settings);

// For a Lab ink: sets its C, M, Y (K = 0) to the press's nearest mix and returns the
// remaining CIEDE2000 difference (logged at level 1). -1 for an ink without Lab, or when
// there is no press profile to search (the ink keeps its C, M, Y).
double set_lab_ink_mix(InkPair &app, DuoToneSettings &settings);

// "L,a,b" as the options and presets write it.
std::string format_lab(const double lab[3]);
bool parse_lab(const char *text, double lab[3]);

#endif
