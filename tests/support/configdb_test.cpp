// Option tables and the configuration file: the file format round trip, line parsing,
// typed access and its errors, and option access from two threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include "support/configdb.h"
#include "support/configfile.h"
#include "tests/fixtures/testfixtures.h"

namespace {

// The defaults below are the values the tests fall back on: a refused or skipped line must leave
// "default name", "keep me", 1 and 0.25 in place. Each row fills only the default column of its
// own type. The row with the null name closes the table, as the tests hand over no count.
const ConfigOptionTemplate testoptions[] = {
    {"Name", CONFIG_STRING, "default name", 0, 0.0},
    {"Cleared", CONFIG_STRING, "keep me", 0, 0.0},
    {"MonitorProfileActive", CONFIG_INTEGER, nullptr, 1, 0.0},
    {"Ratio", CONFIG_FLOAT, nullptr, 0, 0.25},
    {nullptr, CONFIG_NULL, nullptr, 0, 0.0},
};

// Returns the bytes of the file unchanged, so line ends can be compared exactly. A file that
// cannot be opened gives an empty string and no error of its own.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces whatever the file held. The stream is closed on return, so a parser can open the file
// at once, and the string's own length counts, so a zero byte inside the text is written too.
void spit(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Records the calls a section receives.
class RecordingHandler : public ConfigSectionHandler
{
public:
    // The handler makes itself known to the file through the base class, which is why the tests
    // can drop the pointer that new returns. The log is kept by reference and has to outlive the
    // handler, so the tests declare it before the ConfigFile.
    RecordingHandler(ConfigFile *file, const char *header, std::vector<std::string> &log)
        : ConfigSectionHandler(file, header), calls(log)
    {
    }
    void BeginSection() override { calls.push_back(std::string("begin ") + header); }
    void EndSection() override { calls.push_back(std::string("end ") + header); }
    void ParseLine(const char *line) override { calls.push_back(line); }
    // Writes only the body of the section. The blank line and the header above it come from
    // SaveConfigFile, as the expected text in HandlersUnlinkWhenDestroyed shows.
    void SaveSection(FILE *file) override { fprintf(file, "saved=%s\n", header); }
    // Several handlers share one log, so it also records the order of calls between sections.
    std::vector<std::string> &calls;
};

} // namespace

TEST(ConfigDB, StartsAtTheTemplateDefaults)
{
    ConfigDB db(testoptions);
    EXPECT_STREQ("default name", db.GetString("Name"));
    EXPECT_EQ(1, db.GetInt("MonitorProfileActive"));
    EXPECT_DOUBLE_EQ(0.25, db.GetFloat("Ratio"));
    // Option names are matched without regard to case: "ratio" finds "Ratio".
    EXPECT_EQ(CONFIG_FLOAT, db.GetOptionType("ratio"));
    EXPECT_EQ(0, db.GetOptionType("Missing"));
}

TEST(ConfigDB, ParsesOneLine)
{
    // Each row gives the state of three options after the line, not just of the one it names, so a
    // line that changes a second option by mistake fails as well.
    struct {
        const char *line;
        int result;
        const char *name;    // expected "Name" afterwards
        int active;          // expected "MonitorProfileActive"
        double ratio;
    } cases[] = {
        {"Name=value", 1, "value", 1, 0.25},
        {"Name=a=b c ", 1, "a=b c ", 1, 0.25},           // value runs to the end, untrimmed
        {"   Name=lead\r\n", 1, "lead", 1, 0.25},         // leading blanks and line ends go
        {"Name = value", 0, "default name", 1, 0.25},     // the key ends in a blank
        {"Name=", 0, "default name", 1, 0.25},
        {"no equals sign", 0, "default name", 1, 0.25},
        {"monitorprofileactive=0", 1, "default name", 0, 0.25},
        // A number the command line would refuse keeps the default.
        {"MonitorProfileActive=junk", 0, "default name", 1, 0.25},
        {"MonitorProfileActive=0x10", 0, "default name", 1, 0.25},
        {"MonitorProfileActive=99999999999", 0, "default name", 1, 0.25},
        {"Ratio=2.5", 1, "default name", 1, 2.5},
        {"Ratio=-0.1", 1, "default name", 1, -0.1},
        {"Ratio=1e1", 0, "default name", 1, 0.25},
        {"Ratio=abc", 0, "default name", 1, 0.25},
        {"Ratio=0x1p0", 0, "default name", 1, 0.25},
        {"Ratio=inf", 0, "default name", 1, 0.25},
        {"Unknown=1", 0, "default name", 1, 0.25},
        {"=1", 0, "default name", 1, 0.25},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh table for each line: a refused line must show the template defaults, not what
        // the line before it stored.
        ConfigDB db(testoptions);
        // The result is 1 when the line set an option and 0 when it was refused.
        EXPECT_EQ(c.result, db.ParseConfigLine(c.line));
        EXPECT_STREQ(c.name, db.GetString("Name"));
        EXPECT_EQ(c.active, db.GetInt("MonitorProfileActive"));
        EXPECT_DOUBLE_EQ(c.ratio, db.GetFloat("Ratio"));
    }
}

TEST(ConfigDB, KeyWithTrailingBlankWarnsAboutThatKey)
{
    LogCapture log(2);
    ConfigDB db(testoptions);
    db.ParseConfigLine("Name = value");
    // The key is everything before the equals sign, here "Name" and a blank. That blank and the
    // one in the message text make the two blanks before "not found".
    EXPECT_TRUE(log.Contains("Warning: option Name  not found\n"));
}

TEST(ConfigDB, WrongTypesAndMissesLeaveValuesAndLog)
{
    LogCapture log(2);
    ConfigDB db(testoptions);
    // Reading with the wrong type gives null, 0 or 0.0 and never a converted value: the integer
    // option holds 1, yet GetFloat returns 0.0 for it.
    EXPECT_EQ(nullptr, db.GetString("Ratio"));
    EXPECT_EQ(0, db.GetInt("Name"));
    EXPECT_DOUBLE_EQ(0.0, db.GetFloat("MonitorProfileActive"));
    // Setters have no result to test, so a refused write shows only in the unchanged values and in
    // the log lines checked below.
    db.SetString("MonitorProfileActive", "x");
    db.SetInt("Ratio", 3);
    db.SetFloat("Name", 1.0);
    db.SetInt("Missing", 3);
    EXPECT_EQ(nullptr, db.GetStringCopy("Missing"));
    EXPECT_EQ(1, db.GetInt("MonitorProfileActive"));
    EXPECT_DOUBLE_EQ(0.25, db.GetFloat("Ratio"));
    EXPECT_STREQ("default name", db.GetString("Name"));
    for (const char *line : {"Error: Ratio is not a string option\n",
                             "Error: Name is not an integer option\n",
                             "Error: MonitorProfileActive is not a float option\n",
                             "Error: MonitorProfileActive is not a string option\n",
                             "Error: Ratio is not an integer option\n",
                             "Error: Name is not a float option\n",
                             "Warning: option Missing not found\nNot found...\n"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(log.Contains(line));
    }
}

TEST(ConfigDB, SetStringCopiesAndAcceptsItsOwnText)
{
    ConfigDB db(testoptions);
    std::string text = "first";
    db.SetString("Name", text.c_str());
    // Changing the caller's buffer after the call shows that the table holds a copy and not the
    // pointer.
    text[0] = 'X';
    EXPECT_STREQ("first", db.GetString("Name"));
    // The new text is the stored one itself. SetString has to copy it before it frees the old
    // text, or it would read freed memory here.
    db.SetString("Name", db.GetString("Name"));
    EXPECT_STREQ("first", db.GetString("Name"));
    // Null is a valid value for a string option and replaces the old text; both getters then
    // return null instead of an empty string.
    db.SetString("Name", nullptr);
    EXPECT_EQ(nullptr, db.GetString("Name"));
    EXPECT_EQ(nullptr, db.GetStringCopy("Name"));
}

TEST(ConfigDB, CopyFromTakesStringsOnlyWhenNotEmpty)
{
    ConfigDB from(testoptions), to(testoptions);
    // An empty string in the source counts as not set, so the target keeps its own "default name".
    // Numbers have no such exception and are copied over.
    from.SetString("Name", "");
    from.SetString("Cleared", "copied");
    from.SetInt("MonitorProfileActive", 5);
    from.SetFloat("Ratio", 1.5);
    to.CopyFrom(from);
    EXPECT_STREQ("default name", to.GetString("Name"));
    EXPECT_STREQ("copied", to.GetString("Cleared"));
    EXPECT_EQ(5, to.GetInt("MonitorProfileActive"));
    EXPECT_DOUBLE_EQ(1.5, to.GetFloat("Ratio"));
}

// The settings dialog sets texts on the main thread while the preview worker reads them:
// a reader must never see a freed or half-replaced text.
TEST(ConfigDB, OptionsCanBeSetAndReadFromTwoThreads)
{
    ConfigDB db(testoptions);
    const std::string shortval = "s";
    const std::string longval(300, 'L');
    std::atomic<bool> done(false);
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            // Odd rounds store one character and even rounds 300, so the stored text keeps
            // changing its length and a mix of old and new matches none of the accepted values.
            db.SetString("Name", (i & 1) ? shortval.c_str() : longval.c_str());
            db.SetInt("MonitorProfileActive", i);
            db.ParseConfigLine((i & 1) ? "Cleared=s" : "Cleared=LLLLLLLLLLLLLLLLLLLLLLLLLLLLLL");
        }
        // Ends the reading loop. The flag is atomic because both threads use it; the count of bad
        // values is touched by the reading thread alone and can be a plain int.
        done = true;
    });
    int bad = 0;
    while (!done) {
        for (const char *key : {"Name", "Cleared"}) {
            // The reader takes a copy, which it owns and must free. A pointer from GetString could
            // be freed by the writer's next SetString while it is still being read.
            char *copy = db.GetStringCopy(key);
            std::string v = copy ? copy : "";
            free(copy);
            // One list of accepted values serves both keys: the two defaults, the short text, and
            // the long texts of 300 and 30 letters. A null copy becomes an empty string and so
            // counts as bad.
            if (v != "default name" && v != "keep me" && v != shortval && v != longval &&
                v != std::string(30, 'L'))
                ++bad;
        }
        db.GetInt("MonitorProfileActive");
    }
    writer.join();
    EXPECT_EQ(0, bad);
}

