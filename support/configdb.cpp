// Typed option tables: lookup by case-insensitive key, typed access, one-line parsing and
// writing back in the key=value form of the configuration file.
#include "support/configdb.h"

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <glib.h>
#include "support/debug.h"
#include "support/numbertext.h"

namespace {

char *copy_or_null(const char *text)
{
    return text ? strdup(text) : nullptr;
}

void wrong_type(const char *key, const char *what)
{
    Debug[1] << "Error: " << key << " is not " << what << " option" << std::endl;
}

} // namespace

ConfigOption::ConfigOption(ConfigDB *db, const ConfigOptionTemplate &tmpl)
    : name(tmpl.name), type(tmpl.type), stringval(nullptr), intval(0), floatval(0.0),
      next(nullptr), prev(nullptr), owner(db)
{
    switch (type) {
    case CONFIG_STRING:
        stringval = copy_or_null(tmpl.defstring);
        break;
    case CONFIG_INTEGER:
        intval = tmpl.defint;
        break;
    case CONFIG_FLOAT:
        floatval = tmpl.deffloat;
        break;
    default:
        break;
    }
}

ConfigOption::~ConfigOption()
{
    free(stringval);
}

ConfigDB::ConfigDB(const ConfigOptionTemplate *templates) : first(nullptr), last(nullptr)
{
    for (const ConfigOptionTemplate *t = templates; t && t->type != CONFIG_NULL; ++t) {
        ConfigOption *opt = new ConfigOption(this, *t);
        opt->prev = last;
        if (last)
            last->next = opt;
        else
            first = opt;
        last = opt;
    }
}

ConfigDB::~ConfigDB()
{
    while (first) {
        ConfigOption *next = first->next;
        delete first;
        first = next;
    }
}

// The list itself never changes after construction, so the lookup needs no lock.
ConfigOption *ConfigDB::FindOption(const char *key)
{
    if (key) {
        for (ConfigOption *opt = first; opt; opt = opt->next)
            if (strcasecmp(opt->name, key) == 0)
                return opt;
    }
    Debug[2] << "Warning: option " << (key ? key : "(null)") << " not found" << std::endl;
    return nullptr;
}

const char *ConfigDB::GetString(const char *key)
{
    ConfigOption *opt = FindOption(key);
    if (!opt)
        return nullptr;
    if (opt->type != CONFIG_STRING) {
        wrong_type(key, "a string");
        return nullptr;
    }
    MutexLock lock(optionlock);
    return opt->stringval;
}

char *ConfigDB::GetStringCopy(const char *key)
{
    ConfigOption *opt = FindOption(key);
    if (!opt)
        return nullptr;
    if (opt->type != CONFIG_STRING) {
        wrong_type(key, "a string");
        return nullptr;
    }
    MutexLock lock(optionlock);
    return copy_or_null(opt->stringval);
}

int ConfigDB::GetInt(const char *key)
{
    ConfigOption *opt = FindOption(key);
    if (!opt)
        return 0;
    if (opt->type != CONFIG_INTEGER) {
        wrong_type(key, "an integer");
        return 0;
    }
    MutexLock lock(optionlock);
    return opt->intval;
}

double ConfigDB::GetFloat(const char *key)
{
    ConfigOption *opt = FindOption(key);
    if (!opt)
        return 0.0;
    if (opt->type != CONFIG_FLOAT) {
        wrong_type(key, "a float");
        return 0.0;
    }
    MutexLock lock(optionlock);
    return opt->floatval;
}

void ConfigDB::SetString(const char *key, const char *value)
{
    ConfigOption *opt = FindOption(key);
    if (!opt)
        return;
    if (opt->type != CONFIG_STRING) {
        wrong_type(key, "a string");
        return;
    }
    MutexLock lock(optionlock);
    // Setting an option to its own text must not free the text first.
    if (value == opt->stringval)
        return;
    char *copy = copy_or_null(value);
    free(opt->stringval);
    opt->stringval = copy;
}

void ConfigDB::SetInt(const char *key, int value)
{
    ConfigOption *opt = FindOption(key);
    if (!opt) {
        Debug[2] << "Not found..." << std::endl;
        return;
    }
    if (opt->type != CONFIG_INTEGER) {
        wrong_type(key, "an integer");
        return;
    }
    MutexLock lock(optionlock);
    opt->intval = value;
}

void ConfigDB::SetFloat(const char *key, double value)
{
    ConfigOption *opt = FindOption(key);
    if (!opt)
        return;
    if (opt->type != CONFIG_FLOAT) {
        wrong_type(key, "a float");
        return;
    }
    MutexLock lock(optionlock);
    opt->floatval = value;
}

namespace {

// A value holding a line break is written as "key\=text" with "\\", "\n" and "\r" escaped,
// so that it stays one line. Only such values are escaped: every other line is written and
// read exactly as files without escapes always were, backslashes included, and a program
// that knows no escapes skips the marked line as an unknown key.
bool needs_escape(const char *value)
{
    return strpbrk(value, "\r\n") != nullptr;
}

std::string escape_value(const char *value)
{
    std::string out;
    for (const char *p = value; *p; ++p) {
        switch (*p) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += *p; break;
        }
    }
    return out;
}

