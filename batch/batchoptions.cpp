// Command-line parsing: the usage text, the option table and the checks of batch values.
// Output is not translated (command-line output never is).
#include "batch/batchoptions.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <glib.h>
#include <set>
#include <vector>
#include "batch/batchconverter.h"
#include "engine/duotonewriter.h"
#include "engine/inklist.h"
#include "engine/inksonpaper.h"
#include "engine/preset.h"
#include "engine/settingstable.h"
#include "imagesource/devicenvalue.h"
#include "imagesource/imagesource_amscreen.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/numbertext.h"
#include "support/pathsupport.h"
#include "support/version.h"


namespace
{

// Turns the command line into a BatchOptions record, or explains the problem and throws an int
// that becomes the exit status. ParseOptions asks RequestsBatch whether an output is named, then
// walks argv and hands batch options to SetOption, which checks each value alone. SetImages must
// come last: it judges combinations, which may be given in any order, and compares outputs with
// inputs. Both scans share getopt's globals, so these are reset or restored. The codes start at
// 256, clear of the option letters, and is_batch_option tests the range from first to last, so a
// new code belongs between them.
enum {
    OPT_OUTPUTDIR = 256,
    OPT_PROOF,
    OPT_HUE,
    OPT_GREYGAMMA,
    OPT_GREYCONTRAST,
    OPT_COLOURGAMMA,
    OPT_COLOURCONTRAST,
    OPT_INK,
    OPT_INKNAME,
    OPT_PRESET,
    OPT_COMPRESS,
    OPT_PROOFMODE,
    OPT_INKLAB,
    OPT_INKLISTINK,
    OPT_PAPER,
    OPT_JOBS,
    OPT_FORMAT,
    OPT_NOCLIP,
    OPT_BLACKCURVE,
    OPT_INKCURVE,
    OPT_PLATES,
    OPT_PPI,
    OPT_SCREEN,
    OPT_SCREENANGLES,
    OPT_DITHER,
    OPT_PAGE
};

// With a null flag field, getopt_long returns the last field as its result, so that field must be
// the code the switches expect. The names serve beyond parsing: option_name puts them in messages,
// and set_tone looks them up in the settings table, so a tone option has to be spelled alike in
// both. The zero entry ends getopt_long's search and the loops here that run until name is null.
const struct option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {"debug", required_argument, nullptr, 'd'},
    {"output", required_argument, nullptr, 'o'},
    {"output-dir", required_argument, nullptr, OPT_OUTPUTDIR},
    {"proof", required_argument, nullptr, OPT_PROOF},
    {"hue", required_argument, nullptr, OPT_HUE},
    {"grey-gamma", required_argument, nullptr, OPT_GREYGAMMA},
    {"grey-contrast", required_argument, nullptr, OPT_GREYCONTRAST},
    {"colour-gamma", required_argument, nullptr, OPT_COLOURGAMMA},
    {"colour-contrast", required_argument, nullptr, OPT_COLOURCONTRAST},
    {"ink", required_argument, nullptr, OPT_INK},
    {"ink-name", required_argument, nullptr, OPT_INKNAME},
    {"preset", required_argument, nullptr, OPT_PRESET},
    {"compress", required_argument, nullptr, OPT_COMPRESS},
    {"proof-mode", required_argument, nullptr, OPT_PROOFMODE},
    {"ink-lab", required_argument, nullptr, OPT_INKLAB},
    {"ink-list-ink", required_argument, nullptr, OPT_INKLISTINK},
    {"paper", required_argument, nullptr, OPT_PAPER},
    {"jobs", required_argument, nullptr, OPT_JOBS},
    {"format", required_argument, nullptr, OPT_FORMAT},
    {"no-clip", no_argument, nullptr, OPT_NOCLIP},
    {"black-curve", required_argument, nullptr, OPT_BLACKCURVE},
    {"ink-curve", required_argument, nullptr, OPT_INKCURVE},
    {"plates", no_argument, nullptr, OPT_PLATES},
    {"ppi", required_argument, nullptr, OPT_PPI},
    {"screen", required_argument, nullptr, OPT_SCREEN},
    {"screen-angles", required_argument, nullptr, OPT_SCREENANGLES},
    {"dither", no_argument, nullptr, OPT_DITHER},
    {"page", required_argument, nullptr, OPT_PAGE},
    {nullptr, 0, nullptr, 0}
};

