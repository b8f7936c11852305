// The profile manager: option table of "[Colour Management]", profiles by name and role,
// the built-in and system monitor profiles, and the list of known profiles.
#include "cms/profilemanager.h"

#include <cstdlib>
#include <cstring>
#include <libgen.h>
#include <memory>
#include <strings.h>
#include "cms/cmsprofile.h"
#include "cms/cmstransform.h"
#include "imagesource/imagesource_types.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"

namespace {

// Finds, opens and lists ICC profiles by name, by role and by image type. A role is looked up
// through two options, a switch and a name; the name then leads to a built-in profile or a search
// of the folders, and the caller owns the CMSProfile that results. Separately, the manager keeps a
// linked list of ProfileInfo entries, which is built when first asked for, dropped when the paths
// change, and whose entries open their profile only when a detail is read. The manager's own lock
// guards the list and the monitor path.
const ConfigOptionTemplate profilemanager_options[] = {
    {"DefaultRGBProfile", CONFIG_STRING, CM_PROFILE_BUILTINSRGB, 0, 0.0},
    {"DefaultRGBProfileActive", CONFIG_INTEGER, nullptr, 1, 0.0},
    {"DefaultCMYKProfile", CONFIG_STRING, CM_PROFILE_DEFAULTPRESS, 0, 0.0},
    {"DefaultCMYKProfileActive", CONFIG_INTEGER, nullptr, 1, 0.0},
    {"DefaultGreyProfile", CONFIG_STRING, CM_PROFILE_BUILTINSGREY, 0, 0.0},
    {"DefaultGreyProfileActive", CONFIG_INTEGER, nullptr, 1, 0.0},
    {"PrinterProfile", CONFIG_STRING, nullptr, 0, 0.0},
    {"PrinterProfileActive", CONFIG_INTEGER, nullptr, 0, 0.0},
    {"ExportProfile", CONFIG_STRING, nullptr, 0, 0.0},
    {"ExportProfileActive", CONFIG_INTEGER, nullptr, 0, 0.0},
    {"MonitorProfile", CONFIG_STRING, CM_PROFILE_SYSTEMMONITOR, 0, 0.0},
    {"MonitorProfileActive", CONFIG_INTEGER, nullptr, 1, 0.0},
    {"RenderingIntent", CONFIG_INTEGER, nullptr, 0, 0.0},
    {"ProofMode", CONFIG_INTEGER, nullptr, 0, 0.0},
    {"ProfilePath", CONFIG_STRING,
     "/usr/share/color/icc;/usr/local/share/color/icc;$HOME/.local/share/color/icc;"
     "$HOME/.color/icc;profiles",
     0, 0.0},
    // The proof's own intent (-1: the one its mode implies) and black point compensation.
    {"ProofIntent", CONFIG_INTEGER, nullptr, -1, 0.0},
    {"ProofBlackPointCompensation", CONFIG_INTEGER, nullptr, 0, 0.0},
    // What "Inks on paper" prints on: a named paper or L,a,b.
    {"Paper", CONFIG_STRING, "white", 0, 0.0},
    {nullptr, CONFIG_NULL, nullptr, 0, 0.0},
};

// These names stand for profiles that are not looked up in the folders. CM_PROFILE_DEFAULTPRESS is
// not among them, so it is searched for like any file name.
bool is_special_name(const char *name)
{
    return strcmp(name, CM_PROFILE_SYSTEMMONITOR) == 0 ||
           strcmp(name, CM_PROFILE_BUILTINSRGB) == 0 || strcmp(name, CM_PROFILE_BUILTINSGREY) == 0;
}

// Only the first four characters of the extension count, so ".iccx" passes too.
bool has_profile_extension(const char *name)
{
    const char *dot = strrchr(name, '.');
    // Without a dot, or with only a leading one, the whole name is compared, so a file called just
    // ".icc" passes.
    const char *ext = (dot && dot != name) ? dot : name;
    return strncasecmp(ext, ".icm", 4) == 0 || strncasecmp(ext, ".icc", 4) == 0;
}

struct FreeDeleter
{
    void operator()(char *p) const { free(p); }
};
// For strings from strdup and its like, which must be released with free, not delete.
typedef std::unique_ptr<char, FreeDeleter> CString;

} // namespace

