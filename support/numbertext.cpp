// Whole-text number parsing shared by the batch options, presets, the configuration and
// remembered settings.
#include "support/numbertext.h"

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include <glib.h>

namespace
{

// Digits with at most one point between them, and a leading "-": what people type. strtod
// and strtol alone would also take "+", blanks, exponents, hexadecimal and "inf".
bool plain_number(const char *text, bool whole)
{
    if (!text)
        return false;
    const char *p = text;
    if (*p == '-')
        ++p;
    bool digits = false, point = false;
    for (; *p; ++p) {
        if (*p >= '0' && *p <= '9')
            digits = true;
        else if (*p == '.' && !whole && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// The count parts between commas, or false when there are more or fewer.
bool split_list(const char *text, int count, std::vector<std::string> &parts)
{
    if (!text || count < 1)
        return false;
    parts.clear();
    std::string rest = text;
    for (int i = 0; i < count; ++i) {
        size_t comma = rest.find(',');
        if ((i + 1 < count) != (comma != std::string::npos))
            return false;
        parts.push_back(i + 1 < count ? rest.substr(0, comma) : rest);
        rest = i + 1 < count ? rest.substr(comma + 1) : "";
    }
    return true;
}

}

bool parse_decimal(const char *text, double &value)
{
    if (!plain_number(text, false))
        return false;
    char *end = nullptr;
    errno = 0;
    value = g_ascii_strtod(text, &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

bool parse_whole(const char *text, long &value)
{
    if (!plain_number(text, true))
        return false;
    char *end = nullptr;
    errno = 0;
    value = strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool parse_decimal_list(const char *text, int count, double *values)
{
    std::vector<std::string> parts;
    std::vector<double> v(size_t(count > 0 ? count : 0));
    if (!split_list(text, count, parts))
        return false;
    for (int i = 0; i < count; ++i)
        if (!parse_decimal(parts[size_t(i)].c_str(), v[size_t(i)]))
            return false;
    std::copy(v.begin(), v.end(), values);
    return true;
}

bool parse_whole_list(const char *text, int count, long *values)
{
    std::vector<std::string> parts;
    std::vector<long> v(size_t(count > 0 ? count : 0));
    if (!split_list(text, count, parts))
        return false;
    for (int i = 0; i < count; ++i)
        if (!parse_whole(parts[size_t(i)].c_str(), v[size_t(i)]))
            return false;
    std::copy(v.begin(), v.end(), values);
    return true;
}
