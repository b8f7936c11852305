// Reads and writes the sectioned configuration file, routing each line to the handler of
// the section it stands in.
#include "support/configfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include "support/configdb.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"

// Keeps a doubly linked list of section handlers that link themselves in on construction and out
// on destruction, and moves settings text between a file and those handlers. Reading runs from the
// path checks through a size-capped read into one string, then a check of the lines, and only then
// the dispatch, where the current handler receives lines until the next header. Saving either
// writes the sections of all handlers in list order or splices a single one into existing text.
// Handlers must be registered before a read, since lines under a header that matches none are
// dropped.
ConfigSectionHandler::ConfigSectionHandler(ConfigFile *file, const char *hdr)
    : header(hdr), next(nullptr), prev(nullptr), owner(file)
{
    if (owner) {
        prev = owner->last;
        if (owner->last)
            owner->last->next = this;
        else
            owner->first = this;
        owner->last = this;
    }
}

// The file's destructor relies on this unlinking, and clearing current keeps the file from calling
// a handler that is gone.
ConfigSectionHandler::~ConfigSectionHandler()
{
    if (owner) {
        if (prev)
            prev->next = next;
        else
            owner->first = next;
        if (next)
            next->prev = prev;
        else
            owner->last = prev;
        if (owner->current == this)
            owner->current = nullptr;
    }
}

void ConfigSectionHandler::BeginSection()
{
}

void ConfigSectionHandler::EndSection()
{
}

// The table is borrowed: the destructor leaves it alone, so it must outlive the handler. With a
// null table the section's lines are ignored and nothing is written under its header.
ConfigDBHandler::ConfigDBHandler(ConfigFile *file, const char *hdr, ConfigDB *database)
    : ConfigSectionHandler(file, hdr), db(database)
{
}

ConfigDBHandler::~ConfigDBHandler()
{
}

// The result is dropped, so an unknown key or a malformed number skips that one line and the read
// still succeeds.
void ConfigDBHandler::ParseLine(const char *line)
{
    if (db)
        db->ParseConfigLine(line);
}

void ConfigDBHandler::SaveSection(FILE *file)
{
    if (db)
        db->SaveDB(file);
}

ConfigFile::ConfigFile()
    : first(nullptr), last(nullptr), current(nullptr), strictlines(false), status(CONFIG_READ),
      readerrno(0), badline(0), badreason(nullptr)
{
}

ConfigFile::~ConfigFile()
{
    // Each delete moves first on to the next handler through the handler's own destructor, which
    // is what ends this loop.
    while (first)
        delete first;
}

ConfigSectionHandler *ConfigFile::FindHandler(const char *line)
{
    if (!line)
        return nullptr;
    // Headers are compared as prefixes, so "[A] " still finds the handler for "[A]". When several
    // match, the one registered earliest wins.
    for (ConfigSectionHandler *h = first; h; h = h->next)
        if (h->header && strncmp(line, h->header, strlen(h->header)) == 0)
            return h;
    return nullptr;
}

const char *ConfigFile::LineProblem(const std::string &line) const
{
    // Applies to lenient files too. The newline is not counted but a trailing carriage return is:
    // 65536 bytes pass, 65537 do not.
    if (long(line.size()) > CONFIG_LINE_MAX)
        return N_("the line is longer than 64 KB");
    if (!strictlines)
        return nullptr;
    if (line.find('\0') != std::string::npos)
        return N_("the line holds a NUL byte");
    if (!line.empty() && line[0] == '[') {
        size_t close = line.find(']');
        // Only blanks, tabs and a carriage return may follow the bracket: "[A]\r" passes, while
        // "[A] x" and an unclosed "[A" are refused.
        if (close == std::string::npos ||
            line.find_first_not_of(" \t\r", close + 1) != std::string::npos)
            return N_("text after the section header");
    }
    return nullptr;
}

// Every line is checked before any is taken, so a bad file changes nothing.
bool ConfigFile::ParseConfigText(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        if (const char *problem = LineProblem(lines.back())) {
            status = CONFIG_BAD_LINE;
            // The line was already appended, so the count is its 1-based number: a fault in the
            // third line gives 3.
            badline = int(lines.size());
            badreason = problem;
            Debug[2] << "Line " << badline << ": " << problem << std::endl;
            return false;
        }
        start = end + 1;
    }
    // With no section open yet, lines ahead of the first header go nowhere.
    current = nullptr;
    for (std::string &line : lines) {
        // A lenient file's line ends at a NUL byte, as it always did.
        const char *buffer = line.c_str();
        size_t len = strlen(buffer);
        while (len > 1 && (buffer[len - 1] == '\r' || buffer[len - 1] == '\n'))
            line[--len] = 0;
        // The shortest line that can set an option has three characters, as in "a=1"; blank lines
        // and "a=" stop here.
        if (len <= 2 || buffer[0] == '#')
            continue;
        if (buffer[0] == '[') {
            if (current)
                current->EndSection();
            // An unknown header yields null, which also ends the previous section, so its lines
            // cannot reach the wrong handler.
            current = FindHandler(buffer);
            if (current)
                current->BeginSection();
        } else if (current) {
            current->ParseLine(buffer);
        }
    }
    if (current)
        current->EndSection();
    current = nullptr;
    status = CONFIG_READ;
    return true;
}

