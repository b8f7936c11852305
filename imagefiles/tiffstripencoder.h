// Compresses a TIFF's strips one at a time on any thread, through libtiff's own codec and
// predictor, so that strips stored raw make the file libtiff's encoder would have written.
// Used by TIFFSaver's callers that pack strips on several threads.
#ifndef INKPAIR_TIFFSTRIPENCODER_H
#define INKPAIR_TIFFSTRIPENCODER_H

#include <cstdint>
#include <vector>
#include "imagefiles/tiffsupport.h"

// The tags that decide how a strip's bytes are stored.
struct TIFFStripLayout
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowsperstrip = 64;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t inkset = 0; // 0: no InkSet tag
    uint16_t samplesperpixel = 1;
    uint16_t bitspersample = 8;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE; // PREDICTOR_NONE: no Predictor tag
    bool bigtiff = false;

    // The image's form, then its size; the compression separately, after whatever the
    // caller sets between (a codec's own tags exist only once the compression is set).
    void ApplyImage(TIFF *tif) const;
    void ApplyCompression(TIFF *tif) const;
};

class TIFFStripEncoder
{
public:
    // Throws when libtiff refuses the layout.
    explicit TIFFStripEncoder(const TIFFStripLayout &layout);
    ~TIFFStripEncoder();
    // Replaces out with the stored form of one strip of the image (its rows as the file holds
    // them, bytes long); data may be changed. Throws when the codec fails.
    void Encode(int strip, unsigned char *data, size_t bytes, std::vector<unsigned char> &out);
private:
    TIFFStripEncoder(const TIFFStripEncoder &) = delete;
    TIFFStripEncoder &operator=(const TIFFStripEncoder &) = delete;
    static tmsize_t Read(thandle_t, void *, tmsize_t);
    static tmsize_t Write(thandle_t handle, void *data, tmsize_t size);
    static toff_t Seek(thandle_t handle, toff_t offset, int whence);
    static int Close(thandle_t);
    static toff_t Size(thandle_t handle);
    std::vector<unsigned char> *capture; // where the codec's bytes go while a strip is encoded
    uint64_t at;                         // the handle's position in its file of nothing
    uint64_t end;                        // every strip begins after the header
    TIFFHandle tif;
};

#endif
