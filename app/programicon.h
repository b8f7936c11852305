// The window icon: the theme's "inkpair" when the desktop knows it, else the icon installed
// beside the program (or the project's own, run from the build folder).
#ifndef INKPAIR_PROGRAMICON_H
#define INKPAIR_PROGRAMICON_H

#include <gtk/gtk.h>

void set_program_icon(GtkWindow *window);

#endif
