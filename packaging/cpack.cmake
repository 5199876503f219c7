# The Debian package: cpack -G DEB (scripts/package.sh) writes
# kq-flash_<version>_<arch>.deb into the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kq-flash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvel)
set(CPACK_PACKAGE_CONTACT ${KQ_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check and update the configuration flash of KQ converter units")
# Debian's extended description: lines of at most 80 characters, a line with
# only a full stop between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION [[The KQ flash programmer keeps the configuration flash of Orvel KQ converter
units (variant A, KQ Ferro, and variant B, KQ Lumen) up to date over the
unit's USB-to-UART bridge: it finds the unit, tests the link, reads the build
of the firmware the unit runs, and verifies the flash against the image it
carries, or erases, programs and verifies it.
.
The package holds the window for the service bench (kq-flash), the console
program for scripts and production lines (kq-flash-cli), a simulated unit
for trials without hardware (kq-unit-sim), and the udev rule that gives
users access to the units' bridges.]])
set(CPACK_PACKAGING_INSTALL_PREFIX ${KQ_PACKAGE_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KQ_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's fonts: the nearest installed substitutes of its layout fonts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation | fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_BINARY_DIR}/debian/conffiles
    ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst
    ${CMAKE_CURRENT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
