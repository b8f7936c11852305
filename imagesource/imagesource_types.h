// Image types and sample conventions shared by every stage of a chain.
//   All samples are 16-bit, pixel-interleaved; 8-bit data is widened by x257.
//   RGB and HSV value: 0 black. Grey and bi-level: 0 is white (it is ink).
//   CMYK: 0 no ink. Alpha: 65535 opaque.
#ifndef INKPAIR_IMAGESOURCE_TYPES_H
#define INKPAIR_IMAGESOURCE_TYPES_H

typedef unsigned short ISDataType;

enum IS_TYPE {
    IS_TYPE_NULL = 0,
    IS_TYPE_BW = 1,
    IS_TYPE_GREY = 2,
    IS_TYPE_RGB = 3,
    IS_TYPE_CMYK = 4,
    IS_TYPE_LAB = 5,
    IS_TYPE_HSV = 6,
    IS_TYPE_DEVICEN = 7,
    IS_TYPE_ALPHA = 0x10,
    IS_TYPE_GREYA = IS_TYPE_GREY | IS_TYPE_ALPHA,
    IS_TYPE_RGBA = IS_TYPE_RGB | IS_TYPE_ALPHA,
    IS_TYPE_CMYKA = IS_TYPE_CMYK | IS_TYPE_ALPHA,
    IS_TYPE_LABA = IS_TYPE_LAB | IS_TYPE_ALPHA,
    IS_TYPE_HSVA = IS_TYPE_HSV | IS_TYPE_ALPHA,
    IS_TYPE_DEVICENA = IS_TYPE_DEVICEN | IS_TYPE_ALPHA
};

#define IS_MAX_SAMPLEVALUE 65535
#define STRIP_ALPHA(x) ((x) & ~IS_TYPE_ALPHA)
#define HAS_ALPHA(x) (((x) & IS_TYPE_ALPHA) != 0)

#endif
