// Little CMS's functions that the programs use (support/libraryforward.h); its module is
// inkpair-lcms.so.
#ifndef INKPAIR_LCMSLIBRARY_H
#define INKPAIR_LCMSLIBRARY_H

// Holds a single list of Little CMS functions, written as a macro that applies another macro F to
// each entry, so the same list can yield different code wherever it is expanded. The programs
// expand it into an enum and C-linkage functions, and the module expands it into its array
// inkpair_lcms_functions. An entry's position in the list is what ties the two sides together.
// Nothing is included here, so lcms2.h has to come first to supply the cms types.
typedef cmsUInt32Number U32;
// These two aliases only keep the entries short. They name the very types of lcms2.h, so the
// signatures below still agree with the library's own declarations.
typedef cmsFloat64Number F64;

// Each entry gives F four arguments: the return type, the function's name, its parameters in
// parentheses, and the bare parameter names in parentheses. The inner parentheses keep the commas
// between parameters from splitting an argument. The fourth must repeat the names of the third in
// the same order, as (w, t) does for cmsCreateGrayProfile; a function without parameters has
// (void) and then (). Inserting, removing or moving an entry shifts the positions of those after
// it, so the programs and the module must be rebuilt together.
#define INKPAIR_LCMS_FUNCTIONS(F)                                                              \
    F(void, cmsSetLogErrorHandler, (cmsLogErrorHandlerFunction f), (f))                        \
    F(cmsHPROFILE, cmsOpenProfileFromMem, (const void *m, U32 n), (m, n))                      \
    F(cmsBool, cmsSaveProfileToMem, (cmsHPROFILE p, void *m, U32 *n), (p, m, n))               \
    F(cmsBool, cmsCloseProfile, (cmsHPROFILE p), (p))                                          \
    F(cmsHPROFILE, cmsCreate_sRGBProfile, (void), ())                                          \
    F(cmsHPROFILE, cmsCreateXYZProfile, (void), ())                                            \
    F(cmsHPROFILE, cmsCreateLab2Profile, (const cmsCIExyY *w), (w))                            \
    F(cmsHPROFILE, cmsCreateLab4Profile, (const cmsCIExyY *w), (w))                            \
    F(cmsHPROFILE, cmsCreateGrayProfile, (const cmsCIExyY *w, const cmsToneCurve *t), (w, t))  \
    F(cmsHPROFILE, cmsCreateRGBProfile,                                                        \
      (const cmsCIExyY *w, const cmsCIExyYTRIPLE *p, cmsToneCurve *const t[3]), (w, p, t))     \
    F(cmsColorSpaceSignature, cmsGetColorSpace, (cmsHPROFILE p), (p))                          \
    F(cmsColorSpaceSignature, cmsGetPCS, (cmsHPROFILE p), (p))                                 \
    F(cmsProfileClassSignature, cmsGetDeviceClass, (cmsHPROFILE p), (p))                       \
    F(U32, cmsGetEncodedICCversion, (cmsHPROFILE p), (p))                                      \
    F(U32, cmsGetProfileInfoASCII,                                                             \
      (cmsHPROFILE p, cmsInfoType i, const char l[3], const char c[3], char *b, U32 n),        \
      (p, i, l, c, b, n))                                                                      \
    F(cmsBool, cmsWriteTag, (cmsHPROFILE p, cmsTagSignature s, const void *d), (p, s, d))      \
    F(cmsMLU *, cmsMLUalloc, (cmsContext c, U32 n), (c, n))                                    \
    F(void, cmsMLUfree, (cmsMLU * m), (m))                                                     \
    F(cmsBool, cmsMLUsetASCII, (cmsMLU * m, const char l[3], const char c[3], const char *s),  \
      (m, l, c, s))                                                                            \
    F(cmsToneCurve *, cmsBuildGamma, (cmsContext c, F64 g), (c, g))                            \
    F(cmsToneCurve *, cmsBuildParametricToneCurve, (cmsContext c, cmsInt32Number t,            \
                                                    const F64 p[]),                            \
      (c, t, p))                                                                               \
    F(cmsToneCurve *, cmsBuildTabulatedToneCurve16,                                            \
      (cmsContext c, U32 n, const cmsUInt16Number v[]), (c, n, v))                             \
    F(void, cmsFreeToneCurve, (cmsToneCurve * t), (t))                                         \
    F(cmsHTRANSFORM, cmsCreateTransform,                                                       \
      (cmsHPROFILE i, U32 fi, cmsHPROFILE o, U32 fo, U32 r, U32 f), (i, fi, o, fo, r, f))      \
    F(cmsHTRANSFORM, cmsCreateProofingTransform,                                               \
      (cmsHPROFILE i, U32 fi, cmsHPROFILE o, U32 fo, cmsHPROFILE p, U32 r, U32 pr, U32 f),     \
      (i, fi, o, fo, p, r, pr, f))                                                             \
    F(cmsHTRANSFORM, cmsCreateMultiprofileTransform,                                           \
      (cmsHPROFILE p[], U32 n, U32 fi, U32 fo, U32 r, U32 f), (p, n, fi, fo, r, f))            \
    F(void, cmsDoTransform, (cmsHTRANSFORM t, const void *i, void *o, U32 n), (t, i, o, n))    \
    F(void, cmsDeleteTransform, (cmsHTRANSFORM t), (t))                                        \
    F(const cmsCIEXYZ *, cmsD50_XYZ, (void), ())                                               \
    F(const cmsCIExyY *, cmsD50_xyY, (void), ())                                               \
    F(cmsBool, cmsWhitePointFromTemp, (cmsCIExyY * w, F64 t), (w, t))                          \
    F(void, cmsLab2XYZ, (const cmsCIEXYZ *w, cmsCIEXYZ *x, const cmsCIELab *l), (w, x, l))     \
    F(void, cmsXYZ2Lab, (const cmsCIEXYZ *w, cmsCIELab *l, const cmsCIEXYZ *x), (w, l, x))     \
    F(F64, cmsCIE2000DeltaE,                                                                   \
      (const cmsCIELab *a, const cmsCIELab *b, F64 l, F64 c, F64 h), (a, b, l, c, h))

#endif
