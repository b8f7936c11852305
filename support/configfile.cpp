// Reads and writes the sectioned configuration file, routing each line to the handler of
// the section it stands in.
#include "support/configfile.h"

#include <cstring>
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
    // A line longer than the buffer arrives in pieces, each handled as a line of its own.
    char buffer[4096];
    current = nullptr;
    while (fgets(buffer, sizeof(buffer), file)) {
        size_t len = strlen(buffer);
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
