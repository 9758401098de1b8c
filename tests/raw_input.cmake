# The raw input check of kycap correct, a pure unit: file signatures and the lengths taken.
kycap_add_test(raw_input_test SOURCES raw_input_test.cpp LIBS kycap_tool_common)
# Real files of the formats refused: the kycap program beside the test, and the shared fixtures.
add_dependencies(raw_input_test kycap)
get_filename_component(KYCAP_RAW_FIXTURES_DIR ${CMAKE_SOURCE_DIR}/../shared/fixtures ABSOLUTE)
target_compile_definitions(raw_input_test PRIVATE KYCAP_FIXTURES_DIR="${KYCAP_RAW_FIXTURES_DIR}")
# The nearest name the tools suggest for a typo.
kycap_add_test(nearest_name_test SOURCES nearest_name_test.cpp LIBS kycap_tool_common)
