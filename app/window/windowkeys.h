// The main window's keys (Ctrl+O, Ctrl+S, Ctrl+Q and Ctrl+W, Ctrl+comma, F1, and the view's
// "+", "-", "0", "1" and "\"), closing the window with its state remembered, and the short
// About/keys dialog.
#ifndef INKPAIR_WINDOWKEYS_H
#define INKPAIR_WINDOWKEYS_H

#include <string>
#include <gtk/gtk.h>

class GUI;
class WindowControls;

void windowkeys_attach(GUI *gui, WindowControls *controls);
// Remembers the window's state in the configuration file and ends the main loop; the
// window's close handler calls it.
void window_close(GUI *gui);
// The About dialog's text: version, keys, the configuration and log files.
std::string about_text(GUI *gui);
// Runs the About dialog, modal over the window.
void about_dialog_run(GUI *gui);

#endif