// The result carries its dash only for 'o'; long names come back bare, and the callers put "--" in
// front. The returned pointers refer to static text, so nobody frees them.
const char *option_name(int code)
{
    if (code == 'o')
        return "-o";
    for (const struct option *o = long_options; o->name; ++o)
        if (o->val == code)
            return o->name;
    return "?";
}

// Also asked about optopt after a failed parse, not just about codes getopt_long returned. The
// letters h, v and d lie below 256 and so count as options of the window.
bool is_batch_option(int code)
{
    return code == 'o' || (code >= OPT_OUTPUTDIR && code <= OPT_PAGE);
}

// These three decide between batch mode and the window; the other batch options only change how an
// output is made.
bool is_output_option(int code)
{
    return code == 'o' || code == OPT_OUTPUTDIR || code == OPT_PROOF;
}

// After getopt_long has returned ':' (a value missing) or '?', in a batch run: converting
// without what was asked for would report a different file as a success.
[[noreturn]] void not_understood(int result, char *argv[])
{
    // getopt_long leaves optopt at 0 for a long option it can't match or finds ambiguous, and at
    // the option's code when the option exists but its value is missing or not allowed. So known
    // separates a wrong use of a real option from a word that is no option.
    bool known = optopt == 'h' || optopt == 'v' || optopt == 'd' || is_batch_option(optopt);
    std::string name;
    if (optopt != 0 && !known) {
        // An unknown letter, perhaps inside a group such as "-qo".
        name = std::string("-") + char(optopt);
    } else {
        // getopt_long has stepped past a long option, and past a short one that lacks its
        // value (always the last word).
        std::string word = argv[optind - 1];
        // The part from '=' on is cut off, so "--plates=5" is reported as "--plates". A short
        // option is named from optopt instead, because its word may hold several letters.
        if (word.compare(0, 2, "--") == 0)
            name = word.substr(0, word.find('='));
        else
            name = std::string("-") + char(optopt);
    }
    const char *problem = "unknown option";
    if (result == ':') {
        problem = "missing value for";
    } else if (known) {
        // An option of the table that failed with '?' rather than ':' was given a value it doesn't
        // take, as in "--plates=5".
        problem = "no value allowed for";
    } else if (optopt == 0) {
        // getopt_long accepts unique abbreviations and reports an ambiguous one with the same '?'
        // and zero optopt as an unknown word. Counting the table names that begin with the word
        // tells them apart: "--ink-l" fits ink-lab and ink-list-ink, so matches is 2 and the
        // message says ambiguous, while "--foo" fits none.
        int matches = 0;
        for (const struct option *o = long_options; o->name; ++o)
            if (strncmp(o->name, name.c_str() + 2, name.size() - 2) == 0)
                ++matches;
        if (matches > 1)
            problem = "ambiguous option";
    }
    fprintf(stderr, "inkpair: %s %s (see inkpair --help)\n", problem, name.c_str());
    // The int travels through ParseOptions to the catch in main, which returns it as the exit
    // status. The same holds for each throw 2 below.
    throw 2;
}

// Callers rely on this not returning: they go on to use variables that are filled only when the
// value was accepted. The expected text must fit after "expects" in the sentence.
[[noreturn]] void bad_value(int code, const char *value, const char *expected)
{
    fprintf(stderr, "inkpair: %s%s expects %s, not '%s'\n", code == 'o' ? "" : "--",
            option_name(code), expected, value);
    throw 2;
}

[[noreturn]] void misuse(const char *explanation)
{
    fprintf(stderr, "inkpair: %s\n", explanation);
    throw 2;
}


// The tone settings' options, checked and stored as the settings table says.
void set_tone(int code, const char *value, DuoToneSettings &settings)
{
    // The option's name is the link to the settings table; the loop stops at the first entry that
    // matches. Without an entry the value is refused just like one that fails its check, so spec
    // is never null at the final call, and v is read only after parse_setting accepted the text.
    const SettingSpec *spec = nullptr;
    for (size_t i = 0; i < duotone_settings_count && !spec; ++i)
        if (strcmp(duotone_settings[i].option, option_name(code)) == 0)
            spec = &duotone_settings[i];
    double v;
    if (!spec || !parse_setting(*spec, value, v))
        bad_value(code, value, spec ? setting_expectation(*spec).c_str() : "a value");
    spec->set(settings, v);
}

