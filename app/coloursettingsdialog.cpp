// The colour settings dialog: folders, press profile and proofing mode of the profile
// manager. Folder edits reach the manager at once (so the selector can list the new folders'
// profiles) and are undone on cancel; the other choices are applied only by OK or Save.
#include "app/coloursettingsdialog.h"

#include <cstdlib>
#include <new>
#include <string>
#include "engine/inkpair.h"
#include "engine/inksonpaper.h"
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

// Must match the number of options the constructor adds to the proofing mode combo. The stored
// mode is clamped to 0..PROOFMODE_COUNT - 1 before it is used as a combo position.
const int PROOFMODE_COUNT = 4;

// The proof's intents in menu order after "as the mode implies" (-1); BPC is a check box.
const int proof_intents[] = {0, 1, 3, 4};

void attach_label(GtkWidget *table, const char *text, int row)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.5);
    gtk_table_attach(GTK_TABLE(table), label, 0, 1, guint(row), guint(row + 1), GTK_FILL,
                     GTK_FILL, 4, 2);
}

void attach_value(GtkWidget *table, GtkWidget *widget, int row)
{
    gtk_table_attach(GTK_TABLE(table), widget, 1, 2, guint(row), guint(row + 1),
                     GtkAttachOptions(GTK_EXPAND | GTK_FILL), GTK_FILL, 4, 2);
}

// Leaves a mark on the selector itself, which Apply looks for before it writes that selector's
// profile back. The mark is never taken off, so choosing the first entry again still counts as a
// choice.
void mark_chosen(GtkWidget *selector, gpointer)
{
    g_object_set_data(G_OBJECT(selector), "inkpair-chosen", GINT_TO_POINTER(1));
}

// Shows the stored profile; only a choice the user makes is written back, so a stored name
// the selector does not list (a special one) is never replaced by what it happens to show.
void select_stored(ProfileManager *pm, GtkWidget *selector, const char *key)
{
    const char *name = pm->GetString(key);
    if (name && *name)
        profileselector_set_filename(PROFILESELECTOR(selector), name);
    // Connected after the stored name is set, so that showing the stored profile does not count as
    // a choice by the user.
    g_signal_connect(G_OBJECT(selector), "changed", G_CALLBACK(mark_chosen), nullptr);
}

// A GTK handler must not let a message unwind through GTK's C frames.
void post_error(const char *message)
{
    ErrorQueue.AddMessage(message);
}

}

