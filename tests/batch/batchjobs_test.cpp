// Several images at once: how the cores are shared, and a folder converted with --jobs 4 gives
// the very files, messages and exit status of --jobs 1, whichever image finishes first; on a
// terminal a line counts the files done.
#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include "batch/batchjobs.h"
#include "engine/imagesource_parallel.h"
#include "tests/fixtures/apptest.h"
#include "tests/imagefiles/imagefixtures.h"

using apptest::run_inkpair;
using apptest::RunResult;

namespace
{

// Returns the names as a sorted set, so the order in which readdir yields them cannot affect a
// comparison. Names starting with a dot are left out, and a folder that cannot be opened gives an
// empty set.
std::set<std::string> names_in(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

void jpeg(const std::string &path, int w, int h, int seed)
{
    // The seed changes both the slope and the offset of the pattern, so an image written under
    // another's name would show. At x 10, y 2, s 1, seed 0 gives 30 + 20 + 0 = 50 and seed 1 gives
    // 40 + 20 + 40 = 100.
    JPEGRecipe r;
    r.width = w;
    r.height = h;
    r.quality = 85;
    r.sample = [=](int x, int y, int s) { return unsigned((x * (seed + 3) + y * (s + 1) * 5 + seed * 40) % 256); };
    write_file(path, make_jpeg(r));
}

}

TEST(BatchJobs, SharesTheCoresBetweenFilesAndBands)
{
    // The expected workers are capped by this value, which may differ between machines, so the
    // table holds on any of them.
    const int most = ImageSource_Parallel::DefaultWorkers();
    struct Case {
        const char *name;
        int outputs, jobs, cores;
        // Expected results: the cores are divided by the files converted at once, rounded down but
        // at least 1. So 15 cores over 3 files give 5 each, and 4 cores over 32 files still give
        // 1. With jobs 0 the core count sets the files, limited by the outputs and by 256.
        int files, share, workers;
    } cases[] = {
        {"a folder on 16 cores: a file per core", 200, 0, 16, 16, 1, 1},
        {"one image gets every core", 1, 0, 16, 1, 16, std::min(most, 16)},
        {"three large images share the cores", 3, 0, 15, 3, 5, std::min(most, 5)},
        {"--jobs caps the files", 200, 4, 16, 4, 4, std::min(most, 4)},
        {"never more files than outputs", 2, 8, 16, 2, 8, std::min(most, 8)},
        {"one core", 50, 0, 1, 1, 1, 1},
        {"more jobs than cores", 50, 32, 4, 32, 1, 1},
        {"no more files than temporary files are watched", 1000, 0, 512, 256, 2, std::min(most, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BatchJobs::Share s = BatchJobs::ShareCores(c.outputs, c.jobs, c.cores);
        EXPECT_EQ(s.files, c.files);
        EXPECT_EQ(s.cores, c.share);
        EXPECT_EQ(s.workers, c.workers);
    }
}

TEST_F(AppTest, JobsGiveTheFilesAndMessagesOfOneAtATime)
{
    ASSERT_TRUE(create_path(tmp.file("in/a").c_str()));
    ASSERT_TRUE(create_path(tmp.file("in/b").c_str()));
    std::vector<std::string> images;
    // A large first image, so that later ones finish before it does.
    jpeg(tmp.file("in/large.jpg"), 1200, 900, 0);
    images.push_back(tmp.file("in/large.jpg"));
    // This failure comes right behind the slow first image, so with several jobs it can be known
    // long before its turn to be reported.
    write_file(tmp.file("in/broken.jpg"), std::string("not an image"));
    images.push_back(tmp.file("in/broken.jpg"));
    for (int i = 0; i < 10; ++i) {
        jpeg(tmp.file("in/p" + std::to_string(i) + ".jpg"), 90 + i * 7, 60 + i * 3, i + 1);
        images.push_back(tmp.file("in/p" + std::to_string(i) + ".jpg"));
    }
    // Two pixels wide, against 20 for the JPEG of the same base name, so the width of the output
    // tells which source was written.
    apptest::write_rgb_tiff(tmp.file("in/a/same.tif"), 2, 1, {255, 0, 0, 0, 0, 255});
    images.push_back(tmp.file("in/a/same.tif"));
    // The second "same" waits for the first: it is written only if the first fails.
    jpeg(tmp.file("in/b/same.jpg"), 20, 20, 9);
    images.push_back(tmp.file("in/b/same.jpg"));
    // The reverse of the "same" pair: here the first holder of the name fails, which leaves the
    // name free for the second.
    write_file(tmp.file("in/a/twin.jpg"), std::string("broken too"));
    images.push_back(tmp.file("in/a/twin.jpg"));
    jpeg(tmp.file("in/b/twin.jpg"), 30, 20, 4);
    images.push_back(tmp.file("in/b/twin.jpg"));

    RunResult results[3];
    // The first run, one file at a time, is the reference for the other two. Each run has its own
    // output folder, so none meets files left by another.
    const char *jobs[3] = {"1", "4", "0"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(jobs[k]);
        std::vector<std::string> args = {"--jobs", jobs[k], "--hue", "200", "--output-dir",
                                         tmp.file(std::string("out") + jobs[k])};
        args.insert(args.end(), images.begin(), images.end());
        results[k] = run_inkpair(tmp, args);
        // Status 1 because some images fail, though the rest are still converted.
        EXPECT_EQ(results[k].status, 1);
    }
    // Sixteen images go in and thirteen files come out: these three and the ten numbered ones.
    std::set<std::string> expected = {"large-duotone.tif", "same-duotone.tif", "twin-duotone.tif"};
    for (int i = 0; i < 10; ++i)
        expected.insert("p" + std::to_string(i) + "-duotone.tif");
    // Fatal on a mismatch, since the checks below read these files.
    ASSERT_EQ(names_in(tmp.file("out1")), expected);
    // The twin that converted is the second one, the first being broken.
    EXPECT_EQ(apptest::read_tiff(tmp.file("out1/twin-duotone.tif")).width, 30u);
    EXPECT_EQ(apptest::read_tiff(tmp.file("out1/same-duotone.tif")).width, 2u);

    std::string lines = "inkpair: " + tmp.file("in/broken.jpg") + ": ";
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the first message is about the broken image.
    EXPECT_EQ(results[0].err.rfind(lines, 0), 0u) << results[0].err;
    EXPECT_NE(results[0].err.find("\ninkpair: " + tmp.file("in/b/same.jpg") + ": not written: " +
                                  tmp.file("out1/same-duotone.tif") + " already holds " +
                                  tmp.file("in/a/same.tif") + "\n"),
              std::string::npos) << results[0].err;
    // One line for each image without an output: broken.jpg, the second "same" and the first
    // "twin".
    EXPECT_EQ(count_of(results[0].err, "\n"), 3) << results[0].err;
    for (int k = 1; k < 3; ++k) {
        SCOPED_TRACE(jobs[k]);
        std::string folder = tmp.file(std::string("out") + jobs[k]);
        EXPECT_EQ(names_in(folder), expected);
        for (const std::string &name : expected)
            EXPECT_EQ(cmstest::read_file(folder + "/" + name),
                      cmstest::read_file(tmp.file("out1/" + name))) << name;
        // The replaced text is 6 characters long, which fits only a one-digit job count. The loop
        // ends because the new text no longer matches, so it must not be run for the reference
        // folder itself, where it would replace the same text forever.
        std::string err = results[k].err;
        // The same lines in the same order; only the output folder's name differs.
        for (size_t at; (at = err.find("/out" + std::string(jobs[k]) + "/")) != std::string::npos;)
            err.replace(at, 6, "/out1/");
        EXPECT_EQ(err, results[0].err);
    }
}

TEST_F(AppTest, TerminalShowsFilesDoneOfFilesGiven)
{
    for (int i = 0; i < 3; ++i)
        jpeg(tmp.file("p" + std::to_string(i) + ".jpg"), 40, 30, i);
    write_file(tmp.file("bad.jpg"), std::string("not an image"));
    // script(1) gives the program a terminal and copies what it writes to ours.
    std::string command = apptest::inkpair_program() + " --jobs 2 --output-dir " + tmp.file("out");
    for (const char *name : {"p0.jpg", "bad.jpg", "p1.jpg", "p2.jpg"})
        command += " " + tmp.file(name);
    // The command stands inside single quotes, so no path in it may contain one. With -e, script
    // exits with the program's own status, which the check below relies on; its transcript goes to
    // /dev/null because the output is captured by the redirection.
    int status = system(("script -qec '" + command + "' /dev/null </dev/null >" +
                         tmp.file("terminal.txt") + " 2>&1").c_str());
    std::string out = apptest::read_text(tmp.file("terminal.txt"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    // The failed image counts as done too, so the count reaches 4 although only 3 files are
    // written.
    EXPECT_NE(out.find("4 of 4 files"), std::string::npos) << out;
    // The failure has a line of its own, not run into the count.
    EXPECT_NE(out.find("\rinkpair: " + tmp.file("bad.jpg") + ": "), std::string::npos) << out;
    EXPECT_EQ(names_in(tmp.file("out")).size(), 3u);
}

TEST_F(AppTest, BadJobCountsExitWithStatusTwo)
{
    // 257 is one above the 256 files that the sharing table allows at once; the others are
    // negative, not a number, empty or not whole.
    for (const char *count : {"-1", "257", "four", "", "2.5"}) {
        SCOPED_TRACE(count);
        RunResult r = run_inkpair(tmp, {"--jobs", count, "--output-dir", tmp.file("out"), "a.jpg"});
        EXPECT_EQ(r.status, 2);
        // "inkpair: " takes 9 characters, so position 9 means that the message opens with the
        // option's name.
        EXPECT_EQ(r.err.find("--jobs"), 9u) << r.err;
        EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
    }
    // The count itself is valid here; the missing output option alone makes this a usage error.
    EXPECT_EQ(run_inkpair(tmp, {"--jobs", "4", "a.jpg"}).status, 2) << "--jobs without an output";
}
