// The transform factory: which transform a request needs, and a cache of those built.
#include "cms/transformfactory.h"

#include <memory>
#include "cms/cmsprofile.h"
#include "cms/profilemanager.h"
#include "imagesource/imagesource.h"
#include "support/debug.h"
#include "support/i18n.h"

namespace {

// Chooses the colour transform that a request needs and reuses those built before. The
// GetTransform overloads narrow a request step by step, from an image to its embedded or default
// profile and from a role to a destination profile, until the last of them or GetProofingTransform
// has the actual profiles and calls Cached. That searches a linked list keyed by MD5 fingerprints,
// intent and proofing settings, and on a miss builds a transform and appends it. These methods
// call one another with the lock held, so the lock has to be recursive. An empty pointer tells the
// caller that no transform could be chosen.
const char *hash_text(const CMSProfile *p)
{
    return (p && p->GetMD5()) ? p->GetMD5()->GetPrintableDigest() : "(none)";
}

// Gives an empty string for a missing name, because a null char pointer must not be streamed.
const char *name_text(const CMSProfile *p)
{
    return (p && p->GetFilename()) ? p->GetFilename() : "";
}

// A profile without a fingerprint is identical to nothing, itself included.
bool same_profile(const CMSProfile *a, const CMSProfile *b)
{
    // Digests are compared, not pointers, so two separately opened copies of one profile count as
    // the same.
    return a && b && a->GetMD5() && b->GetMD5() && *a->GetMD5() == *b->GetMD5();
}

const char *NOT_CACHED = "No suitable cached transform found - creating a new one...";

} // namespace

// Appends itself to the factory's list, so creating an entry is all it takes to cache a transform;
// the factory's lock must be held. MD5 has no default constructor, so without a third profile via
// is filled with the source's digest, and hasvia says that it means nothing.
TransformCacheEntry::TransformCacheEntry(TransformFactory *f, RefCountPointer<CMSTransform> t,
                                         const MD5 &src, const MD5 &dst, int in, bool pr,
                                         int proofin, const MD5 *v)
    : factory(f), prev(nullptr), next(nullptr), transform(t), source(src), destination(dst),
      intent(in), proof(pr), proofintent(proofin), hasvia(v != nullptr), via(v ? *v : src)
{
    prev = factory->last;
    if (prev)
        prev->next = this;
    else
        factory->first = this;
    factory->last = this;
}

TransformCacheEntry::~TransformCacheEntry()
{
    if (prev)
        prev->next = next;
    else
        factory->first = next;
    if (next)
        next->prev = prev;
    else
        factory->last = prev;
}

bool TransformCacheEntry::Matches(const MD5 &src, const MD5 &dst, int in, bool pr, int proofin,
                                  const MD5 *v) const
{
    if (source != src || destination != dst || intent != in || proof != pr ||
        proofintent != proofin)
        return false;
    // An entry with a third profile never matches a request without one, or the reverse; via is
    // compared only when both have it.
    if (hasvia != (v != nullptr))
        return false;
    return !hasvia || via == *v;
}

TransformFactory::TransformFactory(ProfileManager *pm) : manager(pm), first(nullptr), last(nullptr)
{
}

TransformFactory::~TransformFactory()
{
    // The entry's destructor moves first on, so the loop ends with an empty list.
    while (first)
        delete first;
}

int TransformFactory::CountCachedTransforms()
{
    MutexLock hold(lock);
    int count = 0;
    for (TransformCacheEntry *e = first; e; e = e->next)
        ++count;
    return count;
}

int TransformFactory::ResolveIntent(int intent)
{
    // -1 asks for the configured intent, and if the option is -1 as well, 0 is used. As this
    // happens before the cache is searched, -1 and the same intent given by number share an entry,
    // and a changed option leads to a different key.
    if (intent == -1)
        intent = manager->GetInt("RenderingIntent");
    if (intent == -1)
        intent = 0;
    return intent;
}

RefCountPointer<CMSTransform> TransformFactory::FindTransform(const MD5 &src, const MD5 &dst,
                                                              int intent, bool proof,
                                                              int proofintent, const MD5 *via)
{
    MutexLock hold(lock);
    for (TransformCacheEntry *e = first; e; e = e->next) {
        Debug[4] << "Evaluating transform from " << e->source << " to " << e->destination
                 << " and intent " << e->intent << std::endl;
        if (e->Matches(src, dst, intent, proof, proofintent, via))
            return e->transform;
    }
    return RefCountPointer<CMSTransform>();
}

