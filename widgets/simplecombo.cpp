// The option table and the "SimpleCombo" widget over a GtkOptionMenu. Rebuilding the menu
// keeps the user's choice by key where the options have keys, else by position.
#include "widgets/simplecombo.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include "support/debug.h"
#include "support/i18n.h"

// Holds a doubly linked table of options and a combo widget that shows its own copy of such a
// table, with menu positions equal to table positions. Options link themselves into their table
// when made and unlink when deleted, so the table can be freed by deleting its head repeatedly. In
// the widget, a user's choice and a selection set by the program both pass through the option
// menu's "changed" signal to simplecombo_selection_changed, which updates the tooltip and emits
// the widget's own "changed". Lookups by position throw a const char * when out of range, and
// several widget functions catch it.
static char *copy_or_null(const char *text)
{
    return text ? strdup(text) : nullptr;
}

SimpleComboOption::SimpleComboOption(SimpleComboOptions &h, const char *k, const char *l,
                                     const char *t, bool r)
    : key(copy_or_null(k)), label(copy_or_null(l)), tooltip(copy_or_null(t)), repeatable(r),
      header(h), prev(nullptr), next(nullptr)
{
    // Joins the end of the table, so options keep the order in which they were added. The walk to
    // the tail makes each addition cost as much as the table is long.
    if (!header.first)
        header.first = this;
    else
    {
        SimpleComboOption *last = header.first;
        while (last->next)
            last = last->next;
        last->next = this;
        prev = last;
    }
}

SimpleComboOption::~SimpleComboOption()
{
    // Closes the gap on both sides. Without a predecessor this was the head, so the table's first
    // pointer moves on; the table's destructor depends on that to finish.
    if (prev)
        prev->next = next;
    else
        header.first = next;
    if (next)
        next->prev = prev;
    free(key);
    free(label);
    free(tooltip);
}

SimpleComboOptions::SimpleComboOptions() : first(nullptr) {}

// Makes new options with their own strings, in the same order. Copying just the pointer would
// leave two tables deleting the same options.
SimpleComboOptions::SimpleComboOptions(const SimpleComboOptions &other) : first(nullptr)
{
    for (SimpleComboOption *o = other.first; o; o = o->next)
        Add(o->key, o->label, o->tooltip, o->repeatable);
}

SimpleComboOptions::~SimpleComboOptions()
{
    // Each deletion moves first to the next option, so the loop ends when the table is empty.
    while (first)
        delete first;
}

void SimpleComboOptions::Add(const char *key, const char *label, const char *tooltip,
                             bool repeatable)
{
    // The pointer isn't kept here because the constructor links the option into this table, which
    // then owns it.
    new SimpleComboOption(*this, key, label, tooltip, repeatable);
}

int SimpleComboOptions::Count() const
{
    int n = 0;
    for (SimpleComboOption *o = first; o; o = o->next)
        ++n;
    return n;
}

SimpleComboOption *SimpleComboOptions::operator[](int index)
{
    // A negative index starts from null and so throws like one past the end. Index 0 ends the loop
    // at once and gives the head; index 2 follows two links.
    SimpleComboOption *o = index >= 0 ? first : nullptr;
    while (o && index--)
        o = o->next;
    if (!o)
        throw N_("SimpleComboOptions::[] Index out of range");
    return o;
}


enum
{
    CHANGED_SIGNAL,
    LAST_SIGNAL
};

static guint simplecombo_signals[LAST_SIGNAL] = { 0 };
static GtkHBoxClass *parent_class = nullptr;

static void simplecombo_class_init(gpointer g_class, gpointer);
static void simplecombo_init(GTypeInstance *instance, gpointer);

GType simplecombo_get_type()
{
    static GType type = 0;
    if (!type)
    {
        static const GTypeInfo info =
        {
            sizeof(SimpleComboClass),
            nullptr, nullptr,
            simplecombo_class_init,
            nullptr, nullptr,
            sizeof(SimpleCombo),
            0,
            simplecombo_init,
            nullptr
        };
        type = g_type_register_static(GTK_TYPE_HBOX, "SimpleCombo", &info, GTypeFlags(0));
    }
    return type;
}

// May run more than once, hence the null pointers. With opts gone, simplecombo_set_index and
// simplecombo_set_key leave the widget alone, while simplecombo_get_key throws.
static void simplecombo_destroy(GtkObject *object)
{
    if (GTK_OBJECT_CLASS(parent_class)->destroy)
        GTK_OBJECT_CLASS(parent_class)->destroy(object);

    SimpleCombo *combo = SIMPLECOMBO(object);
    delete combo->opts;
    combo->opts = nullptr;
    combo->optionmenu = nullptr;
    combo->menu = nullptr;
    if (combo->tooltips)
        g_object_unref(G_OBJECT(combo->tooltips));
    combo->tooltips = nullptr;
}

