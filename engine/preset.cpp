// Reading and writing preset files through the configuration reader and writer. Every value
// is kept as text and checked here, so that a damaged file is refused instead of reading as
// zeros the way a numeric option would.
#include "engine/preset.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <glib.h>
#include "engine/inksonpaper.h"
#include "engine/safesave.h"
#include "engine/settingstable.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/inkrules.h"
#include "support/configdb.h"
#include "support/configfile.h"
#include "support/datafolders.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/numbertext.h"
#include "support/pathsupport.h"


namespace
{

// Stores duotone settings as small text files and finds them again by name. Loading and saving
// both build a PresetFile, whose ConfigDB holds one string per key. load_preset checks these texts
// while filling a copy of the settings, and describes a failure in a PresetError that
// preset_error_text words for the user. save_preset fills the same keys and leaves replacing the
// file to safe_save. The lookup functions work on two folders, the user's and the shipped one.
const char *const preset_section = "[DuoTone]";
const char *const preset_extension = ".preset";

// The keys of a preset: the tone settings of the table, then the ink, its name and the two
// curves; the Lab ink's own key only in a preset of a Lab ink (others are written without it,
// as always). The options copy their templates, whose names are the table's literals.
std::vector<ConfigOptionTemplate> preset_template(bool lab)
{
    std::vector<ConfigOptionTemplate> keys;
    for (size_t i = 0; i < duotone_settings_count; ++i)
        keys.push_back({duotone_settings[i].key, CONFIG_STRING, nullptr, 0, 0.0});
    for (const char *key : {"Ink", "InkName", "BlackCurve", "InkCurve"})
        keys.push_back({key, CONFIG_STRING, nullptr, 0, 0.0});
    if (lab)
        keys.push_back({"InkLab", CONFIG_STRING, nullptr, 0, 0.0});
    // The null key marks the end: ConfigDB is handed a bare pointer without a length.
    keys.push_back({nullptr, CONFIG_NULL, nullptr, 0, 0.0});
    return keys;
}

// Notes whether the section was there at all: a file without it is no preset.
class PresetHandler : public ConfigDBHandler
{
public:
    PresetHandler(ConfigFile *file, ConfigDB *db) : ConfigDBHandler(file, preset_section, db) {}
    void BeginSection() override { seen = true; }
    bool seen = false;
};

class PresetFile : public ConfigFile
{
public:
    // Reading uses the default, true, because whether the file has an InkLab key is not known
    // before it is parsed; save_preset passes what the settings hold. The template vector is a
    // temporary that is gone once db is built.
    explicit PresetFile(bool lab = true)
        : db(preset_template(lab).data()), handler(new PresetHandler(this, &db))
    {
    }
    // Has to stay declared before handler: members are built in this order, and the handler is
    // given the address of db.
    ConfigDB db;
    PresetHandler *handler; // owned by the file
};



bool ends_with(const std::string &text, const std::string &end)
{
    // The size test comes first, because for a shorter text the subtraction would wrap around and
    // compare would throw.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void list_folder(const std::string &folder, bool shipped, std::vector<PresetEntry> &into)
{
    DIR *dir = opendir(folder.c_str());
    // A folder that can't be opened adds nothing and is no error; a user who never saved a preset
    // may not have one.
    if (!dir)
        return;
    std::vector<PresetEntry> found;
    while (struct dirent *entry = readdir(dir)) {
        std::string file = entry->d_name;
        // The dot test also hides safe_save's temporary files: one named
        // ".inkpair-...-warm.preset" has the right ending while it is being written. A file called
        // just ".preset" is skipped too, so no entry gets an empty name.
        if (file[0] == '.' || !ends_with(file, preset_extension))
            continue;
        std::string name = file.substr(0, file.size() - strlen(preset_extension));
        found.push_back(PresetEntry{name, folder + "/" + file, shipped});
    }
    closedir(dir);
    // Sorted before being appended, so the entries already in the list keep their place ahead of
    // these. The order is by bytes: "Zebra" comes before "apple".
    std::sort(found.begin(), found.end(),
              [](const PresetEntry &a, const PresetEntry &b) { return a.name < b.name; });
    into.insert(into.end(), found.begin(), found.end());
}

}

bool load_preset(const std::string &path, DuoToneSettings &settings, PresetError &error)
{
    // Clears what an earlier load left, as preset_error_text chooses its wording by which fields
    // are set.
    error = PresetError();
    PresetFile file;
    // A preset is read as strictly as the command line: a NUL byte or a stray text is damage.
    file.SetStrict(true);
    if (!file.ParseConfigFile(path.c_str())) {
        switch (file.GetReadStatus()) {
        case CONFIG_NOT_SETTINGS:
            error.notsettings = true;
            error.message = N_("not a settings file");
            break;
        case CONFIG_BAD_LINE:
            error.line = file.GetBadLine();
            error.message = file.GetBadLineReason();
            break;
        default:
            error.message = N_("Can't open the preset file");
            error.error = file.GetReadErrno();
            break;
        }
        return false;
    }
    if (!file.handler->seen) {
        error.message = N_("not a preset file: it has no [DuoTone] section");
        return false;
    }
    ConfigDB &db = file.db;
    // Starts as a copy, so whatever the file does not carry survives. The early returns below drop
    // it, leaving the caller's settings as they were.
    DuoToneSettings result(settings);

    for (size_t i = 0; i < duotone_settings_count; ++i) {
        const SettingSpec &spec = duotone_settings[i];
        double v;
        if (!parse_setting(spec, db.GetString(spec.key), v)) {
            error.key = spec.key;
            // One text serves the whole-number settings and one the others, so a setting with a
            // different range would need a message of its own.
            error.message = spec.whole ? N_("missing, or not whole degrees from 0 to 359")
                                       : N_("missing, or not a number from 0.3 to 3.0");
            return false;
        }
        spec.set(result, v);
    }

    // A Lab ink needs no C,M,Y: the press it is printed on decides them.
    const char *labtext = db.GetString("InkLab");
    double lab[3];
    // An empty InkLab counts as absent and makes this an ordinary C,M,Y,K ink.
    bool haslab = labtext && *labtext;
    if (haslab && !parse_lab(labtext, lab)) {
        error.key = "InkLab";
        error.message = N_("not L,a,b with L from 0 to 100, a and b from -128 to 128");
        return false;
    }
    const char *inktext = db.GetString("Ink");
    // Only a missing or empty Ink is replaced by zeros; a malformed one is still refused below,
    // even for a Lab ink.
    if (haslab && !(inktext && *inktext))
        inktext = "0,0,0,0";
    DeviceNValue ink(4);
    long cmyk[4];
    bool inkgood = parse_whole_list(inktext, 4, cmyk);
    for (int i = 0; i < 4 && inkgood; ++i) {
        // Checked as long before narrowing: 65536 cast to unsigned short would silently become 0.
        // The first bad value ends the loop.
        inkgood = cmyk[i] >= 0 && cmyk[i] <= 65535;
        ink[i] = (unsigned short)(inkgood ? cmyk[i] : 0);
    }
    if (!inkgood) {
        error.key = "Ink";
        error.message = N_("missing, or not four numbers C,M,Y,K from 0 to 65535");
        return false;
    }
    // A Lab ink's C,M,Y are mixed for the press it is printed on; they are checked then.
    if (const char *problem = haslab ? nullptr : ink_colour_problem(ink)) {
        error.key = "Ink";
        error.message = problem;
        return false;
    }
    result.SetColour(ink);
    // The copy may still hold a Lab ink from the caller's settings, so a preset without one has to
    // clear it.
    if (haslab)
        result.SetInkLab(lab);
    else
        result.ClearInkLab();

    const char *name = db.GetString("InkName");
    std::string inkname = name && *name ? name : "Ink";
    if (const char *problem = ink_name_problem(inkname)) {
        error.key = "InkName";
        error.message = problem;
        return false;
    }
    result.SetInkName(inkname);

    // Presets from before the curves have none: the inks go through unchanged.
    for (const char *key : {"BlackCurve", "InkCurve"}) {
        const char *text = db.GetString(key);
        InkCurve curve;
        if (text && *text) {
            // error.message is a bare pointer, so the text must outlive this call. It holds until
            // the next curve is parsed on the same thread; use the message before loading another
            // preset there.
            static thread_local std::string fault;
            fault = curve.Parse(text);
            if (!fault.empty()) {
                error.key = key;
                error.message = fault.c_str();
                return false;
            }
        }
        if (strcmp(key, "BlackCurve") == 0)
            result.SetBlackCurve(curve);
        else
            result.SetColourCurve(curve);
    }

    settings = result;
    return true;
}

void save_preset(const std::string &path, const DuoToneSettings &settings)
{
    // What could not be loaded again is not written.
    if (const char *problem = ink_name_problem(settings.GetInkName()))
        throw problem;
    if (const char *problem = ink_colour_problem(settings.GetColour()))
        throw problem;
    // Neither a bare file name nor one directly under "/" has a folder to create. Failure is just
    // logged here, because safe_save then checks the folder and throws a message with the reason.
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !create_path(path.substr(0, slash).c_str()))
        Debug[1] << "Can't create the folder of " << path << std::endl;
    PresetFile file(settings.HasInkLab());
    ConfigDB &db = file.db;
    for (size_t i = 0; i < duotone_settings_count; ++i) {
        const SettingSpec &spec = duotone_settings[i];
        db.SetString(spec.key, format_setting(spec, spec.get(settings)).c_str());
    }
    const DeviceNValue &ink = settings.GetColour();
    std::string inktext;
    // load_preset insists on four numbers, so channels the ink lacks are written as 0: a
    // three-channel 100,200,300 becomes "100,200,300,0".
    for (int i = 0; i < 4; ++i)
        inktext += (i ? "," : "") + std::to_string(i < ink.GetCount() ? ink[i] : 0);
    db.SetString("Ink", inktext.c_str());
    db.SetString("InkName", settings.GetInkName().c_str());
    db.SetString("BlackCurve", settings.GetBlackCurve().ToString().c_str());
    db.SetString("InkCurve", settings.GetColourCurve().ToString().c_str());
    if (settings.HasInkLab())
        db.SetString("InkLab", format_lab(settings.GetInkLab()).c_str());
    // Returning true lets safe_save rename the temporary file over the target. The throw passes
    // through safe_save, which deletes the temporary file first, so an old preset stays intact.
    safe_save(path.c_str(), [&file](const char *temp) {
        if (!file.SaveConfigFile(temp))
            throw N_("Can't write the preset file");
        return true;
    });
}

