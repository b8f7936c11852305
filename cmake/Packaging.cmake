# `cpack -G DEB` in the build folder makes inkpair_VERSION_ARCH.deb of what `cmake --install`
# installs, under /usr. Its library dependencies are computed by dpkg-shlibdeps from what the
# program links; Ghostscript, run as a separate program, is named by hand.
set(INKPAIR_MAINTAINER "InkPair developers <inkpair@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME inkpair)
set(CPACK_PACKAGE_VERSION "${INKPAIR_PACKAGE_VERSION}")
set(CPACK_PACKAGE_CONTACT "${INKPAIR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn photographs into two-ink duotones for print")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${INKPAIR_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ghostscript")
# Phone photos (HEIF) and WebP open through these GdkPixbuf loaders.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "webp-pixbuf-loader, heif-gdk-pixbuf")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "turn photographs into two-ink duotones for print
 InkPair separates a photograph into black and one colour ink of your choice,
 with a colour-managed, optionally soft-proofed preview, and saves the result
 as an 8-bit CMYK TIFF that keeps the clipping paths of the source. A batch
 mode converts whole folders without a window.")
include(CPack)
