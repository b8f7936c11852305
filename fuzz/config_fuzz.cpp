// Fuzz target for the configuration file reader: the input is read as a whole file
// (sections, long lines, stray bytes) into a typed table whose path option feeds a search
// path, then as one line, and the table is written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "support/configdb.h"
#include "support/configfile.h"
#include "support/searchpath.h"

namespace {

const ConfigOptionTemplate fuzzoptions[] = {
    {"Name", CONFIG_STRING, "default", 0, 0.0},
    {"Count", CONFIG_INTEGER, nullptr, 1, 0.0},
    {"Ratio", CONFIG_FLOAT, nullptr, 0, 0.5},
    {"ProfilePath", CONFIG_STRING, "$HOME/icc;profiles", 0, 0.0},
    {nullptr, CONFIG_NULL, nullptr, 0, 0.0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ConfigFile config;
    ConfigDB db(fuzzoptions);
    SearchPathHandler paths;
    new SearchPathHandlerDBHandler(&config, "[Section]", &db, &paths, "ProfilePath");
    new ConfigDBHandler(&config, "[Other]", &db);

    if (size) {
        FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "r");
        if (in) {
            config.ParseConfigStream(in);
            fclose(in);
        }
    }
    std::string line(reinterpret_cast<const char *>(data), size);
    db.ParseConfigLine(line.c_str());

    free(paths.GetPaths());
    if (FILE *out = fopen("/dev/null", "w")) {
        db.SaveDB(out);
        fclose(out);
    }
    return 0;
}
