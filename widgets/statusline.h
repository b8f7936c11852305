// The line under the main window's picture: what the window is doing (with a pulsing bar
// while work runs in the background), the current zoom, and the ink under the pointer. Each
// part is set on its own, so the preview, the view and the pointer readout never overwrite
// one another.
#ifndef INKPAIR_STATUSLINE_H
#define INKPAIR_STATUSLINE_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define STATUSLINE_TYPE (statusline_get_type())
#define STATUSLINE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), STATUSLINE_TYPE, StatusLine))
#define STATUSLINE_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), STATUSLINE_TYPE, StatusLineClass))
#define IS_STATUSLINE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), STATUSLINE_TYPE))
#define IS_STATUSLINE_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), STATUSLINE_TYPE))

struct StatusLine
{
    GtkHBox box;
    GtkWidget *busy;      // a progress bar that pulses while busy, hidden otherwise
    GtkWidget *state;
    GtkWidget *zoom;
    GtkWidget *readout;
    guint pulsetimer;     // 0 when not busy
};

struct StatusLineClass
{
    GtkHBoxClass parent_class;
};

GType statusline_get_type();
GtkWidget *statusline_new();
// busy: the bar pulses until the next call with busy false.
void statusline_set_state(StatusLine *line, const char *text, gboolean busy);
void statusline_set_zoom(StatusLine *line, const char *text);
void statusline_set_readout(StatusLine *line, const char *text);
// The texts shown now (owned by the widget); "" when empty.
const char *statusline_get_state(StatusLine *line);
const char *statusline_get_zoom(StatusLine *line);
const char *statusline_get_readout(StatusLine *line);
gboolean statusline_get_busy(StatusLine *line);

G_END_DECLS

#endif
