// Photos as cameras, phones, scanners and other programs write them, run through the program
// and read back with libtiff: orientation, resolution from EXIF, colour palettes,
// premultiplied alpha, files under misleading names, leading thumbnails, and the inputs
// that cannot be made into duotones.
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include "support/pathsupport.h"
#include "tests/fixtures/apptest.h"
#include "tests/imagefiles/imagefixtures.h"

using apptest::RunResult;

namespace
{

bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Six flat 8 x 8 blocks, all of different colours: lossless through a JPEG of quality 100
// without chroma subsampling, and telling every turn and mirror apart.
const int UPRIGHT_W = 24, UPRIGHT_H = 16;
unsigned upright_sample(int x, int y, int c)
{
    static const unsigned colours[6][3] = { { 200, 40, 40 }, { 40, 200, 40 }, { 40, 40, 200 },
                                            { 220, 220, 60 }, { 30, 30, 30 }, { 240, 240, 240 } };
    return colours[(y / 8) * 3 + x / 8][c];
}

// The stored picture (and its size) that orientation o shows as the upright one.
SampleFn stored_for(int o, int &w, int &h)
{
    bool transposed = o >= 5;
    w = transposed ? UPRIGHT_H : UPRIGHT_W;
    h = transposed ? UPRIGHT_W : UPRIGHT_H;
    int sw = w, sh = h;
    return [o, sw, sh](int x, int y, int c) {
        int ux, uy;
        exif_shown_at(o, sw, sh, x, y, ux, uy);
        return upright_sample(ux, uy, c);
    };
}

struct OutputTags
{
    bool hasorientation = false;
    uint16_t orientation = 0;
    float xres = 0, yres = 0;
    Bytes photoshop;
};

OutputTags read_tags(const std::string &path)
{
    OutputTags t;
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return t;
    t.hasorientation = TIFFGetField(tif, TIFFTAG_ORIENTATION, &t.orientation) != 0;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &t.yres);
    uint32_t n = 0;
    void *data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_PHOTOSHOP, &n, &data) && data)
        t.photoshop.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + n);
    TIFFClose(tif);
    return t;
}

// The anchors of the first knot records of a path resource in a Photoshop block, as
// (horizontal, vertical) fractions.
std::vector<std::pair<double, double> > path_anchors(const Bytes &block)
{
    std::vector<std::pair<double, double> > anchors;
    size_t at = 0;
    while (at + 12 <= block.size()) {
        unsigned id = unsigned(block[at + 4]) << 8 | block[at + 5];
        size_t name = 1 + block[at + 6];
        name += name & 1;
        size_t head = at + 6 + name;
        size_t size = size_t(block[head]) << 24 | size_t(block[head + 1]) << 16 | size_t(block[head + 2]) << 8 |
                      block[head + 3];
        size_t data = head + 4;
        if (id == 2000)
            for (size_t r = data; r + 26 <= data + size; r += 26) {
                if (block[r + 1] != 1)
                    continue;
                auto fixed = [&](size_t p) {
                    int32_t v = int32_t(uint32_t(block[p]) << 24 | uint32_t(block[p + 1]) << 16 |
                                        uint32_t(block[p + 2]) << 8 | block[p + 3]);
                    return double(v) / double(1 << 24);
                };
                anchors.push_back({ fixed(r + 2 + 8 + 4), fixed(r + 2 + 8) });
            }
        at = data + size + (size & 1);
    }
    return anchors;
}

std::string write_jpeg(const std::string &path, int w, int h, SampleFn sample, std::vector<JPEGMarker> markers)
{
    JPEGRecipe j;
    j.width = w;
    j.height = h;
    j.sample = sample;
    j.markers = std::move(markers);
    write_file(path, make_jpeg(j));
    return path;
}

TIFFRecipe rgb_recipe(int w, int h, SampleFn sample)
{
    TIFFRecipe t;
    t.width = w;
    t.height = h;
    t.spp = 3;
    t.photometric = PHOTOMETRIC_RGB;
    t.sample = sample;
    return t;
}

// The page size of a PDF in points, as Ghostscript renders it at 72 ppi.
std::pair<uint32_t, uint32_t> pdf_page_size(const TempDir &tmp, const std::string &pdf)
{
    std::string page = tmp.file("page.tif");
    std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffgray -r72 -sOutputFile=" + page +
                          " " + pdf + " >/dev/null 2>&1";
    if (system(command.c_str()) != 0)
        return { 0, 0 };
    apptest::TIFFContents c = apptest::read_tiff(page);
    return { c.width, c.height };
}

} // namespace

