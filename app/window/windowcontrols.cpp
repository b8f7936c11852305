// The viewing aids of the main window and their handlers.
#include "app/window/windowcontrols.h"
#include "app/window/curvesdialog.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>
#include "app/window/inkreadout.h"
#include "app/window/originalview.h"
#include "app/window/slidercontrol.h"
#include "app/window/undo.h"
#include "app/window/windowdoor.h"
#include "app/window/windowkeys.h"
#include "app/window/windowstate.h"
#include "engine/inkpair.h"
#include "engine/sourcecache.h"
#include "imagesource/cachedimage.h"
#include "imagesource/duotonesettings.h"
#include "engine/settingstable.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "threads/errorqueue.h"
#include "widgets/pixbufview.h"
#include "widgets/statusline.h"

namespace
{

// The view's page for the photo without the duotone; ShowOriginal goes back to page 0 when the
// original is not wanted or could not be made.
const int ORIGINAL_PAGE = 1;

// What the scales do, in the order of the settings table, which holds their ranges and
// defaults.
const char *const scale_tooltips[] = {
    N_("Turns the hues of the photo: the hues turned to red get the ink. "
       "Double-click the label to reset."),
    N_("Above 1 lightens the black ink's mid-tones, below 1 darkens "
       "them. Double-click the label to reset."),
    N_("Scales the amount of black ink. Double-click the label to "
       "reset."),
    N_("Above 1 lightens the colour ink's mid-tones, below 1 darkens "
       "them. Double-click the label to reset."),
    N_("Scales the amount of colour ink. Double-click the label to "
       "reset."),
};

void post(const char *message)
{
    ErrorQueue.AddMessage(message);
}


}

// The history and the probe belong to this object and go with it; the door and the state are only
// borrowed, and the state may be null. The widgets stay null until Build, which is why
// ShowOriginal and ShowSettings test for them.
WindowControls::WindowControls(WindowDoor *d, WindowState *st)
    : plate(nullptr), original(nullptr), curves(nullptr), reset(nullptr),
      history(new SettingsHistory(d)), door(d), state(st),
      probe(new InkProbe), originalpicture(nullptr), originalwidth(0), originalheight(0),
      held(false)
{
}

WindowControls::~WindowControls()
{
    delete probe;
    delete history;
    if (originalpicture)
        g_object_unref(originalpicture);
}

void WindowControls::Build(GtkWidget *box)
{
    GtkWidget *sep = gtk_hseparator_new();
    gtk_box_pack_start(GTK_BOX(box), sep, FALSE, FALSE, 8);
    gtk_widget_show(sep);

    GtkWidget *label = gtk_label_new_with_mnemonic(_("S_how:"));
    gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.5);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_widget_show(label);
    plate = gtk_combo_box_new_text();
    // In the order of the plate values.
    gtk_combo_box_append_text(GTK_COMBO_BOX(plate), _("Both inks"));
    gtk_combo_box_append_text(GTK_COMBO_BOX(plate), _("Black plate"));
    gtk_combo_box_append_text(GTK_COMBO_BOX(plate), _("Colour plate"));
    // The selection is made before the handler is connected, so that filling the box does not send
    // the settings round through plate_changed.
    gtk_combo_box_set_active(GTK_COMBO_BOX(plate), door->Settings().GetPlate());
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), plate);
    g_signal_connect(G_OBJECT(plate), "changed", G_CALLBACK(plate_changed), this);
    gtk_box_pack_start(GTK_BOX(box), plate, FALSE, FALSE, 0);
    gtk_widget_show(plate);

    original = gtk_toggle_button_new_with_mnemonic(_("_Original"));
    g_signal_connect(G_OBJECT(original), "toggled", G_CALLBACK(original_toggled), this);
    gtk_box_pack_start(GTK_BOX(box), original, FALSE, FALSE, 4);
    gtk_widget_show(original);

    // Side by side, so the column is no taller than before.
    GtkWidget *buttons = gtk_hbox_new(TRUE, 4);
    curves = gtk_button_new_with_mnemonic(_("Cur_ves..."));
    g_signal_connect(G_OBJECT(curves), "clicked", G_CALLBACK(curves_clicked), this);
    gtk_box_pack_start(GTK_BOX(buttons), curves, TRUE, TRUE, 0);
    reset = gtk_button_new_with_mnemonic(_("_Reset"));
    g_signal_connect(G_OBJECT(reset), "clicked", G_CALLBACK(reset_clicked), this);
    gtk_box_pack_start(GTK_BOX(buttons), reset, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_widget_show_all(buttons);
    history->Build(box);
}

