// File-name helpers. Names are UTF-8 and go straight to the POSIX calls; the wide-text
// conversions exist for code that needs code points (UTF-32 wchar_t here).
#include "support/pathsupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <climits>
#include <glib.h>
#include <libgen.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include "support/debug.h"
#include "support/tempfiles.h"

namespace {

const size_t DIRCACHE_MAX = 260;

// Filled is kept apart from the text because an empty text is a valid answer (no home folder, no
// log folder) and must not be looked up again on each call.
struct DirCache
{
    std::string text;
    bool filled = false;
};

DirCache homecache;
DirCache picturescache;
DirCache logcache;
// The caches may first be asked for on a worker thread while the main thread asks too.
std::mutex cachelock;

// Null becomes an empty text; a longer one is cut to DIRCACHE_MAX bytes, not characters.
std::string clip(const char *s)
{
    std::string t = s ? s : "";
    if (t.size() > DIRCACHE_MAX)
        t.resize(DIRCACHE_MAX);
    return t;
}

// The copy comes from malloc, so whoever receives a char * from the functions below releases it
// with free, not delete.
char *dup_string(const std::string &s)
{
    char *r = static_cast<char *>(malloc(s.size() + 1));
    memcpy(r, s.c_str(), s.size() + 1);
    return r;
}

// An empty base adds no separator, so the rest stays relative instead of turning into a path from
// the root.
std::string join(const std::string &base, const std::string &rest)
{
    if (base.empty())
        return rest;
    return base + SEARCHPATH_SEPARATOR + rest;
}

// The caller must hold cachelock. get_picturesdir and get_errorlog_path call this one rather than
// get_homedir, which would lock the same non-recursive mutex a second time.
const char *homedir_locked()
{
    if (!homecache.filled) {
        const char *home = getenv("HOME");
        // An empty HOME counts as unset, and the user database is asked instead. With no entry
        // there either, the cached text is empty.
        if (!home || !*home) {
            struct passwd *pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "";
        }
        homecache.text = clip(home);
        homecache.filled = true;
    }
    return homecache.text.c_str();
}

} // namespace

// The pointer leads into the cache. It may be used after the lock is released because a filled
// entry is not written again until pathsupport_reset_cache, which ends the life of pointers handed
// out earlier.
const char *get_homedir()
{
    std::lock_guard<std::mutex> guard(cachelock);
    return homedir_locked();
}

const char *get_picturesdir()
{
    std::lock_guard<std::mutex> guard(cachelock);
    if (!picturescache.filled) {
        const char *pics = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
        // Without a pictures folder the home folder stands in, so callers get an empty text only
        // when the home is unknown too.
        picturescache.text = clip(pics && *pics ? pics : homedir_locked());
        picturescache.filled = true;
    }
    return picturescache.text.c_str();
}

const char *get_errorlog_path()
{
    std::lock_guard<std::mutex> guard(cachelock);
    if (!logcache.filled) {
        std::string home = homedir_locked();
        if (!home.empty()) {
            logcache.text = join(home, ".inkpair_errorlog");
        } else {
            // Without a home the working folder would get the log: a folder of the user's
            // photos, or one other users can write to. A private folder of our own instead.
            std::string pattern = std::string(g_get_tmp_dir()) + "/inkpair-log-XXXXXX";
            // mkdtemp replaces the X's in pattern itself, so the log path must be built from it
            // afterwards. If it fails the text stays empty and, being marked filled, is not tried
            // again.
            if (mkdtemp(&pattern[0]))
                logcache.text = pattern + "/.inkpair_errorlog";
        }
        logcache.filled = true;
    }
    return logcache.text.c_str();
}

void pathsupport_reset_cache()
{
    std::lock_guard<std::mutex> guard(cachelock);
    homecache = DirCache();
    picturescache = DirCache();
    logcache = DirCache();
    // GLib keeps its own copy of the special folders; without this reload the next get_picturesdir
    // would be filled from the old one.
    g_reload_user_special_dirs_cache();
}

// Replaces only a marker at the very start; other text is returned as a copy, so the result is the
// caller's to free in every case. With home "/home/u" and "/" as separator, "~/x" leaves the rest
// "/x", loses its separator and is joined to "/home/u/x".
char *substitute_homedir(const char *path)
{
    if (!path)
        return nullptr;
    std::string base, rest;
    // "$HOME_PICTURES" first: the "$HOME" test would match it too.
    if (strncmp(path, "$HOME_PICTURES", 14) == 0) {
        base = get_picturesdir();
        rest = path + 14;
    } else if (path[0] == '~') {
        base = get_homedir();
        rest = path + 1;
    } else if (strncmp(path, "$HOME", 5) == 0) {
        base = get_homedir();
        rest = path + 5;
    } else {
        return dup_string(path);
    }
    // join adds a separator of its own, so one already there would be doubled.
    if (!rest.empty() && rest[0] == SEARCHPATH_SEPARATOR)
        rest.erase(0, 1);
    return dup_string(join(base, rest));
}

