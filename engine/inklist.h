// Ink lists: text files of named inks as printers name them, each defined by its printed
// colour in sRGB or CIE Lab (D50). Shipped lists live in the data folder's "inkpair/inks",
// the user's own in "$XDG_CONFIG_HOME/inkpair/inks"; every "*.tsv" file there is one list.
//
// A line is NAME, a tab, then either three whole numbers 0..255 (sRGB) or the word "Lab" and
// three numbers (L 0..100, a and b -128..128), tab separated, optionally followed by a tab and
// "fluorescent" or "metallic": such inks cannot be shown from their colour alone. Blank lines
// and lines beginning with "#" are skipped.
#ifndef INKPAIR_INKLIST_H
#define INKPAIR_INKLIST_H

#include <string>
#include <vector>

struct ListedInk
{
    std::string name;
    double lab[3] = {0.0, 0.0, 0.0}; // D50; from the sRGB values when the list gives those
    bool srgb = false;               // the list gave sRGB, in rgb
    int rgb[3] = {0, 0, 0};
    std::string mark;                // "", "fluorescent" or "metallic"
    bool Approximate() const { return !mark.empty(); }
};

struct InkListProblem
{
    int line;
    const char *message; // a literal marked for translation
};

struct InkList
{
    std::string name; // the file name without ".tsv"
    std::string path;
    bool shipped = false;
    std::vector<ListedInk> inks;
    std::vector<InkListProblem> problems; // the lines left out
};

// Reads the lines of text into list.inks; a bad line is left out and named in list.problems
// with its number (counted from 1).
void parse_ink_list(const std::string &text, InkList &list);
// False when the file cannot be read.
bool load_ink_list(const std::string &path, InkList &list);
// "PATH:LINE: message" for a problem (translated on request).
std::string ink_list_problem_text(const InkList &list, const InkListProblem &problem,
                                  bool translate);

std::string user_ink_lists_dir();
std::string shipped_ink_lists_dir();
// The shipped lists, then the user's, each sorted by name.
std::vector<InkList> load_ink_lists();

// The ink of that name, in any letter case; the user's lists are searched first so that a
// list of one's own can correct a shipped one. Null when there is none.
const ListedInk *find_listed_ink(const std::vector<InkList> &lists, const std::string &name);
// Up to count names nearest to name (by edit distance, letter case ignored), nearest first.
std::vector<std::string> closest_ink_names(const std::vector<InkList> &lists,
                                           const std::string &name, size_t count);

#endif
