// MD5 message digest (RFC 1321). Profiles are fingerprinted with it, and the transform
// cache compares those fingerprints.
#ifndef INKPAIR_MD5_H
#define INKPAIR_MD5_H

#include <cstddef>
#include <cstdint>
#include <ostream>

class MD5
{
public:
    // The digest is complete when the constructor returns.
    MD5(const void *data, size_t length);
    // The digest of prefix followed by data, without joining them.
    MD5(const void *prefix, size_t prefixlength, const void *data, size_t length);
    MD5(const MD5 &other);
    MD5 &operator=(const MD5 &other);
    ~MD5();
    bool operator==(const MD5 &other) const;
    bool operator!=(const MD5 &other) const;
    // The 16 digest bytes.
    const unsigned char *GetDigest() const { return digest; }
    // 32 lower-case hexadecimal digits; valid as long as this object.
    const char *GetPrintableDigest() const { return printable; }
private:
    void Init();
    void Update(const unsigned char *data, size_t length);
    void Finish();
    void ProcessBlock(const unsigned char *block);

    uint32_t state[4];
    uint64_t bitcount;
    unsigned char buffer[64];
    bool finished;
    unsigned char digest[16];
    char printable[33];
};

std::ostream &operator<<(std::ostream &s, const MD5 &md5);

#endif
