// Sinks pull every row of their source once, in order, reporting progress about a hundred
// times per image.
#include "imagesource/imagesink.h"
#include "support/debug.h"
#include "support/i18n.h"

// Drives a chain from its end: ProcessImage hands rows to the virtual ProcessRow in ascending
// order, then drops the source, after which another run throws. Save is the same run with the
// progress object stored beforehand.
ImageSink::ImageSink(RefCountPointer<ImageSource> src) : source(src) {}

ImageSink::~ImageSink() {}

bool ImageSink::ProcessImage(Progress *p)
{
    if (!source)
        throw N_("ImageSink::ProcessImage.source is NULL");
    int height = source->height;
    // A height of 250 gives step 2 and 125 reports; under 100 rows the quotient is 0, which the
    // modulo below could not take.
    int step = height / 100;
    if (step == 0)
        step = 1;
    bool goon = true;
    for (int row = 0; row < height && goon; ++row) {
        ProcessRow(row);
        // A stop is noticed on reporting rows only; at the last row it still yields false, though
        // no row was skipped.
        if ((row % step) == 0 && p)
            goon = p->DoProgress(row, height);
    }
    ReleaseSource();
    return goon;
}

void ImageSink::ProcessRow(int) {}

void ImageSink::ReleaseSource()
{
    Debug[4] << "Assigning NULL to pointer, releasing reference..." << std::endl;
    source = nullptr;
    Debug[4] << "Reference released" << std::endl;
}

ImageSaver::ImageSaver(RefCountPointer<ImageSource> src) : ImageSink(src), progress(nullptr) {}

ImageSaver::~ImageSaver() {}

void ImageSaver::SetProgress(Progress *p)
{
    progress = p;
}

bool ImageSaver::Save()
{
    return ProcessImage(progress);
}
