# Image correction: the literal forms, the precomputed form against them, the floating-point
# environment and the digest that must match on every target.
set(KYCAP_IMAGING_TESTS coefficients turn warp_literal WarpPlan FrameCorrector fp_env)
foreach(unit ${KYCAP_IMAGING_TESTS})
  kycap_add_test(imaging_${unit}_test SOURCES imaging/${unit}_test.cpp LIBS kycap_imaging)
endforeach()

# The corrector as the plugin runs it, with each kernel forced through KYCAP_KERNEL (a kernel
# the processor lacks falls back to the next slower one, which the test names).
foreach(kernel plain sse2 sse41 avx2 avx512)
  add_test(NAME imaging_FrameCorrector_test.KYCAP_KERNEL=${kernel} COMMAND imaging_FrameCorrector_test
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(imaging_FrameCorrector_test.KYCAP_KERNEL=${kernel} PROPERTIES
    ENVIRONMENT "KYCAP_KERNEL=${kernel}" TIMEOUT 300)
endforeach()
