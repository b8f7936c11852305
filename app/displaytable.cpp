// Filling the display table through the chain's own stages, and interpolating in it.
#include "app/displaytable.h"

#include <cstring>

#include <cstdint>
#include <memory>
#include "app/inkpair.h"
#include "cms/imagesource_cms.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "support/debug.h"
#include "support/i18n.h"

namespace
{

const int nodes = DisplayTable::NODES;

// Stands in for an image while BuildDuoTone builds its stages; never read.
class ImageSource_Blank : public ImageSource
{
public:
    ImageSource_Blank(int w, int h) : ImageSource(w, h, IS_TYPE_RGB) { MakeRowBuffer(); }
    ISDataType *GetRow(int) override { return rowbuffer; }
};

// Every node of the grid: row j holds the black amount j * 257, column i the colour amount
// i * 257.
class ImageSource_Nodes : public ImageSource
{
public:
    ImageSource_Nodes() : ImageSource(nodes, nodes, IS_TYPE_DEVICEN)
    {
        samplesperpixel = 2;
        randomaccess = true;
        MakeRowBuffer();
    }
    ISDataType *GetRow(int row) override
    {
        if (row == currentrow)
            return rowbuffer;
        for (int i = 0; i < nodes; ++i) {
            rowbuffer[2 * i] = ISDataType(i * 257);
            rowbuffer[2 * i + 1] = ISDataType(row * 257);
        }
        currentrow = row;
        return rowbuffer;
    }
};

}

std::shared_ptr<const DisplayTable> DisplayTable::Make(InkPair &app, DuoToneSettings &settings,
                                                       TransformFactory *factory,
                                                       std::shared_ptr<const DisplayTable> reuse)
{
    std::unique_ptr<ImageSource> blank(new ImageSource_Blank(nodes, nodes));
    std::unique_ptr<ImageSource_DuoToneToCMYK> stage(
        app.BuildDuoTone(blank.get(), settings, factory));
    blank.release();
    delete stage->ReplaceUpstream(new ImageSource_Nodes);

    std::shared_ptr<DisplayTable> table(new DisplayTable);
    table->cmyk.resize(size_t(nodes) * nodes * 4);
    for (int j = 0; j < nodes; ++j) {
        const ISDataType *row = stage->GetRow(j);
        std::copy(row, row + nodes * 4, &table->cmyk[size_t(j) * nodes * 4]);
    }

    std::unique_ptr<ImageSource> display(app.ConvertToDisplay(stage.get(), factory));
    stage.release();
    if (ImageSource_CMS *cms = dynamic_cast<ImageSource_CMS *>(display.get()))
        table->transform = cms->GetTransform();
    if (reuse && table->transform && reuse->transform == table->transform &&
        reuse->cmyk == table->cmyk)
        return reuse;
    if (STRIP_ALPHA(display->type) != IS_TYPE_RGB || display->samplesperpixel < 3)
        throw N_("Conversion to RGB failed - check ICC profiles.");

    // One sample more: the lookup reads four samples at a time, the last node's too.
    table->rgb.resize(size_t(nodes) * nodes * 3 + 1);
    int spp = display->samplesperpixel;
    for (int j = 0; j < nodes; ++j) {
        const ISDataType *row = display->GetRow(j);
        uint16_t *to = &table->rgb[size_t(j) * nodes * 3];
        for (int i = 0; i < nodes; ++i)
            for (int c = 0; c < 3; ++c)
                to[i * 3 + c] = uint16_t((uint32_t(row[i * spp + c]) * 65280 + 32767) / 65535);
    }
    Debug[4] << "DisplayTable: filled " << nodes << " x " << nodes << " nodes" << std::endl;
    return table;
}

