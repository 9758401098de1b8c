# zlib, for every deflate and inflate the programs do (the PNG files they write, the frames of
# a recording): Debian's zlib1g-dev natively, libz-mingw-w64-dev for the Windows build. There
# it is linked statically, so that the archive ships no zlib DLL beside the programs.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
