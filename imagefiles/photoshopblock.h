// A Photoshop image-resource block made to fit its image after the orientation stage turned
// it: clipping paths are stored as fractions of the image's width and height, the resolution
// resource has a horizontal and a vertical half, and an EXIF resource may still say the
// image is to be turned.
#ifndef INKPAIR_PHOTOSHOPBLOCK_H
#define INKPAIR_PHOTOSHOPBLOCK_H

#include <cstddef>
#include <vector>

// The block for the image turned by orientation (2-8): every path point and path bounds
// moved with the pixels, the resolutions swapped where width and height swap, EXIF
// orientation set to 1. False when part of the block cannot be walked: the resources before
// it are turned and the rest is kept as it is, as the clipping path's reader stops there too.
bool photoshop_block_orient(std::vector<unsigned char> &block, int orientation);

#endif
