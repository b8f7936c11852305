// The search for the press mix of a Lab ink and the Lab conversions around it, through lcms.
#include "cms/inkmatch.h"

#include <algorithm>
#include <cmath>
#include <lcms2.h>
#include <vector>
#include "cms/cmsprofile.h"
#include "support/i18n.h"

namespace
{

// A mix of cyan, magenta and yellow, each 0 to 65535, with its CIEDE2000 distance from the wanted
// Lab colour. The distance means nothing until Measure::Rate has filled it in.
struct Candidate
{
    int cmy[3];
    double deltae;
};

// Owns one lcms transform from a device profile to Lab doubles. The transform stays null when
// either profile is missing or lcms refuses the pair, so users test it before converting.
class LabTransform
{
public:
    LabTransform(cmsHPROFILE from, cmsUInt32Number format)
    {
        cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
        if (lab && from)
            transform = cmsCreateTransform(from, format, lab, TYPE_Lab_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, 0);
        // The finished transform no longer needs the Lab profile. The source profile stays open
        // because it belongs to the caller.
        if (lab)
            cmsCloseProfile(lab);
    }
    ~LabTransform()
    {
        if (transform)
            cmsDeleteTransform(transform);
    }
    cmsHTRANSFORM transform = nullptr;
};

// Rates ink mixes against one Lab target, keeping a single press transform for the whole search.
class Measure
{
public:
    Measure(CMSProfile &press, const double lab[3]) : lcms(press.GetHandle(), TYPE_CMYK_16)
    {
        if (!lcms.transform)
            throw N_("The press profile can't be converted to Lab");
        target.L = lab[0];
        target.a = lab[1];
        target.b = lab[2];
    }
    // Fills in the differences of every candidate.
    void Rate(std::vector<Candidate> &candidates)
    {
        std::vector<cmsUInt16Number> in(candidates.size() * 4);
        std::vector<cmsCIELab> out(candidates.size());
        for (size_t i = 0; i < candidates.size(); ++i) {
            for (int c = 0; c < 3; ++c)
                in[i * 4 + c] = cmsUInt16Number(candidates[i].cmy[c]);
            // Black stays at zero: the search covers only the three chromatic inks.
            in[i * 4 + 3] = 0;
        }
        cmsDoTransform(lcms.transform, in.data(), out.data(), cmsUInt32Number(candidates.size()));
        for (size_t i = 0; i < candidates.size(); ++i)
            candidates[i].deltae = cmsCIE2000DeltaE(&target, &out[i], 1.0, 1.0, 1.0);
    }
private:
    LabTransform lcms;
    cmsCIELab target;
};

int clamp16(int v)
{
    // Without the clamp a step past full ink would wrap in Rate's 16-bit cast: 65535 + 2730 =
    // 68265 would become 2729, almost no ink.
    return v < 0 ? 0 : v > 65535 ? 65535 : v;
}

// Moves to the best of the 26 neighbours at the current step while one is better, halving
// the step when none is, down to single steps.
Candidate refine(Measure &measure, Candidate best, int step)
{
    std::vector<Candidate> around;
    while (step >= 1) {
        around.clear();
        for (int dc = -1; dc <= 1; ++dc)
            for (int dm = -1; dm <= 1; ++dm)
                for (int dy = -1; dy <= 1; ++dy) {
                    if (!dc && !dm && !dy)
                        continue;
                    // At the edge of the range clamping can yield the current best again, or the
                    // same neighbour twice. Neither can cause an endless loop, since only a
                    // strictly smaller difference counts as a move.
                    Candidate c = {{clamp16(best.cmy[0] + dc * step),
                                    clamp16(best.cmy[1] + dm * step),
                                    clamp16(best.cmy[2] + dy * step)}, 0.0};
                    around.push_back(c);
                }
        measure.Rate(around);
        const Candidate *better = nullptr;
        for (const Candidate &c : around)
            if (c.deltae < (better ? better->deltae : best.deltae))
                better = &c;
        // A move keeps the step, so a long slope is followed at full stride. From 2730 the steps
        // run 1365, 682, 341 and so on to 1, and halving 1 gives 0, which ends the loop.
        if (better)
            best = *better;
        else
            step /= 2;
    }
    return best;
}

}