// Each of the eight EXIF orientations (JPEG, both byte orders) and TIFF orientations gives the
// duotone of the upright picture, pixel for pixel, with no orientation left in the file; the
// TIFF's clipping path and resolution turn with it.
TEST_F(AppTest, PhotosComeOutUprightWhateverTheirOrientation)
{
    auto convert = [&](const std::string &in, const std::string &out) {
        RunResult r = apptest::run_inkpair(tmp, { "-o", out, in });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return apptest::read_tiff(out);
    };
    std::string jpegref = write_jpeg(tmp.file("upright.jpg"), UPRIGHT_W, UPRIGHT_H, upright_sample, {});
    apptest::TIFFContents fromjpeg = convert(jpegref, tmp.file("upright-jpg.tif"));
    write_tiff(tmp.file("upright.tif"), rgb_recipe(UPRIGHT_W, UPRIGHT_H, upright_sample));
    apptest::TIFFContents fromtiff = convert(tmp.file("upright.tif"), tmp.file("upright-tif.tif"));
    ASSERT_EQ(fromjpeg.width, uint32_t(UPRIGHT_W));
    ASSERT_EQ(fromjpeg.height, uint32_t(UPRIGHT_H));

    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        int w, h;
        SampleFn stored = stored_for(o, w, h);

        ExifRecipe exif;
        exif.orientation = o;
        exif.bigendian = o % 2 == 0;
        std::string jpeg = write_jpeg(tmp.file("photo.jpg"), w, h, stored, { exif_marker(exif) });
        apptest::TIFFContents out = convert(jpeg, tmp.file("photo-jpg.tif"));
        EXPECT_EQ(out.width, fromjpeg.width);
        EXPECT_EQ(out.height, fromjpeg.height);
        EXPECT_TRUE(out.pixels == fromjpeg.pixels) << "JPEG pixels differ from the upright picture's";
        OutputTags tags = read_tags(tmp.file("photo-jpg.tif"));
        EXPECT_TRUE(!tags.hasorientation || tags.orientation == 1);

        // A path through the centres of two stored pixels goes through the centres of the
        // pixels they are shown as.
        std::vector<std::pair<int, int> > pixels = { { 1, 2 }, { w - 1, 0 } };
        std::vector<std::pair<double, double> > anchors, expected;
        for (const auto &p : pixels) {
            anchors.push_back({ (p.first + 0.5) / w, (p.second + 0.5) / h });
            int ux, uy;
            exif_shown_at(o, w, h, p.first, p.second, ux, uy);
            expected.push_back({ (ux + 0.5) / UPRIGHT_W, (uy + 0.5) / UPRIGHT_H });
        }
        TIFFRecipe t = rgb_recipe(w, h, stored);
        t.orientation = o;
        t.xres = 100;
        t.yres = 200;
        t.resunit = RESUNIT_INCH;
        t.photoshop = photoshop_resource(2000, photoshop_path(anchors));
        write_tiff(tmp.file("scan.tif"), t);
        out = convert(tmp.file("scan.tif"), tmp.file("scan-out.tif"));
        EXPECT_EQ(out.width, fromtiff.width);
        EXPECT_EQ(out.height, fromtiff.height);
        EXPECT_TRUE(out.pixels == fromtiff.pixels) << "TIFF pixels differ from the upright picture's";
        tags = read_tags(tmp.file("scan-out.tif"));
        EXPECT_TRUE(!tags.hasorientation || tags.orientation == 1);
        EXPECT_EQ(tags.xres, o >= 5 ? 200 : 100);
        EXPECT_EQ(tags.yres, o >= 5 ? 100 : 200);
        std::vector<std::pair<double, double> > got = path_anchors(tags.photoshop);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, expected[i].first, 1e-6) << "anchor " << i;
            EXPECT_NEAR(got[i].second, expected[i].second, 1e-6) << "anchor " << i;
        }
    }

    // The screen proof (the window's full-size preview) and the PDF page are upright too.
    int w, h;
    ExifRecipe exif;
    exif.orientation = 6;
    SampleFn stored = stored_for(6, w, h);
    std::string jpeg = write_jpeg(tmp.file("phone.jpg"), w, h, stored, { exif_marker(exif) });
    RunResult r = apptest::run_inkpair(tmp, { "--proof", tmp.file("proof.png"), jpeg });
    ASSERT_EQ(r.status, 0) << r.err;
    r = apptest::run_inkpair(tmp, { "--proof", tmp.file("proof-upright.png"), jpegref });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(tmp.file("proof.png")), read_file(tmp.file("proof-upright.png")));
    r = apptest::run_inkpair(tmp, { "-o", tmp.file("phone.pdf"), jpeg });
    ASSERT_EQ(r.status, 0) << r.err;
    // 24 x 16 pixels at 72 ppi.
    EXPECT_EQ(pdf_page_size(tmp, tmp.file("phone.pdf")), std::make_pair(24u, 16u));
}

