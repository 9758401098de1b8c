# Recordings: the file format, the recording proxy and the simulator's replay mode.
target_sources(kycap_test_support PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/RecordingLibraries.cpp)
target_link_libraries(kycap_test_support PUBLIC kycap_recording)

kycap_add_test(recording_format_test SOURCES recording_format_test.cpp)
kycap_add_test(record_replay_test SOURCES record_replay_test.cpp LIBS kycap_harness SIM)
add_dependencies(record_replay_test kycap_recorder ${KYCAP_CAPTURE_SIMS})

# kycap record and kycap replay as a user runs them. The recorder records the simulated reader
# here, named as the real library; the simulator's automatic finger plays the user.
set(KYCAP_RECORD_REAL "$<TARGET_FILE:dpsim_reader>")
kycap_cli_test(record.sim ARGS record --frames 2 --out session.kycaprec --timeout 60 EXIT 0
  STDOUT "biometric data.*reader library: [^\n]*dpFpFns[^\n]*, as KYCAP_REAL_READER names it, through the recorder.*plugged +DPFP.*image 2/2.*(in the recording).*finalize +Ok.*recording: [0-9]+ records written to session.kycaprec"
  CHECK ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/recording_reads.cmake)
kycap_cli_test(record.no_images ARGS record --frames 1 --no-images --out session.kycaprec
  --timeout 60 EXIT 0 STDOUT "synthetic frames.*image 1/1.*records written")
set_tests_properties(kycap.record.sim kycap.record.no_images PROPERTIES
  ENVIRONMENT "KYCAP_REAL_READER=${KYCAP_RECORD_REAL};DPSIM_AUTO_MS=150")
set_tests_properties(kycap.record.sim PROPERTIES FIXTURES_SETUP kycap_recorded_session)
# record's --out, settled before the reader is touched: a recording that is there is never
# overwritten, and a folder gets one inside. Cases: name|--out|what stdout says.
foreach(case
    "taken|taken.kycaprec|taken.kycaprec exists already; recording to taken-3.kycaprec.*records written to taken-3.kycaprec\n"
    "folder|sessions|sessions.recording.kycaprec exists already; recording to sessions.recording-2.kycaprec.*records written to sessions.recording-2.kycaprec\n"
    "new_folder|fresh/|records written to fresh.recording.kycaprec\n"
    "new_parents|a/b/s.kycaprec|records written to a.b.s.kycaprec\n")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 out)
  list(GET case 2 says)
  kycap_cli_test(record.out_${name} ARGS record --frames 1 --no-images --out ${out} --timeout 60
    SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/recordings_here.cmake
    CHECK ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/recorded_beside.cmake EXIT 0 STDOUT "${says}")
  set_tests_properties(kycap.record.out_${name} PROPERTIES
    ENVIRONMENT "KYCAP_REAL_READER=${KYCAP_RECORD_REAL};DPSIM_AUTO_MS=50")
endforeach()
# A --out that cannot be written fails before anything is loaded (here no reader library could
# be), and leaves nothing behind.
kycap_cli_test(record.out_unwritable ARGS record --frames 1 --out in.raw/s.kycaprec
  SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/recordings_here.cmake
  CHECK ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/recorded_beside.cmake EXIT 1
  STDERR "cannot create the folder in.raw: a file of that name is in the way")
# What record wrote, replayed by another process. A slow run may have recorded a third image,
# one whose handling was under way when record stopped capture; the replay delivers it too.
kycap_cli_test(replay.recorded ARGS replay ${KYCAP_TOOL_WORK}/record.sim/session.kycaprec --out shots
  EXIT 0 STDOUT "records, [23] images.*image 2/[23] .*followed the recording to its end"
  PNGS "shots/image-00[12].png" 2 355x390 500)
set_tests_properties(kycap.replay.recorded PROPERTIES FIXTURES_REQUIRED kycap_recorded_session)
# A session in which no finger came: its faithful replay is no failure, and waits as long as
# the session did unless --timeout says otherwise.
kycap_cli_test(record.no_finger ARGS record --seconds 3 --out idle.kycaprec EXIT 0
  STDOUT "startCapture +Ok.*finalize +Ok.*records written to idle.kycaprec")
set_tests_properties(kycap.record.no_finger PROPERTIES ENVIRONMENT "KYCAP_REAL_READER=${KYCAP_RECORD_REAL}"
  FIXTURES_SETUP kycap_idle_session)
kycap_cli_test(replay.no_finger ARGS replay ${KYCAP_TOOL_WORK}/record.no_finger/idle.kycaprec
  --out shots EXIT 0 STDOUT "0 images saved in shots.*followed the recording to its end")
kycap_cli_test(replay.no_finger_timeout ARGS replay ${KYCAP_TOOL_WORK}/record.no_finger/idle.kycaprec
  --timeout 1 EXIT 3 STDERR "no image within 1 s after capture started")
