// Shared ownership through the address-keyed registry, and binary blobs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#include "support/binaryblob.h"
#include "support/debug.h"
#include "support/refcountptr.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/threads/threadtesthelpers.h"

namespace {

// Each destruction adds one to a counter owned by the test, so a leak or a second delete shows up
// as a wrong number. The counter has to outlive the object. The virtual destructor lets a Derived
// be deleted through a Base pointer.
struct Base
{
    explicit Base(int *deaths) : deaths(deaths) {}
    virtual ~Base() { ++*deaths; }
    int *deaths;
};

struct Derived : Base
{
    using Base::Base;
};

} // namespace

TEST(RefCountPointer, SeparatePointersToOneObjectShareOneCount)
{
    int deaths = 0;
    Base *raw = new Base(&deaths);
    // Both pointers are made from the raw address and know nothing of each other, a use that would
    // delete the object twice with std::shared_ptr. They live on the heap so that the test can
    // choose when each one lets go.
    auto *a = new RefCountPointer<Base>(raw);
    auto *b = new RefCountPointer<Base>(raw);
    EXPECT_EQ(2, refcount_registry::count(raw));
    delete a;
    EXPECT_EQ(0, deaths);
    delete b;
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(0, refcount_registry::count(raw));
}

TEST(RefCountPointer, BaseAndDerivedPointersShareTheCount)
{
    int deaths = 0;
    Derived *raw = new Derived(&deaths);
    {
        RefCountPointer<Derived> d(raw);
        RefCountPointer<Base> b;
        b = d;
        EXPECT_EQ(2, refcount_registry::count(raw));
        RefCountPointer<Base> c;
        c = new Derived(&deaths); // converting raw assignment: a temporary, then one holder
        EXPECT_EQ(1, refcount_registry::count(c.get()));
    }
    // One death is the object shared by d and b, the other the one that c held alone.
    EXPECT_EQ(2, deaths);
}

TEST(RefCountPointer, EmptyAndSelfAssignments)
{
    int deaths = 0;
    RefCountPointer<Base> empty;
    // Copying an empty pointer gives another empty one.
    RefCountPointer<Base> copy(empty);
    EXPECT_EQ(nullptr, copy.get());
    EXPECT_FALSE(bool(copy));

    Base *raw = new Base(&deaths);
    RefCountPointer<Base> p(raw);
    RefCountPointer<Base> q(p);
    q = p; // same object: no count changes
    EXPECT_EQ(2, refcount_registry::count(raw));
    q = nullptr;
    EXPECT_EQ(1, refcount_registry::count(raw));

    // Assigning the object it alone holds must not destroy it.
    p = raw;
    EXPECT_EQ(0, deaths);
    EXPECT_EQ(1, refcount_registry::count(raw));
    p = nullptr;
    EXPECT_EQ(1, deaths);
}

// Walking a chain (p = p->next) drops the only holder of the object that holds the new
// one: the new reference must be taken before the old one goes.
TEST(RefCountPointer, AssignFromAMemberOfTheObjectItAloneHolds)
{
    struct Node : Base
    {
        using Base::Base;
        // An owning link: a node that only its predecessor holds dies along with it.
        RefCountPointer<Node> next;
    };
    int deaths = 0;
    RefCountPointer<Node> p(new Node(&deaths));
    p->next = new Node(&deaths);
    p->next->next = new Node(&deaths);
    // The first node dies and takes its link with it, but p already counts the second node, so
    // exactly one object is lost.
    p = p->next;
    EXPECT_EQ(1, deaths);
    // The same step through a raw pointer, whose address comes out of the very node that is about
    // to be destroyed.
    p = p->next.get();
    EXPECT_EQ(2, deaths);
    EXPECT_EQ(1, refcount_registry::count(p.get()));
    p = nullptr;
    EXPECT_EQ(3, deaths);
}

// The last release runs the destructor; one that stops threads which take pointers
// themselves (a source joining its render threads) must not find the registry locked.
TEST(RefCountPointer, DestructorMayWaitForAThreadThatTakesPointers)
{
    // The worker waits at the gate until the destructor opens it, then creates and copies pointers
    // while the destructor is waiting in join. If the last release held the registry's lock while
    // running the destructor, the worker would wait for the lock and the destructor for the
    // worker, without end.
    struct Joiner
    {
        // Members are initialised in the order of declaration, so the gate and the flag must stand
        // before the thread that uses them.
        Gate go;
        std::atomic<bool> done{false};
        std::thread worker;
        Joiner() : worker([this] {
            go.WaitOpen();
            int deaths = 0;
            RefCountPointer<Base> local(new Base(&deaths));
            RefCountPointer<Base> copy(local);
            done = true;
        })
        {
        }
        ~Joiner()
        {
            // The gate must open before the join, or the worker would never finish.
            go.Open();
            worker.join();
        }
    };
    // The releasing thread holds its own share of this gate, so the gate remains valid even if
    // that thread is detached and outlives the test.
    auto released = std::make_shared<Gate>();
    // The release runs on a thread of its own so that a deadlock ends in a timeout and a failed
    // test, not in a test run that hangs.
    std::thread releaser([released] {
        RefCountPointer<Joiner> p(new Joiner);
        p = nullptr;
        released->Open();
    });
    bool ok = released->WaitOpenFor(DEADLINE_MS);
    if (ok)
        releaser.join();
    else
        releaser.detach();   // deadlocked: nothing can free it
    EXPECT_TRUE(ok) << "the destructor ran with the registry locked";
}