TEST(ConfigFile, RoundTripsThroughTheFileFormat)
{
    TempDir dir;
    std::string file = dir.file("inkpair.conf");
    {
        // The inner block destroys the writing objects before the file is read, so the values
        // checked later can only come from the file.
        ConfigFile config;
        ConfigDB db(testoptions);
        new ConfigDBHandler(&config, "[Test]", &db);
        db.SetString("Name", "value");
        db.SetString("Cleared", "");
        db.SetInt("MonitorProfileActive", -7);
        db.SetFloat("Ratio", 2.5);
        ASSERT_TRUE(config.SaveConfigFile(file.c_str()));
        // An empty string is saved as a comment line, which the parser skips. That is why
        // "Cleared" comes back as "keep me" below and not as an empty text. Floats are written
        // with six decimals.
        EXPECT_EQ("\n[Test]\nName=value\n# Cleared=\nMonitorProfileActive=-7\nRatio=2.500000\n",
                  slurp(file));
    }
    ConfigFile config;
    ConfigDB db(testoptions);
    new ConfigDBHandler(&config, "[Test]", &db);
    ASSERT_TRUE(config.ParseConfigFile(file.c_str()));
    EXPECT_STREQ("value", db.GetString("Name"));
    EXPECT_STREQ("keep me", db.GetString("Cleared"));
    EXPECT_EQ(-7, db.GetInt("MonitorProfileActive"));
    EXPECT_DOUBLE_EQ(2.5, db.GetFloat("Ratio"));
}

