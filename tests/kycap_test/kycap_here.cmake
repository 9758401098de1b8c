# SETUP for run_tool.cmake: a copy of the kycap program under test in WORK, under its own name.
file(COPY "${TOOL}" DESTINATION "${WORK}")
