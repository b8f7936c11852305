// File-name helpers: UTF-8 names, symbolic folders ("$HOME", "~", "$HOME_PICTURES",
// "$XDG_CONFIG_HOME") expanded when used, output names. Returned strings are malloc'd
// and belong to the caller.
#ifndef INKPAIR_PATHSUPPORT_H
#define INKPAIR_PATHSUPPORT_H

#include <cstdio>
#include <cwchar>
#include <string>

#define SEARCHPATH_SEPARATOR '/'

const char *get_homedir();
const char *get_picturesdir();
// "$HOME/.inkpair_errorlog"; without a home, the same name in a private temporary folder
// made for it (empty when none could be made).
const char *get_errorlog_path();
char *substitute_homedir(const char *path);
char *substitute_xdgconfighome(const char *path);
wchar_t *utf8_to_wide(const char *utf8);
char *wide_to_utf8(const wchar_t *wide);
FILE *fopen_utf8(const char *name, const char *mode);
bool check_file_exists(const char *path);
bool create_path(const char *path);
// Opens a file to write it anew (access O_WRONLY or O_RDWR), creating it as 0666 less the
// umask unless a signal is ending the program (then EINTR); -1 with errno on failure. Only a file holding something is emptied: truncating an
// empty one makes ext4 write it all out when it is closed, which costs a large image file
// several milliseconds of the close.
int open_for_rewrite(const char *path, int access);
// The file a name stands for: symbolic links followed, also to a destination that does not
// exist yet (which writing the name would create).
std::string follow_links(const char *path);
// Whether the two names stand for one file: the same device and inode, or for names that
// do not exist yet, the same folder and name.
bool same_target(const char *a, const char *b);
// A text equal for two names exactly when same_target holds, for comparing many names.
std::string file_identity(const char *path);
char *build_filename(const char *filename, const char *suffix, const char *extension);
char *safe_strdup(const char *text);
void utf8_strncpy(char *dest, const char *src, int n);
char *ellipsize_string(const char *text, int n);

// For tests: forget the cached home and pictures folders so the environment is read again.
void pathsupport_reset_cache();

#endif
