// Image files made on the spot for the reader and writer tests and for the fuzzers' seeds:
// TIFF through libtiff, JPEG through libjpeg, BMP and raw TIFF bytes by hand.
#ifndef INKPAIR_IMAGEFIXTURES_H
#define INKPAIR_IMAGEFIXTURES_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef std::vector<unsigned char> Bytes;
// A sample's value as stored in the file: 0..1, 0..255 or 0..65535 by the bit depth.
typedef std::function<unsigned(int x, int y, int s)> SampleFn;

struct TIFFRecipe
{
    int width = 5;
    int height = 4;
    int bits = 8;
    int spp = 1;
    int photometric = 1; // PHOTOMETRIC_MINISBLACK
    int planar = 1;      // PLANARCONFIG_CONTIG
    int compression = 1; // COMPRESSION_NONE
    int rowsperstrip = 0; // 0: the whole image in one strip
    int tilewidth = 0;   // tiled when both are set
    int tilelength = 0;
    std::vector<uint16_t> colourmap; // red, green, blue tables of 2^bits entries each
    Bytes icc;
    Bytes photoshop;
    float xres = 0;      // 0: no resolution tags
    float yres = 0;
    int resunit = 0;     // 0: no unit tag
    std::vector<uint16_t> extrasamples;
    int orientation = 0; // 0: no orientation tag
    uint32_t subfiletype = 0; // 1: a reduced-resolution copy
    SampleFn sample;
};

// One directory per recipe, in order.
void write_tiff(const std::string &path, const std::vector<TIFFRecipe> &pages);
void write_tiff(const std::string &path, const TIFFRecipe &recipe);

// A little-endian TIFF written byte by byte, for headers no library would write.
struct RawTag
{
    uint16_t tag;
    uint16_t type;  // 3 SHORT, 4 LONG
    uint32_t count;
    uint32_t value; // inline value; RAW_DATA_OFFSET stands for the pixel data's offset
};
const uint32_t RAW_DATA_OFFSET = 0xFFFFFFFFu;
Bytes make_raw_tiff(std::vector<RawTag> tags, const Bytes &pixels);

struct JPEGMarker
{
    int code;  // 0xE2 for APP2 and so on
    Bytes data;
};

struct JPEGRecipe
{
    int width = 16;
    int height = 16;
    int components = 3;
    int quality = 100;
    bool progressive = false;
    int scans = 0;   // > 0: a progressive grey image cut into about this many scans
    int restartrows = 0; // > 0: a restart marker after every so many rows of blocks
    int restartblocks = 0; // > 0: a restart marker after every so many blocks (MCUs)
    int hsamp = 1;   // the first component's sampling factors (2, 2: 4:2:0)
    int vsamp = 1;
    int densityunit = 0;
    int xdensity = 1;
    int ydensity = 1;
    bool jfif = true; // a JFIF APP0 marker with the density above
    std::vector<JPEGMarker> markers;
    SampleFn sample; // 0..255
};
Bytes make_jpeg(const JPEGRecipe &recipe);

// The ICC convention's APP2 chunks for a profile cut into count pieces (in order).
std::vector<JPEGMarker> icc_chunks(const Bytes &profile, int count);
JPEGMarker photoshop_marker(const Bytes &payload);

// An EXIF APP1 marker whose first directory holds a camera make, then the orientation (when
// not 0) and the resolution (when xnum is not 0) as the given rationals and unit.
struct ExifRecipe
{
    bool bigendian = false;
    int orientation = 0;
    uint32_t xnum = 0, xden = 1, ynum = 0, yden = 1;
    int resunit = 0; // 0: no unit tag (inches)
};
Bytes exif_block(const ExifRecipe &recipe);  // the TIFF structure alone
JPEGMarker exif_marker(const ExifRecipe &recipe);

// A Photoshop resource ("8BIM", id, empty name, data).
Bytes photoshop_resource(unsigned id, const Bytes &data);
// Path resource data: one closed subpath through the given anchors (horizontal, vertical
// fractions of the image), each anchor its own control points.
Bytes photoshop_path(const std::vector<std::pair<double, double> > &anchors);

struct BMPRecipe
{
    int width = 3;
    int height = 2;           // negative: top-down
    int bits = 24;
    int headersize = 40;      // 12 OS/2, 40, 56 or 64
    uint32_t compression = 0;
    std::vector<uint32_t> masks; // written for BI_BITFIELDS
    int xppm = 2835;
    int yppm = 2835;
    uint32_t coloursused = 0;
    std::vector<std::vector<uint8_t> > palette; // blue, green, red entries
    int32_t dataoffset = -1;  // -1: right after the palette
};
// rows in file order (the first is the bottom row unless top-down), each unpadded.
Bytes make_bmp(const BMPRecipe &recipe, const std::vector<Bytes> &rows);

// Bytes of an sRGB profile made by lcms.
Bytes srgb_profile_bytes();
// Bytes of a grey profile of the given gamma (D50 white) made by lcms, as image editors embed.
Bytes grey_profile_bytes(double gamma);

// A PDF of the given pages (width, height in points, fill colour r g b in 0..1), as text.
struct PDFPage
{
    double width, height;
    double r, g, b;
};
std::string make_pdf(const std::vector<PDFPage> &pages);

void write_file(const std::string &path, const Bytes &bytes);
void write_file(const std::string &path, const std::string &text);
Bytes read_file(const std::string &path);

// How often needle occurs in text.
int count_of(const std::string &text, const std::string &needle);

#endif
