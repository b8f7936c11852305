// Search paths: parsing and printing the folder list, finding files in folder trees and
// shortening names relative to them, and listing every file on the path.
#include "support/searchpath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libgen.h>
#include <sys/stat.h>
#include "support/configdb.h"
#include "support/debug.h"
#include "support/dirtreewalker.h"
#include "support/pathsupport.h"

namespace {

std::string join_path(const std::string &dir, const char *name)
{
    if (!dir.empty() && dir.back() == SEARCHPATH_SEPARATOR)
        return dir + name;
    return dir + SEARCHPATH_SEPARATOR + name;
}

// dir is a prefix of name that ends where a path component ends, so /a/b is not taken
// for a folder of /a/bc/x.icc.
bool is_folder_prefix(const char *dir, size_t len, const char *name)
{
    if (len == 0 || strncmp(name, dir, len) != 0)
        return false;
    return dir[len - 1] == SEARCHPATH_SEPARATOR || name[len] == SEARCHPATH_SEPARATOR ||
           name[len] == 0;
}

// Two names of one file (links and repeated folders included); a missing file is no match.
bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

SearchPathEntry::SearchPathEntry(const char *p) : path(substitute_homedir(p ? p : ""))
{
}

SearchPathEntry::~SearchPathEntry()
{
    free(path);
}

SearchPathHandler::SearchPathHandler()
{
}

SearchPathHandler::SearchPathHandler(SearchPathHandler &other)
{
    char *paths = other.GetPaths();
    AddPath(paths);
    free(paths);
}

SearchPathHandler &SearchPathHandler::operator=(SearchPathHandler &other)
{
    // Taken before clearing, so that assigning a handler to itself keeps its folders.
    char *paths = other.GetPaths();
    SetPaths(paths);
    free(paths);
    return *this;
}

SearchPathHandler::~SearchPathHandler()
{
    for (SearchPathEntry *e : entries)
        delete e;
    entries.clear();
}

char *SearchPathHandler::Search(const char *name, bool recursive)
{
    if (!name || !*name)
        return nullptr;
    Debug[2] << "Searching for " << name << std::endl;
    for (SearchPathEntry *e : entries) {
        const char *dir = e->GetPath();
        Debug[4] << "Searching for " << name << " in " << dir << std::endl;
        std::string result;
        // An empty entry (from a stray ";") names no folder: joining it would search "/".
        if (*dir) {
            std::string candidate = join_path(dir, name);
            if (check_file_exists(candidate.c_str())) {
                result = candidate;
            } else if (recursive) {
                DirTreeIterator it(dir);
                while (const char *sub = it.Next()) {
                    candidate = join_path(sub, name);
                    if (check_file_exists(candidate.c_str())) {
                        result = candidate;
                        break;
                    }
                }
            }
        }
        if (result.empty() && check_file_exists(name))
            result = name;
        if (!result.empty()) {
            Debug[4] << " -> " << result << std::endl;
            return strdup(result.c_str());
        }
    }
    return nullptr;
}

char *SearchPathHandler::MakeRelative(const char *name)
{
    if (!name)
        return nullptr;
    // Every shorter form the folders could give: the rest of name after each folder of each
    // entry's tree that holds it (the file's own folder gives the bare name).
    std::vector<std::string> candidates;
    for (SearchPathEntry *e : entries) {
        if (!*e->GetPath())
            continue;
        DirTreeIterator it(e->GetPath());
        while (const char *dir = it.Next()) {
            size_t len = strlen(dir);
            if (!is_folder_prefix(dir, len, name))
                continue;
            const char *rest = name + len;
            if (*rest == SEARCHPATH_SEPARATOR)
                ++rest;
            if (*rest)
                candidates.push_back(rest);
        }
    }
    // The shortest form that a lookup resolves to this very file; another file of the same
    // name earlier on the path would otherwise be used in its place.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const std::string &a, const std::string &b) { return a.size() < b.size(); });
    for (const std::string &c : candidates) {
        char *found = Search(c.c_str(), true);
        bool same = found && same_file(found, name);
        free(found);
        if (same)
            return strdup(c.c_str());
    }
    return strdup(name);
}

std::vector<SearchPathEntry *> SearchPathHandler::ParsePaths(const char *paths)
{
    std::vector<SearchPathEntry *> made;
    if (!paths || !*paths)
        return made;
    try {
        std::string text = paths;
        size_t start = 0;
        size_t sep;
        while ((sep = text.find(';', start)) != std::string::npos) {
            made.push_back(new SearchPathEntry(text.substr(start, sep - start).c_str()));
            start = sep + 1;
        }
        made.push_back(new SearchPathEntry(text.substr(start).c_str()));
    } catch (const char *err) {
        Debug[1] << "Error: " << err << std::endl;
    }
    return made;
}

void SearchPathHandler::AddPath(const char *paths)
{
    std::vector<SearchPathEntry *> made = ParsePaths(paths);
    entries.insert(entries.end(), made.begin(), made.end());
}

void SearchPathHandler::SetPaths(const char *paths)
{
    std::vector<SearchPathEntry *> made = ParsePaths(paths);
    entries.swap(made);
    for (SearchPathEntry *e : made)
        delete e;
}

void SearchPathHandler::RemovePath(const char *path)
{
    if (!path)
        return;
    // Expanded as entries are, so a "$HOME" form finds the entry added in that form.
    char *expanded = substitute_homedir(path);
    for (size_t i = entries.size(); i-- > 0;) {
        if (strcmp(entries[i]->GetPath(), expanded) == 0) {
            delete entries[i];
            entries.erase(entries.begin() + long(i));
            break;
        }
    }
    free(expanded);
}

void SearchPathHandler::ClearPaths()
{
    for (SearchPathEntry *e : entries)
        delete e;
    entries.clear();
}

char *SearchPathHandler::GetPaths()
{
    std::string home = get_homedir();
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
        const char *p = entries[i]->GetPath();
        if (i)
            text += ';';
        size_t hl = home.size();
        if (hl && strncmp(p, home.c_str(), hl) == 0 &&
            (p[hl] == SEARCHPATH_SEPARATOR || p[hl] == 0)) {
            text += "$HOME";
            text += p + hl;
        } else {
            text += p;
        }
    }
    return strdup(text.c_str());
}

