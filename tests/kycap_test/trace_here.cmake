# SETUP for run_tool.cmake: a trace.log in WORK that holds one line already, which the trace
# must append to.
file(WRITE "${WORK}/trace.log" "an earlier session\n")