// Here "~" stands for the configuration folder, not the home: with XDG_CONFIG_HOME unset, "~/x"
// gives "<home>/.config/x". The variable is read on each call and not cached.
char *substitute_xdgconfighome(const char *path)
{
    if (!path)
        return nullptr;
    std::string rest;
    if (path[0] == '~')
        rest = path + 1;
    else if (strncmp(path, "$XDG_CONFIG_HOME", 16) == 0)
        rest = path + 16;
    else
        return dup_string(path);
    if (!rest.empty() && rest[0] == SEARCHPATH_SEPARATOR)
        rest.erase(0, 1);
    const char *xdg = getenv("XDG_CONFIG_HOME");
    // Set but empty means unset (XDG convention); else the file would land in "/".
    if (xdg && *xdg)
        return dup_string(std::string(xdg) + SEARCHPATH_SEPARATOR + rest);
    // With no home known, only the rest remains, a path relative to the working folder.
    std::string home = get_homedir();
    if (home.empty())
        return dup_string(rest);
    return dup_string(home + SEARCHPATH_SEPARATOR + ".config" + SEARCHPATH_SEPARATOR + rest);
}

// Strict decoding: one malformed sequence makes the whole result null. The caller frees the
// result.
wchar_t *utf8_to_wide(const char *utf8)
{
    if (!utf8)
        return nullptr;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8);
    size_t len = strlen(utf8);
    // Each code point takes at least one byte of input, so the byte count plus the terminator is
    // enough room.
    wchar_t *out = static_cast<wchar_t *>(malloc((len + 1) * sizeof(wchar_t)));
    size_t o = 0;
    for (size_t i = 0; i < len;) {
        unsigned c = s[i];
        int extra;
        unsigned cp;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xe0) == 0xc0) {
            cp = c & 0x1f;
            extra = 1;
        } else if ((c & 0xf0) == 0xe0) {
            cp = c & 0x0f;
            extra = 2;
        } else if ((c & 0xf8) == 0xf0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            free(out);
            return nullptr;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= len || (s[i + k] & 0xc0) != 0x80) {
                free(out);
                return nullptr;
            }
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then
            // 0x20AC.
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // The smallest code point that needs each length, indexed by extra. It rejects overlong
        // forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence must reach. Surrogates and
        // values above 0x10FFFF are refused as well.
        static const unsigned minimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            free(out);
            return nullptr;
        }
        out[o++] = wchar_t(cp);
        i += size_t(extra) + 1;
    }
    out[o] = 0;
    return out;
}

// The reverse of utf8_to_wide, with the same limits on code points. The text is gathered in a
// std::string, so the early null return leaves nothing to free.
char *wide_to_utf8(const wchar_t *wide)
{
    if (!wide)
        return nullptr;
    std::string out;
    for (const wchar_t *w = wide; *w; ++w) {
        // A negative wchar_t becomes a huge unsigned value here and fails the range test below.
        unsigned long cp = static_cast<unsigned long>(*w);
        if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return nullptr;
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xc0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += char(0xe0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        } else {
            out += char(0xf0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3f));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        }
    }
    return dup_string(out);
}

FILE *fopen_utf8(const char *name, const char *mode)
{
    if (!name || !mode)
        return nullptr;
    FILE *f = fopen(name, mode);
    if (!f) {
        int err = errno;   // before the log can touch it
        Debug[2] << "Opening " << name << " failed with " << err << " - trying regular mode..."
                 << std::endl;
    }
    return f;
}

// stat follows links, so a link whose target is missing counts as not existing, while a folder
// counts as existing.
bool check_file_exists(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0;
}

bool create_path(const char *path)
{
    if (!path || !*path)
        return false;
    struct stat st;
    if (stat(path, &st) == 0)
        return true;
    // Only a missing path is worth creating; for other errors, such as a denied search, making
    // parents would not help.
    if (errno != ENOENT)
        return false;
    // dirname may change its argument and may return a pointer into it, so it works on a copy, and
    // parent is a string of its own before the copy is freed.
    char *copy = dup_string(path);
    std::string parent = dirname(copy);
    free(copy);
    // The recursion ends at an existing folder, at "." or at a path that is its own parent, such
    // as "/". Its result can be ignored: if the parent could not be made, the mkdir below fails.
    if (parent != "." && parent != path)
        create_path(parent.c_str());
    return mkdir(path, 0777) == 0;
}

// Puts suffix before the extension and exchanges the extension: "scan.tif" with "_cut" and "png"
// is cut at 4 and gives "scan_cut.png". Without a new extension the old one is dropped, giving
// "scan_cut".
char *build_filename(const char *filename, const char *suffix, const char *extension)
{
    if (!filename)
        return nullptr;
    std::string text = filename;
    std::string suf = suffix ? suffix : "";
    long cut = -1;
    for (long i = long(text.size()) - 1; i >= 0; --i) {
        // The search runs backwards, so a separator met before any point means the last name has
        // no extension: in "/a.b/scan" the point belongs to the folder and the whole text is kept.
        if (text[size_t(i)] == SEARCHPATH_SEPARATOR) {
            cut = long(text.size());
            break;
        }
        if (text[size_t(i)] == '.') {
            cut = i;
            break;
        }
    }
    if (cut >= 0)
        text.resize(size_t(cut));
    if (cut >= 0 && extension && *extension)
        return dup_string(text + suf + "." + extension);
    return dup_string(text + suf);
}