ProfileInfo::ProfileInfo(ProfileManager *pm, const char *name)
    : manager(pm), next(nullptr), prev(nullptr), filename(nullptr), loaded(false),
      description(nullptr), colourspace(IS_TYPE_NULL), devicelink(false), unusable(false),
      builtin(false)
{
    // Thrown before the entry is linked, so the list never holds an entry whose constructor failed
    // here.
    if (!name)
        throw N_("ProfileInfo: Null Filename");
    builtin = is_special_name(name);
    MutexLock lock(*manager);
    // Entries go in at the head, so the list runs from the newest to the oldest.
    next = manager->first;
    if (next)
        next->prev = this;
    manager->first = this;
    filename = strdup(name);
}

ProfileInfo::~ProfileInfo()
{
    // The entry unlinks itself, so deleting it is all that is needed to take it off the list.
    MutexLock lock(*manager);
    if (prev)
        prev->next = next;
    else if (manager->first == this)
        manager->first = next;
    if (next)
        next->prev = prev;
    free(filename);
    free(description);
}

// Opens the profile on the first request for a detail and keeps what it learns, so later calls
// return at once. A failure marks the entry unusable and throws a C-string message; the manager's
// next outermost Unlock then deletes the entry, and pointers to it must not be used after that.
void ProfileInfo::Load()
{
    if (loaded)
        return;
    std::unique_ptr<CMSProfile> profile(manager->GetProfile(filename));
    if (!profile) {
        unusable = true;
        throw N_("ProfileInfo: Can't open profile");
    }
    colourspace = profile->GetColourSpace();
    devicelink = profile->IsDeviceLink();
    free(description);
    description = strdup(profile->GetDescription());
    loaded = true;
}

const char *ProfileInfo::GetFilename()
{
    // The name is known already, but loading first means that a profile that cannot be opened
    // throws here instead of yielding a name.
    Load();
    return filename;
}

const char *ProfileInfo::GetDescription()
{
    Load();
    return description;
}

bool ProfileInfo::IsDeviceLink()
{
    Load();
    return devicelink;
}

int ProfileInfo::GetColourSpace()
{
    Load();
    return colourspace;
}

ProfileManager::ProfileManager(ConfigFile *inifile, const char *section)
    : ConfigDB(profilemanager_options), SearchPathHandler(), PTMutex(), first(nullptr),
      monitorpathlength(0), iterator(*this), sectionheader(section ? section : ""), lockdepth(0),
      purging(false)
{
    if (inifile)
        new SearchPathHandlerDBHandler(inifile, sectionheader.c_str(), this, this, "ProfilePath");
    CString paths(GetStringCopy("ProfilePath"));
    SetPaths(paths.get());
    FindSystemMonitorProfile();
    // A profile found for the display switches the monitor role on even if the option was off;
    // without one the option is left as it is.
    if (monitorpathlength)
        SetInt("MonitorProfileActive", 1);
}

ProfileManager::~ProfileManager()
{
    // Done here, while the lock still exists, because each entry's destructor takes it.
    FreeProfileInfoList();
}

void ProfileManager::Lock()
{
    // The same thread may lock again, as GetFirstProfileInfo does through BuildProfileInfoList, so
    // the mutex has to be recursive. lockdepth counts these nested locks and is changed only while
    // the mutex is held.
    PTMutex::Lock();
    ++lockdepth;
}

bool ProfileManager::TryLock()
{
    if (!PTMutex::TryLock())
        return false;
    ++lockdepth;
    return true;
}

void ProfileManager::Unlock()
{
    // Only at the outermost unlock: a caller still walking the list under the lock must not
    // see entries vanish from under it. Destroying an entry locks again, hence the flag.
    if (lockdepth == 1 && !purging) {
        purging = true;
        ProfileInfo *pi = first;
        while (pi) {
            // Read before the delete, which destroys pi together with its link.
            ProfileInfo *nextpi = pi->next;
            if (pi->unusable)
                delete pi;
            pi = nextpi;
        }
        purging = false;
    }
    // Lowered before the release, since afterwards another thread may hold the lock and be
    // counting.
    --lockdepth;
    PTMutex::Unlock();
}

void ProfileManager::AddPath(const char *paths)
{
    MutexLock lock(*this);
    // Entries are named by the search paths, so a change of paths drops them all, here and in the
    // three methods that follow. ProfileInfo pointers obtained earlier are then dead, and the next
    // request for the list builds it anew.
    FreeProfileInfoList();
    SearchPathHandler::AddPath(paths);
}

