#!/usr/bin/env bash
# Two Ctrl-Cs during a capture: the second ends kycap at once through its own handler, with
# exit code 130 and a line that says so (under Wine the system's default handler would end
# it with 0 and say nothing). The images saved so far stay.
#
#   second_interrupt.sh WORK EMULATOR... KYCAP   (EMULATOR: wine, or nothing)
set -u
work=$1
shift
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
fail() { echo "$*"; echo "-- stdout:"; tail -n 5 out.log; echo "-- stderr:"; cat err.log; exit 1; }
for run in 1 2 3; do
    rm -rf shots
    "$@" capture --reader sim --frames 1000 --out shots --timeout 60 >out.log 2>err.log &
    pid=$!
    for _ in $(seq 600); do
        [ -f shots/image-0001.png ] && break
        sleep 0.1
    done
    [ -f shots/image-0001.png ] || { kill -KILL $pid; fail "no first image"; }
    kill -INT $pid
    sleep 0.05
    kill -INT $pid 2>/dev/null
    wait $pid
    code=$?
    [ "$code" -eq 130 ] || fail "run $run: exit $code, expected 130"
    # Either line: the first Ctrl-C may have finished the capture before the second came.
    grep -Eq "^kycap: (stopped at once by a second Ctrl-C; the plugin was not finalised|stopped with Ctrl-C after [0-9]+ of 1000 images)" err.log ||
        fail "run $run: stderr says neither stop"
    # -A: a temporary is dot-named. The second Ctrl-C ends kycap mid-write, so at most one
    # temporary of its own (named by its process) may stay; nothing else may.
    ls -A shots | grep -Ev '^image-[0-9]{4}\.png$' >others.log
    grep -Ev "^\.image-[0-9]{4}\.png\.kycap-[0-9]+-[0-9]+\.tmp$" others.log &&
        fail "run $run: files other than images and kycap's temporary in shots"
    [ "$(wc -l <others.log)" -le 1 ] || fail "run $run: more than one temporary left"
done
echo "ok"
