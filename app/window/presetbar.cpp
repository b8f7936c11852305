// Preset menu and buttons, ink name entry and typed save dialog of the main window. Applying a
// preset sets the controls with the window's handlers held back, then reads them once, so a
// preset costs one preview instead of one per control.
#include "app/window/presetbar.h"
#include "app/window/saveoptions.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include "app/gui.h"
#include "app/window/inkcheck.h"
#include "imagefiles/tiffsupport.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"
#include "threads/errorqueue.h"
#include "widgets/filedialogs.h"

namespace
{

// Keeps the preset menu, the preset files and the window's settings in step. Refresh fills the
// menu and entries together, so a row's number is also its index in entries. Choosing a row runs
// Apply, while Save and Delete change a file and then call Refresh; the filling flag keeps
// Refresh's own changes from passing for a choice. AskSaveName stands apart: it runs the typed
// save dialog and keeps the answer in lastoutput, from which the next dialog starts. Failures in
// these steps go to the error queue.
const char *const tiff_extensions[] = {".tif", ".tiff", nullptr};
const char *const pdf_extensions[] = {".pdf", nullptr};
const char *const plate_extensions[] = {".tif", ".tiff", ".png", nullptr};
const char *const psd_extensions[] = {".psd", nullptr};
// Menu order of the save dialog's types.
const DuoToneFileType save_types[] = {DUOTONE_TIFF, DUOTONE_PDF, DUOTONE_PSD, DUOTONE_PLATES};
// Menu order of the save dialog's compressions.
const int compression_codes[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE};

// Null while there is no main window; the dialogs then open without a parent.
GtkWindow *window_of(GUI *gui)
{
    return gui->window ? GTK_WINDOW(gui->window) : nullptr;
}

// Blocks until answered. Closing the dialog gives another response than OK and so counts as a no.
bool ask(GUI *gui, const std::string &question)
{
    // The text goes through "%s" because it can hold a preset name, and a percent sign in that
    // must not be read as a format.
    GtkWidget *dialog = gtk_message_dialog_new(window_of(gui), GTK_DIALOG_MODAL,
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s",
                                               question.c_str());
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_OK;
}

void tell(GUI *gui, const char *message)
{
    GtkWidget *dialog = gtk_message_dialog_new(window_of(gui), GTK_DIALOG_MODAL,
                                               GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// The name typed into a small dialog, trimmed; empty when cancelled.
std::string ask_preset_name(GUI *gui)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(_("Save preset"), window_of(gui),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_SAVE, GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkWidget *row = gtk_hbox_new(FALSE, 6);
    GtkWidget *label = gtk_label_new_with_mnemonic(_("Preset _name:"));
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(row), 8);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 0);
    gtk_widget_show_all(row);
    std::string name;
    // Asks again until the name is valid or the dialog is left some other way than by Save.
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // g_strstrip trims the copy in place and returns the same pointer, so freeing text frees
        // the g_strdup.
        char *text = g_strstrip(g_strdup(gtk_entry_get_text(GTK_ENTRY(entry))));
        name = text;
        g_free(text);
        if (valid_preset_name(name))
            break;
        tell(gui, _("A preset needs a name, and the name can't contain \"/\"."));
        // Without this, typing "a/b", being refused and then cancelling would return "a/b" instead
        // of the empty string that means cancelled.
        name.clear();
    }
    gtk_widget_destroy(dialog);
    return name;
}

}

PresetBar::PresetBar(GUI *g, GtkWidget *box)
    : combo(nullptr), savebutton(nullptr), deletebutton(nullptr), inkname(nullptr), entries(),
      lastoutput(), gui(g), filling(false)
{
    GtkWidget *row = gtk_hbox_new(FALSE, 4);
    GtkWidget *label = gtk_label_new_with_mnemonic(_("_Preset:"));
    combo = gtk_combo_box_new_text();
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), combo);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), combo, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 4);

    GtkWidget *buttons = gtk_hbox_new(TRUE, 4);
    savebutton = gtk_button_new_with_mnemonic(_("Save pre_set..."));
    deletebutton = gtk_button_new_with_mnemonic(_("De_lete"));
    gtk_box_pack_start(GTK_BOX(buttons), savebutton, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), deletebutton, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 4);
    gtk_widget_show_all(row);
    gtk_widget_show_all(buttons);

    g_signal_connect(G_OBJECT(combo), "changed", G_CALLBACK(combo_changed), this);
    g_signal_connect(G_OBJECT(savebutton), "clicked", G_CALLBACK(save_clicked), this);
    g_signal_connect(G_OBJECT(deletebutton), "clicked", G_CALLBACK(delete_clicked), this);
    // The handlers are already connected here; filling keeps combo_changed from acting while the
    // menu is built.
    Refresh();
}

