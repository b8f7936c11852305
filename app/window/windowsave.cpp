// The window's save: the same chain, writer and safe replacement as the batch conversion,
// driven from the main thread, whose progress window keeps the main loop turning.
#include "app/window/windowsave.h"

#include <cstring>
#include <memory>
#include <sys/stat.h>
#include "engine/conversion.h"
#include "engine/inkpair.h"
#include "engine/safesave.h"
#include "imagefiles/isloadimage.h"
#include "imagesource/duotonesettings.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "widgets/progressbar.h"

namespace
{

// The thread-local text outlives the throw until the next message of this thread.
thread_local std::string refusal;

}

std::string duotone_save_name(const std::string &chosen)
{
    if (chosen.empty() || duotone_has_extension(chosen, ".tif") ||
        duotone_has_extension(chosen, ".tiff") || duotone_has_extension(chosen, ".pdf"))
        return chosen;
    return chosen + ".tif";
}

bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string save_refusal(const std::string &target, const std::string &imagefile)
{
    std::string name = duotone_save_name(target);
    // The next preview would read the duotone as its own source.
    if (!same_file(name, imagefile))
        return std::string();
    char *text = g_strdup_printf(
        _("Can't save %s: it is the image being edited. Please choose another name."),
        name.c_str());
    std::string reason(text);
    g_free(text);
    return reason;
}

std::string saved_text(const std::string &target)
{
    struct stat st;
    char *base = g_filename_display_basename(target.c_str());
    char *size = g_format_size(stat(target.c_str(), &st) == 0 ? guint64(st.st_size) : 0);
    char *text = g_strdup_printf(_("Saved %s (%s)"), base, size);
    std::string result(text);
    g_free(text);
    g_free(size);
    g_free(base);
    return result;
}

bool save_window_duotone(InkPair &app, const std::string &imagefile,
                         const DuoToneSettings &settings, const std::string &outputname,
                         GtkWidget *parent, const DuoToneOutput &output)
{
    std::string target = duotone_save_name(outputname);
    refusal = save_refusal(target, imagefile);
    if (!refusal.empty())
        throw refusal.c_str();
    check_save_target(target.c_str(), true);

    ProgressBar progress(_("Saving..."), true, parent, false);
    ConversionRequest request;
    request.output = output;
    request.progress = &progress;
    request.bigtiff = [&] {
        Debug[1] << target << ": larger than 4 GiB: written as BigTIFF" << std::endl;
    };
    std::unique_ptr<ImageSource> source(ISLoadImage(imagefile.c_str()));
    bool done = safe_save(target.c_str(), [&](const char *temppath) {
        return convert_duotone(app, source.release(), settings, request, temppath);
    }, true);
    if (!done)
        Debug[3] << "Saving " << target << " cancelled" << std::endl;
    return done;
}
