# Image correction: the literal forms, the precomputed form against them, the floating-point
# environment and the digest that must match on every target.
set(KYCAP_IMAGING_TESTS coefficients turn warp_literal WarpPlan FrameCorrector fp_env)
foreach(unit ${KYCAP_IMAGING_TESTS})
  kycap_add_test(imaging_${unit}_test SOURCES imaging/${unit}_test.cpp LIBS kycap_imaging)
endforeach()