void ProfileManager::RemovePath(const char *path)
{
    MutexLock lock(*this);
    FreeProfileInfoList();
    SearchPathHandler::RemovePath(path);
}

void ProfileManager::ClearPaths()
{
    MutexLock lock(*this);
    FreeProfileInfoList();
    SearchPathHandler::ClearPaths();
}

void ProfileManager::SetPaths(const char *paths)
{
    MutexLock lock(*this);
    FreeProfileInfoList();
    SearchPathHandler::SetPaths(paths);
}

char *ProfileManager::MakeRelative(const char *name)
{
    MutexLock lock(*this);
    return SearchPathHandler::MakeRelative(name);
}

char *ProfileManager::Search(const char *name)
{
    if (!name)
        return nullptr;
    // Returned as a copy, so that the caller frees the result as it does a found path.
    if (is_special_name(name))
        return strdup(name);
    MutexLock lock(*this);
    return SearchPathHandler::Search(name, true);
}

// Null starts the walk, and each name returned is passed back in to get the next. Files without a
// profile extension are stepped over in the same way.
const char *ProfileManager::GetNextFilename(const char *last)
{
    MutexLock lock(*this);
    const char *name = iterator.GetNextFilename(last);
    while (name && !has_profile_extension(name))
        name = iterator.GetNextFilename(name);
    return name;
}

// Returns a new profile that the caller deletes, or null when the name is null or empty, is not
// found, or names a file whose opening throws a message.
CMSProfile *ProfileManager::GetProfile(const char *name)
{
    if (!name || !*name)
        return nullptr;
    if (strcmp(name, CM_PROFILE_SYSTEMMONITOR) == 0) {
        std::string path;
        {
            // The path is copied under the lock and the file opened after its release, so other
            // threads need not wait for the reading, and a change to monitorpath meanwhile does no
            // harm.
            MutexLock lock(*this);
            if (monitorpathlength)
                path = monitorpath;
        }
        if (!path.empty()) {
            try {
                return new CMSProfile(path.c_str());
            } catch (const char *err) {
                Debug[2] << err << std::endl;
            }
        }
        Debug[4] << "Couldn't open monitor profile - falling back to builtin sRGB" << std::endl;
        // The system monitor name therefore still gives a profile when the display offers none or
        // its file cannot be read.
        return new CMSProfile(IS_TYPE_RGB);
    }
    if (strcmp(name, CM_PROFILE_BUILTINSRGB) == 0)
        return new CMSProfile(IS_TYPE_RGB);
    if (strcmp(name, CM_PROFILE_BUILTINSGREY) == 0)
        return new CMSProfile(IS_TYPE_GREY);

    CString path(Search(name));
    // A full name stands for itself even when no folder is searched.
    if (!path && strchr(name, '/') && check_file_exists(name))
        path.reset(strdup(name));
    if (!path) {
        std::string copy = name;
        // A stored path whose folder is gone is tried again by its last part: "/old/press.icc" is
        // searched for as "press.icc". basename may modify its argument, hence the copy.
        path.reset(Search(basename(&copy[0])));
    }
    if (!path || !*path)
        return nullptr;
    try {
        return new CMSProfile(path.get());
    } catch (const char *err) {
        Debug[1] << err << std::endl;
        return nullptr;
    }
}

// Null means either that the role is switched off or that its profile could not be opened; callers
// cannot tell the two apart.
CMSProfile *ProfileManager::GetRoleProfile(const char *namekey, const char *switchkey)
{
    if (!GetInt(switchkey))
        return nullptr;
    CString name(GetStringCopy(namekey));
    return GetProfile(name.get());
}

