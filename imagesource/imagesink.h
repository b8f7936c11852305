// Consumers at the end of a chain: pull every row once, in order, reporting progress.
#ifndef INKPAIR_IMAGESINK_H
#define INKPAIR_IMAGESINK_H

#include "imagesource/imagesource.h"
#include "imagesource/progress.h"

class ImageSink
{
public:
    ImageSink(RefCountPointer<ImageSource> source);
    virtual ~ImageSink();
    // False when the progress object asked to stop.
    virtual bool ProcessImage(Progress *p = nullptr);
    virtual void ProcessRow(int row);
    virtual void ReleaseSource();
protected:
    RefCountPointer<ImageSource> source;
};

class ImageSaver : public ImageSink
{
public:
    ImageSaver(RefCountPointer<ImageSource> source);
    ~ImageSaver() override;
    virtual void SetProgress(Progress *p);
    virtual bool Save();
protected:
    Progress *progress;
};

#endif
