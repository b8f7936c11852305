// A small progress window with an optional message and cancel button, through which long
// operations (saving) report how far they are. Driven from the thread that made it, it also
// keeps the GTK main loop turning; from another thread its display updates go to the loop.
#ifndef INKPAIR_PROGRESSBAR_H
#define INKPAIR_PROGRESSBAR_H

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <set>
#include <gtk/gtk.h>
#include "imagesource/progress.h"

class ProgressBar : public Progress
{
public:
    ProgressBar(const char *message, bool cancel, GtkWidget *parent = nullptr, bool modal = false);
    ~ProgressBar() override;
    using Progress::DoProgress;
    bool DoProgress(int current, int maximum) override;
    void SetMessage(const char *text) override;
    void ErrorMessage(const char *text) override;
protected:
    char *message;
    GtkWidget *window;
    GtkWidget *bar;
    GtkWidget *label;
    // Written and read from different threads when driven from a worker.
    std::atomic<int> cancelled;
    std::atomic<int> showncurrent;
    std::atomic<int> shownmaximum;
    pthread_t owner;
private:
    void UpdateDisplay();
    static gboolean ScheduledUpdate(gpointer data);
    static void CancelClicked(GtkWidget *widget, gpointer data);
    static gboolean DeleteEvent(GtkWidget *widget, GdkEvent *event, gpointer data);
    bool cancellable;
    // Updates scheduled from other threads and not yet run: removed when the window goes,
    // so a late one never touches a destroyed object.
    std::mutex pendinglock;
    std::set<guint> pending;
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;
};

#endif