// A JPEG's EXIF resolution counts where its JFIF header gives none; fractions are cut off
// as the JFIF density's are.
TEST_F(AppTest, JpegResolutionComesFromExifWhenJfifGivesNone)
{
    struct Case
    {
        const char *name;
        bool jfif;
        int unit, density;
        ExifRecipe exif;
        float expected;
    };
    auto exif = [](uint32_t num, uint32_t den, int unit, bool big) {
        ExifRecipe e;
        e.xnum = e.ynum = num;
        e.xden = e.yden = den;
        e.resunit = unit;
        e.bigendian = big;
        return e;
    };
    const Case cases[] = {
        { "no JFIF marker", false, 0, 1, exif(300, 1, 2, false), 300 },
        { "JFIF unit 0, big-endian EXIF", true, 0, 1, exif(240, 1, 0, true), 240 },
        { "a fraction is cut off", true, 0, 1, exif(3009, 10, 2, false), 300 },
        { "centimetres", true, 0, 1, exif(118, 1, 3, false), 299 },
        { "the JFIF density wins", true, 1, 96, exif(300, 1, 2, false), 96 },
        { "no resolution anywhere", true, 0, 1, ExifRecipe(), 72 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JPEGRecipe j;
        j.jfif = c.jfif;
        j.densityunit = c.unit;
        j.xdensity = j.ydensity = c.density;
        j.markers = { exif_marker(c.exif) };
        write_file(tmp.file("res.jpg"), make_jpeg(j));
        RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("res.tif"), tmp.file("res.jpg") });
        ASSERT_EQ(r.status, 0) << r.err;
        OutputTags tags = read_tags(tmp.file("res.tif"));
        EXPECT_EQ(tags.xres, c.expected);
        EXPECT_EQ(tags.yres, c.expected);
    }
    // The PDF page is the printed size: 300 pixels at 300 ppi make an inch.
    JPEGRecipe j;
    j.jfif = false;
    j.width = 300;
    j.height = 150;
    j.markers = { exif_marker(exif(300, 1, 2, false)) };
    write_file(tmp.file("res.jpg"), make_jpeg(j));
    RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("res.pdf"), tmp.file("res.jpg") });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pdf_page_size(tmp, tmp.file("res.pdf")), std::make_pair(72u, 36u));
}

// Palettes of colours get their colour ink: the duotone of the RGB picture they show.
// Palettes of greys stay grey.
TEST_F(AppTest, ColourPalettesAreReadAsTheirColours)
{
    const int w = 4, h = 2;
    const unsigned rgb[4][3] = { { 220, 30, 30 }, { 30, 60, 220 }, { 250, 250, 250 }, { 20, 20, 20 } };
    auto index = [](int x, int y, int) { return unsigned((x + y) % 4); };
    auto colour = [&](int x, int y, int c) { return rgb[(x + y) % 4][c]; };
    auto convert = [&](const std::string &in) {
        RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("out.tif"), in });
        EXPECT_EQ(r.status, 0) << r.err;
        return apptest::read_tiff(tmp.file("out.tif")).pixels;
    };
    write_tiff(tmp.file("rgb.tif"), rgb_recipe(w, h, colour));
    std::vector<uint8_t> want = convert(tmp.file("rgb.tif"));
    bool ink = false;
    for (size_t i = 0; i < want.size(); ++i)
        ink = ink || (i % 4 != 3 && want[i] != 0);
    ASSERT_TRUE(ink) << "the RGB picture gets no colour ink";

    TIFFRecipe pal;
    pal.width = w;
    pal.height = h;
    pal.photometric = PHOTOMETRIC_PALETTE;
    pal.sample = index;
    pal.colourmap.assign(3 * 256, 0);
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            pal.colourmap[size_t(c * 256 + i)] = uint16_t(rgb[i][c] * 257);
    write_tiff(tmp.file("palette.tif"), pal);
    EXPECT_EQ(convert(tmp.file("palette.tif")), want) << "TIFF palette";

    BMPRecipe bmp;
    bmp.width = w;
    bmp.height = h;
    bmp.bits = 8;
    bmp.coloursused = 4;
    for (int i = 0; i < 4; ++i)
        bmp.palette.push_back({ uint8_t(rgb[i][2]), uint8_t(rgb[i][1]), uint8_t(rgb[i][0]), 0 });
    std::vector<Bytes> rows;
    for (int y = h - 1; y >= 0; --y) {
        Bytes row;
        for (int x = 0; x < w; ++x)
            row.push_back(uint8_t(index(x, y, 0)));
        rows.push_back(row);
    }
    write_file(tmp.file("palette.bmp"), make_bmp(bmp, rows));
    EXPECT_EQ(convert(tmp.file("palette.bmp")), want) << "BMP palette";

    // Greys: the duotone of the grey picture.
    TIFFRecipe grey;
    grey.width = w;
    grey.height = h;
    grey.sample = [](int x, int y, int) { return unsigned((x + y) % 4) * 60; };
    write_tiff(tmp.file("grey.tif"), grey);
    std::vector<uint8_t> greyout = convert(tmp.file("grey.tif"));
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            pal.colourmap[size_t(c * 256 + i)] = uint16_t(i * 60 * 257);
    write_tiff(tmp.file("greypalette.tif"), pal);
    EXPECT_EQ(convert(tmp.file("greypalette.tif")), greyout) << "TIFF palette of greys";
}

