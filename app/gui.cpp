// The main window: layout, the handlers of its controls, buttons and drops, the coarse
// preview from the working copy, the hand-over of full-resolution previews, and saving.
#include "app/gui.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include "app/coloursettingsdialog.h"
#include "app/guidoor.h"
#include "app/window/damagedsave.h"
#include "engine/displaytable.h"
#include "engine/duotonewriter.h"
#include "app/highrespreview.h"
#include "engine/imageloader.h"
#include "engine/settingstable.h"
#include "app/window/loadreport.h"
#include "app/window/pageselector.h"
#include "app/window/inkmenu.h"
#include "app/window/inkspins.h"
#include "app/window/presetbar.h"
#include "app/window/slidercontrol.h"
#include "app/programicon.h"
#include "engine/sourcecache.h"
#include "app/window/undo.h"
#include "app/window/windowcontrols.h"
#include "app/window/windowkeys.h"
#include "app/window/windowsave.h"
#include "app/window/windowstate.h"
#include "cms/cmtransformworker.h"
#include "cms/monitorprofile.h"
#include "cms/profilemanager.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/cachedimage.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "imagesource/readerreport.h"
#include "imagesource/scaling/scaleimagesource.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"
#include "threads/errorqueue.h"
#include "widgets/filedialogs.h"
#include "widgets/pixbufview.h"
#include "widgets/viewscroller.h"
#include "widgets/statusline.h"

namespace
{

// Every program with this window asks the display for its profile; batch code never links
// the X client library that takes.
const bool display_profile_finder_set = (set_display_profile_finder(get_display_profile_path), true);

const char *const drop_warning = "Warning: only local files (file://) are currently supported\n";

// The colour button shows the ink as the colour it leaves on white paper.
GdkColor ink_as_shown(const DeviceNValue &ink)
{
    GdkColor shown;
    shown.pixel = 0;
    shown.red = guint16(65535 - ink[0]);
    shown.green = guint16(65535 - ink[1]);
    shown.blue = guint16(65535 - ink[2]);
    return shown;
}

// The controls column scrolls up and down when the window is shorter than it, so that a
// small screen still reaches every control.
GtkWidget *scrolling_column(GtkWidget *column)
{
    GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scroller), column);
    GtkWidget *viewport = gtk_bin_get_child(GTK_BIN(scroller));
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    g_object_set_data(G_OBJECT(column), "inkpair-scroller", scroller);
    gtk_widget_show_all(scroller);
    return scroller;
}

void add_separator(GtkWidget *box, int padding)
{
    GtkWidget *sep = gtk_hseparator_new();
    gtk_box_pack_start(GTK_BOX(box), sep, FALSE, FALSE, padding);
    gtk_widget_show(sep);
}

// A "file:" URI names a file of this machine only without a host or with our own.
bool local_host(const char *host)
{
    return !host || !*host || strcmp(host, "localhost") == 0 || strcmp(host, g_get_host_name()) == 0;
}

// The file name of a local "file:" URI in UTF-8, or none.
char *local_file_from_uri(const char *uri)
{
    char *host = nullptr;
    char *name = g_filename_from_uri(uri, &host, nullptr);
    bool local = local_host(host);
    g_free(host);
    if (!name || !local) {
        g_free(name);
        return nullptr;
    }
    char *utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
    g_free(name);
    return utf8;
}

void post(const char *message)
{
    ErrorQueue.AddMessage(message);
}

struct PixbufHolder
{
    GdkPixbuf *pixbuf;
    ~PixbufHolder()
    {
        if (pixbuf)
            g_object_unref(pixbuf);
    }
};

}

