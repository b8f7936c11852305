// The ICC profile that a colour daemon publishes for the display, as the X root window
// property _ICC_PROFILE. Kept apart from the profile manager so that only this file
// talks to the X server.
#ifndef INKPAIR_MONITORPROFILE_H
#define INKPAIR_MONITORPROFILE_H

// Writes the property's bytes to "$XDG_CACHE_HOME/inkpair/monitor-DISPLAY.icc" (made if
// needed; DISPLAY the display's name) and returns that path (malloc'd, the caller frees it).
// Null without a display, without the property (the display's old copy is then removed), or
// when the file cannot be written.
char *get_display_profile_path();

#endif