// The callers hold the lock, so search, build and insertion are one step and two threads cannot
// build the same transform twice. build runs only when nothing was found; if it throws, no entry
// is added.
template <class Build>
RefCountPointer<CMSTransform> TransformFactory::Cached(CMSProfile *src, CMSProfile *dst,
                                                       int intent, bool proof, int proofintent,
                                                       CMSProfile *via, bool logmiss,
                                                       Build build)
{
    // Every profile passed in needs a fingerprint. If one lacks it, the transform is built anew
    // for each request and not stored, as nothing could identify it later.
    bool keyable = src->GetMD5() && dst->GetMD5() && (!via || via->GetMD5());
    if (keyable) {
        const MD5 *viamd5 = via ? via->GetMD5() : nullptr;
        RefCountPointer<CMSTransform> found =
            FindTransform(*src->GetMD5(), *dst->GetMD5(), intent, proof, proofintent, viamd5);
        if (found)
            return found;
    }
    if (logmiss)
        Debug[4] << NOT_CACHED << std::endl;
    RefCountPointer<CMSTransform> made(build());
    if (keyable)
        new TransformCacheEntry(this, made, *src->GetMD5(), *dst->GetMD5(), intent, proof,
                                proofintent, via ? via->GetMD5() : nullptr);
    return made;
}

RefCountPointer<CMSTransform> TransformFactory::GetTransform(int role, ImageSource *image,
                                                             int intent)
{
    Debug[4] << "TransformFactory trying embedded profile..." << std::endl;
    if (!image)
        return RefCountPointer<CMSTransform>();
    // An embedded profile takes precedence over the default one for the image's type; this pointer
    // keeps it alive during the call.
    RefCountPointer<CMSProfile> embedded = image->GetEmbeddedProfile();
    if (embedded)
        return GetTransform(role, embedded.get(), intent);
    return GetTransform(role, int(STRIP_ALPHA(image->type)), intent);
}

RefCountPointer<CMSTransform> TransformFactory::GetTransform(int role, int type, int intent)
{
    MutexLock hold(lock);
    Debug[4] << "TransformFactory getting default profile for image of type: " << type
             << std::endl;
    std::unique_ptr<CMSProfile> source(manager->GetDefaultProfile(type));
    if (source)
        Debug[4] << "Have source profile with input space" << source->GetColourSpace()
                 << std::endl;
    else
        Debug[4] << "Unable to open default profile" << std::endl;
    RefCountPointer<CMSTransform> result;
    try {
        // A null source is passed on as well and comes back as an empty result.
        result = GetTransform(role, source.get(), intent);
    } catch (const char *err) {
        // The caller reports its own message for an empty result.
        Debug[2] << err << std::endl;
    }
    return result;
}

RefCountPointer<CMSTransform> TransformFactory::GetTransform(int role, CMSProfile *source,
                                                             int intent)
{
    if (!source)
        return RefCountPointer<CMSTransform>();
    MutexLock hold(lock);
    Debug[4] << "TransformFactory using source profile of type: " << source->GetColourSpace()
             << std::endl;
    // The destination belongs to this call and is deleted on return, after the transform has been
    // built. It may be null, which the plain and the proofing path both answer with an empty
    // result.
    std::unique_ptr<CMSProfile> destination(manager->GetProfile(role));
    // Proofing applies to the monitor role alone; the others, the display role included, get the
    // plain transform whatever "ProofMode" says.
    if (role != CM_ROLE_MONITOR)
        return GetTransform(destination.get(), source, intent);

    int mode = manager->GetInt("ProofMode");
    if (mode == 0)
        return GetTransform(destination.get(), source, intent);
    if (mode != 1 && mode != 2)
        return RefCountPointer<CMSTransform>();
    // Checked here because GetProofingTransform throws on a null proof profile, while this method
    // reports it as an empty result.
    std::unique_ptr<CMSProfile> proof(manager->GetProfile(CM_ROLE_PRINTER));
    if (!proof)
        return RefCountPointer<CMSTransform>();
    // Simulate Print shows the paper white (absolute); Adapt White maps it to the display's.
    return GetProofingTransform(destination.get(), source, proof.get(), intent,
                                mode == 1 ? 4 : 1);
}

