// Reading ink lists and looking inks up by name.
#include "engine/inklist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <glib.h>
#include "cms/inkmatch.h"
#include "support/datafolders.h"
#include "support/i18n.h"
#include "support/numbertext.h"
#include "support/pathsupport.h"

namespace
{

// There is at least one field, so the caller may read f[0] unchecked: an empty text gives one
// empty field, and "Red\t1\t\t" gives "Red", "1", "" and "".
std::vector<std::string> split_tabs(const std::string &line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return fields;
}

// The first character must be a digit, so "+5", "-0" and " 5" are refused before parse_whole sees
// them.
bool whole_in(const std::string &text, long low, long high, long &value)
{
    return !text.empty() && isdigit(static_cast<unsigned char>(text[0])) &&
           parse_whole(text.c_str(), value) && value >= low && value <= high;
}

// Both bounds are inclusive, and a NaN fails the comparisons, so none gets through.
bool decimal_in(const std::string &text, double low, double high, double &value)
{
    return parse_decimal(text.c_str(), value) && value >= low && value <= high;
}

// Makes a key for comparing, not for showing: names keep their own spelling in the list and are
// folded again at each comparison.
std::string folded(const std::string &text)
{
    gchar *f = g_utf8_casefold(text.c_str(), -1);
    std::string result = f ? f : text;
    g_free(f);
    return result;
}

// On Unicode characters, so that a misspelt accent counts once.
size_t edit_distance(const std::string &a, const std::string &b)
{
    std::vector<gunichar> x, y;
    for (const gchar *p = a.c_str(); *p; p = g_utf8_next_char(p))
        x.push_back(g_utf8_get_char(p));
    for (const gchar *p = b.c_str(); *p; p = g_utf8_next_char(p))
        y.push_back(g_utf8_get_char(p));
    // One row of the distance table is enough: after round i, row[j] is the distance from the
    // first i characters of a to the first j of b. It starts as the row for an empty a, which
    // takes j insertions.
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        // Holds the previous row's value one column to the left, which row[j - 1] no longer has
        // once it is overwritten.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); ++j) {
            size_t above = row[j];
            // The cheapest of a deletion, an insertion and a substitution, the last free when the
            // characters match. For "ab" against "b" the row goes from 0 1 to 1 1 to 2 1, so the
            // distance is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] != y[j - 1])});
            diagonal = above;
        }
    }
    return row[y.size()];
}

void list_folder(const std::string &folder, bool shipped, std::vector<InkList> &into)
{
    // A folder that cannot be opened simply adds no lists.
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> files;
    while (struct dirent *entry = readdir(dir)) {
        std::string file = entry->d_name;
        if (file[0] != '.' && file.size() > 4 && file.compare(file.size() - 4, 4, ".tsv") == 0)
            files.push_back(file);
    }
    closedir(dir);
    // readdir promises no order; sorting keeps the result of a lookup the same from run to run
    // when two lists hold the same name.
    std::sort(files.begin(), files.end());
    for (const std::string &file : files) {
        InkList list;
        list.name = file.substr(0, file.size() - 4);
        list.shipped = shipped;
        // An unreadable file is dropped silently, while one with bad lines is still added, its
        // problems with it.
        if (load_ink_list(folder + "/" + file, list))
            into.push_back(list);
    }
}

}