CMSProfile *ProfileManager::GetProfile(int role)
{
    switch (role) {
    // Takes the default RGB profile when the monitor role gives none. The result is still null if
    // that role is off or fails as well.
    case CM_ROLE_DISPLAY: {
        CMSProfile *p = GetProfile(CM_ROLE_MONITOR);
        return p ? p : GetProfile(CM_ROLE_DEFAULTRGB);
    }
    case CM_ROLE_MONITOR:
        return GetRoleProfile("MonitorProfile", "MonitorProfileActive");
    case CM_ROLE_EXPORT:
        return GetRoleProfile("ExportProfile", "ExportProfileActive");
    case CM_ROLE_PRINTER:
        return GetRoleProfile("PrinterProfile", "PrinterProfileActive");
    case CM_ROLE_DEFAULTRGB:
        return GetRoleProfile("DefaultRGBProfile", "DefaultRGBProfileActive");
    case CM_ROLE_DEFAULTCMYK:
        return GetRoleProfile("DefaultCMYKProfile", "DefaultCMYKProfileActive");
    case CM_ROLE_DEFAULTGREY:
        return GetRoleProfile("DefaultGreyProfile", "DefaultGreyProfileActive");
    default:
        return nullptr;
    }
}

// Alpha is ignored, so RGB with and without it share a default. Other colour spaces throw, while a
// null result means the role has no usable profile.
CMSProfile *ProfileManager::GetDefaultProfile(int type)
{
    switch (STRIP_ALPHA(type)) {
    case IS_TYPE_GREY:
        return GetProfile(CM_ROLE_DEFAULTGREY);
    case IS_TYPE_RGB:
        return GetProfile(CM_ROLE_DEFAULTRGB);
    case IS_TYPE_CMYK:
        return GetProfile(CM_ROLE_DEFAULTCMYK);
    default:
        throw N_("Image colourspace not yet handled...");
    }
}

namespace {

// The message with the file name in place of its "%s".
std::string naming(const char *format, const char *name)
{
    std::string text = format;
    size_t at = text.find("%s");
    // Plain replacement rather than printf formatting, so a percent sign in the file name stays as
    // it is. Only the first "%s" is filled in.
    if (at != std::string::npos)
        text.replace(at, 2, name ? name : "");
    return text;
}

} // namespace

// An empty string means the profile suits; otherwise the text says why not. The checks run in
// order, opening, device link, colour space, and the first to fail decides the message.
std::string ProfileManager::CheckProfile(const char *name, int colourspace,
                                         bool allowdevicelinks, bool translate)
{
    // The messages are only marked with N_ below, and this decides whether they are translated or
    // stay in English.
    auto text = [translate](const char *m) { return translate ? gettext(m) : m; };
    std::unique_ptr<CMSProfile> profile;
    try {
        profile.reset(GetProfile(name));
    } catch (const char *err) {
        Debug[2] << err << std::endl;
    }
    if (!profile)
        return naming(text(N_("Can't open %s as an ICC profile.")), name);
    if (!allowdevicelinks && profile->IsDeviceLink())
        return naming(text(N_("%s is a device link, not a profile that can be chosen here.")),
                      name);
    // A colourspace of 0 accepts a profile of any colour space.
    int wanted = STRIP_ALPHA(colourspace);
    if (wanted && STRIP_ALPHA(profile->GetColourSpace()) != wanted) {
        const char *message = N_("%s is not a profile of the colour space needed here.");
        if (wanted == IS_TYPE_CMYK)
            message = N_("%s is not a CMYK profile.");
        else if (wanted == IS_TYPE_RGB)
            message = N_("%s is not an RGB profile.");
        else if (wanted == IS_TYPE_GREY)
            message = N_("%s is not a greyscale profile.");
        return naming(text(message), name);
    }
    return std::string();
}

// Throws a translated message, leaving ProofMode unchanged, when a profile that proofing needs is
// missing. Mode 0 needs no profiles and is set without checks.
void ProfileManager::SetProofMode(int mode)
{
    if (mode) {
        // Every check runs; the last one that fails names the problem.
        const char *failure = nullptr;
        // With both the printer and the default RGB profile missing, the message is the one about
        // default RGB, which stands later in this table.
        struct { int role; const char *message; } checks[] = {
            {CM_ROLE_PRINTER, N_("Can't do proofing without a valid Printer profile!")},
            {CM_ROLE_DISPLAY, N_("Can't do proofing without a valid Monitor profile!")},
            {CM_ROLE_DEFAULTRGB, N_("Can't do proofing without a valid Default RGB profile!")},
        };
        for (auto &c : checks) {
            std::unique_ptr<CMSProfile> p(GetProfile(c.role));
            if (!p)
                failure = c.message;
        }
        if (failure)
            throw _(failure);
    }
    SetInt("ProofMode", mode);
}

