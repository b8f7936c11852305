// Two threads building and pulling duotone chains at once, as the main thread's coarse preview
// and the worker's full-size preview do; run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>
#include "engine/inkpair.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "tests/fixtures/apptest.h"

namespace
{

// A grey and a CMYK image, so that both threads need colour transforms from a factory.
ImageSource *test_image(int kind)
{
    if (kind == 0)
        return new TestSource(40, 30, IS_TYPE_GREY, 1,
                              [](int row, int x, int) { return ISDataType((row * 40 + x) * 50); });
    return new TestSource(40, 30, IS_TYPE_CMYK, 4, [](int row, int x, int s) {
        return ISDataType((row * 977 + x * 131 + s * 20011) & 0xffff);
    });
}

std::vector<ISDataType> render(InkPair &app, int kind, TransformFactory *factory)
{
    DuoToneSettings settings;
    settings.SetHueRotation(40 * kind);
    std::unique_ptr<ImageSource> chain(app.BuildDuoTone(test_image(kind), settings, factory));
    ImageSource *shown = app.ConvertToDisplay(chain.get(), factory);
    chain.release();
    chain.reset(shown);
    std::vector<ISDataType> pixels;
    for (int row = 0; row < chain->height; ++row) {
        ISDataType *p = chain->GetRow(row);
        pixels.insert(pixels.end(), p, p + chain->width * chain->samplesperpixel);
    }
    return pixels;
}

}

TEST_F(AppTest, TwoThreadsBuildChainsAtOnce)
{
    InkPair app;
    std::vector<ISDataType> expected[2];
    {
        // References from a factory of their own, so the shared one starts with a cold cache.
        TransformFactory reference(&app.profilemanager);
        for (int kind = 0; kind < 2; ++kind)
            expected[kind] = render(app, kind, &reference);
    }

    struct Case {
        const char *name;
        bool ownfactory;
    } cases[] = {
        {"both on the application's factory", false},
        {"each thread with a factory of its own", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool same[2] = {true, true};
        std::vector<std::thread> threads;
        for (int kind = 0; kind < 2; ++kind)
            threads.emplace_back([&, kind]() {
                std::unique_ptr<TransformFactory> own;
                if (c.ownfactory)
                    own.reset(new TransformFactory(&app.profilemanager));
                for (int i = 0; i < 8; ++i)
                    if (render(app, kind, own.get()) != expected[kind])
                        same[kind] = false;
            });
        for (std::thread &t : threads)
            t.join();
        EXPECT_TRUE(same[0]);
        EXPECT_TRUE(same[1]);
    }
}
