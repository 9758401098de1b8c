#!/usr/bin/env bash
# A long session: kycap record of FRAMES images (--no-images, the simulated reader at a fast
# cadence from the test's environment) holds no more memory at its end than early on, and
# kycap replay follows the recording to its end. Prints the memory figures (the process's
# resident set, which under Wine is the Windows process's).
#
#   long_session.sh KYCAP EMULATOR|"" WORK FRAMES [SANITIZER [PEAK_KB]]
#
# Replay and replay --list read the file as a stream: their peak resident set must stay
# within PEAK_KB, whatever FRAMES.
#
# With a sanitizer the figures are printed, not compared: its quarantine and shadow memory
# grow with every allocation made.
set -u
tool=$1 emulator=$2 work=$3 frames=$4 sanitizer=${5:-} limit=${6:-100000000}
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# An array, not a function: started in the background, $! is then kycap itself (or the Wine
# process it runs in), not a shell around it.
kycap=("$tool")
[ -n "$emulator" ] && kycap=("$emulator" "$tool")
pid=""
trap '[ -n "$pid" ] && kill -KILL $pid 2>/dev/null' EXIT # whatever ends the test
fail() { echo "$*"; for f in record.log record.err replay.log replay.err; do [ -f $f ] && { echo "-- $f:"; tail -n 5 $f; }; done; exit 1; }
rss() { sed -n 's/^VmRSS:[^0-9]*\([0-9]*\) kB/\1/p' /proc/$1/status 2>/dev/null; }
images() { grep -c 'image [0-9]*/' record.log; }

"${kycap[@]}" record --frames "$frames" --no-images --timeout 60 --out long.kycaprec >record.log 2>record.err &
pid=$!
early="" late=""
while kill -0 $pid 2>/dev/null; do
    n=$(images)
    [ -z "$early" ] && [ "$n" -ge $((frames / 10)) ] && early=$(rss $pid)
    [ "$n" -ge $((frames * 9 / 10)) ] && { late=$(rss $pid); break; }
    sleep 0.2
done
wait $pid
code=$?
[ $code -eq 0 ] || fail "record exit $code"
grep -q "image $frames/$frames" record.log || fail "not all $frames images recorded"
records=$(sed -n 's/^recording: \([0-9]*\) records written to long.kycaprec.*/\1/p' record.log | tr -d '\r')
[ -n "$records" ] || fail "no record count"
if [ -n "$early" ] && [ -n "$late" ]; then
    echo "memory: ${early} kB resident at image $((frames / 10)), ${late} kB at image $((frames * 9 / 10))"
    if [ -n "$sanitizer" ]; then
        echo "memory not compared: built with the $sanitizer sanitizer"
    else
        [ $((late - early)) -lt 8192 ] || fail "memory grew by $((late - early)) kB over the session"
    fi
else
    fail "no memory figures (early '$early', late '$late')"
fi

. "$(dirname "$0")/peak.sh"
peak "${kycap[@]}" replay long.kycaprec --out shots
mv peak.out replay.log && mv peak.err replay.err
[ $peak_code -eq 0 ] || fail "replay exit $peak_code"
replay_kb=$peak_kb
peak "${kycap[@]}" replay long.kycaprec --list
[ $peak_code -eq 0 ] || fail "replay --list exit $peak_code"
list_kb=$peak_kb
echo "peak memory: replay ${replay_kb} kB, replay --list ${list_kb} kB resident ($(stat -c %s long.kycaprec) bytes, $frames frames)"
[ "$replay_kb" -gt 0 ] && [ "$list_kb" -gt 0 ] || fail "no peak memory figures"
[ "$replay_kb" -le "$limit" ] && [ "$list_kb" -le "$limit" ] ||
    fail "replay's peak memory is over ${limit} kB"
grep -q "$frames images saved in shots" replay.log || fail "replay did not save $frames images"
grep -q "followed the recording to its end ($records records)" replay.log ||
    fail "replay did not follow the $records records to their end"
echo "ok: $frames images, $records records recorded and replayed; $(stat -c %s long.kycaprec) bytes"
