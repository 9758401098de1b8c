# Image correction: the literal forms, the precomputed form against them, the floating-point
# environment and the digest that must match on every target.
set(KYCAP_IMAGING_TESTS coefficients turn warp_literal WarpPlan FrameCorrector fp_env)
foreach(unit ${KYCAP_IMAGING_TESTS})
  kycap_add_test(imaging_${unit}_test SOURCES imaging/${unit}_test.cpp LIBS kycap_imaging)
endforeach()

# The corrector as the plugin runs it, with each kernel forced through KYCAP_KERNEL (a kernel
# the processor lacks falls back to the next slower one, which the test names). The names are
# the list's own, read from its entries X(kernel, "name", ...).
file(READ ${PROJECT_SOURCE_DIR}/imaging/warp_kernel_list.h kycap_kernel_list)
string(REGEX MATCHALL "X\\([A-Za-z0-9]+, \"[a-z0-9]+\"" kycap_kernel_entries "${kycap_kernel_list}")
set(kycap_kernel_names "")
foreach(entry ${kycap_kernel_entries})
  string(REGEX REPLACE ".*\"([a-z0-9]+)\"" "\\1" name "${entry}")
  list(APPEND kycap_kernel_names ${name})
endforeach()
if(NOT kycap_kernel_names)
  message(FATAL_ERROR "no kernels read from imaging/warp_kernel_list.h")
endif()
foreach(kernel ${kycap_kernel_names})
  add_test(NAME imaging_FrameCorrector_test.KYCAP_KERNEL=${kernel} COMMAND imaging_FrameCorrector_test
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(imaging_FrameCorrector_test.KYCAP_KERNEL=${kernel} PROPERTIES
    ENVIRONMENT "KYCAP_KERNEL=${kernel}" TIMEOUT 300)
endforeach()
