// The one place that knows the user's ICC profiles and their roles: the options of the
// "[Colour Management]" section, the profile folders through which names are resolved,
// and the list of known profiles for the profile selector.
//
// Threads: the worker thread asks for profiles (by name or role) while the settings dialog
// changes options and folders on the main thread. Options are guarded by the ConfigDB's
// lock, and the folders, the profile list and the monitor-profile path by the manager's
// own recursive mutex. Texts read from other threads must be taken with GetStringCopy.
#ifndef INKPAIR_PROFILEMANAGER_H
#define INKPAIR_PROFILEMANAGER_H

#include <string>
#include "support/configdb.h"
#include "support/configfile.h"
#include "support/searchpath.h"
#include "threads/ptmutex.h"

class CMSProfile;
class ProfileManager;

enum {
    CM_ROLE_DISPLAY = 1,      // the monitor profile, else the default RGB profile
    CM_ROLE_MONITOR = 2,
    CM_ROLE_EXPORT = 3,
    CM_ROLE_PRINTER = 4,
    CM_ROLE_DEFAULTRGB = 5,
    CM_ROLE_DEFAULTCMYK = 6,
    CM_ROLE_DEFAULTGREY = 7
};

// The press profile of a fresh installation.
#define CM_PROFILE_DEFAULTPRESS "default_cmyk.icc"

// Profile names that never name files.
#define CM_PROFILE_SYSTEMMONITOR "<System monitor profile>"
#define CM_PROFILE_BUILTINSRGB "<Built-in sRGB profile>"
#define CM_PROFILE_BUILTINSGREY "<Built-in sGrey profile>"

// One known profile. Entries live in the manager's list; walk it with the manager locked.
class ProfileInfo
{
public:
    // Inserts the entry at the head of the manager's list; a null name throws.
    ProfileInfo(ProfileManager *manager, const char *name);
    // Unlinks the entry.
    ~ProfileInfo();
    ProfileInfo *Next() const { return next; }
    // These open the profile on first use and throw "ProfileInfo: Can't open profile" when
    // it cannot be opened; the entry is then dropped at the manager's next unlock.
    const char *GetFilename();
    const char *GetDescription();
    bool IsDeviceLink();
    int GetColourSpace();
    bool IsBuiltin() const { return builtin; }
protected:
    void Load();
    ProfileManager *manager;
    ProfileInfo *next;
    ProfileInfo *prev;
    char *filename;
    bool loaded;
    char *description;
    int colourspace;
    bool devicelink;
    bool unusable;
    bool builtin;
    friend class ProfileManager;
private:
    ProfileInfo(const ProfileInfo &) = delete;
    ProfileInfo &operator=(const ProfileInfo &) = delete;
};

// Where "<System monitor profile>" comes from: a function that returns the display's profile
// as a file path (malloc'd) or null (get_display_profile_path). Programs that show a window
// set it before building a manager; without it there is no system monitor profile, so a
// batch run never talks to a display.
void set_display_profile_finder(char *(*finder)());

// The section handler it registers belongs to the ConfigFile; the file must not be read
// or written once the manager is gone.
class ProfileManager : public ConfigDB, public SearchPathHandler, public PTMutex
{
public:
    // A null file registers no section (the options then keep their defaults).
    ProfileManager(ConfigFile *inifile, const char *section);
    ~ProfileManager() override;

    // Folder changes discard the profile list, which is rebuilt on next use.
    void AddPath(const char *paths) override;
    void RemovePath(const char *path) override;
    void ClearPaths() override;
    // Under the lock: a worker's lookup sees the old folders or the new, never none.
    void SetPaths(const char *paths) override;
    char *MakeRelative(const char *name) override;
    using SearchPathHandler::Search;
    // The full path of a profile found in the folders' trees (malloc'd), a copy of a
    // special name, or null.
    virtual char *Search(const char *name);
    // The next profile file (.icc/.icm) on the folders, or null; null starts again.
    virtual const char *GetNextFilename(const char *last);
    void Lock() override;
    bool TryLock() override;
    // Releasing the outermost lock first drops the entries found unusable meanwhile.
    void Unlock() override;

    // New profiles that the caller deletes, or null.
    CMSProfile *GetProfile(const char *name);
    CMSProfile *GetProfile(int role);
    // By image type (alpha ignored): grey, RGB or CMYK; other types throw.
    CMSProfile *GetDefaultProfile(int type);
    // Why the named profile cannot serve where one of that colour space (0: any) is wanted:
    // a text naming it (translated on request), or an empty text when it can.
    std::string CheckProfile(const char *name, int colourspace, bool allowdevicelinks,
                             bool translate);
    // Checks that proofing has the profiles it needs before setting "ProofMode".
    void SetProofMode(int mode);

    ProfileInfo *GetFirstProfileInfo();
    void BuildProfileInfoList();
    void FreeProfileInfoList();
    ProfileInfo *FindProfileInfo(const char *name);
    int CountProfiles();
    ProfileInfo *GetProfileInfo(int index);
    void FindSystemMonitorProfile();

    int GetIntentCount();
    const char *GetIntentName(int intent);
    const char *GetIntentDescription(int intent);
protected:
    CMSProfile *GetRoleProfile(const char *namekey, const char *switchkey);
    ProfileInfo *first;
    std::string monitorpath;
    int monitorpathlength;
    SearchPathIterator iterator;
    std::string sectionheader;
    int lockdepth;
    bool purging;
    friend class ProfileInfo;
};

#endif
