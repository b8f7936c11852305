// Makers of image files for the tests and the fuzzers' seeds.
#include "tests/imagefiles/imagefixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <jpeglib.h>
#include <lcms2.h>
#include <tiffio.h>

namespace {

// One row (or one plane's row, when plane >= 0) packed as the file stores it.
Bytes pack_row(const TIFFRecipe &recipe, int y, int x0, int count, int plane)
{
    // A plane of -1 asks for interleaved pixels with spp samples each; otherwise one sample per
    // pixel. The buffer starts zeroed, so positions outside the image stay zero, which lets a tile
    // hang over the edge.
    int samples = plane >= 0 ? 1 : recipe.spp;
    int n = count * samples;
    Bytes out;
    if (recipe.bits == 1) {
        // Rounded up to whole bytes, first sample in the top bit: 10 samples take 2 bytes, and
        // sample 9 sets 0x80 >> 1 = 0x40 in byte 1.
        out.assign(size_t((n + 7) / 8), 0);
        for (int i = 0; i < n; ++i) {
            int x = x0 + i / samples, s = plane >= 0 ? plane : i % samples;
            if (x < recipe.width && y < recipe.height && (recipe.sample(x, y, s) & 1))
                out[size_t(i / 8)] |= uint8_t(0x80 >> (i % 8));
        }
    } else if (recipe.bits == 16) {
        out.assign(size_t(n) * 2, 0);
        // Samples stay in the machine's own byte order, which is how libtiff takes them from a
        // caller.
        uint16_t *w = reinterpret_cast<uint16_t *>(out.data());
        for (int i = 0; i < n; ++i) {
            int x = x0 + i / samples, s = plane >= 0 ? plane : i % samples;
            if (x < recipe.width && y < recipe.height)
                w[i] = uint16_t(recipe.sample(x, y, s));
        }
    } else {
        int bits = recipe.bits;
        out.assign(size_t((n * bits + 7) / 8), 0);
        for (int i = 0; i < n; ++i) {
            int x = x0 + i / samples, s = plane >= 0 ? plane : i % samples;
            if (x >= recipe.width || y >= recipe.height)
                continue;
            unsigned v = recipe.sample(x, y, s);
            // At 4 bits, sample 0 is shifted by 4 and sample 1 by 0, so both share byte 0 with the
            // earlier one on top.
            if (bits == 8)
                out[size_t(i)] = uint8_t(v);
            else // 2 or 4 bits, for files we must refuse
                out[size_t(i * bits / 8)] |= uint8_t((v & ((1u << bits) - 1)) << (8 - bits - (i * bits) % 8));
        }
    }
    return out;
}

} // namespace

