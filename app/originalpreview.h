// The photo without the duotone at full resolution, rendered on the worker like the duotone
// preview (app/window/originalview.h makes the quick one from the working copy).
#ifndef INKPAIR_ORIGINALPREVIEW_H
#define INKPAIR_ORIGINALPREVIEW_H

#include "app/highrespreview.h"

class OriginalPreview : public HighResPreview
{
public:
    OriginalPreview(InkPair *application, const std::string &filename,
                    HighResPreviewCallback callback, void *userdata,
                    const std::atomic<bool> *abort);
protected:
    GdkPixbuf *RenderInput(ImageSource *input, TransformFactory *factory) override;
};

#endif
