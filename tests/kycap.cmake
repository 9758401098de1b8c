# kycap, the command-line host: its parts in-process (kycap_test/*_test.cpp, a file per
# command and one for what they share), and the program as a user runs it
# (kycap_test/run_tool.cmake checks exit code, stderr, stdout and the PNGs).
# The Windows suite runs these tests in one process, and info's test of a reader library
# Windows cannot load must run before any test loads the simulated reader. A MinGW program
# registers its files' tests last file first, so they run shared, correct, info, capture,
# quality.
kycap_add_test(kycap_test SOURCES kycap_test/quality_test.cpp kycap_test/capture_test.cpp
  kycap_test/info_test.cpp kycap_test/correct_test.cpp kycap_test/shared_test.cpp
  quality/images.cpp LIBS kycap_tool kycap_stb_write
  dpsim_generator)
add_dependencies(kycap_test kycap)
kycap_add_test(session_test SOURCES session_test.cpp LIBS kycap_tool_common)
# Real captures, used where present (the tests that want them skip otherwise).
get_filename_component(KYCAP_FIXTURES_DIR ${CMAKE_SOURCE_DIR}/../shared/fixtures ABSOLUTE)
target_compile_definitions(kycap_test PRIVATE KYCAP_FIXTURES_DIR="${KYCAP_FIXTURES_DIR}")

set(KYCAP_RUN_TOOL ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/run_tool.cmake)
set(KYCAP_TOOL_WORK ${CMAKE_CURRENT_BINARY_DIR}/kycap_cli)

# kycap_cli_test(name ARGS ... EXIT code|nonzero [STDERR regex] [STDOUT regex] [RAW bytes]
#                [RAWNAME file] [SETUP script [SETUP_ARGS ...]] [CHECK script]
#                [ENV VAR=value...] [PNGS glob count WIDTHxHEIGHT dpi]...)
function(kycap_cli_test name)
  cmake_parse_arguments(T "" "EXIT;STDERR;STDOUT;RAW;RAWNAME;SETUP;CHECK" "ARGS;PNGS;ENV;SETUP_ARGS"
    ${ARGN})
  string(REPLACE ";" "|" args "${T_ARGS}")
  string(REPLACE ";" "|" setup_args "${T_SETUP_ARGS}")
  string(REPLACE ";" "|" pngs "${T_PNGS}")
  string(REPLACE ";" "|" env "${T_ENV}")
  add_test(NAME kycap.${name} COMMAND ${CMAKE_COMMAND}
    "-DTOOL=$<TARGET_FILE:kycap>" "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
    "-DWORK=${KYCAP_TOOL_WORK}/${name}" "-DARGS=${args}" "-DEXIT=${T_EXIT}"
    "-DSTDERR=${T_STDERR}" "-DSTDOUT=${T_STDOUT}" "-DRAW=${T_RAW}" "-DRAWNAME=${T_RAWNAME}"
    "-DSETUP=${T_SETUP}" "-DSETUP_ARGS=${setup_args}" "-DCHECK=${T_CHECK}" "-DENV=${env}"
    "-DPNGS=${pngs}"
    -P ${KYCAP_RUN_TOOL})
  set_tests_properties(kycap.${name} PROPERTIES TIMEOUT 120)
endfunction()

# Bad command lines: exit 2 and one line that says what is wrong.
kycap_cli_test(usage.no_command EXIT 2 STDERR "no command given")
kycap_cli_test(usage.unknown_command ARGS frobnicate EXIT 2 STDERR "unknown command 'frobnicate' \\(see 'kycap help'\\)")
# A typo: the nearest name, and the help of the command it was for.
kycap_cli_test(usage.command_typo ARGS captur --frames 2 EXIT 2
  STDERR "unknown command 'captur'; did you mean 'capture'\\? \\(see 'kycap help'\\)")
kycap_cli_test(usage.option_typo ARGS capture --frams 2 EXIT 2
  STDERR "unknown option '--frams' for capture; did you mean '--frames'\\? \\(see 'kycap help capture'\\)")
