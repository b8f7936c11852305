// The main window's status line: state with a busy indicator, zoom, and the ink readout.
#include "widgets/statusline.h"

// The macro defines statusline_get_type() and statusline_parent_class, through which the destroy
// handler chains up, and registers statusline_class_init and statusline_init to set up the class
// and each instance.
G_DEFINE_TYPE(StatusLine, statusline, GTK_TYPE_HBOX)

namespace {

const int PULSE_MS = 100;

gboolean pulse(gpointer data)
{
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(STATUSLINE(data)->busy));
    // TRUE keeps the timeout installed, so the bar moves every PULSE_MS until stop_pulse removes
    // the source.
    return TRUE;
}

// Clearing the id makes a repeated call harmless, which matters because GTK may run a widget's
// destroy handler more than once.
void stop_pulse(StatusLine *line)
{
    if (line->pulsetimer) {
        g_source_remove(line->pulsetimer);
        line->pulsetimer = 0;
    }
}

GtkWidget *add_label(StatusLine *line, gboolean expand)
{
    GtkWidget *label = gtk_label_new("");
    // An expanding label takes the spare width and starts at its left edge; the others keep their
    // natural width and align right.
    gtk_misc_set_alignment(GTK_MISC(label), expand ? 0.0 : 1.0, 0.5);
    if (expand)
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_box_pack_start(GTK_BOX(line), label, expand, expand, 4);
    gtk_widget_show(label);
    return label;
}

// The line is as tall as with the busy bar when the bar is hidden too: the picture above it
// would otherwise change size whenever work begins and ends.
void keep_height(GtkWidget *widget, GtkRequisition *requisition, gpointer)
{
    GtkRequisition bar;
    gtk_widget_size_request(STATUSLINE(widget)->busy, &bar);
    int border = int(gtk_container_get_border_width(GTK_CONTAINER(widget)));
    // The box's own request, already in the requisition, leaves out hidden children. With a bar 20
    // pixels high and a border of 2, the line asks for at least 24.
    requisition->height = MAX(requisition->height, bar.height + 2 * border);
}

} // namespace

// The timer refers to the widget: it must not outlive it.
static void statusline_destroy(GtkObject *object)
{
    // Chaining up destroys the child widgets, the bar among them, so the timer that pulses it goes
    // first.
    stop_pulse(STATUSLINE(object));
    GTK_OBJECT_CLASS(statusline_parent_class)->destroy(object);
}

static void statusline_class_init(StatusLineClass *klass)
{
    GTK_OBJECT_CLASS(klass)->destroy = statusline_destroy;
}

static void statusline_init(StatusLine *line)
{
    line->pulsetimer = 0;
    line->busy = gtk_progress_bar_new();
    gtk_widget_set_size_request(line->busy, 60, -1);
    gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(line->busy), 0.1);
    gtk_box_pack_start(GTK_BOX(line), line->busy, FALSE, FALSE, 4);
    // Keeps a gtk_widget_show_all() on an enclosing window from revealing the bar while idle.
    gtk_widget_set_no_show_all(line->busy, TRUE);
    line->state = add_label(line, TRUE);
    line->readout = add_label(line, FALSE);
    line->zoom = add_label(line, FALSE);
    g_signal_connect_after(G_OBJECT(line), "size-request", G_CALLBACK(keep_height), nullptr);
}

GtkWidget *statusline_new()
{
    return GTK_WIDGET(g_object_new(STATUSLINE_TYPE, nullptr));
}

void statusline_set_state(StatusLine *line, const char *text, gboolean busy)
{
    g_return_if_fail(IS_STATUSLINE(line));
    gtk_label_set_text(GTK_LABEL(line->state), text ? text : "");
    // The timer id doubles as the busy flag. A second busy call changes only the text: another
    // timer would overwrite the first id, and the first could then no longer be removed.
    if (busy && !line->pulsetimer) {
        gtk_widget_show(line->busy);
        line->pulsetimer = g_timeout_add(PULSE_MS, pulse, line);
    } else if (!busy && line->pulsetimer) {
        stop_pulse(line);
        gtk_widget_hide(line->busy);
    }
}

void statusline_set_zoom(StatusLine *line, const char *text)
{
    g_return_if_fail(IS_STATUSLINE(line));
    gtk_label_set_text(GTK_LABEL(line->zoom), text ? text : "");
}

void statusline_set_readout(StatusLine *line, const char *text)
{
    g_return_if_fail(IS_STATUSLINE(line));
    gtk_label_set_text(GTK_LABEL(line->readout), text ? text : "");
}

const char *statusline_get_state(StatusLine *line)
{
    g_return_val_if_fail(IS_STATUSLINE(line), "");
    // The string belongs to the label and is valid only until its text is next set, so a caller
    // keeping it longer must copy it.
    return gtk_label_get_text(GTK_LABEL(line->state));
}

const char *statusline_get_zoom(StatusLine *line)
{
    g_return_val_if_fail(IS_STATUSLINE(line), "");
    return gtk_label_get_text(GTK_LABEL(line->zoom));
}

const char *statusline_get_readout(StatusLine *line)
{
    g_return_val_if_fail(IS_STATUSLINE(line), "");
    return gtk_label_get_text(GTK_LABEL(line->readout));
}

gboolean statusline_get_busy(StatusLine *line)
{
    g_return_val_if_fail(IS_STATUSLINE(line), FALSE);
    return line->pulsetimer != 0;
}