set_tests_properties(kycap.replay.no_finger kycap.replay.no_finger_timeout PROPERTIES
  FIXTURES_REQUIRED kycap_idle_session)
kycap_cli_test(usage.replay_no_file ARGS replay --out shots EXIT 2
  STDERR "replay wants the recording file to replay")
kycap_cli_test(usage.record_bad_seconds ARGS record --seconds soon EXIT 2 STDERR "--seconds wants")
kycap_cli_test(help.overview_record ARGS help EXIT 0 STDOUT "  record .*  replay ")
kycap_cli_test(help.record ARGS help record EXIT 0
  STDOUT "usage: kycap record .*recorder.(lib)?dpFpFns.(so|dll) beside kycap.*biometric data.*--no-images")
kycap_cli_test(help.replay ARGS replay --help EXIT 0 STDOUT "usage: kycap replay FILE.*--list")
# Without a reader library nothing is recorded, and no file is left.
kycap_cli_test(record.no_real_library ARGS record --frames 1 EXIT 1
  STDERR "the recorder found no reader library to record: .*; install the reader maker's runtime first"
  CHECK ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/no_recording_left.cmake)
kycap_cli_test(replay.damaged ARGS replay in.raw RAW 64 EXIT 1
  STDERR "in.raw: at byte 0: not a kycap recording")
if(NOT WIN32)
  # Read as a stream, a recording must still be a regular file: a FIFO would hold replay at the
  # open until a writer came, a device feed it bytes without end.
  kycap_cli_test(replay.fifo ARGS replay pipe --list
    SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/make_fifo.cmake EXIT 1
    STDERR "cannot read pipe: it is not a regular file")
  kycap_cli_test(replay.device ARGS replay /dev/zero EXIT 1
    STDERR "cannot read /dev/zero: it is not a regular file")
endif()
# A recording edited to count no device: the plugin ends the attempt where it had listed them.
kycap_cli_test(replay.diverging
  ARGS replay ${CMAKE_CURRENT_SOURCE_DIR}/recordings/diverging/no-device-counted.kycaprec --out shots
  EXIT 1 STDERR "left the recording: call 3 \\(FT_terminate\\) diverged from record 3 \\(FT_getDeviceList\\)")
kycap_cli_test(replay.list ARGS replay ${CMAKE_CURRENT_SOURCE_DIR}/recordings/sim-default-linux.kycaprec
  --list EXIT 0 STDOUT "records, 3 images \\(synthetic\\).* 1 +[0-9.]+ s  FT_init\\(\\) = 0x0.*FT_acquireImage")
# Record numbers right-aligned: the columns stay straight past record 9.
kycap_cli_test(replay.list_columns ARGS replay ${CMAKE_CURRENT_SOURCE_DIR}/recordings/sim-default-linux.kycaprec
  --list EXIT 0 STDOUT "\n   9      [0-9]\\.[0-9]+ s  [^\n]*\n  10      [0-9]\\.[0-9]+ s  ")

# Recordings as users and attackers could hand them over, made by craft_recording from a good
# one. Each reads, lists and replays as far as it is sound, prints nothing a terminal would act
# on, and ends in time.
add_executable(craft_recording probes/craft_recording.cpp)
target_link_libraries(craft_recording PRIVATE kycap_recording kycap_warnings)
set_target_properties(craft_recording PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only)
set(KYCAP_GOOD_RECORDING ${CMAKE_CURRENT_SOURCE_DIR}/recordings/sim-default-linux.kycaprec)
set(KYCAP_CRAFTED SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/crafted_recording.cmake SETUP_ARGS
  ${KYCAP_GOOD_RECORDING})
# Cut short in the block after record 20 (a recorder killed while writing it): listed and
# replayed to there, with exit 4 and where it was cut.
kycap_cli_test(replay.cut_short_list ARGS replay crafted.kycaprec --list ${KYCAP_CRAFTED} cut 20
  EXIT 4 STDOUT "20 records, 2 images \\(synthetic\\), cut short at byte [0-9]+, after record 20\n.*\n  20 [^\n]*signal slot 2\n$"
  STDERR "^kycap: crafted.kycaprec is cut short at byte [0-9]+, after record 20 .*; listed to there\n$")
kycap_cli_test(replay.cut_short ARGS replay crafted.kycaprec --out shots ${KYCAP_CRAFTED} cut 20
  EXIT 4 STDOUT "image 2/2.*finalize +Ok.*followed the recording to where it is cut short \\(20 records\\)"
  STDERR "cut short at byte [0-9]+, after record 20 .*; replayed to there"
  PNGS "shots/image-*.png" 2 355x390 500)
