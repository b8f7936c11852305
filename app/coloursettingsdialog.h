// The colour settings dialog: the profile folders, the press profile, the proofing mode, the
// paper, the proof's intent and black point compensation, and the default RGB, grey and
// monitor profiles of the profile manager's "[Colour Management]" section, applied by "gtk-ok" and also written
// to the configuration file by "gtk-save". The main window's "Settings..." button runs it.
#ifndef INKPAIR_COLOURSETTINGSDIALOG_H
#define INKPAIR_COLOURSETTINGSDIALOG_H

#include <gtk/gtk.h>

class InkPair;
class ProfileManager;

// Response code of the "gtk-save" button.
#define COLOURSETTINGS_RESPONSE_SAVE 1

class ColourSettingsDialog
{
public:
    // Builds the dialog; nothing is shown until Run.
    ColourSettingsDialog(ProfileManager *pm, InkPair *app, GtkWindow *parent);
    ~ColourSettingsDialog();
    // Shows the dialog and runs it until one of its three buttons is used; closing the window
    // runs it again. Returns the response of the button. A failed save throws after the
    // choices were applied.
    int Run();

    ProfileManager *profilemanager;   // not owned
    InkPair *app;                     // not owned; saves the configuration
    GtkWidget *dialog;
    GtkWidget *profileselector;
    GtkWidget *patheditor;
    GtkWindow *parent;
    GtkWidget *proofmode;             // SimpleCombo; positions are the "ProofMode" values
    GtkWidget *paper;                 // "Paper": a named paper or L,a,b
    GtkWidget *proofintent;           // "ProofIntent"; position 0 is -1
    GtkWidget *blackpoint;            // "ProofBlackPointCompensation"
    GtkWidget *rgbprofile;            // "DefaultRGBProfile"
    GtkWidget *greyprofile;           // "DefaultGreyProfile"
    GtkWidget *monitorprofile;        // "MonitorProfile" (the display's own, or a file)
    GtkWidget *reason;                // beside the buttons: why OK and Save are off, or empty
private:
    // OK and Save only while the chosen press profile can serve.
    void UpdateButtons();
    void Apply();
    void Save();
    static void paths_changed(GtkWidget *widget, gpointer userdata);
    static void profile_changed(GtkWidget *widget, gpointer userdata);
    ColourSettingsDialog(const ColourSettingsDialog &) = delete;
    ColourSettingsDialog &operator=(const ColourSettingsDialog &) = delete;
};

// Creates, runs and destroys the dialog. Messages thrown on the way pass to the caller, which
// posts them to the error queue and refreshes the preview whatever happened.
void colour_settings_dialog_run(InkPair *app, ProfileManager *pm, GtkWindow *parent);

#endif
