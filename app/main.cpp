// Entry point: the diagnostic log, the message catalogue and the command line; batch
// conversion when an output is named, else GTK start-up and the main window.
#include <cstdlib>
#include <getopt.h>
#include <libintl.h>
#include <locale.h>
#include <gtk/gtk.h>
#include "app/batchconverter.h"
#include "app/batchoptions.h"
#include "app/gui.h"
#include "app/inkpair.h"
#include "support/tempfiles.h"
#include "support/datafolders.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"

// Converts the images named with -o, --output-dir or --proof; needs no display.
static int run_batch(BatchOptions &batch)
{
    try {
        InkPair app;
        BatchConverter converter(app, batch);
        return converter.Run();
    } catch (const char *err) {
        Debug[1] << "Error: " << err << std::endl;
        fprintf(stderr, "inkpair: %s\n", err);
    }
    return 1;
}

int main(int argc, char *argv[])
{
    // An interrupted save must not leave its temporary file behind.
    tempfiles_install_signal_handlers();
    // Batch conversion never starts GTK (opening the display, reading themes and modules):
    // nothing of it needs GTK, a proof included. Without a display only the window fails.
    bool batchrun = RequestsBatch(argc, argv);
    bool havedisplay = !batchrun && gtk_init_check(&argc, &argv);

    char *logname = substitute_homedir("$HOME/.inkpair_errorlog");
    Debug.SetLogFile(logname);
    free(logname);

    setlocale(LC_ALL, "");
    // The catalogues installed beside the program (or the project's, run from the build).
    bindtextdomain(INKPAIR_TEXTDOMAIN, find_locale_folder().c_str());
    bind_textdomain_codeset(INKPAIR_TEXTDOMAIN, "UTF-8");
    textdomain(INKPAIR_TEXTDOMAIN);

    try {
        BatchOptions batch;
        ParseOptions(argc, argv, batch);
        batch.SetImages(argc - optind, argv + optind);
        if (batch.IsBatch())
            return run_batch(batch);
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
