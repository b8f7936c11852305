// libjpeg's functions that the programs use (support/libraryforward.h); its module is
// inkpair-jpeg.so.
#ifndef INKPAIR_JPEGLIBRARY_H
#define INKPAIR_JPEGLIBRARY_H

// Lists each function once as return type, name, parameter list and argument names, and hands the
// four to whatever macro is passed as F, so one list can yield both declarations and tables.
// jpegmodule.cpp expands it into an array, where an entry's position is its index: reordering or
// inserting shifts those after it. The types come from cstdio and jpeglib.h, included before the
// expansion. jpeg_CreateDecompress stands here because jpeg_create_decompress is only a macro over
// it.
#define INKPAIR_JPEG_FUNCTIONS(F)                                                              \
    F(struct jpeg_error_mgr *, jpeg_std_error, (struct jpeg_error_mgr * e), (e))               \
    F(void, jpeg_CreateDecompress, (j_decompress_ptr c, int v, size_t s), (c, v, s))           \
    F(void, jpeg_destroy_decompress, (j_decompress_ptr c), (c))                                \
    F(void, jpeg_stdio_src, (j_decompress_ptr c, FILE * f), (c, f))                            \
    F(void, jpeg_save_markers, (j_decompress_ptr c, int m, unsigned int l), (c, m, l))         \
    F(int, jpeg_read_header, (j_decompress_ptr c, boolean r), (c, r))                          \
    F(boolean, jpeg_start_decompress, (j_decompress_ptr c), (c))                               \
    F(JDIMENSION, jpeg_read_scanlines, (j_decompress_ptr c, JSAMPARRAY s, JDIMENSION n),       \
      (c, s, n))                                                                               \
    F(JDIMENSION, jpeg_skip_scanlines, (j_decompress_ptr c, JDIMENSION n), (c, n))             \
    F(boolean, jpeg_finish_decompress, (j_decompress_ptr c), (c))                              \
    F(boolean, jpeg_has_multiple_scans, (j_decompress_ptr c), (c))                             \
    F(boolean, jpeg_resync_to_restart, (j_decompress_ptr c, int d), (c, d))

#endif
