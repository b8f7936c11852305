// The few EXIF fields that decide how a photo is shown and printed, read from the TIFF
// structure that EXIF is made of (a JPEG's APP1 marker after "Exif\0\0", or the EXIF
// resource of a Photoshop block). Only the first directory is read; every offset is checked.
#ifndef INKPAIR_EXIF_H
#define INKPAIR_EXIF_H

#include <cstddef>

struct ExifInfo
{
    int orientation = 0;       // 1-8; 0 when absent or not one of them
    size_t orientationat = 0;  // where its SHORT value lies in the block; 0 when absent
    bool bigendian = false;
    double xres = 0.0;         // 0 when absent or unusable
    double yres = 0.0;
    int resunit = 2;           // 2 inch (the default), 3 centimetre, 1 none
};

// block: the TIFF header and what follows. False when it is no such structure.
bool exif_read(const unsigned char *block, size_t size, ExifInfo &info);
// The data of an APP1 marker; false unless it begins with "Exif\0\0" and holds a block.
bool exif_read_app1(const unsigned char *data, size_t size, ExifInfo &info);
// Length of the APP1 signature before the block.
const size_t EXIF_APP1_HEADER = 6;

#endif