kycap_cli_test(usage.bad_frames ARGS capture --frames none EXIT 2 STDERR "--frames wants")
# Digits only: what strtol would also take is refused.
kycap_cli_test(usage.frames_space ARGS capture "--frames= 2" EXIT 2 STDERR "--frames wants a whole number from 1 to 100000, not ' 2'")
kycap_cli_test(usage.frames_plus ARGS capture --frames +2 EXIT 2 STDERR "not '\\+2'")
kycap_cli_test(usage.unknown_option ARGS capture --fast EXIT 2 STDERR "unknown option '--fast'")
kycap_cli_test(usage.correct_one_file ARGS correct only.raw EXIT 2 STDERR "two arguments")
kycap_cli_test(help ARGS help EXIT 0 STDOUT "usage: kycap <command>.*capture.*info.*correct")
# One command's help, either way round.
kycap_cli_test(help.capture ARGS help capture EXIT 0 STDOUT "^usage: kycap capture .*--frames N.*Numbering")
kycap_cli_test(help.capture_option ARGS capture --frames 2 --help EXIT 0 STDOUT "^usage: kycap capture .*--save-raw")
kycap_cli_test(help.correct_option ARGS correct -h EXIT 0
  STDOUT "^usage: kycap correct \\[--frame-at-end\\] \\[--raw\\] RAW OUT.png.*384 x 290.*--frame-at-end +RAW")

# correct: the frames people have, and a message that says what was found otherwise.
kycap_cli_test(correct.short_file ARGS correct in.raw out.png RAW 110975 EXIT 1
  STDERR "in.raw holds 110975 bytes, fewer than the 110976 of a raw 384 x 289 frame; correct takes a grey 8-bit PNG of 384 x 289")
kycap_cli_test(correct.sensor_rows ARGS correct in.raw out.png RAW 111360 EXIT 0
  STDOUT "\\(a raw 384 x 290 acquisition, its last 289 rows\\) into out.png" PNGS out.png 1 355x390 500)
# Any other length is only taken when the user says that the frame is at the file's end.
kycap_cli_test(correct.other_length ARGS correct in.raw out.png RAW 200000 EXIT 1
  STDERR "in.raw holds 200000 bytes; a raw frame is 110976 bytes .*, or 111360 with the sensor's leading row: if the last 110976 bytes of this file are the frame, say so with --frame-at-end"
  PNGS out.png 0 355x390 500)
kycap_cli_test(correct.frame_at_end ARGS correct --frame-at-end in.raw out.png RAW 200000 EXIT 0
  STDOUT "raw, 200000 bytes: the last 110976\\) into out.png" PNGS out.png 1 355x390 500)
# Files that are no frame at all, named by what they are, with the option too.
kycap_cli_test(correct.jpeg ARGS correct photo.jpg out.png SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/jpeg_here.cmake
  EXIT 1 STDERR "photo.jpg is a JPEG image, not a raw frame; correct takes raw 384 x 289 grey bytes or a grey 8-bit PNG; if it is a raw frame all the same, say so with --raw"
  PNGS out.png 0 355x390 500)
kycap_cli_test(correct.jpeg_frame_at_end ARGS correct photo.jpg out.png --frame-at-end
  SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/jpeg_here.cmake
  EXIT 1 STDERR "photo.jpg is a JPEG image, not a raw frame" PNGS out.png 0 355x390 500)
# A frame of that length whose first bytes look like a JPEG's, taken as what the user says.
kycap_cli_test(correct.jpeg_raw ARGS correct photo.jpg out.png --raw --frame-at-end
  SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/jpeg_here.cmake
  EXIT 0 STDOUT "raw, 200000 bytes: the last 110976\\) into out.png" PNGS out.png 1 355x390 500)
kycap_cli_test(correct.program ARGS correct $<TARGET_FILE_NAME:kycap> out.png --frame-at-end
  SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/kycap_here.cmake
  EXIT 1 STDERR "kycap(\\.exe)? is an? [A-Za-z]+ program or library( \\(PE\\))?, not a raw frame"
  PNGS out.png 0 355x390 500)
kycap_cli_test(correct.missing_file ARGS correct none.raw out.png EXIT 1 STDERR "cannot read none.raw")
kycap_cli_test(correct.frame ARGS correct in.raw out.png RAW 110976 EXIT 0
  STDOUT "into out.png \\(355 x 390, 500 dpi\\)" PNGS out.png 1 355x390 500)
# The output may not be the input, by any spelling.
kycap_cli_test(correct.same_file ARGS correct in.raw ./in.raw RAW 110976 EXIT 1
  STDERR "./in.raw is the input file in.raw; writing the PNG there would destroy the frame")
# Names outside the ANSI code page (on Windows; any name on Linux), printed as they are.
kycap_cli_test(correct.unicode_names ARGS correct кадр-指纹.raw отпечаток-指纹.png
  RAW 110976 RAWNAME кадр-指纹.raw ENV LC_ALL=C.UTF-8 EXIT 0
  STDOUT "corrected кадр-指纹.raw .* into отпечаток-指纹.png" PNGS отпечаток-指纹.png 1 355x390 500)