GUI::GUI()
    : InkPair(), JobDispatcher(0), window(nullptr), view(nullptr), status(nullptr), hue(nullptr),
      greygamma(nullptr), colourgamma(nullptr), greycontrast(nullptr), colourcontrast(nullptr),
      colour(nullptr), dropbox(nullptr), loadbutton(nullptr), savebutton(nullptr),
      settingsbutton(nullptr), reducedimage(nullptr), imagewidth(0), imageheight(0),
      previewsize(256), settings(), filename(), page(1), pages(0), previewjob(nullptr),
      worker(nullptr), windowstate(nullptr), windowcontrols(nullptr), presetbar(nullptr),
      door(nullptr), inkmenu(nullptr), inkspins(nullptr),
      pageselector(nullptr), loader(nullptr),
      previewwatch(0), closerequested(false), closing(false), saving(false), installing(false),
      askedwidth(0), askedheight(0)
{
    worker = new CMTransformWorker(this, &profilemanager);
    loader = new ImageLoader([this](LoadedImage &result) { Loaded(result); });
    door = new GUIDoor(*this);
    windowstate = new WindowState(this);
    windowstate->Load(configfilename.c_str());
    windowcontrols = new WindowControls(door, windowstate);
    BuildWindow();
    windowcontrols->Finish();
    windowstate->Restore(door);
    // The settings the window opens with are where undoing stops.
    windowcontrols->history->Clear();
    std::string notice = PressProfileNotice(true);
    if (!notice.empty())
        post(notice.c_str());
}

GUI::~GUI()
{
    // Loads stop at their next row; a reader still opening its file is asked to stop too.
    delete loader;
    loader = nullptr;
    if (previewwatch)
        g_source_remove(previewwatch);
    previewwatch = 0;
    StopPreviews();
    delete reducedimage;
    reducedimage = nullptr;
    if (window)
        gtk_widget_destroy(window);
    delete inkspins;
    delete inkmenu;
    delete pageselector;
    delete presetbar;
    delete windowcontrols;
    windowcontrols = nullptr;
    delete windowstate;
    windowstate = nullptr;
    delete door;
    door = nullptr;
}

// Jobs render from their own copy of the settings, but their hand-over needs the main loop,
// which has ended: a job waiting for it is released here, and a render in progress is cut
// short. Only then may the worker and the application object go.
void GUI::StopPreviews()
{
    while (Abandon())
        g_usleep(1000);
    delete worker;
    worker = nullptr;
    // Finished jobs clear their holders when deleted: that must happen while the holders
    // (the window controls among them) still exist.
    DeleteCompletedJobs();
}

bool GUI::Abandon()
{
    closing = true;
    if (loader)
        loader->CancelAll();
    Lock();
    if (previewjob)
        CancelJob(previewjob);
    previewjob = nullptr;
    bool busy = !waiting.empty() || !running.empty();
    for (Job *job : running)
        static_cast<HighResPreview *>(job)->Abandon();
    Unlock();
    return busy;
}

