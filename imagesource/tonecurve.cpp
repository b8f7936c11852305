// Shared ink-amount tables, kept in a short list of the most recently used.
#include "imagesource/tonecurve.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>

namespace
{

struct Entry
{
    // The values' bit patterns: NaN equals itself, -0.0 and 0.0 stay apart.
    uint64_t gamma, contrast;
    ToneCurve::Table table;
};

// Two per settings (colour and grey), for the window and a batch run at once.
const size_t kept_tables = 8;

std::mutex cachelock;
std::list<Entry> cache; // most recently used first

uint64_t bits_of(double v)
{
    uint64_t b;
    memcpy(&b, &v, sizeof(b));
    return b;
}

}

ISDataType ToneCurve::Amount(int d, double gamma, double contrast)
{
    // The default gamma needs no power: pow(d / 65535.0, 1.0) is d / 65535.0 for every d (all
    // 65536 checked), and the table's 65536 powers were most of a small conversion's work.
    double base = d / 65535.0;
    double x = (gamma == 1.0 ? base : pow(base, gamma)) * 65535.0;
    // Outside the int range (only with a gamma below 0) the conversion itself would be
    // undefined; the hardware yields 0x80000000 there, whose low 16 bits are 0.
    int a = 0;
    if (x > -2147483648.0 && x < 2147483648.0)
        a = int(x) & 0xFFFF;
    double c = a * contrast;
    // A negative contrast would wrap to nearly full ink; NaN falls through to no ink.
    if (c >= 65535.0)
        return 65535;
    if (c > 0.0)
        return ISDataType(int(c));
    return 0;
}

ToneCurve::Table ToneCurve::Get(double gamma, double contrast)
{
    uint64_t g = bits_of(gamma), c = bits_of(contrast);
    // Computed under the lock: threads asking for the same table at once wait for the one
    // computing it instead of computing it again.
    std::lock_guard<std::mutex> hold(cachelock);
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->gamma == g && it->contrast == c) {
            cache.splice(cache.begin(), cache, it);
            return it->table;
        }
    std::shared_ptr<std::vector<ISDataType> > table(new std::vector<ISDataType>(65536));
    for (int d = 0; d < 65536; ++d)
        (*table)[size_t(d)] = Amount(d, gamma, contrast);
    cache.push_front(Entry{ g, c, table });
    if (cache.size() > kept_tables)
        cache.pop_back();
    return table;
}
