// libtiff's functions that the programs use (support/libraryforward.h): a run that reads and
// writes no TIFF never loads libtiff and the six codec libraries it brings. Its module is
// inkpair-tiff.so.
#ifndef INKPAIR_TIFFLIBRARY_H
#define INKPAIR_TIFFLIBRARY_H

// F(return type, name, parameters, arguments); the three with "..." are forwarded to their
// va_list forms, which are in the list.
#define INKPAIR_TIFF_FUNCTIONS(F)                                                              \
    F(TIFF *, TIFFClientOpen,                                                                  \
      (const char *a, const char *b, thandle_t c, TIFFReadWriteProc d, TIFFReadWriteProc e,    \
       TIFFSeekProc f, TIFFCloseProc g, TIFFSizeProc h, TIFFMapFileProc i,                     \
       TIFFUnmapFileProc j),                                                                   \
      (a, b, c, d, e, f, g, h, i, j))                                                          \
    F(TIFF *, TIFFClientOpenExt,                                                               \
      (const char *a, const char *b, thandle_t c, TIFFReadWriteProc d, TIFFReadWriteProc e,    \
       TIFFSeekProc f, TIFFCloseProc g, TIFFSizeProc h, TIFFMapFileProc i,                     \
       TIFFUnmapFileProc j, TIFFOpenOptions *k),                                               \
      (a, b, c, d, e, f, g, h, i, j, k))                                                       \
    F(TIFF *, TIFFOpenExt, (const char *a, const char *b, TIFFOpenOptions *c), (a, b, c))      \
    F(void, TIFFClose, (TIFF *t), (t))                                                         \
    F(int, TIFFFlush, (TIFF *t), (t))                                                          \
    F(TIFFOpenOptions *, TIFFOpenOptionsAlloc, (void), ())                                     \
    F(void, TIFFOpenOptionsFree, (TIFFOpenOptions *o), (o))                                    \
    F(void, TIFFOpenOptionsSetMaxSingleMemAlloc, (TIFFOpenOptions *o, tmsize_t m), (o, m))     \
    F(void, TIFFOpenOptionsSetErrorHandlerExtR,                                                \
      (TIFFOpenOptions *o, TIFFErrorHandlerExtR h, void *d), (o, h, d))                        \
    F(void, TIFFOpenOptionsSetWarningHandlerExtR,                                              \
      (TIFFOpenOptions *o, TIFFErrorHandlerExtR h, void *d), (o, h, d))                        \
    F(int, TIFFIsCODECConfigured, (uint16_t c), (c))                                           \
    F(int, TIFFVGetField, (TIFF *t, uint32_t tag, va_list ap), (t, tag, ap))                   \
    F(int, TIFFVGetFieldDefaulted, (TIFF *t, uint32_t tag, va_list ap), (t, tag, ap))          \
    F(int, TIFFVSetField, (TIFF *t, uint32_t tag, va_list ap), (t, tag, ap))                   \
    F(int, TIFFIsTiled, (TIFF *t), (t))                                                        \
    F(tdir_t, TIFFCurrentDirectory, (TIFF *t), (t))                                            \
    F(int, TIFFReadDirectory, (TIFF *t), (t))                                                  \
    F(int, TIFFSetDirectory, (TIFF *t, tdir_t d), (t, d))                                      \
    F(int, TIFFWriteDirectory, (TIFF *t), (t))                                                 \
    F(uint32_t, TIFFComputeStrip, (TIFF *t, uint32_t r, uint16_t s), (t, r, s))                \
    F(uint32_t, TIFFComputeTile,                                                               \
      (TIFF *t, uint32_t x, uint32_t y, uint32_t z, uint16_t s), (t, x, y, z, s))              \
    F(uint32_t, TIFFNumberOfStrips, (TIFF *t), (t))                                            \
    F(uint32_t, TIFFNumberOfTiles, (TIFF *t), (t))                                             \
    F(tmsize_t, TIFFStripSize, (TIFF *t), (t))                                                 \
    F(tmsize_t, TIFFTileSize, (TIFF *t), (t))                                                  \
    F(tmsize_t, TIFFReadEncodedStrip, (TIFF *t, uint32_t s, void *b, tmsize_t n), (t, s, b, n)) \
    F(tmsize_t, TIFFReadEncodedTile, (TIFF *t, uint32_t s, void *b, tmsize_t n), (t, s, b, n)) \
    F(tmsize_t, TIFFWriteEncodedStrip, (TIFF *t, uint32_t s, void *b, tmsize_t n), (t, s, b, n)) \
    F(tmsize_t, TIFFWriteRawStrip, (TIFF *t, uint32_t s, void *b, tmsize_t n), (t, s, b, n))

#endif
