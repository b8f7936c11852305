/*
 * Holds the tone settings as rows of data, each joining its limits and texts to a getter and a
 * setter, so that lookup, parsing, formatting and reset work from the row with no case for a
 * particular setting. Text passes through parse_setting, which checks form and range, before its
 * value reaches a row's setter; the setters here check no range themselves. The ink amount
 * conversions at the end stand apart from the table.
 */
#include "engine/settingstable.h"

#include <cmath>
#include <cstring>
#include <glib.h>
#include "imagesource/duotonesettings.h"
#include "support/i18n.h"
#include "support/numbertext.h"

namespace
{

double get_hue(const DuoToneSettings &s) { return s.GetHueRotation(); }
// The cast drops a fraction, so 12.9 would be stored as 12; parse_setting lets only whole numbers
// through for this row.
void set_hue(DuoToneSettings &s, double v) { s.SetHueRotation(int(v)); }
double get_greygamma(const DuoToneSettings &s) { return s.GetGreyGamma(); }
void set_greygamma(DuoToneSettings &s, double v) { s.SetGreyGamma(v); }
double get_greycontrast(const DuoToneSettings &s) { return s.GetGreyContrast(); }
void set_greycontrast(DuoToneSettings &s, double v) { s.SetGreyContrast(v); }
double get_colourgamma(const DuoToneSettings &s) { return s.GetColourGamma(); }
void set_colourgamma(DuoToneSettings &s, double v) { s.SetColourGamma(v); }
double get_colourcontrast(const DuoToneSettings &s) { return s.GetColourContrast(); }
void set_colourcontrast(DuoToneSettings &s, double v) { s.SetColourContrast(v); }

}

const SettingSpec duotone_settings[] = {
    {"HueRotation", "hue", N_("H_ue Rotation"), true, 0, 359, 0, 1.0, 10.0, get_hue, set_hue},
    {"GreyGamma", "grey-gamma", N_("_Grey gamma"), false, 0.3, 3.0, 1.0, 0.05, 0.1, get_greygamma,
     set_greygamma},
    {"GreyContrast", "grey-contrast", N_("Grey co_ntrast"), false, 0.3, 3.0, 1.0, 0.05, 0.1,
     get_greycontrast, set_greycontrast},
    {"ColourGamma", "colour-gamma", N_("_Colour gamma"), false, 0.3, 3.0, 1.0, 0.05, 0.1,
     get_colourgamma, set_colourgamma},
    {"ColourContrast", "colour-contrast", N_("Colour contr_ast"), false, 0.3, 3.0, 1.0, 0.05, 0.1,
     get_colourcontrast, set_colourcontrast},
};
const size_t duotone_settings_count = sizeof(duotone_settings) / sizeof(duotone_settings[0]);

const SettingSpec *find_setting(const char *key)
{
    for (const SettingSpec &spec : duotone_settings)
        if (key && strcmp(spec.key, key) == 0)
            return &spec;
    return nullptr;
}

// value is written only on success, so a caller's earlier value survives a refused text.
bool parse_setting(const SettingSpec &spec, const char *text, double &value)
{
    double v;
    if (spec.whole) {
        long w;
        if (!parse_whole(text, w))
            return false;
        v = double(w);
    } else if (!parse_decimal(text, v)) {
        return false;
    }
    // Asked as "not inside" rather than "outside" so that a NaN, for which every comparison is
    // false, is refused too.
    if (!(v >= spec.low && v <= spec.high))
        return false;
    value = v;
    return true;
}

std::string format_setting(const SettingSpec &spec, double value)
{
    if (spec.whole)
        return std::to_string(long(value));
    // g_ascii_formatd writes a decimal point in every locale, where printf might write a comma
    // that could not be read back.
    char number[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_formatd(number, sizeof(number), "%f", value);
}

std::string setting_expectation(const SettingSpec &spec)
{
    char text[80];
    if (spec.whole)
        g_snprintf(text, sizeof(text), "whole degrees from %ld to %ld", long(spec.low),
                   long(spec.high));
    else
        g_snprintf(text, sizeof(text), "a number from %.1f to %.1f", spec.low, spec.high);
    return text;
}

void reset_tone_settings(DuoToneSettings &settings)
{
    for (const SettingSpec &spec : duotone_settings)
        spec.set(settings, spec.initial);
}

unsigned short ink_amount_from_percent(double percent)
{
    // 655.35 is 65535 / 100, so 20 percent gives 13107. The clamp comes before the narrowing cast:
    // 120 percent gives 78642, which would otherwise wrap round to 13106.
    long v = lround(percent * 655.35);
    return (unsigned short)(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

double ink_amount_percent(unsigned short amount)
{
    return amount / 655.35;
}
