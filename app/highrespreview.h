// The sharp preview job: after a short pause (so a superseded job quits without work) it
// renders the duotone for the display on all cores but one, from the decoded image the window
// keeps (or the file, read again, when none is kept), reduced first to the size the view
// shows it at when that is smaller, and hands the picture to the GTK thread, which shows it
// unless the job was cancelled.
#ifndef INKPAIR_HIGHRESPREVIEW_H
#define INKPAIR_HIGHRESPREVIEW_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include "imagesource/duotonesettings.h"
#include "threads/jobqueue.h"
#include "threads/threadcondition.h"

class DisplayTable;
class ImageSource;
class InkPair;
class SourceCache;
class TransformFactory;

typedef void (*HighResPreviewCallback)(GdkPixbuf *pixbuf, void *userdata);

class HighResPreview : public Job, public ThreadSync
{
public:
    typedef std::function<ImageSource *(const std::string &filename)> Opener;

    // The settings are copied: the main thread may change its own record at any time, and
    // any change cancels this job anyway. When abort is given and becomes true, a render in
    // progress stops early (the program is closing).
    HighResPreview(InkPair *application, const DuoToneSettings &settings,
                   const std::string &filename, HighResPreviewCallback callback, void *userdata,
                   const std::atomic<bool> *abort = nullptr);
    ~HighResPreview() override;
    // Set before the job is queued. The decoded image to render from instead of the file;
    // the display table the coarse preview used (else the job fills its own); how the file
    // is opened when no image is given (the loader dispatch unless set); threads to render
    // on (0: all cores but one).
    void SetSource(std::shared_ptr<const SourceCache> cache) { source = std::move(cache); }
    void SetTable(std::shared_ptr<const DisplayTable> t) { table = std::move(t); }
    // The caller's pointer to this job, cleared when the queue deletes the job: a later
    // job at the same address is then never cancelled in its place.
    void SetHolder(HighResPreview **slot) { holder = slot; }
    void SetOpener(Opener o) { opener = std::move(o); }
    // The page of a document the file is read at (from 1).
    void SetPage(int p) { page = p; }
    void SetWorkers(int count) { workers = count; }
    // The picture's size when the view shows it reduced: the image is reduced to it first
    // (as the working copy is) and the picture made from that. 0 or the image's size: the
    // picture is the image's pixel for pixel.
    void SetSize(int w, int h)
    {
        width = w;
        height = h;
    }
    // Whether the job first waits for more changes (a control being dragged); a new image
    // or zoom wants its picture at once.
    void SetPause(bool wait) { pause = wait; }
    // What the window let go of (the image loaded before), released on the worker once the
    // picture has been handed over, where freeing its pages delays nothing.
    void SetRetired(std::shared_ptr<const void> old) { retired = std::move(old); }

    // The worker should be a CMTransformWorker: its factory makes the transforms of the
    // render, so none is shared with the main thread's coarse preview.
    void Run(Worker *worker) override;
    // A cancel also stops a render in progress within a band, and a reader still opening
    // the file (Ghostscript included).
    void SetStatus(JobStatus status) override;
    // GTK thread only: if the hand-over to the main loop is still pending, drops it and lets
    // Run return. The closing main window uses this, as its main loop no longer runs.
    void Abandon();

    // Threads worth rendering on: every core this process may use but one (all on a machine
    // of two or fewer).
    static int DefaultWorkers();
    // The render itself: input (taken, even on a throw) through the preview chain with the
    // table on workers threads into a new pixbuf; null when stop said so meanwhile. Throws
    // what the chain throws, ABORT_MESSAGE when stopped inside it.
    static GdkPixbuf *Render(InkPair &application, DuoToneSettings &settings,
                             std::shared_ptr<const DisplayTable> table, ImageSource *input,
                             int workers, std::function<bool()> stop);
protected:
    // The picture from the input (taken, even on a throw) on the worker's factory: the
    // duotone through the display table. Null when stopped meanwhile.
    virtual GdkPixbuf *RenderInput(ImageSource *input, TransformFactory *factory);
    bool Stopping() const;
    InkPair *application;     // not owned
    DuoToneSettings settings;
    std::string filename;
    GdkPixbuf *rendered;      // a reference held while Run holds it
    HighResPreviewCallback callback;
    void *userdata;
    const std::atomic<bool> *abort;
    std::atomic<bool> stopping; // set with JOB_CANCELLED
    unsigned int handover;    // the pending timeout's id, guarded by the ThreadSync lock
    std::shared_ptr<const SourceCache> source;
    std::shared_ptr<const DisplayTable> table;
    Opener opener;
    int page = 1;
    int workers;
    int width, height;        // of the picture; 0 for the image's
    bool pause;
    std::shared_ptr<const void> retired;
    HighResPreview **holder;  // GTK thread only, as is every deletion of a job
private:
    // The input reduced to the picture's size, or the input itself; takes it.
    ImageSource *Reduce(ImageSource *input);
    static int CompletionStep(void *data);
};

#endif