# Texts of the header with escape codes (ESC c resets a terminal) and line ends: shown escaped.
kycap_cli_test(replay.header_controls ARGS replay crafted.kycaprec --list
  ${KYCAP_CRAFTED} header "kycap \\ec\\rkycap: forged\\n!" EXIT 0
  STDOUT "recorded in kycap \\\\x1Bc\\\\x0Dkycap: forged\\\\x0A! with [^\n]* on kycap \\\\x1B")
# A day of silence before the finger: the time-out still ends the replay.
kycap_cli_test(replay.day_long_gap ARGS replay crafted.kycaprec --timeout 3 ${KYCAP_CRAFTED} gap 11 86400000000
  EXIT 3 STDERR "no image within 3 s after capture started")
# Acquisitions that report more bytes than their records hold: a divergence, never an image.
kycap_cli_test(replay.long_acquisition ARGS replay crafted.kycaprec --out shots
  ${KYCAP_CRAFTED} long-acquisition EXIT 1
  STDERR "left the recording: .*FT_acquireImage.* acquires 111104 bytes, the recording holds 55552 of them"
  PNGS "shots/image-*.png" 0 355x390 500)

# Resident memory a replay or a listing may take, whatever the file's length: a window of
# records and a few frames (Wine's own share comes on top in the 32-bit build). Sanitizers'
# shadow memory and quarantine grow with what is allocated: figures printed, not compared.
if(KYCAP_SANITIZE)
  set(KYCAP_REPLAY_PEAK_KB 100000000)
elseif(CMAKE_CROSSCOMPILING_EMULATOR)
  set(KYCAP_REPLAY_PEAK_KB 65536)
else()
  set(KYCAP_REPLAY_PEAK_KB 49152)
endif()
add_test(NAME kycap.replay.outputs_add_up COMMAND bash
  ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/outputs_add_up.sh $<TARGET_FILE:kycap>
  "${CMAKE_CROSSCOMPILING_EMULATOR}" $<TARGET_FILE:craft_recording> ${KYCAP_GOOD_RECORDING}
  ${KYCAP_TOOL_WORK}/replay.outputs_add_up ${KYCAP_REPLAY_PEAK_KB})
set_tests_properties(kycap.replay.outputs_add_up PROPERTIES TIMEOUT 300)

# A recording killed at any moment leaves a file that reads up to its last whole block.
add_test(NAME kycap.record.killed COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/kill_recording.sh
  $<TARGET_FILE:kycap> "${CMAKE_CROSSCOMPILING_EMULATOR}" ${KYCAP_TOOL_WORK}/record.killed 8)
set_tests_properties(kycap.record.killed PROPERTIES TIMEOUT 300
  ENVIRONMENT "KYCAP_REAL_READER=${KYCAP_RECORD_REAL};DPSIM_AUTO_MS=20")
# A long session records in flat memory and replays to its end. The replaying host must keep
# up with the recorded touches, saving each image, and stop before the touch after the last,
# as the recorded one did: the simulated reader's finger comes every 20 ms, a pace that even a
# loaded machine under Wine saves images at. A sanitizer's build, many times slower (saving one
# image takes it up to a tenth of a second), gets a twentieth of the images every 200 ms.
if(KYCAP_SANITIZE)
  set(KYCAP_LONG_SESSION 100)
  set(KYCAP_LONG_CADENCE 200)
else()
  set(KYCAP_LONG_SESSION 2000)
  set(KYCAP_LONG_CADENCE 20)
endif()
add_test(NAME kycap.record.long_session COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/long_session.sh
  $<TARGET_FILE:kycap> "${CMAKE_CROSSCOMPILING_EMULATOR}" ${KYCAP_TOOL_WORK}/record.long_session
  ${KYCAP_LONG_SESSION} "${KYCAP_SANITIZE}" ${KYCAP_REPLAY_PEAK_KB})
set_tests_properties(kycap.record.long_session PROPERTIES TIMEOUT 300
  ENVIRONMENT "KYCAP_REAL_READER=${KYCAP_RECORD_REAL};DPSIM_AUTO_MS=${KYCAP_LONG_CADENCE}")
if(NOT WIN32)
  add_test(NAME kycap.replay.stop_INT COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/stop_replay.sh
    $<TARGET_FILE:kycap> $<TARGET_FILE:craft_recording> ${KYCAP_GOOD_RECORDING}
    ${KYCAP_TOOL_WORK}/replay.stop_INT)
  set_tests_properties(kycap.replay.stop_INT PROPERTIES TIMEOUT 120)
endif()

