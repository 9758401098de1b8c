# The MSVC-ABI host: built with clang in MSVC mode and lld-link against MinGW's import
# libraries, with no MSVC runtime, and run under Wine like the other Windows tests.
if(WIN32)
  find_program(KYCAP_CLANGXX NAMES clang++ clang++-14)
  find_program(KYCAP_LLD_LINK NAMES lld-link lld-link-14)
  if(KYCAP_CLANGXX AND KYCAP_LLD_LINK)
    set(src ${CMAKE_CURRENT_SOURCE_DIR}/msvc_host/msvc_host.cpp)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/msvc_host.obj)
    set(exe ${CMAKE_BINARY_DIR}/bin/kycap-msvc-host.exe)
    set(mingw_lib /usr/i686-w64-mingw32/lib)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${KYCAP_CLANGXX} --target=i686-pc-windows-msvc -ffreestanding -fno-exceptions
              -fno-rtti -fno-builtin -O1 -Wall -Werror -I${PROJECT_SOURCE_DIR} -c ${src} -o ${obj}
      DEPENDS ${src} ${PROJECT_SOURCE_DIR}/include/KyCaptureBase.h ${PROJECT_SOURCE_DIR}/sim/dpsim.h
      COMMENT "Compiling the MSVC-ABI host")
    add_custom_command(OUTPUT ${exe}
      COMMAND ${KYCAP_LLD_LINK} /nologo /entry:hostMain /subsystem:console /nodefaultlib
              /safeseh:no /out:${exe} ${obj} ${mingw_lib}/libkernel32.a ${mingw_lib}/libmsvcrt.a
      DEPENDS ${obj}
      COMMENT "Linking the MSVC-ABI host")
    add_custom_target(kycap_msvc_host ALL DEPENDS ${exe})
    add_test(NAME msvc_abi_host COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${exe}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(msvc_abi_host PROPERTIES TIMEOUT 120)
  else()
    message(WARNING "clang++ or lld-link missing: the MSVC-ABI host is not built")
  endif()
endif()
