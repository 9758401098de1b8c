#!/usr/bin/env bash
# Several captures into one folder at once: every run saves all its images, none replaces
# another's, and a run that had to skip numbers says so in its timeline.
#
#   concurrent_capture.sh WORK RUNS FRAMES EMULATOR... KYCAP   (EMULATOR: wine, or nothing)
set -u
work=$1 runs=$2 frames=$3
shift 3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
fail() {
    echo "$*"
    for i in $(seq "$runs"); do echo "-- run $i:"; tail -n 4 "out$i.log"; cat "err$i.log"; done
    exit 1
}
pids=()
for i in $(seq "$runs"); do
    "$@" capture --reader sim --frames "$frames" --out shots --timeout 60 >"out$i.log" 2>"err$i.log" &
    pids+=($!)
done
for i in $(seq "$runs"); do
    wait "${pids[$((i - 1))]}" || fail "run $i exited $?"
    grep -q "$frames images saved in shots" "out$i.log" || fail "run $i did not save $frames images"
done
total=$((runs * frames))
[ "$(ls shots | wc -l)" -eq "$total" ] || fail "shots holds $(ls shots | wc -l) files, not $total"
ls shots | grep -Ev '^image-[0-9]{3}\.png$' && fail "files other than images in shots"
# Each file is named in exactly one run's timeline: no two runs claimed one name.
for f in shots/*.png; do
    n=$(grep -l "image [0-9]*/$frames .*${f#shots/}" out*.log | wc -l)
    [ "$n" -eq 1 ] || fail "${f#shots/} is named by $n runs"
    [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$f is no PNG"
done
grep -q "taken meanwhile by another program" out*.log || echo "note: the runs never collided"
echo "ok: $runs runs, $total images"