// Runs after Build, whose plate, original and reset widgets get their tooltips here, and once the
// door can hand out the window's other widgets.
void WindowControls::Finish()
{
    WindowWidgets w = door->Widgets();
    for (size_t i = 0; i < duotone_settings_count; ++i) {
        GtkWidget *scale = w.scales[i];
        // The tooltips are found by the table's index alone: a row added to or moved in the
        // settings table needs the same done in scale_tooltips, or this reads the wrong text or
        // past the end.
        const char *tooltip = _(scale_tooltips[i]);
        gtk_widget_set_tooltip_text(scale, tooltip);
        if (GtkWidget *label = GTK_WIDGET(g_object_get_data(G_OBJECT(scale), "inkpair-label"))) {
            gtk_widget_set_tooltip_text(label, tooltip);
            g_signal_connect(G_OBJECT(label), "button-press-event", G_CALLBACK(label_pressed),
                             this);
        }
        // An arrow of the spin button held down repeats: one step, as a drag is.
        GtkWidget *held[] = { scale, slider_control_spin(scale) };
        for (GtkWidget *widget : held) {
            if (!widget)
                continue;
            // The slider's own press handlers were connected when it was made and so run before
            // this one: they move the focus first, and a value typed into another field lands as
            // its own step before the hold begins.
            g_signal_connect(G_OBJECT(widget), "button-press-event", G_CALLBACK(scale_held), this);
            g_signal_connect(G_OBJECT(widget), "button-release-event", G_CALLBACK(scale_held),
                             this);
        }
    }
    gtk_widget_set_tooltip_text(w.colour, _("The colour ink, shown as it prints on white "
                                            "paper"));
    gtk_widget_set_tooltip_text(w.loadbutton, _("Open a photo (Ctrl+O)"));
    gtk_widget_set_tooltip_text(w.savebutton, _("Write the duotone as a CMYK TIFF file "
                                                "with both inks (Ctrl+S)"));
    gtk_widget_set_tooltip_text(w.settingsbutton, _("Profiles and proofing (Ctrl+,)"));
    gtk_widget_set_tooltip_text(plate, _("Show both inks, or one plate alone; files are "
                                         "always written with both"));
    gtk_widget_set_tooltip_text(original, _("Show the photo without the duotone (or hold "
                                            "the \\ key)"));
    gtk_widget_set_tooltip_text(reset, _("Put every setting back to its default"));
    gtk_widget_set_tooltip_text(w.view, _("Wheel or + and - zoom, 0 fits, 1 shows 100 %; "
                                          "drag to pan; right-click switches fit and 100 %"));
    pixbufview_set_empty_text(PIXBUFVIEW(w.view), _("Open a photo (Ctrl+O) or drop it here"));
    g_signal_connect(G_OBJECT(w.view), "mousemove", G_CALLBACK(view_mousemove), this);
    g_signal_connect(G_OBJECT(w.view), "zoomed", G_CALLBACK(view_zoomed), this);
    windowkeys_attach(door, this);
    UpdateZoom();
}

// A size of zero means that no rendering has been asked for, so the next ShowOriginal that wants
// the original asks for one whatever the zoom.
void WindowControls::CancelOriginal()
{
    door->CancelOriginal();
    originalwidth = originalheight = 0;
}

// What belongs to the old image goes first: the pending rendering, the probe's state, the picture
// and its page. Only then may ShowOriginal run, which makes the new image's original at once if
// the button is still down or the key held, and otherwise leaves it until it is asked for.
void WindowControls::ImageChanged()
{
    CancelOriginal();
    probe->Reset();
    if (originalpicture)
        g_object_unref(originalpicture);
    originalpicture = nullptr;
    WindowWidgets w = door->Widgets();
    std::string filename = door->Image().filename;
    pixbufview_set_page(PIXBUFVIEW(w.view), nullptr, ORIGINAL_PAGE);
    statusline_set_readout(STATUSLINE(w.status), "");
    gtk_window_set_title(GTK_WINDOW(w.window), window_title(filename).c_str());
    if (state)
        state->RememberLoad(filename.c_str());
    ShowOriginal();
}

// The image is the same but its colours are not, so the picture is dropped and made anew. The
// title and the remembered file stay as they are.
void WindowControls::ProfilesChanged()
{
    CancelOriginal();
    probe->Reset();
    if (originalpicture)
        g_object_unref(originalpicture);
    originalpicture = nullptr;
    ShowOriginal();
}