# Every recording under tests/recordings is replayed, by both builds whichever made it: a
# recording a user sends becomes a test by adding the file.
file(GLOB KYCAP_RECORDINGS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/recordings/*.kycaprec)
foreach(recording ${KYCAP_RECORDINGS})
  get_filename_component(name ${recording} NAME_WE)
  kycap_cli_test(replay.recordings.${name} ARGS replay ${recording} --out shots EXIT 0
    STDOUT "followed the recording to its end")
endforeach()

# The proxy in front of a real library that lacks most functions (in a process of its own: the
# proxy loads its real library once per process).
kycap_add_test(recording_proxy_test SOURCES recording_proxy_test.cpp LIBS kycap_alloc_hooks)
target_compile_definitions(recording_proxy_test PRIVATE KYCAP_PARTIAL_SIM="${KYCAP_PARTIAL_SIM}")
add_dependencies(recording_proxy_test kycap_recorder dpsim_partial)

# The recorder searches for the real library as the plugin does: one planted in the current
# folder only is not what it records from.
kycap_cli_test(record.planted_in_current_folder ARGS record --frames 1 --timeout 5
  SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/built_library_into.cmake
  SETUP_ARGS test-only/sim-partial . EXIT 1
  STDERR "the recorder found no reader library to record")

# A recorded session in a process of its own (recording_session_probe): killed midway with
# SIGKILL at random moments, or made long to measure the recorder's memory and replayed.
add_executable(recording_session_probe probes/recording_session_probe.cpp)
target_link_libraries(recording_session_probe PRIVATE kycap_platform kycap_includes kycap_warnings)
if(NOT WIN32)
  kycap_add_test(recording_stream_test SOURCES recording_stream_posix_test.cpp)
  target_compile_definitions(recording_stream_test PRIVATE
    KYCAP_SESSION_PROBE="$<TARGET_FILE:recording_session_probe>"
    KYCAP_RECORDER="$<TARGET_FILE:kycap_recorder>" KYCAP_SIM_READER="$<TARGET_FILE:dpsim_reader>"
    KYCAP_SANITIZE="${KYCAP_SANITIZE}")
  add_dependencies(recording_stream_test recording_session_probe kycap_recorder dpsim_reader)
endif()

# KYCAP_REAL_READER must name the library itself, by full path.
kycap_cli_test(record.real_reader_folder ARGS record --frames 1 --timeout 5 EXIT 1
  STDERR "KYCAP_REAL_READER names the folder .*; give the full path of the reader library in it")
kycap_cli_test(record.real_reader_relative ARGS record --frames 1 --timeout 5 EXIT 1
  STDERR "KYCAP_REAL_READER is the relative path simulator.*; give the reader library's full path")
set_tests_properties(kycap.record.real_reader_folder PROPERTIES
  ENVIRONMENT "KYCAP_REAL_READER=${CMAKE_BINARY_DIR}/bin")
set_tests_properties(kycap.record.real_reader_relative PROPERTIES
  ENVIRONMENT "KYCAP_REAL_READER=simulator/${CMAKE_SHARED_LIBRARY_PREFIX}dpFpFns${CMAKE_SHARED_LIBRARY_SUFFIX}")

# The recorder's relay thread, in the test's process (the failed waits are this process's).
kycap_add_test(recording_relay_test SOURCES recording_relay_test.cpp LIBS kycap_recorder_session)

# The recorder skips itself when the path it is given is another spelling of its own file.
if(WIN32)
  set(KYCAP_SHORT_NAME support/ShortName_win32.cpp)
else()
  set(KYCAP_SHORT_NAME support/ShortName_posix.cpp)
endif()
kycap_add_test(recording_self_skip_test SOURCES recording_self_skip_test.cpp ${KYCAP_SHORT_NAME})
add_dependencies(recording_self_skip_test kycap_recorder)

# Recording inside an integrator's application: the recorder in the application's folder and
# KYCAP_RECORD set; the application (app_host) is not kycap, and its sessions replay with kycap.
add_executable(app_host probes/app_host.cpp)
target_link_libraries(app_host PRIVATE kycap_platform kycap_includes kycap_warnings)
target_compile_definitions(app_host PRIVATE KYCAP_PLUGIN_FILE="$<TARGET_FILE_NAME:kycapdp>")
set_target_properties(app_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only)
add_dependencies(app_host kycapdp halvirn kycap_recorder dpsim_reader kycap)
add_test(NAME kycap.record.in_application COMMAND bash
  ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/in_app_record.sh $<TARGET_FILE:kycap>
  "${CMAKE_CROSSCOMPILING_EMULATOR}" ${CMAKE_BINARY_DIR}/bin ${KYCAP_TOOL_WORK}/record.in_application
  $<TARGET_FILE:app_host> $<TARGET_FILE:halvirn> $<TARGET_FILE:kycapdp> $<TARGET_FILE:kycap_recorder>)
set_tests_properties(kycap.record.in_application PROPERTIES TIMEOUT 300
  ENVIRONMENT "KYCAP_REAL_READER=${KYCAP_RECORD_REAL};DPSIM_AUTO_MS=150")
