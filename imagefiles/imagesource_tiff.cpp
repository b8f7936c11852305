// TIFF reader. Whatever the file's layout (strips or tiles, interleaved or in planes), each
// strip is assembled into interleaved rows once, brought to our conventions (grey 0 is white)
// and kept while rows from it are asked for.
#include "imagefiles/imagesource_tiff.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "cms/cmsprofile.h"
#include "imagefiles/readerlimits.h"
#include "imagesource/readerreport.h"
#include "support/debug.h"
#include "support/i18n.h"

// Constructing a strip also hands it to its reader: it joins the tail of the reader's list, so
// ReadStrip need not store it, and whoever deletes it later takes it off again through the
// destructor. The rows are numbered in the whole image and lastrow is inclusive.
TIFFStrip::TIFFStrip(ImageSource_TIFF *owner, int first, int last, size_t size)
    : firstrow(first), lastrow(last), data(nullptr), next(nullptr), prev(nullptr), reader(owner),
      damaged(false)
{
    // calloc: pages of a large strip that libtiff never writes are never touched.
    data = static_cast<unsigned char *>(calloc(size ? size : 1, 1));
    // Thrown before the strip is linked. A constructor that throws gets no destructor call, so a
    // strip linked earlier would leave the list pointing at freed memory.
    if (!data)
        throw N_("Out of memory");
    TIFFStrip *tail = reader->strips;
    while (tail && tail->next)
        tail = tail->next;
    prev = tail;
    if (tail)
        tail->next = this;
    else
        reader->strips = this;
}

// Unlinking here is what lets GetRow and the reader's destructor simply delete strips: the list,
// its head included, is whole again after each delete. The reader must still exist at that moment,
// since its head pointer may be rewritten.
TIFFStrip::~TIFFStrip()
{
    if (prev)
        prev->next = next;
    else if (reader->strips == this)
        reader->strips = next;
    if (next)
        next->prev = prev;
    free(data);
}

// Resolutions become whole numbers; a value that is no resolution at all counts as absent.
static double whole_resolution(float v)
{
    // NaN, the infinities and negative values all give 72; zero passes through as 0.
    if (!std::isfinite(v) || v < 0.0f)
        return 72.0;
    // The fraction is cut off, not rounded: 72.9 gives 72.
    return std::trunc(double(v));
}

// A first directory marked as a reduced-resolution copy (the thumbnail some cameras and
// scanners put first) gives way to the first full-resolution one, when there is one.
static void skip_reduced_directories(TIFF *tif)
{
    uint32_t kind = 0;
    // An absent tag counts as full resolution, so an ordinary file returns here with its first
    // directory still current.
    if (!TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &kind) || !(kind & FILETYPE_REDUCEDIMAGE))
        return;
    // Each call makes the next directory current and returns 0 after the last one, so returning
    // from inside the loop leaves the handle on the directory to be read.
    while (TIFFReadDirectory(tif)) {
        kind = 0;
        if (!TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &kind) || !(kind & FILETYPE_REDUCEDIMAGE)) {
            Debug[3] << "TIFF: reduced-resolution directory skipped; reading directory "
                     << TIFFCurrentDirectory(tif) << std::endl;
            return;
        }
    }
    // Every directory was a reduced copy. The loop has moved the handle away from the first, so it
    // is set back and the thumbnail itself is read.
    TIFFSetDirectory(tif, 0);
}

