// The progress window. Only the display update touches GTK; DoProgress from a thread other
// than the creator hands the update to the main loop through a one-shot timeout.
#include "widgets/progressbar.h"

#include <cstdlib>
#include <cstring>
#include "support/i18n.h"
#include "threads/errorqueue.h"

ProgressBar::ProgressBar(const char *msg, bool cancel, GtkWidget *parent, bool modal)
    : Progress(), message(msg ? strdup(msg) : nullptr), window(nullptr), bar(nullptr),
      label(nullptr), cancelled(0), showncurrent(0), shownmaximum(1), owner(pthread_self()),
      cancellable(cancel)
{
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Transient for the window holding the widget it was made from.
    GtkWidget *top = parent ? gtk_widget_get_toplevel(parent) : nullptr;
    if (top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top)) {
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(top));
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    gtk_window_set_modal(GTK_WINDOW(window), modal);
    gtk_window_set_title(GTK_WINDOW(window), _("Progress..."));
    gtk_window_set_default_size(GTK_WINDOW(window), 150, 30);
    // Closing the window by the window manager would leave us pointing at destroyed
    // widgets: keep it until the object goes, and take it as a cancel where one is offered.
    g_signal_connect(G_OBJECT(window), "delete-event", G_CALLBACK(DeleteEvent), this);
    gtk_container_set_border_width(GTK_CONTAINER(window), 10);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), vbox);
    gtk_widget_show(vbox);

    if (message)
    {
        label = gtk_label_new(message);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 0);
        gtk_widget_show(label);
    }

    bar = gtk_progress_bar_new();
    gtk_box_pack_start(GTK_BOX(vbox), bar, FALSE, FALSE, 0);
    gtk_widget_show(bar);

    if (cancel)
    {
        GtkWidget *button = gtk_button_new_from_stock(GTK_STOCK_CANCEL);
        gtk_box_pack_start(GTK_BOX(vbox), button, FALSE, FALSE, 0);
        g_signal_connect(G_OBJECT(button), "clicked", G_CALLBACK(CancelClicked), this);
        gtk_widget_show(button);
    }

    // Shown once filled, so that it is centred at the size it has.
    gtk_widget_show(window);
    DoProgress(0, 1);
}

ProgressBar::~ProgressBar()
{
    {
        std::lock_guard<std::mutex> lock(pendinglock);
        for (guint id : pending)
            g_source_remove(id);
        pending.clear();
    }
    free(message);
    if (window)
        gtk_widget_destroy(window);
}

bool ProgressBar::DoProgress(int c, int m)
{
    current = c;
    maximum = m;
    showncurrent = c;
    shownmaximum = m;
    if (pthread_equal(pthread_self(), owner))
    {
        UpdateDisplay();
        // Keep the windows painted and the cancel button responsive while the owner's
        // long operation holds the main loop.
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }
    else
    {
        // Registered under the lock, so the update cannot run before its id is recorded.
        std::lock_guard<std::mutex> lock(pendinglock);
        pending.insert(g_timeout_add(1, ScheduledUpdate, this));
    }
    return cancelled == 0;
}

void ProgressBar::SetMessage(const char *text)
{
    free(message);
    message = text ? strdup(text) : nullptr;
    if (label)
        gtk_label_set_text(GTK_LABEL(label), message ? message : "");
}

void ProgressBar::ErrorMessage(const char *text)
{
    ErrorQueue.AddMessage(text);
}

void ProgressBar::UpdateDisplay()
{
    if (shownmaximum != 0)
    {
        float fraction = float(showncurrent) / float(shownmaximum);
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), CLAMP(fraction, 0.0f, 1.0f));
    }
    else
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
}

gboolean ProgressBar::ScheduledUpdate(gpointer data)
{
    ProgressBar *pb = static_cast<ProgressBar *>(data);
    {
        std::lock_guard<std::mutex> lock(pb->pendinglock);
        pb->pending.erase(g_source_get_id(g_main_current_source()));
    }
    // The main loop is running already, so no iterations here: nesting them from a
    // timeout would let a busy worker pile updates on the stack.
    pb->UpdateDisplay();
    return FALSE;
}

void ProgressBar::CancelClicked(GtkWidget *, gpointer data)
{
    static_cast<ProgressBar *>(data)->cancelled = 1;
}

gboolean ProgressBar::DeleteEvent(GtkWidget *, GdkEvent *, gpointer data)
{
    ProgressBar *pb = static_cast<ProgressBar *>(data);
    if (pb->cancellable)
        pb->cancelled = 1;
    return TRUE;
}
