// Checks every reader applies to what a file claims about itself.
#include "imagefiles/readerlimits.h"

#include <sys/stat.h>
#include "cms/cmsprofile.h"
#include "imagesource/imagesource.h"
#include "imagesource/readerreport.h"
#include "support/debug.h"
#include "support/i18n.h"

namespace {
// Holds the characters behind the pointer reader_message returns, so a thrown C string stays
// readable after the function that built it has unwound.
thread_local std::string kept;
// The last refusal's text on this thread. It is compared by content and stays set until another
// refusal replaces it.
thread_local std::string refusal;
thread_local std::string missingpage;
}

const char *reader_message(const std::string &text)
{
    // Assigning here ends the life of the pointer returned by the previous call on this thread.
    kept = text;
    return kept.c_str();
}

bool reader_is_refusal(const char *message)
{
    // Compares characters, not addresses, so a copy of the message is recognised too.
    return message && !refusal.empty() && refusal == message;
}

void reader_refuse_page(int pages, int page)
{
    pages = pages > 0 ? pages : 1;
    std::string text = "there is no page " + std::to_string(page);
    // The right-hand side is built before the assignment, so the "there is no page" wording can be
    // reused inside the longer text. Page 5 of 3 gives "3 pages; there is no page 5".
    if (page >= 1)
        text = std::to_string(pages) + (pages == 1 ? " page; " : " pages; ") +
               (page <= pages ? std::string("only page 1 of this file can be converted") : text);
    // Sets both records, so a missing page also counts as a refusal, while reader_check_claim sets
    // only the first.
    refusal = missingpage = text;
    throw reader_message(text);
}

bool reader_is_missing_page(const char *message)
{
    return message && !missingpage.empty() && missingpage == message;
}

void reader_check_claim(const char *filename, int64_t width, int64_t height, uint64_t claimed,
                        uint64_t filesize)
{
    // Short by more than the file's own size and by over a megabyte: no real file is
    // damaged that way, and reading it would produce an image of nothing.
    const uint64_t slack = uint64_t(1) << 20;
    // The first test keeps the unsigned subtraction from wrapping. A 10 MiB file passes with
    // claims up to 21 MiB, and a file size of 0 still lets 1 MiB through.
    if (claimed <= filesize || claimed - filesize <= filesize + slack)
        return;
    std::string text = std::string(filename ? filename : "") + ": the header claims " +
                       std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
                       std::to_string(claimed) + " bytes of pixel data), but the file holds only " +
                       std::to_string(filesize) + " bytes";
    Debug[1] << text << std::endl;
    refusal = text;
    throw reader_message(text);
}

uint64_t reader_file_size(const char *filename)
{
    struct stat st;
    if (!filename || stat(filename, &st) != 0 || st.st_size < 0)
        return 0;
    return uint64_t(st.st_size);
}

namespace {

int profile_space_for(int type)
{
    // Bi-level images take a grey profile, and alpha plays no part in the choice.
    switch (STRIP_ALPHA(type)) {
    case IS_TYPE_BW:
    case IS_TYPE_GREY:
        return IS_TYPE_GREY;
    case IS_TYPE_RGB:
        return IS_TYPE_RGB;
    case IS_TYPE_CMYK:
        return IS_TYPE_CMYK;
    default:
        return IS_TYPE_NULL;
    }
}

const char *misfit_notice(int space)
{
    switch (space) {
    case IS_TYPE_GREY:
        return N_("its embedded colour profile does not fit the image; using the default grey profile");
    case IS_TYPE_CMYK:
        return N_("its embedded colour profile does not fit the image; using the default CMYK profile");
    default:
        return N_("its embedded colour profile does not fit the image; using the default RGB profile");
    }
}

} // namespace

void reader_adopt_profile(ImageSource *source, const void *bytes, size_t size)
{
    if (!source || !bytes || size == 0)
        return;
    int space = profile_space_for(source->type);
    CMSProfile *profile = nullptr;
    try {
        // The constructor takes an int length. A larger block leaves the profile null and ends in
        // the same notice as one that fails to open.
        if (size <= size_t(INT32_MAX))
            profile = new CMSProfile(bytes, int(size));
    } catch (const char *message) {
        Debug[1] << "Embedded colour profile unusable: " << message << std::endl;
        profile = nullptr;
    }
    // DeviceN and other spaces have no default to fall back on; only what opens is judged.
    if (profile && (space == IS_TYPE_NULL || profile->GetColourSpace() == space)) {
        source->SetEmbeddedProfile(profile);
        return;
    }
    if (profile)
        Debug[1] << "Embedded colour profile is for space " << profile->GetColourSpace()
                 << ", the image is of type " << source->type << std::endl;
    // Only a rejected or null profile gets here; an accepted one was handed to the source above.
    delete profile;
    if (space == IS_TYPE_NULL)
        return;
    std::shared_ptr<ReaderReport> report = source->GetReport();
    // An existing report is extended, so notices added earlier stay.
    if (!report) {
        report = std::make_shared<ReaderReport>();
        source->SetReport(report);
    }
    report->AddNotice(misfit_notice(space));
}