char *safe_strdup(const char *text)
{
    return dup_string(text ? text : "");
}

// Copies at most n characters, not bytes, and always terminates. Well-formed text can therefore
// need 4n+1 bytes in dest.
void utf8_strncpy(char *dest, const char *src, int n)
{
    int count = 0;
    int pending = 0; // continuation bytes still expected for the open character
    if (n <= 0) {
        *dest = 0;
        return;
    }
    while (true) {
        unsigned char c = static_cast<unsigned char>(*src++);
        *dest++ = char(c);
        if (c == 0)
            return;
        if (c < 0x80) {
            pending = 0;
            ++count;
        } else if ((c & 0xe0) == 0xc0) {
            pending = 1;
        } else if ((c & 0xf0) == 0xe0) {
            pending = 2;
        } else if ((c & 0xf8) == 0xf0) {
            pending = 3;
        } else if ((c & 0xc0) == 0x80 && pending > 0) {
            // A character counts once its last byte is copied, so the cut cannot fall inside one:
            // for C3 A9 61 and n = 1, the count reaches 1 after A9 and two bytes are kept.
            if (--pending == 0)
                ++count;
        }
        if (count >= n) {
            *dest = 0;
            return;
        }
    }
}

char *ellipsize_string(const char *text, int n)
{
    if (!text)
        return nullptr;
    if (long(strlen(text)) < n)
        return dup_string(text);
    // The three points take their place within n: ten ASCII letters with n = 10 keep seven. For n
    // of 3 or less only the points remain.
    int keep = n > 3 ? n - 3 : 0;
    // Sized by the text, not by 4n+1: on malformed UTF-8 (stray continuation bytes) the
    // character count stalls and the copy may run on to the end of the text.
    std::string buf(strlen(text) + 1, '\0');
    utf8_strncpy(&buf[0], text, keep);
    return dup_string(std::string(buf.c_str()) + "...");
}

// Returns a descriptor to an emptied file, or -1 with errno set. access must allow writing, as
// ftruncate needs it.
int open_for_rewrite(const char *path, int access)
{
    // The name a writer is given is mostly a temporary file made for it, which a signal's
    // handler may have removed meanwhile: a missing file is only made while no signal is
    // ending the program, else it would be left behind.
    int fd = open(path, access | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // The guard has to live until the open below is done, so that the check and the creation
        // belong together. A refusal is reported as EINTR.
        TempCreation guard;
        if (!guard.Allowed()) {
            errno = EINTR;
            return -1;
        }
        fd = open(path, access | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0)
        return -1;
    struct stat st;
    // Files of size 0 skip the truncation, which also spares devices and pipes, where ftruncate
    // would fail.
    if (fstat(fd, &st) != 0 || (st.st_size > 0 && ftruncate(fd, 0) != 0)) {
        // close may overwrite errno, and the caller needs the reason of the first failure.
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Follows links in the last name only; links among the folders stay as written. A link to a file
// not made yet yields that file's name, since lstat fails there and ends the loop.
std::string follow_links(const char *path)
{
    std::string at = path ? path : "";
    // As the kernel's own limit on a chain of links: a loop ends here.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::vector<char> buffer(PATH_MAX + 1);
        ssize_t got = readlink(at.c_str(), buffer.data(), buffer.size() - 1);
        if (got <= 0)
            break;
        std::string link(buffer.data(), size_t(got));
        size_t slash = at.rfind('/');
        // A relative link counts from the folder holding it, not from the working folder: "/a/b"
        // pointing to "c" becomes "/a/c".
        if (link[0] != '/' && slash != std::string::npos)
            link = at.substr(0, slash + 1) + link;
        at = link;
    }
    return at;
}

namespace {

// The folder made canonical, the last name as it stands: also for a file not made yet.
std::string canonical_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // realpath needs an existing path, so it gets only the folder. If that is missing too, the
    // path is returned unchanged.
    char *real = realpath(folder.c_str(), nullptr);
    if (!real)
        return path;
    std::string result = real;
    free(real);
    if (name.empty() || name == ".")
        return result;
    return result == "/" ? "/" + name : result + "/" + name;
}

}

// An existing file is known by device and inode, so hard links and different spellings agree. The
// prefixes keep the two kinds apart; an identity taken before a file is made does not match one
// taken afterwards.
std::string file_identity(const char *path)
{
    std::string target = follow_links(path);
    struct stat st;
    if (stat(target.c_str(), &st) == 0)
        return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return "name " + canonical_name(target);
}

// A null path matches nothing, not even another null.
bool same_target(const char *a, const char *b)
{
    return a && b && file_identity(a) == file_identity(b);
}
