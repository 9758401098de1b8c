# The reader library binding (reader/): loading by count, and the functions bound from it.
kycap_add_test(pdll_test SOURCES pdll_test.cpp LIBS kycap_reader)
add_dependencies(pdll_test halvirn)

kycap_add_test(dpinter_test SOURCES dpinter_test.cpp LIBS kycap_reader SIM)
target_compile_definitions(dpinter_test PRIVATE KYCAP_PARTIAL_SIM="${KYCAP_PARTIAL_SIM}")
add_dependencies(dpinter_test ${KYCAP_SIM_TARGETS} dpsim_partial)
