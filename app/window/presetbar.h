// The main window's preset controls ("Preset:" menu, "Save preset...", "Delete"), the ink
// name entry beside the colour button, and the typed save dialog (CMYK TIFF with its
// compression, or the two-plate PDF). The window hooks them in with a few calls.
#ifndef INKPAIR_PRESETBAR_H
#define INKPAIR_PRESETBAR_H

#include <string>
#include <vector>
#include <gtk/gtk.h>
#include "engine/duotonewriter.h"
#include "engine/preset.h"

class GUI;

class PresetBar
{
public:
    // Packs the preset row and its buttons at the end of box.
    PresetBar(GUI *gui, GtkWidget *box);
    // Packs the ink name entry at the end of row (beside the colour button).
    void AddInkName(GtkWidget *row);

    // Sets every control from the preset file and refreshes the preview once. False when the
    // file is no good; the reason, naming the file, is posted to the error queue.
    bool Apply(const std::string &path);
    // Writes the window's settings as the user's preset of that name and selects it. False,
    // with the reason posted, when the name is refused or the file can't be written.
    bool Save(const std::string &name);
    // Removes the user's preset of that name; shipped presets are never removed.
    bool Delete(const std::string &name);
    // Lists the presets again, selecting the one of that name (the user's first) if any.
    void Refresh(const std::string &select = std::string());
    // The selected entry, or null.
    const PresetEntry *Selected() const;
    // Puts the settings' ink name into the entry.
    void ShowInkName();

    // Asks for the duotone's file name, type and compression (remembered for next time).
    // Returns a g_malloc'd name, or null when cancelled.
    char *AskSaveName(const char *defaultname, DuoToneOutput &output);

    GtkWidget *combo;
    GtkWidget *savebutton;
    GtkWidget *deletebutton;
    GtkWidget *inkname;
    std::vector<PresetEntry> entries;
    DuoToneOutput lastoutput;
private:
    static void combo_changed(GtkComboBox *combo, gpointer userdata);
    static void save_clicked(GtkWidget *widget, gpointer userdata);
    static void delete_clicked(GtkWidget *widget, gpointer userdata);
    static void inkname_changed(GtkEditable *editable, gpointer userdata);
    void Post(const std::string &file, const char *message);
    GUI *gui;
    bool filling;
};

#endif
