// Two table lookups a pixel.
#include "imagesource/imagesource_inkcurves.h"

#include <cstring>
#include "support/i18n.h"

// Looks up each pixel's first two samples in one table each; the tables are fetched once here and
// GetRow uses them for every row. A throw from this constructor skips the destructor, so a refused
// upstream still belongs to the caller.
ImageSource_InkCurves::ImageSource_InkCurves(ImageSource *upstream, const InkCurve &c,
                                             const InkCurve &k)
    : ImageSource(upstream), source(nullptr), colour(c.GetTable()), black(k.GetTable())
{
    if (upstream->samplesperpixel < 2)
        throw N_("The ink curves need the two ink amounts of the separation");
    source = upstream;
    MakeRowBuffer();
}

ImageSource_InkCurves::~ImageSource_InkCurves()
{
    delete source;
}

ISDataType *ImageSource_InkCurves::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    const ISDataType *src = source->GetRow(row);
    const int spp = samplesperpixel;
    const ISDataType *c = colour->data(), *k = black->data();
    if (spp == 2) {
        for (int x = 0; x < width; ++x) {
            rowbuffer[2 * x] = c[src[2 * x]];
            rowbuffer[2 * x + 1] = k[src[2 * x + 1]];
        }
    } else {
        // Carries the third and later samples over; the loop then overwrites only the two inks,
        // for x = 3 and five samples those at 15 and 16.
        memcpy(rowbuffer, src, size_t(width) * spp * sizeof(ISDataType));
        for (int x = 0; x < width; ++x) {
            rowbuffer[x * spp] = c[src[x * spp]];
            rowbuffer[x * spp + 1] = k[src[x * spp + 1]];
        }
    }
    // Set last, so that if the upstream throws, the number still matches the row in the buffer.
    currentrow = row;
    return rowbuffer;
}