if(NOT WIN32)
  # Not regular files: refused at once, never read until memory runs out or a writer comes.
  kycap_cli_test(correct.device ARGS correct /dev/zero out.png EXIT 1
    STDERR "cannot read /dev/zero: it is a character device, not a regular file")
  kycap_cli_test(correct.fifo ARGS correct pipe out.png SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/make_fifo.cmake
    EXIT 1 STDERR "cannot read pipe: it is a FIFO, not a regular file")
endif()

# capture with the simulated reader: the timeline and N images of 355 x 390 at 500 dpi.
kycap_cli_test(capture.sim ARGS capture --reader sim --frames 3 --out shots --timeout 60 EXIT 0
  STDOUT "plugged +DPFP.*startCapture +Ok.*finger down.*image 1/3.*finger up.*image 3/3.*finalize +Ok.*3 images saved in shots"
  PNGS "shots/image-*.png" 3 355x390 500)
kycap_cli_test(capture.sim_raw ARGS capture --reader sim --save-raw --frames 2 --out shots
  --timeout 60 EXIT 0
  PNGS "shots/image-*.png" 2 355x390 500 "shots/raw-*.png" 2 384x289 0)
kycap_cli_test(capture.progress ARGS capture --reader sim --frames 10 --quiet --out shots
  --timeout 60 EXIT 0 STDOUT "progress +1/10 images.*progress +10/10 images")
kycap_cli_test(capture.unicode_out ARGS capture --reader sim --frames 2 --out снимки-指纹 --timeout 60
  ENV LC_ALL=C.UTF-8 EXIT 0 STDOUT "image 2/2 .*снимки-指纹.image-002.png.*2 images saved in снимки-指纹"
  PNGS "снимки-指纹/image-*.png" 2 355x390 500)

# Several captures into one folder at once (Linux, and Windows under Wine): none replaces
# another's images, each saves all of its own.
add_test(NAME kycap.capture.concurrent COMMAND bash
  ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/concurrent_capture.sh ${KYCAP_TOOL_WORK}/concurrent 3 10
  ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:kycap>)
set_tests_properties(kycap.capture.concurrent PROPERTIES TIMEOUT 180)

# The system's reader library: none is installed where the tests run, and kycap says so.
kycap_cli_test(capture.no_reader_library ARGS capture --reader system --timeout 2 EXIT 1
  STDERR "the plugin could not load the reader library .*dpFpFns")
kycap_cli_test(info ARGS info --reader sim EXIT 0
  STDOUT "name: +DPFP.*registration: +1 at load.*simulated: .*can be loaded")
# kycap_library_search(out folder): the environment setting that puts folder in the library
# search: LD_LIBRARY_PATH on Linux, PATH on Windows (which Wine starts from WINEPATH).
function(kycap_library_search out folder)
  if(WIN32)
    string(REPLACE "/" "\\" folder "Z:${folder}")
    set(${out} "WINEPATH=${folder}" PARENT_SCOPE)
  else()
    set(${out} "LD_LIBRARY_PATH=${folder}" PARENT_SCOPE)
  endif()
endfunction()

# A reader library found first that lacks functions: info names them and fails. On Windows the
# search never takes in the current folder, so the test's folder is named by its full path.
if(WIN32)
  kycap_library_search(partial_search "${KYCAP_TOOL_WORK}/info.partial_reader")
else()
  kycap_library_search(partial_search .)
endif()
kycap_cli_test(info.partial_reader ARGS info --reader system ENV ${partial_search}
  SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/built_library_into.cmake
  SETUP_ARGS test-only/sim-partial . EXIT 1
  STDOUT "system: +[^\n]*dpFpFns[^\n]* can be loaded, from [^\n]*, but lacks 11 of the 13 functions the plugin calls: FT_getNumDevices \\(cannot connect\\), FT_createContext \\(cannot connect\\), FT_disconnectDevice \\(cannot connect\\), FT_closeContext \\(cannot connect\\), FT_stopMonitoringDevice \\(cannot connect\\), FT_getDeviceList \\(cannot connect\\), FT_startMonitoringDevice \\(cannot connect\\), FT_getConnectedDeviceInfo \\(unplugging is not detected\\), FT_connectDevice \\(cannot connect\\), FT_setupUIlink \\(no live view\\), FT_acquireImage \\(cannot connect\\)\n"
  STDERR "no reader library for capture: .*lacks 11")
