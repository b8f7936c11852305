// The pointer's ink readout: one pixel of amounts through ImageSource_DuoToneToCMYK.
#include "app/inkreadout.h"

#include <memory>
#include <glib.h>
#include "app/inkpair.h"
#include "imagesource/cachedimage.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/inkamounts.h"
#include "support/i18n.h"

namespace
{

// A single pixel of two ink amounts.
class ImageSource_Amounts : public ImageSource
{
public:
    // Both writes into rowbuffer have to come after MakeRowBuffer, which sets that buffer up.
    ImageSource_Amounts(int colour, int grey) : ImageSource(1, 1, IS_TYPE_DEVICEN)
    {
        samplesperpixel = 2;
        randomaccess = true;
        MakeRowBuffer();
        // Amounts are on the 0 to 65535 scale that percent divides by; no range check is made
        // here.
        rowbuffer[0] = ISDataType(colour);
        rowbuffer[1] = ISDataType(grey);
        currentrow = 0;
    }
    // The row number is ignored: there is one row, filled once by the constructor.
    ISDataType *GetRow(int) override { return rowbuffer; }
};

// Adding 0.5 before the cut to int rounds to the nearest percent: 327 gives 0.499 and so 0, 328
// gives 0.5005 and so 1.
int percent(int sample)
{
    return int((sample * 100.0) / 65535.0 + 0.5);
}

}

InkReadout inkreadout_from_amounts(int colour, int grey, const DuoToneSettings &settings)
{
    // The changes go into a copy, so the caller's settings keep their own colour and plate.
    DuoToneSettings written(settings);
    written.NormaliseColour();
    written.SetPlate(DUOTONE_PLATE_BOTH);
    ImageSource_DuoToneToCMYK cmyk(new ImageSource_Amounts(colour, grey), written);
    const ISDataType *p = cmyk.GetRow(0);
    InkReadout r;
    r.black = percent(p[3]);
    // The ink's tint is read from the amount that went in, because the CMYK result has no channel
    // for it.
    r.ink = percent(colour);
    // Summed first and rounded once: four samples of 328 give 2, where four rounded percents would
    // add up to 4.
    r.total = int((double(p[0]) + p[1] + p[2] + p[3]) * 100.0 / 65535.0 + 0.5);
    return r;
}

InkReadout inkreadout_of_pixel(InkPair *app, ImageSource *pixel, const DuoToneSettings &settings)
{
    // Holds the pixel while the chain is built, so that it is freed if BuildDuoTone throws; after
    // that the chain has it.
    std::unique_ptr<ImageSource> source(pixel);
    DuoToneSettings written(settings);
    written.NormaliseColour();
    written.SetPlate(DUOTONE_PLATE_BOTH);
    std::unique_ptr<ImageSource_DuoToneToCMYK> chain(app->BuildDuoTone(source.get(), written));
    source.release();
    InkAmounts amounts(1, 1);
    // The tap must be set before GetRow, and the amounts read after it, since computing the row is
    // what fills them.
    chain->SetAmountTap(&amounts);
    const ISDataType *p = chain->GetRow(0);
    int colour = 0, grey = 0;
    amounts.GetAmounts(0, 0, colour, grey);
    InkReadout r;
    r.black = percent(p[3]);
    r.ink = percent(colour);
    r.total = int((double(p[0]) + p[1] + p[2] + p[3]) * 100.0 / 65535.0 + 0.5);
    return r;
}

InkAmounts *inkreadout_amounts_of(InkPair *app, CachedImage *image,
                                  const DuoToneSettings &settings)
{
    // Unlike the two readouts above, this passes the colour and plate on as they are set.
    DuoToneSettings copy(settings);
    std::unique_ptr<ImageSource> source(image->GetImageSource());
    std::unique_ptr<ImageSource_DuoToneToCMYK> chain(app->BuildDuoTone(source.get(), copy));
    source.release();
    std::unique_ptr<InkAmounts> amounts(new InkAmounts(chain->width, chain->height));
    chain->SetAmountTap(amounts.get());
    // The rows are fetched only for what the tap records; the CMYK they return is dropped.
    for (int row = 0; row < chain->height; ++row)
        chain->GetRow(row);
    return amounts.release();
}

std::string inkreadout_text(const InkReadout &r)
{
    // A translation has to keep the three numbers in this order.
    gchar *text = g_strdup_printf(_("Black %d %%  Ink %d %%  Total %d %%"), r.black, r.ink,
                                  r.total);
    std::string result(text);
    g_free(text);
    return result;
}
