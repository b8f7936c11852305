// What a colour ink may be: one rule for the batch options, the window, presets and every
// writer, so that nothing one of them accepts is refused or misread by another.
#ifndef INKPAIR_INKRULES_H
#define INKPAIR_INKRULES_H

#include <string>

class DeviceNValue;

// Null when the name can name the colour ink's plate; else the reason, a literal marked for
// translation.
const char *ink_name_problem(const std::string &name);
// Null when the ink (C, M, Y, K) has colour enough to be written; else the reason, as above.
const char *ink_colour_problem(const DeviceNValue &ink);

#endif
