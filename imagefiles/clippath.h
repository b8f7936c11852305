// The clipping path of a Photoshop image-resource block (the named path of resource 2999)
// as PDF path operators, so a writer can clip the picture the way the TIFF's path masks it.
#ifndef INKPAIR_CLIPPATH_H
#define INKPAIR_CLIPPATH_H

#include <cstddef>
#include <string>

// The clipping path's closed subpaths as "m", "c" and "h" operators on a width x height
// area whose origin is bottom left (PDF page space), for the even-odd rule ("W* n"); an
// empty text when the block names no clipping path, lacks it, or it encloses nothing.
// The bytes are untrusted: anything malformed gives the empty text.
std::string clip_path_operators(const void *block, size_t size, double width, double height);

#endif
