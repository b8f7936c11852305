#include "engine/conversion.h"

#include <memory>
#include "cms/transformfactory.h"
#include "engine/displaytable.h"
#include "engine/imagesource_parallel.h"
#include "engine/inkpair.h"
#include "imagefiles/gdkpixbufmodule.h"
#include "imagesource/duotonesettings.h"
#include "support/refcountptr.h"

namespace
{

// The chain for the request over source (taken, also on a throw): resampled first when asked,
// the chain's copies on band workers, then the stages that want the rows in order. bands is
// the band workers' source when nothing follows it.
RefCountPointer<ImageSource> build_chain(InkPair &app, ImageSource *source, DuoToneSettings &copy,
                                         const ConversionRequest &request,
                                         std::shared_ptr<const DisplayTable> table,
                                         ImageSource_Parallel *&bands)
{
    if (const char *problem = request.proof ? nullptr
                                            : duotone_screen_problem(source, request.output)) {
        delete source;
        throw problem;
    }
    source = prepare_duotone_source(source, request.output);
    // Each copy of the chain takes its transforms from a factory of its own: a transform is
    // run by one thread at a time. The copies are built on the worker threads.
    DuoToneOutput output = request.output;
    ImageSource_Parallel::ChainBuilder build = [&app, &copy, table, output](ImageSource *feed) {
        TransformFactory own(&app.profilemanager);
        if (table)
            return BuildPreviewChain(app, feed, copy, table, &own);
        return build_duotone_for(app, feed, copy, output, &own);
    };
    int workers = request.workers > 0 ? request.workers : ImageSource_Parallel::DefaultWorkers();
    try {
        bands = new ImageSource_Parallel(source, workers, build);
    } catch (...) {
        delete source;
        throw;
    }
    if (table)
        return RefCountPointer<ImageSource>(bands);
    ImageSource *finished = finish_duotone_chain(bands, output);
    if (finished != bands)
        bands = nullptr;
    return RefCountPointer<ImageSource>(finished);
}

// The settings as files get them: the ink normalised and both plates, as saved from the
// window.
DuoToneSettings for_files(const DuoToneSettings &settings)
{
    DuoToneSettings copy(settings);
    copy.NormaliseColour();
    // A plate view is for the screen only: files get both inks.
    copy.SetPlate(DUOTONE_PLATE_BOTH);
    return copy;
}

}

bool convert_duotone(InkPair &app, ImageSource *source, const DuoToneSettings &settings,
                     const ConversionRequest &request, const char *path, bool *writerfault)
{
    bool ignored;
    bool &fault = writerfault ? *writerfault : ignored;
    fault = false;
    // The chain's copies read the inks of this copy at every row: it outlives them.
    DuoToneSettings copy(request.proof ? settings : for_files(settings));
    std::shared_ptr<const DisplayTable> table;
    if (request.proof) {
        try {
            table = DisplayTable::Make(app, copy);
        } catch (...) {
            delete source;
            throw;
        }
    }
    ImageSource_Parallel *bands = nullptr;
    RefCountPointer<ImageSource> chain = build_chain(app, source, copy, request, table, bands);

    if (request.proof)
        return write_proof_png(chain, path, request.progress, fault);
    return write_duotone(app, path, chain, copy, request.output, request.progress, &fault,
                         request.bigtiff, bands);
}

bool convert_duotone_plates(InkPair &app, ImageSource *source, const DuoToneSettings &settings,
                            const ConversionRequest &request,
                            const std::vector<std::string> &paths)
{
    DuoToneSettings copy(for_files(settings));
    ImageSource_Parallel *bands = nullptr;
    RefCountPointer<ImageSource> chain = build_chain(app, source, copy, request, nullptr, bands);
    return write_duotone_plates(paths, chain, request.output, request.output.png,
                                request.progress);
}
