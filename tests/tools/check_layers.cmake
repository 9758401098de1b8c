# cmake -DROOT=<source dir> -P check_layers.cmake
# The layering the build relies on, checked on the sources: the lower layers (reader/, thread/,
# imaging/, platform/, geometry/, trace/) include nothing from the layers above them (plugin/,
# capture/, host/, sim/), host/common/ includes no tool and no tool another, the programs' OS library (os/)
# stands on platform/ alone and the plugin's layers neither include it nor link it, the public
# header includes nothing of ours, and no #ifdef on the OS stands outside platform/ and the
# public header (build files choose OS-specific sources instead).
cmake_minimum_required(VERSION 3.25)
set(failures "")

# Appends "  FILE SAYS: LINE" to failures for every #include of a path that matches folders.
function(refuse_includes files folders says)
  foreach(file ${files})
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${folders})/")
    foreach(line ${lines})
      string(APPEND failures "  ${file} ${says}: ${line}\n")
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE lower RELATIVE ${ROOT}
  ${ROOT}/reader/*.h ${ROOT}/reader/*.cpp ${ROOT}/thread/*.h ${ROOT}/thread/*.cpp
  ${ROOT}/imaging/*.h ${ROOT}/imaging/*.cpp ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp
  ${ROOT}/geometry/*.h ${ROOT}/trace/*.h ${ROOT}/trace/*.cpp)
refuse_includes("${lower}" "plugin|capture|host|sim|include" "reaches up")

# The OS library serves the programs around the plugin and knows none of them; the plugin
# reaches the system through platform/ only.
file(GLOB_RECURSE os_files RELATIVE ${ROOT} ${ROOT}/os/*.h ${ROOT}/os/*.cpp)
refuse_includes("${os_files}" "plugin|capture|reader|thread|imaging|host|sim|recording|bench|tests|include"
  "reaches beyond platform/")
file(GLOB_RECURSE plugin_files RELATIVE ${ROOT}
  ${ROOT}/plugin/*.h ${ROOT}/plugin/*.cpp ${ROOT}/capture/*.h ${ROOT}/capture/*.cpp
  ${ROOT}/include/*.h)
refuse_includes("${plugin_files};${lower}" "os" "is the plugin's and uses the programs' OS library")
foreach(folder plugin capture reader thread imaging platform)
  file(STRINGS ${ROOT}/${folder}/CMakeLists.txt lines REGEX "kycap_os([^_a-z]|$)")
  foreach(line ${lines})
    string(APPEND failures "  ${folder}/CMakeLists.txt links the programs' OS library: ${line}\n")
  endforeach()
endforeach()

# The tools' shared code serves both tools and includes neither; the tools include each other
# not at all.
# The quality measures stand on the correction alone, so that any tool or measuring program can
# take them.
foreach(rule "common|kycap|view|sheet" "kycap|view|sheet" "view|kycap|sheet" "sheet|kycap|view"
        "quality|common|kycap|view|sheet")
  string(REPLACE "|" ";" rule "${rule}")
  list(POP_FRONT rule folder)
  list(JOIN rule "|host/" others)
  file(GLOB_RECURSE tool_files RELATIVE ${ROOT} ${ROOT}/host/${folder}/*.h ${ROOT}/host/${folder}/*.cpp)
  refuse_includes("${tool_files}" "host/${others}" "reaches into another tool")
endforeach()

file(STRINGS ${ROOT}/include/KyCaptureBase.h lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
foreach(line ${lines})
  string(APPEND failures "  include/KyCaptureBase.h includes a file of ours: ${line}\n")
endforeach()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.c ${ROOT}/*.cpp)
foreach(file ${sources})
  if(file MATCHES "^(build|platform|include)/")
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__MINGW32__|__linux__)")
  foreach(line ${lines})
    string(APPEND failures "  ${file} asks for the OS outside platform/: ${line}\n")
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "the layering does not hold:\n${failures}")
endif()
message(STATUS "layers hold: nothing below capture/ includes it or plugin/, host/common/ and each tool include no tool, os/ stands on platform/ and the plugin uses none of it, the public header stands alone, OS checks stay in platform/")
