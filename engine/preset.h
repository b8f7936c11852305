// Presets: duotone settings kept in small files of the configuration format, section
// "[DuoTone]". Shipped presets come with the program; the user's own live in
// "$XDG_CONFIG_HOME/inkpair/presets/NAME.preset". Window and batch mode both read them here.
#ifndef INKPAIR_PRESET_H
#define INKPAIR_PRESET_H

#include <string>
#include <vector>
#include "imagesource/inkrules.h" // the ink rules presets keep

class DuoToneSettings;

// What is wrong with a preset file: the key or line at fault (neither for the file as a
// whole), a literal marked for translation, and the system's reason when it has one.
struct PresetError
{
    std::string key;
    int line = 0;
    const char *message = nullptr;
    int error = 0;
    bool notsettings = false; // not a settings file at all (a device, a FIFO, too large)
};

struct PresetEntry
{
    std::string name;   // the file name without ".preset"
    std::string path;
    bool shipped;
};

// Reads every key; settings changes only when the whole file is good. The black ink is kept.
bool load_preset(const std::string &path, DuoToneSettings &settings, PresetError &error);
// Writes through a temporary file (the folder is made when missing); throws C-string messages.
void save_preset(const std::string &path, const DuoToneSettings &settings);

// The whole message about a preset that did not load, for the user (translated) or for the
// command line.
std::string preset_error_text(const std::string &path, const PresetError &error, bool translated);

// Not empty, no "/", not "." or "..": the name becomes a file name in the user's folder.
bool valid_preset_name(const std::string &name);

std::string user_presets_dir();
// The installed data folder's presets, else the source tree's (running from the build).
std::string shipped_presets_dir();
std::string user_preset_path(const std::string &name);
// Shipped presets, then the user's, each sorted by name.
std::vector<PresetEntry> list_presets();
// A text with "/" or ending in ".preset" is a file name (returned as it is); otherwise the
// user's preset of that name, else the shipped one, else empty. unreadable, when given, is
// set to the user's folder when it could not be looked into (and errno's reason to error).
std::string find_preset(const std::string &nameorfile, std::string *unreadable = nullptr,
                        int *error = nullptr);

#endif
