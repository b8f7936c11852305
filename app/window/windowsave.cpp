// The window's save: the same chain, writer and safe replacement as the batch conversion,
// driven from the main thread, whose progress window keeps the main loop turning.
#include "app/window/windowsave.h"
#include "app/window/inkcheck.h"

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

// An unknown extension is kept and added to, not replaced: "photo.jpg" becomes "photo.jpg.tif". An
// empty name comes back empty, so that it doesn't turn into a file called ".tif".
std::string duotone_save_name(const std::string &chosen)
{
    if (chosen.empty() || duotone_has_extension(chosen, ".tif") ||
        duotone_has_extension(chosen, ".tiff") || duotone_has_extension(chosen, ".pdf") ||
        duotone_has_extension(chosen, ".psd"))
        return chosen;
    return chosen + ".tif";
}

// Compares device and inode, since an inode number is unique only within its device. stat follows
// symbolic links. If either name doesn't exist the answer is false, so a new file is never taken
// for the image.
bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string save_refusal(const std::string &target, const std::string &imagefile)
{
    // The next preview would read the duotone as its own source.
    if (!same_file(target, imagefile))
        return std::string();
    char *text = g_strdup_printf(
        _("Can't save %s: it is the image being edited. Please choose another name."),
        target.c_str());
    std::string reason(text);
    g_free(text);
    return reason;
}

std::string saved_text(const std::string &target)
{
    struct stat st;
    // The display name is valid UTF-8 even when the file's name is not, as the translated text
    // needs.
    char *base = g_filename_display_basename(target.c_str());
    char *text;
    // Plates are written under names of their own.
    if (stat(target.c_str(), &st) == 0) {
        char *size = g_format_size(guint64(st.st_size));
        text = g_strdup_printf(_("Saved %s (%s)"), base, size);
        g_free(size);
    } else {
        text = g_strdup_printf(_("Saved %s"), base);
    }
    std::string result(text);
    g_free(text);
    g_free(base);
    return result;
}

// Works in three stages: settle the names, run the checks that can refuse, then write through
// temporary files. The checks come before the progress window and before the image is opened, so a
// refusal costs no work.
bool save_window_duotone(InkPair &app, const std::string &imagefile,
                         const DuoToneSettings &settings, const std::string &outputname,
                         GtkWidget *parent, const DuoToneOutput &output, int page)
{
    std::string target = outputname;
    // ".png" stands only when plates are written. For other output duotone_save_name makes "a.png"
    // into "a.png.tif".
    if (output.type != DUOTONE_PLATES || !duotone_has_extension(outputname, ".png"))
        target = duotone_save_name(outputname);
    std::vector<std::string> targets{target};
    // From here the checks look at the plate files, not at the chosen name.
    if (output.type == DUOTONE_PLATES)
        targets = plate_names(target, settings.GetInkName());
    if (const char *problem = ink_save_problem(settings))
        throw _(problem);
    for (const std::string &t : targets) {
        // The text goes into the thread-local string because a pointer into a local one would
        // dangle once the throw unwinds this function.
        refusal = save_refusal(t, imagefile);
        if (!refusal.empty())
            throw refusal.c_str();
    }
    for (const std::string &t : targets)
        check_save_target(t.c_str(), true);

    ProgressBar progress(_("Saving..."), true, parent, false);
    ConversionRequest request;
    request.output = output;
    // Set from the final name, whatever the caller's output said, so that format and extension
    // agree.
    request.output.png = output.type == DUOTONE_PLATES && duotone_has_extension(target, ".png");
    request.output.title = duotone_title(imagefile, page);
    request.progress = &progress;
    request.bigtiff = [&] {
        Debug[1] << target << ": larger than 4 GiB: written as BigTIFF" << std::endl;
    };
    std::unique_ptr<ImageSource> source(ISLoadImage(imagefile.c_str(), 1, 0, page));
    bool done;
    if (output.type == DUOTONE_PLATES)
        done = safe_save_all(targets, [&](const std::vector<std::string> &temps) {
            // release() hands the source over to the conversion, so this callback can pass it on
            // only once. If the callback is never reached, the unique_ptr still frees the source.
            return convert_duotone_plates(app, source.release(), settings, request, temps);
        }, true);
    else
        done = safe_save(target.c_str(), [&](const char *temppath) {
            return convert_duotone(app, source.release(), settings, request, temppath);
        }, true);
    // False means cancelled, not failed; failures leave this function as exceptions.
    if (!done)
        Debug[3] << "Saving " << target << " cancelled" << std::endl;
    return done;
}
