#!/usr/bin/env bash
# scripts/test's count of a suite: a small CTest project with tests that pass, fail and skip
# (GoogleTest's way, with Windows line ends too, a script's exit code 77, a skip pattern, and
# one without a reason) must
# be tallied as passed, failed and skipped, never a skipped one as passed, with each skipped
# test's reason.
#
#   tests/scripts_test_tally.sh ROOT WORK_DIR
set -uo pipefail
root=$1
work=$2
rm -rf "$work" && mkdir -p "$work/src"
. "$root/scripts/lib.sh"

cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(tally NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo fine")
add_test(NAME fails COMMAND sh -c "exit 1")
add_test(NAME gtest_skip COMMAND sh -c "printf '%s\n' '[ RUN      ] A.B' 'a_test.cpp:12: Skipped' 'no fixtures at /nowhere' '[  SKIPPED ] A.B (0 ms)'")
set_tests_properties(gtest_skip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME script_skip COMMAND sh -c "echo 'SKIPPED: Xvfb is not installed'; exit 77")
set_tests_properties(script_skip PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME pattern_skip COMMAND sh -c "echo 'kycap-skip: no small file system here'")
set_tests_properties(pattern_skip PROPERTIES SKIP_REGULAR_EXPRESSION "kycap-skip:")
add_test(NAME crlf_skip COMMAND sh -c "printf 'c_test.cpp:9: Skipped\\r\\na Windows matter\\r\\n[  SKIPPED ] E.F (0 ms)\\r\\n'")
set_tests_properties(crlf_skip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME silent_skip COMMAND sh -c "printf '%s\n' 'b_test.cpp:3: Skipped' '[  SKIPPED ] C.D (0 ms)'")
set_tests_properties(silent_skip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
CMAKE
cmake -S "$work/src" -B "$work/build" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
(cd "$work/build" && ctest -j 2) >"$work/ctest.log" 2>&1

failures=0
failed() { echo "FAILED: $*"; failures=$((failures + 1)); }
tally=$(kycap_ctest_tally "$work/ctest.log" "$work/build/Testing/Temporary/LastTest.log" "$work/reasons")
[ "$tally" = "1 1 5 7" ] || failed "tally '$tally', wanted '1 1 5 7' (passed failed skipped total)"
while IFS= read -r want; do
    grep -qxF "$want" "$work/reasons" || failed "no line '$want' in: $(cat "$work/reasons")"
done <<EXPECTED
$(printf 'no fixtures at /nowhere\tgtest_skip')
$(printf 'Xvfb is not installed\tscript_skip')
$(printf 'no small file system here\tpattern_skip')
$(printf 'no reason given\tsilent_skip')
$(printf 'a Windows matter\tcrlf_skip')
EXPECTED
[ "$(wc -l <"$work/reasons")" -eq 5 ] || failed "reasons for other tests too: $(cat "$work/reasons")"

# No test run at all: no tally, so that scripts/test calls the suite empty.
echo "No tests were found!!!" >"$work/none.log"
[ -z "$(kycap_ctest_tally "$work/none.log" /dev/null "$work/none")" ] || failed "a tally for a run of no test"

[ "$failures" -eq 0 ] && echo "scripts/test tally: ok"
exit $((failures != 0))