bool ConfigFile::ParseConfigStream(FILE *file)
{
    std::string text;
    char chunk[16384];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
        text.append(chunk, got);
        // Counted again while reading, because a stream passed in directly had no size check and a
        // file may grow after its own.
        if (long(text.size()) > CONFIG_FILE_MAX) {
            status = CONFIG_NOT_SETTINGS;
            return false;
        }
    }
    if (ferror(file)) {
        status = CONFIG_UNOPENED;
        readerrno = EIO;
        return false;
    }
    return ParseConfigText(text);
}

bool ConfigFile::ParseConfigFile(const char *filename)
{
    // Set before anything can fail, so the early returns below only need to add the errno.
    status = CONFIG_UNOPENED;
    readerrno = 0;
    badline = 0;
    badreason = nullptr;
    if (!filename) {
        readerrno = EINVAL;
        return false;
    }
    // Not blocking: opening a FIFO would otherwise wait for a writer for ever.
    int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        readerrno = errno;
        Debug[2] << "Opening " << filename << " failed: " << strerror(readerrno) << std::endl;
        return false;
    }
    struct stat st;
    // Checking the open descriptor instead of the name ensures that the file examined is the one
    // read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > CONFIG_FILE_MAX) {
        Debug[1] << filename << " is not a settings file" << std::endl;
        close(fd);
        status = CONFIG_NOT_SETTINGS;
        return false;
    }
    FILE *file = fdopen(fd, "r");
    if (!file) {
        readerrno = errno;
        close(fd);
        return false;
    }
    // From fdopen on, the stream owns the descriptor and fclose closes both; only a failed fdopen
    // needs its own close.
    bool read = ParseConfigStream(file);
    fclose(file);
    return read;
}

// The old text is held in memory before filename is opened, since "w" empties it; from and
// filename may therefore be the same file. The section moves to the end, wherever it stood before.
bool ConfigFile::SaveConfigSection(const char *from, const char *filename, const char *header)
{
    ConfigSectionHandler *handler = nullptr;
    for (ConfigSectionHandler *h = first; h && !handler; h = h->next)
        if (h->header && strcmp(h->header, header) == 0)
            handler = h;
    if (!handler)
        return false;
    // Something else under the name (a device, a FIFO, a huge file) is neither read whole
    // nor replaced.
    struct stat st;
    if (from && stat(from, &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > CONFIG_FILE_MAX)) {
        Debug[1] << from << " is not a settings file; it is not written over" << std::endl;
        return false;
    }
    std::string kept;
    gchar *text = nullptr;
    gsize length = 0;
    GError *error = nullptr;
    if (from && !g_file_get_contents(from, &text, &length, &error)) {
        // A file that is there but cannot be read must not be replaced by one section alone.
        bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        g_error_free(error);
        if (!missing)
            return false;
    } else if (from) {
        bool skipping = false;
        const char *line = text;
        const char *end = text + length;
        while (line < end) {
            // Searching by length instead of for a terminator carries NUL bytes in the old text
            // through unchanged.
            const char *next = static_cast<const char *>(memchr(line, '\n', size_t(end - line)));
            next = next ? next + 1 : end;
            // Each header line decides anew, so every copy of the section is left out, along with
            // the comments inside it.
            if (*line == '[')
                skipping = strncmp(line, header, strlen(header)) == 0;
            if (!skipping)
                kept.append(line, size_t(next - line));
            line = next;
        }
        g_free(text);
        if (!kept.empty() && kept.back() != '\n')
            kept += '\n';
    }
    FILE *file = fopen_utf8(filename, "w");
    if (!file)
        return false;
    bool ok = fwrite(kept.data(), 1, kept.size(), file) == kept.size();
    fprintf(file, "\n%s\n", header);
    handler->SaveSection(file);
    // The handler's SaveSection returns nothing, so its failed writes show only in the stream's
    // error flag.
    if (ferror(file))
        ok = false;
    if (fclose(file) != 0)
        ok = false;
    return ok;
}

// Writes registered sections only: unlike SaveConfigSection, it does not carry over other text
// already in the file.
bool ConfigFile::SaveConfigFile(const char *filename)
{
    FILE *file = fopen_utf8(filename, "w");
    if (!file)
        return false;
    for (ConfigSectionHandler *h = first; h; h = h->next) {
        fprintf(file, "\n%s\n", h->header ? h->header : "");
        h->SaveSection(file);
    }
    // A full disk shows only when the buffered lines are flushed.
    bool ok = !ferror(file);
    if (fclose(file) != 0)
        ok = false;
    return ok;
}