// Every widget pointer starts as null, then the rows are built and filled from the manager's
// stored values. UpdateButtons comes last because it needs both the press profile selector and the
// reason label.
ColourSettingsDialog::ColourSettingsDialog(ProfileManager *pm, InkPair *app, GtkWindow *parent)
    : profilemanager(pm), app(app), dialog(nullptr), profileselector(nullptr),
      patheditor(nullptr), parent(parent), proofmode(nullptr), paper(nullptr),
      proofintent(nullptr), blackpoint(nullptr), rgbprofile(nullptr), greyprofile(nullptr),
      monitorprofile(nullptr), reason(nullptr)
{
    // The Save response is 1, while GTK's own response codes are negative, so the two cannot
    // collide. No modal flag is needed here: gtk_dialog_run makes the dialog modal while it runs.
    dialog = gtk_dialog_new_with_buttons(_("Setup colour options..."), parent, GtkDialogFlags(0),
                                         GTK_STOCK_SAVE, COLOURSETTINGS_RESPONSE_SAVE,
                                         GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                                         GTK_STOCK_OK, GTK_RESPONSE_OK, NULL);
    // Anything that destroys the dialog behind our back (a parent going away) must not leave
    // Run or the destructor with a dangling widget.
    g_signal_connect(G_OBJECT(dialog), "destroy", G_CALLBACK(gtk_widget_destroyed), &dialog);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 600, 400);
    GtkWidget *content = GTK_DIALOG(dialog)->vbox;

    // The destructor does not run for an object whose constructor throws, so the half-built dialog
    // has to be destroyed in the handler below.
    try {
        patheditor = patheditor_new(profilemanager);
        // The handlers get this object as their user data, so it must stay at the same address for
        // as long as the widgets live. Copying is deleted in the header.
        g_signal_connect(G_OBJECT(patheditor), "changed", G_CALLBACK(paths_changed), this);
        gtk_box_pack_start(GTK_BOX(content), patheditor, TRUE, TRUE, 8);

        // Rows 0 to 7 hold a label in column 0 and its control in column 1. Row 4, the black point
        // check box, carries its own text and has no label.
        GtkWidget *table = gtk_table_new(8, 2, FALSE);
        gtk_box_pack_start(GTK_BOX(content), table, FALSE, FALSE, 8);
        attach_label(table, _("Press profile:"), 0);
        attach_label(table, _("Proofing mode:"), 1);
        profileselector = profileselector_new(profilemanager, IS_TYPE_CMYK, false, false);
        g_signal_connect(G_OBJECT(profileselector), "changed", G_CALLBACK(profile_changed), this);
        attach_value(table, profileselector, 0);
        // The order matters: Apply stores the position itself as "ProofMode", so "Inks on paper"
        // is 3. Inserting or moving an option would change the meaning of configurations already
        // saved.
        SimpleComboOptions opts;
        opts.Add("", _("None"));
        opts.Add("", _("Simulate Print"));
        opts.Add("", _("Simulate Print, Adapt White"));
        opts.Add("", _("Inks on paper"));
        proofmode = simplecombo_new(opts);
        attach_value(table, proofmode, 1);

        attach_label(table, _("Paper:"), 2);
        paper = gtk_combo_box_entry_new_text();
        // The list ends with a null pointer. Its names are just suggestions, since the entry also
        // takes typed text, which Apply checks.
        for (const char *const *name = paper_names; *name; ++name)
            gtk_combo_box_append_text(GTK_COMBO_BOX(paper), *name);
        gtk_widget_set_tooltip_text(paper, _("The paper of \"Inks on paper\": white, natural, "
                                             "cream, kraft or L,a,b (CIE Lab, D50)"));
        attach_value(table, paper, 2);
        const char *storedpaper = profilemanager->GetString("Paper");
        gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(paper))),
                           storedpaper ? storedpaper : "white");

        attach_label(table, _("Proof intent:"), 3);
        SimpleComboOptions intents;
        intents.Add("", _("As the proofing mode implies"));
        for (int intent : proof_intents)
            intents.Add("", _(profilemanager->GetIntentName(intent)));
        proofintent = simplecombo_new(intents);
        attach_value(table, proofintent, 3);
        int storedintent = profilemanager->GetInt("ProofIntent");
        // Position 0 stands for -1 and also for a stored value that is not in proof_intents. A
        // stored 3 is found at i = 2 and shows position 3; a stored 2 matches nothing and shows
        // position 0, which Apply then writes back as -1.
        int position = 0;
        for (int i = 0; i < 4; ++i)
            if (proof_intents[i] == storedintent)
                position = i + 1;
        simplecombo_set_index(SIMPLECOMBO(proofintent), position);
        blackpoint = gtk_check_button_new_with_label(
            _("Black point compensation (with relative colorimetric)"));
        // Any stored value other than 0 shows as checked; Apply writes back 1 or 0.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(blackpoint),
                                     profilemanager->GetInt("ProofBlackPointCompensation") != 0);
        attach_value(table, blackpoint, 4);

        attach_label(table, _("Default RGB profile:"), 5);
        rgbprofile = profileselector_new(profilemanager, IS_TYPE_RGB, false, false);
        attach_value(table, rgbprofile, 5);
        select_stored(profilemanager, rgbprofile, "DefaultRGBProfile");
        attach_label(table, _("Default grey profile:"), 6);
        greyprofile = profileselector_new(profilemanager, IS_TYPE_GREY, false, false);
        attach_value(table, greyprofile, 6);
        select_stored(profilemanager, greyprofile, "DefaultGreyProfile");
        attach_label(table, _("Monitor profile:"), 7);
        monitorprofile = profileselector_new(profilemanager, IS_TYPE_RGB, false, false);
        gtk_widget_set_tooltip_text(monitorprofile, _("The display's own profile, or a file"));
        attach_value(table, monitorprofile, 7);
        select_stored(profilemanager, monitorprofile, "MonitorProfile");

        // A stored press profile that cannot serve is reported, and the selector keeps the
        // entry it shows.
        const char *press = profilemanager->GetString("DefaultCMYKProfile");
        std::string problem;
        // A missing or empty name is not an error here: nothing is posted and the selector is left
        // as it is. UpdateButtons judges what the selector shows.
        if (press && *press)
            problem = profilemanager->CheckProfile(press, IS_TYPE_CMYK, false, true);
        if (!problem.empty())
            post_error(problem.c_str());
        else if (press && *press)
            profileselector_set_filename(PROFILESELECTOR(profileselector), press);
        // Only an edited configuration holds other values; the display conversion reads
        // them the same way.
        int mode = profilemanager->GetInt("ProofMode");
        // A stored -1 becomes 0 and a stored 7 becomes 3, so the combo gets a position it has.
        if (mode < 0)
            mode = 0;
        if (mode >= PROOFMODE_COUNT)
            mode = PROOFMODE_COUNT - 1;
        simplecombo_set_index(SIMPLECOMBO(proofmode), mode);

        reason = gtk_label_new("");
        gtk_label_set_line_wrap(GTK_LABEL(reason), TRUE);
        gtk_misc_set_alignment(GTK_MISC(reason), 0.0, 0.5);
        GtkWidget *actions = gtk_dialog_get_action_area(GTK_DIALOG(dialog));
        gtk_box_pack_start(GTK_BOX(actions), reason, TRUE, TRUE, 0);
        // As a secondary child the label sits at the opposite end of the action area from the
        // buttons.
        gtk_button_box_set_child_secondary(GTK_BUTTON_BOX(actions), reason, TRUE);
        // Sets the first state of OK and Save, and has to follow the creation of the label it
        // writes to.
        UpdateButtons();
    } catch (...) {
        // Destroying the dialog takes the widgets packed into it along, so none of them is
        // released one by one.
        if (dialog)
            gtk_widget_destroy(dialog);
        throw;
    }
}

