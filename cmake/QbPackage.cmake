# The Debian package of everything installed (the program, Quillbox with its development
# files, the tools). scripts/package.sh configures the release build for /usr and runs
# `cpack -G DEB`; Depends come from the binaries through dpkg-shlibdeps.
set(PIXFERRY_MAINTAINER "Pixferry Maintainers <pixferry@orvelle.com>" CACHE STRING
  "Maintainer of the Debian package")

# Debian's documentation files: the copyright and the (native package's) changelog.
set(QB_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/pixferry)
configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${QB_DOC_DIR})

# cpack installs only what scripts/package.sh built, not the benchmarks and the rest of `all`.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pixferry)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PIXFERRY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy every picture from a connected camera into a folder")
# Lines of at most 79 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
  "Pixferry copies every picture from a camera connected by USB, or from a
memory card in a card reader, into a folder. It shows the camera's memory and
picture count, follows the copy with two progress bars, can turn copied JPEG
pictures upright by their EXIF orientation and erases the camera after a
confirmation.

The package also holds Quillbox, the library Pixferry is built on, with its
headers and development files, and its tools qbreg (settings store) and
qbexif (EXIF reports).")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PIXFERRY_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# libgphoto2's udev rules mark cameras so the logged-in user may open them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgphoto2-6")
# The dialogs are laid out for Arial's metrics, which Liberation Sans has.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
# The install step fills the default-user settings store; purging empties it again; the
# loader's cache learns of the libraries.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/deb/postinst
  ${PROJECT_SOURCE_DIR}/packaging/deb/postrm ${PROJECT_SOURCE_DIR}/packaging/deb/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
