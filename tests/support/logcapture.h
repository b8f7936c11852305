// Test helper: sends the diagnostic log to a temporary file at a chosen level for the
// life of the object, so a test can check which lines were written.
#ifndef INKPAIR_TESTS_LOGCAPTURE_H
#define INKPAIR_TESTS_LOGCAPTURE_H

#include <fstream>
#include <sstream>
#include <string>
#include "support/debug.h"
#include "tests/fixtures/testfixtures.h"

class LogCapture
{
public:
    LogCapture(int level = 4) : path(dir.file("log.txt"))
    {
        Debug.SetLogFile(path);
        oldlevel = Debug.SetLevel(level);
    }
    ~LogCapture()
    {
        Debug.SetLevel(oldlevel);
        Debug.SetLogFile("");
    }
    std::string Text() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Has(const std::string &line) const { return Text().find(line) != std::string::npos; }
    // Offset of a line in the log, or npos; for checking the order of two lines.
    size_t Find(const std::string &line) const { return Text().find(line); }
private:
    TempDir dir;
    std::string path;
    int oldlevel;
};

#endif
