// The one way the main window's parts (controls, preset bar, remembered state, keys) talk to
// the window: they read what it shows, hand it new settings, ask it to save, and have the
// full-resolution original rendered. The window tells them in turn when its image changed
// (WindowControls::ImageChanged). No part sees the window's class.
#ifndef INKPAIR_WINDOWDOOR_H
#define INKPAIR_WINDOWDOOR_H

#include <memory>
#include <string>
#include <gtk/gtk.h>

class CachedImage;
class DuoToneSettings;
class InkPair;
class SourceCache;

// The widgets of the window that its parts decorate, press or draw into.
struct WindowWidgets
{
    GtkWidget *window = nullptr;
    GtkWidget *view = nullptr;          // the PixbufView
    GtkWidget *status = nullptr;        // the StatusLine under the picture
    GtkWidget *scales[5] = {};          // in the order of the settings table
    GtkWidget *colour = nullptr;        // the ink's colour button
    GtkWidget *loadbutton = nullptr;
    GtkWidget *savebutton = nullptr;
    GtkWidget *settingsbutton = nullptr;
};

// The loaded image; nothing is loaded while reduced is null.
struct WindowImage
{
    CachedImage *reduced = nullptr;     // the working copy, the window's
    std::shared_ptr<const SourceCache> full; // decoded at full resolution, when it fits
    int width = 0;
    int height = 0;
    std::string filename;
    int page = 1;                       // of a document, from 1
    int pages = 0;                      // the pages that can be chosen; 0: none
};

typedef void (*WindowPictureReady)(GdkPixbuf *pixbuf, void *userdata);

class WindowDoor
{
public:
    virtual ~WindowDoor() = default;
    // Profiles, transforms and the configuration file.
    virtual InkPair &Application() = 0;
    virtual WindowWidgets Widgets() const = 0;
    virtual WindowImage Image() const = 0;
    // What the window shows and renders.
    virtual const DuoToneSettings &Settings() const = 0;
    // These are the new settings: every control, the preview, the remembered state and the
    // preset menu follow, with one preview at most. Throws what the preview throws.
    virtual void NewSettings(const DuoToneSettings &settings) = 0;
    // Asks for a name and writes the duotone, as the Save button does.
    virtual void Save() = 0;
    // Loads another page of the loaded file as any image is loaded, returning once the load
    // has ended; a page that fails to load leaves the image as it was.
    virtual void LoadPage(int page) = 0;
    // The photo without the duotone at full resolution on the worker, in place of the one
    // asked for before; ready runs on the main loop with the picture (the callee's). Made
    // at width x height when that is smaller than the image (reduced as the view shows it).
    virtual void RenderOriginal(WindowPictureReady ready, void *userdata, int width = 0,
                                int height = 0) = 0;
    virtual void CancelOriginal() = 0;
    // The original asked for is still queued or rendering.
    virtual bool OriginalPending() const = 0;
    // Set once the window is closing.
    virtual bool Closing() const = 0;
};

#endif
