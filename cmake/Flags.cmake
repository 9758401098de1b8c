# Compiler flags of the whole project, in one place.

# Floating-point policy: the image correction must give the same bytes on every target, so
# no build may fuse a multiply and an add, and the 32-bit build computes in SSE2 registers
# (never in x87's 80-bit registers). The kernel's own rules are written beside it in imaging/.
add_compile_options(-ffp-contract=off)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2 -mfpmath=sse)
endif()

if(WIN32)
  # Hosts may call in with a stack aligned to 4 bytes only.
  add_compile_options(-mstackrealign)
  # Self-contained modules: libgcc, libstdc++ and winpthreads are linked in, so that the
  # DLLs import only system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# Warnings for our own targets (not for third-party code such as GoogleTest).
add_library(kycap_warnings INTERFACE)
target_compile_options(kycap_warnings INTERFACE -Wall -Wextra -Werror)

# Sanitizer builds.
set(KYCAP_SANITIZE "" CACHE STRING "address (with undefined) or thread")
if(KYCAP_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(KYCAP_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
