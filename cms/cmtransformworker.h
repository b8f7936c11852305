// The worker thread of the program: a Worker with a transform factory of its own, so the
// transforms a preview job builds on it are never shared with the main thread.
#ifndef INKPAIR_CMTRANSFORMWORKER_H
#define INKPAIR_CMTRANSFORMWORKER_H

#include "threads/jobqueue.h"

class ProfileManager;
class TransformFactory;

// Build it before jobs are queued on the dispatcher: its thread starts in the Worker base,
// before the factory exists.
class CMTransformWorker : public Worker
{
public:
    CMTransformWorker(JobDispatcher *dispatcher, ProfileManager *manager);
    // Stops the thread first, then deletes the factory.
    ~CMTransformWorker() override;
    // For the jobs that run on this worker.
    TransformFactory *GetTransformFactory() const { return factory; }
    ProfileManager *GetProfileManager() const { return manager; }
protected:
    ProfileManager *manager;
    TransformFactory *factory;
};

#endif
