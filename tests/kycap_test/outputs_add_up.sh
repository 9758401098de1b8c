#!/usr/bin/env bash
# A small file whose compressed outputs add up to gigabytes (128 acquisitions of the largest
# output the writer compresses) lists in the memory of one of them: replay --list reads it a
# record at a time. So do millions of tiny records, listed and replayed. LIMIT_KB: the peak resident set allowed.
#
#   outputs_add_up.sh KYCAP EMULATOR|"" CRAFT GOOD_RECORDING WORK LIMIT_KB
set -u
tool=$1 emulator=$2 craft=$3 good=$4 work=$5 limit=$6
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
. "$(dirname "$0")/peak.sh"
kycap=("$tool") crafter=("$craft")
[ -n "$emulator" ] && kycap=("$emulator" "$tool") crafter=("$emulator" "$craft")
"${crafter[@]}" "$good" large.kycaprec large-outputs 128 2>/dev/null ||
    { echo "craft_recording failed"; exit 1; }
peak "${kycap[@]}" replay large.kycaprec --list
[ $peak_code -eq 0 ] || { echo "replay --list exit $peak_code"; tail -n 3 peak.err; exit 1; }
grep -q "wrote 16777216 bytes at argument 3" peak.out || { echo "the large outputs not listed"; exit 1; }
echo "replay --list of $(stat -c %s large.kycaprec) bytes holding 128 x 16 MiB of outputs: peak ${peak_kb} kB resident"
[ "$peak_kb" -gt 0 ] || { echo "no memory figure"; exit 1; }
[ "$peak_kb" -le "$limit" ] || { echo "peak ${peak_kb} kB is over ${limit} kB"; exit 1; }

# Tiny records: two million status signals after the session's last call, each listed and
# replayed (the replay's window holds a bounded number of them) in flat memory.
"${crafter[@]}" "$good" tiny.kycaprec signals 2000000 2>/dev/null ||
    { echo "craft_recording failed"; exit 1; }
peak "${kycap[@]}" replay tiny.kycaprec --list
[ $peak_code -eq 0 ] || { echo "replay --list of the signals exit $peak_code"; tail -n 3 peak.err; exit 1; }
list_kb=$peak_kb
peak "${kycap[@]}" replay tiny.kycaprec --out shots --timeout 60
[ $peak_code -eq 0 ] || { echo "replay of the signals exit $peak_code"; tail -n 3 peak.err; exit 1; }
echo "$(stat -c %s tiny.kycaprec) bytes of 2000000 signals: peak ${list_kb} kB listing, ${peak_kb} kB replaying"
[ "$list_kb" -le "$limit" ] && [ "$peak_kb" -le "$limit" ] ||
    { echo "a peak is over ${limit} kB"; exit 1; }