// Each recipe becomes one directory, in the given order. Only a failure to open the file throws.
void write_tiff(const std::string &path, const std::vector<TIFFRecipe> &pages)
{
    // The handler is global to libtiff, so warnings stay silent for the rest of the process,
    // reading included.
    TIFFSetWarningHandler(nullptr);
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("can't write " + path);
    for (const TIFFRecipe &recipe : pages) {
        // The layout fields have to be set before the first tile or scanline goes out, since
        // libtiff refuses to change them afterwards.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(recipe.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(recipe.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(recipe.bits));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(recipe.spp));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(recipe.photometric));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(recipe.planar));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(recipe.compression));
        // Both tile sizes must be positive to get tiles. Otherwise the page is in strips, and
        // without a positive rowsperstrip the whole image is one strip.
        bool tiled = recipe.tilewidth > 0 && recipe.tilelength > 0;
        if (tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(recipe.tilewidth));
            TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(recipe.tilelength));
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                         uint32_t(recipe.rowsperstrip > 0 ? recipe.rowsperstrip : recipe.height));
        }
        if (!recipe.colourmap.empty()) {
            // The map holds all reds, then all greens, then all blues. With 768 entries n is 256,
            // so green starts at 256 and blue at 512.
            size_t n = recipe.colourmap.size() / 3;
            TIFFSetField(tif, TIFFTAG_COLORMAP, recipe.colourmap.data(), recipe.colourmap.data() + n,
                         recipe.colourmap.data() + 2 * n);
        }
        if (!recipe.extrasamples.empty())
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(recipe.extrasamples.size()),
                         recipe.extrasamples.data());
        if (!recipe.icc.empty())
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(recipe.icc.size()), recipe.icc.data());
        if (!recipe.photoshop.empty())
            TIFFSetField(tif, TIFFTAG_PHOTOSHOP, uint32_t(recipe.photoshop.size()), recipe.photoshop.data());
        // The vertical resolution is written only together with a positive horizontal one.
        if (recipe.xres > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, recipe.xres);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, recipe.yres);
        }
        if (recipe.resunit)
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(recipe.resunit));
        if (recipe.orientation)
            TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(recipe.orientation));
        if (recipe.subfiletype)
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, recipe.subfiletype);

        bool planes = recipe.planar == PLANARCONFIG_SEPARATE;
        int planecount = planes ? recipe.spp : 1;
        if (tiled) {
            // Tiles are always full size. An image 100 wide with 64-wide tiles has tiles at 0 and
            // 64, and columns 100 to 127 of the second are pack_row's zeros.
            for (int p = 0; p < planecount; ++p)
                for (int ty = 0; ty < recipe.height; ty += recipe.tilelength)
                    for (int tx = 0; tx < recipe.width; tx += recipe.tilewidth) {
                        Bytes tile;
                        for (int r = 0; r < recipe.tilelength; ++r) {
                            Bytes row = pack_row(recipe, ty + r, tx, recipe.tilewidth, planes ? p : -1);
                            tile.insert(tile.end(), row.begin(), row.end());
                        }
                        TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(p));
                    }
        } else {
            // Separate planes are written whole, one after another, with rows from the top down,
            // because compressed strips must be filled in sequence.
            for (int p = 0; p < planecount; ++p)
                for (int y = 0; y < recipe.height; ++y) {
                    Bytes row = pack_row(recipe, y, 0, recipe.width, planes ? p : -1);
                    TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(p));
                }
        }
        // Finishes this page and starts an empty directory, so no field carries over from one
        // recipe to the next.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

void write_tiff(const std::string &path, const TIFFRecipe &recipe)
{
    write_tiff(path, std::vector<TIFFRecipe>{ recipe });
}

