// What the window's parts ask of the window, answered from its members.
#include "app/guidoor.h"

#include <cstdlib>
#include <new>
#include "app/gui.h"
#include "app/originalpreview.h"
#include "app/window/inkmenu.h"
#include "app/window/presetbar.h"
#include "app/window/windowcontrols.h"
#include "app/window/windowsave.h"
#include "app/window/undo.h"
#include "app/window/windowstate.h"
#include "engine/settingstable.h"
#include "support/pathsupport.h"
#include "threads/errorqueue.h"

namespace
{

bool same_ink(const DeviceNValue &a, const DeviceNValue &b)
{
    if (a.GetCount() != b.GetCount())
        return false;
    for (int i = 0; i < a.GetCount(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Everything but the ink's name, which no pixel depends on.
bool same_picture(const DuoToneSettings &a, const DuoToneSettings &b)
{
    for (size_t i = 0; i < duotone_settings_count; ++i)
        if (duotone_settings[i].get(a) != duotone_settings[i].get(b))
            return false;
    return a.GetPlate() == b.GetPlate() && same_ink(a.GetColour(), b.GetColour()) &&
           same_ink(a.GetBlack(), b.GetBlack()) && a.GetBlackCurve() == b.GetBlackCurve() &&
           a.GetColourCurve() == b.GetColourCurve();
}

bool same_lab(const DuoToneSettings &a, const DuoToneSettings &b)
{
    if (a.HasInkLab() != b.HasInkLab() || a.IsInkApproximate() != b.IsInkApproximate())
        return false;
    for (int i = 0; a.HasInkLab() && i < 3; ++i)
        if (a.GetInkLab()[i] != b.GetInkLab()[i])
            return false;
    return true;
}

void post(const char *message)
{
    ErrorQueue.AddMessage(message);
}

}

GUIDoor::GUIDoor(GUI &g)
    : gui(g), originaljob(nullptr), originalready(nullptr), originaluserdata(nullptr)
{
}

InkPair &GUIDoor::Application()
{
    return gui;
}

WindowWidgets GUIDoor::Widgets() const
{
    WindowWidgets w;
    w.window = gui.window;
    w.view = gui.view;
    w.status = gui.status;
    GtkWidget *scales[] = { gui.hue, gui.greygamma, gui.greycontrast, gui.colourgamma,
                            gui.colourcontrast };
    for (size_t i = 0; i < duotone_settings_count; ++i)
        w.scales[i] = scales[i];
    w.colour = gui.colour;
    w.loadbutton = gui.loadbutton;
    w.savebutton = gui.savebutton;
    w.settingsbutton = gui.settingsbutton;
    return w;
}

WindowImage GUIDoor::Image() const
{
    WindowImage image;
    image.reduced = gui.reducedimage;
    image.full = gui.fullimage;
    image.width = gui.imagewidth;
    image.height = gui.imageheight;
    image.filename = gui.filename;
    image.page = gui.page;
    image.pages = gui.pages;
    return image;
}

const DuoToneSettings &GUIDoor::Settings() const
{
    return gui.settings;
}

void GUIDoor::NewSettings(const DuoToneSettings &s)
{
    // A new ink name alone changes no pixel: no preview is needed for it.
    bool repaint = !same_picture(gui.settings, s) || gui.settings.GetInkName() == s.GetInkName();
    DuoToneSettings before(gui.settings);
    DuoToneSettings taken(s);
    // A Lab ink that arrives anew (a preset, the remembered state, the menu) is mixed for the
    // press before anything shows it; one that goes takes its difference note along.
    if (gui.inkmenu && !same_lab(gui.settings, taken))
        gui.inkmenu->TakeInk(taken);
    gui.ShowSettings(taken);
    // What the controls hold: clamped to their ranges, the ink without black.
    gui.CopyControls(taken);
    gui.settings = taken;
    if (gui.windowcontrols) {
        gui.windowcontrols->ShowSettings(taken);
        gui.windowcontrols->history->Changed(before, taken);
    }
    if (gui.presetbar) {
        gui.presetbar->ShowInkName();
        gui.presetbar->SettingsChanged(taken);
    }
    if (gui.windowstate)
        gui.windowstate->RememberSettings(taken);
    if (gui.inkmenu)
        gui.inkmenu->ShowNote();
    if (repaint) {
        gui.UpdatePreview();
        // The ink under a still pointer follows the settings.
        if (gui.windowcontrols)
            gui.windowcontrols->UpdateReadout();
    }
}

void GUIDoor::Save()
{
    // The progress window keeps the main loop turning, so the button can be pressed again
    // while a save runs.
    if (gui.filename.empty() || gui.saving)
        return;
    gui.saving = true;
    char *defaultname = nullptr;
    char *name = nullptr;
    try {
        // A relative name is the source's own folder under the working one, not the latter.
        gchar *here = g_get_current_dir();
        gchar *source = g_path_is_absolute(gui.filename.c_str())
                            ? g_strdup(gui.filename.c_str())
                            : g_build_filename(here, gui.filename.c_str(), nullptr);
        g_free(here);
        defaultname = build_filename(source, "-duotone", "tif");
        g_free(source);
        // The folder saved to last, while it exists; else the source's.
        std::string proposed = defaultname;
        std::string folder = gui.windowstate->SaveFolder();
        if (!folder.empty()) {
            gchar *base = g_path_get_basename(defaultname);
            gchar *inside = g_build_filename(folder.c_str(), base, nullptr);
            proposed = inside;
            g_free(inside);
            g_free(base);
        }
        DuoToneOutput output;
        std::string image = gui.filename;
        name = gui.presetbar->AskSaveName(proposed.c_str(), output, [image](const char *chosen) {
            return save_refusal(chosen, image);
        });
        if (name) {
            gui.windowstate->RememberSave(name);
            gui.SaveDuoTone(name, &output);
        }
    } catch (const char *message) {
        post(message);
    } catch (const std::bad_alloc &) {
        post("Out of memory");
    }
    g_free(name);
    free(defaultname);
    gui.saving = false;
}

void GUIDoor::LoadPage(int page)
{
    if (!gui.filename.empty())
        gui.LoadImage(gui.filename, page);
}

void GUIDoor::RenderOriginal(WindowPictureReady ready, void *userdata, int width, int height)
{
    CancelOriginal();
    originalready = ready;
    originaluserdata = userdata;
    originaljob = new OriginalPreview(&gui, gui.filename, original_done, this, gui.Closing());
    originaljob->SetSource(gui.fullimage);
    originaljob->SetPage(gui.page);
    originaljob->SetHolder(&originaljob);
    originaljob->SetSize(width, height);
    gui.AddJob(originaljob);
}

void GUIDoor::CancelOriginal()
{
    gui.Lock();
    if (originaljob)
        gui.CancelJob(originaljob);
    originaljob = nullptr;
    gui.Unlock();
}

bool GUIDoor::OriginalPending() const
{
    return originaljob != nullptr;
}

bool GUIDoor::Closing() const
{
    return *gui.Closing();
}

void GUIDoor::original_done(GdkPixbuf *pixbuf, void *userdata)
{
    GUIDoor *self = static_cast<GUIDoor *>(userdata);
    if (pixbuf && !self->Closing())
        self->originaljob = nullptr;
    if (self->originalready)
        self->originalready(pixbuf, self->originaluserdata);
}
