// Replaces a file only once its new contents are complete: the writer fills a temporary file
// in the target's folder, which is renamed over the target when the writer has succeeded.
// A cancelled, failed or interrupted write removes the temporary file and leaves the target
// untouched. Both the main window's save and the batch conversion write through it.
#ifndef INKPAIR_SAFESAVE_H
#define INKPAIR_SAFESAVE_H

#include <functional>
#include <string>
#include <vector>

// Writes the whole file at the path it is given and closes it before returning. Returns true
// when the file is complete, false when the user cancelled; failures are thrown (C strings,
// or a WriteFailure when the system refused the data).
typedef std::function<bool(const char *temppath)> SafeSaveWriter;

// Refuses, before any work is done, a target that cannot be written: "Can't save NAME: ..."
// with what is wrong (the folder is read-only, not writable or missing, the name is too long
// for the file system, the target is not a regular file) and the system's reason. translated
// gives the window's language; the command line keeps the original texts.
void check_save_target(const char *target, bool translated = false);

// True when target now holds the writer's file; false when the writer cancelled (the target
// is as it was). Throws what check_save_target throws, the writer's own messages, and
// "Can't save NAME: ..." for a write or a rename the system refused; messages name the target
// as given, never the temporary file. An existing target keeps its permissions; a symbolic
// link is kept and its destination replaced. A signal that ends the program while the writer
// runs removes the temporary file (see support/tempfiles.h).
bool safe_save(const char *target, const SafeSaveWriter &writer, bool translated = false);

// Several files that belong together (the plates of one image): each target is checked before
// any work, each gets its temporary file, and only once the writer has completed them all
// are they renamed over their targets, so a failed or cancelled write leaves every target
// as it was. A WriteFailure whose file is an index names that target.
typedef std::function<bool(const std::vector<std::string> &temppaths)> SafeSaveAllWriter;
bool safe_save_all(const std::vector<std::string> &targets, const SafeSaveAllWriter &writer,
                   bool translated = false);

#endif
