// Outside programs run so that they cannot outlive us: the time limit ends the whole process
// group, the CPU limit is set in the child itself, the environment can be overridden, and a
// program that is not there is a reason, not a crash.
#include <gtest/gtest.h>
#include <csignal>
#include <string>
#include <unistd.h>
#include "imagefiles/childprocess.h"
#include "tests/fixtures/testfixtures.h"

TEST(ChildProcess, OutputStatusAndEnvironment)
{
    ChildResult r = run_child({ "sh", "-c", "echo out; echo err >&2; echo $TMPDIR; ulimit -t; exit 3" },
                              { "TMPDIR=/private/place" }, 7);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "out\nerr\n/private/place\n7\n");
}

TEST(ChildProcess, MemoryLimitIsTheChildsAddressSpace)
{
    ChildResult r = run_child({ "sh", "-c", "ulimit -v" }, {}, 5, uint64_t(300) << 20);
    EXPECT_EQ(r.output, "307200\n");
    r = run_child({ "sh", "-c", "ulimit -v" }, {}, 5);
    EXPECT_EQ(r.output, "unlimited\n");
}

TEST(ChildProcess, TimeLimitEndsTheWholeGroup)
{
    TempDir dir;
    std::string mark = dir.file("still-running");
    // The grandchild would write the mark after the limit, were it left alive.
    ChildResult r = run_child({ "sh", "-c", "(sleep 3; touch " + mark + ") & sleep 30" }, {}, 1);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedout);
    sleep(4);
    EXPECT_NE(access(mark.c_str(), F_OK), 0);
}

TEST(ChildProcess, AMissingProgramIsAReason)
{
    ChildResult r = run_child({ "no-such-program-inkpair" }, {}, 5);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.reason, "no-such-program-inkpair was not found on PATH");
    r = run_child({ "/nonexistent/gs" }, {}, 5);
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.reason.find("No such file or directory"), std::string::npos) << r.reason;
}
