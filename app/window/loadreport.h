// What the user is told about a loaded image beyond its pixels: the notices its reader left
// (a colour profile that does not fit) and the rows it could not read. The batch converter
// prints these lines, the main window shows them once per load and asks before saving a
// damaged image.
#ifndef INKPAIR_LOADREPORT_H
#define INKPAIR_LOADREPORT_H

#include <memory>
#include <string>
#include <vector>

class ReaderReport;

// "FILE: notice" for each notice, translated for the window when translate is set.
std::vector<std::string> load_report_notices(const std::string &file,
                                             const std::shared_ptr<ReaderReport> &report,
                                             bool translate);
// "FILE: rows A-B could not be read (damaged data)", or empty when nothing was damaged.
std::string load_report_damage(const std::string &file, const std::shared_ptr<ReaderReport> &report,
                               bool translate);

#endif