void GUI::BuildWindow()
{
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 640);
    windowstate->SetDefaultSize(window);
    gtk_window_set_title(GTK_WINDOW(window), window_title("").c_str());
    set_program_icon(GTK_WINDOW(window));
    g_signal_connect(G_OBJECT(window), "delete_event", G_CALLBACK(delete_event), this);

    dropbox = gtk_hbox_new(FALSE, 0);
    static GtkTargetEntry targets[] = { { const_cast<gchar *>("text/uri-list"), 0, 1 } };
    gtk_drag_dest_set(dropbox, GtkDestDefaults(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_DROP),
                      targets, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    g_signal_connect(G_OBJECT(dropbox), "drag_data_received", G_CALLBACK(drag_data_received),
                     this);
    gtk_container_add(GTK_CONTAINER(window), dropbox);
    gtk_widget_show(dropbox);

    GtkWidget *viewbox = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(dropbox), viewbox, TRUE, TRUE, 8);
    gtk_widget_show(viewbox);

    view = pixbufview_new(nullptr, FALSE);
    pixbufview_set_scale_to_fit(PIXBUFVIEW(view), TRUE);
    g_signal_connect(G_OBJECT(view), "zoomed", G_CALLBACK(view_zoomed), this);
    GtkWidget *scroller = viewscroller_new(view);
    gtk_box_pack_start(GTK_BOX(viewbox), scroller, TRUE, TRUE, 0);
    gtk_widget_show(scroller);

    status = statusline_new();
    gtk_box_pack_start(GTK_BOX(viewbox), status, FALSE, FALSE, 4);
    gtk_widget_show(status);

    GtkWidget *vsep = gtk_vseparator_new();
    gtk_box_pack_start(GTK_BOX(dropbox), vsep, FALSE, FALSE, 0);
    gtk_widget_show(vsep);

    GtkWidget *controls = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(dropbox), scrolling_column(controls), FALSE, FALSE, 8);
    gtk_widget_show(controls);

    loadbutton = gtk_button_new_with_mnemonic(_("_Load image..."));
    g_signal_connect(G_OBJECT(loadbutton), "clicked", G_CALLBACK(load_clicked), this);
    gtk_box_pack_start(GTK_BOX(controls), loadbutton, FALSE, FALSE, 8);
    gtk_widget_show(loadbutton);
    pageselector = new PageSelector(door, controls);

    add_separator(controls, 8);

    presetbar = new PresetBar(door, controls);
    add_separator(controls, 8);

    // Values are set before the signals are connected, so building starts no preview.
    GtkWidget **scales[] = { &hue, &greygamma, &greycontrast, &colourgamma, &colourcontrast };
    for (size_t i = 0; i < duotone_settings_count; ++i) {
        *scales[i] = slider_control_new(controls, duotone_settings[i]);
        g_signal_connect(G_OBJECT(*scales[i]), "value-changed", G_CALLBACK(control_changed), this);
    }

    GtkWidget *colourlabel = gtk_label_new_with_mnemonic(_("_DuoTone colour"));
    gtk_box_pack_start(GTK_BOX(controls), colourlabel, FALSE, FALSE, 0);
    gtk_widget_show(colourlabel);
    GdkColor shown = ink_as_shown(settings.GetColour());
    colour = gtk_color_button_new_with_color(&shown);
    g_signal_connect(G_OBJECT(colour), "color-set", G_CALLBACK(control_changed), this);
    GtkWidget *inkrow = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(inkrow), colour, FALSE, FALSE, 0);
    gtk_widget_show(colour);
    inkmenu = new InkMenu(door, inkrow);
    presetbar->AddInkName(inkrow);
    gtk_box_pack_start(GTK_BOX(controls), inkrow, FALSE, FALSE, 0);
    gtk_widget_show(inkrow);
    inkspins = new InkSpins(door, windowcontrols->history, controls);
    gtk_label_set_mnemonic_widget(GTK_LABEL(colourlabel), colour);

    windowcontrols->Build(controls);

    add_separator(controls, 8);

    savebutton = gtk_button_new_with_mnemonic(_("_Save DuoTone Image..."));
    g_signal_connect(G_OBJECT(savebutton), "clicked", G_CALLBACK(save_clicked), this);
    gtk_box_pack_start(GTK_BOX(controls), savebutton, FALSE, FALSE, 0);
    gtk_widget_show(savebutton);

    GtkWidget *spacer = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(controls), spacer, TRUE, TRUE, 0);
    gtk_widget_show(spacer);

    add_separator(controls, 0);

    settingsbutton = gtk_button_new_with_mnemonic(_("Se_ttings..."));
    g_signal_connect(G_OBJECT(settingsbutton), "clicked", G_CALLBACK(settings_clicked), this);
    gtk_box_pack_start(GTK_BOX(controls), settingsbutton, FALSE, FALSE, 8);
    gtk_widget_show(settingsbutton);

    // Nothing to save until an image has loaded.
    gtk_widget_set_sensitive(savebutton, FALSE);
    gtk_widget_show(window);
}

