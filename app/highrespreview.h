// The full-resolution preview job: after a short pause (so a superseded job quits without
// work) it reads the image again, renders the duotone for the display on the worker thread
// and hands the result to the GTK thread, which shows it unless the job was cancelled.
#ifndef INKPAIR_HIGHRESPREVIEW_H
#define INKPAIR_HIGHRESPREVIEW_H

#include <atomic>
#include <string>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include "imagesource/duotonesettings.h"
#include "threads/jobqueue.h"
#include "threads/threadcondition.h"

class CachedImage;
class ImageSource;
class InkAmounts;
class InkPair;
class TransformFactory;

typedef void (*HighResPreviewCallback)(GdkPixbuf *pixbuf, void *userdata);

class HighResPreview : public Job, public ThreadSync
{
public:
    // The settings are copied: the main thread may change its own record at any time, and
    // any change cancels this job anyway. When abort is given and becomes true, a render in
    // progress stops early (the program is closing).
    HighResPreview(InkPair *application, const DuoToneSettings &settings,
                   const std::string &filename, HighResPreviewCallback callback, void *userdata,
                   const std::atomic<bool> *abort = nullptr);
    ~HighResPreview() override;
    // The worker must be a CMTransformWorker: its factory builds the whole chain, so no
    // transform is shared with the main thread's coarse preview.
    void Run(Worker *worker) override;
    // GTK thread only: if the hand-over to the main loop is still pending, drops it and lets
    // Run return. The closing main window uses this, as its main loop no longer runs.
    void Abandon();
    // GTK thread, from the callback only: the ink amounts of the picture being handed over
    // (the caller owns them), or null.
    InkAmounts *TakeAmounts();
protected:
    // The display rows to render from the file's source, which it takes in any case (and
    // deletes when it throws). The duotone of the settings, keeping its ink amounts.
    virtual ImageSource *BuildChain(ImageSource *source, TransformFactory *factory);
    InkPair *application;     // not owned
    DuoToneSettings settings;
    std::string filename;
    CachedImage *rendered;    // owned while Run holds it
    InkAmounts *amounts;      // owned while Run holds it, unless taken
    HighResPreviewCallback callback;
    void *userdata;
    const std::atomic<bool> *abort;
    unsigned int handover;    // the pending timeout's id, guarded by the ThreadSync lock
private:
    static int CompletionStep(void *data);
};

#endif
