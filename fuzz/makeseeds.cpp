// Writes the fuzzers' seed files into <folder>/tiff, jpeg, bmp, gdkpixbuf and clippath, made
// by the same fixture makers as the reader tests: one small file per layout the readers know.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <tiffio.h>
#include "tests/imagefiles/imagefixtures.h"
#include "tests/imagefiles/pngfixture.h"
#include "tests/imagefiles/pathblock.h"

namespace {

// A fixed pattern, so each run writes the same samples. The three factors differ, so a step in x,
// y or channel changes the value by its own amount: ramp(1, 2, 1) = 37 + 22 + 53 = 112. Nothing is
// masked here; callers cut the result to their sample size.
unsigned ramp(int x, int y, int s)
{
    return unsigned(x * 37 + y * 11 + s * 53);
}

void tiff_seeds(const std::string &dir)
{
    int n = 0;
    // The recipe comes by value, so the default sample function can be filled in without touching
    // the caller's copy. That function captures s before the assignment, while s.sample is still
    // empty. Files are numbered in call order, seed0 to seed24, so an add in the middle renames
    // the later ones.
    auto add = [&](TIFFRecipe s) {
        if (!s.sample)
            s.sample = [s](int x, int y, int c) {
                // Cuts the ramp to the sample depth: 112 becomes 0 for 1 bit, stays 112 for 8 bits
                // and becomes 10864 for 16 bits, where the factor puts something in both bytes.
                unsigned v = ramp(x, y, c);
                return s.bits == 1 ? v & 1 : s.bits == 16 ? v * 97 : v & 255;
            };
        write_tiff(dir + "/seed" + std::to_string(n++) + ".tif", s);
    };
    struct
    {
        int bits, spp, photometric;
    } kinds[] = { { 1, 1, 0 }, { 1, 1, 1 }, { 8, 1, 1 }, { 16, 1, 0 }, { 8, 2, 1 }, { 16, 2, 1 },
                  { 8, 3, 2 }, { 16, 3, 2 }, { 8, 4, 2 }, { 8, 4, 5 }, { 16, 5, 5 }, { 8, 2, 5 } };
    for (auto &k : kinds) {
        TIFFRecipe s;
        s.width = 9;
        s.height = 7;
        s.bits = k.bits;
        s.spp = k.spp;
        s.photometric = k.photometric;
        // Seven rows in strips of three leave a last strip of a single row.
        s.rowsperstrip = 3;
        // Only grey or RGB with one sample too many declares an alpha channel. The separated kinds
        // (photometric 5) never do, whatever their sample count.
        if ((k.photometric == 1 || k.photometric == 2) && (k.spp == 2 || k.spp == 4))
            s.extrasamples = { EXTRASAMPLE_UNASSALPHA };
        add(s);
    }
    for (int bits : { 1, 8 }) {
        TIFFRecipe s;
        s.bits = bits;
        s.photometric = PHOTOMETRIC_PALETTE;
        // A TIFF colour map holds all reds, then all greens, then all blues, hence three times
        // 2^bits values: 6 for 1 bit, 768 for 8. The products wrap at 16 bits, so entry 16 becomes
        // 65584 - 65536 = 48.
        size_t entries = size_t(1) << bits;
        s.colourmap.assign(3 * entries, 0);
        for (size_t i = 0; i < 3 * entries; ++i)
            s.colourmap[i] = uint16_t(i * 4099);
        add(s);
    }
    struct
    {
        int bits, planar, compression, tw, tl;
    } layouts[] = { { 8, 2, 1, 0, 0 }, { 16, 1, 1, 16, 16 }, { 8, 2, 1, 16, 16 }, { 8, 1, 5, 0, 0 },
                    { 8, 2, 8, 16, 16 }, { 8, 1, 32773, 0, 0 } };
    // 20 x 18 is no multiple of the strip or tile size: strips of 5 rows end with one of 3, and 16
    // x 16 tiles need a 2 x 2 grid whose right and bottom tiles are only partly covered by the
    // image.
    for (auto &l : layouts) {
        TIFFRecipe s;
        s.width = 20;
        s.height = 18;
        s.bits = l.bits;
        s.spp = 3;
        s.photometric = PHOTOMETRIC_RGB;
        s.planar = l.planar;
        s.compression = l.compression;
        s.rowsperstrip = 5;
        s.tilewidth = l.tw;
        s.tilelength = l.tl;
        add(s);
    }
    TIFFRecipe fax;
    fax.width = 32;
    fax.height = 16;
    // Group 4 fax coding takes bilevel samples only. The 32 x 16 image is exactly two tiles side
    // by side.
    fax.bits = 1;
    fax.photometric = 0;
    fax.compression = COMPRESSION_CCITTFAX4;
    fax.tilewidth = fax.tilelength = 16;
    add(fax);
    TIFFRecipe side;
    side.spp = 3;
    side.photometric = PHOTOMETRIC_RGB;
    // One whole 8BIM resource with id 0x07D0 = 2000, an empty name and 2 data bytes. The id is in
    // the path range, but the data is shorter than one 26-byte path record.
    side.photoshop = { '8', 'B', 'I', 'M', 7, 0xD0, 0, 0, 0, 0, 0, 2, 1, 2 };
    // 118.11 per centimetre is about 300 per inch, and 50 is 127. The axes differ, so mixing them
    // up shows in the result.
    side.xres = 118.11f;
    side.yres = 50;
    side.resunit = RESUNIT_CENTIMETER;
    add(side);
    // Turned, with a path, an EXIF resource and a resolution resource that turn with it; a
    // colour palette; premultiplied alpha.
    TIFFRecipe turned;
    // Unequal sides, because orientation 6 is a quarter turn that swaps width and height.
    turned.width = 6;
    turned.height = 3;
    turned.orientation = 6;
    ExifRecipe exif;
    exif.orientation = 6;
    Bytes resolution = { 0, 0x48, 0, 0, 0, 1, 0, 1, 0, 0x96, 0, 0, 0, 1, 0, 1 };
    turned.photoshop = photoshop_resource(1005, resolution);
    // Resources simply follow one another in the block, so these two are appended to the 1005
    // resource already there.
    for (const Bytes &r : { photoshop_resource(1058, exif_block(exif)),
                            photoshop_resource(2000, photoshop_path({ { 0.25, 0.5 }, { 0.75, 0.125 } })) })
        turned.photoshop.insert(turned.photoshop.end(), r.begin(), r.end());
    add(turned);
    TIFFRecipe palette;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.colourmap.assign(3 * 256, 0);
    for (size_t i = 0; i < palette.colourmap.size(); ++i)
        palette.colourmap[i] = uint16_t(i * 7919);
    add(palette);
    TIFFRecipe premultiplied;
    premultiplied.spp = 4;
    premultiplied.photometric = PHOTOMETRIC_RGB;
    premultiplied.extrasamples = { EXTRASAMPLE_ASSOCALPHA };
    premultiplied.orientation = 3;
    add(premultiplied);

    // Two directories in one file, the smaller image first. In thumbnail.tif the first is also
    // marked as a reduced version, so a reader can tell the pair apart by flag and not just by
    // size. These bypass add, which takes a single recipe, and so set their own sample function; x
    // ^ y stays below 16 here.
    TIFFRecipe first, second;
    first.width = first.height = 4;
    second.width = 12;
    second.height = 10;
    second.compression = COMPRESSION_ADOBE_DEFLATE;
    first.sample = second.sample = [](int x, int y, int) { return unsigned(x ^ y); };
    write_tiff(dir + "/multi.tif", std::vector<TIFFRecipe>{ first, second });
    first.subfiletype = FILETYPE_REDUCEDIMAGE;
    write_tiff(dir + "/thumbnail.tif", std::vector<TIFFRecipe>{ first, second });
}

void jpeg_seeds(const std::string &dir)
{
    int n = 0;
    auto add = [&](JPEGRecipe s) {
        if (!s.sample)
            s.sample = ramp;
        write_file(dir + "/seed" + std::to_string(n++) + ".jpg", make_jpeg(s));
    };
    for (int c : { 1, 3, 4 })
        for (int progressive = 0; progressive < 2; ++progressive) {
            JPEGRecipe s;
            // One pixel more than whole 8 x 8 blocks in both directions, so the edge blocks are
            // mostly padding.
            s.width = 17;
            s.height = 9;
            s.components = c;
            s.quality = 75;
            s.progressive = progressive;
            // JFIF unit 1 is per inch and 2 per centimetre, so baseline and progressive files
            // cover both.
            s.densityunit = 1 + progressive;
            s.xdensity = 300;
            s.ydensity = 118;
            add(s);
        }
    JPEGRecipe side;
    side.width = side.height = 8;
    Bytes profile(300);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = uint8_t(i);
    std::vector<JPEGMarker> chunks = icc_chunks(profile, 3);
    // The profile chunks are out of order, so a reader must join them by their sequence numbers.
    // The Photoshop data is split over two markers as well.
    side.markers = { chunks[2], chunks[0], chunks[1], photoshop_marker({ 1, 2, 3 }), photoshop_marker({ 4 }) };
    add(side);
    // EXIF orientation and resolution in both byte orders, without a JFIF density.
    for (bool big : { false, true }) {
        JPEGRecipe photo;
        photo.width = 10;
        photo.height = 6;
        photo.jfif = big;
        ExifRecipe exif;
        exif.bigendian = big;
        exif.orientation = big ? 8 : 5;
        // 7200 / 24 = 300, a fraction that isn't in lowest terms.
        exif.xnum = 7200;
        exif.xden = 24;
        exif.ynum = 300;
        exif.resunit = big ? 3 : 2;
        photo.markers = { exif_marker(exif) };
        add(photo);
    }
    // Restart markers on every row of blocks, so that the strip decoder takes them.
    for (int c : { 1, 3, 4 }) {
        JPEGRecipe strips;
        strips.width = 19;
        strips.height = 50;
        strips.components = c;
        strips.quality = 60;
        strips.restartrows = 1;
        // With 2 x 2 sampling a row of blocks is 16 lines high, so 50 lines make four rows, the
        // last with only 2 lines of image.
        strips.hsamp = strips.vsamp = c > 1 ? 2 : 1;
        add(strips);
    }
}

void bmp_seeds(const std::string &dir)
{
    int n = 0;
    auto add = [&](const BMPRecipe &s, int bytesperpixel) {
        std::vector<Bytes> rows;
        int h = s.height < 0 ? -s.height : s.height;
        for (int y = 0; y < h; ++y) {
            Bytes row;
            // i counts bytes, not pixels, so neighbouring channels differ too. The row has no
            // padding: 5 pixels of 3 bytes give 15.
            for (int i = 0; i < s.width * bytesperpixel; ++i)
                row.push_back(uint8_t(ramp(i, y, 0)));
            rows.push_back(row);
        }
        write_file(dir + "/seed" + std::to_string(n++) + ".bmp", make_bmp(s, rows));
    };
    std::vector<Bytes> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back({ uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 7), 0 });
    for (int header : { 12, 40, 56, 64 })
        for (int bits : { 8, 16, 24, 32 }) {
            // The 12-byte header predates 16 and 32 bits per pixel.
            if (header == 12 && (bits == 16 || bits == 32))
                continue;
            BMPRecipe s;
            s.width = 5;
            // A negative height marks rows stored top down.
            s.height = header == 40 ? -4 : 4;
            s.bits = bits;
            s.headersize = header;
            // Indices reach ramp(4, 3, 0) = 181, so many point past the 16 colours. The 12-byte
            // header has no field for the number of colours used.
            if (bits == 8) {
                s.palette = palette;
                s.coloursused = header == 12 ? 0 : 16;
            }
            // Compression 3 means bit masks, here 5-6-5, except in the 64-byte OS/2 header, where
            // it means Huffman coding.
            if (bits == 16 && header != 64) {
                s.compression = 3;
                s.masks = { 0xF800, 0x07E0, 0x001F };
            }
            add(s, bits / 8);
        }
}