void GUI::LoadImage(const std::string &name, int wanted)
{
    if (closerequested)
        return;
    char *shown = g_filename_display_basename(name.c_str());
    char *text = g_strdup_printf(_("Loading %s..."), shown);
    ShowBusy(text);
    g_free(text);
    g_free(shown);
    unsigned load;
    try {
        load = loader->Start(name, previewsize, previewoptions.CacheBudget(), wanted);
    } catch (const char *message) {
        post(message);
        ShowImage();
        return;
    }
    // The main loop turns while the file is read; a newer load (a drop, the load button)
    // or a close ends this one.
    while (loader->Pending(load) && !closerequested)
        gtk_main_iteration_do(TRUE);
}

void GUI::Loaded(LoadedImage &result)
{
    if (!result.error.empty()) {
        // The image loaded before stays whole: its name, picture, preview and damage line.
        ShowImage();
        post(load_failure_text(result.filename, result.error).c_str());
        return;
    }
    damage.clear();
    CancelPreview();
    delete reducedimage;
    reducedimage = result.reduced.release();
    retired = std::move(fullimage);
    fullimage = result.full;
    imagewidth = result.width;
    imageheight = result.height;
    filename = result.filename;
    page = result.page;
    pages = result.report && result.report->PagesChoosable() ? result.report->Pages() : 0;
    gtk_widget_set_sensitive(savebutton, TRUE);
    ShowImage();
    windowcontrols->ImageChanged();
    pageselector->ImageChanged();
    // Once per load: the previews read the kept image (or the file again) but say nothing.
    for (const std::string &line : load_report_notices(filename, result.report, true))
        post(line.c_str());
    damage = load_report_damage(filename, result.report, true);
    if (!damage.empty())
        post(damage.c_str());
    try {
        // A new picture is wanted at once; only changes of the controls are waited out.
        UpdatePreview(false);
    } catch (const char *message) {
        post(message);
    } catch (const std::bad_alloc &) {
        post("Out of memory");
    }
    retired.reset();
}

void GUI::CancelPreview()
{
    Lock();
    if (previewjob)
        CancelJob(previewjob);
    previewjob = nullptr;
    Unlock();
}

void GUI::ShowBusy(const char *text)
{
    statusline_set_state(STATUSLINE(status), text, TRUE);
}

void GUI::ShowImage()
{
    if (loader && loader->Busy())
        return;
    if (!reducedimage) {
        statusline_set_state(STATUSLINE(status), "", FALSE);
        return;
    }
    char *shown = g_filename_display_basename(filename.c_str());
    char *text = g_strdup_printf(_("%d × %d pixels, %s"), imagewidth, imageheight, shown);
    statusline_set_state(STATUSLINE(status), text, FALSE);
    g_free(text);
    g_free(shown);
}

gboolean GUI::watch_preview(gpointer userdata)
{
    GUI *gui = static_cast<GUI *>(userdata);
    if (gui->CountJobs(JOB_WAITING | JOB_RUNNING) > 0)
        return TRUE;
    // Rendered, failed or cancelled: refining is over either way.
    gui->previewwatch = 0;
    gui->ShowImage();
    return FALSE;
}

void GUI::UpdatePreview(bool pause)
{
    if (!reducedimage || closing)
        return;
    // First, so that a failure below can never be followed by a stale render.
    CancelPreview();

    PixbufHolder coarse = { nullptr };
    try {
        displaytable = DisplayTable::Make(*this, settings, nullptr, displaytable);
        std::unique_ptr<ImageSource> working(reducedimage->GetImageSource());
        ImageSource *next = BuildPreviewChain(*this, working.get(), settings, displaytable);
        working.release();
        working.reset(next);
        // The working copy's own pixels, which the view enlarges: no picture of the image's
        // size is made for a preview that lasts a quarter of a second.
        coarse.pixbuf = pixbuf_from_imagesource(working.get(), 255, 255, 255);
    } catch (...) {
        // What the view showed belongs to other settings; no sharp one is on its way.
        askedwidth = askedheight = 0;
        installing = true;
        pixbufview_set_page(PIXBUFVIEW(view), nullptr, 0);
        installing = false;
        ShowImage();
        throw;
    }
    Refine(pause, true);
    if (coarse.pixbuf) {
        installing = true;
        pixbufview_set_page_of_size(PIXBUFVIEW(view), coarse.pixbuf, 0, imagewidth, imageheight);
        installing = false;
    }
}