RefCountPointer<CMSTransform> TransformFactory::GetTransform(CMSProfile *destination,
                                                             CMSProfile *source, int intent)
{
    if (!destination)
        return RefCountPointer<CMSTransform>();
    MutexLock hold(lock);
    if (source)
        Debug[4] << "TransformFactory using source profile of type: " << source->GetColourSpace()
                 << std::endl;
    else
        Debug[4] << "TransformFactory - no source profile present." << std::endl;
    intent = ResolveIntent(intent);
    Debug[4] << "Destination profile (" << name_text(destination) << ")"
             << "has hash: " << hash_text(destination) << std::endl;

    // A device link holds a complete conversion and can work without a source profile, so this
    // case comes before the test for a null source.
    if (destination->IsDeviceLink()) {
        Debug[4] << "Device link profile detected" << std::endl;
        std::unique_ptr<CMSProfile> def;
        if (source)
            def.reset(manager->GetDefaultProfile(destination->GetColourSpace()));
        // A source that differs from the default profile of the link's colour space is led through
        // that default first: for an RGB link the chain is source, default RGB, link. If the two
        // match, or there is no source or no default, the link is used alone.
        if (source && def && !same_profile(source, def.get())) {
            Debug[4] << "Source and default profiles don't match - building transform chain..."
                     << std::endl;
            Debug[4] << "Source profile (" << name_text(source) << ")"
                     << "has hash: " << hash_text(source) << std::endl;
            CMSProfile *middle = def.get();
            return Cached(source, destination, intent, false, -1, middle, true, [&] {
                CMSProfile *chain[3] = {source, middle, destination};
                return new CMSTransform(chain, 3, intent);
            });
        }
        Debug[4] << "Source and default profiles match - using devicelink in isolation..."
                 << std::endl;
        // No source takes part, so the link's own fingerprint fills both places of the key, and
        // such requests share one entry per intent.
        return Cached(destination, destination, intent, false, -1, nullptr, true,
                      [&] { return new CMSTransform(destination, intent); });
    }

    if (!source)
        return RefCountPointer<CMSTransform>();
    Debug[4] << "Source profile (" << name_text(source) << ")"
             << "has hash: " << hash_text(source) << std::endl;
    // This shortcut bypasses Cached, so it adds no entry. Profiles without a fingerprint never
    // take it and get a real transform.
    if (same_profile(source, destination)) {
        Debug[4] << "Source and target profiles are identical - no need to transform"
                 << std::endl;
        return RefCountPointer<CMSTransform>(new NullCMSTransform(source->GetColourSpace()));
    }
    return Cached(source, destination, intent, false, -1, nullptr, true,
                  [&] { return new CMSTransform(source, destination, intent); });
}

RefCountPointer<CMSTransform> TransformFactory::GetProofingTransform(CMSProfile *destination,
                                                                     CMSProfile *source,
                                                                     CMSProfile *proof,
                                                                     int intent, int proofintent)
{
    // Without a destination the result is empty even if the proof profile is missing too; the
    // exception needs a destination to be present.
    if (!destination)
        return RefCountPointer<CMSTransform>();
    if (!proof)
        throw _("No Proof profile provided!");
    MutexLock hold(lock);
    intent = ResolveIntent(intent);
    // Settled before the key is made, so -1 and 4 find the same entry.
    if (proofintent == -1)
        proofintent = 4;

    if (destination->IsDeviceLink()) {
        std::unique_ptr<CMSProfile> def;
        if (source)
            def.reset(manager->GetDefaultProfile(source->GetColourSpace()));
        if (source && def && !same_profile(source, def.get())) {
            CMSProfile *middle = def.get();
            return Cached(source, destination, intent, true, proofintent, middle, false, [&] {
                CMSProfile *chain[3] = {source, middle, destination};
                return new CMSTransform(chain, 3, intent);
            });
        }
        // As in GetTransform, the link stands for both source and destination in the key, because
        // the source takes no part in this transform.
        return Cached(destination, destination, intent, true, proofintent, proof, false, [&] {
            return new CMSProofingTransform(destination, proof, intent, proofintent);
        });
    }

    if (!source)
        return RefCountPointer<CMSTransform>();
    // The proof profile fills the via place of the key, so choosing another printer profile leads
    // to a new transform and not to one cached for the old printer.
    return Cached(source, destination, intent, true, proofintent, proof, false, [&] {
        return new CMSProofingTransform(source, destination, proof, intent, proofintent);
    });
}
