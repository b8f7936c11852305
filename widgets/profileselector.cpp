// The "ProfileSelector" widget over a GtkOptionMenu. The option list is built from the
// profile manager's list under its lock; a file chosen through "Other..." that is not in the
// list gets an entry of its own at the end until the next rebuild.
#include "widgets/profileselector.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "cms/cmsprofile.h"
#include "cms/profilemanager.h"
#include "imagesource/imagesource_types.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"
#include "threads/errorqueue.h"
#include "widgets/filedialogs.h"

// Keeps a list of key and label pairs in step with a GTK menu, entry for entry, so that the
// position the menu shows leads to the key of a profile. A user's choice arrives through the
// option menu's "changed" signal, becomes the current name in profileselector_set_filename and
// leaves as the widget's own "changed" signal; a name set by the program takes the middle step
// only. The field currentpos and the blocking of changedhandler keep the widget from taking its
// own menu changes for the user's. A refresh or a new type rebuilds list and menu, then selects
// the current name again.
#define PROFILESELECTOR_LABEL_LENGTH 42

// Positions in the id array below. LAST_SIGNAL has to stay last, since it gives the array its
// size.
enum
{
    CHANGED_SIGNAL,
    LAST_SIGNAL
};

static guint profileselector_signals[LAST_SIGNAL] = { 0 };
static GtkVBoxClass *parent_class = nullptr;

static void profileselector_class_init(gpointer g_class, gpointer);
static void profileselector_init(GTypeInstance *instance, gpointer);

// Registers the type on the first call and hands out the remembered id afterwards; registering the
// same name twice would fail in GObject.
GType profileselector_get_type()
{
    static GType type = 0;
    if (!type)
    {
        static const GTypeInfo info =
        {
            sizeof(ProfileSelectorClass),
            nullptr, nullptr,
            profileselector_class_init,
            nullptr, nullptr,
            sizeof(ProfileSelector),
            0,
            profileselector_init,
            nullptr
        };
        type = g_type_register_static(GTK_TYPE_VBOX, "ProfileSelector", &info, GTypeFlags(0));
    }
    return type;
}

// Copies both strings, so the caller keeps its own. They come from g_strdup and must go through
// g_free, as option_free does; a null string stays null.
static ProfileSelectorOption *option_new(const char *key, const char *label)
{
    ProfileSelectorOption *o = g_new(ProfileSelectorOption, 1);
    o->key = g_strdup(key);
    o->label = g_strdup(label);
    return o;
}

static void option_free(gpointer data)
{
    ProfileSelectorOption *o = static_cast<ProfileSelectorOption *>(data);
    g_free(o->key);
    g_free(o->label);
    g_free(o);
}

// Resets the head pointer as well, so a second call, or a lookup before the next list is
// installed, finds an empty list rather than freed nodes.
static void free_options(ProfileSelector *ps)
{
    g_list_free_full(ps->optionlist, option_free);
    ps->optionlist = nullptr;
}

static ProfileSelectorOption *option_at(ProfileSelector *ps, int index)
{
    // Tested before the cast: as a guint, -1 would turn into a huge position. Past the end
    // g_list_nth_data gives null too, so callers have one failure value to check.
    if (index < 0)
        return nullptr;
    return static_cast<ProfileSelectorOption *>(g_list_nth_data(ps->optionlist, guint(index)));
}

// Position of the option with the key, or -1.
static int find_option(ProfileSelector *ps, const char *key)
{
    if (!key)
        return -1;
    int index = 0;
    for (GList *l = ps->optionlist; l; l = l->next, ++index)
    {
        ProfileSelectorOption *o = static_cast<ProfileSelectorOption *>(l->data);
        if (o->key && strcmp(o->key, key) == 0)
            return index;
    }
    return -1;
}

// GTK may run "destroy" more than once for an object, so each released pointer is set to null and
// a second pass finds nothing left to free. The profile manager is left alone because the widget
// doesn't own it.
static void profileselector_destroy(GtkObject *object)
{
    // The parent class destroys the child widgets here, the option menu among them; the pointers
    // to it and its menu are stale from then on and are cleared below.
    if (GTK_OBJECT_CLASS(parent_class)->destroy)
        GTK_OBJECT_CLASS(parent_class)->destroy(object);

    ProfileSelector *ps = PROFILESELECTOR(object);
    free_options(ps);
    g_free(ps->filename);
    ps->filename = nullptr;
    ps->optionmenu = nullptr;
    ps->menu = nullptr;
    if (ps->tooltips)
        g_object_unref(G_OBJECT(ps->tooltips));
    ps->tooltips = nullptr;
}

