// Typed option tables (string, integer, float) built from static templates with defaults;
// one table serves one section of the configuration file (see configfile.h).
// Values are guarded by the table's own lock, so a worker thread may read while the main
// thread sets them; a text kept past the call must be taken with GetStringCopy.
#ifndef INKPAIR_CONFIGDB_H
#define INKPAIR_CONFIGDB_H

#include <cstdint>
#include <cstdio>
#include "threads/ptmutex.h"

enum {
    CONFIG_NULL = 0,     // ends a template table
    CONFIG_STRING = 1,
    CONFIG_INTEGER = 2,
    CONFIG_FLOAT = 3
};

struct ConfigOptionTemplate
{
    const char *name;
    int32_t type;
    const char *defstring;
    int32_t defint;
    double deffloat;
};

class ConfigDB;

class ConfigOption
{
public:
    ConfigOption(ConfigDB *owner, const ConfigOptionTemplate &tmpl);
    ~ConfigOption();
    const char *name;   // the template's text: templates are static
    int32_t type;
    char *stringval;    // owned, may be null
    int32_t intval;
    double floatval;
    ConfigOption *next;
    ConfigOption *prev;
    ConfigDB *owner;
private:
    ConfigOption(const ConfigOption &) = delete;
    ConfigOption &operator=(const ConfigOption &) = delete;
};

class ConfigDB
{
public:
    // One option per template row up to the CONFIG_NULL row, each at its default.
    ConfigDB(const ConfigOptionTemplate *templates);
    virtual ~ConfigDB();
    virtual void SaveDB(FILE *file);

    // Case-insensitive; a miss writes a level-2 warning.
    ConfigOption *FindOption(const char *key);
    // The option's own text: valid only until the option is next set, so only the thread
    // that sets options may keep it. Other threads use GetStringCopy.
    const char *GetString(const char *key);
    // A malloc'd copy of the option's text (the caller frees it), or null.
    char *GetStringCopy(const char *key);
    int GetInt(const char *key);
    double GetFloat(const char *key);
    void SetString(const char *key, const char *value);
    void SetInt(const char *key, int value);
    void SetFloat(const char *key, double value);
    // 1 if the line key=value set an option, else 0.
    int ParseConfigLine(const char *line);
    int GetOptionType(const char *key);
    // Takes the value of every same-named option of other (strings only when non-empty).
    void CopyFrom(ConfigDB &other);
protected:
    ConfigOption *first;
    ConfigOption *last;
    PTMutex optionlock;
private:
    ConfigDB(const ConfigDB &) = delete;
    ConfigDB &operator=(const ConfigDB &) = delete;
};

#endif