// The ink of that name from the ink lists: its colour as Lab, and its name where it can
// name a plate. An unknown name lists the nearest ones.
void set_list_ink(const char *value, DuoToneSettings &settings)
{
    // Problems in the lists are only warned about, and the search goes on with the inks that were
    // read. An ink that can't be found ends the run, since no other colour could stand in for it.
    std::vector<InkList> lists = load_ink_lists();
    for (const InkList &list : lists)
        for (const InkListProblem &problem : list.problems)
            fprintf(stderr, "inkpair: warning: %s (line left out)\n",
                    ink_list_problem_text(list, problem, false).c_str());
    const ListedInk *ink = find_listed_ink(lists, value);
    if (!ink) {
        std::vector<std::string> near = closest_ink_names(lists, value, 3);
        // Joins the suggestions as 'A', 'B', 'C'. An empty result is taken to mean that there were
        // no inks to compare with, and so the message names the two folders instead.
        std::string names;
        for (const std::string &n : near)
            names += (names.empty() ? "" : ", ") + std::string("'") + n + "'";
        if (names.empty())
            fprintf(stderr, "inkpair: --ink-list-ink: unknown ink '%s' (no ink lists in %s nor in %s)\n",
                    value, user_ink_lists_dir().c_str(), shipped_ink_lists_dir().c_str());
        else
            fprintf(stderr, "inkpair: --ink-list-ink: unknown ink '%s'; the closest are %s\n",
                    value, names.c_str());
        throw 2;
    }
    // The colour is taken over before the name is judged. A name that can't serve as a plate's
    // costs only a warning, and the ink keeps the name set so far, which a later --ink-name can
    // still replace.
    settings.SetInkLab(ink->lab, ink->Approximate());
    if (const char *problem = ink_name_problem(ink->name))
        fprintf(stderr, "inkpair: warning: --ink-list-ink '%s': %s; the ink keeps the name '%s'\n",
                ink->name.c_str(), problem, settings.GetInkName().c_str());
    else
        settings.SetInkName(ink->name);
}

