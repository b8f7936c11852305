// The command-line program: converts batches itself, without loading the window's libraries
// (GTK and all it brings take longer to load than a small conversion takes), answers what
// the window program would answer without a display, and hands every other command line,
// unread, to the window program beside it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include "batch/batchoptions.h"
#include "batch/programstart.h"
#include "support/datafolders.h"
#include "support/debug.h"

namespace
{

// GTK's own options, the window's image and -h, -v are all the window program's to read.
int start_window_program(char *argv[])
{
    std::string program = executable_folder() + "/inkpair-window";
    execv(program.c_str(), argv);
    fprintf(stderr, "inkpair: can't start the window program %s: %s\n", program.c_str(),
            strerror(errno));
    return 1;
}

// GTK 2 reaches a display only through $DISPLAY or its own options; without them the window
// program can only say that it has none (GTK loads the modules $GTK_MODULES names even then,
// and may have something to say about them).
bool window_may_start(int argc, char *argv[])
{
    for (const char *variable : {"DISPLAY", "GTK_MODULES"}) {
        const char *value = getenv(variable);
        if (value && *value)
            return true;
    }
    static const char *const gtk_options[] = {"--display", "--screen", "--sync", "--name",
                                              "--class", "--gtk-", "--gdk-", "--g-fatal-warnings"};
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0)
            break;
        for (const char *option : gtk_options)
            if (strncmp(argv[i], option, strlen(option)) == 0)
                return true;
    }
    return false;
}

// bench/startup_bench.py times the start up to here: it sets this variable and reads the
// clock (CLOCK_MONOTONIC, in nanoseconds) from the first line of the error output.
void report_main_clock()
{
    if (!getenv("INKPAIR_MAIN_CLOCK"))
        return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(stderr, "main %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
}

}

int main(int argc, char *argv[])
{
    report_main_clock();
    bool batchrun = RequestsBatch(argc, argv);
    if (!batchrun && window_may_start(argc, argv))
        return start_window_program(argv);

    program_start();
    try {
        BatchOptions batch;
        ParseOptions(argc, argv, batch);
        batch.SetImages(argc - optind, argv + optind);
        if (batchrun || batch.IsBatch())
            return program_convert(batch);
        // Without a display: the window program's answer, without loading it.
        Debug[0] << "Error: cannot open the display" << std::endl;
        fprintf(stderr, "inkpair: cannot open the display\n");
        return 1;
    } catch (const char *err) {
        Debug[1] << "Error: " << err << std::endl;
    } catch (int status) {
        // 0 after -h and -v, 2 after a bad option (already explained).
        return status;
    }
    return 0;
}
