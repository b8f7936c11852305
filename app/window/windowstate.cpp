// The main window's remembered state: parsed strictly from text, so that a hand-edited or
// damaged value is ignored rather than read as something else.
#include "app/window/windowstate.h"
#include "engine/inksonpaper.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <glib.h>
#include <glib/gstdio.h>
#include "app/window/windowdoor.h"
#include "engine/inkpair.h"
#include "engine/preset.h"
#include "engine/safesave.h"
#include "engine/settingstable.h"
#include "imagesource/duotonesettings.h"
#include "support/configfile.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/numbertext.h"

namespace
{

// Load, the constructor's handler and Save all use this one name; they must agree, or the values
// would be written where they are not read.
const char *const section = "[Window]";

// Every value is text, checked when read.
const ConfigOptionTemplate templates[] = {
    { "Width", CONFIG_STRING, "", 0, 0 },
    { "Height", CONFIG_STRING, "", 0, 0 },
    { "LoadFolder", CONFIG_STRING, "", 0, 0 },
    { "SaveFolder", CONFIG_STRING, "", 0, 0 },
    { "HueRotation", CONFIG_STRING, "", 0, 0 },
    { "GreyGamma", CONFIG_STRING, "", 0, 0 },
    { "GreyContrast", CONFIG_STRING, "", 0, 0 },
    { "ColourGamma", CONFIG_STRING, "", 0, 0 },
    { "ColourContrast", CONFIG_STRING, "", 0, 0 },
    { "InkCyan", CONFIG_STRING, "", 0, 0 },
    { "InkMagenta", CONFIG_STRING, "", 0, 0 },
    { "InkYellow", CONFIG_STRING, "", 0, 0 },
    { "InkName", CONFIG_STRING, "", 0, 0 },
    { "BlackCurve", CONFIG_STRING, "", 0, 0 },
    { "InkCurve", CONFIG_STRING, "", 0, 0 },
    { "InkLab", CONFIG_STRING, "", 0, 0 },
    { nullptr, CONFIG_NULL, nullptr, 0, 0 }
};

// The whole text is one integer within [low, high].
bool parse_int(const char *text, long low, long high, int &value)
{
    // The range is checked while the value is still a long, so the cast to int can't cut it. With
    // a range of 0 to 65535, "70000" is refused and value keeps what it held.
    long v;
    if (!parse_whole(text, v) || v < low || v > high)
        return false;
    value = int(v);
    return true;
}


// A name with a line break or other control character cannot be one line of the file.
bool storable(const char *text)
{
    // Read as unsigned, because the bytes of UTF-8 letters are above 0x7f and as negative chars
    // would count as control characters.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

}

// The handler is given this object as its option store; the ConfigDB base is already built from
// the templates by then.
WindowState::WindowState(ConfigFile *file)
    : ConfigDB(templates), handler(new ConfigDBHandler(file, section, this))
{
}

WindowState::~WindowState()
{
    // Deleted in the body, while the ConfigDB base that the handler refers to still exists.
    delete handler;
}

void WindowState::Load(const char *configfilename)
{
    // A ConfigFile with a single handler, so parsing fills this section's options and does not
    // touch those of the application's other sections. It goes at the end of the function; the
    // values read stay in this object.
    ConfigFile only;
    // The temporary file owns this handler; the options are ours.
    new ConfigDBHandler(&only, section, this);
    only.ParseConfigFile(configfilename);
}

// Both numbers must pass before either argument is written: a width of 800 with a height of 140
// gives false and changes nothing.
bool WindowState::GetSize(int &width, int &height)
{
    int w, h;
    if (!parse_int(GetString("Width"), 200, 16384, w) ||
        !parse_int(GetString("Height"), 150, 16384, h))
        return false;
    width = w;
    height = h;
    return true;
}

void WindowState::GetSettings(DuoToneSettings &s)
{
    // The table drives both directions: RememberSettings writes under the same spec.key that is
    // read here, so a slider setting in the table needs no code of its own. A text that fails
    // parse_setting leaves that one field alone.
    for (size_t i = 0; i < duotone_settings_count; ++i) {
        const SettingSpec &spec = duotone_settings[i];
        double v;
        if (parse_setting(spec, GetString(spec.key), v))
            spec.set(s, v);
    }
    // The ink is taken whole or not at all.
    int c, m, y;
    // One bad part rejects all three, as a mix of old and new parts would be an ink nobody chose.
    // The Lab value is looked at only when the three are good.
    if (parse_int(GetString("InkCyan"), 0, 65535, c) &&
        parse_int(GetString("InkMagenta"), 0, 65535, m) &&
        parse_int(GetString("InkYellow"), 0, 65535, y)) {
        // Four channels, of which the fourth stays 0; only the first three are remembered.
        DeviceNValue ink(4, 0);
        ink[0] = c;
        ink[1] = m;
        ink[2] = y;
        s.SetColour(ink);
        // A Lab ink is remembered as such: its mix follows the press it is printed on.
        double lab[3];
        if (parse_lab(GetString("InkLab"), lab))
            s.SetInkLab(lab);
        else
            s.ClearInkLab();
    }
    // A name a plate could not carry counts as not there.
    const char *name = GetString("InkName");
    // The name must pass twice: once as a line of the configuration file, once as the name of an
    // ink.
    if (name && *name && storable(name) && !ink_name_problem(name))
        s.SetInkName(name);
    // A curve that does not read is left as it was, like the other values.
    InkCurve curve;
    const char *text = GetString("BlackCurve");
    // Parse returns the reason for a failure, so an empty result means success. Only then is the
    // curve handed on, which also lets one variable serve both curves.
    if (text && *text && curve.Parse(text).empty())
        s.SetBlackCurve(curve);
    text = GetString("InkCurve");
    if (text && *text && curve.Parse(text).empty())
        s.SetColourCurve(curve);
}

// Without a valid remembered size the window's default is left as it is.
void WindowState::SetDefaultSize(GtkWidget *window)
{
    int w, h;
    if (GetSize(w, h))
        gtk_window_set_default_size(GTK_WINDOW(window), w, h);
}

void WindowState::Restore(WindowDoor *door)
{
    // Starts from a copy of the window's settings, so fields without a valid remembered value keep
    // theirs. The result goes over in one NewSettings call, which means one preview at most
    // instead of one for each value.
    DuoToneSettings s(door->Settings());
    GetSettings(s);
    door->NewSettings(s);
}

// Changes only the options in memory; nothing reaches the file until Save. The formats written
// here must stay readable by GetSettings.
void WindowState::RememberSettings(const DuoToneSettings &s)
{
    for (size_t i = 0; i < duotone_settings_count; ++i) {
        const SettingSpec &spec = duotone_settings[i];
        SetString(spec.key, format_setting(spec, spec.get(s)).c_str());
    }
    const DeviceNValue &ink = s.GetColour();
    SetString("InkCyan", std::to_string(ink[0]).c_str());
    SetString("InkMagenta", std::to_string(ink[1]).c_str());
    SetString("InkYellow", std::to_string(ink[2]).c_str());
    // A line break in the name would split the entry over two lines of the file, so such a name is
    // not stored.
    if (storable(s.GetInkName().c_str()))
        SetString("InkName", s.GetInkName().c_str());
    SetString("BlackCurve", s.GetBlackCurve().ToString().c_str());
    SetString("InkCurve", s.GetColourCurve().ToString().c_str());
    SetString("InkLab", s.HasInkLab() ? format_lab(s.GetInkLab()).c_str() : "");
}

bool WindowState::Save(InkPair &app, GtkWidget *window)
{
    int w = 0, h = 0;
    // The size without the window manager's frame, which is also what gtk_window_set_default_size
    // takes, so the window doesn't grow from run to run.
    gtk_window_get_size(GTK_WINDOW(window), &w, &h);
    SetString("Width", std::to_string(w).c_str());
    SetString("Height", std::to_string(h).c_str());
    return app.SaveConfig(section);
}

// Only the folder is kept. For a bare "photo.tif" it is ".", which would mean another place in a
// run started elsewhere, so a relative folder is not stored and the earlier one stays.
void WindowState::RememberLoad(const char *filename)
{
    gchar *folder = g_path_get_dirname(filename);
    if (g_path_is_absolute(folder) && storable(folder))
        SetString("LoadFolder", folder);
    g_free(folder);
}

void WindowState::RememberSave(const char *filename)
{
    gchar *folder = g_path_get_dirname(filename);
    // The same rule as in RememberLoad, under a key of its own, so loading and saving can each
    // keep a folder.
    if (g_path_is_absolute(folder) && storable(folder))
        SetString("SaveFolder", folder);
    g_free(folder);
}

// The folder is tested at each call, not when it was read, since it may have been removed or
// unmounted in the meantime. An empty result tells the caller that there is no folder to use.
std::string WindowState::Folder(const char *key)
{
    const char *folder = GetString(key);
    if (!folder || !*folder || !g_path_is_absolute(folder) ||
        !g_file_test(folder, G_FILE_TEST_IS_DIR))
        return "";
    return folder;
}

std::string WindowState::LoadFolder()
{
    return Folder("LoadFolder");
}

std::string WindowState::SaveFolder()
{
    return Folder("SaveFolder");
}

std::string window_title(const std::string &filename)
{
    std::string program = std::string(_("InkPair")) + " " + INKPAIR_VERSION;
    if (filename.empty())
        return program;
    // Only the last part of the path is shown: "/photos/a.tif" gives a title that begins with
    // "a.tif".
    gchar *base = g_path_get_basename(filename.c_str());
    std::string title = std::string(base) + " - " + program;
    g_free(base);
    return title;
}
