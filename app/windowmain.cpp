// The window program, which the command-line program starts for everything but a batch
// conversion: GTK start-up and the main window; run by hand, it converts batches too.
#include <cstdlib>
#include <getopt.h>
#include <gtk/gtk.h>
#include "batch/batchoptions.h"
#include "app/gui.h"
#include "batch/programstart.h"
#include "support/debug.h"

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
        GUI gui;
        if (optind < argc)
            gui.LoadImage(argv[optind]);
        // Closed while the first image was still loading.
        if (!gui.CloseRequested())
            gtk_main();
    } catch (const char *err) {
        Debug[1] << "Error: " << err << std::endl;
    } catch (int status) {
        // 0 after -h and -v, 2 after a bad batch option (already explained).
        return status;
    }
    return 0;
}