ColourSettingsDialog::~ColourSettingsDialog()
{
    // The "destroy" handler sets the pointer to null when something else has destroyed the dialog,
    // which prevents a second destruction here.
    if (dialog)
        gtk_widget_destroy(dialog);
}

// An empty problem text means the profile can serve. The same text decides both buttons and fills
// the label, so the buttons are never off without a reason shown, and the label empties when they
// come on. Cancel is not touched.
void ColourSettingsDialog::UpdateButtons()
{
    const char *name = profileselector_get_filename(PROFILESELECTOR(profileselector));
    std::string problem;
    if (!name || !*name)
        problem = _("Choose a press profile (CMYK) to use these settings.");
    else
        problem = profilemanager->CheckProfile(name, IS_TYPE_CMYK, false, true);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_OK, problem.empty());
    gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), COLOURSETTINGS_RESPONSE_SAVE,
                                      problem.empty());
    gtk_label_set_text(GTK_LABEL(reason), problem.c_str());
}

void ColourSettingsDialog::Apply()
{
    // A paper that is neither named nor L,a,b would show white paper: it is refused before
    // anything is applied.
    const char *papertext = gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(paper))));
    // The parsed numbers are dropped: the call serves as a check, and the text as typed is what
    // gets stored.
    double lab[3];
    if (!parse_paper(papertext, lab))
        throw _("The paper must be white, natural, cream, kraft or L,a,b.");
    profilemanager->SetString("Paper", papertext);
    int position = simplecombo_get_index(SIMPLECOMBO(proofintent));
    // The reverse of the constructor's search: position 0 gives -1, and position 3 gives
    // proof_intents[2], which is 3. Without the subtraction each choice would be stored as the
    // next one in the list.
    profilemanager->SetInt("ProofIntent", position > 0 ? proof_intents[position - 1] : -1);
    profilemanager->SetInt("ProofBlackPointCompensation",
                           gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(blackpoint)) ? 1 : 0);
    // The press profile is not in this table because it is written without the mark: UpdateButtons
    // keeps OK and Save off until the profile shown passes the check.
    struct { GtkWidget *selector; const char *key; } roles[] = {
        {rgbprofile, "DefaultRGBProfile"},
        {greyprofile, "DefaultGreyProfile"},
        {monitorprofile, "MonitorProfile"},
    };
    for (auto &role : roles) {
        const char *name = profileselector_get_filename(PROFILESELECTOR(role.selector));
        if (g_object_get_data(G_OBJECT(role.selector), "inkpair-chosen") && name && *name)
            profilemanager->SetString(role.key, name);
    }
    profilemanager->SetInt("ProofMode", simplecombo_get_index(SIMPLECOMBO(proofmode)));
    profilemanager->SetString("DefaultCMYKProfile",
                              profileselector_get_filename(PROFILESELECTOR(profileselector)));
    // The folder edits are in the manager already through paths_changed; this copies the resulting
    // list into the "ProfilePath" setting. The string belongs to the caller and is released with
    // free, not g_free.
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
    // Run calls Apply first, so when this fails the new choices stay in effect in the manager
    // although the file was not written.
    if (!app->SaveConfig()) {
        Debug[1] << "Can't write " << app->configfilename << std::endl;
        throw _("Can't save the configuration file!");
    }
}

