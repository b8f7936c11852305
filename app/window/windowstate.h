// What the main window remembers between runs, in the "[Window]" section of the
// configuration file: its size, the last load and save folders and the last settings. A
// value that is damaged or out of range counts as not there: the default is used.
#ifndef INKPAIR_WINDOWSTATE_H
#define INKPAIR_WINDOWSTATE_H

#include <string>
#include <gtk/gtk.h>
#include "support/configdb.h"

#include "support/version.h"

class ConfigFile;
class ConfigDBHandler;
class DuoToneSettings;
class GUI;

class WindowState : public ConfigDB
{
public:
    // Joins the file's sections, so the colour settings dialog's save keeps this one.
    WindowState(ConfigFile *file);
    ~WindowState() override;
    // Reads this section alone from the file (the rest was read by the application).
    void Load(const char *configfilename);
    // The remembered size as the window's default, before it is first shown.
    void SetDefaultSize(GtkWidget *window);
    // Sets the window's controls from the remembered values.
    void Restore(GUI *gui);
    // Takes the window's size and settings, then rewrites this section of the file and
    // leaves every other line of it as it was. False when the file could not be written.
    bool Save(GUI *gui);

    // The folder of a file loaded or saved.
    void RememberLoad(const char *filename);
    void RememberSave(const char *filename);
    // The remembered folder when it still exists, else "".
    std::string LoadFolder();
    std::string SaveFolder();

    // Remembered values that pass the checks; false leaves the argument untouched.
    bool GetSize(int &width, int &height);
    // Fields without a valid remembered value keep what settings held.
    void GetSettings(DuoToneSettings &settings);
    void SetFromWindow(GUI *gui);
private:
    std::string Folder(const char *key);
    ConfigDBHandler *handler;   // owned; linked into the file
};

// "photo.tif - InkPair 0.1.0-pre2", or the program name and version alone.
std::string window_title(const std::string &filename);

#endif
