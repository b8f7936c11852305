// The question the main window asks before it saves an image whose file was damaged.
#ifndef INKPAIR_DAMAGEDSAVE_H
#define INKPAIR_DAMAGEDSAVE_H

#include <string>

typedef struct _GtkWidget GtkWidget;

// True when the user chose to save anyway; damage is the load's damage line.
bool confirm_damaged_save(GtkWidget *parent, const std::string &damage);

#endif
