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
  STDOUT "biometric data.*plugged +DPFP.*image 2/2.*(in the recording).*finalize +Ok.*recording: [0-9]+ records written to session.kycaprec")
kycap_cli_test(record.no_images ARGS record --frames 1 --no-images --out session.kycaprec
  --timeout 60 EXIT 0 STDOUT "synthetic frames.*image 1/1.*records written")
set_tests_properties(kycap.record.sim kycap.record.no_images PROPERTIES
  ENVIRONMENT "KYCAP_REAL_READER=${KYCAP_RECORD_REAL};DPSIM_AUTO_MS=150")
set_tests_properties(kycap.record.sim PROPERTIES FIXTURES_SETUP kycap_recorded_session)
# What record wrote, replayed by another process.
kycap_cli_test(replay.recorded ARGS replay ${KYCAP_TOOL_WORK}/record.sim/session.kycaprec --out shots
  EXIT 0 STDOUT "2 images.*image 2/2.*followed the recording to its end"
  PNGS "shots/image-*.png" 2 355x390 500)
set_tests_properties(kycap.replay.recorded PROPERTIES FIXTURES_REQUIRED kycap_recorded_session)
kycap_cli_test(usage.replay_no_file ARGS replay --out shots EXIT 2
  STDERR "replay wants the recording file to replay")
kycap_cli_test(usage.record_bad_seconds ARGS record --seconds soon EXIT 2 STDERR "--seconds wants")
kycap_cli_test(help.overview_record ARGS help EXIT 0 STDOUT "  record .*  replay ")
kycap_cli_test(help.record ARGS help record EXIT 0
  STDOUT "usage: kycap record .*recorder.(lib)?dpFpFns.(so|dll) beside kycap.*biometric data.*--no-images")
kycap_cli_test(help.replay ARGS replay --help EXIT 0 STDOUT "usage: kycap replay FILE.*--list")
kycap_cli_test(record.no_real_library ARGS record --frames 1 EXIT 1
  STDERR "the recorder found no reader library to record: .*; install the reader maker's runtime first")
kycap_cli_test(replay.damaged ARGS replay in.raw RAW 64 EXIT 1
  STDERR "in.raw: at byte 0: not a kycap recording")
# A recording edited to count no device: the plugin ends the attempt where it had listed them.
kycap_cli_test(replay.diverging
  ARGS replay ${CMAKE_CURRENT_SOURCE_DIR}/recordings/diverging/no-device-counted.kycaprec --out shots
  EXIT 1 STDERR "left the recording: call 3 \\(FT_terminate\\) diverged from record 3 \\(FT_getDeviceList\\)")
kycap_cli_test(replay.list ARGS replay ${CMAKE_CURRENT_SOURCE_DIR}/recordings/sim-default-linux.kycaprec
  --list EXIT 0 STDOUT "records, 3 images \\(synthetic\\).* 1 +[0-9.]+ s  FT_init\\(\\) = 0x0.*FT_acquireImage")
# Record numbers right-aligned: the columns stay straight past record 9.
kycap_cli_test(replay.list_columns ARGS replay ${CMAKE_CURRENT_SOURCE_DIR}/recordings/sim-default-linux.kycaprec
  --list EXIT 0 STDOUT "\n   9      [0-9]\\.[0-9]+ s  [^\n]*\n  10      [0-9]\\.[0-9]+ s  ")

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
  SETUP ${CMAKE_CURRENT_SOURCE_DIR}/kycap_test/partial_reader_here.cmake EXIT 1
  STDERR "the recorder found no reader library to record")

# A recorded session in a process of its own (recording_session_probe): killed midway with
# SIGKILL at random moments, or made long to measure the recorder's memory and replayed.
add_executable(recording_session_probe recording_session_probe.cpp)
target_link_libraries(recording_session_probe PRIVATE kycap_platform kycap_includes kycap_warnings)
if(NOT WIN32)
  kycap_add_test(recording_stream_test SOURCES recording_stream_test_linux.cpp)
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

# The recorder's system services, in the test's process.
kycap_add_test(recording_system_test SOURCES recording_system_test.cpp LIBS kycap_recorder_session)
