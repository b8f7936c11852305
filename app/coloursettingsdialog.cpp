// The colour settings dialog: folders, press profile and proofing mode of the profile
// manager. Folder edits reach the manager at once (so the selector can list the new folders'
// profiles) and are undone on cancel; the other choices are applied only by OK or Save.
#include "app/coloursettingsdialog.h"

#include <cstdlib>
#include <new>
#include <string>
#include "engine/inkpair.h"
#include "cms/profilemanager.h"
#include "imagesource/imagesource_types.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"
#include "threads/errorqueue.h"
#include "widgets/patheditor.h"
#include "widgets/profileselector.h"
#include "widgets/simplecombo.h"

namespace {

const int PROOFMODE_COUNT = 3;

// A GTK handler must not let a message unwind through GTK's C frames.
void post_error(const char *message)
{
    ErrorQueue.AddMessage(message);
}

}

ColourSettingsDialog::ColourSettingsDialog(ProfileManager *pm, InkPair *app, GtkWindow *parent)
    : profilemanager(pm), app(app), dialog(nullptr), profileselector(nullptr),
      patheditor(nullptr), parent(parent), proofmode(nullptr)
{
    dialog = gtk_dialog_new_with_buttons(_("Setup colour options..."), parent, GtkDialogFlags(0),
                                         GTK_STOCK_SAVE, COLOURSETTINGS_RESPONSE_SAVE,
                                         GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                                         GTK_STOCK_OK, GTK_RESPONSE_OK, NULL);
    // Anything that destroys the dialog behind our back (a parent going away) must not leave
    // Run or the destructor with a dangling widget.
    g_signal_connect(G_OBJECT(dialog), "destroy", G_CALLBACK(gtk_widget_destroyed), &dialog);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 600, 400);
    GtkWidget *content = GTK_DIALOG(dialog)->vbox;

    try {
        patheditor = patheditor_new(profilemanager);
        g_signal_connect(G_OBJECT(patheditor), "changed", G_CALLBACK(paths_changed), this);
        gtk_box_pack_start(GTK_BOX(content), patheditor, TRUE, TRUE, 8);

        GtkWidget *table = gtk_table_new(2, 2, FALSE);
        gtk_box_pack_start(GTK_BOX(content), table, FALSE, FALSE, 8);

        GtkWidget *label = gtk_label_new(_("Press profile:"));
        gtk_table_attach_defaults(GTK_TABLE(table), label, 0, 1, 0, 1);
        label = gtk_label_new(_("Proofing mode:"));
        gtk_table_attach_defaults(GTK_TABLE(table), label, 0, 1, 1, 2);

        profileselector = profileselector_new(profilemanager, IS_TYPE_CMYK, false, false);
        g_signal_connect(G_OBJECT(profileselector), "changed", G_CALLBACK(profile_changed), this);
        gtk_table_attach_defaults(GTK_TABLE(table), profileselector, 1, 2, 0, 1);

        SimpleComboOptions opts;
        opts.Add("", _("None"));
        opts.Add("", _("Simulate Print"));
        opts.Add("", _("Simulate Print, Adapt White"));
        proofmode = simplecombo_new(opts);
        gtk_table_attach_defaults(GTK_TABLE(table), proofmode, 1, 2, 1, 2);

        // A stored press profile that cannot serve is reported, and the selector keeps the
        // entry it shows.
        const char *press = profilemanager->GetString("DefaultCMYKProfile");
        std::string problem;
        if (press && *press)
            problem = profilemanager->CheckProfile(press, IS_TYPE_CMYK, false, true);
        if (!problem.empty())
            post_error(problem.c_str());
        else if (press && *press)
            profileselector_set_filename(PROFILESELECTOR(profileselector), press);
        // Only an edited configuration holds other values; the display conversion reads
        // them the same way.
        int mode = profilemanager->GetInt("ProofMode");
        if (mode < 0)
            mode = 0;
        if (mode >= PROOFMODE_COUNT)
            mode = PROOFMODE_COUNT - 1;
        simplecombo_set_index(SIMPLECOMBO(proofmode), mode);
    } catch (...) {
        if (dialog)
            gtk_widget_destroy(dialog);
        throw;
    }
}

ColourSettingsDialog::~ColourSettingsDialog()
{
    if (dialog)
        gtk_widget_destroy(dialog);
}

void ColourSettingsDialog::Apply()
{
    profilemanager->SetInt("ProofMode", simplecombo_get_index(SIMPLECOMBO(proofmode)));
    profilemanager->SetString("DefaultCMYKProfile",
                              profileselector_get_filename(PROFILESELECTOR(profileselector)));
    char *paths = profilemanager->GetPaths();
    profilemanager->SetString("ProfilePath", paths);
    free(paths);
}

void ColourSettingsDialog::Save()
{
    // A fresh account may have no configuration folder yet.
    gchar *folder = g_path_get_dirname(app->configfilename.c_str());
    create_path(folder);
    g_free(folder);
    if (!app->SaveConfig()) {
        Debug[1] << "Can't write " << app->configfilename << std::endl;
        throw _("Can't save the configuration file!");
    }
}

int ColourSettingsDialog::Run()
{
    char *saved = profilemanager->GetPaths();
    std::string oldpaths = saved ? saved : "";
    free(saved);

    gtk_widget_show_all(dialog);
    int response;
    for (;;) {
        response = gtk_dialog_run(GTK_DIALOG(dialog));
        if (!dialog) {
            // Gone without an answer: nothing was confirmed.
            response = GTK_RESPONSE_CANCEL;
        }
        if (response == GTK_RESPONSE_OK || response == COLOURSETTINGS_RESPONSE_SAVE) {
            Apply();
            if (response == COLOURSETTINGS_RESPONSE_SAVE)
                Save();
            break;
        }
        if (response == GTK_RESPONSE_CANCEL) {
            profilemanager->SetPaths(oldpaths.c_str());
            break;
        }
        // The window's close button: the dialog is left only through its buttons.
    }
    return response;
}

void ColourSettingsDialog::paths_changed(GtkWidget *widget, gpointer userdata)
{
    ColourSettingsDialog *d = static_cast<ColourSettingsDialog *>(userdata);
    try {
        Debug[4] << "Received changed signal from PathEditor" << std::endl;
        patheditor_get_paths(PATHEDITOR(widget), d->profilemanager);
        Debug[4] << "Updated path list" << std::endl;
        profileselector_refresh(PROFILESELECTOR(d->profileselector));
        Debug[4] << "Refreshed ProfileManager" << std::endl;
    } catch (const char *err) {
        post_error(err);
    } catch (const std::bad_alloc &) {
        post_error(N_("Out of memory"));
    }
}

void ColourSettingsDialog::profile_changed(GtkWidget *widget, gpointer)
{
    Debug[4] << "Received changed signal from ProfileSelector" << std::endl;
    const char *name = profileselector_get_filename(PROFILESELECTOR(widget));
    if (name)
        Debug[4] << "Selected: " << name << std::endl;
    else
        Debug[4] << "No profile selected... " << std::endl;
}

void colour_settings_dialog_run(InkPair *app, ProfileManager *pm, GtkWindow *parent)
{
    ColourSettingsDialog dialog(pm, app, parent);
    dialog.Run();
}
