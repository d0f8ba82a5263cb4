# The Debian package, built with CPack (scripts/package): everything `cmake --install` puts under
# the prefix, installed under /usr, stripped, its dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nebulo)
set(CPACK_PACKAGE_VENDOR "Nebulo developers")
set(CPACK_PACKAGE_CONTACT "Nebulo developers <nebulo@nebulo.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for astronomical CCD exposures in FITS format")
set(CPACK_PACKAGE_DESCRIPTION
  "Nebulo is a small desktop viewer for the frames that astronomical CCD cameras write as FITS\n"
  "files. Pick a frame in its file lists and see at once a grey-scale picture stretched between\n"
  "the frame's 1st and 99th percentile, a summary of the observation (size, date and time,\n"
  "exposure, CCD temperature, display levels) and, on request, its header cards.\n"
  "\n"
  "The package also holds nebulo-info, which prints on the command line what the viewer\n"
  "shows, and nebulo-thumbnailer, which draws the thumbnails of FITS files in file managers\n"
  "with the same picture.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Nebulo developers <nebulo@nebulo.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
