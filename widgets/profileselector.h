// A drop-down list for choosing one ICC profile: the profiles the profile manager knows,
// restricted to one colour space and optionally without device links, an optional "None"
// entry and a final "Other..." entry that asks for a file. The choice is kept as a file
// name made relative to the profile folders. The colour settings dialog picks the press
// profile with it.
#ifndef INKPAIR_PROFILESELECTOR_H
#define INKPAIR_PROFILESELECTOR_H

#include <gtk/gtk.h>

class ProfileManager;

G_BEGIN_DECLS

#define PROFILESELECTOR_TYPE (profileselector_get_type())
#define PROFILESELECTOR(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PROFILESELECTOR_TYPE, ProfileSelector))
#define PROFILESELECTOR_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PROFILESELECTOR_TYPE, ProfileSelectorClass))
#define IS_PROFILESELECTOR(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PROFILESELECTOR_TYPE))
#define IS_PROFILESELECTOR_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PROFILESELECTOR_TYPE))

// Keys of the two fixed entries; every other key is a profile name as the manager lists it.
#define PROFILESELECTOR_KEY_NONE "<None>"
#define PROFILESELECTOR_KEY_OTHER "Other..."

struct ProfileSelectorOption
{
    char *key;      // g_strdup'd
    char *label;
};

struct ProfileSelector
{
    GtkVBox box;
    GtkWidget *optionmenu;
    GtkWidget *menu;
    GList *optionlist;          // of ProfileSelectorOption*, owned
    GtkTooltips *tooltips;
    ProfileManager *pm;         // not owned
    int colourspace;            // image type the profiles must have, 0 for any
    bool allowdevicelinks;
    bool allownone;
    char *filename;             // the current profile, owned (g_strdup'd), or null
    int currentpos;             // index of the current file's option
    gulong changedhandler;      // the option menu's "changed" handler, blocked while rebuilding
    bool otheragain;            // "Other..." was chosen while shown: the menu reports nothing
};

struct ProfileSelectorClass
{
    GtkVBoxClass parent_class;
    void (*changed)(ProfileSelector *selector);
};

GType profileselector_get_type();
GtkWidget *profileselector_new(ProfileManager *pm, int colourspace = 0,
                               bool allowdevicelinks = false, bool allownone = false);
// Rebuilds the list, after the profile folders changed.
gboolean profileselector_refresh(ProfileSelector *selector);
void profileselector_set_type(ProfileSelector *selector, int type);
// Owned by the widget; null when nothing is chosen.
const char *profileselector_get_filename(ProfileSelector *selector);
void profileselector_set_filename(ProfileSelector *selector, const char *filename);

G_END_DECLS

#endif
