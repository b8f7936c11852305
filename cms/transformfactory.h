// Chooses, builds and caches the colour transform between two profiles: identical profiles
// need none, device-link targets are used alone or behind the default profile of their
// input space, and the monitor role may soft-proof the printer.
//
// The cache key holds the fingerprints of every profile that shapes a transform (source,
// destination, and the proofing profile or the middle profile of a device-link chain), so
// a changed press, printer or default profile is never answered with a stale transform.
// A profile without a fingerprint is never cached.
#ifndef INKPAIR_TRANSFORMFACTORY_H
#define INKPAIR_TRANSFORMFACTORY_H

#include "cms/cmstransform.h"
#include "cms/md5.h"
#include "support/refcountptr.h"
#include "threads/ptmutex.h"

class CMSProfile;
class ImageSource;
class ProfileManager;
class TransformFactory;

class TransformCacheEntry
{
public:
    // Links itself in after the factory's last entry.
    TransformCacheEntry(TransformFactory *factory, RefCountPointer<CMSTransform> transform,
                        const MD5 &source, const MD5 &destination, int intent, bool proof,
                        int proofintent, const MD5 *via);
    // Unlinks itself.
    ~TransformCacheEntry();
    bool Matches(const MD5 &source, const MD5 &destination, int intent, bool proof,
                 int proofintent, const MD5 *via) const;
    TransformFactory *factory;
    TransformCacheEntry *prev;
    TransformCacheEntry *next;
    RefCountPointer<CMSTransform> transform;
    MD5 source;
    MD5 destination;
    int intent;
    bool proof;
    int proofintent;
    bool hasvia;
    MD5 via;   // the proofing or middle profile; meaningful when hasvia is set
private:
    TransformCacheEntry(const TransformCacheEntry &) = delete;
    TransformCacheEntry &operator=(const TransformCacheEntry &) = delete;
};

// Requests return an empty pointer when no transform results. Intent -1 means the option
// "RenderingIntent". Profiles passed in stay the caller's. A recursive lock serialises the
// requests, so two threads may share one factory; the transforms it hands out must still
// be run by one thread at a time.
class TransformFactory
{
public:
    TransformFactory(ProfileManager *manager);
    virtual ~TransformFactory();
    RefCountPointer<CMSTransform> GetTransform(int role, CMSProfile *source, int intent);
    // The source is the default profile of the image type.
    RefCountPointer<CMSTransform> GetTransform(int role, int type, int intent);
    // The source is the image's embedded profile, else the default profile of its type.
    RefCountPointer<CMSTransform> GetTransform(int role, ImageSource *image, int intent);
    RefCountPointer<CMSTransform> GetTransform(CMSProfile *destination, CMSProfile *source,
                                               int intent);
    RefCountPointer<CMSTransform> GetProofingTransform(CMSProfile *destination,
                                                       CMSProfile *source, CMSProfile *proof,
                                                       int intent, int proofintent);
    RefCountPointer<CMSTransform> FindTransform(const MD5 &source, const MD5 &destination,
                                                int intent, bool proof, int proofintent,
                                                const MD5 *via = nullptr);
    int CountCachedTransforms();
protected:
    int ResolveIntent(int intent);
    // Answers from the cache when every key profile has a fingerprint, else builds anew;
    // build is called only on a miss, which logmiss announces in the log.
    template <class Build>
    RefCountPointer<CMSTransform> Cached(CMSProfile *source, CMSProfile *destination, int intent,
                                         bool proof, int proofintent, CMSProfile *via,
                                         bool logmiss, Build build);
    ProfileManager *manager;
    TransformCacheEntry *first;
    TransformCacheEntry *last;
    PTMutex lock;
    friend class TransformCacheEntry;
private:
    TransformFactory(const TransformFactory &) = delete;
    TransformFactory &operator=(const TransformFactory &) = delete;
};

#endif
