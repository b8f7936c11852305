// One 16-bit number per ink or per channel, with checked access: the duotone settings keep
// the CMYK equivalents of their two inks in these, and cached images hand out pixels as them.
#ifndef INKPAIR_DEVICENVALUE_H
#define INKPAIR_DEVICENVALUE_H

class DeviceNValue
{
public:
    DeviceNValue(int count, unsigned short initial = 0);
    DeviceNValue(const DeviceNValue &other);
    ~DeviceNValue();
    // Grows to the other's count but never shrinks; copying from a shorter value throws
    // once its entries run out, keeping the entries copied so far.
    DeviceNValue &operator=(const DeviceNValue &other);
    // Both throw "DeviceNValue - bounds check failed" outside 0..count-1.
    unsigned short &operator[](int index);
    const unsigned short &operator[](int index) const;
    int GetCount() const { return count; }
    // Exchanges contents whole, counts included; never throws.
    void Swap(DeviceNValue &other);
private:
    int count;
    unsigned short *values;
};

#endif
