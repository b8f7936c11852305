// The transform factory's decisions: identical profiles, the cache and its key (intents,
// and the proofing and middle profiles), device links alone and in chains, proofing with
// proof intents 4 and 1, empty results for missing profiles; and the worker that owns a
// factory of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include "cms/cmstransform.h"
#include "cms/cmtransformworker.h"
#include "cms/transformfactory.h"
#include "threads/jobqueue.h"
#include "tests/cms/cmsmanagerfixture.h"

namespace {

// Turns a thrown C string into a value that EXPECT_EQ can compare. Exceptions of other types pass
// through to gtest, and a call that returns normally yields the placeholder text, so a missing
// throw shows up as a mismatch.
std::string thrown(const std::function<void()> &f)
{
    try {
        f();
    } catch (const char *msg) {
        return msg;
    }
    return "(nothing thrown)";
}

// A Lab -> CMYK device link: its input space has no default profile.
std::vector<unsigned char> make_lab_link()
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(cmstest::gs_profile("default_cmyk.icc").c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
    cmsHPROFILE link = cmsTransform2DeviceLink(t, 3.4, 0);
    // The link has to be serialised while its handle is still open; after that the bytes stand
    // alone and the four lcms handles can be released.
    std::vector<unsigned char> bytes = cmstest::save_to_memory(link);
    cmsCloseProfile(link);
    cmsDeleteTransform(t);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(lab);
    return bytes;
}

// Fixture shared by the tests below: extra profiles in the manager's directory, a factory built on
// that manager, and four opened profiles. GetTransform takes the destination first and the source
// second, which is easy to misread in the calls that follow.
class TransformFactoryTest : public CMSManagerTest
{
protected:
    void SetUp() override
    {
        // The base must run first, because the profiles directory and the manager used in the next
        // lines come from it.
        CMSManagerTest::SetUp();
        cmstest::write_file(profiles + "/otherpress.icc",
                            cmstest::read_file(cmstest::gs_profile("ps_cmyk.icc")));
        cmstest::write_file(profiles + "/rgb.icc",
                            cmstest::read_file(cmstest::gs_profile("default_rgb.icc")));
        cmstest::write_file(profiles + "/lablink.icc", make_lab_link());
        factory.reset(new TransformFactory(manager.get()));
        srgb.reset(new CMSProfile(IS_TYPE_RGB));
        press.reset(Open("vendor/press.icc"));
        wide.reset(Open("wide.icc"));
        link.reset(Open("link.icc"));
    }
    void TearDown() override
    {
        // The factory was given the manager as a raw pointer, so it is destroyed before the base
        // class tears down.
        factory.reset();
        CMSManagerTest::TearDown();
    }
    // Returns a new object that the caller owns; the callers here put it straight into a
    // unique_ptr.
    CMSProfile *Open(const std::string &name)
    {
        return new CMSProfile((profiles + "/" + name).c_str());
    }
    // Asks the cache by key: source digest, destination digest, intent, proof flag, proof intent
    // and an optional middle profile. The source comes first here, the reverse of GetTransform.
    // Comparing the result with a transform obtained earlier shows under which key that transform
    // was filed.
    RefCountPointer<CMSTransform> Find(CMSProfile *src, CMSProfile *dst, int intent, bool proof,
                                       int proofintent, CMSProfile *via = nullptr)
    {
        return factory->FindTransform(*src->GetMD5(), *dst->GetMD5(), intent, proof, proofintent,
                                      via ? via->GetMD5() : nullptr);
    }
    std::unique_ptr<TransformFactory> factory;
    std::unique_ptr<CMSProfile> srgb, press, wide, link;
};

} // namespace

