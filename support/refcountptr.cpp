// The registry of reference counts: one ordered map from object address to counter,
// guarded by one lock. Objects are destroyed outside it.
#include "support/refcountptr.h"

#include <map>
#include "support/debug.h"
#include "threads/ptmutex.h"

RefCountptr_Counter::RefCountptr_Counter()
    : semantics(REFCOUNT_DELETE), count(0), deleter(nullptr), arraydeleter(nullptr)
{
    Debug[4] << "In RefCountptr_Counter constructor" << std::endl;
}

namespace {

// Built on first use and never destroyed, so pointers released during static
// destruction still find it.
struct Registry
{
    PTMutex lock;
    std::map<void *, RefCountptr_Counter> map;
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

} // namespace

void refcount_log_char_variant()
{
    Debug[4] << "In char * variant constructor" << std::endl;
}

void refcount_log_copy()
{
    Debug[4] << "In untemplated copy constructor" << std::endl;
}

namespace refcount_registry
{

RefCountptr_Counter *acquire(void *ptr, int semantics, bool checksemantics,
                             void (*deleter)(void *), void (*arraydeleter)(void *))
{
    Registry &r = registry();
    MutexLock guard(r.lock);
    Debug[4] << "Acquiring reference" << std::endl;
    RefCountptr_Counter &c = r.map[ptr];
    Debug[4] << "Map element " << static_cast<void *>(&c) << std::endl;
    if (c.count != 0 && c.semantics != semantics) {
        // Copies of an existing holder take whatever was recorded; only a fresh acquisition
        // with other semantics is a conflict.
        if (checksemantics)
            Debug[1] << "RefCountPointer has conflicting deletion semantics!" << std::endl;
    } else {
        c.semantics = semantics;
    }
    if (!c.deleter && deleter) {
        c.deleter = deleter;
        c.arraydeleter = arraydeleter;
    }
    Debug[4] << "Incrementing count from " << c.count << std::endl;
    ++c.count;
    Debug[4] << "Acquisition complete" << std::endl;
    return &c;
}

void release(RefCountptr_Counter *c, void *ptr)
{
    if (!c)
        return;
    int semantics;
    void (*deleter)(void *);
    void (*arraydeleter)(void *);
    {
        Registry &r = registry();
        MutexLock guard(r.lock);
        Debug[4] << "Releasing ptr..." << std::endl;
        Debug[4] << "Decrementing count from " << c->count << std::endl;
        --c->count;
        if (c->count != 0)
            return;
        Debug[4] << "Refcount zero, deleting..." << std::endl;
        semantics = c->semantics;
        deleter = c->deleter;
        arraydeleter = c->arraydeleter;
        // No holder is left, so nobody else can reach the object: the entry goes now (a new
        // object allocated at this address later starts afresh) and the object is destroyed
        // after the lock is released. A destructor may wait for threads that take pointers
        // themselves (a source stopping its render threads); under the lock they would
        // deadlock.
        r.map.erase(ptr);
    }
    switch (semantics) {
    case REFCOUNT_FREE:
        free(ptr);
        break;
    case REFCOUNT_DELETE:
        if (ptr && deleter)
            deleter(ptr);
        break;
    case REFCOUNT_DELETE_ARRAY:
        if (ptr && arraydeleter)
            arraydeleter(ptr);
        break;
    default:
        break;
    }
}

int count(const void *ptr)
{
    Registry &r = registry();
    MutexLock guard(r.lock);
    auto it = r.map.find(const_cast<void *>(ptr));
    return it == r.map.end() ? 0 : it->second.count;
}

} // namespace refcount_registry
