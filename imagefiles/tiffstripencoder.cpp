// Strip encoding apart from the file: a libtiff handle over a file that keeps nothing, with
// the file's layout, writes each strip once; the bytes its codec emits for that strip are the
// strip. libtiff resets its LZW and Deflate state at every strip, so a strip's bytes depend on
// its rows and the layout alone.
#include "imagefiles/tiffstripencoder.h"

#include <cstdio>
#include "support/i18n.h"

void TIFFStripLayout::ApplyImage(TIFF *t) const
{
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    if (inkset)
        TIFFSetField(t, TIFFTAG_INKSET, inkset);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samplesperpixel);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bitspersample);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsperstrip);
}

void TIFFStripLayout::ApplyCompression(TIFF *t) const
{
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (predictor != PREDICTOR_NONE)
        TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
}

TIFFStripEncoder::TIFFStripEncoder(const TIFFStripLayout &layout)
    : capture(nullptr), at(0), end(layout.bigtiff ? 16 : 8), tif()
{
    tif.Reset(tiff_client_open_logged("strip encoder", layout.bigtiff ? "w8" : "w", this, Read,
                                      Write, Seek, Close, Size));
    if (!tif)
        throw N_("TIFF strip encoder could not be set up");
    layout.ApplyImage(tif.get());
    layout.ApplyCompression(tif.get());
}

TIFFStripEncoder::~TIFFStripEncoder()
{
    capture = nullptr;
    tif.Close();
}

void TIFFStripEncoder::Encode(int strip, unsigned char *data, size_t bytes,
                              std::vector<unsigned char> &out)
{
    out.clear();
    capture = &out;
    tmsize_t written = TIFFWriteEncodedStrip(tif.get(), uint32_t(strip), data, tmsize_t(bytes));
    capture = nullptr;
    if (written < 0)
        throw N_("TIFF compression failed");
}

tmsize_t TIFFStripEncoder::Read(thandle_t, void *, tmsize_t)
{
    // Nothing is kept to read back; libtiff reads only when a strip is written twice.
    return -1;
}

tmsize_t TIFFStripEncoder::Write(thandle_t handle, void *data, tmsize_t size)
{
    TIFFStripEncoder *e = static_cast<TIFFStripEncoder *>(handle);
    if (e->capture) {
        const unsigned char *from = static_cast<const unsigned char *>(data);
        e->capture->insert(e->capture->end(), from, from + size);
    }
    e->at += uint64_t(size);
    return size;
}

toff_t TIFFStripEncoder::Seek(thandle_t handle, toff_t offset, int whence)
{
    TIFFStripEncoder *e = static_cast<TIFFStripEncoder *>(handle);
    // Each strip goes to the "end", just past the header, so that offsets stay small however
    // many strips one encoder writes.
    if (whence == SEEK_SET)
        e->at = offset;
    else if (whence == SEEK_CUR)
        e->at += offset;
    else
        e->at = e->end + offset;
    return e->at;
}

int TIFFStripEncoder::Close(thandle_t)
{
    return 0;
}

toff_t TIFFStripEncoder::Size(thandle_t handle)
{
    return static_cast<TIFFStripEncoder *>(handle)->end;
}