namespace
{

// The amount i * 257 + f lies f/257 of the way from node i to the next: the node and the
// weight of the next (0..256).
inline void split(uint32_t amount, uint32_t &node, uint32_t &weight)
{
    node = amount / 257;
    weight = ((amount - node * 257) * 256 + 128) / 257;
}

// One node's three samples (and one of the next node, unused) in one load.
inline uint64_t node_at(const uint16_t *t, uint32_t offset)
{
    uint64_t q;
    memcpy(&q, t + offset, sizeof(q));
    return q;
}

inline uint32_t blend(uint64_t p00, uint64_t p10, uint64_t p01, uint64_t p11, int shift,
                      uint32_t wa, uint32_t wb)
{
    uint32_t a00 = uint32_t(p00 >> shift) & 0xFFFF, a10 = uint32_t(p10 >> shift) & 0xFFFF;
    uint32_t a01 = uint32_t(p01 >> shift) & 0xFFFF, a11 = uint32_t(p11 >> shift) & 0xFFFF;
    uint32_t top = a00 * (256 - wa) + a10 * wa;
    uint32_t bottom = a01 * (256 - wa) + a11 * wa;
    // At most 65280 * 65536: 32 bits suffice; rounded to 8 bits, widened again.
    uint32_t v = top * (256 - wb) + bottom * wb;
    return ((v + (1u << 23)) >> 24) * 257;
}

}

void DisplayTable::Lookup(const ISDataType *amounts, int stride, ISDataType *out,
                          int count) const
{
    const uint16_t *t = rgb.data();
    const uint32_t last = nodes - 1;
    for (int x = 0; x < count; ++x, amounts += stride, out += 3) {
        uint32_t ia, wa, ib, wb;
        split(amounts[0], ia, wa);
        split(amounts[1], ib, wb);
        // The last node has no successor, but there the weight is always 0.
        uint32_t na = ia < last ? 3 : 0;
        uint32_t nb = ib < last ? nodes * 3 : 0;
        uint32_t at = (ib * nodes + ia) * 3;
        uint64_t p00 = node_at(t, at), p10 = node_at(t, at + na);
        uint64_t p01 = node_at(t, at + nb), p11 = node_at(t, at + nb + na);
        out[0] = ISDataType(blend(p00, p10, p01, p11, 0, wa, wb));
        out[1] = ISDataType(blend(p00, p10, p01, p11, 16, wa, wb));
        out[2] = ISDataType(blend(p00, p10, p01, p11, 32, wa, wb));
    }
}

ImageSource_DisplayTable::ImageSource_DisplayTable(ImageSource *upstream,
                                                   std::shared_ptr<const DisplayTable> t)
    : ImageSource(upstream), source(upstream), table(t)
{
    if (!table)
        throw N_("ImageSource_DisplayTable: no table");
    if (upstream->samplesperpixel < 2)
        throw N_("DuoToneToCMYK needs two samples per pixel!");
    type = IS_TYPE_RGB;
    samplesperpixel = 3;
    embeddedprofile = nullptr;
    MakeRowBuffer();
}

ImageSource_DisplayTable::~ImageSource_DisplayTable()
{
    delete source;
}

ISDataType *ImageSource_DisplayTable::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    table->Lookup(source->GetRow(row), source->samplesperpixel, rowbuffer, width);
    currentrow = row;
    return rowbuffer;
}

ImageSource *BuildPreviewChain(InkPair &app, ImageSource *source, DuoToneSettings &settings,
                               std::shared_ptr<const DisplayTable> table,
                               TransformFactory *factory)
{
    if (!table)
        throw N_("ImageSource_DisplayTable: no table");
    std::unique_ptr<ImageSource_DuoToneToCMYK> stage(app.BuildDuoTone(source, settings, factory));
    // The amounts go to the table; the ink stage itself only went into filling it.
    std::unique_ptr<ImageSource> amounts(stage->ReplaceUpstream(nullptr));
    stage.reset();
    ImageSource *result = new ImageSource_DisplayTable(amounts.get(), table);
    amounts.release();
    return result;
}
