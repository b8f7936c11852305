// Filling the display table through the chain's own stages, and interpolating in it.
#include "engine/displaytable.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <memory>
#include "engine/inkpair.h"
#include "engine/inksonpaper.h"
#include "cms/cmsprofile.h"
#include "cms/imagesource_cms.h"
#include "cms/md5.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_types.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "support/cpufeatures.h"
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

    if (app.profilemanager.GetInt("ProofMode") == PROOFMODE_INKS_ON_PAPER) {
        // Every control change asks for a table: the same inks on the same paper keep theirs.
        if (table->FillInksOnPaper(app, settings, reuse.get()))
            return reuse;
        return table;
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

bool DisplayTable::FillInksOnPaper(InkPair &app, const DuoToneSettings &settings,
                                   const DisplayTable *reuse)
{
    OverprintModel inks = overprint_model(app, settings);
    int plate = settings.GetPlate();
    auto lab_at = [&](int i, int j, cmsCIELab &to) {
        // A plate view leaves the other ink off the paper, as the ink stage does.
        double colour = plate == DUOTONE_PLATE_BLACK ? 0.0 : i / double(nodes - 1);
        double black = plate == DUOTONE_PLATE_COLOUR ? 0.0 : j / double(nodes - 1);
        double v[3];
        inks.Lab(colour, black, v);
        to.L = v[0];
        to.a = v[1];
        to.b = v[2];
    };

    // The result is a colour of the real world: shown with the proof's intent (relative
    // colorimetric unless set otherwise), the display's white standing for the D50 white.
    std::unique_ptr<CMSProfile> display(app.profilemanager.GetProfile(CM_ROLE_DISPLAY));
    if (!display || display->GetColourSpace() != IS_TYPE_RGB)
        throw N_("Conversion to RGB failed - check ICC profiles.");
    int intent = app.ProofIntent(1);

    // What the table shows: the paper, each ink alone, both and one mid node (every input
    // of the model shows in one of them), the intent and the display profile.
    model.clear();
    const int keys[][2] = {{0, 0}, {nodes - 1, 0}, {0, nodes - 1}, {nodes - 1, nodes - 1},
                           {nodes / 2, nodes / 3}};
    for (const auto &k : keys) {
        cmsCIELab v;
        lab_at(k[0], k[1], v);
        model.insert(model.end(), {v.L, v.a, v.b});
    }
    model.push_back(intent);
    if (MD5 *md5 = display->GetMD5())
        for (int k = 0; k < 16; ++k)
            model.push_back(md5->GetDigest()[k]);
    else
        model.push_back(-1.0); // unknown: never the same
    if (reuse && display->GetMD5() && reuse->model == model && reuse->cmyk == cmyk)
        return true;

    std::vector<cmsCIELab> lab(size_t(nodes) * nodes);
    for (int j = 0; j < nodes; ++j)
        for (int i = 0; i < nodes; ++i)
            lab_at(i, j, lab[size_t(j) * nodes + size_t(i)]);
    cmsUInt32Number lcmsintent = intent == 0 ? INTENT_PERCEPTUAL
                                 : intent == 3 ? INTENT_SATURATION
                                 : intent == 4 ? INTENT_ABSOLUTE_COLORIMETRIC
                                               : INTENT_RELATIVE_COLORIMETRIC;
    cmsUInt32Number flags = intent == 2 ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
    cmsHPROFILE labprofile = cmsCreateLab4Profile(cmsD50_xyY());
    cmsHTRANSFORM transform = labprofile ? cmsCreateTransform(labprofile, TYPE_Lab_DBL,
                                                              display->GetHandle(), TYPE_RGB_16,
                                                              lcmsintent, flags)
                                         : nullptr;
    if (labprofile)
        cmsCloseProfile(labprofile);
    if (!transform)
        throw N_("Conversion to RGB failed - check ICC profiles.");
    std::vector<cmsUInt16Number> out(lab.size() * 3);
    cmsDoTransform(transform, lab.data(), out.data(), cmsUInt32Number(lab.size()));
    cmsDeleteTransform(transform);

    rgb.resize(size_t(nodes) * nodes * 3 + 1);
    for (size_t n = 0; n < out.size(); ++n)
        rgb[n] = uint16_t((uint32_t(out[n]) * 65280 + 32767) / 65535);
    Debug[4] << "DisplayTable: inks on paper, " << nodes << " x " << nodes << " nodes" << std::endl;
    return false;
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
    return (v + (1u << 23)) >> 24;
}

#if defined(__x86_64__)
// Eight pixels at a time: the nodes gathered, the same integer steps in vector lanes (the
// divisions by 257 are multiplications that give the same quotients for every amount).
// Amounts two samples apart only, as the preview chain gives them; returns the pixels done.
template <class Out>
__attribute__((target("avx2"))) int lookup_avx2(const uint16_t *t, const ISDataType *amounts,
                                                 Out *out, int count)
{
    const __m256i low = _mm256_set1_epi32(0xFFFF), m257 = _mm256_set1_epi32(65281);
    const __m256i full = _mm256_set1_epi32(256), half = _mm256_set1_epi32(1 << 23);
    const __m256i lastnode = _mm256_set1_epi32(nodes - 1);
    const __m256i three = _mm256_set1_epi32(3), rowstep = _mm256_set1_epi32(nodes * 3);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256i pair = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(amounts + 2 * x));
        __m256i a = _mm256_and_si256(pair, low), b = _mm256_srli_epi32(pair, 16);
        __m256i ia = _mm256_srli_epi32(_mm256_mullo_epi32(a, m257), 24);
        __m256i ib = _mm256_srli_epi32(_mm256_mullo_epi32(b, m257), 24);
        __m256i fa = _mm256_sub_epi32(a, _mm256_mullo_epi32(ia, _mm256_set1_epi32(257)));
        __m256i fb = _mm256_sub_epi32(b, _mm256_mullo_epi32(ib, _mm256_set1_epi32(257)));
        __m256i wa = _mm256_srli_epi32(
            _mm256_mullo_epi32(_mm256_add_epi32(_mm256_slli_epi32(fa, 8), _mm256_set1_epi32(128)), m257), 24);
        __m256i wb = _mm256_srli_epi32(
            _mm256_mullo_epi32(_mm256_add_epi32(_mm256_slli_epi32(fb, 8), _mm256_set1_epi32(128)), m257), 24);
        __m256i na = _mm256_and_si256(_mm256_cmpgt_epi32(lastnode, ia), three);
        __m256i nb = _mm256_and_si256(_mm256_cmpgt_epi32(lastnode, ib), rowstep);
        __m256i at = _mm256_mullo_epi32(_mm256_add_epi32(_mm256_slli_epi32(ib, 8), ia), three);
        __m256i corner[4] = {at, _mm256_add_epi32(at, na), _mm256_add_epi32(at, nb),
                             _mm256_add_epi32(_mm256_add_epi32(at, nb), na)};
        // Each corner's three samples in one 64-bit gather element (with one beyond them).
        // Two gathers take four pixels each; the pixels are put in the order that the
        // halves' interleaving below returns to 0..7.
        const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const long long *words = reinterpret_cast<const long long *>(t);
        __m256i s01[4], s2[4];
        for (int k = 0; k < 4; ++k) {
            __m256i at4 = _mm256_permutevar8x32_epi32(corner[k], order);
            __m256i q0 = _mm256_i32gather_epi64(words, _mm256_castsi256_si128(at4), 2);
            __m256i q1 = _mm256_i32gather_epi64(words, _mm256_extracti128_si256(at4, 1), 2);
            s01[k] = _mm256_blend_epi32(q0, _mm256_slli_epi64(q1, 32), 0xAA);
            s2[k] = _mm256_blend_epi32(_mm256_srli_epi64(q0, 32), q1, 0xAA);
        }
        __m256i ua = _mm256_sub_epi32(full, wa), ub = _mm256_sub_epi32(full, wb);
        __m256i result[3];
        for (int c = 0; c < 3; ++c) {
            __m256i p[4];
            for (int k = 0; k < 4; ++k)
                p[k] = c == 0 ? _mm256_and_si256(s01[k], low)
                              : c == 1 ? _mm256_srli_epi32(s01[k], 16) : _mm256_and_si256(s2[k], low);
            __m256i top = _mm256_add_epi32(_mm256_mullo_epi32(p[0], ua), _mm256_mullo_epi32(p[1], wa));
            __m256i bottom = _mm256_add_epi32(_mm256_mullo_epi32(p[2], ua), _mm256_mullo_epi32(p[3], wa));
            __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(top, ub), _mm256_mullo_epi32(bottom, wb));
            result[c] = _mm256_srli_epi32(_mm256_add_epi32(v, half), 24);
        }
        Out *to = out + 3 * x;
        if (sizeof(Out) == 1) {
            // Bytes R, G, B of each pixel, packed to twelve bytes per four pixels; written
            // as twelve, never more: the next bytes may be another worker's row.
            __m256i rgb = _mm256_or_si256(
                result[0], _mm256_or_si256(_mm256_slli_epi32(result[1], 8),
                                           _mm256_slli_epi32(result[2], 16)));
            const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                                  0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
            rgb = _mm256_shuffle_epi8(rgb, pack);
            alignas(32) unsigned char bytes[32];
            _mm256_store_si256(reinterpret_cast<__m256i *>(bytes), rgb);
            memcpy(to, bytes, 12);
            memcpy(to + 12, bytes + 16, 12);
        } else {
            // 8-bit levels, as 16-bit samples widened again.
            alignas(32) uint32_t lanes[3][8];
            for (int c = 0; c < 3; ++c)
                _mm256_store_si256(reinterpret_cast<__m256i *>(lanes[c]), result[c]);
            for (int i = 0; i < 8; ++i) {
                to[3 * i] = Out(lanes[0][i] * 257);
                to[3 * i + 1] = Out(lanes[1][i] * 257);
                to[3 * i + 2] = Out(lanes[2][i] * 257);
            }
        }
    }
    return x;
}