SearchPathIterator::SearchPathIterator(SearchPathHandler &h)
    : handler(h), position(0), root(nullptr), current(nullptr)
{
}

SearchPathIterator::~SearchPathIterator()
{
    delete root;
}

bool SearchPathIterator::StartEntry()
{
    delete root;
    root = nullptr;
    current = nullptr;
    if (position >= handler.entries.size())
        return false;
    root = new DirTreeWalker(handler.entries[position]->GetPath(), nullptr);
    current = root->NextDirectory();
    ++position;
    return true;
}

const char *SearchPathIterator::GetNextFilename(const char *last)
{
    if (!last || !current) {
        position = 0;
        if (!StartEntry())
            return nullptr;
    }
    while (true) {
        const char *file = current ? current->NextFile() : nullptr;
        if (file) {
            path = file;
            std::string copy = file;
            name = basename(&copy[0]);
            return name.c_str();
        }
        if (current)
            current = current->NextDirectory();
        if (!current && !StartEntry())
            return nullptr;
    }
}

const char *SearchPathIterator::GetNextPath(const char *last)
{
    if (!last)
        position = 0;
    if (position >= handler.entries.size())
        return nullptr;
    return handler.entries[position++]->GetPath();
}

SearchPathHandlerDBHandler::SearchPathHandlerDBHandler(ConfigFile *file, const char *hdr,
                                                       ConfigDB *database,
                                                       SearchPathHandler *handler,
                                                       const char *option)
    : ConfigDBHandler(file, hdr, database), searchpath(handler), optionname(option ? option : "")
{
}

SearchPathHandlerDBHandler::~SearchPathHandlerDBHandler()
{
}

void SearchPathHandlerDBHandler::EndSection()
{
    if (searchpath && db) {
        char *paths = db->GetStringCopy(optionname.c_str());
        searchpath->SetPaths(paths);
        free(paths);
    }
    ConfigDBHandler::EndSection();
}

void SearchPathHandlerDBHandler::SaveSection(FILE *file)
{
    if (searchpath && db) {
        char *paths = searchpath->GetPaths();
        db->SetString(optionname.c_str(), paths);
        free(paths);
    }
    ConfigDBHandler::SaveSection(file);
}