// Gives -1 for anything but a hex digit, which parse_ink tests before it uses the number. The cast
// to unsigned char is needed because tolower is undefined for negative values, which a plain char
// can hold for bytes above 127.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The one piece of command-line output that is translated: a user asking for help reads it
// in the language of the desktop. Option names and the layout stay as they are.
void print_usage(const char *program)
{
    // Only this line is a printf format, so its translations must keep exactly one %s. The rest
    // goes through fputs, where a percent sign in a translation is printed as it stands.
    printf(_("Usage: %s [options] [image]\n"), program);
    fputs(_("\t -h --help\t\tdisplay this message\n"), stdout);
    fputs(_("\t -v --version\t\tdisplay version\n"), stdout);
    fputs(_("\t -d --debug\t\tset debug level (0 for errors only, 4 for verbose output)\n"), stdout);
    fputs(_("Batch conversion, without a window:\n"), stdout);
    fputs(_("\t -o --output FILE\twrite the duotone of one image to FILE (CMYK TIFF, a\n"
            "\t\t\t\ttwo-plate PDF when FILE ends in .pdf, a Photoshop file\n"
            "\t\t\t\twith a spot channel when it ends in .psd)\n"), stdout);
    fputs(_("\t --output-dir DIR\twrite each image to DIR/<name>-duotone.tif\n"), stdout);
    fputs(_("\t --format TYPE\t\tfiles of --output-dir: tiff (default), pdf or psd\n"), stdout);
    fputs(_("\t --no-clip\t\tPDF: the whole picture, not clipped by its clipping path\n"), stdout);
    fputs(_("\t --proof FILE\t\twrite the screen proof of one image to FILE (PNG)\n"), stdout);
    fputs(_("\t --page N\t\tpage N of a PDF or PostScript file (default 1)\n"), stdout);
    fputs(_("\t --hue DEGREES\t\thue rotation, 0 to 359 (default 0)\n"), stdout);
    fputs(_("\t --grey-gamma X\t\tgamma of the black ink, 0.3 to 3.0 (default 1.0)\n"), stdout);
    fputs(_("\t --grey-contrast X\tcontrast of the black ink, 0.3 to 3.0 (default 1.0)\n"), stdout);
    fputs(_("\t --colour-gamma X\tgamma of the colour ink, 0.3 to 3.0 (default 1.0)\n"), stdout);
    fputs(_("\t --colour-contrast X\tcontrast of the colour ink, 0.3 to 3.0 (default 1.0)\n"), stdout);
    fputs(_("\t --ink SPEC\t\tcolour ink as '#RRGGBB' or 'C,M,Y' in percent (default red)\n"), stdout);
    fputs(_("\t --ink-name NAME\tname of the colour ink, its plate in a PDF (default Ink)\n"), stdout);
    fputs(_("\t --preset NAME|FILE\tstart from a preset; settings after it override it\n"), stdout);
    fputs(_("\t --compress KIND\tTIFF compression: none (default), lzw or deflate\n"), stdout);
    fputs(_("\t --ink-lab L,a,b\t\tcolour ink by its printed colour (CIE Lab D50)\n"), stdout);
    fputs(_("\t --ink-list-ink NAME\tcolour ink and its name from an ink list\n"), stdout);
    fputs(_("\t --proof-mode N\t\tproof: 0 none, 1 simulate print, 2 simulate print, adapt white,\n"
            "\t\t\t\t3 inks on paper\n"), stdout);
    fputs(_("\t --paper PAPER\t\tpaper of proof mode 3: white, natural, cream, kraft or L,a,b\n"), stdout);
    fputs(_("\t --jobs N\t\timages converted at once, 0 automatic (default 0)\n"), stdout);
    fputs(_("\t --black-curve CURVE\ttransfer curve of the black ink, e.g. 0:0,50:42,100:100\n"), stdout);
    fputs(_("\t --ink-curve CURVE\ttransfer curve of the colour ink (input:output in percent)\n"), stdout);
    fputs(_("\t --plates\t\tone greyscale file per ink: NAME-Black.tif and NAME-<ink>.tif\n"), stdout);
    fputs(_("\t --ppi N\t\tresample to N pixels per inch at the same printed size\n"), stdout);
    fputs(_("\t --screen LPI\t\thalftone plates or PDF with a round-dot screen of LPI lines\n"), stdout);
    fputs(_("\t --screen-angles B,C\tscreen angles of black and colour ink (default 45,75)\n"), stdout);
    fputs(_("\t --dither\t\thalftone plates or PDF by error diffusion\n"), stdout);
}

}

// The ink is changed only at the end, by the swap, once the whole text has been accepted; on false
// the caller's value is as it was. A null text counts as unreadable.
bool parse_ink(const char *text, DeviceNValue &ink)
{
    if (!text)
        return false;
    unsigned short cmy[3];
    if (text[0] == '#') {
        // Checking the length first makes sure that the six digits read below exist. Short forms
        // such as "#F00" are refused.
        if (strlen(text) != 7)
            return false;
        for (int i = 0; i < 3; ++i) {
            int hi = hex_digit(text[1 + 2 * i]);
            int lo = hex_digit(text[2 + 2 * i]);
            if (hi < 0 || lo < 0)
                return false;
            // As the colour button: the ink is what the colour leaves out of white.
            cmy[i] = (unsigned short)(65535 - (hi * 16 + lo) * 257);
        }
    } else {
        // Text without a leading '#' must be three numbers, each from 0 to 100 with both ends
        // allowed. One number out of range refuses the whole ink.
        double percent[3];
        if (!parse_decimal_list(text, 3, percent))
            return false;
        for (int i = 0; i < 3; ++i) {
            if (percent[i] < 0.0 || percent[i] > 100.0)
                return false;
            cmy[i] = ink_amount_from_percent(percent[i]);
        }
    }
    // For "#FF0000" the loop above gives 65535 - 255 * 257 = 0 for the first channel and 65535 for
    // the other two: no cyan, full magenta and yellow. The factor 257 maps 0..255 exactly onto
    // 0..65535. The fourth channel, black, stays 0 for either notation.
    DeviceNValue value(4);
    for (int i = 0; i < 3; ++i)
        value[i] = cmy[i];
    value[3] = 0;
    ink.Swap(value);
    return true;
}

// The given flags are kept apart from the values because a default can't be told from the same
// value typed by the user: "--compress none" with a PDF output is refused although it asks for
// nothing special. A compression of 1 is libtiff's code for none.
BatchOptions::BatchOptions()
    : proofmode(-1), jobs(0), page(1), compression(1), compressiongiven(false), format(DUOTONE_TIFF),
      formatgiven(false), noclip(false), plates(false), anglesgiven(false)
{
}

