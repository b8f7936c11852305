// Where the program's installed data (message catalogues, icon, presets) is found: beside the
// running executable first, so that an installation can be moved to any prefix without a
// rebuild; the source tree when the program runs from its build folder; the configured prefix
// last.
#ifndef INKPAIR_DATAFOLDERS_H
#define INKPAIR_DATAFOLDERS_H

#include <string>

// The folder of installed data that lives at <prefix>/share/<installed> once installed ("share"
// being the configured data root) and at <source tree>/<sourcetree> in the project (sourcetree
// may be null for data that exists only when installed). Candidates, in order: <executable
// folder>/../share/<installed>; <source tree>/<sourcetree> when the executable lies in the
// build folder; <configured prefix>/share/<installed>. Returns the first that is a folder, else
// the last candidate (so that a caller's message names where the data belongs).
// Examples: ("locale", "locale"), ("inkpair/presets", "data/presets"),
// ("inkpair/inks", "data/inks").
std::string find_data_folder(const char *installed, const char *sourcetree);

// The catalogue folder for bindtextdomain (share/locale, in the project "locale").
std::string find_locale_folder();

// The folder of the running executable, resolved through /proc/self/exe; empty when unknown.
std::string executable_folder();

// The file of one of the program's modules (support/programmodule.h): in the build folder's
// top when the executable lies in the build folder, else <executable folder>/../<libdir>/inkpair/, else
// <configured prefix>/<libdir>/inkpair/. The first that exists, else the first candidate.
std::string find_module_file_from(const std::string &exefolder, const char *file);

// For tests: candidates as find_data_folder would try them for an executable in exefolder.
std::string find_data_folder_from(const std::string &exefolder, const char *installed,
                                  const char *sourcetree);

#endif
