// Entry point: GTK start-up, the diagnostic log, the message catalogue and the command line.
#include <cstdlib>
#include <getopt.h>
#include <libintl.h>
#include <locale.h>
#include <gtk/gtk.h>
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"

#define INKPAIR_VERSION "inkpair 0.1.0-pre2"

// Throws an int (0) after -h or -v so that the caller ends quietly.
bool ParseOptions(int argc, char *argv[])
{
    static struct option long_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {"debug", required_argument, nullptr, 'd'},
        {nullptr, 0, nullptr, 0}
    };
    while (true) {
        int c = getopt_long(argc, argv, "hvd:", long_options, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'h':
            printf("Usage: %s [options] [image]\n", argv[0]);
            printf("\t -h --help\t\tdisplay this message\n");
            printf("\t -v --version\t\tdisplay version\n");
            printf("\t -d --debug\t\tset debug level (0 for errors only, 4 for verbose output)\n");
            throw 0;
        case 'v':
            printf("%s\n", INKPAIR_VERSION);
            throw 0;
        case 'd':
            Debug.SetLevel(atoi(optarg));
            break;
        default:
            break;
        }
    }
    return true;
}

int main(int argc, char *argv[])
{
    // Without a display only the terminal options can work; they still print and exit.
    bool havedisplay = gtk_init_check(&argc, &argv);

    char *logname = substitute_homedir("$HOME/.inkpair_errorlog");
    Debug.SetLogFile(logname);
    free(logname);

    gtk_set_locale();
    bindtextdomain(INKPAIR_TEXTDOMAIN, "locale");
    bind_textdomain_codeset(INKPAIR_TEXTDOMAIN, "UTF-8");
    textdomain(INKPAIR_TEXTDOMAIN);

    try {
        ParseOptions(argc, argv);
        if (!havedisplay) {
            Debug[0] << "Error: cannot open the display" << std::endl;
            fprintf(stderr, "inkpair: cannot open the display\n");
            return 1;
        }
    } catch (const char *err) {
        Debug[1] << "Error: " << err << std::endl;
    } catch (int) {
    }
    return 0;
}
