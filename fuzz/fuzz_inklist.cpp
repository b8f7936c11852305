// Fuzz target for the ink list reader: a user's list is a hand-edited text file (stray bytes,
// tabs anywhere, huge numbers, broken UTF-8); the inks read are then looked up by name.
#include <cstddef>
#include <cstdint>
#include <string>
#include "engine/inklist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InkList list;
    list.path = "fuzz.tsv";
    parse_ink_list(std::string(reinterpret_cast<const char *>(data), size), list);
    for (const InkListProblem &problem : list.problems)
        ink_list_problem_text(list, problem, false);
    std::vector<InkList> lists = {list};
    if (!list.inks.empty())
        find_listed_ink(lists, list.inks.back().name);
    closest_ink_names(lists, "Fluorescent Pink", 3);
    return 0;
}
