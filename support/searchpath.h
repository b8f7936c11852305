// Search paths: an ordered list of folders, each searched with its whole subtree, kept as
// one ";"-separated text in the configuration file. The profile manager finds ICC profiles
// through one and stores profile names made relative to it.
#ifndef INKPAIR_SEARCHPATH_H
#define INKPAIR_SEARCHPATH_H

#include <string>
#include <vector>
#include "support/configfile.h"

class DirTreeWalker;
class SearchPathIterator;

class SearchPathEntry
{
public:
    // Expands a leading "$HOME_PICTURES", "~" or "$HOME".
    SearchPathEntry(const char *path);
    ~SearchPathEntry();
    const char *GetPath() const { return path; }
private:
    char *path;
    SearchPathEntry(const SearchPathEntry &) = delete;
    SearchPathEntry &operator=(const SearchPathEntry &) = delete;
};

// Returned strings are malloc'd and belong to the caller.
class SearchPathHandler
{
public:
    SearchPathHandler();
    SearchPathHandler(SearchPathHandler &other);
    SearchPathHandler &operator=(SearchPathHandler &other);
    virtual ~SearchPathHandler();
    // Full path of the first match, in entry order, or null. Each entry is tried directly,
    // then (with recursive set) through its subtree, then the name itself.
    virtual char *Search(const char *name, bool recursive);
    // The shortest form of name relative to the folders that a recursive Search resolves to
    // the same file (a bare file name unless another file of that name is found first), or
    // a copy of name.
    virtual char *MakeRelative(const char *name);
    // Appends one entry per ";"-separated piece, an empty last piece included.
    virtual void AddPath(const char *paths);
    // Removes the last entry equal to path after expansion.
    virtual void RemovePath(const char *path);
    virtual void ClearPaths();
    // The ";"-separated text of all entries, the home directory written as "$HOME".
    virtual char *GetPaths();
    // Replaces all entries by those of the text in one step (as ClearPaths then AddPath), so
    // that a lookup never meets an empty or half-built list.
    virtual void SetPaths(const char *paths);
protected:
    // One entry per ";"-separated piece; none for a null or empty text.
    static std::vector<SearchPathEntry *> ParsePaths(const char *paths);
    std::vector<SearchPathEntry *> entries;
    friend class SearchPathIterator;
};

// Lists every file of every folder tree of a search path, and the folders themselves.
// The handler is not owned and must outlive the iterator.
class SearchPathIterator
{
public:
    SearchPathIterator(SearchPathHandler &handler);
    virtual ~SearchPathIterator();
    // Base name of the next file (valid until the next call), or null at the end; null as
    // the argument starts again.
    virtual const char *GetNextFilename(const char *last);
    // The full path of the file GetNextFilename gave last.
    const char *GetLastPath() const { return path.c_str(); }
    // Expanded path of the next entry, or null at the end; null as the argument starts again.
    const char *GetNextPath(const char *last);
protected:
    // Starts listing the entry at position and steps on; false past the last entry.
    bool StartEntry();
    SearchPathHandler &handler;
    size_t position;
    std::string name;
    std::string path;
    DirTreeWalker *root;     // owned
    DirTreeWalker *current;  // within root's tree
private:
    SearchPathIterator(const SearchPathIterator &) = delete;
    SearchPathIterator &operator=(const SearchPathIterator &) = delete;
};

// Keeps a search path in step with one string option of a ConfigDB: the folders are loaded
// from the option when the section has been read and written back when the file is saved.
class SearchPathHandlerDBHandler : public ConfigDBHandler
{
public:
    SearchPathHandlerDBHandler(ConfigFile *file, const char *header, ConfigDB *db,
                               SearchPathHandler *handler, const char *optionname);
    ~SearchPathHandlerDBHandler() override;
    void EndSection() override;
    void SaveSection(FILE *file) override;
protected:
    SearchPathHandler *searchpath;
    std::string optionname;
};

#endif
