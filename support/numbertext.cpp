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

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// Sign, digits with at most one point, then an optional exponent: the forms strtod would
// take beyond these (hexadecimal, "inf", "nan") are nothing a user types for a setting.
bool plain_decimal(const char *p)
{
    if (*p == '-' || *p == '+')
        ++p;
    int digits = 0;
    while (digit(*p))
        ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (digit(*p))
            ++p, ++digits;
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '-' || *p == '+')
            ++p;
        if (!digit(*p))
            return false;
        while (digit(*p))
            ++p;
    }
    return *p == '\0';
}

}

bool parse_decimal(const char *text, double &value)
{
    if (!text || !plain_decimal(text))
        return false;
    char *end = nullptr;
    errno = 0;
    value = g_ascii_strtod(text, &end);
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
