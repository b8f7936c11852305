#include "support/programmodule.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include "support/datafolders.h"
#include "support/debug.h"

namespace
{

struct Loaded
{
    void *handle = nullptr;
    std::string problem; // why it could not be loaded; thrown again on every later call
};

std::mutex lock;
std::map<std::string, Loaded> modules;

}

void *program_module_entry(const char *file, const char *symbol, const char *missing)
{
    std::lock_guard<std::mutex> hold(lock);
    Loaded &module = modules[file];
    if (!module.handle && module.problem.empty()) {
        std::string path = find_module_file_from(executable_folder(), file);
        // Every symbol now: one the program lacks must be a message here, not the end of the
        // process at its first call.
        module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module.handle) {
            const char *reason = dlerror();
            module.problem = std::string(missing) + ": " + (reason ? reason : path);
        } else {
            Debug[3] << "Loaded " << path << std::endl;
        }
    }
    if (module.handle) {
        dlerror();
        if (void *entry = dlsym(module.handle, symbol))
            return entry;
        if (module.problem.empty()) {
            const char *reason = dlerror();
            module.problem = std::string(missing) + ": " + (reason ? reason : symbol);
        }
    }
    // The map's node lives as long as the process, and with it the text.
    throw module.problem.c_str();
}
