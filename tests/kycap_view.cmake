# kycap-view: its portable parts in-process on every system (kycap_view_test.cpp), and the
# window itself under Xvfb and Wine, compared with a screenshot (kycap_view/screen_test.sh).
kycap_add_test(kycap_view_test SOURCES kycap_view_test.cpp LIBS kycap_view_core)
add_dependencies(kycap_view_test kycap)

if(WIN32)
  add_executable(kycap-view-screen-check probes/screen_check.cpp)
  target_link_libraries(kycap-view-screen-check PRIVATE kycap_tool_common kycap_warnings)
  add_dependencies(kycap-view-screen-check kycap-view)
  add_test(NAME kycap_view.screen
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kycap_view/screen_test.sh ${CMAKE_BINARY_DIR}/bin
      ${CMAKE_CURRENT_BINARY_DIR}/kycap_view_screen)
  # No display to open a window on: kycap-view says so (on its standard error, which goes to
  # the test here), where it used to exit 1 without a word.
  add_test(NAME kycap_view.no_display
    COMMAND env -u DISPLAY -u WAYLAND_DISPLAY ${CMAKE_CROSSCOMPILING_EMULATOR}
      $<TARGET_FILE:kycap-view> --reader sim)
  set_tests_properties(kycap_view.no_display PROPERTIES TIMEOUT 60
    PASS_REGULAR_EXPRESSION "kycap-view: cannot open a window \\(error [0-9]+[^)]*\\); is there a desktop")
  add_test(NAME kycap_view.command_line
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kycap_view/command_line_test.sh
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:kycap-view>)
  set_tests_properties(kycap_view.command_line PROPERTIES TIMEOUT 300)
  # Its own X server and Wine prefix; RUN_SERIAL keeps the window's timing off a busy suite.
  set_tests_properties(kycap_view.screen PROPERTIES TIMEOUT 400 SKIP_RETURN_CODE 77 RUN_SERIAL ON)
endif()
