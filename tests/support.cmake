# The test support's own libraries that only some tests link (tests/support/), and their tests.

# Counting and failing allocations, for the tests that link it (see AllocationHooks.h).
add_library(kycap_alloc_hooks STATIC support/AllocationHooks.cpp)
target_link_libraries(kycap_alloc_hooks PUBLIC kycap_includes PRIVATE kycap_warnings)

# Makes thread creation fail on purpose, where the platform allows it.
if(WIN32)
  add_library(kycap_thread_blocker STATIC support/ThreadStartBlocker_win32.cpp)
else()
  add_library(kycap_thread_blocker STATIC support/ThreadStartBlocker_posix.cpp)
endif()
target_link_libraries(kycap_thread_blocker PUBLIC kycap_includes Threads::Threads
  PRIVATE kycap_warnings)

# Sets the process's environment before the code under test reads it.
if(WIN32)
  add_library(kycap_test_environment STATIC support/Environment_win32.cpp)
else()
  add_library(kycap_test_environment STATIC support/Environment_posix.cpp)
endif()
target_link_libraries(kycap_test_environment PUBLIC kycap_includes PRIVATE kycap_warnings)

kycap_add_test(allocation_hooks_test SOURCES allocation_hooks_test.cpp LIBS kycap_alloc_hooks)
