# kycap-view, the live image window. Only Windows gets the program; its portable parts
# (command line, model, plugin session) are a library of their own, built everywhere so that
# the tests can drive them on Linux too.

add_library(kycap_view_core STATIC kycap_view_cli.cpp kycap_view_model.cpp kycap_view_session.cpp)
target_link_libraries(kycap_view_core PUBLIC kycap_tool PRIVATE kycap_warnings)

if(WIN32)
  # The manifest (Common Controls 6, per-monitor dpi awareness) as resource 1 of type 24.
  set(KYCAP_VIEW_RC ${CMAKE_CURRENT_BINARY_DIR}/kycap_view_manifest.rc)
  file(WRITE ${KYCAP_VIEW_RC} "1 24 \"${CMAKE_CURRENT_SOURCE_DIR}/kycap_view.manifest\"\n")
  add_executable(kycap-view WIN32
    kycap_view_win32.cpp kycap_view_picture_win32.cpp ${KYCAP_VIEW_RC})
  set_property(SOURCE ${KYCAP_VIEW_RC} APPEND PROPERTY OBJECT_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/kycap_view.manifest)
  target_link_libraries(kycap-view PRIVATE kycap_view_core kycap_warnings comctl32 comdlg32 gdi32)
  kycap_version_resource(kycap-view kycap-view.exe "KyCap"
    "Live image window for the KyCap capture plugin")
  # It loads what kycap loads, from the same places (kycap's build lays out kycap-host/).
  add_dependencies(kycap-view kycap)
endif()
