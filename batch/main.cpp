// The command-line program: converts batches itself, without loading the window's libraries
// (GTK and all it brings take longer to load than a small conversion takes), and hands every
// other command line, unread, to the window program beside it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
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

}

int main(int argc, char *argv[])
{
    if (!RequestsBatch(argc, argv))
        return start_window_program(argv);

    program_start();
    try {
        BatchOptions batch;
        ParseOptions(argc, argv, batch);
        batch.SetImages(argc - optind, argv + optind);
        return program_convert(batch);
    } catch (const char *err) {
        Debug[1] << "Error: " << err << std::endl;
    } catch (int status) {
        // 0 after -h and -v, 2 after a bad option (already explained).
        return status;
    }
    return 0;
}
