// The duotone's tone settings in one table: key, slider label, range, default, steps and the
// one text form, read by the batch options, presets, the window's remembered state, the
// sliders and Reset alike, so that a value means the same wherever it is typed or stored.
#ifndef INKPAIR_SETTINGSTABLE_H
#define INKPAIR_SETTINGSTABLE_H

#include <cstddef>
#include <string>

class DuoToneSettings;

struct SettingSpec
{
    const char *key;        // in presets and the "[Window]" section
    const char *option;     // the batch option, without "--"
    const char *label;      // the slider's label with its mnemonic, marked for translation
    bool whole;             // whole numbers (degrees); else decimals with a point
    double low, high;       // the range, both ends included
    double initial;         // the default, and what Reset and a label's double-click set
    double step;            // the slider's smallest step: arrow keys and the wheel
    double page;            // a click in the slider's trough, Page Up and Page Down
    double (*get)(const DuoToneSettings &);
    void (*set)(DuoToneSettings &, double);
};

// Hue rotation, grey gamma, grey contrast, colour gamma, colour contrast, in slider order.
extern const SettingSpec duotone_settings[];
extern const size_t duotone_settings_count;
// The entry of that key, or null.
const SettingSpec *find_setting(const char *key);

// The whole text in the setting's form and within its range. The same rule everywhere:
// "+10", " 10", "1e1" and "0x1p0" are no setting values.
bool parse_setting(const SettingSpec &spec, const char *text, double &value);
// The stored form: "10", "1.150000".
std::string format_setting(const SettingSpec &spec, double value);
// What a value must be, for messages: "whole degrees from 0 to 359".
std::string setting_expectation(const SettingSpec &spec);
// One of the colour ink's C, M and Y in percent (0 to 100, as `--ink C,M,Y` and the window's
// percentages take it) as its amount from 0 to 65535, and an amount back in percent. Files
// get the ink normalised from these amounts (DuoToneSettings::NormaliseColour).
unsigned short ink_amount_from_percent(double percent);
double ink_amount_percent(unsigned short amount);

// Every setting of the table back to its default; the inks and their name are untouched.
void reset_tone_settings(DuoToneSettings &settings);

#endif