TEST_F(TransformFactoryTest, IdenticalProfilesNeedNoTransform)
{
    // The built-in sRGB profile written to a file with another creation date and ID.
    std::unique_ptr<BinaryBlob> blob(srgb->GetBlob());
    std::vector<unsigned char> bytes(static_cast<unsigned char *>(blob->GetPointer()),
                                     static_cast<unsigned char *>(blob->GetPointer()) +
                                         blob->GetSize());
    // Bytes 24 to 35 of an ICC header hold the creation date. XOR with a nonzero value changes all
    // twelve whatever they held, so the file differs from the built-in profile while its colour
    // data stays the same.
    for (int i = 24; i < 36; ++i)
        bytes[size_t(i)] ^= 0x5a;
    cmstest::write_file(tmp.file("copy.icc"), bytes);
    std::unique_ptr<CMSProfile> copy(new CMSProfile(tmp.file("copy.icc").c_str()));

    // The capture must exist before the request, since the messages checked below are logged while
    // GetTransform runs.
    LogCapture log(4);
    RefCountPointer<CMSTransform> t = factory->GetTransform(copy.get(), srgb.get(), 0);
    ASSERT_TRUE(t);
    // Identical profiles give a NullCMSTransform, not an empty pointer, so a caller can tell
    // "nothing to do" from "no transform could be made". The count below shows that it is not
    // cached either.
    EXPECT_NE(nullptr, dynamic_cast<NullCMSTransform *>(t.get()));
    EXPECT_EQ(IS_TYPE_RGB, t->GetOutputColourSpace());
    EXPECT_EQ(0, factory->CountCachedTransforms());
    EXPECT_TRUE(log.Contains("Source and target profiles are identical - no need to transform\n"));
    EXPECT_TRUE(log.Contains("Destination profile (" + tmp.file("copy.icc") + ")has hash: " +
                             copy->GetMD5()->GetPrintableDigest() + "\n"));
}

TEST_F(TransformFactoryTest, RepeatedRequestsComeFromTheCacheAndIntentsArePartOfTheKey)
{
    RefCountPointer<CMSTransform> perceptual = factory->GetTransform(press.get(), srgb.get(), 0);
    ASSERT_TRUE(perceptual);
    // With press as destination and sRGB as source, the input is RGB and the output CMYK.
    EXPECT_EQ(IS_TYPE_RGB, perceptual->GetInputColourSpace());
    EXPECT_EQ(IS_TYPE_CMYK, perceptual->GetOutputColourSpace());
    EXPECT_EQ(perceptual.get(), factory->GetTransform(press.get(), srgb.get(), 0).get());
    // Role 6 names the same press profile, so the same cached transform answers.
    EXPECT_EQ(perceptual.get(), factory->GetTransform(CM_ROLE_DEFAULTCMYK, srgb.get(), 0).get());
    EXPECT_EQ(1, factory->CountCachedTransforms());

    // The earlier pointer is still held, so a different address really means a different object
    // and not a freed one whose memory was used again.
    RefCountPointer<CMSTransform> relative = factory->GetTransform(press.get(), srgb.get(), 1);
    EXPECT_NE(perceptual.get(), relative.get());

    // Intent -1 takes the RenderingIntent setting. The result is filed under the resolved value 3,
    // which is why both the direct lookup and an explicit request for 3 return the same object.
    manager->SetInt("RenderingIntent", 3);
    RefCountPointer<CMSTransform> configured = factory->GetTransform(press.get(), srgb.get(), -1);
    EXPECT_EQ(configured.get(), Find(srgb.get(), press.get(), 3, false, -1).get());
    EXPECT_EQ(configured.get(), factory->GetTransform(press.get(), srgb.get(), 3).get());
    // When the setting is -1 as well, the request ends at intent 0 and finds the first transform
    // again.
    manager->SetInt("RenderingIntent", -1);
    EXPECT_EQ(perceptual.get(), factory->GetTransform(press.get(), srgb.get(), -1).get());
    // Three entries for intents 0, 1 and 3. The two requests with -1 added no key of their own.
    EXPECT_EQ(3, factory->CountCachedTransforms());
}