// PNG of each colour type, interlaced, with pHYs and a grey profile; a GIF by hand.
void gdkpixbuf_seeds(const std::string &dir)
{
    int n = 0;
    for (int channels = 1; channels <= 4; ++channels)
        for (int interlaced = 0; interlaced < 2; ++interlaced) {
            PNGImage p;
            p.width = 13;
            p.height = 11;
            p.channels = channels;
            p.interlaced = interlaced;
            // 11811 per metre is about 300 per inch.
            p.pixelspermetre = interlaced ? 11811 : 0;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width * channels; ++x)
                    p.samples.push_back(uint8_t(ramp(x, y, 0)));
            // A grey profile fits only the grey colour types, with or without alpha.
            if (channels <= 2 && !interlaced)
                p.icc = grey_profile_bytes(2.2);
            write_png(dir + "/seed" + std::to_string(n++) + ".png", p);
        }
    // 2 x 1 pixels, red then blue.
    write_file(dir + "/seed.gif", Bytes{ 'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0,
                                         0xFF, 0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0, 0x3B });
}

// Blocks with closed, open and inverted paths, one of them named as the clipping path.
void clippath_seeds(const std::string &dir)
{
    PathSpec square = {"Outline", {{{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}}}};
    PathSpec open = square;
    open.open = true;
    PathSpec inverted = square;
    inverted.startsfilled = true;
    PathSpec two = {"Two", {{{0, 0}, {1, 0}, {0, 1}}, {{0.5, 0.5}, {0.9, 0.5}, {0.5, 0.9}}}};
    int n = 0;
    // The last path of each list is the clipping path, so in the fourth file a reader must pass
    // over "Two" and find "Outline" by name.
    for (const std::vector<PathSpec> &paths : std::vector<std::vector<PathSpec> >{
             {square}, {open}, {inverted}, {two, square}})
        write_file(dir + "/seed" + std::to_string(n++) + ".8bim",
                   path_block(paths, paths.back().name));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    TIFFSetWarningHandler(nullptr);
    // mkdir makes one level only, so the root folder must exist. The subfolders must be there
    // before the seeds are written; one left from an earlier run is used again.
    for (const char *kind : { "tiff", "jpeg", "bmp", "gdkpixbuf", "clippath" })
        mkdir((root + "/" + kind).c_str(), 0755);
    tiff_seeds(root + "/tiff");
    jpeg_seeds(root + "/jpeg");
    bmp_seeds(root + "/bmp");
    gdkpixbuf_seeds(root + "/gdkpixbuf");
    clippath_seeds(root + "/clippath");
    return 0;
}
