// The ink readout's one-pixel chain: known pixels of RGB and grey images, the written ink
// (normalised, both plates), and a chain that follows the settings and the image's kind.
#include "tests/fixtures/apptest.h"

#include "engine/inkpair.h"
#include "app/window/inkreadout.h"

namespace
{

class InkReadoutTest : public AppTest
{
};

TEST_F(InkReadoutTest, KnownPixelsGiveTheirInks)
{
    InkPair app;
    InkProbe probe;
    DuoToneSettings settings;
    // A plate view and a pale ink: the readout is of the file, with both inks and the ink
    // normalised (C 0, M 30000, Y 15000 writes as M 100 %, Y 50 %).
    settings.SetPlate(DUOTONE_PLATE_BLACK);
    DeviceNValue ink(4, 0);
    ink[1] = 30000;
    ink[2] = 15000;
    settings.SetColour(ink);
    struct Case
    {
        const char *name;
        int type;
        std::vector<ISDataType> pixel;
        int black, colour, total;
    } cases[] = {
        { "rgb white", IS_TYPE_RGB, { 65535, 65535, 65535 }, 0, 0, 0 },
        { "rgb black", IS_TYPE_RGB, { 0, 0, 0 }, 100, 0, 100 },
        { "rgb red", IS_TYPE_RGB, { 65535, 0, 0 }, 0, 100, 150 },
        { "rgb mid grey", IS_TYPE_RGB, { 32896, 32896, 32896 }, 50, 0, 50 },
        // Grey 0 is white: no ink at all.
        { "grey white", IS_TYPE_GREY, { 0 }, 0, 0, 0 },
        { "rgb red again", IS_TYPE_RGB, { 65535, 0, 0 }, 0, 100, 150 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InkReadout r = probe.Read(&app, c.pixel.data(), c.type, int(c.pixel.size()), nullptr,
                                  settings);
        EXPECT_EQ(c.black, r.black);
        EXPECT_EQ(c.colour, r.ink);
        EXPECT_EQ(c.total, r.total);
    }
    EXPECT_EQ("Black 0 %  Ink 100 %  Total 150 %",
              inkreadout_text(InkReadout{ 0, 100, 150 }));

    // A changed setting takes effect at the next read.
    std::vector<ISDataType> black = { 0, 0, 0 };
    settings.SetGreyContrast(0.5);
    EXPECT_EQ(50, probe.Read(&app, black.data(), IS_TYPE_RGB, 3, nullptr, settings).black);
    settings.SetGreyContrast(1.0);
    EXPECT_EQ(100, probe.Read(&app, black.data(), IS_TYPE_RGB, 3, nullptr, settings).black);
}

}
