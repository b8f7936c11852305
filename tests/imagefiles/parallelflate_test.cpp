// The PDF image stream's parallel compressor: one valid zlib stream (zlib checks the Adler-32)
// holding the input, the same bytes for every number of threads, kept on disk or not.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include "imagefiles/parallelflate.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/imagefiles/imagefixtures.h"

namespace {

Bytes compress(const Bytes &input, int threads, size_t chunk, size_t piece, const std::string &spill = "")
{
    ParallelFlate flate(threads, ParallelFlate::default_level, chunk);
    flate.SpillTo(spill);
    for (size_t at = 0; at < input.size(); at += piece)
        flate.Write(input.data() + at, std::min(piece, input.size() - at));
    flate.Finish();
    Bytes out;
    flate.Drain([&out](const unsigned char *data, size_t bytes, bool) { out.insert(out.end(), data, data + bytes); });
    EXPECT_EQ(flate.Size(), out.size());
    return out;
}

Bytes inflate_all(const Bytes &stream, size_t expected)
{
    Bytes out(expected + 1);
    uLongf length = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
    out.resize(length);
    return out;
}

int count_files(const std::string &folder)
{
    int n = 0;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

} // namespace

TEST(ParallelFlate, OneZlibStreamWhateverTheThreads)
{
    struct Case
    {
        const char *name;
        size_t bytes, chunk, piece;
    } cases[] = {
        { "empty", 0, 1000, 1 },
        { "shorter than a chunk", 700, 1000, 33 },
        { "ends on a chunk boundary", 4000, 1000, 1000 },
        { "many chunks, pieces across them", 100000, 4096, 777 },
        { "one large write", 300000, 65536, 300000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes input(c.bytes);
        // Runs of a value and noise, so that chunks compress unevenly.
        uint32_t seed = 12345;
        for (size_t i = 0; i < input.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            input[i] = (i / 5000) % 2 ? uint8_t(seed >> 24) : uint8_t(i / 300);
        }
        Bytes one = compress(input, 1, c.chunk, c.piece);
        EXPECT_TRUE(inflate_all(one, input.size()) == input);
        for (int threads : { 2, 5, 16 })
            EXPECT_TRUE(compress(input, threads, c.chunk, c.piece) == one) << threads << " threads";
        // Kept on disk meanwhile: the same stream, and no file left behind.
        TempDir spill;
        for (int threads : { 1, 5 })
            EXPECT_TRUE(compress(input, threads, c.chunk, c.piece, spill.path()) == one) << threads << " threads, spilled";
        EXPECT_EQ(count_files(spill.path()), 0);
    }
}

// Halfway through, the waiting chunks move from the unnamed file into the caller's file, at
// an offset, and the later ones follow them there; the head read before the end is the
// stream's own.
TEST(ParallelFlate, SpillMovesIntoTheCallersFile)
{
    Bytes input(600000);
    uint32_t seed = 99;
    for (size_t i = 0; i < input.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        input[i] = (i / 7000) % 3 ? uint8_t(seed >> 24) : uint8_t(i / 500);
    }
    Bytes one = compress(input, 1, 8192, 1000);
    TempDir tmp;
    for (int threads : { 1, 4 }) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        int fd = open(tmp.file("caller").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const uint64_t at = 100;
        ParallelFlate flate(threads, ParallelFlate::default_level, 8192);
        flate.SpillTo(tmp.path());
        flate.Write(input.data(), input.size() / 2);
        while (!flate.HeadReady(5000))
            flate.Write(input.data() + input.size() / 2, 0);
        std::string head = flate.Head(5000);
        EXPECT_TRUE(Bytes(head.begin(), head.end()) == Bytes(one.begin(), one.begin() + 5000));
        ASSERT_TRUE(flate.SpillTo(fd, at));
        flate.Write(input.data() + input.size() / 2, input.size() - input.size() / 2);
        flate.Finish();
        Bytes kept(size_t(flate.Spilled()));
        ASSERT_EQ(ssize_t(kept.size()), pread(fd, kept.data(), kept.size(), off_t(at)));
        EXPECT_TRUE(kept == Bytes(one.begin() + 2, one.begin() + 2 + long(kept.size())));
        Bytes out;
        size_t spilled = 0;
        flate.Drain([&](const unsigned char *data, size_t bytes, bool fromfile) {
            out.insert(out.end(), data, data + bytes);
            spilled += fromfile ? bytes : 0;
        });
        EXPECT_TRUE(out == one);
        EXPECT_EQ(flate.Spilled(), spilled);
        close(fd);
        EXPECT_EQ(count_files(tmp.path()), 1); // the caller's
    }
}