// The key's state is kept apart from the toggle button's: letting the key go returns to whatever
// the button says, so an original switched on by the button stays.
void WindowControls::HoldOriginal(bool h)
{
    held = h;
    ShowOriginal();
}

bool WindowControls::Outgrown(int width, int height, int haswidth, int hasheight,
                              int imagewidth, int imageheight)
{
    // At the image's own size nothing but a rendering of exactly that size will do, so the 2 %
    // allowance below does not apply.
    if (width == imagewidth && height == imageheight)
        return haswidth != imagewidth || hasheight != imageheight;
    // A view a few pixels larger (a status line grown, a bar come) draws the picture
    // enlarged by a hair, which no eye tells from a new one.
    return gint64(width) * 50 > gint64(haswidth) * 51 ||
           gint64(height) * 50 > gint64(hasheight) * 51 ||
           (gint64(width) * 2 <= haswidth && gint64(height) * 2 <= hasheight);
}

// The original is made once per image (and display profile), when first shown: the working
// copy at once, enlarged by the view, then rendered on the worker at the size it is shown
// at, and again when a zoom outgrows that.
void WindowControls::ShowOriginal()
{
    // Called again on each change of the button, key, image, profiles or zoom, this works out from
    // the present state what is to be shown, so a call that changes nothing does no harm.
    bool want = held || (original && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(original)));
    PixbufView *view = PIXBUFVIEW(door->Widgets().view);
    WindowImage image = door->Image();
    if (want && !originalpicture) {
        if (image.reduced) {
            try {
                originalpicture = original_picture(&door->Application(), image.reduced,
                                                   image.reduced->width, image.reduced->height);
            } catch (const char *message) {
                post(message);
            } catch (const std::bad_alloc &) {
                // After a failure the picture stays null, and the code below falls back to page 0
                // instead of switching to an empty page.
                post("Out of memory");
            }
            if (originalpicture)
                pixbufview_set_page_of_size(view, originalpicture, ORIGINAL_PAGE, image.width,
                                            image.height);
        }
    }
    if (want && originalpicture) {
        int w, h;
        pixbufview_get_shown_size(view, image.width, image.height, &w, &h);
        // With 1000 x 800 rendered, a view of 1020 x 816 keeps it (1020 * 50 is not above 1000 *
        // 51), while 1021 wide asks for a new one. Going down, 501 x 401 keeps it and 500 x 400,
        // half in both directions, does not.
        if (!originalwidth ||
            Outgrown(w, h, originalwidth, originalheight, image.width, image.height)) {
            // The size is noted when it is asked for, not when the picture arrives, so that
            // further calls in the meantime do not ask for the same rendering again.
            originalwidth = w;
            originalheight = h;
            door->RenderOriginal(original_ready, this, w, h);
        }
    }
    int page = want && originalpicture ? ORIGINAL_PAGE : 0;
    if (view->currentpage != page)
        pixbufview_set_current_page(view, page);
    // The two pictures can look alike: the screen says which one it shows.
    pixbufview_set_label(view, page == ORIGINAL_PAGE ? _("Original") : nullptr);
}

void WindowControls::ShowSettings(const DuoToneSettings &s)
{
    if (!plate || gtk_combo_box_get_active(GTK_COMBO_BOX(plate)) == s.GetPlate())
        return;
    // Without the block, setting the box would run plate_changed, which sends settings to the
    // window again although they came from there.
    g_signal_handlers_block_by_func(plate, gpointer(plate_changed), this);
    gtk_combo_box_set_active(GTK_COMBO_BOX(plate), s.GetPlate());
    g_signal_handlers_unblock_by_func(plate, gpointer(plate_changed), this);
}

void WindowControls::ResetSettings()
{
    // The tone values, the ink, its name and the curves go back to their defaults; the plate
    // view stays.
    // One preview for the whole reset, not one per control.
    DuoToneSettings s(door->Settings());
    // Freshly constructed settings supply the ink and its name as well as the table's values. The
    // work starts from a copy of the current ones, so whatever is not overwritten below keeps its
    // value.
    DuoToneSettings defaults;
    for (size_t i = 0; i < duotone_settings_count; ++i)
        duotone_settings[i].set(s, duotone_settings[i].get(defaults));
    s.SetColour(defaults.GetColour());
    s.SetInkName(defaults.GetInkName());
    s.SetBlackCurve(InkCurve());
    s.SetColourCurve(InkCurve());
    try {
        door->NewSettings(s);
    } catch (const char *message) {
        post(message);
    } catch (const std::bad_alloc &) {
        post("Out of memory");
    }
}

