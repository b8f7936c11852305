// Helpers for driving real widgets under a virtual X server: GTK start-up, running the main
// loop until something holds, answering modal dialogs from a timeout, screenshots, and
// pointer moves through the X server and button events.
#ifndef INKPAIR_WIDGETTEST_H
#define INKPAIR_WIDGETTEST_H

#include <functional>
#include <string>
#include <vector>
#include <gtk/gtk.h>

// Runs pending events, then keeps iterating until cond holds or timeout_ms passed.
bool run_until(std::function<bool()> cond, int timeout_ms = 5000);
// Lets the main loop run for ms milliseconds, then flushes pending redraws.
void run_for(int ms);
// Processes everything pending, including redraws, so the window shows its final state.
void settle();

// Polls for a shown toplevel of the given type; act() is called with it on every poll until
// it returns true. If nothing is done within timeout_ms, the test fails and any dialog of
// that type is cancelled so the nested main loop ends.
void answer_later(GType type, std::function<bool(GtkWidget *)> act, int timeout_ms = 10000);
// A shown toplevel of the type, or null.
GtkWidget *find_toplevel(GType type);

// Answers for answer_later: respond at once; or select a file or folder in a file chooser
// (it loads folders lazily, so this may take several polls) and then respond.
std::function<bool(GtkWidget *)> respond(int response);
std::function<bool(GtkWidget *)> select_and_respond(std::string name, int response);
// Closes a message dialog, keeping its text in shown (appended when shown is a list).
std::function<bool(GtkWidget *)> close_keeping_text(std::string &shown);
std::function<bool(GtkWidget *)> close_keeping_text(std::vector<std::string> &shown);
// A message dialog's text.
std::string dialog_text(GtkWidget *dialog);

// A GLib-allocated name as a string (freed), "<none>" for null.
std::string take(char *name);
std::string chooser_filename(GtkWidget *chooser);
std::string chooser_folder(GtkWidget *chooser);

// The window's current contents.
GdkPixbuf *screenshot(GdkWindow *window);
// Smallest rectangle holding every pixel of the given colour; false if there is none.
bool colour_bounds(GdkPixbuf *pb, guint8 r, guint8 g, guint8 b, int &x0, int &y0, int &x1,
                   int &y1);
GdkPixbuf *solid_pixbuf(int width, int height, guint8 r, guint8 g, guint8 b);

// Moves the pointer to (x, y) in the window; the X server sends the motion itself.
void pointer_to(GdkWindow *window, int x, int y);
void button(GdkWindow *window, int x, int y, int number, bool press);
// A wheel notch over (x, y) of the window (a range's input window, for a scale).
void scroll(GdkWindow *window, int x, int y, GdkScrollDirection direction);
// A key as the X server delivers it to a toplevel: its handlers first, then the focus widget.
void key_event(GtkWidget *toplevel, guint keyval, guint state = 0, bool press = true);
// A key pressed and let go.
void key_stroke(GtkWidget *toplevel, guint keyval, guint state = 0);
// Each character of text pressed and released, into the toplevel's focus widget.
void type_text(GtkWidget *toplevel, const char *text);
// Makes the toplevel the X server's focus window, so that focus changes inside it send
// focus-out events as they do on a desktop.
bool focus_toplevel(GtkWidget *toplevel);

// The first descendant of a container that is a button with that label (stock or text).
GtkWidget *find_button(GtkWidget *container, const char *label);

#endif
