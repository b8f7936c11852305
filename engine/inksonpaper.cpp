// The overprint model, named papers and the Lab ink's mix.
#include "engine/inksonpaper.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <glib.h>
#include "cms/cmsprofile.h"
#include "cms/inkmatch.h"
#include "cms/profilemanager.h"
#include "engine/inkpair.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_types.h"
#include "support/debug.h"
#include "support/numbertext.h"

namespace
{

// Computes the Lab colour that two overprinted inks show on a chosen paper. overprint_model
// gathers three Lab values from the configuration, the settings and the press profile; the
// constructor turns them into XYZ and roots once, so that each later Lab call needs just powers
// and products. set_lab_ink_mix serves the press instead: it stores the C, M, Y found for a Lab
// ink in the settings.
struct NamedPaper
{
    const char *name;
    double lab[3];
};

// Typical measured values of such stock (D50).
const NamedPaper papers[] = {
    {"white", {95.0, 0.0, -2.0}},
    {"natural", {92.0, 0.5, 6.0}},
    {"cream", {90.0, 1.5, 12.0}},
    {"kraft", {62.0, 8.0, 26.0}},
};

}

// Repeats the names in papers, in the same order. parse_paper searches papers, so a new paper has
// to be entered in both.
const char *const paper_names[] = {"white", "natural", "cream", "kraft", nullptr};

const double OverprintModel::yule_nielsen = 2.0;

bool parse_lab(const char *text, double lab[3])
{
    if (!text)
        return false;
    // Parsed into a local first, so lab stays untouched on failure; overprint_model relies on this
    // to keep its white default.
    double v[3];
    if (!parse_decimal_list(text, 3, v))
        return false;
    if (v[0] < 0.0 || v[0] > 100.0 || std::fabs(v[1]) > 128.0 || std::fabs(v[2]) > 128.0)
        return false;
    for (int i = 0; i < 3; ++i)
        lab[i] = v[i];
    return true;
}

std::string format_lab(const double lab[3])
{
    // Two decimals are kept: 41.237,-8.5,0 becomes 41.24,-8.50,0.00, so a Lab ink saved in a
    // preset comes back rounded to hundredths.
    char text[96];
    snprintf(text, sizeof(text), "%.2f,%.2f,%.2f", lab[0], lab[1], lab[2]);
    return text;
}

bool parse_paper(const char *text, double lab[3])
{
    if (!text)
        return false;
    for (const NamedPaper &p : papers)
        if (g_ascii_strcasecmp(text, p.name) == 0) {
            for (int i = 0; i < 3; ++i)
                lab[i] = p.lab[i];
            return true;
        }
    return parse_lab(text, lab);
}

OverprintModel::OverprintModel(const double paperlab[3], const double colour[3],
                               const double black[3])
{
    lab_to_xyz(paperlab, paper);
    const double *inks[2] = {colour, black};
    for (int i = 0; i < 2; ++i) {
        double t[3];
        lab_to_xyz(inks[i], t);
        // A channel below zero is clipped first, since pow of a negative base with a fractional
        // exponent gives NaN. A T of 0.25 is stored as 0.5.
        for (int c = 0; c < 3; ++c)
            root[i][c] = std::pow(t[c] > 0.0 ? t[c] : 0.0, 1.0 / yule_nielsen);
    }
}

void OverprintModel::Lab(double colour, double black, double lab[3]) const
{
    double amount[2] = {colour, black};
    double xyz[3];
    for (int c = 0; c < 3; ++c) {
        double r = paper[c];
        // Amount 0 gives the factor 1 and amount 1 gives T back. With root 0.5, half coverage
        // gives (0.5 + 0.5 * 0.5)^2 = 0.5625. Amounts are not clamped here, so the caller keeps
        // them within 0..1.
        for (int i = 0; i < 2; ++i)
            r *= std::pow(1.0 - amount[i] + amount[i] * root[i][c], yule_nielsen);
        xyz[c] = r;
    }
    xyz_to_lab(xyz, lab);
}

OverprintModel overprint_model(InkPair &app, const DuoToneSettings &settings)
{
    double paper[3] = {95.0, 0.0, -2.0};
    char *text = app.profilemanager.GetStringCopy("Paper");
    if (text && *text && !parse_paper(text, paper))
        Debug[1] << "Error: the paper \"" << text << "\" is neither a named paper nor L,a,b; "
                 << "white paper is shown" << std::endl;
    free(text);

    double colour[3];
    const DeviceNValue &ink = settings.GetColour();
    // The measured Lab wins. Otherwise C, M, Y are inverted into 16-bit sRGB, 65535,0,0 becoming
    // 0,65535,65535; the fourth channel is not used.
    if (settings.HasInkLab())
        for (int i = 0; i < 3; ++i)
            colour[i] = settings.GetInkLab()[i];
    else
        srgb16_to_lab((unsigned short)(65535 - ink[0]), (unsigned short)(65535 - ink[1]),
                      (unsigned short)(65535 - ink[2]), colour);

    // Black as the press prints it; a neutral dark grey when there is no press to ask.
    double black[3] = {18.0, 0.0, 0.0};
    std::unique_ptr<CMSProfile> press(app.profilemanager.GetProfile(CM_ROLE_DEFAULTCMYK));
    const DeviceNValue &k = settings.GetBlack();
    unsigned short cmyk[4] = {k[0], k[1], k[2], k[3]};
    if (!press || press->GetColourSpace() != IS_TYPE_CMYK || !press_lab(*press, cmyk, black))
        Debug[2] << "Warning: no press profile for the black ink's colour on paper" << std::endl;
    return OverprintModel(paper, colour, black);
}

double set_lab_ink_mix(InkPair &app, DuoToneSettings &settings)
{
    // No colour difference is negative, so -1 cannot be mistaken for a result, while 0 means an
    // exact match.
    if (!settings.HasInkLab())
        return -1.0;
    std::unique_ptr<CMSProfile> press(app.profilemanager.GetProfile(CM_ROLE_DEFAULTCMYK));
    if (!press || press->GetColourSpace() != IS_TYPE_CMYK) {
        Debug[1] << "Error: no press profile to find the mix of the Lab ink "
                 << format_lab(settings.GetInkLab()) << std::endl;
        return -1.0;
    }
    InkMatch match = match_lab_ink(*press, settings.GetInkLab());
    DeviceNValue mix(4);
    for (int i = 0; i < 3; ++i)
        mix[i] = match.cmy[i];
    mix[3] = 0;
    settings.SetColour(mix);
    char difference[32];
    snprintf(difference, sizeof(difference), "%.2f", match.deltae);
    Debug[1] << "Lab ink " << format_lab(settings.GetInkLab()) << ": C,M,Y " << match.cmy[0]
             << "," << match.cmy[1] << "," << match.cmy[2]
             << " on the press, remaining difference " << difference << " (CIEDE2000)"
             << std::endl;
    return match.deltae;
}