// Premultiplied colour is undone before flattening: half-transparent white stays white,
// half-transparent red is the red of a file with unassociated alpha.
TEST_F(AppTest, PremultipliedAlphaIsUndoneBeforeFlattening)
{
    auto convert = [&](const std::string &in) {
        RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("out.tif"), in });
        EXPECT_EQ(r.status, 0) << r.err;
        return apptest::read_tiff(tmp.file("out.tif")).pixels;
    };
    TIFFRecipe t = rgb_recipe(2, 1, nullptr);
    t.spp = 4;
    t.extrasamples = { EXTRASAMPLE_ASSOCALPHA };
    t.sample = [](int x, int, int c) {
        static const unsigned px[2][4] = { { 128, 128, 128, 128 }, { 128, 0, 0, 128 } };
        return px[x][c];
    };
    write_tiff(tmp.file("premultiplied.tif"), t);
    std::vector<uint8_t> got = convert(tmp.file("premultiplied.tif"));

    t.extrasamples = { EXTRASAMPLE_UNASSALPHA };
    t.sample = [](int x, int, int c) {
        static const unsigned px[2][4] = { { 255, 255, 255, 128 }, { 255, 0, 0, 128 } };
        return px[x][c];
    };
    write_tiff(tmp.file("straight.tif"), t);
    EXPECT_EQ(got, convert(tmp.file("straight.tif")));
    write_tiff(tmp.file("white.tif"), rgb_recipe(1, 1, [](int, int, int) { return 255u; }));
    std::vector<uint8_t> white = convert(tmp.file("white.tif"));
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4), white);
}

// The reader is the one the file's first bytes ask for when the name's reader refuses it
// or the name asks for none; .eps and .epsf are Ghostscript's.
TEST_F(AppTest, MisnamedFilesAreReadByTheReaderOfTheirContents)
{
    auto convert = [&](const std::string &in, const std::string &out) {
        RunResult r = apptest::run_inkpair(tmp, { "-d", "3", "-o", out, in });
        EXPECT_EQ(r.status, 0) << r.err;
        return apptest::read_tiff(out);
    };
    auto logged = [&]() { return apptest::read_text(tmp.file("home") + "/.inkpair_errorlog"); };

    TIFFRecipe t = rgb_recipe(UPRIGHT_W, UPRIGHT_H, upright_sample);
    t.photoshop = photoshop_resource(2000, photoshop_path({ { 0.25, 0.5 }, { 0.75, 0.5 } }));
    write_tiff(tmp.file("scan.tif"), t);
    apptest::TIFFContents want = convert(tmp.file("scan.tif"), tmp.file("want.tif"));
    for (const char *name : { "scan.dat", "scan.jpg" }) {
        SCOPED_TRACE(name);
        write_tiff(tmp.file(name), t);
        apptest::TIFFContents got = convert(tmp.file(name), tmp.file("got.tif"));
        EXPECT_TRUE(got.pixels == want.pixels);
        EXPECT_EQ(read_tags(tmp.file("got.tif")).photoshop, t.photoshop) << "the clipping path was lost";
        EXPECT_NE(logged().find("its first bytes are those of a TIFF file"), std::string::npos);
    }

    // A phone photo under another name: upright, so read by our JPEG reader.
    int w, h;
    ExifRecipe exif;
    exif.orientation = 8;
    SampleFn stored = stored_for(8, w, h);
    write_jpeg(tmp.file("photo.jpg"), w, h, stored, { exif_marker(exif) });
    write_jpeg(tmp.file("photo.jpe"), w, h, stored, { exif_marker(exif) });
    apptest::TIFFContents jpg = convert(tmp.file("photo.jpg"), tmp.file("want.tif"));
    apptest::TIFFContents jpe = convert(tmp.file("photo.jpe"), tmp.file("got.tif"));
    EXPECT_EQ(jpe.width, uint32_t(UPRIGHT_W));
    EXPECT_TRUE(jpe.pixels == jpg.pixels);
    EXPECT_NE(logged().find("its first bytes are those of a JPEG file"), std::string::npos);

    BMPRecipe b;
    b.width = 2;
    b.height = 1;
    write_file(tmp.file("picture.img"), make_bmp(b, { { 10, 20, 30, 40, 50, 60 } }));
    convert(tmp.file("picture.img"), tmp.file("got.tif"));
    EXPECT_NE(logged().find("its first bytes are those of a BMP file"), std::string::npos);

    // 20 x 10 points of red away from the page's corner; no GdkPixbuf loader reads
    // PostScript. A figure is rendered at its bounding box, not on a whole page: every pixel
    // of the duotone is inked, and it is twice as wide as high.
    std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 30 40 50 50\n"
                      "1 0 0 setrgbcolor 30 40 20 10 rectfill\nshowpage\n";
    for (const char *name : { "figure.eps", "figure.EPSF" }) {
        SCOPED_TRACE(name);
        write_file(tmp.file(name), eps);
        RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("eps.tif"), tmp.file(name) });
        EXPECT_EQ(r.status, 0) << r.err;
        apptest::TIFFContents c = apptest::read_tiff(tmp.file("eps.tif"));
        ASSERT_GT(c.height, 0u);
        EXPECT_EQ(c.width, 2 * c.height);
        size_t bare = 0;
        for (size_t i = 0; i + 3 < c.pixels.size(); i += 4)
            bare += c.pixels[i] + c.pixels[i + 1] + c.pixels[i + 2] + c.pixels[i + 3] == 0;
        EXPECT_EQ(bare, 0u);
    }
}

