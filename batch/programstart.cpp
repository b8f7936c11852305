// Start-up shared by the command-line program and the window program.
#include "batch/programstart.h"

#include <cstdio>
#include <cstdlib>
#include <libintl.h>
#include <locale.h>
#include "batch/batchjobs.h"
#include "batch/batchoptions.h"
#include "engine/inkpair.h"
#include "support/datafolders.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"
#include "support/tempfiles.h"

void program_start()
{
    // An interrupted save must not leave its temporary file behind.
    tempfiles_install_signal_handlers();

    Debug.SetLogFile(get_errorlog_path());

    setlocale(LC_ALL, "");
    // The catalogues installed beside the program (or the project's, run from the build).
    bindtextdomain(INKPAIR_TEXTDOMAIN, find_locale_folder().c_str());
    bind_textdomain_codeset(INKPAIR_TEXTDOMAIN, "UTF-8");
    textdomain(INKPAIR_TEXTDOMAIN);
}

int program_convert(BatchOptions &batch)
{
    try {
        InkPair app;
        return run_batch(app, batch);
    } catch (const char *err) {
        Debug[1] << "Error: " << err << std::endl;
        fprintf(stderr, "inkpair: %s\n", err);
    }
    return 1;
}