TEST(ConfigFile, NumbersKeepTheirDecimalPointInAnyLocale)
{
    // A user in a decimal-comma locale must get the same file as everyone else.
    TempDir dir;
    std::string build = "localedef -i de_DE -f UTF-8 " + dir.file("de_DE.UTF-8") + " >/dev/null 2>&1";
    if (system(build.c_str()) != 0)
        GTEST_SKIP() << "cannot build a German locale here";
    const char *oldpath = getenv("LOCPATH");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    std::string savedpath = oldpath ? oldpath : "";
    setenv("LOCPATH", dir.path().c_str(), 1);
    // With a null name setlocale only reports the current locale. The result is copied because a
    // later setlocale call may overwrite it.
    std::string oldlocale = setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(nullptr, setlocale(LC_NUMERIC, "de_DE.UTF-8"));
    char probe[16];
    // Proves that the comma locale is really in force; without it the test could pass while
    // checking nothing.
    snprintf(probe, sizeof(probe), "%.1f", 1.5);
    EXPECT_STREQ("1,5", probe) << "the locale does not use a decimal comma";

    std::string file = dir.file("inkpair.conf");
    double readback = 0.0;
    {
        ConfigFile config;
        ConfigDB db(testoptions);
        new ConfigDBHandler(&config, "[Test]", &db);
        db.SetFloat("Ratio", 2.5);
        config.SaveConfigFile(file.c_str());
        spit(dir.file("edited.conf"), "[Test]\nRatio=1.75\n");
        config.ParseConfigFile(dir.file("edited.conf").c_str());
        // The value is only fetched here and compared after the locale and LOCPATH are put back,
        // so a failed comparison cannot leave them changed for later tests.
        readback = db.GetFloat("Ratio");
    }
    setlocale(LC_NUMERIC, oldlocale.c_str());
    if (oldpath)
        setenv("LOCPATH", savedpath.c_str(), 1);
    else
        unsetenv("LOCPATH");
    EXPECT_NE(std::string::npos, slurp(file).find("Ratio=2.500000\n")) << slurp(file);
    EXPECT_DOUBLE_EQ(1.75, readback);
}

