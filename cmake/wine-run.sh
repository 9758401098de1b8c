#!/usr/bin/env bash
# The tests' emulator for the Windows build: wine PROGRAM ARGS..., with its output held back
# while it runs when that output goes to a pipe.
#
# The first Wine program to start in a prefix also starts the Wine server and the prefix's
# system processes (services.exe, explorer.exe, ...), and those inherit the program's standard
# output and error. A runner that reads a pipe to its end (ctest, CMake's execute_process, a
# shell's $(...)) then waits for them, and they live as long as any other Wine program of the
# suite runs: a test that ended in a second took its whole time-out. So output bound for a pipe
# goes to files, copied to the pipe once the program has ended. Output into files or a terminal
# is left alone, and wine takes this script's place (the same process, for the test scripts that
# signal or measure the program they started).
set -u
bound_for_pipe() { [ -p "/dev/fd/$1" ] || [ -S "/dev/fd/$1" ]; }
if ! bound_for_pipe 1 && ! bound_for_pipe 2; then
    exec wine "$@"
fi
held=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 125
trap 'rm -rf "$held"' EXIT
wine "$@" >"$held/out" 2>"$held/err"
code=$?
cat "$held/out"
cat "$held/err" >&2
exit $code
