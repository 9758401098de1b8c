# stb, from Debian's libstb-dev (its folder holds nothing but stb's headers, so the cross build
# may use it too), for what zlib does not do: reading PNG files of every kind (kycap_stb, which
# the tools and the simulated reader link), and writing colour PNG and BMP files as other
# programs do (kycap_stb_write, for the tests and for measuring against the writer the tools
# used before). One copy per program, configured one way: PNG only, from memory only.
find_path(KYCAP_STB_INCLUDE_DIR stb_image_write.h PATHS /usr/include/stb NO_CMAKE_FIND_ROOT_PATH)
if(NOT KYCAP_STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb_image_write.h not found: install Debian's libstb-dev")
endif()

add_library(kycap_stb STATIC ${CMAKE_CURRENT_LIST_DIR}/stb/kycap_stb.cpp)
target_include_directories(kycap_stb SYSTEM PUBLIC ${KYCAP_STB_INCLUDE_DIR})
target_include_directories(kycap_stb PUBLIC ${CMAKE_CURRENT_LIST_DIR}/stb)

add_library(kycap_stb_write STATIC ${CMAKE_CURRENT_LIST_DIR}/stb/kycap_stb_write.cpp)
target_include_directories(kycap_stb_write SYSTEM PUBLIC ${KYCAP_STB_INCLUDE_DIR})
target_include_directories(kycap_stb_write PUBLIC ${CMAKE_CURRENT_LIST_DIR}/stb)
