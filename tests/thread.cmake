# The worker thread (thread/).
kycap_add_test(worker_thread_test SOURCES worker_thread_test.cpp
  LIBS kycap_thread kycap_thread_blocker)