void GUI::Refine(bool pause, bool busy)
{
    CancelPreview();
    // The picture is made at the size it is shown at; at 100 % and above that is the
    // image's, pixel for pixel what is saved.
    pixbufview_get_shown_size(PIXBUFVIEW(view), imagewidth, imageheight, &askedwidth,
                              &askedheight);
    previewjob = new HighResPreview(this, settings, filename, preview_ready, this, &closing);
    previewjob->SetSource(fullimage);
    previewjob->SetPage(page);
    previewjob->SetTable(displaytable);
    previewjob->SetHolder(&previewjob);
    previewjob->SetSize(askedwidth, askedheight);
    previewjob->SetPause(pause);
    previewjob->SetRetired(std::move(retired));
    retired.reset();
    AddJob(previewjob);
    if (!busy)
        return;
    ShowBusy(_("Refining preview..."));
    if (!previewwatch)
        previewwatch = g_timeout_add(50, watch_preview, this);
}

void GUI::view_zoomed(GtkWidget *, gpointer userdata)
{
    GUI *gui = static_cast<GUI *>(userdata);
    // Only a picture shown or on its way is made again at the new size.
    if (gui->installing || !gui->reducedimage || gui->closing || !gui->askedwidth)
        return;
    int w, h;
    pixbufview_get_shown_size(PIXBUFVIEW(gui->view), gui->imagewidth, gui->imageheight, &w, &h);
    if (!WindowControls::Outgrown(w, h, gui->askedwidth, gui->askedheight, gui->imagewidth,
                                  gui->imageheight))
        return;
    try {
        // From the kept image a picture of the new size takes a moment: the status line
        // stays as it is (its busy bar would change the view's height once more).
        gui->Refine(false, !gui->fullimage);
    } catch (const char *message) {
        post(message);
    } catch (const std::bad_alloc &) {
        post("Out of memory");
    }
}

