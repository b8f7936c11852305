// Loading an image off the GTK thread: on a thread of its own the file is decoded, kept whole
// when it fits the memory budget, and reduced to the window's 256-pixel working copy; the
// result comes back to the GTK thread through the main loop. A newer load supersedes an
// older one, which stops at its next row and is never delivered.
#ifndef INKPAIR_IMAGELOADER_H
#define INKPAIR_IMAGELOADER_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "imagesource/cachedimage.h"

class ImageSource;
class ReaderReport;
class SourceCache;

struct LoadedImage
{
    std::string filename;
    int page = 1;                             // of a document, from 1
    std::unique_ptr<CachedImage> reduced;     // the working copy
    std::shared_ptr<const SourceCache> full;  // the decoded image, when it fitted the budget
    int width = 0, height = 0;                // of the image at full resolution
    std::string error;                        // why it failed; empty when it loaded
    std::shared_ptr<ReaderReport> report;     // damaged rows and notices of the read kept
};

class ImageLoader
{
public:
    // Called on the GTK thread with each load that was not superseded or cancelled.
    typedef std::function<void(LoadedImage &result)> Delivery;
    typedef std::function<ImageSource *(const std::string &filename)> Opener;

    explicit ImageLoader(Delivery deliver);
    // Stops every load and waits for its thread; nothing is delivered afterwards.
    ~ImageLoader();
    // Starts loading and returns the load's number; a load still running is superseded.
    // The image is fitted into a square of previewsize pixels; budget bytes may be spent on
    // keeping it whole. page is the page of a document (ISLoadImage).
    unsigned Start(const std::string &filename, int previewsize, size_t budget, int page = 1);
    // Supersedes every load (a closing window).
    void CancelAll();
    // True until the load has been delivered or dropped on the GTK thread.
    bool Pending(unsigned number);
    bool Busy();

    // How files are opened: the loader dispatch unless set (before Start).
    Opener opener;

    // The fitting of the working copy: width, height into a square of side pixels.
    static void Fit(int width, int height, int side, int &fitwidth, int &fitheight);

    struct Load;
private:
    static void Body(Load *load);
    static int Finished(void *data);
    void Forget(Load *load);
    Delivery deliver;
    std::mutex lock;
    std::vector<std::shared_ptr<Load> > loads; // started and not yet finished on the GTK thread
    unsigned last;                             // the number of the newest load
    ImageLoader(const ImageLoader &) = delete;
    ImageLoader &operator=(const ImageLoader &) = delete;
};

#endif
