# What an integrator downloads: install rules for everything beside the plugin (whose own
# rules are in plugin/: kycapdp at the root, KyCaptureBase.h from include/) and one ZIP made by
# CPack with the same layout as `cmake --install`:
#
#   kycapdp.dll                  the plugin                         (plugin/)
#   include/KyCaptureBase.h      the interface                      (include/)
#   kycap.exe                    the command-line host              component tool
#   kycap-view.exe               the live image window (Windows)    component tool
#   kycap-host/halvirn.dll       stand-in host, for the two tools  component tool
#   simulator/dpFpFns.dll        simulated reader, NOT the real one component simulator
#   simulator/README.txt         what it is, and that it is not to be shipped
#   simulator/dpsim.h            the simulator's control functions, for a host's tests
#   simulator/dpsim.md           the simulator's README (sim/README.md), which dpsim.h cites
#   simulator/platform/callconv.h  the calling conventions dpsim.h names
#   recorder/dpFpFns.dll         recording proxy for kycap record   component tool
#   recorder/README.txt          what it is, and that it is not to be shipped
#   README.md                    the archive's own (archive-README.md here), not the project's
#   LICENSE, docs/               documentation                      component docs
#
# The simulated reader never lands where a host would load it as the reader library: it is
# installed only under simulator/, where nothing searches, and kycap loads it from there by
# its full path. `cmake --install <build> --component Unspecified` installs the plugin alone.

install(TARGETS kycap RUNTIME DESTINATION . COMPONENT tool)
if(TARGET kycap-view)
  install(TARGETS kycap-view RUNTIME DESTINATION . COMPONENT tool)
endif()
# The stand-in host in a folder of its own, so that nobody copies it over the SDK's.
# Import libraries are of no use to anyone here (both libraries are loaded at run time); they
# go to a component that no full installation includes.
install(TARGETS halvirn
  RUNTIME DESTINATION kycap-host COMPONENT tool
  LIBRARY DESTINATION kycap-host COMPONENT tool
  ARCHIVE DESTINATION import COMPONENT import EXCLUDE_FROM_ALL)

install(TARGETS dpsim_reader
  RUNTIME DESTINATION simulator COMPONENT simulator
  LIBRARY DESTINATION simulator COMPONENT simulator
  ARCHIVE DESTINATION import COMPONENT import EXCLUDE_FROM_ALL)
# A warning that travels with the file.
file(WRITE ${CMAKE_BINARY_DIR}/simulator-README.txt
"This folder holds the SIMULATED reader library of the KyCap project.

It is not the reader maker's dpFpFns.dll. Do not copy it where the plugin would
load the real library, and do not ship it with your product.

kycap.exe loads it from here when you ask for --reader sim. To test your own host
without hardware, load it by its full path before the plugin is initialised: see
docs/integration.md, \"Testing a host without hardware\". dpsim.h declares the
functions with which a test drives the simulated reader.
")
install(FILES ${CMAKE_BINARY_DIR}/simulator-README.txt DESTINATION simulator
  RENAME README.txt COMPONENT simulator)
# The control functions' header, with the one header it includes at the path it includes it
# by, so that it compiles from the archive as it is.
install(FILES ${PROJECT_SOURCE_DIR}/sim/dpsim.h DESTINATION simulator COMPONENT simulator)
# What dpsim.h points at for the rest: the simulator's README, beside the header.
install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md DESTINATION simulator RENAME dpsim.md
  COMPONENT simulator)
install(FILES ${PROJECT_SOURCE_DIR}/platform/callconv.h DESTINATION simulator/platform
  COMPONENT simulator)

# The recording proxy of kycap record: a reader library by name, but only a recorder in front
# of the real one, so it too lives in a folder of its own where nothing searches.
install(TARGETS kycap_recorder
  RUNTIME DESTINATION recorder COMPONENT tool
  LIBRARY DESTINATION recorder COMPONENT tool
  ARCHIVE DESTINATION import COMPONENT import EXCLUDE_FROM_ALL)
file(WRITE ${CMAKE_BINARY_DIR}/recorder-README.txt
"This folder holds the RECORDER of the KyCap project, used by 'kycap record'.

It is not the reader maker's dpFpFns.dll: it forwards every call to the real
library and writes what it sees to a recording. Do not copy it where the plugin
would load the real library, and do not ship it with your product.

Recordings hold images of the fingers placed on the reader (biometric data)
unless made with --no-images: see docs/integration.md, \"If the plugin
misbehaves with your reader\".
")
install(FILES ${CMAKE_BINARY_DIR}/recorder-README.txt DESTINATION recorder
  RENAME README.txt COMPONENT tool)

# The project's README is for those who build it; the archive has one for those who unpack it.
# Its links are relative to the archive's top folder (tests/package_check.sh follows them).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/archive-README.md DESTINATION . RENAME README.md
  COMPONENT docs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT docs)
install(FILES ${PROJECT_SOURCE_DIR}/docs/integration.md ${PROJECT_SOURCE_DIR}/docs/kycap.md
  ${PROJECT_SOURCE_DIR}/docs/architecture.md ${PROJECT_SOURCE_DIR}/docs/recording-format.md
  ${PROJECT_SOURCE_DIR}/docs/quality.md ${PROJECT_SOURCE_DIR}/docs/contact-sheet.png ${PROJECT_SOURCE_DIR}/docs/kycap-view.png
  DESTINATION docs COMPONENT docs)

if(WIN32)
  set(KYCAP_PACKAGE_SYSTEM win32)
else()
  set(KYCAP_PACKAGE_SYSTEM ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  string(TOLOWER ${KYCAP_PACKAGE_SYSTEM} KYCAP_PACKAGE_SYSTEM)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kycapdp)
set(CPACK_PACKAGE_VENDOR "KyCap project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME kycapdp-${PROJECT_VERSION}-${KYCAP_PACKAGE_SYSTEM})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF) # one archive with every component
set(CPACK_VERBATIM_VARIABLES ON)
# Symbol tables are of no use to integrators (`cmake --install --strip` does the same).
set(CPACK_STRIP_FILES ON)
include(CPack)
