// Bounds-checked per-ink value vector.
#include "imagesource/devicenvalue.h"

#include <utility>
#include "support/i18n.h"

// Keeps a heap array together with its length, against which the index operators check. A count of
// zero or less is stored as zero, yet one element is still allocated, so values points at real
// storage. Swap exchanges contents whole, where assignment works entry by entry.
DeviceNValue::DeviceNValue(int n, unsigned short initial)
    : count(n > 0 ? n : 0), values(new unsigned short[count > 0 ? count : 1])
{
    for (int i = 0; i < count; ++i)
        values[i] = initial;
}

DeviceNValue::DeviceNValue(const DeviceNValue &other)
    : count(other.count), values(new unsigned short[count > 0 ? count : 1])
{
    for (int i = 0; i < count; ++i)
        values[i] = other.values[i];
}

DeviceNValue::~DeviceNValue()
{
    delete[] values;
}

DeviceNValue &DeviceNValue::operator=(const DeviceNValue &other)
{
    if (this == &other)
        return *this;
    // The larger array is allocated before the old one is freed, so a failed allocation leaves
    // this value intact.
    if (count < other.count) {
        unsigned short *grown = new unsigned short[other.count];
        delete[] values;
        values = grown;
        count = other.count;
    }
    // Reads through the checked operator: assigning two entries to four copies indexes 0 and 1,
    // then throws at 2.
    for (int i = 0; i < count; ++i)
        values[i] = other[i];
    return *this;
}

unsigned short &DeviceNValue::operator[](int index)
{
    if (index < 0 || index >= count)
        throw N_("DeviceNValue - bounds check failed");
    return values[index];
}

const unsigned short &DeviceNValue::operator[](int index) const
{
    if (index < 0 || index >= count)
        throw N_("DeviceNValue - bounds check failed");
    return values[index];
}

void DeviceNValue::Swap(DeviceNValue &other)
{
    std::swap(count, other.count);
    std::swap(values, other.values);
}
