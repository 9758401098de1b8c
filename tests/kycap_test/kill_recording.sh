#!/usr/bin/env bash
# kycap record killed at random moments (SIGKILL; under Wine the Windows process itself, as
# TerminateProcess would end it): every time the recording at --out reads up to its last whole
# block, is listed and replayed to there, and says where it was cut. The recorder records the
# simulated reader (KYCAP_REAL_READER, DPSIM_AUTO_MS from the test's environment).
#
#   kill_recording.sh KYCAP EMULATOR|"" WORK ROUNDS
set -u
tool=$1 emulator=$2 work=$3 rounds=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# An array, not a function: started in the background, $! is then kycap itself (or the Wine
# process it runs in), not a shell around it.
kycap=("$tool")
[ -n "$emulator" ] && kycap=("$emulator" "$tool")
pid=""
trap '[ -n "$pid" ] && kill -KILL $pid 2>/dev/null' EXIT # whatever ends the test
fail() { echo "round $round: $*"; for f in "${logs[@]}"; do echo "-- $f:"; tail -n 5 "$f"; done; exit 1; }
for round in $(seq "$rounds"); do
    file=r$round.kycaprec
    logs=(record-$round.log)
    "${kycap[@]}" record --frames 100000 --no-images --timeout 60 --out "$file" >record-$round.log 2>&1 &
    pid=$!
    for _ in $(seq 600); do
        [ -s "$file" ] && break
        sleep 0.05
    done
    [ -s "$file" ] || { kill -KILL $pid; fail "no recording started"; }
    # From the moment the file holds its header to a few seconds into the session.
    sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", (r % 3000) / 1000 }')"
    kill -KILL $pid
    wait $pid 2>/dev/null
    size=$(stat -c %s "$file")

    logs+=(list-$round.log list-$round.err)
    "${kycap[@]}" replay "$file" --list >list-$round.log 2>list-$round.err
    code=$?
    records=$(sed -n 's/^recording: [^,]*, \([0-9]*\) records.*/\1/p' list-$round.log | tr -d '\r')
    [ -n "$records" ] || fail "not listed"
    if [ $code -eq 4 ]; then
        grep -Eq "is cut short at byte [0-9]+, after record $records " list-$round.err ||
            fail "exit 4 without saying where the $size bytes were cut"
    elif [ $code -ne 0 ]; then
        fail "the $size bytes left do not read (exit $code)"
    fi
    # Every other one replayed too, to where it ends.
    if [ $((round % 2)) -eq 0 ]; then
        logs+=(replay-$round.log replay-$round.err)
        "${kycap[@]}" replay "$file" --out shots-$round >replay-$round.log 2>replay-$round.err
        replayed=$?
        [ $replayed -eq $code ] || fail "replay exit $replayed, list exit $code"
    fi
    cut=$(sed -n 's/.*cut short at byte \([0-9]*\).*/\1/p' list-$round.err)
    echo "round $round: killed at $size bytes, $records records read to byte ${cut:-$size} (exit $code)"
done
