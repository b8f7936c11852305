// A drop-down list built from a table of options (key, label, optional tooltip), reporting
// the user's choice through "changed" and showing the chosen option's tooltip. The colour
// settings dialog picks the proofing mode with one.
#ifndef INKPAIR_SIMPLECOMBO_H
#define INKPAIR_SIMPLECOMBO_H

#include <gtk/gtk.h>

class SimpleComboOptions;

class SimpleComboOption
{
public:
    SimpleComboOption(SimpleComboOptions &header, const char *key, const char *label,
                      const char *tooltip, bool repeatable);
    // Unlinks itself from its list.
    ~SimpleComboOption();
    SimpleComboOption *NextOption() { return next; }
    SimpleComboOption *PrevOption() { return prev; }
    char *key;
    char *label;
    char *tooltip;
    // Choosing it again while it is current is reported again.
    bool repeatable;
protected:
    SimpleComboOptions &header;
    SimpleComboOption *prev;
    SimpleComboOption *next;
    friend class SimpleComboOptions;
    SimpleComboOption(const SimpleComboOption &) = delete;
    SimpleComboOption &operator=(const SimpleComboOption &) = delete;
};

class SimpleComboOptions
{
public:
    SimpleComboOptions();
    // A deep copy, option by option.
    SimpleComboOptions(const SimpleComboOptions &other);
    ~SimpleComboOptions();
    void Add(const char *key, const char *label, const char *tooltip = nullptr,
             bool repeatable = false);
    SimpleComboOption *FirstOption() { return first; }
    int Count() const;
    // Throws "SimpleComboOptions::[] Index out of range".
    SimpleComboOption *operator[](int index);
protected:
    SimpleComboOption *first;
    friend class SimpleComboOption;
    SimpleComboOptions &operator=(const SimpleComboOptions &) = delete;
};

G_BEGIN_DECLS

#define SIMPLECOMBO_TYPE (simplecombo_get_type())
#define SIMPLECOMBO(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), SIMPLECOMBO_TYPE, SimpleCombo))
#define SIMPLECOMBO_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), SIMPLECOMBO_TYPE, SimpleComboClass))
#define IS_SIMPLECOMBO(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), SIMPLECOMBO_TYPE))
#define IS_SIMPLECOMBO_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), SIMPLECOMBO_TYPE))

struct SimpleCombo
{
    GtkHBox box;
    GtkWidget *optionmenu;
    GtkWidget *menu;
    GtkTooltips *tooltips;
    SimpleComboOptions *opts;   // the widget's own copy
    int currentindex;           // position last reported, -1 at first
    bool menureported;          // the option menu reported the user's current selection
    bool itemactivated;         // the user chose an item (not dismissed the menu)
};

struct SimpleComboClass
{
    GtkHBoxClass parent_class;
    void (*changed)(SimpleCombo *combo);
};

GType simplecombo_get_type();
// The options are copied: the caller may destroy its table afterwards.
GtkWidget *simplecombo_new(SimpleComboOptions &opts);
void simplecombo_set_opts(SimpleCombo *combo, SimpleComboOptions &opts);
int simplecombo_get_index(SimpleCombo *combo);
void simplecombo_set_index(SimpleCombo *combo, int index);
// Throws "SimpleComboOptions::[] Index out of range" when no option is shown.
const char *simplecombo_get_key(SimpleCombo *combo);
bool simplecombo_set_key(SimpleCombo *combo, const char *key);

G_END_DECLS

#endif
