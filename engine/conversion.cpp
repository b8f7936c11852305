#include "engine/conversion.h"

#include <memory>
#include "cms/transformfactory.h"
#include "engine/displaytable.h"
#include "engine/imagesource_parallel.h"
#include "engine/inkpair.h"
#include "imagefiles/proofsaver.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/pixbuf_from_imagesource.h"
#include "support/refcountptr.h"

namespace
{

struct PixbufRef
{
    GdkPixbuf *pixbuf = nullptr;
    ~PixbufRef()
    {
        if (pixbuf)
            g_object_unref(pixbuf);
    }
};

}

bool convert_duotone(InkPair &app, ImageSource *source, const DuoToneSettings &settings,
                     const ConversionRequest &request, const char *path, bool *writerfault)
{
    bool ignored;
    bool &fault = writerfault ? *writerfault : ignored;
    fault = false;
    // The chain's copies read the inks of this copy at every row: it outlives them.
    DuoToneSettings copy(settings);
    if (!request.proof) {
        copy.NormaliseColour();
        // A plate view is for the screen only: files get both inks.
        copy.SetPlate(DUOTONE_PLATE_BOTH);
    }
    std::shared_ptr<const DisplayTable> table;
    if (request.proof) {
        try {
            table = DisplayTable::Make(app, copy);
        } catch (...) {
            delete source;
            throw;
        }
    }
    // Each copy of the chain takes its transforms from a factory of its own: a transform is
    // run by one thread at a time. The copies are built on the worker threads.
    DuoToneFileType type = request.output.type;
    ImageSource_Parallel::ChainBuilder build = [&app, &copy, table, type](ImageSource *feed) {
        TransformFactory own(&app.profilemanager);
        if (table)
            return BuildPreviewChain(app, feed, copy, table, &own);
        return build_duotone_for(app, feed, copy, type, &own);
    };
    int workers = request.workers > 0 ? request.workers : ImageSource_Parallel::DefaultWorkers();
    ImageSource_Parallel *bands;
    try {
        bands = new ImageSource_Parallel(source, workers, build);
    } catch (...) {
        delete source;
        throw;
    }
    RefCountPointer<ImageSource> chain(bands);

    if (request.proof) {
        PixbufRef proof;
        proof.pixbuf = pixbuf_from_imagesource(bands, 255, 255, 255, request.progress, nullptr);
        if (!proof.pixbuf)
            return false;
        chain = RefCountPointer<ImageSource>();
        fault = true;
        save_proof_png(proof.pixbuf, path);
        return true;
    }
    return write_duotone(app, path, chain, copy, request.output, request.progress, &fault,
                         request.bigtiff, bands);
}
