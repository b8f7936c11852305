// Depth-first directory walking over opendir/readdir; an unreadable directory is empty.
#include "support/dirtreewalker.h"

#include <cstring>
#include <sys/stat.h>
#include "support/pathsupport.h"

namespace {

// Walks a directory tree step by step, each walker reading its directory through two listings, one
// for files and one for subdirectories. Stepping down creates a child walker linked to its parent;
// when the subdirectories run out, control goes back up that link. The iterator follows these
// steps and hands out a path only on entering a directory, and the root's path at the end.
std::string join_path(const std::string &dir, const char *name)
{
    if (!dir.empty() && dir.back() == SEARCHPATH_SEPARATOR)
        return dir + name;
    return dir + SEARCHPATH_SEPARATOR + name;
}

bool is_dot_entry(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

} // namespace

DirTreeWalker::DirTreeWalker(const char *dirpath, DirTreeWalker *parentwalker)
    : path(dirpath ? dirpath : ""), parent(parentwalker), child(nullptr), filelist(nullptr),
      dirlist(nullptr), device(0), inode(0), identified(false)
{
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0) {
        device = st.st_dev;
        inode = st.st_ino;
        identified = true;
    }
    if (!path.empty()) {
        filelist = opendir(path.c_str());
        dirlist = opendir(path.c_str());
    }
}

DirTreeWalker::~DirTreeWalker()
{
    // A walker that is its own child is only marked finished; deleting it here would run this
    // destructor again.
    if (child && child != this)
        delete child;
    if (filelist)
        closedir(filelist);
    if (dirlist)
        closedir(dirlist);
}

bool DirTreeWalker::IsAncestor(dev_t dev, ino_t ino) const
{
    // Inode numbers are unique only within one device, so both must match. Walkers whose stat
    // failed are passed over.
    for (const DirTreeWalker *w = this; w; w = w->parent)
        if (w->identified && w->device == dev && w->inode == ino)
            return true;
    return false;
}

const char *DirTreeWalker::NextFile()
{
    if (!filelist)
        return nullptr;
    while (struct dirent *de = readdir(filelist)) {
        if (is_dot_entry(de->d_name))
            continue;
        currententry = join_path(path, de->d_name);
        struct stat st;
        // stat follows links: a link to a directory is skipped here, while a dangling link fails
        // stat and is returned as a file.
        if (stat(currententry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return currententry.c_str();
    }
    return nullptr;
}

DirTreeWalker *DirTreeWalker::NextDirectory()
{
    if (!dirlist)
        return nullptr;
    while (struct dirent *de = readdir(dirlist)) {
        if (is_dot_entry(de->d_name))
            continue;
        currententry = join_path(path, de->d_name);
        struct stat st;
        if (stat(currententry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // A symbolic link to a directory above would make the walk endless.
        if (IsAncestor(st.st_dev, st.st_ino))
            continue;
        if (child && child != this)
            delete child;
        // If new throws, the destructor must not find the deleted walker here.
        child = nullptr;
        child = new DirTreeWalker(currententry.c_str(), this);
        return child;
    }
    // The first call at the end returns this walker and sets the mark; the next one finds the mark
    // and returns the parent.
    if (!child) {
        child = this;
        return this;
    }
    return parent;
}

DirTreeIterator::DirTreeIterator(const char *rootpath)
    : DirTreeWalker(rootpath, nullptr), current(this)
{
}

DirTreeIterator::~DirTreeIterator()
{
}

const char *DirTreeIterator::Next()
{
    while (current) {
        current = current->NextDirectory();
        if (!current)
            return GetPath();
        // A child already set means the walk is coming back up. For r holding a and b, the calls
        // give r/a, r/b, r, then null.
        if (!current->GetChild())
            return current->GetPath();
    }
    return nullptr;
}
