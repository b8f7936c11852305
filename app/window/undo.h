// Undo and redo of the window's settings and ink for the session: "Undo" and "Redo" buttons
// (and Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y through the window's keys). A slider held down counts as
// one step however far it is dragged, and so does a run of edits to the ink's name alone;
// the plate view is a way of looking, not a setting, and is left as it is.
#ifndef INKPAIR_UNDO_H
#define INKPAIR_UNDO_H

#include <vector>
#include <gtk/gtk.h>
#include "imagesource/duotonesettings.h"

class WindowDoor;

class SettingsHistory
{
public:
    explicit SettingsHistory(WindowDoor *door);
    // Packs the two buttons, side by side, at the end of box.
    void Build(GtkWidget *box);
    // The window's settings went from before to after (not by Undo or Redo).
    void Changed(const DuoToneSettings &before, const DuoToneSettings &after);
    // While a slider is held its changes add to one step.
    void Hold(bool held);
    // Ends a hold whose changes the holder has put back itself (a colour chooser cancelled):
    // it leaves no step, and what could be redone before it can be again.
    void DropHold();
    // Forgets every step (the settings the window starts with are no step).
    void Clear();
    // False when there is nothing to undo or redo. Throws what the preview throws.
    bool Undo();
    bool Redo();
    size_t UndoSteps() const { return undo.size(); }
    size_t RedoSteps() const { return redo.size(); }

    GtkWidget *undobutton;
    GtkWidget *redobutton;
private:
    void Restore(std::vector<DuoToneSettings> &from, std::vector<DuoToneSettings> &to);
    void Sensitise();
    static void undo_clicked(GtkWidget *widget, gpointer self);
    static void redo_clicked(GtkWidget *widget, gpointer self);
    WindowDoor *door;
    std::vector<DuoToneSettings> undo, redo;
    std::vector<DuoToneSettings> heldredo; // the redo list when the hold began
    bool restoring;
    bool held;
    bool heldstep;      // the held slider's step is on the undo list
    bool namestep;      // the last step changed the ink's name alone
};

#endif
