// Shared-ownership pointer whose counts live in one process-wide registry keyed by the
// object's address, so pointers made separately from one raw pointer (even of different
// pointee types) share one count. Counts are thread-safe; one RefCountPointer object is not.
#ifndef INKPAIR_REFCOUNTPTR_H
#define INKPAIR_REFCOUNTPTR_H

#include <cstdlib>
#include <type_traits>

enum {
    REFCOUNT_FREE = 1,         // C library free()
    REFCOUNT_DELETE = 2,       // delete of one object
    REFCOUNT_DELETE_ARRAY = 3  // delete[]
};

class RefCountptr_Counter
{
public:
    RefCountptr_Counter();
    int semantics;
    int count;
    // Destroyers recorded by the first holder that knew the complete type, so that
    // releasing works where the pointee is only declared.
    void (*deleter)(void *);
    void (*arraydeleter)(void *);
};

namespace refcount_registry
{
    // Both take the registry lock themselves; release destroys the object after letting
    // the lock go, so a destructor may release further pointers or wait for other threads.
    RefCountptr_Counter *acquire(void *ptr, int semantics, bool checksemantics,
                                 void (*deleter)(void *), void (*arraydeleter)(void *));
    void release(RefCountptr_Counter *counter, void *ptr);
    // Number of holders of ptr, 0 when it has no entry (for tests and traces).
    int count(const void *ptr);
}

template <class T> struct refcount_traits
{
    static const int semantics = REFCOUNT_DELETE;
};
template <> struct refcount_traits<char>
{
    static const int semantics = REFCOUNT_FREE;
};

void refcount_log_char_variant();
void refcount_log_copy();

template <class T> class RefCountPointer
{
public:
    RefCountPointer() : ptr(nullptr), counter(nullptr) {}
    RefCountPointer(std::nullptr_t) : ptr(nullptr), counter(nullptr) {}
    RefCountPointer(T *p) : ptr(nullptr), counter(nullptr)
    {
        if (refcount_traits<T>::semantics == REFCOUNT_FREE)
            refcount_log_char_variant();
        AcquireNew(p);
    }
    RefCountPointer(const RefCountPointer<T> &other) : ptr(nullptr), counter(nullptr)
    {
        refcount_log_copy();
        AcquireExisting(other.ptr);
    }
    template <class U, class = typename std::enable_if<std::is_convertible<U *, T *>::value>::type>
    RefCountPointer(const RefCountPointer<U> &other) : ptr(nullptr), counter(nullptr)
    {
        refcount_log_copy();
        AcquireExisting(other.get());
    }
    ~RefCountPointer() { Release(); }

    RefCountPointer<T> &operator=(const RefCountPointer<T> &other)
    {
        if (ptr != other.ptr)
            Replace<false>(other.ptr);
        return *this;
    }

    template <class U> RefCountPointer<T> &operator=(const RefCountPointer<U> &other)
    {
        static_assert(std::is_convertible<U *, T *>::value, "U must derive from T");
        T *p = other.get();
        if (p == ptr)
            return *this;
        Replace<false>(p);
        return *this;
    }

    // Re-assigning the object this pointer alone holds keeps it alive: the count goes
    // 1, 2, 1 (see Replace).
    RefCountPointer<T> &operator=(T *p)
    {
        Replace<true>(p);
        return *this;
    }

    template <class U, class = typename std::enable_if<!std::is_same<U, T>::value &&
                                                       std::is_convertible<U *, T *>::value>::type>
    RefCountPointer<T> &operator=(U *p)
    {
        RefCountPointer<U> tmp(p);
        *this = tmp;
        return *this;
    }

    RefCountPointer<T> &operator=(std::nullptr_t)
    {
        Release();
        return *this;
    }

    T *get() const { return ptr; }
    operator T *() const { return ptr; }
    T *operator->() const { return ptr; }
    T &operator*() const { return *ptr; }
    explicit operator bool() const { return ptr != nullptr; }

private:
    static void Deleter(void *p) { delete static_cast<T *>(p); }
    static void ArrayDeleter(void *p) { delete[] static_cast<T *>(p); }

    void AcquireNew(T *p)
    {
        ptr = p;
        if (p)
            counter = refcount_registry::acquire(Address(p), refcount_traits<T>::semantics, true,
                                                 &RefCountPointer<T>::Deleter,
                                                 &RefCountPointer<T>::ArrayDeleter);
        else
            counter = nullptr;
    }
    // The object is already held by another pointer, which recorded how to destroy it.
    void AcquireExisting(T *p)
    {
        ptr = p;
        if (p)
            counter = refcount_registry::acquire(Address(p), refcount_traits<T>::semantics, false,
                                                 nullptr, nullptr);
        else
            counter = nullptr;
    }
    // The new reference is taken before the old one goes: releasing first could destroy
    // the very object that holds the new one (p = p->next) or the object itself. No count
    // ever drops below its true value in between, so no lock need span the two steps.
    // Only a fresh raw pointer instantiates the deleters, which need the complete type.
    template <bool fresh> void Replace(T *p)
    {
        RefCountptr_Counter *oldcounter = counter;
        void *old = Address(ptr);
        if constexpr (fresh)
            AcquireNew(p);
        else
            AcquireExisting(p);
        refcount_registry::release(oldcounter, old);
    }
    void Release()
    {
        if (!counter) {
            ptr = nullptr;
            return;
        }
        RefCountptr_Counter *c = counter;
        void *p = Address(ptr);
        ptr = nullptr;
        counter = nullptr;
        refcount_registry::release(c, p);
    }
    static void *Address(T *p) { return const_cast<void *>(static_cast<const void *>(p)); }

    T *ptr;
    RefCountptr_Counter *counter;
};

#endif