TEST(RefCountPointer, CharVariantFreesAndConflictsAreLogged)
{
    // strdup allocates with malloc, so this text has to be released with free and not with delete.
    RefCountPointer<char> s(strdup("hello"));
    RefCountPointer<char> t(s);
    EXPECT_STREQ("hello", t.get());

    int deaths = 0;
    Base *raw = new Base(&deaths);
    RefCountPointer<Base> owner(raw);
    {
        // Same address through the C-string variant: a conflict, semantics stay "delete".
        LogCapture log(1);
        // The registry goes by address alone, so a pointer of an unrelated type joins the count
        // that owner began.
        RefCountPointer<char> alias(reinterpret_cast<char *>(raw));
        EXPECT_EQ(2, refcount_registry::count(raw));
        EXPECT_TRUE(log.Contains("RefCountPointer has conflicting deletion semantics!\n"))
            << log.Text();
    }
    EXPECT_EQ(0, deaths);
    // The destructor must run here: had the alias switched the object to free, deaths would stay
    // at 0.
    owner = nullptr;
    EXPECT_EQ(1, deaths);
}

TEST(RefCountPointer, CopiesOnManyThreads)
{
    int deaths = 0;
    RefCountPointer<Base> shared(new Base(&deaths));
    std::vector<std::thread> pool;
    // The lambda captures the pointer by value, so each thread starts from a copy of its own and
    // then takes and drops two more in each round.
    for (int t = 0; t < 8; ++t)
        pool.emplace_back([shared] {
            for (int i = 0; i < 2000; ++i) {
                RefCountPointer<Base> local(shared);
                RefCountPointer<Base> other;
                other = local;
            }
        });
    for (auto &th : pool)
        th.join();
    // The captured copies are gone once the threads have been joined. An increment or decrement
    // lost in a race would leave a number other than 1, or destroy the object early.
    EXPECT_EQ(1, refcount_registry::count(shared.get()));
    shared = nullptr;
    EXPECT_EQ(1, deaths);
}

TEST(BinaryBlob, LoadSaveAndErrors)
{
    TempDir dir;
    std::string empty = dir.file("empty");
    fclose(fopen(empty.c_str(), "wb"));
    BinaryBlob zero(empty.c_str());
    // An empty file loads as a blob of size 0 and is not an error.
    EXPECT_EQ(0, zero.GetSize());

    const char bytes[] = "\x00\x01\x02profile";
    // The size takes in the closing zero: 3 + 7 + 1 = 11 bytes. Since the first byte is zero as
    // well, code that treated the data as a C string would save nothing.
    BinaryBlob mem(bytes, sizeof(bytes));
    std::string out = dir.file("out.bin");
    EXPECT_EQ(int(sizeof(bytes)), mem.Save(out.c_str()));

    BinaryBlob again;
    again.Load(empty.c_str());
    again.Load(out.c_str()); // frees the first load
    ASSERT_EQ(int(sizeof(bytes)), again.GetSize());
    EXPECT_EQ(0, memcmp(bytes, again.GetPointer(), sizeof(bytes)));

    // The blob gives up the memory here, so the test has to free it.
    void *mine = again.GetPointerAndRelinquish();
    free(mine);

    // Failures are thrown as plain C strings, which is why the handler below catches const char *.
    // On Linux /dev/full opens normally but refuses data for lack of space, so it reaches the
    // write error and not the open error.
    struct { const char *what; std::function<void()> call; const char *message; } errors[] = {
        {"missing file", [&] { BinaryBlob b(dir.file("nope").c_str()); }, "Can't open file"},
        {"never loaded", [&] { BinaryBlob b; b.Save(out.c_str()); }, "Binary blob: no data yet loaded!"},
        {"unwritable", [&] { mem.Save(dir.file("no/such/dir").c_str()); }, "Can't open file"},
        {"full disk", [&] { mem.Save("/dev/full"); }, "Binary blob: write failed"},
    };
    for (auto &e : errors) {
        SCOPED_TRACE(e.what);
        try {
            e.call();
            ADD_FAILURE() << "no exception";
        } catch (const char *msg) {
            EXPECT_STREQ(e.message, msg);
        }
    }
}