# A reader library that lacks only functions the plugin does without: info says what that
# costs, and the library serves for capture.
foreach(function setupUIlink getConnectedDeviceInfo)
  string(TOLOWER ${function} folder)
  kycap_library_search(search ${CMAKE_BINARY_DIR}/bin/test-only/sim-without-${folder})
  if(function STREQUAL "setupUIlink")
    set(cost "no live view")
  else()
    set(cost "unplugging is not detected")
  endif()
  kycap_cli_test(info.without_${function} ARGS info --reader system ENV ${search} EXIT 0
    STDOUT "system: +[^\n]*dpFpFns[^\n]* can be loaded, from [^\n]*, but lacks 1 of the 13 functions the plugin calls: FT_${function} \\(${cost}\\)\n")
endforeach()

# --app: the search of an application in another folder. Windows looks there first and finds
# the library that only that folder holds; Linux searches no application folder, and says so.
if(WIN32)
  kycap_cli_test(info.app_folder ARGS info --reader system --app app
    SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/built_library_into.cmake
    SETUP_ARGS simulator app EXIT 0
    STDOUT "application: +[^\n]*app \\(searched first, in place of kycap's folder\\)\n  system: +dpFpFns.dll can be loaded, from [^\n]*app.dpFpFns.dll\n")
else()
  kycap_cli_test(info.app_folder ARGS info --reader system --app app
    SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/built_library_into.cmake
    SETUP_ARGS simulator app EXIT 1
    STDOUT "application: +[^\n]*app \\(not searched on this system\\)\n  system: +libdpFpFns.so cannot be loaded")
endif()
# A recorder left in the application's folder is named for what it is.
if(WIN32)
  kycap_cli_test(info.app_folder_recorder ARGS info --reader system --app app
    SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/built_library_into.cmake
    SETUP_ARGS recorder app EXIT 0
    STDOUT "system: +dpFpFns.dll can be loaded, from [^\n]*app.dpFpFns.dll\n  note: +that dpFpFns.dll is kycap's recorder, not the reader maker's library\n")
endif()
kycap_cli_test(usage.info_app_missing ARGS info --app no-such-folder EXIT 2
  STDERR "--app wants the folder the application runs from; no-such-folder is no folder")

# KYCAP_TRACE: what the plugin decided, appended to a file. A reader library found nowhere:
# every place looked in and why each was passed over, and initialize's answer.
if(WIN32)
  set(trace_search "WINEPATH=relative\\bin") # no second entry: a ';' cannot pass through ENV
else()
  set(trace_search "LD_LIBRARY_PATH=relative/bin:/nowhere")
endif()
kycap_cli_test(trace.missing_library ARGS capture --reader system --timeout 2
  ENV KYCAP_TRACE=trace.log ${trace_search} EXIT 1
  SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/trace_here.cmake
  SETUP_ARGS "reader library search: [^\n]*: not here: passed over\n"
  "reader library search: relative.bin: not a full path: passed over\n"
  "initialize -> LibraryLoadFailed \\(-1\\): no reader library could be loaded\n"
  CHECK ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/trace_says.cmake)
# The simulated reader: the file loaded, every call of the connection attempt with its answer,
# the events delivered, finalize's wait.
kycap_cli_test(trace.simulated ARGS capture --reader sim --frames 1 --out shots
  ENV KYCAP_TRACE=trace.log DPSIM_AUTO_MS=150 EXIT 0
  SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/trace_here.cmake
  SETUP_ARGS "loaded [^\n]*dpFpFns[^\n]*, (file version [0-9.]+|no version resource)\n"
  "connection attempt:\n[^\n]*FT_init -> 0\n[^\n]*FT_getNumDevices -> 0, 1 devices\n[^\n]*FT_getDeviceList -> 0, an acquisition buffer of 111104 bytes\n[^\n]*FT_createContext -> 0, context [0-9]+\n[^\n]*FT_connectDevice -> 0\n[^\n]*FT_startMonitoringDevice -> 0\n[^\n]*FT_setupUIlink -> 0\n[^\n]*connection attempt connected the reader\n"
  "SensorPlugged \\(21\\) to the host\n"
  "FingerDown \\(11\\) to the host\n"
  "FT_terminate -> 0\n[^\n]*finalize: the worker ended after [0-9]+ ms\n"
  CHECK ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/trace_says.cmake)
# A trace that cannot be opened changes nothing for the host.
kycap_cli_test(trace.unwritable ARGS capture --reader sim --frames 1 --out shots
  ENV KYCAP_TRACE=no-such-folder/trace.log DPSIM_AUTO_MS=150 EXIT 0 STDOUT "initialize +Ok")
