// The configuration file: "[Section]" header lines, each followed by key=value lines that
// go to the handler registered for that section. The file owns its handlers.
#ifndef INKPAIR_CONFIGFILE_H
#define INKPAIR_CONFIGFILE_H

#include <cstdio>

class ConfigFile;
class ConfigDB;

class ConfigSectionHandler
{
public:
    // Appends the handler to the file's list (the file then owns it); header is not copied.
    ConfigSectionHandler(ConfigFile *file, const char *header);
    // Unlinks the handler from its file.
    virtual ~ConfigSectionHandler();
    virtual void BeginSection();
    virtual void EndSection();
    virtual void ParseLine(const char *line) = 0;
    virtual void SaveSection(FILE *file) = 0;
    const char *GetHeader() const { return header; }
protected:
    const char *header;
    ConfigSectionHandler *next;
    ConfigSectionHandler *prev;
    ConfigFile *owner;
    friend class ConfigFile;
private:
    ConfigSectionHandler(const ConfigSectionHandler &) = delete;
    ConfigSectionHandler &operator=(const ConfigSectionHandler &) = delete;
};

// Feeds a section's lines to a ConfigDB and writes the table back.
class ConfigDBHandler : public ConfigSectionHandler
{
public:
    ConfigDBHandler(ConfigFile *file, const char *header, ConfigDB *db);
    ~ConfigDBHandler() override;
    void ParseLine(const char *line) override;
    void SaveSection(FILE *file) override;
protected:
    ConfigDB *db;
};

class ConfigFile
{
public:
    ConfigFile();
    // Deletes every handler.
    virtual ~ConfigFile();
    // True when the file was opened and read.
    virtual bool ParseConfigFile(const char *filename);
    // True when the file was opened and written.
    virtual bool SaveConfigFile(const char *filename);
    // Writes to filename the text of the file at from (when there is one) with the section
    // of that header replaced by this file's own, every other line as it stood. True when
    // filename was written; false also when no handler has that header.
    bool SaveConfigSection(const char *from, const char *filename, const char *header);
    // Reads an already open stream the way ParseConfigFile reads a file.
    void ParseConfigStream(FILE *file);
    // The first handler whose header is a prefix of line, or null.
    ConfigSectionHandler *FindHandler(const char *line);
protected:
    ConfigSectionHandler *first;
    ConfigSectionHandler *last;
    ConfigSectionHandler *current;
    friend class ConfigSectionHandler;
private:
    ConfigFile(const ConfigFile &) = delete;
    ConfigFile &operator=(const ConfigFile &) = delete;
};

#endif
