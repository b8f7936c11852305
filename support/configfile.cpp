// Reads and writes the sectioned configuration file, routing each line to the handler of
// the section it stands in.
#include "support/configfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <glib.h>
#include "support/configdb.h"
#include "support/pathsupport.h"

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

ConfigDBHandler::ConfigDBHandler(ConfigFile *file, const char *hdr, ConfigDB *database)
    : ConfigSectionHandler(file, hdr), db(database)
{
}

ConfigDBHandler::~ConfigDBHandler()
{
}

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

ConfigFile::ConfigFile() : first(nullptr), last(nullptr), current(nullptr)
{
}

ConfigFile::~ConfigFile()
{
    while (first)
        delete first;
}

ConfigSectionHandler *ConfigFile::FindHandler(const char *line)
{
    if (!line)
        return nullptr;
    for (ConfigSectionHandler *h = first; h; h = h->next)
        if (h->header && strncmp(line, h->header, strlen(h->header)) == 0)
            return h;
    return nullptr;
}

void ConfigFile::ParseConfigStream(FILE *file)
{
    // Lines are read whole, however long: a piece of a long value must never be taken for
    // a line of its own (a file name could otherwise carry an option line).
    char *buffer = nullptr;
    size_t capacity = 0;
    ssize_t got;
    current = nullptr;
    while ((got = getline(&buffer, &capacity, file)) >= 0) {
        size_t len = size_t(got);
        while (len > 1 && (buffer[len - 1] == '\r' || buffer[len - 1] == '\n'))
            buffer[--len] = 0;
        if (len <= 2 || buffer[0] == '#')
            continue;
        if (buffer[0] == '[') {
            if (current)
                current->EndSection();
            current = FindHandler(buffer);
            if (current)
                current->BeginSection();
        } else if (current) {
            current->ParseLine(buffer);
        }
    }
    free(buffer);
    if (current)
        current->EndSection();
    current = nullptr;
}

bool ConfigFile::ParseConfigFile(const char *filename)
{
    FILE *file = fopen_utf8(filename, "r");
    if (!file)
        return false;
    ParseConfigStream(file);
    fclose(file);
    return true;
}

bool ConfigFile::SaveConfigSection(const char *from, const char *filename, const char *header)
{
    ConfigSectionHandler *handler = nullptr;
    for (ConfigSectionHandler *h = first; h && !handler; h = h->next)
        if (h->header && strcmp(h->header, header) == 0)
            handler = h;
    if (!handler)
        return false;
    std::string kept;
    gchar *text = nullptr;
    gsize length = 0;
    if (from && g_file_get_contents(from, &text, &length, nullptr)) {
        bool skipping = false;
        const char *line = text;
        const char *end = text + length;
        while (line < end) {
            const char *next = static_cast<const char *>(memchr(line, '\n', size_t(end - line)));
            next = next ? next + 1 : end;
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
    if (ferror(file))
        ok = false;
    if (fclose(file) != 0)
        ok = false;
    return ok;
}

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
