// The base progress object: never stops, logs errors.
#include "imagesource/progress.h"
#include "support/debug.h"

// The DoProgress without arguments counts one step and passes it to the virtual two-argument form,
// so a subclass overriding that one receives both kinds of report.
Progress::Progress() : current(0), maximum(1) {}

Progress::~Progress() {}

bool Progress::DoProgress()
{
    ++current;
    return DoProgress(current, maximum);
}

bool Progress::DoProgress(int c, int m)
{
    current = c;
    maximum = m;
    return true;
}

void Progress::SetMessage(const char *) {}

void Progress::ErrorMessage(const char *text)
{
    Debug[1] << "Error: " << text << std::endl;
}
