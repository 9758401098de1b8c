# The measures of image quality, their figure and hints, over the fixtures' real prints, the
# simulator's fingers and images made from them.
kycap_add_test(quality_test SOURCES quality_test.cpp quality/images.cpp
  LIBS kycap_quality kycap_tool_common dpsim_generator)
get_filename_component(KYCAP_QUALITY_FIXTURES_DIR ${CMAKE_SOURCE_DIR}/../shared/fixtures ABSOLUTE)
target_compile_definitions(quality_test PRIVATE KYCAP_FIXTURES_DIR="${KYCAP_QUALITY_FIXTURES_DIR}")

