# cmake -DOBJDUMP=... -DDLL=... -P check_dll_tables.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
if(NOT dump MATCHES "file format pei-i386")
  message(FATAL_ERROR "not a PE32 i386 image")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed "DLL Name: KERNEL32.dll" "DLL Name: USER32.dll" "DLL Name: msvcrt.dll")
foreach(import ${imports})
  if(NOT import IN_LIST allowed)
    message(FATAL_ERROR "imports a non-system DLL: ${import}")
  endif()
endforeach()
message(STATUS "imports: ${imports}")

string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[^\n]*\n)*)" table "${dump}")
string(REGEX MATCHALL "\\] [^\n]+" exports "${CMAKE_MATCH_1}")
if(NOT exports STREQUAL "] getCapPlugins")
  message(FATAL_ERROR "exports must be exactly getCapPlugins, found: ${exports}")
endif()

# The version resource names the product (UTF-16 in the file).
file(READ ${DLL} bytes HEX)
set(needle "4b00790043006100700020004400500020006300610070007400750072006500") # "KyCap DP capture"
string(FIND "${bytes}" "${needle}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no version resource naming the product")
endif()
message(STATUS "export table, imports and version resource are as shipped")
