// Per-ink value vectors: bounds checks, growing assignment, independent copies.
#include <gtest/gtest.h>

#include <string>
#include "imagesource/devicenvalue.h"

namespace {

// The message thrown by f, or "" when it went through.
template <class F> std::string failure_of(F f)
{
    // Catches just const char *, the type the bounds check throws. Anything else travels on to the
    // test framework and fails the test there.
    try {
        f();
    } catch (const char *msg) {
        return msg;
    }
    return "";
}

const std::string bounds = "DeviceNValue - bounds check failed";

DeviceNValue counting(int n, int base)
{
    // Sized first, because writing through [] beyond the count throws instead of growing the
    // value.
    DeviceNValue v(n);
    for (int i = 0; i < n; ++i)
        v[i] = (unsigned short)(base + i);
    return v;
}

} // namespace

TEST(DeviceNValue, ChecksBounds)
{
    DeviceNValue v(4, 7);
    // Selects the const overload of [], which has to check its index as well.
    const DeviceNValue &cv = v;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(7, v[i]);
        EXPECT_EQ(7, cv[i]);
    }
    // -1 lies below the range and 4 is the first index past the last entry, 3.
    for (int i : {-1, 4, 1000}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bounds, failure_of([&] { v[i] = 1; }));
        EXPECT_EQ(bounds, failure_of([&] { (void)cv[i]; }));
    }
    // A negative count makes an empty value, not a crash.
    DeviceNValue empty(-3);
    EXPECT_EQ(0, empty.GetCount());
    EXPECT_EQ(bounds, failure_of([&] { (void)empty[0]; }));
}

TEST(DeviceNValue, AssignmentGrowsToTheLongerValue)
{
    DeviceNValue four = counting(4, 10);
    DeviceNValue two(2, 9);
    two = four;
    ASSERT_EQ(4, two.GetCount());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(10 + i, two[i]);
}

TEST(DeviceNValue, AssigningAShorterValueThrowsOnceItRunsOut)
{
    DeviceNValue four(4, 1);
    DeviceNValue two = counting(2, 50);
    // The copy runs over the target's 4 entries and throws at source index 2. Entries 0 and 1 are
    // overwritten by then and stay so; there is no rollback.
    EXPECT_EQ(bounds, failure_of([&] { four = two; }));
    EXPECT_EQ(4, four.GetCount());
    EXPECT_EQ(50, four[0]);
    EXPECT_EQ(51, four[1]);
    EXPECT_EQ(1, four[2]);
    EXPECT_EQ(1, four[3]);
}

TEST(DeviceNValue, CopiesAreIndependent)
{
    DeviceNValue a = counting(3, 100);
    DeviceNValue b(a);
    b[1] = 7;
    EXPECT_EQ(101, a[1]);
    DeviceNValue c(3);
    c = a;
    c[2] = 8;
    EXPECT_EQ(102, a[2]);
    // Self-assignment by way of a reference must leave the values as they are.
    DeviceNValue &alias = a;
    a = alias;
    EXPECT_EQ(100, a[0]);
}
