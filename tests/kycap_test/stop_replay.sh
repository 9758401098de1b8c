#!/usr/bin/env bash
# Ctrl-C ends a replay at once, also one that waits for a signal a day away: the exit code and
# the one line on stderr say so, and the plugin is finalised.
#
#   stop_replay.sh KYCAP CRAFT_RECORDING RECORDING WORK
set -u
tool=$1 craft=$2 recording=$3 work=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$craft" "$recording" day.kycaprec gap 11 86400000000 || exit 1
"$tool" replay day.kycaprec --out shots >out.log 2>err.log &
pid=$!
for _ in $(seq 600); do
    grep -q startCapture out.log && break
    sleep 0.1
done
sleep 1 # into the wait for the signal
kill -INT $pid
start=$(date +%s%N)
for _ in $(seq 200); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
done
fail() { echo "$*"; echo "-- stdout:"; tail -n 5 out.log; echo "-- stderr:"; cat err.log; kill -KILL $pid 2>/dev/null; exit 1; }
kill -0 $pid 2>/dev/null && fail "still running 10 s after Ctrl-C"
wait $pid
code=$?
took=$((($(date +%s%N) - start) / 1000000))
[ "$code" -eq 130 ] || fail "exit $code, expected 130"
[ "$(wc -l <err.log)" -eq 1 ] || fail "expected one line on stderr"
grep -Eq "^kycap: stopped with Ctrl-C after 0 of 3 images$" err.log || fail "stderr does not say Ctrl-C"
grep -Eq "finalize +Ok" out.log || fail "the plugin was not finalised"
echo "ok: ended ${took} ms after Ctrl-C"
