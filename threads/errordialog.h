// The modal error box the error queue shows on the main loop.
#ifndef INKPAIR_ERRORDIALOG_H
#define INKPAIR_ERRORDIALOG_H

typedef struct _GtkWindow GtkWindow;

// Runs until the user closes it; the text is shown as it stands (percent signs included).
void error_dialog(GtkWindow *parent, const char *message);

#endif
