// The settings history: each step keeps the settings before it.
#include "app/window/undo.h"

#include "app/window/windowdoor.h"
#include "engine/settingstable.h"
#include "support/i18n.h"
#include "threads/errorqueue.h"

namespace
{

bool same_ink(const DeviceNValue &a, const DeviceNValue &b)
{
    // The comparison is exact, so the smallest difference in one of the three components counts as
    // another ink.
    for (int i = 0; i < 3; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Everything a step can change but the ink's name.
bool same_values(const DuoToneSettings &a, const DuoToneSettings &b)
{
    for (size_t i = 0; i < duotone_settings_count; ++i)
        if (duotone_settings[i].get(a) != duotone_settings[i].get(b))
            return false;
    return same_ink(a.GetColour(), b.GetColour()) && a.GetBlackCurve() == b.GetBlackCurve() &&
           a.GetColourCurve() == b.GetColourCurve();
}

}

SettingsHistory::SettingsHistory(WindowDoor *d)
    : undobutton(nullptr), redobutton(nullptr), door(d), undo(), redo(), heldredo(),
      restoring(false),
      held(false), heldstep(false), namestep(false)
{
}

void SettingsHistory::Build(GtkWidget *box)
{
    GtkWidget *row = gtk_hbox_new(TRUE, 4);
    undobutton = gtk_button_new_with_mnemonic(_("_Undo"));
    redobutton = gtk_button_new_with_mnemonic(_("Red_o"));
    gtk_widget_set_tooltip_text(undobutton, _("Take back the last change of the settings "
                                              "(Ctrl+Z)"));
    gtk_widget_set_tooltip_text(redobutton, _("Make the change taken back again (Ctrl+Shift+Z "
                                              "or Ctrl+Y)"));
    g_signal_connect(G_OBJECT(undobutton), "clicked", G_CALLBACK(undo_clicked), this);
    g_signal_connect(G_OBJECT(redobutton), "clicked", G_CALLBACK(redo_clicked), this);
    gtk_box_pack_start(GTK_BOX(row), undobutton, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), redobutton, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 4);
    gtk_widget_show_all(row);
    Sensitise();
}

// A step is the settings before a change, so a run of changes merges by not pushing: the first
// one's "before" already covers the rest. A slider held and dragged from 100 through 101 to 105
// pushes only the settings with 100, and one Undo goes back there.
void SettingsHistory::Changed(const DuoToneSettings &before, const DuoToneSettings &after)
{
    if (restoring)
        return;
    bool values = !same_values(before, after);
    bool name = before.GetInkName() != after.GetInkName();
    if (!values && !name)
        return;
    bool nameonly = name && !values;
    // heldstep is false until a hold's first change, so that one pushes and the later ones merge.
    // A name edit merges only into a name step; a value change in between starts a new one.
    bool merge = (held && heldstep) || (nameonly && namestep && !undo.empty());
    if (!merge)
        undo.push_back(before);
    heldstep = held;
    namestep = nameonly;
    redo.clear();
    Sensitise();
}

void SettingsHistory::Hold(bool h)
{
    held = h;
    heldstep = false;
    // Changed empties redo at the hold's first change, so the copy for DropHold has to be taken
    // now.
    if (h)
        heldredo = redo;
    else
        heldredo.clear();
}

void SettingsHistory::DropHold()
{
    // A hold without a change has no step to take off, and redo is still whole. Hold(false) must
    // come after this, as it clears heldstep and heldredo.
    if (held && heldstep && !undo.empty()) {
        undo.pop_back();
        redo.swap(heldredo);
    }
    Hold(false);
    Sensitise();
}

void SettingsHistory::Clear()
{
    undo.clear();
    redo.clear();
    heldstep = namestep = false;
    Sensitise();
}

void SettingsHistory::Restore(std::vector<DuoToneSettings> &from, std::vector<DuoToneSettings> &to)
{
    // Both are copies, since pop_back destroys the element that from.back() refers to. With A, B
    // on the undo list and the window at C, Undo leaves A there, puts C on redo and shows B.
    DuoToneSettings now(door->Settings());
    DuoToneSettings back(from.back());
    from.pop_back();
    to.push_back(now);
    back.SetPlate(now.GetPlate());
    heldstep = namestep = false;
    Sensitise();
    // Changed returns at once while this is set, so a report of this very change adds no step and
    // keeps redo. It is reset on a throw too, or later changes would go unrecorded.
    restoring = true;
    try {
        door->NewSettings(back);
    } catch (...) {
        restoring = false;
        throw;
    }
    restoring = false;
}

bool SettingsHistory::Undo()
{
    if (undo.empty())
        return false;
    Restore(undo, redo);
    return true;
}

bool SettingsHistory::Redo()
{
    if (redo.empty())
        return false;
    Restore(redo, undo);
    return true;
}

void SettingsHistory::Sensitise()
{
    // The buttons are null until Build has run.
    if (undobutton)
        gtk_widget_set_sensitive(undobutton, !undo.empty());
    if (redobutton)
        gtk_widget_set_sensitive(redobutton, !redo.empty());
}

void SettingsHistory::undo_clicked(GtkWidget *, gpointer self)
{
    try {
        static_cast<SettingsHistory *>(self)->Undo();
    } catch (const char *message) {
        ErrorQueue.AddMessage(message);
    }
}

void SettingsHistory::redo_clicked(GtkWidget *, gpointer self)
{
    try {
        static_cast<SettingsHistory *>(self)->Redo();
    } catch (const char *message) {
        ErrorQueue.AddMessage(message);
    }
}
