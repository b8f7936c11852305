// Colours of inks defined by how they look printed: CIE Lab (D50) from sRGB, the press's
// nearest C, M, Y mix (K = 0) for such an ink, and the conversions the overprint preview
// computes in.
#ifndef INKPAIR_INKMATCH_H
#define INKPAIR_INKMATCH_H

class CMSProfile;

struct InkMatch
{
    unsigned short cmy[3]; // 0..65535
    double deltae;         // CIEDE2000 between the press's colour of cmy and the ink's Lab
};

// The C, M, Y (K = 0) whose colour through the press profile (a CMYK profile; relative
// colorimetric, as lcms converts it to Lab D50) is nearest lab by CIEDE2000: a coarse grid,
// then a pattern search from its best few points down to single 16-bit steps. Throws a
// C-string message when the profile cannot be converted to Lab.
InkMatch match_lab_ink(CMSProfile &press, const double lab[3]);

// The press's Lab D50 of a CMYK value (0..65535 each), as match_lab_ink measures it.
bool press_lab(CMSProfile &press, const unsigned short cmyk[4], double lab[3]);

// CIE Lab D50 of an 8-bit sRGB colour (lcms's built-in sRGB, relative colorimetric).
void srgb_to_lab(int red, int green, int blue, double lab[3]);
// The same for 16-bit values.
void srgb16_to_lab(unsigned short red, unsigned short green, unsigned short blue, double lab[3]);

// Lab D50 to XYZ relative to the D50 white (Y of white = 1) and back.
void lab_to_xyz(const double lab[3], double xyz[3]);
void xyz_to_lab(const double xyz[3], double lab[3]);

#endif