TEST_F(TransformFactoryTest, DeviceLinksAloneAndInChains)
{
    // The source is the default RGB profile: the link is used alone.
    RefCountPointer<CMSTransform> alone = factory->GetTransform(link.get(), srgb.get(), 0);
    ASSERT_TRUE(alone);
    EXPECT_EQ(IS_TYPE_RGB, alone->GetInputColourSpace());
    EXPECT_EQ(IS_TYPE_CMYK, alone->GetOutputColourSpace());
    // A link used alone is filed with its own digest as both source and destination and with no
    // middle profile. The source that was asked for is not in the key, so a null source reaches
    // the same entry.
    EXPECT_EQ(alone.get(), Find(link.get(), link.get(), 0, false, -1).get());
    EXPECT_EQ(alone.get(), factory->GetTransform(link.get(), nullptr, 0).get());

    // Another RGB source goes through the default RGB profile into the link.
    RefCountPointer<CMSTransform> chain = factory->GetTransform(link.get(), wide.get(), 0);
    ASSERT_TRUE(chain);
    EXPECT_NE(alone.get(), chain.get());
    EXPECT_EQ(IS_TYPE_CMYK, chain->GetOutputColourSpace());
    // The chain's key names the real source, the link, and the default RGB profile as the middle,
    // here the built-in sRGB.
    EXPECT_EQ(chain.get(), Find(wide.get(), link.get(), 0, false, -1, srgb.get()).get());
    EXPECT_EQ(chain.get(), factory->GetTransform(link.get(), wide.get(), 0).get());

    // A new default RGB profile is a new middle of the chain, never the old transform.
    manager->SetString("DefaultRGBProfile", "rgb.icc");
    RefCountPointer<CMSTransform> rechained = factory->GetTransform(link.get(), wide.get(), 0);
    EXPECT_NE(chain.get(), rechained.get());
    // And a source equal to the new default uses the link alone.
    manager->SetString("DefaultRGBProfile", "wide.icc");
    // The wide profile now equals the default for the link's input space, so the chain is not
    // needed and the entry made at the start of the test answers.
    EXPECT_EQ(alone.get(), factory->GetTransform(link.get(), wide.get(), 0).get());
}

TEST_F(TransformFactoryTest, LinkFromASpaceWithoutDefaultProfile)
{
    std::unique_ptr<CMSProfile> lablink(Open("lablink.icc"));
    EXPECT_EQ("Image colourspace not yet handled...",
              thrown([&] { factory->GetTransform(lablink.get(), srgb.get(), 0); }));
    // Without a source there is no chain to build, so no default Lab profile is looked for and the
    // link works alone.
    RefCountPointer<CMSTransform> alone = factory->GetTransform(lablink.get(), nullptr, 0);
    ASSERT_TRUE(alone);
    EXPECT_EQ(IS_TYPE_LAB, alone->GetInputColourSpace());
    // The request by image type drops the message and gives nothing.
    manager->SetString("DefaultCMYKProfile", "lablink.icc");
    EXPECT_FALSE(factory->GetTransform(CM_ROLE_DEFAULTCMYK, int(IS_TYPE_RGB), 0));
    EXPECT_EQ("Image colourspace not yet handled...",
              thrown([&] { factory->GetTransform(CM_ROLE_DEFAULTCMYK, srgb.get(), 0); }));
}

