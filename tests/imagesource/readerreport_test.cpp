// The readers' damage record: ranges merge whatever order strips arrive in, the message
// counts rows from 1, notices are kept once, and a blank row is no ink in every model.
#include <gtest/gtest.h>
#include <vector>
#include "imagesource/readerreport.h"

TEST(ReaderReport, MergesRangesInAnyOrder)
{
    ReaderReport r;
    EXPECT_FALSE(r.Damaged());
    EXPECT_EQ(r.DamageMessage(), "");
    r.MarkDamaged(64, 127);
    r.MarkDamaged(0, 9);
    r.MarkDamaged(128, 130); // adjacent: one range
    r.MarkDamaged(5, 20);    // overlapping
    r.MarkDamaged(64, 127);  // the same strip decoded again
    EXPECT_TRUE(r.Damaged());
    EXPECT_EQ(r.DamagedRows(), (std::vector<std::pair<int, int> >{ { 0, 20 }, { 64, 130 } }));
    EXPECT_EQ(r.DamageMessage(), "rows 1-21, 65-131 could not be read (damaged data)");
}

TEST(ReaderReport, KeepsEachNoticeOnce)
{
    ReaderReport r;
    r.AddNotice("a");
    r.AddNotice("b");
    r.AddNotice("a");
    r.AddNotice(nullptr);
    ASSERT_EQ(r.Notices().size(), 2u);
    EXPECT_STREQ(r.Notices()[0], "a");
    EXPECT_STREQ(r.Notices()[1], "b");
}

TEST(ReaderReport, BlankRowIsNoInkInEveryModel)
{
    struct
    {
        const char *name;
        int type;
        int spp;
        std::vector<ISDataType> pixel;
    } cases[] = {
        { "grey", IS_TYPE_GREY, 1, { 0 } },
        { "bi-level", IS_TYPE_BW, 1, { 0 } },
        { "grey+alpha", IS_TYPE_GREYA, 2, { 0, 65535 } },
        { "RGB is white", IS_TYPE_RGB, 3, { 65535, 65535, 65535 } },
        { "RGB+alpha opaque white", IS_TYPE_RGBA, 4, { 65535, 65535, 65535, 65535 } },
        { "CMYK", IS_TYPE_CMYK, 4, { 0, 0, 0, 0 } },
        { "CMYK+alpha", IS_TYPE_CMYKA, 5, { 0, 0, 0, 0, 65535 } },
        { "DeviceN", IS_TYPE_DEVICEN, 6, { 0, 0, 0, 0, 0, 0 } },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ISDataType> row(size_t(3 * c.spp), 1234);
        reader_blank_row(row.data(), 3, c.type, c.spp);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(std::vector<ISDataType>(row.begin() + x * c.spp, row.begin() + (x + 1) * c.spp), c.pixel);
    }
}
