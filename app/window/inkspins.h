// The colour ink as C, M and Y percentages: three spin buttons under the colour button, the
// same numbers `--ink C,M,Y` takes. They follow the colour button (whatever set it: the
// chooser, the ink menu, a preset, Reset, undo) and set it in turn; a typed value counts on
// Enter or when the field is left, and one outside 0 to 100 is refused. Also makes the
// preview follow the colour button's chooser while it is open: Cancel there puts the ink
// and the preview back, and the whole visit to the chooser is one step to undo.
#ifndef INKPAIR_INKSPINS_H
#define INKPAIR_INKSPINS_H

#include <gtk/gtk.h>
#include "imagesource/duotonesettings.h"

class SettingsHistory;
class WindowDoor;

class InkSpins
{
public:
    // Packs the row of spins into box, after what is there; the window's colour button
    // must exist.
    InkSpins(WindowDoor *door, SettingsHistory *history, GtkWidget *box);
    ~InkSpins();

    GtkWidget *spins[3];     // C, M, Y
    GtkWidget *chooser;      // the colour button's chooser once it was opened, else null
private:
    void ShowInk();
    void SpinChanged(int channel);
    void ChooserOpened();
    void ChooserColour();
    void ChooserClosed();
    static void colour_notified(GObject *button, GParamSpec *spec, gpointer self);
    static gint spin_input(GtkSpinButton *spin, gdouble *value, gpointer);
    static void spin_changed(GtkSpinButton *spin, gpointer self);
    static gboolean spin_held(GtkWidget *spin, GdkEventButton *event, gpointer self);
    static void colour_clicked(GtkButton *button, gpointer self);
    static void colour_set(GtkColorButton *button, gpointer self);
    static void chooser_colour_changed(GtkColorSelection *selection, gpointer self);
    static void chooser_hidden(GtkWidget *dialog, gpointer self);
    static gboolean chooser_session_end(gpointer self);
    static void chooser_destroyed(GtkWidget *dialog, gpointer self);
    WindowDoor *door;
    SettingsHistory *history;
    GtkWidget *colour;
    bool showing;            // the spins are being set from the ink
    bool choosing;           // the chooser is open
    bool chosen;             // its OK was pressed
    guint sessionend;        // the idle that ends a visit to the chooser, or 0
    DuoToneSettings before;  // the settings when the chooser opened
    InkSpins(const InkSpins &) = delete;
    InkSpins &operator=(const InkSpins &) = delete;
};

#endif
