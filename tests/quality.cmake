# The measures of image quality, their figure and hints, over the fixtures' real prints, the
# simulator's fingers and images made from them.
kycap_add_test(quality_test SOURCES quality_test.cpp quality/images.cpp
  LIBS kycap_quality kycap_tool_common dpsim_generator)
get_filename_component(KYCAP_QUALITY_FIXTURES_DIR ${CMAKE_SOURCE_DIR}/../shared/fixtures ABSOLUTE)
target_compile_definitions(quality_test PRIVATE KYCAP_FIXTURES_DIR="${KYCAP_QUALITY_FIXTURES_DIR}")

# kycap quality in-process: the files it takes, its lines and its exit codes.
kycap_add_test(kycap_quality_test SOURCES kycap_quality_test.cpp quality/images.cpp
  LIBS kycap_tool dpsim_generator)
target_compile_definitions(kycap_quality_test PRIVATE
  KYCAP_FIXTURES_DIR="${KYCAP_QUALITY_FIXTURES_DIR}")

# The same as a user runs it, and the figure on capture's and replay's timelines.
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