void WindowControls::UpdateZoom()
{
    WindowWidgets w = door->Widgets();
    PixbufView *view = PIXBUFVIEW(w.view);
    double zoom = pixbufview_get_zoom(view);
    std::string text;
    // Without a picture there is no scale to tell.
    if (zoom > 0 && pixbufview_get_page(view, view->currentpage)) {
        // Rounded to the nearest whole per cent: a zoom of 0.666 gives 67, where a plain cast
        // would give 66.
        int percent = int(floor(zoom * 100 + 0.5));
        // Both branches allocate the string, so one g_free serves either.
        gchar *t = pixbufview_get_scale_to_fit(view) ? g_strdup_printf(_("Fit (%d %%)"), percent)
                                                     : g_strdup_printf("%d %%", percent);
        text = t;
        g_free(t);
    }
    // An empty text clears the zoom field, so no figure from an earlier picture stays there.
    statusline_set_zoom(STATUSLINE(w.status), text.c_str());
}

// From the decoded image's own pixel when the window keeps it, else from the working copy's
// amounts, mapped as the coarse preview stretches it.
void WindowControls::UpdateReadout()
{
    WindowWidgets w = door->Widgets();
    PixbufView *view = PIXBUFVIEW(w.view);
    WindowImage loaded = door->Image();
    if (!loaded.reduced || !pixbufview_get_page(view, view->currentpage))
        return;
    // Off the picture (in its margin, or out of the view) there is no ink to tell.
    if (!pixbufview_get_mouse_inside(view)) {
        statusline_set_readout(STATUSLINE(w.status), "");
        return;
    }
    int x = pixbufview_get_mouse_x(view);
    int y = pixbufview_get_mouse_y(view);
    InkPair *app = &door->Application();
    const DuoToneSettings &settings = door->Settings();
    std::string text;
    try {
        InkReadout r;
        // The pointer's position counts in pixels of the loaded image, so the full copy can be
        // read at x, y only if it has exactly that size.
        if (loaded.full && loaded.full->width == loaded.width &&
            loaded.full->height == loaded.height) {
            const SourceCache &image = *loaded.full;
            std::vector<ISDataType> samples(size_t(image.samplesperpixel));
            if (!image.GetPixel(x, y, samples.data()))
                return;
            r = probe->Read(app, samples.data(), image.type, image.samplesperpixel, image.profile,
                            settings);
        } else {
            CachedImage *image = loaded.reduced;
            // Scales the position down to the working copy: at x = 3000 in an image 6000 wide, a
            // copy 1500 wide is read at 750. The last column, 5999, gives 1499 and so stays
            // inside. The 64-bit product keeps large images from overflowing an int.
            DeviceNValue pixel = image->GetPixel(int(gint64(x) * image->width / loaded.width),
                                                 int(gint64(y) * image->height / loaded.height));
            std::vector<ISDataType> samples(size_t(image->samplesperpixel));
            // Copied into a plain array, so that the probe gets its samples in the same form as
            // from the full image.
            for (int i = 0; i < image->samplesperpixel; ++i)
                samples[size_t(i)] = pixel[i];
            r = probe->Read(app, samples.data(), image->type, image->samplesperpixel,
                            image->GetEmbeddedProfile(), settings);
        }
        text = inkreadout_text(r);
    } catch (const char *message) {
        // The preview reports the same failure; the pointer must not raise one per move.
        Debug[2] << "Warning: no ink readout: " << message << std::endl;
    } catch (const std::bad_alloc &) {
    }
    // After a failure the text is still empty, which clears the field instead of leaving the ink
    // of an earlier position.
    statusline_set_readout(STATUSLINE(w.status), text.c_str());
}

// Receives the rendering ShowOriginal asked for. It replaces the picture on the original's page
// without switching pages, so one that arrives after the original was put away does not bring it
// back to the screen. Without a pixbuf the working copy's picture stays in use.
void WindowControls::original_ready(GdkPixbuf *pixbuf, void *userdata)
{
    WindowControls *self = static_cast<WindowControls *>(userdata);
    if (self->door->Closing() || !pixbuf)
        return;
    // This object's own reference, released when the picture is replaced or dropped. It is taken
    // before the old one is released, which keeps the pixbuf alive even if both are the same.
    g_object_ref(pixbuf);
    if (self->originalpicture)
        g_object_unref(self->originalpicture);
    self->originalpicture = pixbuf;
    WindowImage image = self->door->Image();
    pixbufview_set_page_of_size(PIXBUFVIEW(self->door->Widgets().view), pixbuf, ORIGINAL_PAGE,
                                image.width, image.height);
}