// A thumbnail in the first directory gives way to the full-resolution image after it; a
// file of nothing but a reduced image is still read.
TEST_F(AppTest, ALeadingThumbnailIsSkippedForTheFullImage)
{
    TIFFRecipe thumb = rgb_recipe(4, 2, [](int, int, int c) { return c == 0 ? 200u : 20u; });
    thumb.subfiletype = FILETYPE_REDUCEDIMAGE;
    TIFFRecipe full = rgb_recipe(12, 6, [](int, int, int c) { return c == 2 ? 200u : 20u; });
    write_tiff(tmp.file("camera.tif"), std::vector<TIFFRecipe>{ thumb, full });
    RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("out.tif"), tmp.file("camera.tif") });
    ASSERT_EQ(r.status, 0) << r.err;
    apptest::TIFFContents got = apptest::read_tiff(tmp.file("out.tif"));
    EXPECT_EQ(got.width, 12u);
    EXPECT_EQ(got.height, 6u);
    write_tiff(tmp.file("full.tif"), full);
    r = apptest::run_inkpair(tmp, { "-o", tmp.file("want.tif"), tmp.file("full.tif") });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(got.pixels == apptest::read_tiff(tmp.file("want.tif")).pixels);

    write_tiff(tmp.file("thumbs.tif"), std::vector<TIFFRecipe>{ thumb, thumb });
    r = apptest::run_inkpair(tmp, { "-o", tmp.file("out.tif"), tmp.file("thumbs.tif") });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(apptest::read_tiff(tmp.file("out.tif")).width, 4u);
}

// Inputs that cannot be made into duotones say why, and nothing is written.
TEST_F(AppTest, OneBitImagesAndFoldersAreRefusedSayingWhy)
{
    TIFFRecipe bw;
    bw.width = 10;
    bw.height = 2;
    bw.bits = 1;
    bw.photometric = PHOTOMETRIC_MINISWHITE;
    bw.sample = [](int x, int, int) { return unsigned(x % 2); };
    write_tiff(tmp.file("fax.tif"), bw);
    ASSERT_TRUE(create_path(tmp.file("holiday").c_str()));
    struct Case
    {
        std::string input, message;
    };
    const Case cases[] = {
        { tmp.file("fax.tif"), tmp.file("fax.tif") +
                                   ": 1-bit images cannot be made into duotones; convert it to greyscale first" },
        { tmp.file("holiday"), tmp.file("holiday") + " is a folder" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        RunResult r = apptest::run_inkpair(tmp, { "-o", tmp.file("out.tif"), c.input });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "inkpair: " + c.message + "\n");
        EXPECT_FALSE(exists(tmp.file("out.tif")));
    }
}
