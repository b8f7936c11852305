// libpng's functions that the programs use (support/libraryforward.h); its module is
// inkpair-png.so. png_longjmp, which does not return, follows the list in the module's table
// and is forwarded apart.
#ifndef INKPAIR_PNGLIBRARY_H
#define INKPAIR_PNGLIBRARY_H

#define INKPAIR_PNG_FUNCTIONS(F)                                                               \
    F(png_structp, png_create_write_struct,                                                    \
      (png_const_charp v, png_voidp e, png_error_ptr ef, png_error_ptr wf), (v, e, ef, wf))    \
    F(png_infop, png_create_info_struct, (png_const_structrp p), (p))                          \
    F(void, png_destroy_write_struct, (png_structpp p, png_infopp i), (p, i))                  \
    F(jmp_buf *, png_set_longjmp_fn, (png_structrp p, png_longjmp_ptr f, size_t s), (p, f, s)) \
    F(png_voidp, png_get_io_ptr, (png_const_structrp p), (p))                                  \
    F(void, png_set_write_fn, (png_structrp p, png_voidp io, png_rw_ptr w, png_flush_ptr f),   \
      (p, io, w, f))                                                                           \
    F(void, png_set_IHDR,                                                                      \
      (png_const_structrp p, png_inforp i, png_uint_32 w, png_uint_32 h, int b, int c, int l,  \
       int m, int f),                                                                          \
      (p, i, w, h, b, c, l, m, f))                                                             \
    F(void, png_set_pHYs, (png_const_structrp p, png_inforp i, png_uint_32 x, png_uint_32 y,   \
                           int u),                                                             \
      (p, i, x, y, u))                                                                         \
    F(void, png_write_info, (png_structrp p, png_const_inforp i), (p, i))                      \
    F(void, png_write_row, (png_structrp p, png_const_bytep r), (p, r))                        \
    F(void, png_write_end, (png_structrp p, png_inforp i), (p, i))

#endif
