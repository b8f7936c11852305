// The ink name entry's mark and the check made before saving.
#include "app/window/inkcheck.h"

#include <string>
#include "imagesource/duotonesettings.h"
#include "imagesource/inkrules.h"
#include "support/i18n.h"
#include "threads/errorqueue.h"

// Checks the colour ink's name while it stands in an entry, and its name and colour together
// before a save. Both ways ask ink_name_problem, so a name marked in the entry is also refused at
// saving. The reasons travel as untranslated literals, null meaning no problem, and are translated
// only where they are shown.
void ink_entry_check(GtkWidget *entry)
{
    g_return_if_fail(GTK_IS_ENTRY(entry));
    const char *problem = ink_name_problem(gtk_entry_get_text(GTK_ENTRY(entry)));
    if (problem) {
        // A light red that keeps dark text readable in light and dark themes alike.
        GdkColor tint = {0, 0xffff, 0xd8d8, 0xd8d8};
        gtk_widget_modify_base(entry, GTK_STATE_NORMAL, &tint);
        gtk_widget_modify_text(entry, GTK_STATE_NORMAL, &entry->style->black);
        gtk_entry_set_icon_from_stock(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY,
                                      GTK_STOCK_DIALOG_WARNING);
        gtk_entry_set_icon_tooltip_text(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY, _(problem));
    } else {
        // A null colour takes back the override, so the theme's own colours return.
        gtk_widget_modify_base(entry, GTK_STATE_NORMAL, nullptr);
        gtk_widget_modify_text(entry, GTK_STATE_NORMAL, nullptr);
        gtk_entry_set_icon_from_stock(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY, nullptr);
    }
}

const char *ink_save_problem(const DuoToneSettings &settings)
{
    // The name goes first: with both wrong, only its reason is reported.
    if (const char *problem = ink_name_problem(settings.GetInkName()))
        return problem;
    return ink_colour_problem(settings.GetColour());
}

bool ink_ready_to_save(const DuoToneSettings &settings)
{
    const char *problem = ink_save_problem(settings);
    if (!problem)
        return true;
    ErrorQueue.AddMessage(_(problem));
    return false;
}