TEST_F(TransformFactoryTest, MonitorRoleSoftProofsThePrinter)
{
    manager->SetString("PrinterProfile", "press.icc");
    manager->SetInt("PrinterProfileActive", 1);
    // No system monitor profile: the monitor role gives the built-in sRGB.
    struct { int mode; int proofintent; } cases[] = {{1, 4}, {2, 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Mode 1 has to end at proof intent 4 and mode 2 at proof intent 1; the lookup below finds
        // the transform only if the mode was translated that way.
        manager->SetInt("ProofMode", c.mode);
        RefCountPointer<CMSTransform> t = factory->GetTransform(CM_ROLE_MONITOR, press.get(), 0);
        ASSERT_TRUE(t);
        EXPECT_NE(nullptr, dynamic_cast<CMSProofingTransform *>(t.get()));
        EXPECT_EQ(IS_TYPE_CMYK, t->GetInputColourSpace());
        EXPECT_EQ(IS_TYPE_RGB, t->GetOutputColourSpace());
        // The image source and the printer are both the press profile here, so its digest appears
        // twice in the key: as source and as the middle, which for a proof is the printer profile.
        EXPECT_EQ(t.get(), Find(press.get(), srgb.get(), 0, true, c.proofintent, press.get()).get());
    }

    // Another printer profile must not be answered with the old proof.
    manager->SetInt("ProofMode", 1);
    RefCountPointer<CMSTransform> before = factory->GetTransform(CM_ROLE_MONITOR, press.get(), 0);
    manager->SetString("PrinterProfile", "otherpress.icc");
    RefCountPointer<CMSTransform> after = factory->GetTransform(CM_ROLE_MONITOR, press.get(), 0);
    ASSERT_TRUE(after);
    EXPECT_NE(before.get(), after.get());

    manager->SetInt("ProofMode", 0);
    RefCountPointer<CMSTransform> plain = factory->GetTransform(CM_ROLE_MONITOR, press.get(), 0);
    ASSERT_TRUE(plain);
    // With mode 0 the monitor role still gets a transform, but an ordinary one. It is kept for the
    // comparison with the display role below.
    EXPECT_EQ(nullptr, dynamic_cast<CMSProofingTransform *>(plain.get()));
    // The display role never proofs.
    manager->SetInt("ProofMode", 1);
    EXPECT_EQ(plain.get(), factory->GetTransform(CM_ROLE_DISPLAY, press.get(), 0).get());

    // A mode other than 0, 1 and 2 gives an empty result rather than falling back to the plain
    // transform.
    manager->SetInt("ProofMode", 3);
    EXPECT_FALSE(factory->GetTransform(CM_ROLE_MONITOR, press.get(), 0));
    manager->SetInt("ProofMode", 2);
    // PrinterProfile still names a file; switching its Active flag off is enough to leave the
    // proof without a printer, and the request then comes back empty instead of unproofed.
    manager->SetInt("PrinterProfileActive", 0);
    EXPECT_FALSE(factory->GetTransform(CM_ROLE_MONITOR, press.get(), 0));
}

TEST_F(TransformFactoryTest, ProofingRequestsDirectly)
{
    // A null proof profile throws, whereas a null source or destination, tested at the end, gives
    // an empty pointer.
    EXPECT_EQ("No Proof profile provided!", thrown([&] {
                  factory->GetProofingTransform(srgb.get(), press.get(), nullptr, 0, 4);
              }));
    // Proof intent -1 means absolute colorimetric. The request logs nothing but the cache walk.
    LogCapture log(4);
    RefCountPointer<CMSTransform> t =
        factory->GetProofingTransform(srgb.get(), press.get(), press.get(), 0, -1);
    EXPECT_FALSE(log.Contains("No suitable cached transform")) << log.Text();
    EXPECT_EQ(t.get(), Find(press.get(), srgb.get(), 0, true, 4, press.get()).get());
    // A link destination with its own input space's default as source asks for the link
    // proofed alone, which lcms 2 refuses: the failure reaches the caller, nothing is cached.
    int cached = factory->CountCachedTransforms();
    EXPECT_EQ("Can't create colour transform", thrown([&] {
                  factory->GetProofingTransform(link.get(), srgb.get(), press.get(), 0, 1);
              }));
    EXPECT_EQ(cached, factory->CountCachedTransforms());
    // Another source goes through its default profile into the link, without the proof.
    RefCountPointer<CMSTransform> chained =
        factory->GetProofingTransform(link.get(), wide.get(), press.get(), 0, 1);
    ASSERT_TRUE(chained);
    EXPECT_EQ(nullptr, dynamic_cast<CMSProofingTransform *>(chained.get()));
    // The proof flag and proof intent stay in the key although the result is not a proofing
    // transform. The middle is the default RGB profile of the chain, not the press profile passed
    // as proof.
    EXPECT_EQ(chained.get(), Find(wide.get(), link.get(), 0, true, 1, srgb.get()).get());
    EXPECT_FALSE(factory->GetProofingTransform(nullptr, srgb.get(), press.get(), 0, 1));
    EXPECT_FALSE(factory->GetProofingTransform(press.get(), nullptr, press.get(), 0, 1));
}

TEST_F(TransformFactoryTest, MissingProfilesGiveNoTransform)
{
    EXPECT_FALSE(factory->GetTransform(CM_ROLE_PRINTER, srgb.get(), 0));
    // The cast picks the profile overload; a bare nullptr would also fit the overload that takes
    // an image.
    EXPECT_FALSE(factory->GetTransform(CM_ROLE_DEFAULTCMYK, static_cast<CMSProfile *>(nullptr), 0));
    EXPECT_FALSE(factory->GetTransform(nullptr, srgb.get(), 0));
    EXPECT_FALSE(factory->GetTransform(press.get(), nullptr, 0));
    manager->SetString("DefaultCMYKProfile", "nowhere.icc");
    EXPECT_FALSE(factory->GetTransform(CM_ROLE_DEFAULTCMYK, srgb.get(), 0));

    // Switching the CMYK default off leaves a CMYK image type without a source profile, which is
    // logged and answered with an empty result.
    manager->SetInt("DefaultCMYKProfileActive", 0);
    LogCapture log(4);
    EXPECT_FALSE(factory->GetTransform(CM_ROLE_DEFAULTRGB, int(IS_TYPE_CMYK), 0));
    EXPECT_TRUE(log.Contains("Unable to open default profile\n"));
    // An image type that has no default at all throws instead, even through the overload by type.
    EXPECT_EQ("Image colourspace not yet handled...",
              thrown([&] { factory->GetTransform(CM_ROLE_DEFAULTRGB, int(IS_TYPE_LAB), 0); }));
    // None of the failed requests above left anything in the cache.
    EXPECT_EQ(0, factory->CountCachedTransforms());
}

TEST_F(TransformFactoryTest, ImagesUseTheirEmbeddedProfileElseTheirTypeDefault)
{
    // An RGBA image without an embedded profile must get the very transform made for plain RGB:
    // the alpha channel plays no part in choosing the default.
    std::unique_ptr<TestSource> plain(TestSource::Constant(2, 2, IS_TYPE_RGBA, {0, 0, 0, 65535}));
    RefCountPointer<CMSTransform> bytype =
        factory->GetTransform(CM_ROLE_DEFAULTCMYK, int(IS_TYPE_RGB), 0);
    ASSERT_TRUE(bytype);
    EXPECT_EQ(bytype.get(), factory->GetTransform(CM_ROLE_DEFAULTCMYK, plain.get(), 0).get());

    std::unique_ptr<TestSource> tagged(TestSource::Constant(2, 2, IS_TYPE_RGB, {0, 0, 0}));
    // The image gets a profile object of its own; passing wide.get() would hand over one that the
    // fixture's unique_ptr already owns.
    tagged->SetEmbeddedProfile(new CMSProfile((profiles + "/wide.icc").c_str()));
    RefCountPointer<CMSTransform> embedded =
        factory->GetTransform(CM_ROLE_DEFAULTCMYK, tagged.get(), 0);
    ASSERT_TRUE(embedded);
    EXPECT_NE(bytype.get(), embedded.get());
    EXPECT_EQ(embedded.get(), Find(wide.get(), press.get(), 0, false, -1).get());
}

namespace {

// Runs on the worker's thread and reports back through two atomics owned by the test, which must
// therefore outlive the job.
class FactoryJob : public Job
{
public:
    FactoryJob(std::atomic<TransformFactory *> &f, std::atomic<bool> &built)
        : Job("factory"), seen(f), madeone(built)
    {
    }
    void Run(Worker *worker) override
    {
        // Gives null for any other kind of worker. In that case seen stays null, the test waits
        // out its limit and the assertion there fails.
        CMTransformWorker *w = dynamic_cast<CMTransformWorker *>(worker);
        TransformFactory *f = w ? w->GetTransformFactory() : nullptr;
        if (f) {
            RefCountPointer<CMSTransform> t = f->GetTransform(CM_ROLE_DEFAULTCMYK, int(IS_TYPE_RGB), 0);
            madeone = bool(t);
        }
        // Stored last, because the test waits on it: once it is set, madeone has its final value
        // and the job has already dropped its reference to the transform.
        seen = f;
    }
    std::atomic<TransformFactory *> &seen;
    std::atomic<bool> &madeone;
};

} // namespace

TEST_F(TransformFactoryTest, WorkerJobsUseTheWorkersOwnFactory)
{
    std::atomic<TransformFactory *> seen(nullptr);
    std::atomic<bool> built(false);
    // Declared after the atomics and before the worker, so the worker goes first, then the
    // dispatcher, and last the atomics the job writes to.
    JobDispatcher dispatcher(0);
    {
        CMTransformWorker worker(&dispatcher, manager.get());
        dispatcher.AddJob(new FactoryJob(seen, built));
        // Waits at least 10 seconds (5000 times 2 ms) before giving up, and stops as soon as the
        // job has stored its factory.
        for (int i = 0; i < 5000 && !seen; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(worker.GetTransformFactory(), seen.load());
        EXPECT_NE(factory.get(), seen.load());
        EXPECT_TRUE(built);
        // The job's single transform sits in the worker's cache and the test's own factory stays
        // empty, so the two share no entries.
        EXPECT_EQ(1, worker.GetTransformFactory()->CountCachedTransforms());
        EXPECT_EQ(0, factory->CountCachedTransforms());
    }
}