void GUI::ShowSettings(const DuoToneSettings &s)
{
    GtkWidget *controls[] = { hue, greygamma, greycontrast, colourgamma, colourcontrast, colour };
    for (GtkWidget *w : controls)
        g_signal_handlers_block_matched(w, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    for (size_t i = 0; i < duotone_settings_count; ++i)
        gtk_range_set_value(GTK_RANGE(controls[i]), duotone_settings[i].get(s));
    GdkColor shown = ink_as_shown(s.GetColour());
    gtk_color_button_set_color(GTK_COLOR_BUTTON(colour), &shown);
    for (GtkWidget *w : controls)
        g_signal_handlers_unblock_matched(w, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
}

void GUI::CopyControls(DuoToneSettings &s) const
{
    GdkColor shown;
    gtk_color_button_get_color(GTK_COLOR_BUTTON(colour), &shown);
    DeviceNValue ink(4);
    ink[0] = 65535 - shown.red;
    ink[1] = 65535 - shown.green;
    ink[2] = 65535 - shown.blue;
    ink[3] = 0;
    // A colour picked with the button is an ink of C, M and Y again.
    bool picked = false;
    for (int i = 0; i < 3; ++i)
        picked = picked || ink[i] != s.GetColour()[i];
    s.SetColour(ink);
    if (picked && s.HasInkLab())
        s.ClearInkLab();

    GtkWidget *scales[] = { hue, greygamma, greycontrast, colourgamma, colourcontrast };
    for (size_t i = 0; i < duotone_settings_count; ++i)
        duotone_settings[i].set(s, gtk_range_get_value(GTK_RANGE(scales[i])));
}

void GUI::ReadControls()
{
    DuoToneSettings s(settings);
    CopyControls(s);
    door->NewSettings(s);
}

void GUI::SaveDuoTone(const std::string &outputname, const DuoToneOutput *output)
{
    if (!damage.empty() && !confirm_damaged_save(window, damage))
        return;
    DuoToneOutput kind;
    kind.type = duotone_type_for_name(outputname);
    if (output)
        kind = *output;
    try {
        if (save_window_duotone(*this, filename, settings, outputname, window, kind, page))
            statusline_set_state(STATUSLINE(status),
                                 saved_text(duotone_save_name(outputname)).c_str(), FALSE);
    } catch (const char *message) {
        post(message);
    } catch (const std::bad_alloc &) {
        post("Out of memory");
    }
}

void GUI::control_changed(GtkWidget *, gpointer userdata)
{
    GUI *gui = static_cast<GUI *>(userdata);
    try {
        gui->ReadControls();
    } catch (const char *message) {
        post(message);
    } catch (const std::bad_alloc &) {
        post("Out of memory");
    }
}

void GUI::load_clicked(GtkWidget *, gpointer userdata)
{
    GUI *gui = static_cast<GUI *>(userdata);
    char *name = nullptr;
    try {
        name = image_open_dialog(_("Load image..."), gui->windowstate->LoadFolder().c_str(),
                                 gui->window);
        if (name)
            gui->LoadImage(name);
    } catch (const char *message) {
        post(message);
    } catch (const std::bad_alloc &) {
        post("Out of memory");
    }
    g_free(name);
}

void GUI::save_clicked(GtkWidget *, gpointer userdata)
{
    static_cast<GUI *>(userdata)->door->Save();
}

void GUI::settings_clicked(GtkWidget *, gpointer userdata)
{
    GUI *gui = static_cast<GUI *>(userdata);
    try {
        colour_settings_dialog_run(gui, &gui->profilemanager, GTK_WINDOW(gui->window));
        gui->inkmenu->InksChanged();
        gui->windowcontrols->ProfilesChanged();
    } catch (const char *message) {
        post(message);
    } catch (const std::bad_alloc &) {
        post("Out of memory");
    }
    try {
        gui->UpdatePreview();
    } catch (const char *message) {
        post(message);
    } catch (const std::bad_alloc &) {
        post("Out of memory");
    }
}

void GUI::drag_data_received(GtkWidget *, GdkDragContext *, gint, gint, GtkSelectionData *data,
                             guint, guint, gpointer userdata)
{
    GUI *gui = static_cast<GUI *>(userdata);
    const guchar *raw = data ? gtk_selection_data_get_data(data) : nullptr;
    gint length = data ? gtk_selection_data_get_length(data) : 0;
    if (!raw || length <= 0)
        return;
    // Selection data is not promised to end in a NUL.
    char *text = g_strndup(reinterpret_cast<const char *>(raw), gsize(length));
    char *line = text;
    while (*line) {
        char *end = line + strcspn(line, "\r\n");
        char *next = end + strspn(end, "\r\n");
        bool isfile = strncmp(line, "file:", 5) == 0;
        // A list ends every line with CRLF: a "file:" line without its line break is cut
        // short and names no file we can trust.
        if (isfile && !*end)
            break;
        *end = 0;
        char *name = isfile ? local_file_from_uri(line) : nullptr;
        if (name) {
            gui->LoadImage(name);
            g_free(name);
        } else {
            g_print("%s", drop_warning);
        }
        line = next;
    }
    g_free(text);
}

gboolean GUI::delete_event(GtkWidget *, GdkEvent *, gpointer userdata)
{
    // A load in progress is not waited for.
    GUI *gui = static_cast<GUI *>(userdata);
    gui->closerequested = true;
    gui->loader->CancelAll();
    // The window stays until the main window object goes: the handlers still refer to it.
    window_close(gui->door, gui->windowstate);
    return TRUE;
}

void GUI::preview_ready(GdkPixbuf *pixbuf, void *userdata)
{
    GUI *gui = static_cast<GUI *>(userdata);
    if (gui->closing)
        return;
    gui->installing = true;
    pixbufview_set_page_of_size(PIXBUFVIEW(gui->view), pixbuf, 0, gui->imagewidth,
                                gui->imageheight);
    gui->installing = false;
    gui->ShowImage();
}
