# The Debian package, built with CPack (scripts/package): everything `cmake --install` puts under
# the prefix, installed under /usr, stripped, its dependencies found by dpkg-shlibdeps (and cfitsio's,
# which the programs load at run time, named below).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nebulo)
set(CPACK_PACKAGE_VENDOR "Nebulo developers")
set(CPACK_PACKAGE_CONTACT "Nebulo developers <nebulo@nebulo.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for astronomical CCD exposures in FITS format")
set(CPACK_PACKAGE_DESCRIPTION
  "Nebulo is a small desktop viewer for the frames that astronomical CCD\n"
  "cameras write as FITS files. Pick a frame in its file lists and see at\n"
  "once a grey-scale picture stretched between the frame's 1st and 99th\n"
  "percentile, a summary of the observation (size, date and time, exposure,\n"
  "CCD temperature, display levels) and, on request, its header cards.\n"
  "\n"
  "The package also holds nebulo-info, which prints on the command line what\n"
  "the viewer shows, and nebulo-thumbnailer, which draws the thumbnails of\n"
  "FITS files in file managers with the same picture.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Nebulo developers <nebulo@nebulo.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# cfitsio is loaded at run time, not linked, so dpkg-shlibdeps does not see it: the package that
# holds the library the programs load is named here, at least at the version built against.
execute_process(COMMAND dpkg-query -S ${NEBULO_CFITSIO_RUNTIME} OUTPUT_VARIABLE cfitsio_owner ERROR_QUIET)
string(REGEX MATCH "^[^:]+" cfitsio_package "${cfitsio_owner}")
if(cfitsio_package)
  execute_process(COMMAND dpkg-query -W "-f=\${Version}" ${cfitsio_package} OUTPUT_VARIABLE cfitsio_version ERROR_QUIET)
  string(REGEX REPLACE "-[^-]*$" "" cfitsio_version "${cfitsio_version}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${cfitsio_package} (>= ${cfitsio_version})")
else()
  message(WARNING "the package of ${NEBULO_CFITSIO_RUNTIME} is not known to dpkg: the .deb will not depend on it")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
