# The plugin's opt-in trace (trace/), against files of its own in bin/.
kycap_add_test(trace_test SOURCES trace_test.cpp LIBS kycap_trace kycap_test_environment)
