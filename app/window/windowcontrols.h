// The main window's viewing aids and extra controls: the plate view ("Show:"), the
// "Original" comparison, "Curves..." (the ink curves dialog), "Reset", tooltips on every control, the empty window's hint, the
// zoom and the ink under the pointer in the status line. The window calls in at a few
// points; everything else happens in the handlers here.
#ifndef INKPAIR_WINDOWCONTROLS_H
#define INKPAIR_WINDOWCONTROLS_H

#include <gtk/gtk.h>

class DuoToneSettings;
class InkProbe;
class SettingsHistory;
class WindowDoor;
class WindowState;

class WindowControls
{
public:
    // The state takes the folder of each image loaded.
    WindowControls(WindowDoor *door, WindowState *state);
    ~WindowControls();
    // Packs the plate combo, the "Original" toggle and "Reset" into the controls column.
    void Build(GtkWidget *box);
    // Once the window is complete: tooltips, label double-clicks, the view's and the keys'
    // handlers.
    void Finish();
    // A new image, or none: the readout's chain and the original belong to the old one.
    void ImageChanged();
    // The display profile may have changed: the original picture is made again when shown.
    void ProfilesChanged();
    // The photo without the duotone in place of the preview, while the toggle is down or
    // the key is held.
    void HoldOriginal(bool held);
    // Shows the plate of the window's new settings, without a preview of its own.
    void ShowSettings(const DuoToneSettings &settings);
    void ResetSettings();
    void UpdateZoom();
    void UpdateReadout();
    // Whether a picture made at haswidth x hasheight of an image of imagewidth x
    // imageheight is to be made again for a view that shows it at width x height: shown at
    // the image's size it must be the image's, else it is visibly less sharp or holds four
    // times the pixels shown or more.
    static bool Outgrown(int width, int height, int haswidth, int hasheight, int imagewidth,
                         int imageheight);

    GtkWidget *plate;       // combo: positions are the DUOTONE_PLATE_ values
    GtkWidget *original;    // toggle button
    GtkWidget *curves;      // opens the ink curves dialog
    GtkWidget *reset;
    SettingsHistory *history; // owned: undo and redo of the settings
private:
    void ShowOriginal();
    void CancelOriginal();
    static void original_ready(GdkPixbuf *pixbuf, void *userdata);
    static void plate_changed(GtkWidget *widget, gpointer userdata);
    static void original_toggled(GtkWidget *widget, gpointer userdata);
    static void curves_clicked(GtkWidget *widget, gpointer userdata);
    static void reset_clicked(GtkWidget *widget, gpointer userdata);
    static gboolean label_pressed(GtkWidget *widget, GdkEventButton *event, gpointer userdata);
    static gboolean scale_held(GtkWidget *widget, GdkEventButton *event, gpointer userdata);
    static void view_mousemove(GtkWidget *widget, gpointer userdata);
    static void view_zoomed(GtkWidget *widget, gpointer userdata);
    WindowDoor *door;
    WindowState *state;
    InkProbe *probe;        // owned
    GdkPixbuf *originalpicture; // owned reference; the view's page 1
    int originalwidth, originalheight; // of the sharp original shown or being made; 0 none
    bool held;
    WindowControls(const WindowControls &) = delete;
    WindowControls &operator=(const WindowControls &) = delete;
};

#endif
