// The preview's conversion to the display as a table. A duotone pixel has two degrees of
// freedom only, its colour-ink amount and its black amount, so the ink stage and the colour
// transform to the display run once for each node of a grid over the two amounts, and each
// pixel is interpolated from its four nodes. Serves the coarse preview, the full-resolution
// preview and the batch screen proof.
#ifndef INKPAIR_DISPLAYTABLE_H
#define INKPAIR_DISPLAYTABLE_H

#include <cstdint>
#include <memory>
#include <vector>
#include "cms/cmstransform.h"
#include "imagesource/imagesource.h"
#include "support/refcountptr.h"

class DuoToneSettings;
class InkPair;
class TransformFactory;

class DisplayTable
{
public:
    // Nodes per amount; node i stands for the amount i * 257, the 8-bit levels.
    enum { NODES = 256 };

    // Pushes the grid through the very ink stage BuildDuoTone builds from settings and
    // through ConvertToDisplay with factory (the application's when null), so the table
    // shows whatever those honour. Returns reuse instead when it was made from the same ink
    // values and the same display transform. Throws what the builders throw.
    static std::shared_ptr<const DisplayTable> Make(InkPair &app, DuoToneSettings &settings,
                                                    TransformFactory *factory = nullptr,
                                                    std::shared_ptr<const DisplayTable> reuse
                                                    = nullptr);

    // Display RGB for count pixels of (colour, black) amounts, stride samples apart; each
    // result is a multiple of 257, the 8-bit value the interpolation rounds to.
    void Lookup(const ISDataType *amounts, int stride, ISDataType *rgb, int count) const;
    // For tests: vectors false takes the plain loop that the vector one must equal.
    void Lookup(const ISDataType *amounts, int stride, ISDataType *rgb, int count,
                bool vectors) const;
    // The same as 8-bit levels (the samples Lookup gives, divided by 257).
    void LookupBytes(const ISDataType *amounts, int stride, unsigned char *rgb, int count) const;
private:
    DisplayTable() = default;
    // Proof mode 3: the overprint model over the grid, through the display profile. True,
    // with nothing filled, when reuse shows the same already.
    bool FillInksOnPaper(InkPair &app, const DuoToneSettings &settings,
                         const DisplayTable *reuse);
    template <class Out>
    void LookupInto(const ISDataType *amounts, int stride, Out *rgb, int count,
                    bool vectors) const;
    // NODES x NODES x 3, black major, in 8-bit levels with 8 bits of fraction, so that the
    // interpolation needs shifts only.
    std::vector<uint16_t> rgb;
    std::vector<ISDataType> cmyk; // what the ink stage made of the nodes
    RefCountPointer<CMSTransform> transform;
    std::vector<double> model; // what an inks-on-paper table was made from
};

// Display RGB from the two amounts of its upstream (which it owns) through a table.
class ImageSource_DisplayTable : public ImageSource
{
public:
    ImageSource_DisplayTable(ImageSource *upstream, std::shared_ptr<const DisplayTable> table);
    ~ImageSource_DisplayTable() override;
    ISDataType *GetRow(int row) override;
private:
    ImageSource *source;
    std::shared_ptr<const DisplayTable> table;
};

// The chain's first part: the two amounts (colour, black) that the table takes. Takes the
// source as BuildDuoTone does.
ImageSource *BuildAmountsChain(InkPair &app, ImageSource *source, DuoToneSettings &settings,
                               TransformFactory *factory = nullptr);

// The preview chain: the duotone stages of BuildDuoTone up to the two amounts, then the
// table in place of the ink stage and the display conversion. Takes the source as
// BuildDuoTone does (on a throw it stays the caller's). The settings are used while building
// only.
ImageSource *BuildPreviewChain(InkPair &app, ImageSource *source, DuoToneSettings &settings,
                               std::shared_ptr<const DisplayTable> table,
                               TransformFactory *factory = nullptr);

#endif
