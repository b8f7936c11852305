// The "Ink" menu beside the colour button: the inks of the ink lists, by list and name, each
// with a swatch of its colour. Choosing one sets the colour ink (as its Lab, mixed for the
// press) and its name at once; the colour button stays for any other ink. Also what the
// window does with a Lab ink wherever one arrives (a preset, the remembered state, a changed
// press profile), and the "approximate" note of the inks-on-paper proof.
#ifndef INKPAIR_INKMENU_H
#define INKPAIR_INKMENU_H

#include <string>
#include <vector>
#include <gtk/gtk.h>
#include "engine/inklist.h"

class DuoToneSettings;
class WindowDoor;

class InkMenu
{
public:
    // Packs the "Ink" button and the note into row, after what is there.
    InkMenu(WindowDoor *door, GtkWidget *row);
    ~InkMenu();
    // Sets the window's ink to the listed one, shows it and refreshes the preview.
    void Choose(const ListedInk &ink);
    // After the press profile or the proofing mode may have changed: a Lab ink is mixed
    // again and handed to the window, the colour button and the note follow.
    void InksChanged();
    // A Lab ink in from (a preset's, the remembered state's, the menu's) mixed for the
    // press; the window does this with every new Lab ink it is handed.
    void TakeInk(DuoToneSettings &from);
    // The "approximate" note for the window's settings.
    void ShowNote();

    // The popup: a submenu per list.
    GtkWidget *Menu() const { return menu; }

    GtkWidget *button;
    GtkWidget *note;      // "approximate", in the inks-on-paper mode for marked inks
    std::vector<InkList> lists;
private:
    void ShowDifference(double deltae);
    static void clicked(GtkWidget *widget, gpointer userdata);
    static void activated(GtkMenuItem *item, gpointer userdata);
    WindowDoor *door;
    GtkWidget *menu;
    std::string colourtip; // the colour button's own tooltip
    bool tipknown;
    ListedInk chosen;
    bool approximate;
};

#endif