// Rates a coarse grid over the CMY cube, then refines the four best points and keeps the closest
// result. An ink outside the press gamut still gets a mix; the returned deltae tells how far off
// it is. Throws when the press profile can't be converted to Lab.
InkMatch match_lab_ink(CMSProfile &press, const double lab[3])
{
    Measure measure(press, lab);
    const int steps = 12;
    std::vector<Candidate> grid;
    // 13 levels per ink make 2197 mixes. Multiplying before dividing makes the last level exactly
    // 65535; 12 times the rounded spacing of 5461 would stop at 65532.
    for (int c = 0; c <= steps; ++c)
        for (int m = 0; m <= steps; ++m)
            for (int y = 0; y <= steps; ++y)
                grid.push_back(Candidate{{c * 65535 / steps, m * 65535 / steps, y * 65535 / steps}, 0.0});
    // The sort below compares these differences, which are all 0.0 until now.
    measure.Rate(grid);
    // CIEDE2000 over a press gamut has local minima: a few starts guard against them.
    std::partial_sort(grid.begin(), grid.begin() + 4, grid.end(),
                      [](const Candidate &a, const Candidate &b) { return a.deltae < b.deltae; });
    // Starts at half the grid spacing, 5461 / 2 = 2730, as the neighbours a full spacing away are
    // already rated.
    Candidate best = refine(measure, grid[0], 65535 / steps / 2);
    for (int i = 1; i < 4; ++i) {
        Candidate other = refine(measure, grid[size_t(i)], 65535 / steps / 2);
        if (other.deltae < best.deltae)
            best = other;
    }
    InkMatch match;
    for (int c = 0; c < 3; ++c)
        match.cmy[c] = (unsigned short)best.cmy[c];
    match.deltae = best.deltae;
    return match;
}

// Returns false and leaves lab untouched when no transform can be made, where Measure throws. Each
// call builds its own transform, which is costly in a long loop.
bool press_lab(CMSProfile &press, const unsigned short cmyk[4], double lab[3])
{
    LabTransform lcms(press.GetHandle(), TYPE_CMYK_16);
    if (!lcms.transform)
        return false;
    cmsCIELab out;
    cmsDoTransform(lcms.transform, cmyk, &out, 1);
    lab[0] = out.L;
    lab[1] = out.a;
    lab[2] = out.b;
    return true;
}

void srgb16_to_lab(unsigned short red, unsigned short green, unsigned short blue, double lab[3])
{
    // One transform for every call (an ink list holds dozens); without lcms's one-pixel
    // cache it may be run by several threads at once.
    struct SRGB
    {
        SRGB()
        {
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            cmsHPROFILE labprofile = cmsCreateLab4Profile(cmsD50_xyY());
            if (srgb && labprofile)
                transform = cmsCreateTransform(srgb, TYPE_RGB_16, labprofile, TYPE_Lab_DBL,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
            if (srgb)
                cmsCloseProfile(srgb);
            if (labprofile)
                cmsCloseProfile(labprofile);
        }
        ~SRGB()
        {
            if (transform)
                cmsDeleteTransform(transform);
        }
        cmsHTRANSFORM transform = nullptr;
    };
    // Built on the first call; C++ makes other threads wait until the constructor is done.
    static SRGB shared;
    cmsUInt16Number in[3] = {red, green, blue};
    // White is the answer when the transform could not be created.
    cmsCIELab out = {100.0, 0.0, 0.0};
    if (shared.transform)
        cmsDoTransform(shared.transform, in, &out, 1);
    lab[0] = out.L;
    lab[1] = out.a;
    lab[2] = out.b;
}

void srgb_to_lab(int red, int green, int blue, double lab[3])
{
    // Multiplying by 257 spreads 0..255 over the full 16 bits: 255 becomes 65535 and 128 becomes
    // 32896. Values outside 0..255 would wrap in the cast.
    srgb16_to_lab((unsigned short)(red * 257), (unsigned short)(green * 257),
                  (unsigned short)(blue * 257), lab);
}

void lab_to_xyz(const double lab[3], double xyz[3])
{
    cmsCIELab in = {lab[0], lab[1], lab[2]};
    cmsCIEXYZ out;
    cmsLab2XYZ(cmsD50_XYZ(), &out, &in);
    // Relative to the white's Y of 1 in each channel: the white maps to (1, 1, 1).
    const cmsCIEXYZ *white = cmsD50_XYZ();
    xyz[0] = out.X / white->X;
    xyz[1] = out.Y / white->Y;
    xyz[2] = out.Z / white->Z;
}

// Inverse of lab_to_xyz: takes XYZ relative to the D50 white and scales each channel back first,
// so (1, 1, 1) gives L 100, a 0, b 0.
void xyz_to_lab(const double xyz[3], double lab[3])
{
    const cmsCIEXYZ *white = cmsD50_XYZ();
    cmsCIEXYZ in = {xyz[0] * white->X, xyz[1] * white->Y, xyz[2] * white->Z};
    cmsCIELab out;
    cmsXYZ2Lab(cmsD50_XYZ(), &out, &in);
    lab[0] = out.L;
    lab[1] = out.a;
    lab[2] = out.b;
}