void PresetBar::AddInkName(GtkWidget *row)
{
    inkname = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(inkname), 10);
    // Set before the handler is connected, so the first text is not written back into the
    // settings.
    gtk_entry_set_text(GTK_ENTRY(inkname), gui->settings.GetInkName().c_str());
    g_signal_connect(G_OBJECT(inkname), "changed", G_CALLBACK(inkname_changed), this);
    ink_entry_check(inkname);
    gtk_box_pack_start(GTK_BOX(row), inkname, TRUE, TRUE, 0);
    gtk_widget_show(inkname);
}

void PresetBar::ShowInkName()
{
    // The entry is null until AddInkName has run. Equal text is left alone, since setting it would
    // run inkname_changed for nothing and disturb the cursor.
    if (inkname && gui->settings.GetInkName() != gtk_entry_get_text(GTK_ENTRY(inkname)))
        gtk_entry_set_text(GTK_ENTRY(inkname), gui->settings.GetInkName().c_str());
}

// Takes the message untranslated, as N_ marks it or as it was thrown, and translates it here. An
// empty file leaves out the prefix.
void PresetBar::Post(const std::string &file, const char *message)
{
    std::string text = file.empty() ? _(message) : file + ": " + _(message);
    ErrorQueue.AddMessage(text.c_str());
}

void PresetBar::Refresh(const std::string &select)
{
    // Removing rows and setting the active one emit "changed"; without the flag, listing the
    // presets would apply one and overwrite the user's settings.
    filling = true;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    // Counts down so that the remaining rows keep their numbers: with three rows it removes 2, 1
    // and 0.
    for (int n = gtk_tree_model_iter_n_children(model, nullptr); n > 0; --n)
        gtk_combo_box_remove_text(GTK_COMBO_BOX(combo), n - 1);
    entries = list_presets();
    int active = -1;
    // With a shipped and a user's "Sepia", the user's wins in either order: listed second it
    // replaces the shipped one, listed first it is not replaced, because active is then no longer
    // negative.
    for (size_t i = 0; i < entries.size(); ++i) {
        gtk_combo_box_append_text(GTK_COMBO_BOX(combo), entries[i].name.c_str());
        // The user's preset of a name shadows the shipped one, as in batch mode.
        if (!select.empty() && entries[i].name == select && (active < 0 || !entries[i].shipped))
            active = int(i);
    }
    // With no match this is -1, which leaves the menu with nothing selected.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
    // combo_changed returns early while filling is set, so the Delete button has to be brought up
    // to date here.
    const PresetEntry *chosen = Selected();
    gtk_widget_set_sensitive(deletebutton, chosen && !chosen->shipped);
    filling = false;
}

// The pointer goes into entries and dies with the next Refresh; copy what is needed beyond that.
const PresetEntry *PresetBar::Selected() const
{
    int i = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
    return i >= 0 && size_t(i) < entries.size() ? &entries[size_t(i)] : nullptr;
}

bool PresetBar::Apply(const std::string &path)
{
    // Loads into a copy, so a file that fails halfway leaves the window's settings as they were.
    DuoToneSettings loaded(gui->settings);
    PresetError error;
    if (!load_preset(path, loaded, error)) {
        ErrorQueue.AddMessage(preset_error_text(path, error, true).c_str());
        return false;
    }
    gui->ShowSettings(loaded);
    // The name and both curves are put into the settings directly, ahead of ReadControls, so that
    // they are in place when it runs.
    gui->settings.SetInkName(loaded.GetInkName());
    gui->settings.SetBlackCurve(loaded.GetBlackCurve());
    gui->settings.SetColourCurve(loaded.GetColourCurve());
    ShowInkName();
    try {
        gui->ReadControls();
    } catch (const char *message) {
        // The preset has been taken over by now, so a failure here is reported but Apply still
        // returns true.
        ErrorQueue.AddMessage(message);
    }
    return true;
}

bool PresetBar::Save(const std::string &name)
{
    if (!valid_preset_name(name)) {
        Post("", N_("A preset needs a name, and the name can't contain \"/\"."));
        return false;
    }
    std::string path = user_preset_path(name);
    try {
        save_preset(path, gui->settings);
    } catch (const char *message) {
        Post(path, message);
        return false;
    }
    // Selects the new entry without applying it: the settings it was written from are already in
    // the window.
    Refresh(name);
    return true;
}

bool PresetBar::Delete(const std::string &name)
{
    std::string path = user_preset_path(name);
    // The name is tested first, so a refused one, such as a name with a slash, never reaches
    // unlink.
    if (!valid_preset_name(name) || unlink(path.c_str()) != 0) {
        // errno tells something about this file only when unlink was really called.
        if (valid_preset_name(name))
            Debug[1] << path << ": " << strerror(errno) << std::endl;
        Post(path, N_("Can't delete the preset"));
        return false;
    }
    // Leaves nothing selected; the window keeps the settings the deleted preset gave it.
    Refresh();
    return true;
}