static void simplecombo_class_init(gpointer g_class, gpointer)
{
    SimpleComboClass *klass = static_cast<SimpleComboClass *>(g_class);
    parent_class = GTK_HBOX_CLASS(g_type_class_peek_parent(klass));
    GTK_OBJECT_CLASS(klass)->destroy = simplecombo_destroy;

    simplecombo_signals[CHANGED_SIGNAL] =
        g_signal_new("changed", G_TYPE_FROM_CLASS(klass),
                     GSignalFlags(G_SIGNAL_RUN_FIRST | G_SIGNAL_ACTION),
                     G_STRUCT_OFFSET(SimpleComboClass, changed), nullptr, nullptr,
                     g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
    klass->changed = nullptr;
}

static void simplecombo_init(GTypeInstance *instance, gpointer)
{
    SimpleCombo *combo = reinterpret_cast<SimpleCombo *>(instance);
    combo->optionmenu = nullptr;
    combo->menu = nullptr;
    combo->tooltips = nullptr;
    combo->opts = nullptr;
    // No valid position equals -1, so the first choice handled always counts as a change.
    combo->currentindex = -1;
    combo->menureported = false;
    combo->itemactivated = false;
}

static void simplecombo_selection_changed(GtkWidget *, gpointer data)
{
    SimpleCombo *combo = SIMPLECOMBO(data);
    // Recorded before any of the returns below: simplecombo_selection_done needs to know that the
    // menu reported, even if the report led to nothing.
    combo->menureported = true;
    if (!combo->opts)
        return;
    int index = gtk_option_menu_get_history(GTK_OPTION_MENU(combo->optionmenu));
    SimpleComboOption *option = nullptr;
    try
    {
        // Throws when the menu shows nothing (-1); option then stays null and is treated as not
        // repeatable and without a tooltip.
        option = (*combo->opts)[index];
    }
    catch (const char *)
    {
    }
    // With position 2 current, choosing 2 again stops here for an ordinary option but goes on to
    // emit "changed" for a repeatable one.
    if (index == combo->currentindex && (!option || !option->repeatable))
        return;
    combo->currentindex = index;

    if (option && option->tooltip && option->tooltip[0])
    {
        gtk_tooltips_set_tip(combo->tooltips, combo->optionmenu, option->tooltip,
                             option->tooltip);
        // An earlier option without a tooltip may have disabled the tips, so they are enabled
        // again each time there is one to show.
        gtk_tooltips_enable(combo->tooltips);
    }
    else
        gtk_tooltips_disable(combo->tooltips);

    g_signal_emit(G_OBJECT(combo), simplecombo_signals[CHANGED_SIGNAL], 0);
}

// The option menu reports a choice only when it differs from the entry shown, so a
// repeatable option chosen again would go unnoticed. These bracket the menu's own handling
// of a finished selection: when an item was chosen and the menu reported nothing, the
// choice is handled here. A menu dismissed without a choice also finishes a selection.
static void simplecombo_item_activated(GtkWidget *, gpointer data)
{
    SIMPLECOMBO(data)->itemactivated = true;
}

static void simplecombo_selection_begins(GtkWidget *, gpointer data)
{
    SIMPLECOMBO(data)->menureported = false;
}

static void simplecombo_selection_done(GtkWidget *, gpointer data)
{
    SimpleCombo *combo = SIMPLECOMBO(data);
    // Taken and cleared in one go, so that a later dismissal of the menu isn't mistaken for a
    // choice. For a newly chosen entry menureported is already true here, and the choice isn't
    // handled twice.
    bool chosen = combo->itemactivated;
    combo->itemactivated = false;
    if (chosen && !combo->menureported)
        simplecombo_selection_changed(combo->optionmenu, combo);
}

GtkWidget *simplecombo_new(SimpleComboOptions &opts)
{
    SimpleCombo *combo = SIMPLECOMBO(g_object_new(simplecombo_get_type(), nullptr));
    combo->tooltips = gtk_tooltips_new();
    g_object_ref_sink(G_OBJECT(combo->tooltips));
    simplecombo_set_opts(combo, opts);
    return GTK_WIDGET(combo);
}

// Replaces table and menu while keeping the selection where possible. The widget copies opts, so
// the caller keeps its table; it must not pass the widget's own, which is deleted before the copy
// is made.
void simplecombo_set_opts(SimpleCombo *combo, SimpleComboOptions &opts)
{
    g_return_if_fail(IS_SIMPLECOMBO(combo));

    std::string oldkey;
    int oldindex = -1;
    if (combo->optionmenu && combo->opts)
    {
        // Position and key are read while the old menu and table still exist. The key goes into a
        // std::string because the option holding it is deleted below.
        oldindex = gtk_option_menu_get_history(GTK_OPTION_MENU(combo->optionmenu));
        try
        {
            SimpleComboOption *option = (*combo->opts)[oldindex];
            if (option->key)
                oldkey = option->key;
        }
        catch (const char *)
        {
        }
        gtk_widget_destroy(combo->optionmenu);
    }
    Debug[4] << "Simplecombo - Old index: " << oldindex << ", old key: " << oldkey << std::endl;

    combo->menu = nullptr;
    combo->optionmenu = nullptr;
    delete combo->opts;
    combo->opts = new SimpleComboOptions(opts);

    combo->optionmenu = gtk_option_menu_new();
    combo->menu = gtk_menu_new();
    for (SimpleComboOption *o = combo->opts->FirstOption(); o; o = o->NextOption())
    {
        GtkWidget *item = gtk_menu_item_new_with_label(o->label ? o->label : "");
        g_signal_connect(G_OBJECT(item), "activate", G_CALLBACK(simplecombo_item_activated),
                         combo);
        gtk_menu_shell_append(GTK_MENU_SHELL(combo->menu), item);
        gtk_widget_show(item);
    }
    // Connected before the option menu attaches its own handler, so it runs first.
    g_signal_connect(G_OBJECT(combo->menu), "selection-done",
                     G_CALLBACK(simplecombo_selection_begins), combo);
    gtk_option_menu_set_menu(GTK_OPTION_MENU(combo->optionmenu), combo->menu);
    gtk_box_pack_start(GTK_BOX(combo), combo->optionmenu, TRUE, TRUE, 0);
    gtk_widget_show(combo->optionmenu);

    // A key wins over the position: an option "b" that moves from 2 to 0 stays selected at 0. If
    // the key is missing from the new table, the old position isn't tried and the menu keeps its
    // first entry. An empty key counts as none.
    if (!oldkey.empty())
        simplecombo_set_key(combo, oldkey.c_str());
    else if (oldindex >= 0)
        simplecombo_set_index(combo, oldindex);

    // Connected only now, so restoring the selection above doesn't reach listeners as a change.
    g_signal_connect(G_OBJECT(combo->optionmenu), "changed",
                     G_CALLBACK(simplecombo_selection_changed), combo);
    g_signal_connect_after(G_OBJECT(combo->menu), "selection-done",
                           G_CALLBACK(simplecombo_selection_done), combo);
}

int simplecombo_get_index(SimpleCombo *combo)
{
    g_return_val_if_fail(IS_SIMPLECOMBO(combo), -1);
    if (!combo->optionmenu)
        return -1;
    return gtk_option_menu_get_history(GTK_OPTION_MENU(combo->optionmenu));
}

// Moving to a different entry emits the widget's "changed", just as a user's choice does. An index
// out of range is logged and leaves the selection alone.
void simplecombo_set_index(SimpleCombo *combo, int index)
{
    g_return_if_fail(IS_SIMPLECOMBO(combo));
    // A stored index (a configuration value, say) may be beyond a shorter table.
    try
    {
        if (!combo->opts || !combo->optionmenu)
            throw N_("SimpleComboOptions::[] Index out of range");
        (*combo->opts)[index];
        // Reached only if the lookup before it didn't throw, so the index is a real position and
        // the cast can't wrap a negative one.
        gtk_option_menu_set_history(GTK_OPTION_MENU(combo->optionmenu), guint(index));
    }
    catch (const char *)
    {
        Debug[2] << "Tried to set combo index out of range..." << std::endl;
    }
}

// The returned string belongs to the widget's table and lasts until the options are replaced or
// the widget is destroyed. It is null for an option without a key, and with nothing selected the
// lookup throws, so callers must be ready for both.
const char *simplecombo_get_key(SimpleCombo *combo)
{
    g_return_val_if_fail(IS_SIMPLECOMBO(combo), nullptr);
    if (!combo->opts)
        throw N_("SimpleComboOptions::[] Index out of range");
    return (*combo->opts)[simplecombo_get_index(combo)]->key;
}

// Selects the first option with exactly this key, skipping those without one. True means the key
// was found, even if it was already selected; on false the selection is unchanged.
bool simplecombo_set_key(SimpleCombo *combo, const char *key)
{
    g_return_val_if_fail(IS_SIMPLECOMBO(combo), false);
    if (!key || !combo->opts)
        return false;
    int index = 0;
    for (SimpleComboOption *o = combo->opts->FirstOption(); o; o = o->NextOption(), ++index)
    {
        if (o->key && strcmp(o->key, key) == 0)
        {
            gtk_option_menu_set_history(GTK_OPTION_MENU(combo->optionmenu), guint(index));
            return true;
        }
    }
    return false;
}