if(NOT WIN32)
  # debug: the system's debugger output, which is standard error on Linux.
  kycap_cli_test(trace.debug ARGS capture --reader sim --frames 1 --out shots
    ENV KYCAP_TRACE=debug DPSIM_AUTO_MS=150 EXIT 0
    STDERR "kycapdp thread [0-9]+: SensorPlugged \\(21\\) to the host")
endif()

# Full and read-only disks (small tmpfs mounts; skipped unless the tests run as root).
add_test(NAME kycap.disk_full COMMAND ${CMAKE_COMMAND}
  "-DTOOL=$<TARGET_FILE:kycap>" "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
  "-DWORK=${KYCAP_TOOL_WORK}/disk_full" -P ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/disk_full.cmake)
set_tests_properties(kycap.disk_full PROPERTIES TIMEOUT 180 SKIP_REGULAR_EXPRESSION "kycap-skip:"
  ENVIRONMENT "KYCAP_REAL_READER=$<TARGET_FILE:dpsim_reader>;DPSIM_AUTO_MS=50")

if(NOT WIN32)
  # Signals during a capture: reported as what they are, with the images saved so far kept.
  foreach(case "INT|130|stopped with Ctrl-C" "TERM|143|stopped by a termination request \\(SIGTERM\\)"
      "HUP|143|stopped: the terminal was closed \\(SIGHUP\\)")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 signal)
    list(GET case 1 code)
    list(GET case 2 says)
    add_test(NAME kycap.stop_${signal} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/stop_signal.sh
      $<TARGET_FILE:kycap> ${KYCAP_TOOL_WORK}/stop_${signal} ${signal} ${code} "${says}")
    set_tests_properties(kycap.stop_${signal} PROPERTIES TIMEOUT 120)
  endforeach()
endif()

# A second Ctrl-C (Linux, and Windows under Wine, which turns SIGINT into a console event).
add_test(NAME kycap.stop_INT_twice COMMAND bash
  ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/second_interrupt.sh ${KYCAP_TOOL_WORK}/stop_INT_twice
  ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:kycap>)
set_tests_properties(kycap.stop_INT_twice PROPERTIES TIMEOUT 180)

if(WIN32)
  # Console close, logoff and shutdown events (see the test for why it calls the handler).
  kycap_add_test(kycap_os_win32_test SOURCES kycap_test/os_win32_test.cpp LIBS kycap_tool)
  add_dependencies(kycap_os_win32_test kycap)
endif()

# kycap quality as a user runs it, and the quality figure on capture's and replay's timelines
# (docs/quality.md).
kycap_cli_test(quality.usage ARGS quality EXIT 2 STDERR "quality wants one or more image files")
kycap_cli_test(quality.usage_range ARGS quality --min-quality 101 in.raw EXIT 2
  STDERR "--min-quality wants a whole number from 0 to 100")
# A frame of one grey level all over: corrected first, then no finger on it.
kycap_cli_test(quality.raw_frame ARGS quality in.raw RAW 110976 EXIT 0
  STDOUT "^in.raw: quality 0; hints: no finger\n$")
kycap_cli_test(quality.below ARGS quality --min-quality 1 in.raw RAW 110976 EXIT 1
  STDOUT "^in.raw: quality 0; hints: no finger\n$" STDERR "^kycap: 1 of 1 file below quality 1\n$")
kycap_cli_test(quality.capture ARGS capture --reader sim --frames 2 --out shots --timeout 60
  --min-quality 50 EXIT 0
  STDOUT "image 1/2 .*image-001.png  quality [0-9]+; hints: ok\n.*image 2/2 .*2 images saved in shots\n"
  PNGS "shots/image-*.png" 2 355x390 500)
# A finger that never reaches the figure ends the capture at the time-out, saying so.
kycap_cli_test(quality.capture_never ARGS capture --reader sim --frames 2 --out shots --timeout 2
  --min-quality 100 EXIT 3
  STDERR "^kycap: no image reached quality 100 within 2 s after capture started; [0-9]+ below it, the last quality [0-9]+; hints: ok\n$"
  STDOUT "not kept .* below 100; hints: ok" PNGS "shots/image-*.png" 0 355x390 500)
# The recording's synthetic images all score below 90: each listed and why, none saved.
kycap_cli_test(quality.replay_below
  ARGS replay ${CMAKE_CURRENT_SOURCE_DIR}/recordings/sim-default-linux.kycaprec --out shots
  --min-quality 90 EXIT 0
  STDOUT "not kept +355 x 390, 500 dpi  quality [0-9]+ below 90; hints: [a-z].*not kept.*not kept.*0 images saved in shots; 3 images below quality 90 not kept"
  PNGS "shots/image-*.png" 0 355x390 500)