char *PresetBar::AskSaveName(const char *defaultname, DuoToneOutput &output)
{
    // Said before the dialog: a name chosen there would be wasted.
    if (!ink_ready_to_save(gui->settings))
        return nullptr;
    const FileSaveType types[] = {
        {_("TIFF (CMYK)"), tiff_extensions, true},
        {_("PDF (black + spot ink)"), pdf_extensions, false},
        {_("Photoshop (grey + spot channel)"), psd_extensions, false},
        {_("Plates (one greyscale file per ink)"), plate_extensions, true},
    };
    // These rows, like the types above, are matched by position with compression_codes and
    // save_types; a new entry must go into both lists at the same place, and the counts 3 and 4
    // below must follow.
    const char *compressions[] = {_("None"), _("LZW"), _("Deflate")};
    int type = 0;
    // Turns the remembered type into its menu row; one that is not listed falls back to row 0,
    // TIFF.
    for (int i = 0; i < 4; ++i)
        if (save_types[i] == lastoutput.type)
            type = i;
    int compression = 0;
    for (int i = 0; i < 3; ++i)
        if (compression_codes[i] == lastoutput.compression)
            compression = i;
    // The proposed name follows the type chosen last time.
    std::string proposed = defaultname ? defaultname : "";
    // "scans/photo.tif" loses ".tif" and gets the chosen type's extension. In "scans.v2/photo" the
    // last dot comes before the slash and belongs to the folder, so nothing is cut and the
    // extension is just added. For TIFF the caller's name stays as it is.
    if (!proposed.empty() && type != 0) {
        size_t dot = proposed.rfind('.');
        size_t slash = proposed.rfind('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            proposed.resize(dot);
        proposed += std::string(".") + duotone_extension(save_types[type]);
    }
    // Must outlive the dialog: its controls call back into options, and its values are read after
    // the dialog has closed.
    SaveOptions options(lastoutput);
    char *name = file_save_dialog_typed(_("Please choose a filename for the duotone image..."),
                                        proposed.empty() ? nullptr : proposed.c_str(),
                                        gui->window, types, 4, &type, compressions, 3,
                                        &compression, options.Widget(), [&](int t) {
        // A row outside the menu, such as -1 for none, counts as the first type instead of
        // indexing past the array.
        options.TypeChanged(save_types[t >= 0 && t < 4 ? t : 0]);
    });
    // Cancelling leaves both output and lastoutput untouched.
    if (!name)
        return nullptr;
    lastoutput.type = save_types[type >= 0 && type < 4 ? type : 0];
    lastoutput.compression =
        compression_codes[compression >= 0 && compression < 3 ? compression : 0];
    // Row 0, None, is not counted as a chosen compression.
    lastoutput.compressionchosen = compression != 0;
    // Comes after the type is set, because Into asks the output whether it can be halftoned.
    options.Into(lastoutput);
    output = lastoutput;
    return name;
}

void PresetBar::combo_changed(GtkComboBox *, gpointer userdata)
{
    PresetBar *bar = static_cast<PresetBar *>(userdata);
    // Refresh is changing the menu, not the user.
    if (bar->filling)
        return;
    const PresetEntry *chosen = bar->Selected();
    gtk_widget_set_sensitive(bar->deletebutton, chosen && !chosen->shipped);
    if (chosen)
        bar->Apply(chosen->path);
}

void PresetBar::save_clicked(GtkWidget *, gpointer userdata)
{
    PresetBar *bar = static_cast<PresetBar *>(userdata);
    // A preset the window saves must load again.
    if (!ink_ready_to_save(bar->gui->settings))
        return;
    std::string name = ask_preset_name(bar->gui);
    if (name.empty())
        return;
    // Looks at the user's own path, so taking the name of a shipped preset raises no question; the
    // new one then shadows it in the menu.
    if (check_file_exists(user_preset_path(name).c_str())) {
        char *question = g_strdup_printf(_("Replace your preset \"%s\"?"), name.c_str());
        bool replace = ask(bar->gui, question);
        g_free(question);
        if (!replace)
            return;
    }
    bar->Save(name);
}

void PresetBar::delete_clicked(GtkWidget *, gpointer userdata)
{
    PresetBar *bar = static_cast<PresetBar *>(userdata);
    const PresetEntry *chosen = bar->Selected();
    // The button is greyed in these cases; the test here keeps shipped presets from being deleted
    // whatever its state.
    if (!chosen || chosen->shipped)
        return;
    // A copy, because Delete calls Refresh, which replaces the entries chosen points into.
    std::string name = chosen->name;
    char *question = g_strdup_printf(_("Delete your preset \"%s\"?"), name.c_str());
    bool remove = ask(bar->gui, question);
    g_free(question);
    if (remove)
        bar->Delete(name);
}

void PresetBar::inkname_changed(GtkEditable *, gpointer userdata)
{
    PresetBar *bar = static_cast<PresetBar *>(userdata);
    // The name changes no pixel: no preview is needed.
    bar->gui->settings.SetInkName(gtk_entry_get_text(GTK_ENTRY(bar->inkname)));
    ink_entry_check(bar->inkname);
}
