// Whole-text number parsing shared by the batch options, presets, the configuration and
// remembered settings.
#include "support/numbertext.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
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
