// Walks directory trees depth-first without recursion on the call stack: each walker lists
// one directory (files and subdirectories through two independent listings) and is chained
// to the walker of its parent. Search paths look for profiles with it.
#ifndef INKPAIR_DIRTREEWALKER_H
#define INKPAIR_DIRTREEWALKER_H

#include <string>
#include <dirent.h>
#include <sys/types.h>

class DirTreeWalker
{
public:
    DirTreeWalker(const char *path, DirTreeWalker *parent = nullptr);
    // Destroys the child walker first, then closes both listings.
    virtual ~DirTreeWalker();
    // Full path of the next entry of this directory that is not a directory, or null.
    // Valid until the next call on this walker.
    const char *NextFile();
    // One step of the walk: a new child walker, this walker (it has no subdirectory at
    // all), the parent (this one is finished), or null (the root is finished).
    DirTreeWalker *NextDirectory();
    const char *GetPath() const { return path.c_str(); }
    DirTreeWalker *GetParent() const { return parent; }
    DirTreeWalker *GetChild() const { return child; }
protected:
    // True when dev/ino is this directory or one above it: a link back up the tree.
    bool IsAncestor(dev_t dev, ino_t ino) const;
    std::string path;
    DirTreeWalker *parent;
    DirTreeWalker *child;       // owned unless it is this walker (the finished mark)
    std::string currententry;
    DIR *filelist;
    DIR *dirlist;
    dev_t device;
    ino_t inode;
    bool identified;
private:
    DirTreeWalker(const DirTreeWalker &) = delete;
    DirTreeWalker &operator=(const DirTreeWalker &) = delete;
};

// The walk as a plain sequence of directory paths: each directory before its own
// subdirectories, subdirectories in listing order, the root itself last, then null.
class DirTreeIterator : public DirTreeWalker
{
public:
    DirTreeIterator(const char *rootpath);
    ~DirTreeIterator() override;
    // Valid until the walk moves past that directory.
    const char *Next();
protected:
    DirTreeWalker *current;
};

#endif
