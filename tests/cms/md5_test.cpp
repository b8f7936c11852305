// MD5 against the RFC 1321 test suite and, across the padding boundaries, against GLib.
#include <cstring>
#include <sstream>
#include <vector>
#include <glib.h>
#include <gtest/gtest.h>
#include "cms/md5.h"

// The digests come from the standard itself, so this test would catch an error that the comparison
// with another library could share.
TEST(MD5, MatchesRfc1321TestSuite)
{
    struct Case { const char *message; const char *digest; };
    const Case cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
          "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "1234567890123456789012345678901234567890123456789012345678901234567890"
          "1234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // strlen leaves the terminating zero out of the hash; for the empty message the length is
        // 0, which must still give a full digest.
        MD5 md5(c.message, strlen(c.message));
        EXPECT_STREQ(c.digest, md5.GetPrintableDigest());
        std::ostringstream s;
        // Streaming has to print the same text as GetPrintableDigest.
        s << md5;
        EXPECT_EQ(c.digest, s.str());
    }
}

TEST(MD5, AgreesWithGLibAcrossBlockAndPaddingBoundaries)
{
    std::vector<unsigned char> data(300);
    // 37 is odd, so the bytes (11, 48, 85...) repeat only after 256 of them and neighbouring
    // 64-byte blocks differ.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (unsigned char)(i * 37 + 11);
    // 0 to 300 takes in 55 and 56, where the padding first needs another block, and the multiples
    // of 64 up to 256.
    for (size_t len = 0; len <= data.size(); ++len) {
        SCOPED_TRACE(len);
        gchar *expected = g_compute_checksum_for_data(G_CHECKSUM_MD5, data.data(), len);
        MD5 md5(data.data(), len);
        EXPECT_STREQ(expected, md5.GetPrintableDigest());
        // In two pieces, split anywhere (an empty one included): the digest of the whole.
        for (size_t split : { size_t(0), len / 3, len })
            EXPECT_STREQ(expected, MD5(data.data(), split, data.data() + split, len - split).GetPrintableDigest())
                << "split at " << split;
        // GLib allocated the text, so it is released with g_free, after the last comparison that
        // reads it.
        g_free(expected);
    }
}

TEST(MD5, CopiesCompareEqualAndOneChangedByteDiffers)
{
    unsigned char block[100];
    for (int i = 0; i < 100; ++i)
        block[i] = (unsigned char)i;
    MD5 a(block, sizeof(block));
    MD5 copy(a);
    EXPECT_TRUE(copy == a);
    EXPECT_FALSE(copy != a);
    EXPECT_STREQ(a.GetPrintableDigest(), copy.GetPrintableDigest());

    // Flips the lowest bit of the last byte, 99 to 98; a was hashed before this and keeps its
    // digest.
    block[99] ^= 1;
    MD5 b(block, sizeof(block));
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a == b);
    // Assignment has to replace the digest that copy already holds.
    copy = b;
    EXPECT_TRUE(copy == b);
}
