# Recordings: the file format, the recording proxy and the simulator's replay mode.
target_sources(kycap_test_support PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/RecordingLibraries.cpp)
target_link_libraries(kycap_test_support PUBLIC kycap_recording)

kycap_add_test(recording_format_test SOURCES recording_format_test.cpp)
kycap_add_test(record_replay_test SOURCES record_replay_test.cpp LIBS kycap_harness SIM)
add_dependencies(record_replay_test kycap_recorder ${KYCAP_CAPTURE_SIMS})
