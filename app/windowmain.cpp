// The window program, which the command-line program starts for everything but a batch
// conversion: GTK start-up and the main window; run by hand, it converts batches too.
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <gtk/gtk.h>
#include "batch/batchoptions.h"
#include "app/gui.h"
#include "batch/programstart.h"
#include "support/debug.h"
#include "support/tempfiles.h"
#include "threads/errorqueue.h"

int main(int argc, char *argv[])
{
    // Batch conversion never starts GTK (opening the display, reading themes and modules):
    // nothing of it needs GTK, a proof included. Without a display only the window fails.
    bool batchrun = RequestsBatch(argc, argv);
    bool havedisplay = !batchrun && gtk_init_check(&argc, &argv);

    program_start();

    try {
        BatchOptions batch;
        ParseOptions(argc, argv, batch);
        batch.SetImages(argc - optind, argv + optind);
        if (batch.IsBatch())
            return program_convert(batch);
        if (!havedisplay) {
            Debug[0] << "Error: cannot open the display" << std::endl;
            fprintf(stderr, "inkpair: cannot open the display\n");
            return 1;
        }
        // Never deleted: the process ends without it (see below).
        GUI *gui = new GUI;
        if (optind < argc)
            gui->LoadImage(argv[optind]);
        // Closed while the first image was still loading.
        if (!gui->CloseRequested())
            gtk_main();
        // The configuration is written and a save begun before the close has ended. What it
        // reported just before the main loop ended is still shown.
        while (!ErrorQueue.IsEmpty())
            gtk_main_iteration_do(TRUE);
        // Loads and renders still going are abandoned rather than waited for, and the big
        // buffers, the threads and GTK are left to the end of the process: cleaning them up
        // took longer than anything the window did on closing.
        gui->Abandon();
        fflush(nullptr);
        tempfiles_end_now(0);
    } catch (const char *err) {
        Debug[1] << "Error: " << err << std::endl;
    } catch (int status) {
        // 0 after -h and -v, 2 after a bad batch option (already explained).
        return status;
    }
    return 0;
}