void parse_ink_list(const std::string &text, InkList &list)
{
    // Only the inks and problems are reset; name, path and shipped stay as the caller set them.
    list.inks.clear();
    list.problems.clear();
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        // Counted before any line is skipped, so that the number matches what a text editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The "#" counts only as the very first character; after a space it is part of an ink's
        // name.
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#')
            continue;
        std::vector<std::string> f = split_tabs(line);
        auto bad = [&](const char *message) { list.problems.push_back({number, message}); };
        ListedInk ink;
        ink.name = f[0];
        if (ink.name.empty() || ink.name.find_first_not_of(' ') == std::string::npos) {
            bad(N_("the ink has no name"));
            continue;
        }
        // Folding and edit_distance step through names as UTF-8, so no invalid name may enter the
        // list.
        if (!g_utf8_validate(ink.name.c_str(), -1, nullptr)) {
            bad(N_("the ink's name is not valid UTF-8"));
            continue;
        }
        bool lab = f.size() >= 2 && g_ascii_strcasecmp(f[1].c_str(), "lab") == 0;
        // Index of the first colour value. An sRGB line thus has 4 fields, or 5 with a mark; a Lab
        // line has 5 or 6. A trailing tab counts as an empty mark and is refused further down.
        size_t values = lab ? 2 : 1;
        if (f.size() != values + 3 && f.size() != values + 4) {
            bad(N_("expected a name and three sRGB values, or a name, \"Lab\" and three Lab "
                   "values, separated by tabs"));
            continue;
        }
        bool good = true;
        for (int c = 0; c < 3 && good; ++c) {
            const std::string &v = f[values + size_t(c)];
            if (lab) {
                good = c == 0 ? decimal_in(v, 0.0, 100.0, ink.lab[c])
                              : decimal_in(v, -128.0, 128.0, ink.lab[c]);
            } else {
                long level;
                good = whole_in(v, 0, 255, level);
                ink.rgb[c] = int(level);
            }
        }
        if (!good) {
            bad(lab ? N_("Lab values must be L from 0 to 100, a and b from -128 to 128")
                    : N_("sRGB values must be whole numbers from 0 to 255"));
            continue;
        }
        if (f.size() == values + 4) {
            // Folded, so "Metallic" is accepted and stored in the lower-case form.
            std::string mark = folded(f[values + 3]);
            if (mark != "fluorescent" && mark != "metallic") {
                bad(N_("the last column may only say fluorescent or metallic"));
                continue;
            }
            ink.mark = mark;
        }
        // Compared with accepted inks only: the first good line of a name wins, and a bad line
        // does not block a later correct one. The same name in another list is no duplicate here.
        bool duplicate = false;
        for (const ListedInk &other : list.inks)
            duplicate = duplicate || folded(other.name) == folded(ink.name);
        if (duplicate) {
            bad(N_("an ink of this name is listed before"));
            continue;
        }
        // Filling lab here lets readers of the list use it whichever way the ink was given.
        if (!lab) {
            ink.srgb = true;
            srgb_to_lab(ink.rgb[0], ink.rgb[1], ink.rgb[2], ink.lab);
        }
        list.inks.push_back(ink);
    }
}

bool load_ink_list(const std::string &path, InkList &list)
{
    gchar *contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
        return false;
    // Set only after a successful read; ink_list_problem_text needs it.
    list.path = path;
    parse_ink_list(std::string(contents, length), list);
    g_free(contents);
    return true;
}

std::string ink_list_problem_text(const InkList &list, const InkListProblem &problem,
                                  bool translate)
{
    // The stored message is the untranslated literal, so one problem can be written in both forms.
    return list.path + ":" + std::to_string(problem.line) + ": " +
           (translate ? _(problem.message) : problem.message);
}

std::string user_ink_lists_dir()
{
    char *dir = substitute_xdgconfighome("$XDG_CONFIG_HOME/inkpair/inks");
    std::string result = dir ? dir : "";
    free(dir);
    return result;
}

std::string shipped_ink_lists_dir()
{
    return find_data_folder("inkpair/inks", "data/inks");
}

std::vector<InkList> load_ink_lists()
{
    std::vector<InkList> lists;
    list_folder(shipped_ink_lists_dir(), true, lists);
    list_folder(user_ink_lists_dir(), false, lists);
    return lists;
}

const ListedInk *find_listed_ink(const std::vector<InkList> &lists, const std::string &name)
{
    // Pass 0 takes the user's lists and pass 1 the shipped ones, whatever their order in the
    // vector. The result points into lists, so it is valid only while they are neither changed nor
    // destroyed.
    std::string wanted = folded(name);
    for (int pass = 0; pass < 2; ++pass)
        for (const InkList &list : lists)
            if (list.shipped == (pass == 1))
                for (const ListedInk &ink : list.inks)
                    if (folded(ink.name) == wanted)
                        return &ink;
    return nullptr;
}

std::vector<std::string> closest_ink_names(const std::vector<InkList> &lists,
                                           const std::string &name, size_t count)
{
    std::string wanted = folded(name);
    std::vector<std::pair<size_t, std::string>> scored;
    for (const InkList &list : lists)
        for (const ListedInk &ink : list.inks) {
            // A name found in several lists is scored once, in the spelling met first.
            bool seen = false;
            for (const auto &s : scored)
                seen = seen || folded(s.second) == folded(ink.name);
            if (!seen)
                scored.push_back({edit_distance(wanted, folded(ink.name)), ink.name});
        }
    // Stable, so names at equal distance keep the order of the lists.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const std::pair<size_t, std::string> &a,
                        const std::pair<size_t, std::string> &b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (size_t i = 0; i < scored.size() && i < count; ++i)
        names.push_back(scored[i].second);
    return names;
}