static void profileselector_class_init(gpointer g_class, gpointer)
{
    ProfileSelectorClass *klass = static_cast<ProfileSelectorClass *>(g_class);
    // Kept for profileselector_destroy, which has to chain up to the box's own handler.
    parent_class = GTK_VBOX_CLASS(g_type_class_peek_parent(klass));
    GTK_OBJECT_CLASS(klass)->destroy = profileselector_destroy;

    profileselector_signals[CHANGED_SIGNAL] =
        g_signal_new("changed", G_TYPE_FROM_CLASS(klass),
                     GSignalFlags(G_SIGNAL_RUN_FIRST | G_SIGNAL_ACTION),
                     G_STRUCT_OFFSET(ProfileSelectorClass, changed), nullptr, nullptr,
                     g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
    klass->changed = nullptr;
}

// GObject allocates the instance without running a C++ constructor, so the fields get their
// starting values here. A changedhandler of 0 means that nothing is connected yet, which
// profileselector_set_filename checks before it blocks the handler.
static void profileselector_init(GTypeInstance *instance, gpointer)
{
    ProfileSelector *ps = reinterpret_cast<ProfileSelector *>(instance);
    ps->optionmenu = nullptr;
    ps->menu = nullptr;
    ps->optionlist = nullptr;
    ps->tooltips = nullptr;
    ps->pm = nullptr;
    ps->colourspace = 0;
    ps->allowdevicelinks = false;
    ps->allownone = false;
    ps->filename = nullptr;
    ps->currentpos = 0;
    ps->changedhandler = 0;
    ps->otheragain = false;
}

static void profileselector_changed(GtkWidget *, gpointer data);

// The option menu reports only a change of the shown entry. "Other..." stays shown when no
// profile could be selected (none listed, or the dialog cancelled without a current one),
// and choosing it again must still open the dialog: its activation is noted, and handled
// once the menu has finished the selection.
static void other_activated(GtkWidget *, gpointer data)
{
    ProfileSelector *ps = PROFILESELECTOR(data);
    // The position is looked up by key because "Other..." need not be the last entry:
    // profileselector_set_filename appends unlisted files after it.
    ps->otheragain = gtk_option_menu_get_history(GTK_OPTION_MENU(ps->optionmenu))
        == find_option(ps, PROFILESELECTOR_KEY_OTHER);
}

static void selection_finished(GtkWidget *, gpointer data)
{
    ProfileSelector *ps = PROFILESELECTOR(data);
    if (!ps->otheragain)
        return;
    // Cleared before the call, since that opens a dialog and one activation must be handled once.
    ps->otheragain = false;
    profileselector_changed(nullptr, ps);
}

// Builds a new menu from optionlist in list order. The rest of the code relies on this: the
// position reported by the option menu is used directly as an index into the list. Changing the
// list therefore calls for a rebuild of the menu.
static void rebuild_menu(ProfileSelector *ps)
{
    if (ps->menu)
        gtk_option_menu_remove_menu(GTK_OPTION_MENU(ps->optionmenu));
    ps->menu = gtk_menu_new();
    for (GList *l = ps->optionlist; l; l = l->next)
    {
        ProfileSelectorOption *o = static_cast<ProfileSelectorOption *>(l->data);
        GtkWidget *item = gtk_menu_item_new_with_label(o->label ? o->label : "");
        if (o->key && strcmp(o->key, PROFILESELECTOR_KEY_OTHER) == 0)
            g_signal_connect(G_OBJECT(item), "activate", G_CALLBACK(other_activated), ps);
        gtk_menu_shell_append(GTK_MENU_SHELL(ps->menu), item);
        gtk_widget_show(item);
    }
    gtk_option_menu_set_menu(GTK_OPTION_MENU(ps->optionmenu), ps->menu);
    // Connected after gtk_option_menu_set_menu, so the option menu's own handler has already dealt
    // with the selection when selection_finished runs.
    g_signal_connect_after(G_OBJECT(ps->menu), "selection-done", G_CALLBACK(selection_finished),
                           ps);
}

// Null when the entry is usable, else why not.
static const char *refusal(ProfileSelector *ps, ProfileInfo *pi)
{
    // A colourspace of 0 switches this test off and lets profiles of all colour spaces through.
    if (ps->colourspace && pi->GetColourSpace() != ps->colourspace)
        return "Ignoring profile - wrong colourspace";
    if (!ps->allowdevicelinks && pi->IsDeviceLink())
        return "Ignoring profile - can't use devicelinks";
    return nullptr;
}

// The arguments are swapped in strcmp, which gives descending byte order: "sRGB" sorts before
// "Adobe". A null label counts as empty text and ends up last.
static gint label_descending(gconstpointer a, gconstpointer b)
{
    const ProfileSelectorOption *oa = static_cast<const ProfileSelectorOption *>(a);
    const ProfileSelectorOption *ob = static_cast<const ProfileSelectorOption *>(b);
    return strcmp(ob->label ? ob->label : "", oa->label ? oa->label : "");
}

// Works in stages whose order matters: collect the usable profiles with full descriptions, find
// the descriptions that occur twice, shorten and complete the labels, sort, then add the fixed
// entries. The shown entry isn't restored here; rebuild_keeping_current does that.
static void build_options(ProfileSelector *ps)
{
    free_options(ps);
    GList *options = nullptr;

    // The whole walk runs under the manager's lock; entries found unusable on the way are
    // dropped from its list when it is released.
    ps->pm->Lock();
    Debug[4] << "Building profile option list" << std::endl;
    for (ProfileInfo *pi = ps->pm->GetFirstProfileInfo(); pi; pi = pi->Next())
    {
        // The try block sits inside the loop, so an error thrown for one profile is logged and
        // costs only that entry; the walk goes on with the next.
        try
        {
            const char *filename = pi->GetFilename();
            Debug[4] << "Filename : " << (filename ? filename : "(null)") << std::endl;
            const char *description = pi->GetDescription();
            Debug[4] << "UIName : " << (description ? description : "(null)") << std::endl;
            // The comparisons further down pass keys and labels to strcmp unchecked, so an entry
            // lacking either must not get into the list.
            if (!filename || !description)
                continue;
            // A file name the manager lists twice is taken once, at its first usable occurrence.
            // Keys have to be unique because find_option stops at the first match.
            bool known = false;
            for (GList *l = options; l && !known; l = l->next)
                known = strcmp(static_cast<ProfileSelectorOption *>(l->data)->key, filename) == 0;
            if (known)
                continue;
            if (const char *reason = refusal(ps, pi))
            {
                Debug[4] << "Profile Selector: " << reason << std::endl;
                continue;
            }
            options = g_list_prepend(options, option_new(filename, description));
        }
        catch (const char *err)
        {
            Debug[0] << "Error opening profile: " << err << std::endl;
        }
    }
    Debug[4] << "Done" << std::endl;
    // No guard object releases the lock, so a return added inside the walk would leave it held.
    // The work below uses only the copied strings and doesn't need it.
    ps->pm->Unlock();

    options = g_list_reverse(options);
    // The labels, now that every description is known: entries that share one (copies of a
    // profile in two folders) are told apart by their file names.
    std::vector<bool> shared;
    for (GList *l = options; l; l = l->next)
    {
        // Compares the full descriptions, before any label is rewritten. Two files a.icc and b.icc
        // both described as "Press" set the flag for both and become "Press (a.icc)" and "Press
        // (b.icc)"; a description that occurs once stays as it is.
        bool same = false;
        for (GList *m = options; m && !same; m = m->next)
            same = m != l && strcmp(static_cast<ProfileSelectorOption *>(m->data)->label,
                                    static_cast<ProfileSelectorOption *>(l->data)->label) == 0;
        shared.push_back(same);
    }
    // Flags and options are matched by position, so the list must keep its order until this loop
    // is done; sorting comes afterwards.
    size_t index = 0;
    for (GList *l = options; l; l = l->next, ++index)
    {
        ProfileSelectorOption *o = static_cast<ProfileSelectorOption *>(l->data);
        char *label = ellipsize_string(o->label, PROFILESELECTOR_LABEL_LENGTH);
        g_free(o->label);
        // The length limit applies to the description alone; the file name is added whole, since
        // it is what tells the entries apart. The shortened text is released with free, while the
        // stored label belongs to g_free.
        o->label = shared[index] ? g_strdup_printf("%s (%s)", label, o->key) : g_strdup(label);
        free(label);
    }
    options = g_list_sort(options, label_descending);
    // The fixed entries join after the sort, which keeps "None" first and "Other..." behind the
    // profiles whatever their labels are.
    if (ps->allownone)
        options = g_list_prepend(options, option_new(PROFILESELECTOR_KEY_NONE, _("None")));
    options = g_list_append(options, option_new(PROFILESELECTOR_KEY_OTHER, _("Other...")));
    ps->optionlist = options;
    rebuild_menu(ps);
}

// After a rebuild the menu shows its first entry: bring it back to the current profile.
static void rebuild_keeping_current(ProfileSelector *ps)
{
    // Replacing the menu changes the shown entry, and without the block that would be handled as a
    // user's choice and overwrite the current name. GLib counts blocks, so the inner block and
    // unblock in profileselector_set_filename don't lift this one early.
    g_signal_handler_block(ps->optionmenu, ps->changedhandler);
    build_options(ps);
    if (ps->filename)
    {
        char *current = g_strdup(ps->filename);
        // Also updates currentpos: a profile that moved from position 3 to 5 is current at 5
        // afterwards. If the new list no longer holds it, it gets an entry of its own.
        profileselector_set_filename(ps, current);
        g_free(current);
    }
    g_signal_handler_unblock(ps->optionmenu, ps->changedhandler);
}

static void profileselector_changed(GtkWidget *, gpointer data)
{
    ProfileSelector *ps = PROFILESELECTOR(data);
    int shown = gtk_option_menu_get_history(GTK_OPTION_MENU(ps->optionmenu));
    ProfileSelectorOption *o = option_at(ps, shown);
    // Covers a menu with nothing shown, where the position is -1 and option_at returns null.
    if (!o || !o->key || !o->key[0])
        return;

    if (strcmp(o->key, PROFILESELECTOR_KEY_OTHER) == 0)
    {
        char *chosen = file_open_dialog(_("Choose ICC Profile..."), nullptr, nullptr, false);
        // Only a profile that can serve here is taken; otherwise the user is told why and
        // the selection stays.
        std::string problem;
        // An empty string from CheckProfile means the file is accepted; other text is the message
        // for the user. A cancelled dialog leaves both chosen and problem empty, so it shows no
        // error.
        if (chosen)
            problem = ps->pm->CheckProfile(chosen, ps->colourspace, ps->allowdevicelinks, true);
        if (!problem.empty())
            ErrorQueue.AddMessage(problem.c_str());
        if (chosen && problem.empty())
        {
            Debug[4] << "Setting new filename..." << std::endl;
            profileselector_set_filename(ps, chosen);
            Debug[4] << "New filename set" << std::endl;
        }
        else
        {
            // Cancelled or refused: show the current profile again.
            char *current = g_strdup(ps->filename);
            profileselector_set_filename(ps, current);
            g_free(current);
        }
        g_free(chosen);
    }
    else
    {
        // This is how the report caused by profileselector_set_filename itself ends: it stores
        // currentpos before moving the menu, so the two are equal here and no signal goes out.
        if (shown == ps->currentpos)
            return;
        char *key = g_strdup(o->key);
        profileselector_set_filename(ps, key);
        g_free(key);
    }
    Debug[4] << "Emitting changed signal" << std::endl;
    // Reached after "Other..." whatever the outcome of the dialog, so a listener may read the same
    // name as before.
    g_signal_emit(G_OBJECT(ps), profileselector_signals[CHANGED_SIGNAL], 0);
}

GtkWidget *profileselector_new(ProfileManager *pm, int colourspace, bool allowdevicelinks,
                               bool allownone)
{
    g_return_val_if_fail(pm != nullptr, nullptr);

    ProfileSelector *ps = PROFILESELECTOR(g_object_new(profileselector_get_type(), nullptr));
    ps->pm = pm;
    // Alpha is stripped from the type because profiles are compared by colour space alone;
    // profileselector_set_type does the same.
    ps->colourspace = STRIP_ALPHA(colourspace);
    ps->allowdevicelinks = allowdevicelinks;
    ps->allownone = allownone;

    ps->optionmenu = gtk_option_menu_new();
    ps->tooltips = gtk_tooltips_new();
    // Takes over the floating reference of the new tooltips object; profileselector_destroy gives
    // it back.
    g_object_ref_sink(G_OBJECT(ps->tooltips));
    gtk_tooltips_enable(ps->tooltips);
    gtk_box_pack_start(GTK_BOX(ps), ps->optionmenu, TRUE, TRUE, 0);
    gtk_widget_show(ps->optionmenu);

    // Runs before the handler is connected, so filling the menu for the first time reports
    // nothing.
    build_options(ps);
    ps->changedhandler = g_signal_connect(G_OBJECT(ps->optionmenu), "changed",
                                          G_CALLBACK(profileselector_changed), ps);

    // Start on the entry the menu shows; "Other..." alone (no profiles at all) is no file.
    ProfileSelectorOption *o =
        option_at(ps, gtk_option_menu_get_history(GTK_OPTION_MENU(ps->optionmenu)));
    if (o && o->key && strcmp(o->key, PROFILESELECTOR_KEY_OTHER) != 0)
    {
        char *key = g_strdup(o->key);
        profileselector_set_filename(ps, key);
        g_free(key);
    }
    return GTK_WIDGET(ps);
}

gboolean profileselector_refresh(ProfileSelector *ps)
{
    g_return_val_if_fail(IS_PROFILESELECTOR(ps), FALSE);
    rebuild_keeping_current(ps);
    return TRUE;
}

void profileselector_set_type(ProfileSelector *ps, int type)
{
    g_return_if_fail(IS_PROFILESELECTOR(ps));

    // Type 0 is ignored after stripping, so a selector can't be switched back to accepting all
    // colour spaces this way. The same type again leaves list and choice untouched.
    type = STRIP_ALPHA(type);
    if (type == 0 || type == ps->colourspace)
        return;
    ps->colourspace = type;
    rebuild_keeping_current(ps);
    try
    {
        CMSProfile *profile = ps->pm->GetDefaultProfile(type);
        // The default profile for the new type replaces the choice just restored. If there is
        // none, or looking it up throws, the earlier name stays. The name is read from the profile
        // object, so that is deleted only afterwards.
        if (profile && profile->GetFilename())
            profileselector_set_filename(ps, profile->GetFilename());
        delete profile;
    }
    catch (const char *err)
    {
        Debug[2] << "Profile Selector: " << err << std::endl;
    }
}

const char *profileselector_get_filename(ProfileSelector *ps)
{
    g_return_val_if_fail(IS_PROFILESELECTOR(ps), nullptr);
    return ps->filename;
}

void profileselector_set_filename(ProfileSelector *ps, const char *filename)
{
    g_return_if_fail(IS_PROFILESELECTOR(ps));

    // filename may be our own current name: make the new one before letting go of it.
    char *relative = ps->pm->MakeRelative(filename);
    Debug[4] << "profileselector_set_filename: MakeRelative returned "
             << (relative ? relative : "(null)") << std::endl;
    // MakeRelative's result is released with free, so the field gets a g_strdup copy to match the
    // g_free used on it elsewhere.
    g_free(ps->filename);
    ps->filename = relative ? g_strdup(relative) : nullptr;
    free(relative);

    try
    {
        CMSProfile *profile = nullptr;
        // A profile that can't be opened isn't fatal: the name is kept and, if it needs an entry
        // of its own, that entry carries the placeholder label.
        try
        {
            profile = ps->pm->GetProfile(ps->filename);
        }
        catch (const char *err)
        {
            Debug[2] << err << std::endl;
            profile = nullptr;
        }
        char *label = g_strdup(profile && profile->GetDescription()
                                   ? profile->GetDescription()
                                   : _("Please choose a valid ICC profile"));
        delete profile;

        // The label made above matters only when the name isn't listed; a listed option keeps the
        // one build_options gave it.
        int index = find_option(ps, ps->filename);
        if (index >= 0)
        {
            // Made current first, so the option menu's report of it finds nothing new.
            ps->currentpos = index;
            gtk_option_menu_set_history(GTK_OPTION_MENU(ps->optionmenu), guint(index));
        }
        else if (ps->filename)
        {
            // Here currentpos is set last and the menu is replaced in between, so the equality
            // test in profileselector_changed can't catch the reports; the handler is blocked
            // instead.
            if (ps->changedhandler)
                g_signal_handler_block(ps->optionmenu, ps->changedhandler);
            ps->optionlist = g_list_append(ps->optionlist, option_new(ps->filename, label));
            rebuild_menu(ps);
            // The new option sits at the end, behind "Other...": five entries at 0 to 4 become
            // six, and the file is selected at 5.
            int last = int(g_list_length(ps->optionlist)) - 1;
            gtk_option_menu_set_history(GTK_OPTION_MENU(ps->optionmenu), guint(last));
            ps->currentpos = last;
            if (ps->changedhandler)
                g_signal_handler_unblock(ps->optionmenu, ps->changedhandler);
        }
        g_free(label);

        // GTK text must be UTF-8, while the file name is taken to be in the locale's encoding. A
        // failed conversion gives null, which leaves the menu without a tip.
        char *tip = ps->filename ? g_locale_to_utf8(ps->filename, -1, nullptr, nullptr, nullptr)
                                 : nullptr;
        gtk_tooltips_set_tip(ps->tooltips, ps->optionmenu, tip, tip);
        g_free(tip);
    }
    catch (const char *err)
    {
        Debug[4] << "Profile Selector: " << err << std::endl;
    }
}
