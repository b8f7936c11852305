// The levelled log: thresholds, the discarding stream, log-file truncation, whole lines
// under concurrent writers.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>
#include "support/debug.h"
#include "tests/fixtures/testfixtures.h"

// Drives local DebugStream objects, so no level or log file carries over from one test to the
// next. Where a test checks a file, it names the log file first, sets the level if that matters,
// writes through log[level] and reads the bytes back here. The stream is still open at that point,
// so these checks also need a line ended by std::endl to have reached the file already.
static std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Debug, WritesExactlyTheLevelsUpToTheThreshold)
{
    TempDir dir;
    struct { int threshold; std::string expected; } cases[] = {
        {1, "m0\nm1\n"},
        {4, "m0\nm1\nm2\nm3\nm4\n"},
        {0, "m0\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.threshold);
        DebugStream log;
        std::string file = dir.file("log" + std::to_string(c.threshold));
        log.SetLogFile(file);
        log.SetLevel(c.threshold);
        // Levels 0 to 4 are tried against each threshold. With threshold 1, m0 and m1 pass and m2
        // does not, so a level equal to the threshold is still written.
        for (int l = 0; l <= 4; ++l)
            log[l] << "m" << l << std::endl;
        EXPECT_EQ(c.expected, slurp(file));
    }
}

TEST(Debug, DiscardingStreamNeverFails)
{
    DebugStream log(1);
    std::ostream &s = log[3];
    s << "dropped " << 42 << std::endl;
    EXPECT_TRUE(s.good());
    // A discarded level gets a different stream object from the one that writes.
    EXPECT_NE(&s, &log[1]);
}

// A null C string makes its chain fail; only that message may suffer.
TEST(Debug, AFailedInsertionLosesOnlyItsOwnLine)
{
    TempDir dir;
    std::string file = dir.file("log");
    DebugStream log;
    log.SetLogFile(file);
    const char *missing = getenv("INKPAIR_TEST_SURELY_UNSET");
    // The text before the null and the line's end still arrive, while " rest" is lost: the file
    // gets "broken " and a newline.
    log[1] << "broken " << missing << " rest" << std::endl;
    log[1] << "next" << std::endl;
    log[3] << missing << std::endl;
    EXPECT_TRUE(log[3].good());
    EXPECT_EQ("broken \nnext\n", slurp(file));
}

TEST(Debug, WithoutALogFileWritesToStandardError)
{
    TempDir dir;
    DebugStream log;
    // The folders do not exist, so the log file cannot be opened.
    log.SetLogFile(dir.file("no/such/folder/log"));
    testing::internal::CaptureStderr();
    log[1] << "to stderr" << std::endl;
    EXPECT_EQ("to stderr\n", testing::internal::GetCapturedStderr());
}

TEST(Debug, LevelStackAndSetLevel)
{
    DebugStream log(1);
    // SetLevel returns the level it replaces, which lets a caller put it back later.
    EXPECT_EQ(1, log.SetLevel(3));
    log.PushLevel(0);
    EXPECT_EQ(0, log.GetLevel());
    log.PopLevel();
    EXPECT_EQ(3, log.GetLevel());
    log.PopLevel(); // empty stack: nothing happens
    EXPECT_EQ(3, log.GetLevel());
}

TEST(Debug, SecondLogFileTruncatesTheOld)
{
    TempDir dir;
    std::string file = dir.file("errorlog");
    {
        DebugStream first;
        first.SetLogFile(file);
        // This stream is destroyed at the end of the block, before the second one opens the same
        // file.
        first[0] << "first run" << std::endl;
    }
    DebugStream second;
    second.SetLogFile(file);
    second[0] << "second run" << std::endl;
    EXPECT_EQ("second run\n", slurp(file));
}

TEST(Debug, ConcurrentLinesNeverMix)
{
    TempDir dir;
    std::string file = dir.file("threads");
    DebugStream log(4);
    log.SetLogFile(file);
    const int threads = 8, lines = 500;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&log, t] {
            // Each line is put together from several insertions, so another thread's pieces could
            // land between them. The letter ties the tail to the number: thread 2 writes forty
            // c's.
            for (int i = 0; i < lines; ++i)
                log[2] << "thread " << t << " line " << i << " " << std::string(40, char('a' + t))
                       << std::endl;
        });
    for (auto &th : pool)
        th.join();
    std::istringstream in(slurp(file));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        int t = -1, i = -1;
        char tail[64] = {0};
        ASSERT_EQ(3, sscanf(line.c_str(), "thread %d line %d %63s", &t, &i, tail)) << line;
        EXPECT_EQ(std::string(40, char('a' + t)), std::string(tail)) << line;
    }
    // Lost or joined lines would show here: 8 threads times 500 lines make 4000.
    EXPECT_EQ(threads * lines, count);
}
