// Replaces a file only once its new contents are complete: the writer fills a temporary file
// in the target's folder, which is renamed over the target when the writer has succeeded.
// A cancelled or failed write removes the temporary file and leaves the target untouched.
// Both the main window's save and the batch conversion write through it.
#ifndef INKPAIR_SAFESAVE_H
#define INKPAIR_SAFESAVE_H

#include <functional>

// Writes the whole file at the path it is given and closes it before returning. Returns true
// when the file is complete, false when the user cancelled; failures are thrown (C strings).
typedef std::function<bool(const char *temppath)> SafeSaveWriter;

// True when target now holds the writer's file; false when the writer cancelled (the target
// is as it was). Throws the writer's message, or "Can't open file" when no temporary file
// can be made beside the target (or the target is not a regular file), or "Can't replace
// the existing file" when the finished file cannot be renamed over it. An existing target
// keeps its permissions; a symbolic link is kept and its destination replaced.
bool safe_save(const char *target, const SafeSaveWriter &writer);

#endif