// Works on the stored names, so it is meaningful only after the options were parsed. SetOption
// refuses an empty name, so a non-empty string is the same as the option having been given.
bool BatchOptions::IsBatch() const
{
    return !output.empty() || !outputdir.empty() || !proof.empty();
}

void BatchOptions::SetOption(int code, const char *value)
{
    // optarg is null for options that take no value, such as --plates. The empty string lets the
    // code below treat value as text in each case.
    if (!value)
        value = "";
    // Remembered for SetImages, which can only tell at the end whether an output was named.
    // "inkpair --hue 30 photo.tif" is then refused with "--hue needs -o, --output-dir or --proof"
    // instead of opening the window without the hue.
    if (code != 'o' && code != OPT_OUTPUTDIR && code != OPT_PROOF && firstsetting.empty())
        firstsetting = std::string("--") + option_name(code);
    switch (code) {
    case 'o':
    case OPT_OUTPUTDIR:
    case OPT_PROOF:
        // An empty name, as from --output="", would look to IsBatch as if the option had not been
        // given.
        if (!*value)
            bad_value(code, value, code == OPT_OUTPUTDIR ? "a folder" : "a file name");
        (code == 'o' ? output : code == OPT_OUTPUTDIR ? outputdir : proof) = value;
        break;
    case OPT_HUE:
    case OPT_GREYGAMMA:
    case OPT_GREYCONTRAST:
    case OPT_COLOURGAMMA:
    case OPT_COLOURCONTRAST:
        set_tone(code, value, settings);
        break;
    case OPT_INK: {
        DeviceNValue ink(4);
        if (!parse_ink(value, ink))
            bad_value(code, value, "'#RRGGBB' or 'C,M,Y' in percent from 0 to 100");
        // Its TIFF would be blank where its PDF's plate is not.
        if (const char *problem = ink_colour_problem(ink)) {
            fprintf(stderr, "inkpair: --ink '%s': %s\n", value, problem);
            throw 2;
        }
        // Drops a Lab colour set by an earlier --ink-lab or --ink-list-ink, so that of several ink
        // options the last one on the command line decides the colour.
        settings.SetColour(ink);
        settings.ClearInkLab();
        break;
    }
    case OPT_INKLAB: {
        double lab[3];
        if (!parse_lab(value, lab))
            bad_value(code, value, "L,a,b with L from 0 to 100, a and b from -128 to 128");
        settings.SetInkLab(lab);
        break;
    }
    case OPT_INKLISTINK:
        set_list_ink(value, settings);
        break;
    case OPT_PAPER: {
        double lab[3];
        // The Lab values are only the proof that the text is a paper; what is kept is the text
        // itself, to be turned into a colour later.
        if (!parse_paper(value, lab))
            bad_value(code, value, "white, natural, cream, kraft or L,a,b");
        paper = value;
        break;
    }
    case OPT_INKNAME:
        if (const char *problem = ink_name_problem(value)) {
            fprintf(stderr, "inkpair: --ink-name '%s': %s\n", value, problem);
            throw 2;
        }
        settings.SetInkName(value);
        break;
    case OPT_PRESET: {
        std::string unreadable;
        int reason = 0;
        // An empty path has two causes that get different messages: a file that was found but
        // can't be read, with the errno value in reason, and a name found in neither folder. The
        // first test must come first, since both have an empty path.
        std::string path = find_preset(value, &unreadable, &reason);
        if (path.empty() && !unreadable.empty()) {
            fprintf(stderr, "inkpair: %s is not readable (%s)\n", unreadable.c_str(),
                    strerror(reason));
            throw 2;
        }
        if (path.empty()) {
            fprintf(stderr, "inkpair: --preset: unknown preset '%s' (not in %s nor in %s)\n",
                    value, user_presets_dir().c_str(), shipped_presets_dir().c_str());
            throw 2;
        }
        PresetError error;
        // Loads into the settings gathered so far, so position matters: options after the preset
        // override what it sets, while those before it may be overwritten.
        if (!load_preset(path, settings, error)) {
            fprintf(stderr, "inkpair: %s\n", preset_error_text(path, error, false).c_str());
            throw 2;
        }
        break;
    }
    case OPT_COMPRESS:
        compression = parse_compression(value);
        if (compression < 0)
            bad_value(code, value, "none, lzw or deflate");
        compressiongiven = true;
        break;
    case OPT_PROOFMODE: {
        long mode;
        if (!parse_whole(value, mode) || mode < 0 || mode > 3)
            bad_value(code, value, "0, 1, 2 or 3");
        proofmode = int(mode);
        break;
    }
    case OPT_FORMAT:
        format = parse_file_type(value);
        if (format < 0)
            bad_value(code, value, "tiff, pdf or psd");
        formatgiven = true;
        break;
    case OPT_NOCLIP:
        noclip = true;
        break;
    case OPT_JOBS: {
        long count;
        // The short circuit matters: count is looked at only after parse_whole has filled it. The
        // limit of 256 also makes the conversion to int below harmless to the value.
        if (!parse_whole(value, count) || count < 0 || count > 256)
            bad_value(code, value, "a number of images from 1 to 256, or 0 for automatic");
        jobs = int(count);
        break;
    }
    case OPT_BLACKCURVE:
    case OPT_INKCURVE: {
        InkCurve curve;
        // Parse returns the description of what is wrong, and an empty string when the curve was
        // accepted. The settings are touched only in that case.
        std::string fault = curve.Parse(value);
        if (!fault.empty()) {
            fprintf(stderr, "inkpair: --%s: %s\n", option_name(code), fault.c_str());
            throw 2;
        }
        if (code == OPT_BLACKCURVE)
            settings.SetBlackCurve(curve);
        else
            settings.SetColourCurve(curve);
        break;
    }
    case OPT_PLATES:
        plates = true;
        break;
    case OPT_PPI: {
        double ppi;
        // The range is written as a negated "inside" test so that a NaN, for which every
        // comparison is false, would be refused too. The screen ruling and the angles are tested
        // the same way.
        if (!parse_decimal(value, ppi) || !(ppi >= 1.0 && ppi <= 10000.0))
            bad_value(code, value, "pixels per inch from 1 to 10000");
        kind.ppi = ppi;
        break;
    }
    case OPT_SCREEN: {
        double lpi;
        if (!parse_decimal(value, lpi) || !(lpi >= 1.0 && lpi <= 1000.0))
            bad_value(code, value, "lines per inch from 1 to 1000");
        kind.screen = lpi;
        break;
    }
    case OPT_SCREENANGLES: {
        double angles[2];
        if (!parse_decimal_list(value, 2, angles) || !(angles[0] >= 0.0 && angles[0] <= 180.0) ||
            !(angles[1] >= 0.0 && angles[1] <= 180.0))
            bad_value(code, value, "two angles BLACK,COLOUR in degrees from 0 to 180");
        // The order is that of the usage text, black before colour: "45,75" puts black at 45
        // degrees and the colour ink at 75.
        kind.blackangle = angles[0];
        kind.colourangle = angles[1];
        anglesgiven = true;
        break;
    }
    case OPT_DITHER:
        kind.dither = true;
        break;
    case OPT_PAGE: {
        long number;
        // A long can exceed an int, so the upper bound is tested before the conversion; a huge
        // number would otherwise turn into some other page.
        if (!parse_whole(value, number) || number < 1 || number > INT_MAX)
            bad_value(code, value, "a page number, 1 or more");
        page = int(number);
        break;
    }
    default:
        break;
    }
}