// The lock is released on return, so a caller that walks the list must hold the manager's lock
// around the whole walk, or entries may be deleted meanwhile.
ProfileInfo *ProfileManager::GetFirstProfileInfo()
{
    MutexLock lock(*this);
    if (!first)
        BuildProfileInfoList();
    return first;
}

void ProfileManager::BuildProfileInfoList()
{
    MutexLock lock(*this);
    Debug[4] << "Building ProfileInfo List:" << std::endl;
    FreeProfileInfoList();
    // The result of new is not lost: the constructor links the entry into the list, which owns it
    // from then on.
    new ProfileInfo(this, CM_PROFILE_BUILTINSRGB);
    new ProfileInfo(this, CM_PROFILE_BUILTINSGREY);
    // Listed by file: each under the name that finds that very file again, so two profiles
    // of one name in two folders are two entries and each is used when chosen.
    for (const char *name = GetNextFilename(nullptr); name; name = GetNextFilename(name)) {
        // The iterator's last full path is used rather than name, since name alone would not tell
        // two folders' files apart.
        CString key(MakeRelative(iterator.GetLastPath()));
        // Two files that come down to the same key are listed once.
        if (key && !FindProfileInfo(key.get()))
            new ProfileInfo(this, key.get());
    }
    // Asked again at each rebuild, so the list follows the display's present profile. Being added
    // last, that entry comes first in the list.
    FindSystemMonitorProfile();
    if (monitorpathlength)
        new ProfileInfo(this, CM_PROFILE_SYSTEMMONITOR);
}

void ProfileManager::FreeProfileInfoList()
{
    MutexLock lock(*this);
    // Each destructor moves first on to the next entry, which is what ends the loop.
    while (first)
        delete first;
}

ProfileInfo *ProfileManager::FindProfileInfo(const char *name)
{
    if (!name)
        return nullptr;
    MutexLock lock(*this);
    for (ProfileInfo *pi = first; pi; pi = pi->next) {
        // Compares the field directly, because GetFilename would open every profile on the way and
        // could throw.
        if (strcmp(pi->filename, name) == 0) {
            Debug[4] << "Found " << name << std::endl;
            return pi;
        }
    }
    return nullptr;
}

int ProfileManager::CountProfiles()
{
    MutexLock lock(*this);
    if (!first)
        BuildProfileInfoList();
    int count = 0;
    for (ProfileInfo *pi = first; pi; pi = pi->next)
        ++count;
    return count;
}

// Index 0 is the entry added last. A negative index or one past the end gives null. Indexes shift
// when an unusable entry is removed, so they hold only while the caller keeps the lock.
ProfileInfo *ProfileManager::GetProfileInfo(int index)
{
    MutexLock lock(*this);
    if (!first)
        BuildProfileInfoList();
    if (index < 0)
        return nullptr;
    ProfileInfo *pi = first;
    for (; pi && index > 0; --index)
        pi = pi->next;
    return pi;
}

static char *(*display_profile_finder)() = nullptr;

// The finder returns a path from malloc, which is released with free, or null for no profile.
// ProfileManager's constructor already calls it, so it has to be set before a manager is made to
// count there.
void set_display_profile_finder(char *(*finder)())
{
    display_profile_finder = finder;
}

void ProfileManager::FindSystemMonitorProfile()
{
    // With no finder set, the result is the same as for a display without a profile.
    CString path(display_profile_finder ? display_profile_finder() : nullptr);
    MutexLock lock(*this);
    if (path) {
        monitorpath = path.get();
        monitorpathlength = int(monitorpath.size());
        Debug[4] << "Got profile: " << monitorpath << ", " << monitorpathlength << " characters"
                 << std::endl;
    } else {
        // Dropped: a profile the display no longer offers must not stay in use.
        monitorpath.clear();
        monitorpathlength = 0;
        Debug[4] << "No profile associated with default display." << std::endl;
    }
}

int ProfileManager::GetIntentCount()
{
    return cms_intent_count();
}

const char *ProfileManager::GetIntentName(int intent)
{
    // -1 stands for the default and is answered here; other values are passed on.
    if (intent == -1)
        return _("Default");
    return cms_intent_name(intent);
}

const char *ProfileManager::GetIntentDescription(int intent)
{
    if (intent == -1)
        return _("Default rendering intent");
    return cms_intent_description(intent);
}
