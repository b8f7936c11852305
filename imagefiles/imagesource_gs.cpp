// Ghostscript rasteriser. gs is started directly with an argument vector (no shell, so any
// file name passes unchanged) in SAFER mode, since documents come from anywhere. It runs in a
// private temporary folder of its own, first to learn the page size (so that the raster stays
// bounded), then to render; its chatter goes to the diagnostic log.
#include "imagefiles/imagesource_gs.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <glib.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/random.h>
#include <unistd.h>
#include <vector>
#include "imagefiles/childprocess.h"
#include "imagefiles/imagesource_tiff.h"
#include "imagefiles/readerlimits.h"
#include "imagesource/readerreport.h"
#include "support/abortrequest.h"
#include "support/debug.h"
#include "support/i18n.h"

namespace {

const int GS_MAX_RESOLUTION = 2400;
const char *const PAGE_TAG = "INKPAIR-PAGE-SIZE";
const char *const COUNT_TAG = "INKPAIR-PAGES";

void log_output(const std::string &text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            Debug[3] << "gs: " << text.substr(start, end - start) << std::endl;
        start = end + 1;
    }
}

bool is_marker(const std::string &line)
{
    return line.compare(0, strlen(PAGE_TAG), PAGE_TAG) == 0 || line.compare(0, strlen(COUNT_TAG), COUNT_TAG) == 0;
}

// A line without its indentation and the asterisks Ghostscript frames its complaints with.
std::string plain_line(const std::string &line)
{
    size_t b = line.find_first_not_of(" \t\r*");
    if (b == std::string::npos)
        return std::string();
    size_t e = line.find_last_not_of(" \t\r");
    std::string text = line.substr(b, e + 1 - b);
    if (text.size() > 200)
        text.resize(200);
    return text;
}

// The last line Ghostscript wrote that says something, for the user's message.
std::string last_words(const std::string &text)
{
    std::string best;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string said = plain_line(line);
        if (said.empty() || is_marker(said))
            continue;
        best = said;
        if (best.find("Error") != std::string::npos || best.find("error") != std::string::npos)
            break;
    }
    return best;
}

// Ghostscript repairs or skips what it cannot read and still ends with status 0: a page
// drawn that way is not the document's page. The first line telling of such an error, or
// none. Warnings (unbalanced operators and the like) leave the page as drawn.
std::string first_error(const std::string &text)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string said = plain_line(line);
        if (said.empty() || is_marker(said))
            continue;
        if (said.compare(0, 37, "The following errors were encountered") == 0) {
            // The list that follows names them; its first entry says most.
            while (std::getline(lines, line)) {
                std::string entry = plain_line(line);
                if (!entry.empty())
                    return entry;
            }
            return said;
        }
        if (said.compare(0, 5, "Error") == 0 || said.find("ignoring zlib error") != std::string::npos ||
            said.find("had errors that were repaired or ignored") != std::string::npos ||
            said.find("drawing error occurred") != std::string::npos)
            return said;
    }
    return std::string();
}

bool asks_for_password(const std::string &text)
{
    return text.find("requires a password") != std::string::npos ||
           text.find("Password did not work") != std::string::npos;
}

// Marker lines carry a token made for the run: a document can print anything to the same
// output, but not a number it never sees (the procedure that prints it is execute-only).
std::string run_token()
{
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof(bytes), 0) != ssize_t(sizeof(bytes))) {
        // Without the kernel's randomness, still nothing a document could know in advance.
        std::random_device device;
        for (unsigned char &b : bytes)
            b = static_cast<unsigned char>(device());
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

// A PostScript string literal holding text.
std::string ps_string(const std::string &text)
{
    std::string s = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\')
            s += '\\';
        s += c;
    }
    return s + ")";
}

bool is_pdf(const char *filename)
{
    FILE *f = fopen(filename, "rb");
    if (!f)
        return false;
    char head[1024];
    size_t n = fread(head, 1, sizeof(head), f);
    fclose(f);
    // Ghostscript looks for the header within the first kilobyte too.
    for (size_t i = 0; i + 5 <= n; ++i)
        if (memcmp(head + i, "%PDF-", 5) == 0)
            return true;
    return false;
}