#endif

}

template <class Out>
void DisplayTable::LookupInto(const ISDataType *amounts, int stride, Out *out, int count,
                              bool vectors) const
{
    const uint16_t *t = rgb.data();
    const uint32_t last = nodes - 1;
    const uint32_t scale = sizeof(Out) == 1 ? 1 : 257;
    int x = 0;
#if defined(__x86_64__)
    if (vectors && stride == 2 && cpu_has_avx2()) {
        x = lookup_avx2(t, amounts, out, count);
        amounts += size_t(x) * 2;
        out += size_t(x) * 3;
    }
#endif
    for (; x < count; ++x, amounts += stride, out += 3) {
        uint32_t ia, wa, ib, wb;
        split(amounts[0], ia, wa);
        split(amounts[1], ib, wb);
        // The last node has no successor, but there the weight is always 0.
        uint32_t na = ia < last ? 3 : 0;
        uint32_t nb = ib < last ? nodes * 3 : 0;
        uint32_t at = (ib * nodes + ia) * 3;
        uint64_t p00 = node_at(t, at), p10 = node_at(t, at + na);
        uint64_t p01 = node_at(t, at + nb), p11 = node_at(t, at + nb + na);
        out[0] = Out(blend(p00, p10, p01, p11, 0, wa, wb) * scale);
        out[1] = Out(blend(p00, p10, p01, p11, 16, wa, wb) * scale);
        out[2] = Out(blend(p00, p10, p01, p11, 32, wa, wb) * scale);
    }
}

void DisplayTable::Lookup(const ISDataType *amounts, int stride, ISDataType *out,
                          int count) const
{
    LookupInto(amounts, stride, out, count, true);
}

void DisplayTable::Lookup(const ISDataType *amounts, int stride, ISDataType *out, int count,
                          bool vectors) const
{
    LookupInto(amounts, stride, out, count, vectors);
}

void DisplayTable::LookupBytes(const ISDataType *amounts, int stride, unsigned char *out,
                               int count) const
{
    LookupInto(amounts, stride, out, count, true);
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

ImageSource *BuildAmountsChain(InkPair &app, ImageSource *source, DuoToneSettings &settings,
                               TransformFactory *factory)
{
    return app.BuildAmounts(source, settings, factory);
}

ImageSource *BuildPreviewChain(InkPair &app, ImageSource *source, DuoToneSettings &settings,
                               std::shared_ptr<const DisplayTable> table,
                               TransformFactory *factory)
{
    if (!table)
        throw N_("ImageSource_DisplayTable: no table");
    std::unique_ptr<ImageSource> amounts(BuildAmountsChain(app, source, settings, factory));
    ImageSource *result = new ImageSource_DisplayTable(amounts.get(), table);
    amounts.release();
    return result;
}