TEST(ConfigFile, RoutesLinesToTheirSections)
{
    TempDir dir;
    std::string file = dir.file("c.conf");
    // Only "a=1" and "b=2" may arrive. The line before the first header and the one under [Nobody]
    // have no handler, while the comment, "ab" and the empty line are dropped. Text after "[One]"
    // does not stop the header from matching, and the last line counts without a line end.
    spit(file, "before=header\n"
               "[One] trailing text\r\n"
               "a=1\n"
               "# comment=1\n"
               "ab\n"
               "\n"
               "[Nobody]\n"
               "lost=1\n"
               "[Two]\n"
               "b=2");
    std::vector<std::string> calls;
    ConfigFile config;
    new RecordingHandler(&config, "[One]", calls);
    new RecordingHandler(&config, "[Two]", calls);
    ASSERT_TRUE(config.ParseConfigFile(file.c_str()));
    std::vector<std::string> expected = {"begin [One]", "a=1", "end [One]",
                                         "begin [Two]", "b=2", "end [Two]"};
    EXPECT_EQ(expected, calls);
    // Section headers are matched with regard to case, unlike option names.
    EXPECT_EQ(nullptr, config.FindHandler("[one]"));
}

// A file name is stored as it is; whatever it holds, it must come back whole and must never
// become an option line of its own.
TEST(ConfigFile, ValuesComeBackWholeAndCannotInjectLines)
{
    // Written as it is, this text would set the switch to 7 on a line of its own and then open
    // another section.
    const std::string injected = "\nMonitorProfileActive=7\n[Other]";
    struct Case
    {
        const char *name;
        std::string value;
    } cases[] = {
        {"line break", "/photos/press" + injected + ".icc"},
        {"carriage return and backslashes", "a\\b\r\\n\\\\c\\"},
        {"ends in a line break", "/p/x.icc\n"},
        {"over the old 4095-byte buffer", std::string(5000, 'x') + "MonitorProfileActive=7"},
        {"long with a line break", std::string(4093, 'y') + injected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string file = dir.file("inkpair.conf");
        {
            ConfigFile config;
            ConfigDB db(testoptions);
            new ConfigDBHandler(&config, "[Test]", &db);
            db.SetString("Name", c.value.c_str());
            ASSERT_TRUE(config.SaveConfigFile(file.c_str()));
        }
        // One line per option, as before: the header, Name, Cleared, the switch, Ratio.
        std::string text = slurp(file);
        // The sixth line end is the blank line that precedes the header. A raw line break in the
        // value would raise the count.
        EXPECT_EQ(6, std::count(text.begin(), text.end(), '\n'));
        ConfigFile config;
        ConfigDB db(testoptions);
        new ConfigDBHandler(&config, "[Test]", &db);
        ASSERT_TRUE(config.ParseConfigFile(file.c_str()));
        EXPECT_EQ(c.value, db.GetString("Name"));
        EXPECT_EQ(1, db.GetInt("MonitorProfileActive"));
    }
}

// Files written before values were escaped hold backslashes as they are; only a line marked
// as escaped ("key\=") is unescaped.
TEST(ConfigFile, UnmarkedLinesReadAsTheyAlwaysDid)
{
    TempDir dir;
    std::string file = dir.file("old.conf");
    spit(file, "[Test]\nName=c:\\new\\raw\\\\share\nCleared\\=one\\ntwo\\\\\n");
    ConfigFile config;
    ConfigDB db(testoptions);
    new ConfigDBHandler(&config, "[Test]", &db);
    ASSERT_TRUE(config.ParseConfigFile(file.c_str()));
    EXPECT_STREQ("c:\\new\\raw\\\\share", db.GetString("Name"));
    EXPECT_STREQ("one\ntwo\\", db.GetString("Cleared"));
    // Such values are written back unchanged.
    ASSERT_TRUE(config.SaveConfigFile(file.c_str()));
    EXPECT_NE(std::string::npos, slurp(file).find("\nName=c:\\new\\raw\\\\share\n"));
}

// /dev/full opens normally on Linux but fails each write for lack of space. Output this short may
// stay in the stdio buffer until it is flushed or closed, so a save may report success only after
// that step has worked too.
TEST(ConfigFile, FailuresToOpenOrWriteAreReported)
{
    ConfigFile config;
    ConfigDB db(testoptions);
    new ConfigDBHandler(&config, "[Test]", &db);
    EXPECT_FALSE(config.ParseConfigFile("/nonexistent/dir/inkpair.conf"));
    EXPECT_STREQ("default name", db.GetString("Name"));
    EXPECT_FALSE(config.SaveConfigFile("/nonexistent/dir/inkpair.conf"));
    // Opening succeeds but the lines cannot be written: that is no success.
    EXPECT_FALSE(config.SaveConfigFile("/dev/full"));
}

TEST(ConfigFile, HandlersUnlinkWhenDestroyed)
{
    std::vector<std::string> calls;
    ConfigFile config;
    RecordingHandler *one = new RecordingHandler(&config, "[One]", calls);
    new RecordingHandler(&config, "[Two]", calls);
    EXPECT_EQ(one, config.FindHandler("[One]"));
    // The destructor has to take the handler out of the file's list. Otherwise the search and the
    // save below would reach a deleted object.
    delete one;
    EXPECT_EQ(nullptr, config.FindHandler("[One]"));
    TempDir dir;
    ASSERT_TRUE(config.SaveConfigFile(dir.file("x").c_str()));
    EXPECT_EQ("\n[Two]\nsaved=[Two]\n", slurp(dir.file("x")));
}

// Only a small regular file is a settings file: a device or a FIFO given by name must neither
// fill the memory nor hang the program, and a bad line changes nothing.
TEST(ConfigFile, ReadsOnlySmallRegularFilesWithGoodLines)
{
    TempDir dir;
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0600));
    // /dev/zero never ends, and the link gives it an ordinary name, so the check must look at what
    // the name leads to.
    ASSERT_EQ(0, symlink("/dev/zero", dir.file("zero").c_str()));
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0700));
    const std::string good = "[Test]\nName=changed\n";
    // Comment lines filling the file up to the limit, and one byte beyond.
    std::string filler;
    while (filler.size() < size_t(CONFIG_FILE_MAX) - good.size())
        filler += std::string(99, '#') + "\n";
    // The loop adds lines of 100 bytes and may overshoot, so the filler is cut to fit. With the 20
    // bytes of the good lines the file is exactly CONFIG_FILE_MAX long, and "large" differs from
    // it by one comment character, so size alone decides.
    filler.resize(size_t(CONFIG_FILE_MAX) - good.size());
    spit(dir.file("limit"), good + filler);
    spit(dir.file("large"), good + filler + "#");
    spit(dir.file("longline"), good + "#\n" + std::string(size_t(CONFIG_LINE_MAX) + 1, '#'));
    // The length of 9 is given because the string would otherwise end at the zero byte. On
    // reading, the value stops there and gives "a"; strict mode refuses the line instead.
    spit(dir.file("nul"), good + std::string("Name=a\0b\n", 9));
    spit(dir.file("header"), "[Test] junk\nName=changed\n");
    struct Case
    {
        const char *file;
        bool strict;
        ConfigReadStatus status;
        int line;           // the line named for CONFIG_BAD_LINE
        const char *name;   // "Name" afterwards
    } cases[] = {
        {"fifo", false, CONFIG_NOT_SETTINGS, 0, "default name"},
        {"zero", false, CONFIG_NOT_SETTINGS, 0, "default name"},
        {"folder", false, CONFIG_NOT_SETTINGS, 0, "default name"},
        {"large", false, CONFIG_NOT_SETTINGS, 0, "default name"},
        {"limit", false, CONFIG_READ, 0, "changed"},
        {"longline", false, CONFIG_BAD_LINE, 4, "default name"},
        {"nul", false, CONFIG_READ, 0, "a"},
        {"nul", true, CONFIG_BAD_LINE, 3, "default name"},
        {"header", false, CONFIG_READ, 0, "changed"},
        {"header", true, CONFIG_BAD_LINE, 1, "default name"},
        {"missing", false, CONFIG_UNOPENED, 0, "default name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.strict ? " (strict)" : ""));
        ConfigFile config;
        // Strictness has to be set before parsing. It decides the "nul" and "header" files, which
        // are read in one mode and refused in the other.
        config.SetStrict(c.strict);
        ConfigDB db(testoptions);
        new ConfigDBHandler(&config, "[Test]", &db);
        // The call returns true only for CONFIG_READ; the other outcomes are told apart by the
        // status.
        EXPECT_EQ(c.status == CONFIG_READ, config.ParseConfigFile(dir.file(c.file).c_str()));
        EXPECT_EQ(c.status, config.GetReadStatus());
        if (c.status == CONFIG_BAD_LINE) {
            EXPECT_EQ(c.line, config.GetBadLine());
            EXPECT_NE(nullptr, config.GetBadLineReason());
        }
        if (c.status == CONFIG_UNOPENED) {
            EXPECT_EQ(ENOENT, config.GetReadErrno());
        }
        // For "longline" and the strict "nul" the good Name line comes before the bad one, yet the
        // default must remain: nothing may be applied until the whole file has passed.
        EXPECT_STREQ(c.name, db.GetString("Name"));
    }
}