// An Encapsulated PostScript figure: its first line says so ("%!PS-Adobe-3.0 EPSF-3.0"), or
// a DOS EPS binary header leads. It is rendered at its bounding box, not on a whole page.
bool is_eps(const char *filename)
{
    FILE *f = fopen(filename, "rb");
    if (!f)
        return false;
    char head[256];
    size_t n = fread(head, 1, sizeof(head) - 1, f);
    fclose(f);
    head[n] = '\0';
    if (n >= 4 && (unsigned char)head[0] == 0xC5 && (unsigned char)head[1] == 0xD0 &&
        (unsigned char)head[2] == 0xD3 && (unsigned char)head[3] == 0xC6)
        return true;
    if (strncmp(head, "%!PS-Adobe-", 11) != 0)
        return false;
    const char *end = strpbrk(head, "\r\n");
    std::string first(head, end ? size_t(end - head) : n);
    return first.find("EPSF") != std::string::npos;
}

// Ghostscript expands %d in output names; a literal % must be doubled.
std::string escape_percent(const std::string &name)
{
    std::string s;
    for (char c : name) {
        s += c;
        if (c == '%')
            s += '%';
    }
    return s;
}

// Ghostscript reads a name beginning with "@" as a file of further arguments, and one
// beginning with "-" as a switch, even after "-f": it only ever sees an absolute path.
std::string absolute_path(const char *name)
{
    if (name[0] == '/')
        return name;
    std::vector<char> cwd(PATH_MAX + 1);
    if (!getcwd(cwd.data(), cwd.size()))
        return std::string("./") + name;
    return std::string(cwd.data()) + "/" + name;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

// Everything in the folder but the file keep (links are removed, never followed); the
// folder itself too when keep is empty.
void clear_folder(const std::string &folder, const std::string &keep)
{
    if (folder.empty())
        return;
    if (keep.empty()) {
        nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
        return;
    }
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> doomed;
    while (struct dirent *e = readdir(dir)) {
        std::string entry = folder + "/" + e->d_name;
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && entry != keep)
            doomed.push_back(entry);
    }
    closedir(dir);
    for (const std::string &entry : doomed)
        nftw(entry.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

// A 200-inch page at 360 ppi would fill the temporary folder: rasters stay within maxpixels.
// A PostScript program can loop for ever: a run longer than timeout is abandoned; and
// allocate without end: the runs get an address space of their own size.
ImageSource_GS::ImageSource_GS(const char *filename, int resolution, double maxpixels, int timeout,
                               uint64_t memorylimit, int page)
    : ImageSource(), tempname(nullptr), tiff(nullptr)
{
    if (!filename || !*filename)
        throw N_("Can't create GhostScript command line!");
    if (page < 1)
        reader_refuse_page(0, page);
    const std::string pagenumber = std::to_string(page);
    // SAFER still lets a document read, write and delete in its temporary folder: each run
    // gets one of its own.
    // Watched as it is made: a signal in between would leave it behind.
    std::string pattern = std::string(g_get_tmp_dir()) + "/inkpair-gs-XXXXXX";
    if (!folderwatch.CreateFolder(pattern))
        throw N_("Can't create a temporary folder for Ghostscript");
    folder = pattern;
    std::string outname = folder + "/gstmpXXXXXX";
    std::vector<char> name(outname.begin(), outname.end());
    name.push_back('\0');
    int fd = -1;
    {
        TempCreation making;
        if (making.Allowed())
            fd = mkstemp(name.data());
    }
    if (fd < 0) {
        rmdir(folder.c_str());
        throw N_("Can't create a temporary file for Ghostscript");
    }
    close(fd);
    tempname = strdup(name.data());
    if (!tempname) {
        unlink(name.data());
        rmdir(folder.c_str());
        throw N_("Out of memory");
    }
    try {
        if (resolution > GS_MAX_RESOLUTION)
            resolution = GS_MAX_RESOLUTION;
        if (resolution < 1)
            resolution = 1;
        std::string input = absolute_path(filename);
        std::vector<std::string> env = { "TMPDIR=" + folder, "TEMP=" + folder, "TMP=" + folder };

        if (memorylimit == 0)
            memorylimit = child_memory_limit();

        const bool eps = is_eps(input.c_str());
        const bool pdf = is_pdf(input.c_str());
        // First the page size and the page count, on a device that makes no raster. Of a PDF
        // Ghostscript measures the pages asked for; a PostScript file runs to its end
        // whatever is asked, telling every page's size in turn.
        const std::string measured_page = pdf ? pagenumber : "1";
        double wpt = 0, hpt = 0;
        int pages = 0;
        bool counted = false;
        {
            const std::string token = run_token();
            const std::string tag = std::string(PAGE_TAG) + " " + token;
            std::vector<std::string> probe = {
                "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage",
                "-dFirstPage=" + measured_page, "-dLastPage=" + measured_page, "-c",
                "<< /EndPage { exch pop 2 ne dup { " + ps_string(tag + " ") +
                    " print currentpagedevice /PageSize get { =only ( ) print } forall () = flush } if }"
                    " bind executeonly >> setpagedevice",
                "-f", input
            };
            if (eps)
                probe.insert(probe.begin() + 1, "-dEPSCrop");
            // Ghostscript reads only the pages it renders of a PDF: the count is asked for,
            // through a link in the run's folder, the one place SAFER lets code read.
            const std::string counttag = std::string(COUNT_TAG) + " " + token;
            const std::string link = folder + "/count.pdf";
            if (pdf && symlink(input.c_str(), link.c_str()) == 0)
                probe.insert(probe.end(), { "-c", "{ " + ps_string(link) + " (r) file runpdfbegin pdfpagecount " +
                                                      ps_string(counttag + " ") + " print = flush runpdfend } stopped pop" });
            Debug[3] << "Measuring page " << page << " of " << filename << " with Ghostscript" << std::endl;
            ChildResult measured = run_child(probe, env, timeout, memorylimit);
            unlink(link.c_str());
            log_output(measured.output);
            if (measured.started && asks_for_password(measured.output))
                throw N_("the PDF is encrypted");
            Fail(filename, measured, timeout);
            std::istringstream lines(measured.output);
            std::string line;
            while (std::getline(lines, line)) {
                if (line.compare(0, tag.size() + 1, tag + " ") == 0) {
                    // The one measured of a PDF, the one asked for of a PostScript file.
                    if (++pages == (pdf ? 1 : page)) {
                        std::istringstream size(line.substr(tag.size() + 1));
                        size >> wpt >> hpt;
                    }
                } else if (line.compare(0, counttag.size() + 1, counttag + " ") == 0) {
                    std::istringstream count(line.substr(counttag.size() + 1));
                    int n = 0;
                    if (count >> n && n > 0) {
                        pages = n;
                        counted = true;
                    }
                }
            }
            // Without its count a PDF holds at least the pages up to the one measured.
            if (pdf && !counted && pages > 0)
                pages += page - 1;
            if (counted && page > pages)
                reader_refuse_page(pages, page);
            if (!(wpt > 0 && hpt > 0 && std::isfinite(wpt) && std::isfinite(hpt))) {
                if (page > 1 && page > pages)
                    reader_refuse_page(pages, page);
                throw reader_message(std::string("Ghostscript could not render ") + filename +
                                     (page == 1 ? std::string(": the document has no first page")
                                                : ": the document has no page " + pagenumber));
            }
        }
        double pixels = (wpt * resolution / 72.0) * (hpt * resolution / 72.0);
        if (pixels > maxpixels) {
            int lower = int(std::floor(72.0 * std::sqrt(maxpixels / (wpt * hpt))));
            while (lower > 1 && std::ceil(wpt * lower / 72.0) * std::ceil(hpt * lower / 72.0) > maxpixels)
                --lower;
            if (lower < 1 || std::ceil(wpt / 72.0) * std::ceil(hpt / 72.0) > maxpixels)
                throw reader_message(std::string("Ghostscript could not render ") + filename +
                                     ": its page of " + std::to_string(int(wpt)) + " x " +
                                     std::to_string(int(hpt)) + " points is too large");
            Debug[1] << filename << ": a page of " << wpt << " x " << hpt << " points at " << resolution
                     << " ppi would exceed " << maxpixels / 1e6 << " megapixels; rendering at "
                     << lower << " ppi" << std::endl;
            resolution = lower;
        }

        // Media and resolution are fixed, so a document that sizes its page differently on
        // the second run, or asks for another resolution, cannot grow the raster.
        std::ostringstream w, h;
        w.precision(10);
        h.precision(10);
        w << wpt;
        h << hpt;
        std::vector<std::string> args = {
            "gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r" + std::to_string(resolution),
            "-dDEVICEWIDTHPOINTS=" + w.str(), "-dDEVICEHEIGHTPOINTS=" + h.str(), "-dFIXEDMEDIA", "-dFIXEDRESOLUTION",
            "-sDEVICE=tiff24nc", "-sOutputFile=" + escape_percent(tempname), "-dFirstPage=" + pagenumber,
            "-dLastPage=" + pagenumber, "-f", input
        };
        if (eps)
            args.insert(args.begin() + 1, "-dEPSCrop");
        Debug[3] << "Running Ghostscript on page " << page << " of " << filename << " at "
                 << resolution << " ppi" << std::endl;
        ChildResult rendered = run_child(args, env, timeout, memorylimit);
        log_output(rendered.output);
        clear_folder(folder, tempname);
        Fail(filename, rendered, timeout);
        try {
            tiff = new ImageSource_TIFF(tempname);
        } catch (const char *message) {
            throw reader_message(std::string("Ghostscript could not render ") + filename + ": " +
                                 "its output could not be read (" + message + ")");
        }
        width = tiff->width;
        height = tiff->height;
        xres = tiff->xres;
        yres = tiff->yres;
        type = tiff->type;
        samplesperpixel = tiff->samplesperpixel;
        randomaccess = tiff->randomaccess;
        SetReport(tiff->GetReport());
        GetReport()->SetPages(pages, true);
    } catch (...) {
        delete tiff;
        tiff = nullptr;
        free(tempname);
        tempname = nullptr;
        clear_folder(folder, std::string());
        throw;
    }
}

void ImageSource_GS::Fail(const char *filename, const ChildResult &result, int timeout)
{
    if (result.aborted) {
        Debug[3] << "Ghostscript stopped on request" << std::endl;
        throw ABORT_MESSAGE;
    }
    std::string why;
    if (!result.started)
        why = result.reason;
    else if (result.timedout)
        why = "it ran longer than " + std::to_string(timeout) + (timeout == 1 ? " second" : " seconds") +
              " and was stopped";
    else if (result.signal)
        why = std::string("gs was ended by signal ") + strsignal(result.signal);
    else if (result.status != 0)
        why = "gs ended with status " + std::to_string(result.status);
    else {
        std::string error = first_error(result.output);
        if (error.empty())
            return;
        Debug[1] << "Ghostscript could not render " << filename << " cleanly: " << error << std::endl;
        throw reader_message(std::string("Ghostscript could not render ") + filename + " cleanly: " + error);
    }
    std::string said = last_words(result.output);
    if (!said.empty() && result.started && !result.timedout)
        why += " (" + said + ")";
    Debug[1] << "Ghostscript could not render " << filename << ": " << why << std::endl;
    throw reader_message(std::string("Ghostscript could not render ") + filename + ": " + why);
}

ImageSource_GS::~ImageSource_GS()
{
    delete tiff;
    free(tempname);
    clear_folder(folder, std::string());
}

ISDataType *ImageSource_GS::GetRow(int row)
{
    return tiff->GetRow(row);
}
