// Orientation stage. Turns that keep rows whole are done a row at a time; the others read
// the upstream once, in order, into the turned layout, so that sequential readers (JPEG)
// and every row after work the same way.
#include "imagesource/imagesource_orient.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include "support/abortrequest.h"
#include "support/debug.h"
#include "support/i18n.h"

namespace {

// Rows read from upstream before they are scattered: enough that a transposing write runs
// along an output row for a while, few enough to stay in cache.
const int GROUP_ROWS = 32;

// The turned image is held whole; beyond this many samples (a 700-megapixel RGB photo, 2 GiB
// held, 4 GiB for 16-bit samples) the memory is not asked for at all.
const uint64_t MAX_HELD_SAMPLES = uint64_t(1) << 31;

void reverse_pixels(ISDataType *dst, const ISDataType *src, int width, int spp)
{
    for (int x = 0; x < width; ++x)
        memcpy(dst + size_t(x) * spp, src + size_t(width - 1 - x) * spp, size_t(spp) * sizeof(ISDataType));
}

} // namespace

void ImageSource_Orient::Place(int orientation, int w, int h, int x, int y, int &outx, int &outy)
{
    switch (orientation) {
    case 2: outx = w - 1 - x; outy = y; break;
    case 3: outx = w - 1 - x; outy = h - 1 - y; break;
    case 4: outx = x; outy = h - 1 - y; break;
    case 5: outx = y; outy = x; break;
    case 6: outx = h - 1 - y; outy = x; break;
    case 7: outx = h - 1 - y; outy = w - 1 - x; break;
    case 8: outx = y; outy = w - 1 - x; break;
    default: outx = x; outy = y; break;
    }
}

ImageSource_Orient::ImageSource_Orient(ImageSource *upstream, int orientation)
    : ImageSource(upstream), source(upstream), turn(orientation >= 2 && orientation <= 8 ? orientation : 1),
      rowwise(false), loaded(false), narrow(true)
{
    if (Transposes(turn)) {
        std::swap(width, height);
        std::swap(xres, yres);
    }
    rowwise = turn <= 2 || ((turn == 3 || turn == 4) && source->randomaccess);
    if (!rowwise)
        randomaccess = true;
    Debug[3] << "Orientation " << turn << ": " << width << " x " << height
             << (rowwise ? ", row by row" : ", read whole") << std::endl;
    MakeRowBuffer();
}

ImageSource_Orient::~ImageSource_Orient()
{
    delete source;
}

ISDataType *ImageSource_Orient::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    if (row < 0 || row >= height) {
        Debug[2] << "ImageSource_Orient - Warning: row " << (long long)row + 1 << " of " << height
                 << " requested." << std::endl;
        return rowbuffer;
    }
    const size_t count = size_t(width) * size_t(samplesperpixel);
    if (rowwise) {
        const ISDataType *src = source->GetRow(turn == 2 || turn == 1 ? row : height - 1 - row);
        if (turn == 4 || turn == 1)
            memcpy(rowbuffer, src, count * sizeof(ISDataType));
        else
            reverse_pixels(rowbuffer, src, width, samplesperpixel);
        currentrow = row;
        return rowbuffer;
    }
    if (!loaded)
        ReadWhole();
    if (narrow) {
        const uint8_t *src = &narrowpixels[size_t(row) * count];
        for (size_t i = 0; i < count; ++i)
            rowbuffer[i] = ISDataType(src[i] * 257);
    } else {
        memcpy(rowbuffer, &widepixels[size_t(row) * count], count * sizeof(ISDataType));
    }
    currentrow = row;
    return rowbuffer;
}

void ImageSource_Orient::ReadWhole()
{
    const int sw = source->width, sh = source->height, spp = samplesperpixel;
    const size_t rowsamples = size_t(sw) * size_t(spp);
    if (uint64_t(rowsamples) * uint64_t(sh) > MAX_HELD_SAMPLES)
        throw N_("The image is too large to be turned upright");
    try {
        narrowpixels.assign(rowsamples * size_t(sh), 0);
        std::vector<ISDataType> group(rowsamples * GROUP_ROWS);
        for (int y0 = 0; y0 < sh; y0 += GROUP_ROWS) {
            if (abort_requested())
                throw ABORT_MESSAGE;
            int n = std::min(GROUP_ROWS, sh - y0);
            for (int j = 0; j < n; ++j) {
                const ISDataType *src = source->GetRow(y0 + j);
                memcpy(&group[size_t(j) * rowsamples], src, rowsamples * sizeof(ISDataType));
            }
            Store(group.data(), y0, n);
        }
    } catch (const std::bad_alloc &) {
        narrowpixels = std::vector<uint8_t>();
        widepixels = std::vector<ISDataType>();
        throw N_("Out of memory");
    }
    loaded = true;
}

// Samples from 8-bit files are all multiples of 257; the first that is not makes the kept
// image 16 bits deep.
void ImageSource_Orient::Store(const ISDataType *rows, int firstrow, int count)
{
    const int sw = source->width, sh = source->height, spp = samplesperpixel;
    const size_t rowsamples = size_t(sw) * size_t(spp);
    if (narrow) {
        const size_t total = rowsamples * size_t(count);
        for (size_t i = 0; i < total; ++i)
            if (rows[i] % 257 != 0) {
                Widen();
                break;
            }
    }
    auto put = [&](int x, int j) {
        int ox, oy;
        Place(turn, sw, sh, x, firstrow + j, ox, oy);
        const ISDataType *src = rows + size_t(j) * rowsamples + size_t(x) * spp;
        size_t at = (size_t(oy) * size_t(width) + size_t(ox)) * size_t(spp);
        if (narrow)
            for (int s = 0; s < spp; ++s)
                narrowpixels[at + s] = uint8_t(src[s] / 257);
        else
            memcpy(&widepixels[at], src, size_t(spp) * sizeof(ISDataType));
    };
    // Along the output rows: for a transposing turn, a source column of the group.
    if (Transposes(turn)) {
        for (int x = 0; x < sw; ++x)
            for (int j = 0; j < count; ++j)
                put(x, j);
    } else {
        for (int j = 0; j < count; ++j)
            for (int x = 0; x < sw; ++x)
                put(x, j);
    }
}

void ImageSource_Orient::Widen()
{
    widepixels.resize(narrowpixels.size());
    for (size_t i = 0; i < narrowpixels.size(); ++i)
        widepixels[i] = ISDataType(narrowpixels[i] * 257);
    narrowpixels = std::vector<uint8_t>();
    narrow = false;
}