bool valid_preset_name(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string preset_error_text(const std::string &path, const PresetError &error, bool translated)
{
    auto shown = [translated](const char *text) { return translated ? _(text) : text; };
    std::string message = shown(error.message ? error.message : N_("Can't open the preset file"));
    if (error.error)
        message += std::string(" (") + strerror(error.error) + ")";
    gchar *text;
    // The most specific finding decides: not a settings file, then a line, then a key. A file
    // without the section has none of these and gets the plain "path: message" form.
    if (error.notsettings)
        text = g_strdup_printf(shown(N_("%s is not a settings file")), path.c_str());
    else if (error.line > 0)
        text = g_strdup_printf(shown(N_("%s: damaged preset: line %d: %s")), path.c_str(),
                               error.line, message.c_str());
    else if (!error.key.empty())
        text = g_strdup_printf(shown(N_("%s: damaged preset: %s: %s")), path.c_str(),
                               error.key.c_str(), message.c_str());
    else
        text = g_strdup_printf("%s: %s", path.c_str(), message.c_str());
    std::string result = text ? text : path;
    g_free(text);
    return result;
}

std::string user_presets_dir()
{
    char *dir = substitute_xdgconfighome("$XDG_CONFIG_HOME/inkpair/presets");
    std::string result = dir ? dir : "";
    free(dir);
    return result;
}

std::string shipped_presets_dir()
{
    return find_data_folder("inkpair/presets", "data/presets");
}

std::string user_preset_path(const std::string &name)
{
    // Joins without checking: name should have passed valid_preset_name, as in find_preset, or
    // "../x" would lead out of the folder.
    return user_presets_dir() + "/" + name + preset_extension;
}

std::vector<PresetEntry> list_presets()
{
    // A name present in both folders appears twice, told apart by shipped; find_preset resolves it
    // to the user's.
    std::vector<PresetEntry> presets;
    list_folder(shipped_presets_dir(), true, presets);
    list_folder(user_presets_dir(), false, presets);
    return presets;
}

std::string find_preset(const std::string &nameorfile, std::string *unreadable, int *error)
{
    // Returned without looking whether it exists. "warm.preset" therefore means a file in the
    // working folder, not the user's preset "warm".
    if (nameorfile.find('/') != std::string::npos || ends_with(nameorfile, preset_extension))
        return nameorfile;
    if (!valid_preset_name(nameorfile))
        return "";
    std::string user = user_preset_path(nameorfile);
    struct stat st;
    // stat is called directly for its errno, which is saved before the check of the shipped file
    // can overwrite it.
    if (stat(user.c_str(), &st) == 0)
        return user;
    // A folder we may not look into might hold it: that is said, rather than "unknown".
    int usererror = errno;
    std::string shipped = shipped_presets_dir() + "/" + nameorfile + preset_extension;
    if (check_file_exists(shipped.c_str()))
        return shipped;
    // Reached only when no shipped preset has the name either. error is filled only together with
    // unreadable, and otherwise both keep their old values, so the caller should clear them
    // beforehand.
    if ((usererror == EACCES || usererror == EPERM) && unreadable) {
        *unreadable = user_presets_dir();
        if (error)
            *error = usererror;
    }
    return "";
}