// Low byte first. The buffer must already reach past the last byte written; nothing here grows it.
static void put16(Bytes &b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

static void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Lays out a little-endian, single-directory TIFF by hand: header, directory, then pixels. Tags
// are not checked against each other or the pixels, so a recipe may contradict itself.
Bytes make_raw_tiff(std::vector<RawTag> tags, const Bytes &pixels)
{
    // TIFF wants directory entries in ascending tag order, so callers may list them in any order.
    std::sort(tags.begin(), tags.end(), [](const RawTag &a, const RawTag &b) { return a.tag < b.tag; });
    // A 2-byte count, 12 bytes per entry and a 4-byte link to the next directory, left zero to end
    // the chain. Ten tags make 126 bytes, putting the pixels at 134.
    size_t ifdsize = 2 + 12 * tags.size() + 4;
    uint32_t dataoffset = uint32_t(8 + ifdsize);
    Bytes b(8 + ifdsize, 0);
    b[0] = 'I';
    b[1] = 'I';
    put16(b, 2, 42);
    put32(b, 4, 8);
    put16(b, 8, uint32_t(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        size_t at = 10 + 12 * i;
        put16(b, at, tags[i].tag);
        put16(b, at + 2, tags[i].type);
        put32(b, at + 4, tags[i].count);
        // RAW_DATA_OFFSET is a placeholder for the position of the pixels, which depends on the
        // number of tags.
        uint32_t v = tags[i].value == RAW_DATA_OFFSET ? dataoffset : tags[i].value;
        // A type 3 value fills the first two bytes of the four-byte field. Any other type is
        // written as 32 bits, whatever its count says.
        if (tags[i].type == 3)
            put16(b, at + 8, v);
        else
            put32(b, at + 8, v);
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes make_jpeg(const JPEGRecipe &recipe)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard handler ends the process on a fatal libjpeg error, so a recipe the library
    // rejects does not come back as an exception.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates the memory itself and leaves it to us to free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(recipe.width);
    cinfo.image_height = JDIMENSION(recipe.height);
    cinfo.input_components = recipe.components;
    switch (recipe.components) {
    case 1:
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case 3:
        cinfo.in_color_space = JCS_RGB;
        break;
    case 4:
        cinfo.in_color_space = JCS_CMYK;
        break;
    default:
        cinfo.in_color_space = JCS_UNKNOWN;
        break;
    }
    // The defaults depend on the input colour space, so that is set first; they also reset the
    // settings below, so those come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, recipe.quality, TRUE);
    // Only the first component gets the recipe's factors. With three components, 2 by 2 stores the
    // other two at half size each way.
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = i == 0 ? recipe.hsamp : 1;
        cinfo.comp_info[i].v_samp_factor = i == 0 ? recipe.vsamp : 1;
    }
    if (recipe.progressive)
        jpeg_simple_progression(&cinfo);
    // One DC scan, then each AC coefficient in ten successive-approximation steps.
    std::vector<jpeg_scan_info> script;
    // With scans at 12 this gives the DC scan, ten for coefficient 1 and the first for coefficient
    // 2. The limit is 1 + 63 * 10 = 631. The scans name component 0 alone, hence the one-component
    // condition.
    if (recipe.scans > 0 && recipe.components == 1) {
        script.push_back({ 1, { 0 }, 0, 0, 0, 0 });
        for (int k = 1; k < 64 && int(script.size()) < recipe.scans; ++k)
            for (int al = 9; al >= 0 && int(script.size()) < recipe.scans; --al)
                script.push_back({ 1, { 0 }, k, k, al == 9 ? 0 : al + 1, al });
        // libjpeg keeps this pointer, so the script must live until compression is finished.
        cinfo.scan_info = script.data();
        cinfo.num_scans = int(script.size());
    }
    // A positive row count makes libjpeg work out the interval itself, so restartblocks counts
    // only when restartrows is zero.
    cinfo.restart_in_rows = recipe.restartrows;
    if (recipe.restartblocks > 0)
        cinfo.restart_interval = unsigned(recipe.restartblocks);
    // Overrides the choice made by the defaults. The densities are stored in the JFIF header, so
    // without it they do not reach the file.
    cinfo.write_JFIF_header = recipe.jfif ? TRUE : FALSE;
    cinfo.density_unit = UINT8(recipe.densityunit);
    cinfo.X_density = UINT16(recipe.xdensity);
    cinfo.Y_density = UINT16(recipe.ydensity);
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are allowed only between starting compression and the first scanline, so they
    // follow the headers libjpeg writes itself.
    for (const JPEGMarker &m : recipe.markers)
        jpeg_write_marker(&cinfo, m.code, m.data.data(), unsigned(m.data.size()));
    Bytes row(size_t(recipe.width) * size_t(recipe.components));
    for (int y = 0; y < recipe.height; ++y) {
        for (int x = 0; x < recipe.width; ++x)
            for (int c = 0; c < recipe.components; ++c)
                row[size_t(x * recipe.components + c)] = uint8_t(recipe.sample ? recipe.sample(x, y, c) : 128);
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // The buffer pointer and size are final only after this call, and destroying the compressor
    // does not release the buffer.
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

// Count must be from 1 to 255, as it divides the size and is stored in one byte. Choose it large
// enough that each piece, with its 14 bytes of header, fits in a marker.
std::vector<JPEGMarker> icc_chunks(const Bytes &profile, int count)
{
    std::vector<JPEGMarker> chunks;
    // Rounded up, so 100 bytes in 3 pieces make 34, 34 and 32.
    size_t piece = (profile.size() + size_t(count) - 1) / size_t(count);
    for (int i = 0; i < count; ++i) {
        JPEGMarker m;
        m.code = JPEG_APP0 + 2;
        const char tag[] = "ICC_PROFILE";
        m.data.assign(tag, tag + 12); // with its zero byte
        m.data.push_back(uint8_t(i + 1));
        m.data.push_back(uint8_t(count));
        // Both ends are clamped because rounding up can use the profile early: 5 bytes in 4 pieces
        // make 2, 2, 1 and 0.
        size_t from = std::min(profile.size(), size_t(i) * piece);
        size_t to = std::min(profile.size(), from + piece);
        m.data.insert(m.data.end(), profile.begin() + long(from), profile.begin() + long(to));
        chunks.push_back(m);
    }
    return chunks;
}

JPEGMarker photoshop_marker(const Bytes &payload)
{
    JPEGMarker m;
    m.code = JPEG_APP0 + 13;
    const char tag[] = "Photoshop 3.0"; // its NUL is part of the marker's signature
    m.data.resize(sizeof(tag) + payload.size());
    std::copy(tag, tag + sizeof(tag), m.data.begin());
    std::copy(payload.begin(), payload.end(), m.data.begin() + long(sizeof(tag)));
    return m;
}

// Rows go out in the order given, so the caller arranges them as the file should store them.
// Header fields are taken from the recipe even when they disagree with the rows.
Bytes make_bmp(const BMPRecipe &recipe, const std::vector<Bytes> &rows)
{
    int w = recipe.width;
    // Rows of lying headers are written as given, without padding to an absurd stride.
    size_t stride = w > 0 && w < 100000 ? ((size_t(w) * size_t(recipe.bits) + 31) / 32) * 4 : 0;
    // Run-length rows are byte streams without a fixed stride, so they get no padding.
    bool rle = recipe.compression == 1 || recipe.compression == 2;
    // With a 40-byte header the three masks follow it and push the palette from 54 to 66; a larger
    // header holds them itself.
    bool fieldsafter = recipe.compression == 3 && recipe.headersize == 40;
    size_t entry = recipe.headersize == 12 ? 3 : 4;
    size_t palettestart = 14 + size_t(recipe.headersize) + (fieldsafter ? 12 : 0);
    // A negative dataoffset means the natural place after the palette: 14 + 40 + 256 * 4 = 1078
    // for 256 colours.
    size_t offset = recipe.dataoffset >= 0 ? size_t(recipe.dataoffset)
                                         : palettestart + recipe.palette.size() * entry;
    // Sized to hold the whole palette even if the recipe's offset falls inside it; the excess is
    // cut off below.
    Bytes b(std::max(offset, palettestart + recipe.palette.size() * entry), 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, uint32_t(offset));
    put32(b, 14, uint32_t(recipe.headersize));
    if (recipe.headersize == 12) {
        put16(b, 18, uint32_t(w));
        put16(b, 20, uint32_t(recipe.height));
        put16(b, 22, 1);
        put16(b, 24, uint32_t(recipe.bits));
    } else {
        put32(b, 18, uint32_t(w));
        // A negative height is stored in two's complement, which BMP readers take as rows running
        // from the top down.
        put32(b, 22, uint32_t(recipe.height));
        put16(b, 26, 1);
        put16(b, 28, uint32_t(recipe.bits));
        put32(b, 30, recipe.compression);
        put32(b, 38, uint32_t(recipe.xppm));
        put32(b, 42, uint32_t(recipe.yppm));
        put32(b, 46, recipe.coloursused);
        if (recipe.compression == 3) {
            size_t at = 14 + 40; // after a 40-byte header, inside a 56-byte one
            for (size_t i = 0; i < recipe.masks.size() && i < 3; ++i)
                put32(b, at + 4 * i, recipe.masks[i]);
        }
    }
    for (size_t i = 0; i < recipe.palette.size(); ++i)
        for (size_t c = 0; c < entry && c < recipe.palette[i].size(); ++c)
            b[palettestart + i * entry + c] = recipe.palette[i][c];
    // The rows must begin exactly at the stated offset, even if that cuts into the palette.
    if (b.size() > offset)
        b.resize(offset);
    for (const Bytes &row : rows) {
        // Padding only lengthens a row: three 24-bit pixels are 9 bytes and get 12, while a row
        // longer than the stride is kept whole.
        Bytes padded = row;
        if (!rle)
            padded.resize(std::max(stride, row.size()), 0);
        b.insert(b.end(), padded.begin(), padded.end());
    }
    put32(b, 2, uint32_t(b.size()));
    return b;
}

Bytes srgb_profile_bytes()
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsUInt32Number n = 0;
    // The first call, without a buffer, only reports the size; the second fills the bytes.
    cmsSaveProfileToMem(p, nullptr, &n);
    Bytes out(n);
    cmsSaveProfileToMem(p, out.data(), &n);
    cmsCloseProfile(p);
    return out;
}

Bytes grey_profile_bytes(double gamma)
{
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    // The profile holds its own copy of the curve, so this one can go before saving.
    cmsFreeToneCurve(curve);
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(p, nullptr, &n);
    Bytes out(n);
    cmsSaveProfileToMem(p, out.data(), &n);
    cmsCloseProfile(p);
    return out;
}

// Each page is a single rectangle of its colour over the whole media box. An object's number is
// its place in the list plus one, so the order of the pushes must match the references.
std::string make_pdf(const std::vector<PDFPage> &pages)
{
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::ostringstream kids;
    // Page i is object 3 + 2i and its content 4 + 2i, so two pages are objects 3 and 5.
    for (size_t i = 0; i < pages.size(); ++i)
        kids << (3 + 2 * i) << " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [ " + kids.str() + "] /Count " +
                      std::to_string(pages.size()) + " >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const PDFPage &p = pages[i];
        std::ostringstream page, content;
        content << p.r << " " << p.g << " " << p.b << " rg 0 0 " << p.width << " " << p.height
                << " re f\n";
        page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << p.width << " " << p.height
             << "] /Contents " << (4 + 2 * i) << " 0 R >>";
        objects.push_back(page.str());
        // The length covers the content with its final newline, but not the stream keywords.
        objects.push_back("<< /Length " + std::to_string(content.str().size()) + " >>\nstream\n" +
                          content.str() + "endstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so that it points at the object's number.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    // Entry 0 heads the list of free objects, which is why the count is one more than the objects.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        // Cross-reference entries must be exactly 20 bytes, including the space before the
        // newline.
        snprintf(line, sizeof(line), "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void write_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A file that can't be opened gives empty bytes, not an exception.
Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Matches may overlap, as the search resumes one character on: "aa" is found twice in "aaa".
int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

namespace {

// Writing 42 in two bytes gives 0, 42 when big and 42, 0 otherwise.
void put_be_or_le(Bytes &b, size_t at, uint32_t v, int bytes, bool big)
{
    for (int i = 0; i < bytes; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * (big ? bytes - 1 - i : i)));
}

} // namespace

// Builds a small TIFF structure: header, one directory, then the values too long for their
// entries. Entries are pushed in ascending tag order, and zero settings leave theirs out.
Bytes exif_block(const ExifRecipe &r)
{
    struct Entry
    {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const char make[] = "InkPair test camera";
    std::vector<Entry> entries;
    entries.push_back({ 271, 2, uint32_t(sizeof make), 0 }); // value: the text, after the directory
    if (r.orientation)
        entries.push_back({ 274, 3, 1, uint32_t(r.orientation) });
    if (r.xnum) {
        entries.push_back({ 282, 5, 1, 0 });
        entries.push_back({ 283, 5, 1, 0 });
    }
    if (r.resunit)
        entries.push_back({ 296, 3, 1, uint32_t(r.resunit) });
    // With all five entries the values start at 8 + 2 + 60 + 4 = 74. The last four bytes of the
    // directory stay zero, as no other follows.
    size_t dir = 8, data = dir + 2 + entries.size() * 12 + 4;
    Bytes b(data, 0);
    b[0] = b[1] = uint8_t(r.bigendian ? 'M' : 'I');
    put_be_or_le(b, 2, 42, 2, r.bigendian);
    put_be_or_le(b, 4, uint32_t(dir), 4, r.bigendian);
    put_be_or_le(b, dir, uint32_t(entries.size()), 2, r.bigendian);
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry &e = entries[i];
        size_t at = dir + 2 + i * 12;
        put_be_or_le(b, at, e.tag, 2, r.bigendian);
        put_be_or_le(b, at + 2, e.type, 2, r.bigendian);
        put_be_or_le(b, at + 4, e.count, 4, r.bigendian);
        // A short sits at the front of its four-byte field in either byte order. Written as four
        // big-endian bytes, a 6 would be read back as 0.
        if (e.type == 3) {
            put_be_or_le(b, at + 8, e.value, 2, r.bigendian);
            continue;
        }
        // Out-of-line values: the text or a rational, appended.
        put_be_or_le(b, at + 8, uint32_t(b.size()), 4, r.bigendian);
        // The entry's offset is the current end of the block, so its value must be appended before
        // the next entry is handled.
        if (e.type == 2) {
            b.insert(b.end(), make, make + sizeof make);
            // TIFF values start on even offsets.
            if (b.size() % 2)
                b.push_back(0);
        } else {
            size_t v = b.size();
            b.resize(v + 8);
            bool x = e.tag == 282;
            put_be_or_le(b, v, x ? r.xnum : r.ynum, 4, r.bigendian);
            put_be_or_le(b, v + 4, x ? r.xden : r.yden, 4, r.bigendian);
        }
    }
    return b;
}

JPEGMarker exif_marker(const ExifRecipe &recipe)
{
    JPEGMarker m;
    m.code = JPEG_APP0 + 1;
    // The literal's own terminator supplies the second zero, making six bytes. Offsets in the
    // block count from after this signature.
    const char sig[] = "Exif\0";
    m.data.assign(sig, sig + 6);
    Bytes block = exif_block(recipe);
    m.data.insert(m.data.end(), block.begin(), block.end());
    return m;
}

// Signature, big-endian id, an empty name padded to two zeros, length, data. The length leaves out
// the pad byte: 3 bytes of data are stored with length 3 and take 4.
Bytes photoshop_resource(unsigned id, const Bytes &data)
{
    Bytes b = { '8', 'B', 'I', 'M', uint8_t(id >> 8), uint8_t(id), 0, 0 };
    size_t at = b.size();
    b.resize(at + 4);
    put_be_or_le(b, at, uint32_t(data.size()), 4, true);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2)
        b.push_back(0);
    return b;
}

// Makes one closed subpath from (x, y) anchors given as fractions of the image, in records of 26
// bytes each.
Bytes photoshop_path(const std::vector<std::pair<double, double> > &anchors)
{
    auto record = [](unsigned selector) {
        Bytes r(26, 0);
        r[1] = uint8_t(selector);
        return r;
    };
    Bytes path = record(6); // fill rule
    Bytes length = record(0);
    // Only the low byte of the knot count is set, so a path can have at most 255 anchors.
    length[3] = uint8_t(anchors.size());
    path.insert(path.end(), length.begin(), length.end());
    for (const auto &a : anchors) {
        Bytes knot = record(1);
        // A knot has a control point, the anchor and another control point. All three are equal
        // here, so the sides are straight. Each is stored vertical first, in fixed point with 24
        // fraction bits: 0.25 becomes 0x00400000.
        for (int k = 0; k < 3; ++k) {
            put_be_or_le(knot, size_t(2 + 8 * k), uint32_t(int32_t(a.second * (1 << 24))), 4, true);
            put_be_or_le(knot, size_t(6 + 8 * k), uint32_t(int32_t(a.first * (1 << 24))), 4, true);
        }
        path.insert(path.end(), knot.begin(), knot.end());
    }
    return path;
}
