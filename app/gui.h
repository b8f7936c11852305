// The main window and its controller: it loads an image into a 256-pixel working copy, turns
// every control change into an instant coarse preview followed by a sharp one rendered on the
// worker thread at the size the view shows it, and saves the duotone. It is the application object and
// the job dispatcher of its single worker at once.
#ifndef INKPAIR_GUI_H
#define INKPAIR_GUI_H

#include <atomic>
#include <memory>
#include <string>
#include <gtk/gtk.h>
#include "engine/inkpair.h"
#include "imagesource/duotonesettings.h"
#include "threads/jobqueue.h"

class CachedImage;
class CMTransformWorker;
class DisplayTable;
class GUIDoor;
class HighResPreview;
class WindowControls;
class WindowState;
class ImageLoader;
class SourceCache;
struct LoadedImage;
class PresetBar;
struct DuoToneOutput;

class InkMenu;
class InkSpins;
class PageSelector;

class GUI : public InkPair, public JobDispatcher
{
public:
    // Builds and shows the window; no image is loaded.
    GUI();
    // Stops the preview work first (a render in progress is cut short), then lets the
    // settings and the window go. Never saves the configuration.
    ~GUI() override;
    // Makes the file the current image and refreshes the preview. The file is read on a
    // thread of its own while the main loop turns (the window draws and answers); returns
    // once the load has ended, was superseded by a newer one or the window was closed.
    // Failures are posted to the error queue and leave the image loaded before as it was.
    // page is the page of a document to show, from 1.
    void LoadImage(const std::string &filename, int page = 1);
    // The coarse preview from the working copy, then a new full-resolution job in place of
    // the last one, which is cancelled first; the job waits for more changes first unless
    // pause is false. Throws; the callers post the message.
    void UpdatePreview(bool pause = true);
    // True once the window was closed; no more loads or previews start.
    bool CloseRequested() const { return closerequested; }
    // Writes the duotone of the loaded file at full resolution with the ink normalised, under
    // a progress window (app/windowsave.h: the type's extension appended when missing, never
    // over the loaded file): an 8-bit CMYK TIFF, or the two-plate PDF (without an output,
    // chosen by the name's extension). A cancelled or failed save leaves an existing file as
    // it was. Failures are posted to the error queue.
    void SaveDuoTone(const std::string &outputname, const DuoToneOutput *output = nullptr);
    // Hands the controls' values to the window as its new settings (GUIDoor::NewSettings):
    // the preview, the remembered state and the other controls follow.
    void ReadControls();
    // Puts the five tone values and the ink of s into the controls without running their
    // handlers.
    void ShowSettings(const DuoToneSettings &s);
    // Tells loads and renders to stop at their next row (none starts any more) and returns
    // at once: true while some are still queued or running.
    bool Abandon();
    // Set once the window is closing: renders in progress stop early.
    const std::atomic<bool> *Closing() const { return &closing; }

    GtkWidget *window;
    GtkWidget *view;
    GtkWidget *status;          // the StatusLine under the picture
    GtkWidget *hue;
    GtkWidget *greygamma;
    GtkWidget *colourgamma;
    GtkWidget *greycontrast;
    GtkWidget *colourcontrast;
    GtkWidget *colour;
    GtkWidget *dropbox;         // the horizontal box that takes drops
    GtkWidget *loadbutton;
    GtkWidget *savebutton;
    GtkWidget *settingsbutton;
    CachedImage *reducedimage;  // owned
    int imagewidth;
    int imageheight;
    int previewsize;
    DuoToneSettings settings;
    std::string filename;
    int page;                   // of the loaded document, from 1
    int pages;                  // its pages that can be chosen, 0 when they cannot be
    std::string damage;         // the loaded image's damaged-rows line, empty when none
    HighResPreview *previewjob; // the last job queued; the queue owns it
    CMTransformWorker *worker;  // owned
    WindowState *windowstate;   // owned; the remembered "[Window]" section
    WindowControls *windowcontrols; // owned; zoom, plates, original, readout, keys
    PresetBar *presetbar;       // owned: presets, ink name, save type
    GUIDoor *door;              // owned; what the window's parts talk to
    InkMenu *inkmenu;           // owned: the ink lists' menu, Lab inks
    InkSpins *inkspins;         // owned: the ink in percent, the chooser's live preview
    PageSelector *pageselector; // owned: "Page N of M" of a document
    ImageLoader *loader;        // owned
    // The loaded image decoded at full resolution, while it fits the memory budget: the
    // previews render from it, and GetPixel reads the file's own samples at any pixel.
    std::shared_ptr<const SourceCache> fullimage;
    // Ink amounts to display colours for the current inks and profiles.
    std::shared_ptr<const DisplayTable> displaytable;
private:
    static void control_changed(GtkWidget *widget, gpointer userdata);
    static void load_clicked(GtkWidget *widget, gpointer userdata);
    static void save_clicked(GtkWidget *widget, gpointer userdata);
    static void settings_clicked(GtkWidget *widget, gpointer userdata);
    static void drag_data_received(GtkWidget *widget, GdkDragContext *context, gint x, gint y,
                                   GtkSelectionData *data, guint info, guint time,
                                   gpointer userdata);
    static gboolean delete_event(GtkWidget *widget, GdkEvent *event, gpointer userdata);
    static void preview_ready(GdkPixbuf *pixbuf, void *userdata);
    static void view_zoomed(GtkWidget *widget, gpointer userdata);
    // The sharp picture's job for the current settings at the size the view shows, the
    // status line saying so when busy.
    void Refine(bool pause, bool busy);
    friend class GUIDoor;
    // The five tone values and the ink as the controls hold them, into s.
    void CopyControls(DuoToneSettings &s) const;
    void BuildWindow();
    void StopPreviews();
    void CancelPreview();
    // The result of a load that was not superseded.
    void Loaded(LoadedImage &result);
    // The status line: busy with text, or the image's size and name (nothing without one).
    void ShowBusy(const char *text);
    void ShowImage();
    static gboolean watch_preview(gpointer userdata);
    unsigned int previewwatch;  // the timeout that ends "Refining preview...", or 0
    bool closerequested;
    std::atomic<bool> closing;  // read by the worker's render
    bool saving;
    bool installing;            // a picture is being put in the view: its zoom signal is ours
    int askedwidth, askedheight; // the size of the sharp picture shown or being made
    // The image loaded before, between a load's delivery and the new picture's job.
    std::shared_ptr<const SourceCache> retired;
    GUI(const GUI &) = delete;
    GUI &operator=(const GUI &) = delete;
};

#endif
