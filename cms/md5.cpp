// MD5 message digest, written from RFC 1321.
#include "cms/md5.h"

#include <cstring>

namespace
{

// Computes an MD5 digest entirely within a constructor: Init sets the starting state, Update
// passes bytes through the 64-byte buffer, ProcessBlock mixes each full block into state, and
// Finish pads the message and stores the digest in binary and in hex. Nothing may be added after
// Finish, which runs its padding through Update and then clears the buffer. bitcount serves both
// as the message length and as the measure of how full the buffer is.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-step shift amounts and sine-derived constants of the four rounds.
const int shifts[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21
};

const uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391
};

}

MD5::MD5(const void *data, size_t length)
{
    Init();
    // A null pointer counts as an empty message, whatever length says.
    Update(static_cast<const unsigned char *>(data), data ? length : 0);
    Finish();
}

MD5::MD5(const void *prefix, size_t prefixlength, const void *data, size_t length)
{
    Init();
    // Both calls feed one continuous message: a 10-byte prefix leaves 10 bytes in the buffer, and
    // data carries on behind them.
    Update(static_cast<const unsigned char *>(prefix), prefix ? prefixlength : 0);
    Update(static_cast<const unsigned char *>(data), data ? length : 0);
    Finish();
}

MD5::MD5(const MD5 &other)
{
    *this = other;
}

MD5 &MD5::operator=(const MD5 &other)
{
    // Self-assignment would hand memcpy overlapping ranges, which it does not allow.
    if (this != &other) {
        memcpy(state, other.state, sizeof(state));
        bitcount = other.bitcount;
        memcpy(buffer, other.buffer, sizeof(buffer));
        finished = other.finished;
        memcpy(digest, other.digest, sizeof(digest));
        memcpy(printable, other.printable, sizeof(printable));
    }
    return *this;
}

MD5::~MD5()
{
}

bool MD5::operator==(const MD5 &other) const
{
    return memcmp(digest, other.digest, sizeof(digest)) == 0;
}

bool MD5::operator!=(const MD5 &other) const
{
    return !(*this == other);
}

void MD5::Init()
{
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
    bitcount = 0;
    finished = false;
    memset(buffer, 0, sizeof(buffer));
    memset(digest, 0, sizeof(digest));
    memset(printable, 0, sizeof(printable));
}

void MD5::ProcessBlock(const unsigned char *block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)  // the message words are little-endian
        x[i] = uint32_t(block[i * 4]) | (uint32_t(block[i * 4 + 1]) << 8) |
               (uint32_t(block[i * 4 + 2]) << 16) | (uint32_t(block[i * 4 + 3]) << 24);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            // From the second round on the words are taken out of order: i = 16 uses word 81 % 16
            // = 1, and i = 17 uses word 86 % 16 = 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t t = d;
        d = c;
        c = b;
        // b still holds its old value here, and a must too, so a is replaced only after this sum.
        b = b + rotl(a + f + sines[i] + x[g], shifts[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5::Update(const unsigned char *data, size_t length)
{
    // Bytes already waiting in the buffer, worked out before bitcount grows: after 70 bytes
    // bitcount is 560, and 70 & 63 leaves 6.
    size_t used = size_t((bitcount >> 3) & 63);
    bitcount += uint64_t(length) << 3;
    while (length > 0) {
        size_t n = 64 - used;
        if (n > length)
            n = length;
        memcpy(buffer + used, data, n);
        used += n;
        data += n;
        length -= n;
        if (used == 64) {
            ProcessBlock(buffer);
            used = 0;
        }
    }
}

void MD5::Finish()
{
    unsigned char lengthbytes[8];
    // Copied now because the padding below goes through Update and raises bitcount, while the
    // trailer must hold the length of the message alone.
    uint64_t bits = bitcount;
    for (int i = 0; i < 8; ++i)
        lengthbytes[i] = (unsigned char)(bits >> (8 * i));

    // Pad with 0x80 then zeros to 56 bytes modulo 64, then the original length in bits.
    static const unsigned char padding[64] = { 0x80 };
    size_t used = size_t((bitcount >> 3) & 63);
    // From 1 to 64 bytes: 3 used bytes need 53, but 56 leave no room for the length, so 64 are
    // added and the length ends the next block.
    size_t padlen = used < 56 ? 56 - used : 120 - used;
    Update(padding, padlen);
    // These 8 bytes fill the buffer to exactly 64, so Update processes the last block and state is
    // final before it is read below.
    Update(lengthbytes, 8);

    // Each word goes out lowest byte first: 0x67452301 would become 01 23 45 67.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[i * 4 + j] = (unsigned char)(state[i] >> (8 * j));
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        printable[i * 2] = hex[digest[i] >> 4];
        printable[i * 2 + 1] = hex[digest[i] & 15];
    }
    printable[32] = 0;
    finished = true;
    // The message is not kept around after the digest is made.
    memset(buffer, 0, sizeof(buffer));
}

std::ostream &operator<<(std::ostream &s, const MD5 &md5)
{
    s << md5.GetPrintableDigest();
    return s;
}
