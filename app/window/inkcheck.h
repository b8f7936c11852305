// The colour ink as the window holds it, checked by the rule that batch mode, presets and
// every writer keep (imagesource/inkrules.h): the name entry shows a name that cannot be used
// while it is typed, and saving says why before any dialog opens.
#ifndef INKPAIR_INKCHECK_H
#define INKPAIR_INKCHECK_H

#include <gtk/gtk.h>

class DuoToneSettings;

// Marks the entry when its text cannot name the ink (a tinted field and a warning icon whose
// tooltip says why), and clears the mark when it can.
void ink_entry_check(GtkWidget *entry);
// True when the ink can be written and kept in a preset; otherwise the reason goes to the
// error queue (a message window) and false is returned.
bool ink_ready_to_save(const DuoToneSettings &settings);
// Null when it can be written; else the reason, a literal marked for translation.
const char *ink_save_problem(const DuoToneSettings &settings);

#endif