int ColourSettingsDialog::Run()
{
    // Taken before the dialog is shown, because each folder edit changes the manager's list at
    // once and cancelling needs the earlier one. No list at all is kept as an empty string.
    char *saved = profilemanager->GetPaths();
    std::string oldpaths = saved ? saved : "";
    free(saved);

    gtk_widget_show_all(dialog);
    int response;
    for (;;) {
        response = gtk_dialog_run(GTK_DIALOG(dialog));
        // The pointer can turn null during gtk_dialog_run through the "destroy" handler. Treating
        // that as Cancel restores the folders and leaves the loop before the lost widget is used
        // again.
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
            // Folders are the one thing to undo: the other controls do not reach the manager
            // before Apply.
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
        // The order counts: the manager must have the new folders before the selector lists their
        // profiles again, and the buttons are judged last, by what the selector then shows.
        patheditor_get_paths(PATHEDITOR(widget), d->profilemanager);
        Debug[4] << "Updated path list" << std::endl;
        profileselector_refresh(PROFILESELECTOR(d->profileselector));
        Debug[4] << "Refreshed ProfileManager" << std::endl;
        d->UpdateButtons();
    } catch (const char *err) {
        post_error(err);
    } catch (const std::bad_alloc &) {
        post_error(N_("Out of memory"));
    }
}

void ColourSettingsDialog::profile_changed(GtkWidget *widget, gpointer userdata)
{
    // The check runs on each change of the press profile, so OK and Save follow the selection at
    // once; the rest of the handler just logs.
    static_cast<ColourSettingsDialog *>(userdata)->UpdateButtons();
    Debug[4] << "Received changed signal from ProfileSelector" << std::endl;
    const char *name = profileselector_get_filename(PROFILESELECTOR(widget));
    if (name)
        Debug[4] << "Selected: " << name << std::endl;
    else
        Debug[4] << "No profile selected... " << std::endl;
}

void colour_settings_dialog_run(InkPair *app, ProfileManager *pm, GtkWindow *parent)
{
    // Lives on the stack, so the widgets are destroyed whether Run returns or throws. The response
    // is dropped, since Run has already applied or undone the edits.
    ColourSettingsDialog dialog(pm, app, parent);
    dialog.Run();
}
