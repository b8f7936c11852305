// The pointer's ink readout through a kept one-pixel duotone chain.
#include "app/window/inkreadout.h"

#include <cstring>
#include <glib.h>
#include "engine/inkpair.h"
#include "cms/cmsprofile.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "support/i18n.h"

// One pixel, set before each read. Every read asks for a new row, so no stage answers from
// the row it holds.
class InkProbe::Probe : public ImageSource
{
public:
    // An image one pixel wide and 2^30 rows high, which gives Read() a long run of row numbers to
    // step through. The sample count is set before the row buffer is made, as Set() copies that
    // many samples into it.
    Probe(int type, int spp, RefCountPointer<CMSProfile> profile)
        : ImageSource(1, 1 << 30, type)
    {
        samplesperpixel = spp;
        randomaccess = true;
        SetEmbeddedProfile(profile);
        MakeRowBuffer();
    }
    void Set(const ISDataType *samples)
    {
        memcpy(rowbuffer, samples, size_t(samplesperpixel) * sizeof(ISDataType));
    }
    ISDataType *GetRow(int row) override
    {
        currentrow = row;
        return rowbuffer;
    }
};

// Passes the two ink amounts on and keeps the last pixel's.
class InkProbe::Tap : public ImageSource
{
public:
    // Takes ownership of upstream and deletes it with itself.
    explicit Tap(ImageSource *upstream) : ImageSource(upstream), source(upstream) {}
    ~Tap() override { delete source; }
    ISDataType *GetRow(int row) override
    {
        ISDataType *r = source->GetRow(row);
        colour = r[0];
        grey = r[1];
        return r;
    }
    int colour = 0, grey = 0;
private:
    ImageSource *source;
};

namespace
{

// Rounds to the nearest whole percent. It takes a double and has no upper limit, as the total adds
// four channels: 4 x 65535 gives 400.
int percent(double sample)
{
    return int(sample * 100.0 / 65535.0 + 0.5);
}

bool same_inks(const DuoToneSettings &a, const DuoToneSettings &b)
{
    // A Lab ink is written as it is, a picked one at full strength.
    if (a.HasInkLab() != b.HasInkLab())
        return false;
    for (int i = 0; i < 4; ++i)
        if (a.GetColour()[i] != b.GetColour()[i] || a.GetBlack()[i] != b.GetBlack()[i])
            return false;
    return true;
}

}

InkProbe::InkProbe()
    : probe(nullptr), tap(nullptr), type(0), samplesperpixel(0), row(0)
{
}

InkProbe::~InkProbe() {}

void InkProbe::Reset()
{
    // The chain owns the probe and the tap, so both pointers are cleared along with it.
    chain.reset();
    probe = nullptr;
    tap = nullptr;
    profile = nullptr;
}

// Compares with the settings as the window had them, not with the normalised copy, which could
// differ from them on every read. The plate is left out because Read() always sets both.
bool InkProbe::Fits(int t, int spp, CMSProfile *p, const DuoToneSettings &s) const
{
    const DuoToneSettings &m = madewith;
    return chain && t == type && spp == samplesperpixel && p == profile.get() &&
           s.GetHueRotation() == m.GetHueRotation() && s.GetGreyGamma() == m.GetGreyGamma() &&
           s.GetGreyContrast() == m.GetGreyContrast() &&
           s.GetColourGamma() == m.GetColourGamma() &&
           s.GetColourContrast() == m.GetColourContrast() && same_inks(s, m) &&
           s.GetBlackCurve() == m.GetBlackCurve() && s.GetColourCurve() == m.GetColourCurve();
}

InkReadout InkProbe::Read(InkPair *app, const ISDataType *samples, int t, int spp,
                          RefCountPointer<CMSProfile> p, const DuoToneSettings &settings)
{
    if (!Fits(t, spp, p.get(), settings)) {
        // The old chain goes first, since it reads its inks from written, which is about to
        // change.
        Reset();
        madewith = settings;
        written = settings;
        written.NormaliseColour();
        written.SetPlate(DUOTONE_PLATE_BOTH);
        std::unique_ptr<Probe> first(new Probe(t, spp, p));
        std::unique_ptr<ImageSource_DuoToneToCMYK> built(app->BuildDuoTone(first.get(), written));
        // From here the chain owns the probe; releasing it prevents a second delete.
        Probe *kept = first.release();
        // The amounts reach the ink stage through the tap.
        std::unique_ptr<ImageSource> amounts(built->ReplaceUpstream(nullptr));
        std::unique_ptr<Tap> between(new Tap(amounts.get()));
        // The tap now deletes the detached stage, so amounts must let go of it.
        amounts.release();
        built->ReplaceUpstream(between.get());
        tap = between.release();
        probe = kept;
        // The chain is stored only once complete. If a step above throws, it stays null and the
        // next read builds again.
        chain = std::move(built);
        type = t;
        samplesperpixel = spp;
        profile = p;
    }
    probe->Set(samples);
    row = (row + 1) % probe->height;
    // Pulling the row also runs the tap, so its amount is read only after this.
    const ISDataType *cmyk = chain->GetRow(row);
    InkReadout r;
    r.black = percent(cmyk[3]);
    r.ink = percent(tap->colour);
    // The sum is rounded once, so it can differ from the rounded parts: four channels of 262 each
    // show 0, their total 2.
    r.total = percent(double(cmyk[0]) + cmyk[1] + cmyk[2] + cmyk[3]);
    return r;
}

std::string inkreadout_text(const InkReadout &r)
{
    gchar *text = g_strdup_printf(_("Black %d %%  Ink %d %%  Total %d %%"), r.black, r.ink,
                                  r.total);
    std::string result(text);
    g_free(text);
    return result;
}
