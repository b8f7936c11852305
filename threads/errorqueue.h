// Error texts from any thread, queued for display on the GTK main loop: a plain thread-safe
// message queue, the dialog queue that shows it, and the process-wide ErrorQueue.
#ifndef INKPAIR_ERRORQUEUE_H
#define INKPAIR_ERRORQUEUE_H

#include <deque>
#include <string>
#include "threads/ptmutex.h"

typedef struct _GtkWindow GtkWindow;

class ErrorMessageQueue : public PTMutex
{
public:
    ErrorMessageQueue();
    ~ErrorMessageQueue() override;
    virtual void AddMessage(const char *message);
    // Takes every queued text, joined in order with "\n" between two; "" when empty.
    virtual std::string GetMessages();
    bool IsEmpty();
protected:
    std::deque<std::string> messages;
};

// Each AddMessage schedules a one-shot callback on the GLib main loop that shows everything
// queued so far in one modal dialog. The queue lock is held while the dialog is open, so
// other threads' messages wait for it to close.
class ErrorDialogQueue : public ErrorMessageQueue
{
public:
    ErrorDialogQueue(GtkWindow *parent = nullptr);
    ~ErrorDialogQueue() override;
    void AddMessage(const char *message) override;
    virtual void SetParent(GtkWindow *parent);
private:
    static int DisplayStep(void *data);
    GtkWindow *parent;
    bool showing;   // a dialog is open; touched only on the main loop, under the lock
};

extern ErrorDialogQueue ErrorQueue;

#endif
