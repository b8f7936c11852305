// Whole-text number parsing shared by the batch options, presets and remembered settings.
#include "support/numbertext.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <glib.h>

// Both parsers refuse leading white space themselves, since the C conversions would skip it, and
// then require the conversion to end at the terminator with no range error.
bool parse_decimal(const char *text, double &value)
{
    if (!text || !*text || isspace(static_cast<unsigned char>(*text)))
        return false;
    char *end = nullptr;
    errno = 0;
    value = g_ascii_strtod(text, &end);
    // "inf" and "nan" convert without an error, so isfinite turns them away.
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

bool parse_whole(const char *text, long &value)
{
    if (!text || !*text || isspace(static_cast<unsigned char>(*text)))
        return false;
    char *end = nullptr;
    errno = 0;
    value = strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0';
}
