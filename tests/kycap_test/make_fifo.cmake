# SETUP for run_tool.cmake: a FIFO named "pipe" in WORK, with no writer.
execute_process(COMMAND mkfifo "${WORK}/pipe" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkfifo failed")
endif()
