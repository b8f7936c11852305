// The colour ink's name and strength rules.
#include "imagesource/inkrules.h"

#include <glib.h>
#include <strings.h>
#include "imagesource/devicenvalue.h"
#include "support/i18n.h"

const char *ink_name_problem(const std::string &name)
{
    if (name.empty())
        return N_("The ink needs a name");
    // The longest name a PDF reader must accept.
    if (name.size() > 127)
        return N_("The ink name is too long (at most 127 bytes)");
    if (!g_utf8_validate(name.c_str(), gssize(name.size()), nullptr))
        return N_("The ink name is not valid UTF-8");
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return N_("The ink name holds a control character");
    // A spot plate of a process colour's name is printed as that process plate, whatever
    // the letter case; All and None name every plate or none.
    const char *reserved = N_("The ink can't be called Cyan, Magenta, Yellow or Black (it would "
                              "print as that process plate), nor All or None");
    static const char *const process[] = { "Cyan", "Magenta", "Yellow", "Black" };
    for (const char *plate : process)
        if (strcasecmp(name.c_str(), plate) == 0)
            return reserved;
    if (name == "All" || name == "None")
        return reserved;
    return nullptr;
}

const char *ink_colour_problem(const DeviceNValue &ink)
{
    // Below this the ink cannot be scaled to full strength (DuoToneSettings::NormaliseColour):
    // the TIFF would carry next to nothing where the PDF's plate carries the full tone.
    int strongest = 0;
    for (int i = 0; i < 3 && i < ink.GetCount(); ++i)
        if (ink[i] > strongest)
            strongest = ink[i];
    if (strongest < 4)
        return N_("The ink has no colour (no cyan, magenta or yellow): choose a colour ink");
    return nullptr;
}