void BatchOptions::SetImages(int count, char *names[])
{
    // The names are copied into strings, so argv need not outlive the call, and a second call
    // replaces the first one's images.
    images.clear();
    for (int i = 0; i < count; ++i)
        images.push_back(names[i]);
    // A window run leaves here with its images stored; the checks below concern outputs only and
    // can take it that at least one was named.
    if (!IsBatch()) {
        // Settings without an output would be silently lost.
        if (!firstsetting.empty())
            misuse((firstsetting + " needs -o, --output-dir or --proof").c_str());
        return;
    }
    // misuse doesn't return, so each check may build on those before it. Past the next two,
    // --output-dir stands alone, without -o or --proof.
    if (!output.empty() && !outputdir.empty())
        misuse("-o and --output-dir cannot be used together");
    if (!proof.empty() && !outputdir.empty())
        misuse("--proof cannot be used with --output-dir");
    // Catches the same spelling only. Two different paths to one file are found further down,
    // where file_identity is compared.
    if (!proof.empty() && proof == output)
        misuse("-o and --proof name the same file");
    if (compressiongiven && output.empty() && outputdir.empty())
        misuse("--compress needs -o or --output-dir");
    if (formatgiven && outputdir.empty())
        misuse("--format applies to --output-dir; with -o the file name's extension chooses");
    // With -o the file's name decides the type. Otherwise it is the format, which is still TIFF
    // when only --proof was given, since --format without --output-dir has just been refused.
    int type = !output.empty() ? int(duotone_type_for_name(output)) : format;
    if (compressiongiven && type == DUOTONE_PDF)
        misuse("--compress applies to TIFF output; a PDF is always Flate-compressed");
    if (compressiongiven && type == DUOTONE_PSD)
        misuse("--compress applies to TIFF output; a Photoshop file is not compressed");
    if (noclip && (type != DUOTONE_PDF || (output.empty() && outputdir.empty())))
        misuse("--no-clip applies to PDF output");
    bool pdf = type == DUOTONE_PDF;
    if (plates && output.empty() && outputdir.empty())
        misuse("--plates needs -o or --output-dir");
    if (plates && type != DUOTONE_TIFF)
        misuse("--plates writes TIFF or PNG files; a PDF or Photoshop file holds its plates itself");
    if (plates && compressiongiven && duotone_has_extension(output, ".png"))
        misuse("--compress applies to TIFF output; PNG plates are always compressed");
    if (kind.screen > 0.0 && kind.dither)
        misuse("--screen and --dither cannot be used together");
    if (anglesgiven && !(kind.screen > 0.0))
        misuse("--screen-angles needs --screen");
    // Halftoning is possible only for plates or a PDF. As --screen together with --dither was
    // refused above, dither alone is enough to pick the option the message names.
    if (kind.Halftoned() && !plates && !pdf)
        misuse(kind.dither ? "--dither needs --plates or a PDF output (-o NAME.pdf)"
                           : "--screen needs --plates or a PDF output (-o NAME.pdf)");
    // The ruling can be checked against the resolution only when --ppi fixes it here; without it
    // the resolution isn't known from the command line.
    if (kind.screen > 0.0 && kind.ppi > 0.0) {
        if (const char *problem = ImageSource_AMScreen::CheckRuling(kind.ppi, kind.screen)) {
            fprintf(stderr, "inkpair: --screen %g at --ppi %g: %s\n", kind.screen, kind.ppi,
                    problem);
            throw 2;
        }
    }
    if (images.empty())
        misuse("no image given");
    if (outputdir.empty() && images.size() > 1)
        misuse(!output.empty() ? "-o takes one image; use --output-dir for several"
                               : "--proof takes one image");
    // Before any work: writing an output over an input would destroy the photo, and a folder
    // run would then read the duotone in its place.
    std::vector<std::string> outputs;
    // The proof goes in after the duotone and must remain the last entry, because the comparison
    // with the other outputs further down leaves out the last one.
    if (!output.empty())
        outputs.push_back(output);
    if (!proof.empty())
        outputs.push_back(proof);
    if (!outputdir.empty())
        for (const std::string &image : images)
            outputs.push_back(BatchConverter::OutputName(outputdir, image, format));
    if (plates) {
        // The plates are the files written, not the name they are made from.
        std::vector<std::string> named;
        // The plate names depend on the ink's name, one more reason to come here only after all
        // options were read. The proof isn't split into plates: "-o a.tif --proof p.png --plates"
        // with the ink name Ink turns {a.tif, p.png} into {a-Black.tif, a-Ink.tif, p.png}.
        for (const std::string &out : outputs)
            if (out != proof)
                for (const std::string &p : plate_names(out, settings.GetInkName()))
                    named.push_back(p);
        outputs.swap(named);
        if (!proof.empty())
            outputs.push_back(proof);
    }
    // The inputs' identities are collected once in a set, so a folder run needs one lookup per
    // output rather than comparing each output with each image.
    std::set<std::string> inputs;
    for (const std::string &image : images)
        inputs.insert(file_identity(image.c_str()));
    for (const std::string &out : outputs)
        if (inputs.count(file_identity(out.c_str())))
            misuse((out + " is one of the input images; choose another name").c_str());
    // Nor may the proof (the last of the outputs) land on the duotone or one of its plates,
    // under whatever name.
    if (!proof.empty())
        for (size_t i = 0; i + 1 < outputs.size(); ++i)
            if (file_identity(outputs[i].c_str()) == file_identity(proof.c_str()))
                misuse("-o and --proof name the same file");
    // A TIFF under another type's name would mislabel the file; standard output is no file
    // that can be renamed into place.
    if (output == "-")
        misuse("-o - is not possible: the duotone is written to a file (.tif, .tiff, .pdf or .psd)");
    // PNG is accepted for plates only; the check after this one, for a run without plates, refuses
    // it and allows .pdf and .psd instead.
    if (plates && !output.empty() && !duotone_has_extension(output, ".tif") &&
        !duotone_has_extension(output, ".tiff") && !duotone_has_extension(output, ".png"))
        misuse(("-o " + output + ": plates are written as TIFF (.tif, .tiff) or PNG (.png) "
                                 "files").c_str());
    if (!plates && !output.empty() && !duotone_has_extension(output, ".tif") &&
        !duotone_has_extension(output, ".tiff") && !duotone_has_extension(output, ".pdf") &&
        !duotone_has_extension(output, ".psd"))
        misuse(("-o " + output + ": the duotone is written as TIFF (.tif, .tiff), PDF (.pdf) or "
                                 "Photoshop (.psd) only").c_str());
}

