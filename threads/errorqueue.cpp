// Error texts from any thread, queued for display on the GTK main loop.
#include "threads/errorqueue.h"

#include <glib.h>
#include <libintl.h>
#include "support/debug.h"
#include "threads/errordialog.h"

ErrorMessageQueue::ErrorMessageQueue() : PTMutex()
{
}

ErrorMessageQueue::~ErrorMessageQueue()
{
}

void ErrorMessageQueue::AddMessage(const char *message)
{
    if (!message)
        return;
    Debug[2] << "***Queuing error message: " << message << std::endl;
    MutexLock lock(*this);
    messages.push_back(message);
}

std::string ErrorMessageQueue::GetMessages()
{
    MutexLock lock(*this);
    std::string result;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (i)
            result += '\n';
        result += messages[i];
    }
    messages.clear();
    return result;
}

bool ErrorMessageQueue::IsEmpty()
{
    MutexLock lock(*this);
    return messages.empty();
}

ErrorDialogQueue::ErrorDialogQueue(GtkWindow *parent)
    : ErrorMessageQueue(), parent(parent), showing(false)
{
}

ErrorDialogQueue::~ErrorDialogQueue()
{
    // A callback still pending would run on a dead queue.
    while (g_source_remove_by_user_data(this))
        ;
}

void ErrorDialogQueue::AddMessage(const char *message)
{
    if (!message)
        return;
    // Lower layers throw their texts untranslated (the command line shows them so): the
    // user's language is looked up here, on the way to the dialog. A text composed with a
    // file name was translated when it was made and is not in the catalogue: it stays.
    // (The empty text would look up the catalogue's header.)
    ErrorMessageQueue::AddMessage(*message ? dgettext("inkpair", message) : message);
    // Safe from any thread: the callback runs on the default main context.
    g_timeout_add(1, GSourceFunc(DisplayStep), this);
}

void ErrorDialogQueue::SetParent(GtkWindow *window)
{
    MutexLock lock(*this);
    parent = window;
}

int ErrorDialogQueue::DisplayStep(void *data)
{
    ErrorDialogQueue *queue = static_cast<ErrorDialogQueue *>(data);
    // Held while the dialog is open: other threads' messages wait, while this thread may
    // still add (the mutex is recursive).
    MutexLock lock(*queue);
    // Reached from the dialog's own nested main loop: the open step shows what was added
    // once its dialog is closed, rather than stacking a second dialog on top.
    if (queue->showing)
        return FALSE;
    while (!queue->IsEmpty()) {
        std::string text = queue->GetMessages();
        queue->showing = true;
        error_dialog(queue->parent, text.c_str());
        queue->showing = false;
        Debug[1] << text << std::endl;
    }
    return FALSE;
}

ErrorDialogQueue ErrorQueue;
