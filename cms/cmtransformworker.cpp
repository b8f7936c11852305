// The colour-transform worker: a worker thread owning its own transform factory.
#include "cms/cmtransformworker.h"

#include "cms/transformfactory.h"

CMTransformWorker::CMTransformWorker(JobDispatcher *dispatcher, ProfileManager *pm)
    : Worker(dispatcher), manager(pm), factory(new TransformFactory(pm))
{
}

CMTransformWorker::~CMTransformWorker()
{
    // A job still running may be using the factory.
    StopAndWait();
    delete factory;
}
