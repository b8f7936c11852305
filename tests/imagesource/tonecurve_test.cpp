// The ink-amount tables are computed once per gamma and contrast and shared, also between
// threads asking at the same moment (as the chain copies of a parallel render do).
#include <gtest/gtest.h>
#include <cmath>
#include <thread>
#include <vector>
#include "imagesource/tonecurve.h"

TEST(ToneCurve, OneTablePerSettings)
{
    ToneCurve::Table a = ToneCurve::Get(2.2, 1.5);
    EXPECT_EQ(a.get(), ToneCurve::Get(2.2, 1.5).get());
    EXPECT_NE(a.get(), ToneCurve::Get(2.2, 1.6).get());
    EXPECT_NE(a.get(), ToneCurve::Get(2.1, 1.5).get());
    ASSERT_EQ(a->size(), 65536u);
    EXPECT_EQ((*a)[0], 0);
    EXPECT_EQ((*a)[65535], 65535); // 65535 x 1.5 saturates
    for (int d : { 1, 1000, 32768, 65000 })
        EXPECT_EQ((*a)[size_t(d)], ToneCurve::Amount(d, 2.2, 1.5));
    // A table still in use outlives its place in the list.
    for (int i = 0; i < 20; ++i)
        ToneCurve::Get(1.0 + i / 10.0, 1.0);
    EXPECT_EQ((*a)[32768], ToneCurve::Amount(32768, 2.2, 1.5));
}

TEST(ToneCurve, ThreadsAskingAtOnceShareOneTable)
{
    const int count = 8;
    std::vector<const void *> seen(count);
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back([t, &seen] {
            ToneCurve::Table table = ToneCurve::Get(0.7, 2.5);
            seen[size_t(t)] = table.get();
        });
    for (std::thread &t : threads)
        t.join();
    for (int t = 1; t < count; ++t)
        EXPECT_EQ(seen[0], seen[size_t(t)]);
}

// The default gamma takes a shortcut past pow: every entry must still be what pow gives.
TEST(ToneCurve, GammaOneIsThePowerItself)
{
    volatile double one = 1.0; // keeps the compiler from folding pow away
    for (double contrast : { 1.0, 0.7, 1.5 }) {
        ToneCurve::Table table = ToneCurve::Get(1.0, contrast);
        for (int d = 0; d < 65536; ++d) {
            double x = pow(d / 65535.0, one) * 65535.0;
            double c = (int(x) & 0xFFFF) * contrast;
            ISDataType expected = c >= 65535.0 ? 65535 : c > 0.0 ? ISDataType(int(c)) : 0;
            ASSERT_EQ((*table)[size_t(d)], expected) << "d " << d << ", contrast " << contrast;
        }
    }
}
