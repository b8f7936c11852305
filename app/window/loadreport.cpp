// Lines about a loaded image's reader report, for the terminal and for the window.
#include "app/window/loadreport.h"

#include <glib.h>
#include "imagesource/readerreport.h"
#include "support/i18n.h"

// Turns a reader's report into lines for the terminal or the window, putting the file name in
// front and translating on request; a null report gives an empty list or an empty string, so a
// caller need not test for one first.
std::vector<std::string> load_report_notices(const std::string &file,
                                             const std::shared_ptr<ReaderReport> &report,
                                             bool translate)
{
    std::vector<std::string> lines;
    if (!report)
        return lines;
    for (const char *notice : report->Notices())
        lines.push_back(file + ": " + (translate ? _(notice) : notice));
    return lines;
}

std::string load_report_damage(const std::string &file, const std::shared_ptr<ReaderReport> &report,
                               bool translate)
{
    if (!report || !report->Damaged())
        return std::string();
    if (!translate)
        return file + ": " + report->DamageMessage();
    // The sentence is translated as one format, so a translation can put the file name and the
    // rows where its grammar wants them.
    gchar *text = g_strdup_printf(_("%s: rows %s could not be read (damaged data)"), file.c_str(),
                                  report->DamagedRowList().c_str());
    std::string line = text;
    g_free(text);
    return line;
}
