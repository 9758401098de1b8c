# The project's documents: every relative link and anchor in its Markdown files leads somewhere
# in the source tree (the release archive's documents are checked in the archive itself, by
# package_check.sh).
add_test(NAME docs.links COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/doc_links.sh ${PROJECT_SOURCE_DIR})