// Opens the file and settles everything but the pixels, which GetRow decodes on demand. The order
// matters: the tags are checked before they become members, the colour map is read before the type
// is chosen, and PlanLayout needs width, height, spp and bitspersample. Any refusal is thrown as a
// message, at a point where no strip exists yet.
ImageSource_TIFF::ImageSource_TIFF(const char *filename)
    : ImageSource(), file(), bitspersample(0), samplesperrow(0), spp(0), photometric(0),
      resunit(RESUNIT_INCH), rowsperstrip(0), numberofstrips(0), stripsize(0), strips(nullptr),
      tiled(false), separate(false), tilewidth(0), rowbytes(0), piecesize(0), keptsamples(0),
      warnings(0), associated(false)
{
    // The output values for a stored 0 and 1 bit, used by GetRow after ToGreyConvention has made 1
    // mean ink. ReadColourMap replaces them for 1-bit maps that are not black and white.
    onebit[0] = 0;
    onebit[1] = IS_MAX_SAMPLEVALUE;
    if (!filename)
        throw N_("Can't open file...");
    // The survey walks all directories on a handle of its own, so the one opened next starts at
    // the first directory.
    int pages = SurveyDirectories(filename);

    // The m in the mode turns off libtiff's memory mapping. The address of warnings goes along so
    // that ReadStrip can compare the count before and after decoding.
    file.Reset(tiff_open_logged(filename, "rm", &warnings));
    if (!file)
        throw N_("Can't open file...");
    TIFF *tif = file.get();
    skip_reduced_directories(tif);

    uint16_t photo = 0, samples = 0, bits = 0, format = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t w = 0, h = 0;
    // TIFFGetField leaves its argument alone when the tag is absent, so photo stays 0, which is
    // PHOTOMETRIC_MINISWHITE: such a file is read as grey with 0 as white.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
    // Bi-level files often leave out the tags whose TIFF defaults (1 sample of 1 bit) apply.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    Debug[4] << "TIFF: " << w << " x " << h << ", photometric " << photo << ", " << samples
             << " samples of " << bits << " bits" << std::endl;

    if (bits != 1 && bits != 8 && bits != 16)
        throw N_("Source file should have either 1, 8 or 16 bits per sample...");
    // Width and height become ints below, hence the upper limit. Absent size tags leave w or h at
    // 0 and are refused here too.
    if (w == 0 || h == 0 || w > INT_MAX || h > INT_MAX)
        throw N_("TIFF file gives an invalid image size");
    if (samples < 1 || samples > READER_MAX_SAMPLES)
        throw N_("TIFF file has an unsupported number of samples per pixel");
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
        throw N_("TIFF file holds signed or floating-point samples, which are not supported");
    // Asks whether this build of libtiff includes the codec, so that the file is refused at
    // opening instead of failing strip by strip.
    if (!TIFFIsCODECConfigured(compression))
        throw N_("TIFF file uses a compression scheme that is not supported");

    bitspersample = bits;
    // spp stays the number of samples stored per pixel, whereas samples may shrink below and ends
    // up in keptsamples. Steps through file data go by spp, output by keptsamples; mixing them up
    // would shear the rows of a file with dropped samples.
    spp = samples;
    photometric = photo;
    width = int(w);
    height = int(h);

    // Only a sample marked as alpha is alpha; extra samples of unspecified meaning (type 0,
    // "RGBX") are dropped, so such a file reads as opaque. Without the tag every sample
    // counts, as files from writers that leave it out expect.
    uint16_t extracount = 0;
    // Points into memory that libtiff owns, so it is not freed here.
    uint16_t *extratypes = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extracount, &extratypes) && extratypes &&
        extracount > 0 && extracount < samples) {
        // Only the first extra sample can be alpha, because the kept samples are a leading run of
        // each pixel. RGBX gives 4 - 1 + 0 = 3; RGB with alpha and one more extra gives 5 - 2 + 1
        // = 4.
        bool alpha = extratypes[0] == EXTRASAMPLE_ASSOCALPHA || extratypes[0] == EXTRASAMPLE_UNASSALPHA;
        associated = extratypes[0] == EXTRASAMPLE_ASSOCALPHA && bits != 1;
        samples = uint16_t(samples - extracount + (alpha ? 1 : 0));
        if (samples != spp)
            Debug[3] << "TIFF: " << (spp - samples) << " extra samples of unspecified meaning dropped"
                     << std::endl;
    }
    keptsamples = samples;

    int t = IS_TYPE_NULL;
    switch (photo) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        // Bi-level data needs a single stored sample, not merely a single kept one: GetRow unpacks
        // the bits as one pixel each and has no way to step over others.
        if (bits == 1 && spp == 1)
            t = IS_TYPE_BW;
        else if (bits != 1 && samples == 1)
            t = IS_TYPE_GREY;
        else if (bits != 1 && samples == 2)
            t = IS_TYPE_GREYA;
        else
            throw N_("TIFF file has an unsupported number of samples per pixel");
        break;
    case PHOTOMETRIC_RGB:
        if (samples == 3)
            t = IS_TYPE_RGB;
        else if (samples == 4)
            t = IS_TYPE_RGBA;
        else
            throw N_("ISTIFF Panic: RGB images must have 3 or 4 samples per pixel!");
        if (bits == 1)
            throw N_("Unsupported file format - must be either 1, 8 or 16-bit greyscale, RGB or CMYK...");
        break;
    case PHOTOMETRIC_PALETTE:
        if (spp != 1)
            throw N_("TIFF file has an unsupported number of samples per pixel");
        // Must come before the type is chosen: it fills colourmap for coloured maps and may change
        // photometric to one of the two grey kinds for 1-bit ones.
        ReadColourMap();
        // 1-bit maps of black and white are bi-level; maps of colours are RGB; any other map
        // is read as grey levels.
        if (!colourmap.empty())
            t = IS_TYPE_RGB;
        else
            t = (bits == 1 && photometric != PHOTOMETRIC_PALETTE) ? IS_TYPE_BW : IS_TYPE_GREY;
        break;
    case PHOTOMETRIC_SEPARATED:
        if (bits == 1)
            throw N_("Unsupported file format - must be either 1, 8 or 16-bit greyscale, RGB or CMYK...");
        // Any count other than 4 or 5, including fewer than 4, becomes DeviceN.
        if (samples == 4)
            t = IS_TYPE_CMYK;
        else if (samples == 5)
            t = IS_TYPE_CMYKA;
        else
            t = IS_TYPE_DEVICEN;
        break;
    default:
        throw N_("Unsupported file format - must be either 1, 8 or 16-bit greyscale, RGB or CMYK...");
    }
    type = t;

    // Sets rowbytes, which the size check below multiplies by the height.
    PlanLayout();
    // Uncompressed data must be in the file: a header claiming far more is refused now.
    if (compression == COMPRESSION_NONE)
        reader_check_claim(filename, width, height, uint64_t(rowbytes) * uint64_t(height),
                           reader_file_size(filename));
    SetReport(std::make_shared<ReaderReport>());
    GetReport()->SetPages(pages);

    uint16_t unit = 0;
    if (!TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit))
        unit = RESUNIT_INCH;
    // These values stand when the file has no resolution tags.
    float xr = 72.0f, yr = 72.0f;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr);
    resunit = unit;

    uint32_t iccsize = 0;
    void *icc = nullptr;
    // A coloured palette stores one index per pixel, but GetRow expands it to three samples, so
    // the output count is 3 there. It is set ahead of the profile call, which receives this
    // object.
    samplesperpixel = colourmap.empty() ? keptsamples : 3;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccsize, &icc) && icc && iccsize > 0 &&
        iccsize <= INT_MAX)
        reader_adopt_profile(this, icc, iccsize);

    uint16_t turn = 1;
    // Values outside 1 to 8 leave orientation as it was. The rows themselves are not turned:
    // GetRow delivers them as stored.
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &turn) && turn >= 1 && turn <= 8)
        orientation = turn;

    uint32_t pssize = 0;
    void *ps = nullptr;
    if (TIFFGetField(tif, TIFFTAG_PHOTOSHOP, &pssize, &ps) && ps && pssize > 0 &&
        pssize <= INT_MAX)
        AttachParasite(new ISParasite(ps, int(pssize), ISPARASITE_PHOTOSHOP, ISPARASITE_APPLIC_TIFF));

    // Per centimetre becomes per inch: 100 turns into 254. This has to precede whole_resolution,
    // or the fraction would be lost before the scaling.
    if (resunit == RESUNIT_CENTIMETER) {
        xr *= 2.54f;
        yr *= 2.54f;
    }
    Debug[4] << "Resolution: " << xr << " by " << yr << std::endl;
    xres = whole_resolution(xr);
    yres = whole_resolution(yr);
    samplesperpixel = colourmap.empty() ? keptsamples : 3;
    randomaccess = true;
    // Counts stored units, not output samples: bytes for 1-bit data, samples including dropped
    // ones otherwise. A row 10 pixels wide gives 2 at 1 bit and 40 at 8 bits with four samples.
    samplesperrow = bits == 1 ? int((w + 7) / 8) : int(w) * spp;

    Debug[4] << "TIFF Samples per pixel: " << samplesperpixel << std::endl;
    Debug[4] << "Samples per row: " << samplesperrow << std::endl;
    // Comes last, when width, type and samplesperpixel have their final values.
    MakeRowBuffer();
}

