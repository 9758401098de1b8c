# kycap, the command-line host: its parts in-process (kycap_test.cpp), and the program as a
# user runs it (kycap_test/run_tool.cmake checks exit code, stderr, stdout and the PNGs).
kycap_add_test(kycap_test SOURCES kycap_test.cpp LIBS kycap_tool)
add_dependencies(kycap_test kycap)

set(KYCAP_RUN_TOOL ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/run_tool.cmake)
set(KYCAP_TOOL_WORK ${CMAKE_CURRENT_BINARY_DIR}/kycap_cli)

# kycap_cli_test(name ARGS ... EXIT code|nonzero [STDERR regex] [STDOUT regex] [RAW bytes]
#                [PNGS glob count WIDTHxHEIGHT dpi]...)
function(kycap_cli_test name)
  cmake_parse_arguments(T "" "EXIT;STDERR;STDOUT;RAW" "ARGS;PNGS" ${ARGN})
  string(REPLACE ";" "|" args "${T_ARGS}")
  string(REPLACE ";" "|" pngs "${T_PNGS}")
  add_test(NAME kycap.${name} COMMAND ${CMAKE_COMMAND}
    "-DTOOL=$<TARGET_FILE:kycap>" "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
    "-DWORK=${KYCAP_TOOL_WORK}/${name}" "-DARGS=${args}" "-DEXIT=${T_EXIT}"
    "-DSTDERR=${T_STDERR}" "-DSTDOUT=${T_STDOUT}" "-DRAW=${T_RAW}" "-DPNGS=${pngs}"
    -P ${KYCAP_RUN_TOOL})
  set_tests_properties(kycap.${name} PROPERTIES TIMEOUT 120)
endfunction()

# Bad command lines: exit 2 and one line that says what is wrong.
kycap_cli_test(usage.no_command EXIT 2 STDERR "no command given")
kycap_cli_test(usage.unknown_command ARGS frobnicate EXIT 2 STDERR "unknown command 'frobnicate'")
kycap_cli_test(usage.bad_frames ARGS capture --frames none EXIT 2 STDERR "--frames wants")
kycap_cli_test(usage.unknown_option ARGS capture --fast EXIT 2 STDERR "unknown option '--fast'")
kycap_cli_test(usage.correct_one_file ARGS correct only.raw EXIT 2 STDERR "two arguments")
kycap_cli_test(help ARGS help EXIT 0 STDOUT "usage: kycap <command>.*capture.*info.*correct")

# correct: exactly one raw frame, or a clear error.
kycap_cli_test(correct.short_file ARGS correct in.raw out.png RAW 110975 EXIT 1
  STDERR "in.raw holds 110975 bytes; a raw frame is 384 x 289 grey bytes, 110976 bytes exactly")
kycap_cli_test(correct.long_file ARGS correct in.raw out.png RAW 110977 EXIT 1
  STDERR "holds 110977 bytes")
kycap_cli_test(correct.missing_file ARGS correct none.raw out.png EXIT 1 STDERR "cannot read none.raw")
kycap_cli_test(correct.frame ARGS correct in.raw out.png RAW 110976 EXIT 0
  STDOUT "into out.png \\(355 x 390, 500 dpi\\)" PNGS out.png 1 355x390 500)

# capture with the simulated reader: the timeline and N images of 355 x 390 at 500 dpi.
kycap_cli_test(capture.sim ARGS capture --reader sim --frames 3 --out shots --timeout 60 EXIT 0
  STDOUT "plugged +DPFP.*startCapture +Ok.*finger down.*image 1/3.*finger up.*image 3/3.*finalize +Ok.*3 images saved in shots"
  PNGS "shots/image-*.png" 3 355x390 500)
kycap_cli_test(capture.sim_raw ARGS capture --reader sim --save-raw --frames 2 --out shots
  --timeout 60 EXIT 0
  PNGS "shots/image-*.png" 2 355x390 500 "shots/raw-*.png" 2 384x289 0)
kycap_cli_test(capture.progress ARGS capture --reader sim --frames 10 --quiet --out shots
  --timeout 60 EXIT 0 STDOUT "progress +1/10 images.*progress +10/10 images")

# The system's reader library: none is installed where the tests run, and kycap says so.
kycap_cli_test(capture.no_reader_library ARGS capture --reader system --timeout 2 EXIT 1
  STDERR "the plugin could not load the reader library .*dpFpFns")
kycap_cli_test(info ARGS info --reader sim EXIT 0
  STDOUT "name: +DPFP.*registration: +1 at load.*simulated: .*can be loaded")
