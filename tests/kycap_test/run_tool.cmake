# Runs kycap once as a user would and checks what the user sees: the exit code, stderr (empty
# on success, exactly one line on failure), stdout, and the PNG files left behind.
#
# cmake -DTOOL=kycap -DEMULATOR=wine|"" -DWORK=dir -DARGS=a|b|c -DEXIT=n|nonzero
#       [-DSTDERR=regex] [-DSTDOUT=regex] [-DRAW=bytes] [-DRAWNAME=file]
#       [-DENV=VAR=value|...] [-DSETUP=script.cmake [-DSETUP_ARGS=a|b]] [-DCHECK=script.cmake]
#       [-DPNGS=glob|count|WIDTHxHEIGHT|dpi|...] -P run_tool.cmake
# RAW writes WORK/RAWNAME (default in.raw) of that many bytes first; SETUP is a script run
# after that, in WORK, which sees these variables (SETUP_ARGS are its own). ENV is set for the tool only. CHECK is a
# script run last, which also sees code, out, err and shown (the run, for messages). Paths in
# ARGS and PNGS are relative to WORK.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(NOT RAW STREQUAL "")
  if(RAWNAME STREQUAL "")
    set(RAWNAME in.raw)
  endif()
  string(REPEAT "A" ${RAW} bytes)
  file(WRITE "${WORK}/${RAWNAME}" "${bytes}")
endif()
if(SETUP)
  include("${SETUP}")
endif()

string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "|" ";" env "${ENV}")
set(command ${TOOL} ${args})
if(EMULATOR)
  set(command ${EMULATOR} ${command})
endif()
if(env)
  set(command ${CMAKE_COMMAND} -E env ${env} ${command})
endif()
execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE code
  OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
string(REPLACE "\r" "" out "${out}")
string(REPLACE "\r" "" err "${err}")
if(EMULATOR)
  # Wine's own diagnostics, when WINEDEBUG lets them through, are not kycap's output.
  string(REGEX REPLACE "[0-9a-f]+:(fixme|err|warn|trace):[^\n]*\n" "" err "${err}")
  # Nor are the wineserver's: the one server of the prefix writes to the stderr of whichever
  # test started it, about what any other test did (a path too long, say).
  string(REGEX REPLACE "(^|\n)wineserver: [^\n]*\n" "\\1" err "${err}")
endif()
# Nor are the plugin's trace lines (KYCAP_TRACE=debug writes them there on Linux), which only
# STDERR looks at.
set(traced "${err}")
string(REGEX REPLACE "[0-9:.]+ kycapdp thread [0-9]+: [^\n]*\n" "" err "${err}")
string(REPLACE ";" " " commandLine "${args}")
set(shown "kycap ${commandLine}\n-- exit: ${code}\n-- stdout:\n${out}-- stderr:\n${err}")

if(EXIT STREQUAL "nonzero")
  if(code EQUAL 0 OR NOT code MATCHES "^[0-9]+$")
    message(FATAL_ERROR "expected a non-zero exit\n${shown}")
  endif()
elseif(NOT code STREQUAL "${EXIT}")
  message(FATAL_ERROR "expected exit ${EXIT}\n${shown}")
endif()

# Failures say one line on stderr; success says nothing there.
string(REGEX MATCHALL "\n" newlines "${err}")
list(LENGTH newlines lines)
if(code EQUAL 0 AND NOT err STREQUAL "")
  message(FATAL_ERROR "expected nothing on stderr\n${shown}")
elseif(NOT code EQUAL 0 AND (NOT lines EQUAL 1 OR NOT err MATCHES "^kycap: [^\n]+\n$"))
  message(FATAL_ERROR "expected exactly one line 'kycap: ...' on stderr\n${shown}")
endif()
if(STDERR AND NOT traced MATCHES "${STDERR}")
  message(FATAL_ERROR "stderr does not match '${STDERR}'\n${shown}")
endif()
if(STDOUT AND NOT out MATCHES "${STDOUT}")
  message(FATAL_ERROR "stdout does not match '${STDOUT}'\n${shown}")
endif()

# An 8-bit grey PNG of the size given, with a pHYs chunk of dpi (in metres) or none for 0.
function(check_png file size dpi)
  file(READ "${file}" hex LIMIT 4096 HEX)
  string(SUBSTRING "${hex}" 0 16 signature)
  string(SUBSTRING "${hex}" 24 8 ihdr)
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT ihdr STREQUAL "49484452")
    message(FATAL_ERROR "${file} is not a PNG file")
  endif()
  string(SUBSTRING "${hex}" 32 8 w)
  string(SUBSTRING "${hex}" 40 8 h)
  string(SUBSTRING "${hex}" 48 4 depthAndColour)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  if(NOT "${w}x${h}" STREQUAL size OR NOT depthAndColour STREQUAL "0800")
    message(FATAL_ERROR "${file} is ${w}x${h} (depth, colour type ${depthAndColour}); expected ${size} 8-bit grey")
  endif()
  string(FIND "${hex}" "70485973" phys) # "pHYs"
  string(FIND "${hex}" "49444154" idat) # "IDAT"
  if(dpi EQUAL 0)
    if(NOT phys EQUAL -1)
      message(FATAL_ERROR "${file} records a resolution; none expected")
    endif()
    return()
  endif()
  if(phys EQUAL -1 OR phys GREATER idat)
    message(FATAL_ERROR "${file} records no resolution before its image data")
  endif()
  math(EXPR perMetre "(${dpi} * 10000 + 127) / 254")
  math(EXPR expected "${perMetre}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${expected}" 2 -1 expected)
  string(LENGTH "${expected}" digits)
  while(digits LESS 8)
    set(expected "0${expected}")
    math(EXPR digits "${digits} + 1")
  endwhile()
  math(EXPR at "${phys} + 8")
  string(SUBSTRING "${hex}" ${at} 18 body)
  string(TOLOWER "${expected}${expected}01" expected)
  if(NOT body STREQUAL expected)
    message(FATAL_ERROR "${file} records pHYs ${body}; expected ${expected} (${dpi} dpi)")
  endif()
endfunction()

string(REPLACE "|" ";" pngs "${PNGS}")
list(LENGTH pngs n)
set(i 0)
while(i LESS n)
  math(EXPR j1 "${i} + 1")
  math(EXPR j2 "${i} + 2")
  math(EXPR j3 "${i} + 3")
  list(GET pngs ${i} glob)
  list(GET pngs ${j1} count)
  list(GET pngs ${j2} size)
  list(GET pngs ${j3} dpi)
  file(GLOB found "${WORK}/${glob}")
  list(LENGTH found have)
  if(NOT have EQUAL count)
    message(FATAL_ERROR "${have} files match ${glob}; expected ${count}\n${shown}")
  endif()
  foreach(file ${found})
    check_png("${file}" "${size}" "${dpi}")
  endforeach()
  math(EXPR i "${i} + 4")
endwhile()

if(CHECK)
  include("${CHECK}")
endif()