// Deleting the head strip moves strips on to the next one, so the loop ends with an empty list. It
// has to run here, while the object the strips point back to is still alive.
ImageSource_TIFF::~ImageSource_TIFF()
{
    file.Close();
    while (strips)
        delete strips;
}

// Logs the directories and counts the pages: the image read is the first directory (after
// any leading thumbnail).
int ImageSource_TIFF::SurveyDirectories(const char *filename)
{
    // Opened without the warnings counter, so complaints about other directories do not enter the
    // count that ReadStrip watches.
    TIFFHandle tif(tiff_open_logged(filename, "rm"));
    if (!tif)
        throw N_("Can't open file...");
    int count = 0, largest = 0, pages = 0;
    uint64_t largestarea = 0;
    // The body runs before the first TIFFReadDirectory because opening the file has already made
    // the first directory current.
    do {
        uint32_t w = 0, h = 0;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
        Debug[4] << "Got image with dimensions " << w << " x " << h << std::endl;
        // Reduced-resolution copies (thumbnails, previews) are no pages of their own.
        uint32_t subfile = 0;
        if (!TIFFGetField(tif.get(), TIFFTAG_SUBFILETYPE, &subfile) || !(subfile & FILETYPE_REDUCEDIMAGE))
            ++pages;
        // The product is taken in 64 bits, as two 32-bit sizes can overflow 32. On a tie the
        // earlier directory stays the largest; the result is only logged.
        if (uint64_t(w) * h > largestarea) {
            largestarea = uint64_t(w) * h;
            largest = count;
        }
        ++count;
    } while (TIFFReadDirectory(tif.get()));
    tif.Close();
    Debug[4] << "A total of " << count << "sub-images, the largest being " << largest << std::endl;
    return pages;
}

