// The configuration file: "[Section]" header lines, each followed by key=value lines that
// go to the handler registered for that section. The file owns its handlers.
#ifndef INKPAIR_CONFIGFILE_H
#define INKPAIR_CONFIGFILE_H

#include <cstdio>
#include <string>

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

// Why a file was not read (ConfigFile::GetReadStatus).
enum ConfigReadStatus {
    CONFIG_READ,         // read whole
    CONFIG_UNOPENED,     // could not be opened: GetReadErrno says why
    CONFIG_NOT_SETTINGS, // not a regular file, or larger than CONFIG_FILE_MAX
    CONFIG_BAD_LINE      // nothing was taken: GetBadLine names the line, GetBadLineReason why
};

// Settings files are small; anything larger is not one (a device, a log given by mistake).
const long CONFIG_FILE_MAX = 1024 * 1024;
const long CONFIG_LINE_MAX = 64 * 1024;

class ConfigFile
{
public:
    ConfigFile();
    // Deletes every handler.
    virtual ~ConfigFile();
    // True when the file was opened and read. Only a regular file of at most
    // CONFIG_FILE_MAX bytes is read, and only when every line is good.
    virtual bool ParseConfigFile(const char *filename);
    // True when the file was opened and written.
    virtual bool SaveConfigFile(const char *filename);
    // Writes to filename the text of the file at from (when there is one) with the section
    // of that header replaced by this file's own, every other line as it stood. True when
    // filename was written; false also when no handler has that header, and when from is
    // there but no settings file (nothing is written then).
    bool SaveConfigSection(const char *from, const char *filename, const char *header);
    // Reads an already open stream the way ParseConfigFile reads a file; true when read.
    bool ParseConfigStream(FILE *file);
    // The first handler whose header is a prefix of line, or null.
    ConfigSectionHandler *FindHandler(const char *line);
    // Strict files (presets) also refuse a NUL byte and text after a section header.
    void SetStrict(bool strict) { strictlines = strict; }
    ConfigReadStatus GetReadStatus() const { return status; }
    int GetReadErrno() const { return readerrno; }
    int GetBadLine() const { return badline; }
    // A literal marked for translation.
    const char *GetBadLineReason() const { return badreason; }
protected:
    ConfigSectionHandler *first;
    ConfigSectionHandler *last;
    ConfigSectionHandler *current;
    friend class ConfigSectionHandler;
private:
    bool ParseConfigText(const std::string &text);
    const char *LineProblem(const std::string &line) const;
    bool strictlines;
    ConfigReadStatus status;
    int readerrno;
    int badline;
    const char *badreason;
private:
    ConfigFile(const ConfigFile &) = delete;
    ConfigFile &operator=(const ConfigFile &) = delete;
};

#endif