std::string unescape_value(const char *value)
{
    std::string out;
    for (const char *p = value; *p; ++p) {
        if (*p == '\\' && (p[1] == '\\' || p[1] == 'n' || p[1] == 'r')) {
            ++p;
            out += *p == 'n' ? '\n' : *p == 'r' ? '\r' : '\\';
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace

int ConfigDB::ParseConfigLine(const char *line)
{
    if (!line)
        return 0;
    while (*line == ' ' || *line == '\t')
        ++line;
    std::string copy = line;
    while (!copy.empty() && (copy.back() == '\r' || copy.back() == '\n'))
        copy.pop_back();
    size_t eq = copy.find('=');
    if (eq == std::string::npos || eq + 1 >= copy.size())
        return 0;
    // The key is not trimmed: in "key = value" the blank belongs to the key, which misses.
    std::string key = copy.substr(0, eq);
    std::string unescaped;
    const char *value = copy.c_str() + eq + 1;
    if (key.size() > 1 && key.back() == '\\') {
        key.pop_back();
        unescaped = unescape_value(value);
        value = unescaped.c_str();
    }
    ConfigOption *opt = FindOption(key.c_str());
    if (!opt)
        return 0;
    // Numbers are read as the command line reads them; one that is not keeps the default.
    long whole = 0;
    double decimal = 0.0;
    if ((opt->type == CONFIG_INTEGER &&
         (!parse_whole(value, whole) || whole < INT32_MIN || whole > INT32_MAX)) ||
        (opt->type == CONFIG_FLOAT && !parse_decimal(value, decimal))) {
        Debug[1] << "Warning: " << key << "=" << value << " is not a number; ignored" << std::endl;
        return 0;
    }
    MutexLock lock(optionlock);
    switch (opt->type) {
    case CONFIG_STRING: {
        char *text = strdup(value);
        free(opt->stringval);
        opt->stringval = text;
        break;
    }
    case CONFIG_INTEGER:
        opt->intval = int32_t(whole);
        break;
    case CONFIG_FLOAT:
        opt->floatval = decimal;
        break;
    default:
        Debug[1] << "Error: Unknown type for option: " << opt->name << std::endl;
        break;
    }
    return 1;
}

void ConfigDB::SaveDB(FILE *file)
{
    if (!file)
        return;
    MutexLock lock(optionlock);
    for (ConfigOption *opt = first; opt; opt = opt->next) {
        switch (opt->type) {
        case CONFIG_STRING:
            // A cleared text is written as a comment so that reading it back keeps the default.
            if (opt->stringval && *opt->stringval && needs_escape(opt->stringval))
                fprintf(file, "%s\\=%s\n", opt->name, escape_value(opt->stringval).c_str());
            else if (opt->stringval && *opt->stringval)
                fprintf(file, "%s=%s\n", opt->name, opt->stringval);
            else
                fprintf(file, "# %s=\n", opt->name);
            break;
        case CONFIG_INTEGER:
            fprintf(file, "%s=%d\n", opt->name, int(opt->intval));
            break;
        case CONFIG_FLOAT: {
            char number[G_ASCII_DTOSTR_BUF_SIZE];
            fprintf(file, "%s=%s\n", opt->name,
                    g_ascii_formatd(number, sizeof(number), "%f", opt->floatval));
            break;
        }
        default:
            fprintf(file, "# Error: bad type for option %s\n", opt->name);
            break;
        }
    }
}

int ConfigDB::GetOptionType(const char *key)
{
    ConfigOption *opt = FindOption(key);
    return opt ? opt->type : 0;
}

void ConfigDB::CopyFrom(ConfigDB &other)
{
    if (&other == this)
        return;
    for (ConfigOption *opt = first; opt; opt = opt->next) {
        ConfigOption *from = other.FindOption(opt->name);
        if (!from || from->type != opt->type)
            continue;
        // Each value is read under the other table's lock and set under ours, so the two
        // locks are never held together.
        switch (opt->type) {
        case CONFIG_STRING: {
            char *text;
            {
                MutexLock lock(other.optionlock);
                text = copy_or_null(from->stringval);
            }
            if (text && *text) {
                MutexLock lock(optionlock);
                free(opt->stringval);
                opt->stringval = text;
            } else {
                free(text);
            }
            break;
        }
        case CONFIG_INTEGER: {
            int32_t value;
            {
                MutexLock lock(other.optionlock);
                value = from->intval;
            }
            MutexLock lock(optionlock);
            opt->intval = value;
            break;
        }
        case CONFIG_FLOAT: {
            double value;
            {
                MutexLock lock(other.optionlock);
                value = from->floatval;
            }
            MutexLock lock(optionlock);
            opt->floatval = value;
            break;
        }
        default:
            break;
        }
    }
}
