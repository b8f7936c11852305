// Saving the duotone from the main window: the name rule for the file chosen, the refusal to
// write over the image being edited, and the full-resolution write on the parallel renderer
// under a progress window that belongs to the main window.
#ifndef INKPAIR_WINDOWSAVE_H
#define INKPAIR_WINDOWSAVE_H

#include <string>
#include <gtk/gtk.h>
#include "engine/duotonewriter.h"

class DuoToneSettings;
class InkPair;

// The name a chosen name is saved under: as it is when it ends in an extension a writer
// serves (".tif", ".tiff", ".pdf", in any case), else with ".tif" appended.
std::string duotone_save_name(const std::string &chosen);

// True when both names lead to one existing file (links and other spellings included).
bool same_file(const std::string &a, const std::string &b);
// Why the duotone can't be written to target (a name as it will be written): it is imagefile,
// the image being edited; empty when it can. Translated.
std::string save_refusal(const std::string &target, const std::string &imagefile);
// "Saved NAME (SIZE)" for the written file, translated.
std::string saved_text(const std::string &target);

// Writes the duotone of imagefile with a normalised copy of settings to outputname (after
// duotone_save_name) as output asks: an 8-bit CMYK TIFF (uncompressed unless asked) or the
// two-plate PDF. Refuses, before any work, to write
// over imagefile and a target that cannot be written. The progress window is transient for
// parent and centred on it; its Cancel stops the save and leaves an existing file as it
// was. False when cancelled; failures are thrown as translated C strings. page is the page
// of a document imagefile is read at.
bool save_window_duotone(InkPair &app, const std::string &imagefile,
                         const DuoToneSettings &settings, const std::string &outputname,
                         GtkWidget *parent, const DuoToneOutput &output = DuoToneOutput(),
                         int page = 1);

#endif