// The plate travels with the settings, so a change of view goes through NewSettings like a change
// of tone. The rest of the copy is left as it was.
void WindowControls::plate_changed(GtkWidget *widget, gpointer userdata)
{
    WindowControls *self = static_cast<WindowControls *>(userdata);
    DuoToneSettings s(self->door->Settings());
    s.SetPlate(gtk_combo_box_get_active(GTK_COMBO_BOX(widget)));
    try {
        self->door->NewSettings(s);
    } catch (const char *message) {
        post(message);
    } catch (const std::bad_alloc &) {
        post("Out of memory");
    }
}

void WindowControls::original_toggled(GtkWidget *, gpointer userdata)
{
    static_cast<WindowControls *>(userdata)->ShowOriginal();
}

void WindowControls::curves_clicked(GtkWidget *, gpointer userdata)
{
    curves_dialog_run(static_cast<WindowControls *>(userdata)->door);
}

void WindowControls::reset_clicked(GtkWidget *, gpointer userdata)
{
    static_cast<WindowControls *>(userdata)->ResetSettings();
}

gboolean WindowControls::label_pressed(GtkWidget *widget, GdkEventButton *event,
                                       gpointer userdata)
{
    WindowControls *self = static_cast<WindowControls *>(userdata);
    // The single presses of a double click arrive here too and are passed on; only the double
    // press of button 1 resets.
    if (event->type != GDK_2BUTTON_PRESS || event->button != 1)
        return FALSE;
    WindowWidgets w = self->door->Widgets();
    for (size_t i = 0; i < duotone_settings_count; ++i) {
        GtkWidget *scale = w.scales[i];
        // The event box is the one slider_control_new stored on its scale, which tells the row
        // that was clicked. Setting the scale is enough: its value-changed handler brings the spin
        // button along.
        if (g_object_get_data(G_OBJECT(scale), "inkpair-label") == widget)
            gtk_range_set_value(GTK_RANGE(scale), duotone_settings[i].initial);
    }
    return TRUE;
}

gboolean WindowControls::scale_held(GtkWidget *, GdkEventButton *event, gpointer userdata)
{
    // Connected to both press and release: a plain press begins the hold, and an event of another
    // type ends it. Returning FALSE lets GTK go on to its own handling, without which the knob
    // would not drag.
    static_cast<WindowControls *>(userdata)->history->Hold(event->type == GDK_BUTTON_PRESS);
    return FALSE;
}

void WindowControls::view_mousemove(GtkWidget *, gpointer userdata)
{
    static_cast<WindowControls *>(userdata)->UpdateReadout();
}

void WindowControls::view_zoomed(GtkWidget *, gpointer userdata)
{
    WindowControls *self = static_cast<WindowControls *>(userdata);
    self->UpdateZoom();
    // A zoom may want the original sharper (or smaller) while it is shown; one put away
    // that no longer suits the zoom is let go, so that no picture of the image's size stays
    // behind a fitted view, and is made again when next shown.
    PixbufView *view = PIXBUFVIEW(self->door->Widgets().view);
    if (!self->originalpicture)
        return;
    // While it is on the screen the original must not be dropped; ShowOriginal asks for another
    // size if needed and keeps the present picture until that one arrives.
    if (view->currentpage == ORIGINAL_PAGE) {
        self->ShowOriginal();
        return;
    }
    WindowImage image = self->door->Image();
    int w, h;
    pixbufview_get_shown_size(view, image.width, image.height, &w, &h);
    // An original rendered at 6000 x 4000 for a close look is let go once the view is fitted at
    // 900 x 600, being more than twice as large both ways.
    if (!Outgrown(w, h, self->originalwidth, self->originalheight, image.width, image.height))
        return;
    // Cancelled before the picture is dropped, so that a rendering still under way does not put
    // one back. This also zeroes the noted size, and the next ShowOriginal starts again from the
    // working copy.
    self->CancelOriginal();
    g_object_unref(self->originalpicture);
    self->originalpicture = nullptr;
    pixbufview_set_page(view, nullptr, ORIGINAL_PAGE);
}