// Leaves one of three results for the constructor and GetRow: colourmap filled, for coloured maps
// of 8 or 16 bits; greytable alone, for maps of greys; or, at 1 bit, a changed photometric or new
// onebit values. The constructor tells them apart by whether colourmap is empty and photometric is
// still PHOTOMETRIC_PALETTE.
void ImageSource_TIFF::ReadColourMap()
{
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(file.get(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        throw N_("TIFF palette image has no colour map");
    // libtiff hands out 2^bits entries per channel.
    size_t entries = size_t(1) << bitspersample;
    greytable.assign(entries, 0);
    bool colour = false;
    for (size_t i = 0; i < entries; ++i) {
        // Map entries are 16-bit and are reduced to 0..255 before averaging: red 65535, green
        // 32768 and blue 0 give (255 + 128 + 0) / 3 = 127.
        greytable[i] = (red[i] / 256 + green[i] / 256 + blue[i] / 256) / 3;
        // Compares the high bytes only, so entries whose channels differ just in the low byte
        // still count as grey.
        colour = colour || red[i] / 256 != green[i] / 256 || green[i] / 256 != blue[i] / 256;
    }
    // Colours are kept as RGB, so that they get their ink; a map of greys stays grey.
    if (colour && bitspersample != 1) {
        colourmap.resize(entries * 3);
        for (size_t i = 0; i < entries; ++i) {
            colourmap[3 * i] = red[i];
            colourmap[3 * i + 1] = green[i];
            colourmap[3 * i + 2] = blue[i];
        }
        return;
    }
    // A black and white map only says which bit value is black, so the matching photometric
    // replaces it and the file goes on as plain bi-level.
    if (bitspersample == 1) {
        if (greytable[0] == 0 && greytable[1] == 255)
            photometric = PHOTOMETRIC_MINISBLACK;
        else if (greytable[0] == 255 && greytable[1] == 0)
            photometric = PHOTOMETRIC_MINISWHITE;
        else {
            // Other pairs keep photometric as palette, so ToGreyConvention leaves the bits alone
            // and GetRow looks the levels up here, already inverted to 0 = white. A level of 100
            // becomes 155 * 257 = 39835.
            onebit[0] = ISDataType((255 - greytable[0]) * 257);
            onebit[1] = ISDataType((255 - greytable[1]) * 257);
        }
    }
}

// Works out how strips are assembled and checks every buffer size against the ceiling
// before anything is allocated.
void ImageSource_TIFF::PlanLayout()
{
    TIFF *tif = file.get();
    uint64_t bytespersample = bitspersample == 16 ? 2 : 1;
    uint64_t w = uint64_t(width), h = uint64_t(height);
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    tiled = TIFFIsTiled(tif) != 0;
    // With a single sample, planes and interleaving are the same layout, so the simpler path is
    // taken.
    separate = planar == PLANARCONFIG_SEPARATE && spp > 1;

    rowbytes = size_t(bitspersample == 1 ? (w + 7) / 8 : reader_checked_size(w, spp * bytespersample));
    // The second product is the size of a row at 16 bits per sample, which 8-bit data reaches when
    // GetRow widens it. A zero from reader_checked_size is treated as a refusal throughout this
    // method.
    if (!rowbytes || !reader_checked_size(w, uint64_t(spp) * 2))
        throw N_("TIFF image is too large to read");

    uint64_t blockrows = 0, piece = 0;
    if (tiled) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        if (tw == 0 || tl == 0 || tw > INT_MAX || tl > INT_MAX)
            throw N_("TIFF file gives an invalid tile size");
        // DecodeTiles copies 1-bit tiles as whole bytes, which works only if each tile starts on a
        // byte boundary.
        if (bitspersample == 1 && tw % 8 != 0)
            throw N_("TIFF file gives an invalid tile size");
        tilewidth = int(tw);
        rowsperstrip = int(tl);
        // A tile may be longer than the image; with length 256 and height 100, the assembled strip
        // needs only 100 rows. The tile buffer still takes the full length.
        blockrows = std::min<uint64_t>(tl, h);
        uint64_t tilerow = bitspersample == 1 ? (uint64_t(tw) + 7) / 8
                                              : reader_checked_size(tw, (separate ? 1 : spp) * bytespersample);
        uint64_t expected = reader_checked_size(tl, tilerow);
        if (!tilerow || !expected)
            throw N_("TIFF image is too large to read");
        // The larger of our figure and libtiff's own, since piecesize is both the buffer's size
        // and the limit given to the read call, while the copy loops step through it by our
        // figure. The inner max keeps a negative size from turning huge in the unsigned cast.
        piece = std::max<uint64_t>(expected, uint64_t(std::max<tmsize_t>(TIFFTileSize(tif), 0)));
        numberofstrips = int(std::min<uint64_t>(TIFFNumberOfTiles(tif), INT_MAX));
    } else {
        uint32_t rps = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        // The TIFF default for this tag is the largest 32-bit number, meaning one strip for the
        // whole image; it is cut down to the height here, as is any larger claim.
        if (rps == 0 || rps > h)
            rps = uint32_t(h);
        rowsperstrip = int(rps);
        blockrows = rps;
        if (separate) {
            uint64_t expected = reader_checked_size(rps, w * bytespersample);
            if (!expected)
                throw N_("TIFF image is too large to read");
            piece = std::max<uint64_t>(expected, uint64_t(std::max<tmsize_t>(TIFFStripSize(tif), 0)));
        }
        numberofstrips = int(std::min<uint64_t>(TIFFNumberOfStrips(tif), INT_MAX));
    }
    uint64_t block = reader_checked_size(blockrows, rowbytes);
    if (!block || piece > READER_MAX_BUFFER)
        throw N_("TIFF image is too large to read");
    // Only in this layout does libtiff write straight into the strip's data, so only here must the
    // strip be at least as large as TIFFStripSize. Planes and tiles pass through a buffer of
    // piecesize.
    if (!tiled && !separate)
        block = std::max<uint64_t>(block, uint64_t(std::max<tmsize_t>(TIFFStripSize(tif), 0)));
    if (block > READER_MAX_BUFFER)
        throw N_("TIFF image is too large to read");
    stripsize = size_t(block);
    piecesize = size_t(piece);
    Debug[4] << "TIFF layout: " << (tiled ? "tiles" : "strips") << (separate ? " in planes" : "")
             << ", " << rowsperstrip << " rows each, " << numberofstrips << " in all" << std::endl;
}

// Returns the shared row buffer, which the next call for another row overwrites. Rows may be asked
// for in any order, but going back to an earlier strip decodes it again.
ISDataType *ImageSource_TIFF::GetRow(int row)
{
    if (row == currentrow)
        return rowbuffer;
    // The buffer keeps its previous contents and currentrow stays unchanged, so the next valid
    // request is unaffected.
    if (row < 0 || row >= height) {
        Debug[2] << "ImageSource_TIFF - Warning: row " << (long long)row + 1 << " of " << height
                 << " requested." << std::endl;
        return rowbuffer;
    }
    // Strips without the row are deleted on the way. If none has it, the list is empty when
    // ReadStrip adds the new one, so at most one strip is held at a time.
    TIFFStrip *strip = strips;
    while (strip && (row < strip->firstrow || row > strip->lastrow)) {
        TIFFStrip *following = strip->next;
        delete strip;
        strip = following;
    }
    if (!strip)
        strip = ReadStrip(row);
    if (strip->damaged) {
        reader_blank_row(rowbuffer, width, type, samplesperpixel);
        currentrow = row;
        return rowbuffer;
    }

    const unsigned char *src = strip->data + size_t(row - strip->firstrow) * rowbytes;
    // Palette images have one stored sample per pixel, so x indexes the row directly.
    // ReadColourMap made an entry for each value the sample can take, which keeps the index within
    // the table.
    if (!colourmap.empty()) {
        const uint16_t *words = reinterpret_cast<const uint16_t *>(src);
        for (int x = 0; x < width; ++x) {
            const uint16_t *rgb = &colourmap[3 * size_t(bitspersample == 16 ? words[x] : src[x])];
            memcpy(rowbuffer + 3 * size_t(x), rgb, 3 * sizeof(ISDataType));
        }
        currentrow = row;
        return rowbuffer;
    }
    switch (bitspersample) {
    case 1: {
        int out = 0;
        // The highest bit is the leftmost pixel. The last byte may be only partly used: at width
        // 10, the second byte supplies 2 bits and its padding is ignored.
        for (int i = 0; i < samplesperrow; ++i) {
            int bitsleft = std::min(8, width - 8 * i);
            unsigned char b = src[i];
            for (int bit = 0; bit < bitsleft; ++bit)
                rowbuffer[out++] = onebit[(b >> (7 - bit)) & 1];
        }
        break;
    }
    case 8:
        // Multiplying by 257 spreads 0..255 over the full 16 bits: 255 becomes 65535 and 128
        // becomes 32896.
        if (keptsamples == spp) {
            for (int i = 0; i < samplesperrow; ++i)
                rowbuffer[i] = ISDataType(src[i] * 257);
        } else {
            // The source advances by spp and the output by keptsamples, so for RGBX three samples
            // are copied and the fourth is passed over.
            ISDataType *dst = rowbuffer;
            for (int x = 0; x < width; ++x, src += spp)
                for (int s = 0; s < keptsamples; ++s)
                    *dst++ = ISDataType(src[s] * 257);
        }
        break;
    default:
        // libtiff delivers 16-bit samples in host byte order.
        if (keptsamples == spp) {
            memcpy(rowbuffer, src, size_t(samplesperrow) * sizeof(ISDataType));
        } else {
            const uint16_t *words = reinterpret_cast<const uint16_t *>(src);
            ISDataType *dst = rowbuffer;
            for (int x = 0; x < width; ++x, words += spp)
                for (int s = 0; s < keptsamples; ++s)
                    *dst++ = words[s];
        }
        break;
    }
    currentrow = row;
    return rowbuffer;
}

// Decodes the strip, or the row of tiles, that holds the row and returns it already linked into
// the list. A decoding failure is not thrown: the strip comes back marked damaged and GetRow
// serves its rows blank.
TIFFStrip *ImageSource_TIFF::ReadStrip(int row)
{
    int index = row / rowsperstrip;
    int first = index * rowsperstrip;
    // The sum is formed in long long because it can pass INT_MAX. The last strip is cut at the
    // image's end: with 64 rows per strip and height 100, strip 1 covers rows 64 to 99.
    int last = int(std::min<long long>((long long)first + rowsperstrip - 1, height - 1));
    Debug[4] << "Decoding TIFF strip " << index << " (rows " << first << " to " << last << ")"
             << std::endl;
    TIFFStrip *strip = new TIFFStrip(this, first, last, stripsize);
    int before = warnings;
    bool ok = tiled ? DecodeTiles(strip) : separate ? DecodePlanes(strip) : DecodeStrip(strip, index);
    // A codec that warns while decoding (corrupt JPEG data, say) has made up what it lacked.
    if (ok && warnings != before)
        ok = false;
    if (ok) {
        // Must precede the inversion, as alpha was multiplied into the stored values. White stored
        // as 128 at alpha 128 is restored to 255 and inverted to 0, no ink; inverted first, it
        // would be 127 and be scaled up to 253, nearly full ink.
        if (associated)
            Unpremultiply(strip);
        ToGreyConvention(strip);
    } else {
        // Served blank (no ink) and reported, never as whatever libtiff left behind.
        strip->damaged = true;
        GetReport()->MarkDamaged(first, last);
        Debug[1] << "TIFF strip " << index << " could not be decoded; its rows are left blank"
                 << std::endl;
    }
    return strip;
}

bool ImageSource_TIFF::DecodeStrip(TIFFStrip *strip, int index)
{
    // libtiff returns the number of bytes decoded, or -1 on failure. Bytes it does not write stay
    // 0 from calloc.
    return TIFFReadEncodedStrip(file.get(), uint32_t(index), strip->data, tmsize_t(stripsize)) >= 0;
}

// Planar files hold one strip per sample for the same rows; they are interleaved here.
bool ImageSource_TIFF::DecodePlanes(TIFFStrip *strip)
{
    unsigned char *plane = static_cast<unsigned char *>(calloc(piecesize ? piecesize : 1, 1));
    if (!plane)
        throw N_("Out of memory");
    size_t bytes = bitspersample == 16 ? 2 : 1;
    size_t planerow = size_t(width) * bytes;
    int rows = strip->lastrow - strip->firstrow + 1;
    bool ok = true;
    for (int p = 0; p < spp && ok; ++p) {
        // All strips of one plane come before those of the next: with 10 strips per plane, strip 3
        // of plane 2 is number 23.
        uint32_t index = TIFFComputeStrip(file.get(), uint32_t(strip->firstrow), uint16_t(p));
        ok = TIFFReadEncodedStrip(file.get(), index, plane, tmsize_t(piecesize)) >= 0;
        for (int r = 0; ok && r < rows; ++r) {
            const unsigned char *src = plane + size_t(r) * planerow;
            // Starts at this plane's sample in the first pixel and then steps a whole pixel at a
            // time: in 8-bit RGB, plane 1 fills bytes 1, 4, 7 and so on.
            unsigned char *dst = strip->data + size_t(r) * rowbytes + size_t(p) * bytes;
            for (int x = 0; x < width; ++x)
                memcpy(dst + size_t(x) * spp * bytes, src + size_t(x) * bytes, bytes);
        }
    }
    free(plane);
    return ok;
}

// A strip of a tiled file is one row of tiles, each copied into place (plane by plane for
// planar files).
bool ImageSource_TIFF::DecodeTiles(TIFFStrip *strip)
{
    unsigned char *tile = static_cast<unsigned char *>(calloc(piecesize ? piecesize : 1, 1));
    if (!tile)
        throw N_("Out of memory");
    size_t bytes = bitspersample == 16 ? 2 : 1;
    int planes = separate ? spp : 1;
    size_t pixelbytes = bitspersample == 1 ? 0 : (separate ? 1 : size_t(spp)) * bytes;
    size_t tilerow = bitspersample == 1 ? (size_t(tilewidth) + 7) / 8 : size_t(tilewidth) * pixelbytes;
    int rows = strip->lastrow - strip->firstrow + 1;
    bool ok = true;
    for (int p = 0; p < planes && ok; ++p) {
        // x0 is a long long because adding a large tile width near the right edge could overflow
        // an int.
        for (long long x0 = 0; x0 < width && ok; x0 += tilewidth) {
            uint32_t index = TIFFComputeTile(file.get(), uint32_t(x0), uint32_t(strip->firstrow), 0,
                                             uint16_t(p));
            ok = TIFFReadEncodedTile(file.get(), index, tile, tmsize_t(piecesize)) >= 0;
            // Tiles are stored at full size even where they overhang the image. With width 100 and
            // tiles 64 wide, the second one contributes 36 columns; copying all 64 would run into
            // the next row.
            size_t cols = size_t(std::min<long long>(tilewidth, width - x0));
            for (int r = 0; ok && r < rows; ++r) {
                const unsigned char *src = tile + size_t(r) * tilerow;
                unsigned char *dst = strip->data + size_t(r) * rowbytes;
                if (bitspersample == 1)
                    memcpy(dst + size_t(x0) / 8, src, (cols + 7) / 8);
                else if (!separate)
                    memcpy(dst + size_t(x0) * pixelbytes, src, cols * pixelbytes);
                else
                    for (size_t x = 0; x < cols; ++x)
                        memcpy(dst + ((size_t(x0) + x) * spp + p) * bytes, src + x * bytes, bytes);
            }
        }
    }
    free(tile);
    return ok;
}

// Grey comes out with 0 = white whatever the file stored: min-is-black grey is inverted
// (only the grey sample; alpha keeps 65535 = opaque) and palette entries map to inverted
// levels.
void ImageSource_TIFF::ToGreyConvention(TIFFStrip *strip)
{
    size_t count = size_t(strip->lastrow - strip->firstrow + 1) * rowbytes;
    unsigned char *bytes = strip->data;
    uint16_t *words = reinterpret_cast<uint16_t *>(strip->data);
    // Stepping by spp touches just the first sample of each pixel. 1-bit data is inverted a byte
    // at a time, padding bits included, which GetRow never reads.
    size_t step = bitspersample == 1 ? 1 : size_t(spp);
    if (photometric == PHOTOMETRIC_MINISBLACK) {
        if (bitspersample == 16)
            for (size_t i = 0; i < count / 2; i += step)
                words[i] = uint16_t(65535 - words[i]);
        else
            for (size_t i = 0; i < count; i += step)
                bytes[i] = uint8_t(255 - bytes[i]);
    } else if (photometric == PHOTOMETRIC_PALETTE && colourmap.empty()) {
        // The stored indices are replaced by levels in place. A 16-bit index is also widened here,
        // as GetRow copies such samples unchanged: level 200 becomes 55 * 257 = 14135.
        if (bitspersample == 8)
            for (size_t i = 0; i < count; ++i)
                bytes[i] = uint8_t(255 - greytable[bytes[i]]);
        else if (bitspersample == 16)
            for (size_t i = 0; i < count / 2; ++i)
                words[i] = uint16_t((255 - greytable[words[i]]) * 257);
        // 1-bit maps of other colours are mapped bit by bit in GetRow.
    }
}

// Flattening expects colour independent of alpha: half-transparent white must stay white,
// not become the half-grey stored in a premultiplied file.
void ImageSource_TIFF::Unpremultiply(TIFFStrip *strip)
{
    // Alpha is the first extra sample and the last one kept, so the colour samples are those
    // before it.
    const int alpha = keptsamples - 1;
    const size_t pixels = size_t(strip->lastrow - strip->firstrow + 1) * size_t(width);
    if (bitspersample == 8) {
        unsigned char *p = strip->data;
        for (size_t i = 0; i < pixels; ++i, p += spp) {
            unsigned a = p[alpha];
            // Alpha 0 would divide by zero and leaves no colour to recover; at full alpha the
            // stored colour is already right.
            if (a == 0 || a == 255)
                continue;
            // Adding a / 2 rounds to the nearest value: 64 at alpha 128 gives 16384 / 128 = 128.
            // The min catches a colour larger than its alpha, such as 200 at alpha 100, which
            // would otherwise wrap around in 8 bits.
            for (int s = 0; s < alpha; ++s)
                p[s] = uint8_t(std::min(255u, (p[s] * 255u + a / 2) / a));
        }
    } else if (bitspersample == 16) {
        uint16_t *p = reinterpret_cast<uint16_t *>(strip->data);
        for (size_t i = 0; i < pixels; ++i, p += spp) {
            uint32_t a = p[alpha];
            if (a == 0 || a == 65535)
                continue;
            // The largest sum, 65535 * 65535 + 32767, still fits in 32 unsigned bits.
            for (int s = 0; s < alpha; ++s)
                p[s] = uint16_t(std::min<uint32_t>(65535u, (p[s] * 65535u + a / 2) / a));
        }
    }
}
