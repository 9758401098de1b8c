# The repository beside the code: its documents and its scripts.
# The project's documents: every relative link and anchor in its Markdown files leads somewhere
# in the source tree (the release archive's documents are checked in the archive itself, by
# package_check.sh).
add_test(NAME docs.links COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/doc_links.sh ${PROJECT_SOURCE_DIR})
# The build scripts' --help: help, not a build (package, demo, test).
add_test(NAME scripts.help COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts_help.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(scripts.help PROPERTIES TIMEOUT 120)
# scripts/test's tally: skipped tests counted apart, each with its reason.
add_test(NAME scripts.test_tally COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts_test_tally.sh
  ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/scripts_test_tally)
set_tests_properties(scripts.test_tally PROPERTIES TIMEOUT 120)