bool RequestsBatch(int argc, char *argv[])
{
    // getopt_long reorders the array it is given: it gets a copy.
    std::vector<char *> copy(argv, argv + argc);
    // getopt may expect the null pointer that ends a real argv, and the copied range doesn't
    // include it. Only pointers are copied; the words themselves are shared and stay unchanged.
    copy.push_back(nullptr);
    int saved = opterr;
    opterr = 0;
    // In glibc, 0 rather than 1 makes getopt_long forget any earlier scan, including its place
    // inside a group of letters. It is set again after the loop, which may stop midway, so that
    // ParseOptions starts from the first word.
    optind = 0; // a fresh scan
    bool batch = false;
    int c;
    // An output option without its value asks for batch work too (and is refused there).
    while (!batch && (c = getopt_long(argc, copy.data(), ":hvd:o:", long_options, nullptr)) != -1)
        batch = is_output_option(c) || (c == ':' && is_output_option(optopt));
    opterr = saved;
    optind = 0;
    return batch;
}

bool ParseOptions(int argc, char *argv[], BatchOptions &batch)
{
    // A batch run explains a word it does not understand itself and stops; the window keeps
    // getopt_long's complaint and starts.
    bool batchrun = RequestsBatch(argc, argv);
    // The destructor puts opterr back on each way out, the thrown ints included. It has to be
    // constructed before opterr is cleared below, because it takes the value to restore at that
    // moment.
    struct ErrorsRestored {
        int saved = opterr;
        ~ErrorsRestored() { opterr = saved; }
    } restored;
    if (batchrun)
        opterr = 0;
    while (true) {
        // The leading colon makes getopt_long return ':' for a missing value; without it both
        // kinds of error come back as '?'. Operands are moved behind the options during the scan,
        // which is why optind points at the first image once -1 is returned.
        int c = getopt_long(argc, argv, batchrun ? ":hvd:o:" : "hvd:o:", long_options, nullptr);
        if (c == -1)
            break;
        // Options act in the order they are met: "--jobs 300 -h" ends with status 2 for the bad
        // value and never reaches the help, while "-h --jobs 300" prints the help and ends with 0.
        switch (c) {
        case 'h':
            print_usage(argv[0]);
            throw 0;
        case 'v':
            printf("inkpair %s\n", INKPAIR_VERSION);
            throw 0;
        case 'd':
            Debug.SetLevel(atoi(optarg));
            break;
        case ':':
        case '?':
            if (batchrun)
                not_understood(c, argv);
            // getopt_long has said what is wrong; a batch option without its value would
            // otherwise fall back to opening the window.
            if (is_batch_option(optopt))
                throw 2;
            break;
        default:
            if (is_batch_option(c))
                batch.SetOption(c, optarg);
            break;
        }
    }
    // The result is true whenever the function returns at all; the other outcomes leave as a
    // thrown int, so a caller has to catch that rather than test the result.
    return true;
}
