# kycap on a full disk and on a read-only one, with small tmpfs mounts: no cut-short image is
# left behind, an existing file keeps its content, a recording stops where the disk is full and
# reads to there, and an unwritable --out is found before the reader is touched. Needs root for mount; prints "kycap-skip:" and passes otherwise.
#
#   cmake -DTOOL=kycap -DEMULATOR=wine|"" -DWORK=dir -P disk_full.cmake

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message("kycap-skip: mounting a small tmpfs needs root")
  return()
endif()
foreach(mount full ro)
  execute_process(COMMAND umount "${WORK}/${mount}" OUTPUT_QUIET ERROR_QUIET)
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/full" "${WORK}/ro")
execute_process(COMMAND mount -t tmpfs -o size=64k tmpfs "${WORK}/full" RESULT_VARIABLE m1)
execute_process(COMMAND mount -t tmpfs -o size=64k,ro tmpfs "${WORK}/ro" RESULT_VARIABLE m2)
if(NOT m1 EQUAL 0 OR NOT m2 EQUAL 0)
  foreach(mount full ro)
    execute_process(COMMAND umount "${WORK}/${mount}" OUTPUT_QUIET ERROR_QUIET)
  endforeach()
  message("kycap-skip: cannot mount a tmpfs here")
  return()
endif()

# A frame of noise, whose corrected PNG is far larger than the room left; a good old image
# at the output path; and a filler that leaves the disk a few KiB.
string(RANDOM LENGTH 110976 frame)
file(WRITE "${WORK}/in.raw" "${frame}")
file(WRITE "${WORK}/full/out.png" "the good old image")
string(REPEAT "F" 57344 filler)
file(WRITE "${WORK}/full/filler" "${filler}")

set(problems "")
function(run_kycap)
  set(command ${TOOL} ${ARGN})
  if(EMULATOR)
    set(command ${EMULATOR} ${command})
  endif()
  execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE code
    OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
  string(REGEX REPLACE "[0-9a-f]+:(fixme|err|warn|trace):[^\n]*\n" "" err "${err}")
  set(code "${code}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
macro(problem what)
  string(APPEND problems "${what}\n  exit ${code}\n  stdout: ${out}\n  stderr: ${err}\n")
endmacro()
function(files_in folder result)
  file(GLOB names RELATIVE "${folder}" "${folder}/*" "${folder}/.*")
  list(SORT names)
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

# correct onto the full disk: fails, and the old image is untouched.
run_kycap(correct in.raw full/out.png)
if(NOT code EQUAL 1 OR NOT err MATCHES "^kycap: cannot write full.out.png: [^\n]+\n$")
  problem("correct on a full disk")
endif()
file(READ "${WORK}/full/out.png" kept)
if(NOT kept STREQUAL "the good old image")
  problem("correct replaced the old image on a full disk: ${kept}")
endif()
files_in("${WORK}/full" names)
if(NOT names STREQUAL "filler;out.png")
  problem("correct left files behind on a full disk: ${names}")
endif()

# capture onto the full disk: fails on the first image, leaves no part of it, and removes the
# folder it created.
run_kycap(capture --reader sim --frames 2 --out full/shots --timeout 60)
if(NOT code EQUAL 1 OR NOT err MATCHES "^kycap: cannot write full.shots.image-001.png: [^\n]+\n$")
  problem("capture on a full disk")
endif()
if(NOT out MATCHES "finalize +Ok")
  problem("capture on a full disk did not finalise the plugin")
endif()
files_in("${WORK}/full" names)
if(NOT names STREQUAL "filler;out.png")
  problem("capture left files behind on a full disk: ${names}")
endif()

# capture into a read-only folder: refused before initialize.
run_kycap(capture --reader sim --frames 1 --out ro --timeout 60)
if(NOT code EQUAL 1 OR NOT err MATCHES "^kycap: cannot write into the folder ro: [^\n]+\n$")
  problem("capture into a read-only folder")
endif()
if(out MATCHES "initialize")
  problem("the read-only folder was found only after initialize")
endif()

# record onto the full disk (the test's environment has the recorder record the simulated
# reader): the recording stops where the disk is full, record says so in its timeline and ends
# the capture there, not at --frames, and what was written reads as cut short.
run_kycap(record --frames 100 --no-images --out full/session.kycaprec --timeout 60)
if(NOT code EQUAL 1 OR NOT err MATCHES "^kycap: the recording stopped before the session: [^\n]+\n$"
    OR NOT out MATCHES "recording: full.session.kycaprec stopped early"
    OR NOT out MATCHES "stopped +the recording stopped before the session")
  problem("record on a full disk")
endif()
string(REGEX MATCHALL "image [0-9]+/100" captured "${out}")
list(LENGTH captured captured)
if(captured GREATER 50)
  problem("record went on capturing after the disk was full: ${captured} images")
endif()
message("record on the full disk: ${captured} of 100 images captured before it stopped")
if(NOT out MATCHES "finalize +Ok")
  problem("record on a full disk did not finalise the plugin")
endif()
run_kycap(replay full/session.kycaprec --list)
if(NOT code EQUAL 4 OR NOT err MATCHES "cut short at byte [0-9]+, after record [0-9]+")
  problem("the recording cut by the full disk does not read as cut short")
endif()

# record into a read-only folder: refused before the recorder is loaded.
run_kycap(record --frames 1 --out ro/session.kycaprec --timeout 60)
if(NOT code EQUAL 1 OR NOT err MATCHES "^kycap: cannot create ro.session.kycaprec: [^\n]+\n$")
  problem("record into a read-only folder")
endif()
if(out MATCHES "initialize")
  problem("the read-only folder was found only after initialize")
endif()

foreach(mount full ro)
  execute_process(COMMAND umount "${WORK}/${mount}")
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
