#!/usr/bin/env bash
# Recording inside an application that is not kycap: the recorder copied into the
# application's folder and KYCAP_RECORD set, as an integrator does at a site. The application
# (app_host, with the stand-in host library and the plugin beside it) captures with __cdecl
# and then with __stdcall callbacks; each session becomes a recording of its own, never one
# over another, that names the application, lists and replays with kycap, and gives its
# images. KYCAP_RECORD_NO_IMAGES=1 gives synthetic frames; without KYCAP_RECORD nothing is
# written. The recorder records the simulated reader (KYCAP_REAL_READER, DPSIM_AUTO_MS from
# the test's environment).
#
#   in_app_record.sh KYCAP EMULATOR|"" BIN WORK APP_HOST HOST_LIBRARY PLUGIN RECORDER
set -u
tool=$1 emulator=$2 bin=$3 work=$4
rm -rf "$work" && mkdir -p "$work/app" "$work/recordings" && cd "$work" || exit 1
cp "$5" "$6" "$7" "$8" app/ || exit 1
app_name=$(basename "$5")
run() { if [ -n "$emulator" ]; then "$emulator" "$@"; else "$@"; fi; }
# The application's folder is where Windows looks first; Linux looks only where
# LD_LIBRARY_PATH says.
[ -z "$emulator" ] && export LD_LIBRARY_PATH=$work/app
fail() { echo "$*"; for f in *.log; do echo "-- $f:"; tail -n 8 "$f"; done; exit 1; }

round=0
for convention in cdecl stdcall; do
    round=$((round + 1))
    (cd app && KYCAP_RECORD=$work/recordings/ run "./$app_name" $convention 2) >app-$round.log 2>&1 ||
        fail "the application ($convention) failed"
done
[ -f recordings/recording.kycaprec ] && [ -f recordings/recording-2.kycaprec ] ||
    fail "not one recording per session: $(ls recordings)"

for file in recording recording-2; do
    run "$tool" replay recordings/$file.kycaprec --list >list-$file.log 2>&1 || fail "$file does not list"
    grep -q "recorded in $app_name with kycapdp" list-$file.log || fail "$file does not name $app_name"
    grep -q "FT_acquireImage" list-$file.log || fail "$file holds no acquisition"
    run "$tool" replay recordings/$file.kycaprec --out shots-$file >replay-$file.log 2>&1 ||
        fail "$file does not replay"
    grep -q "followed the recording to its end" replay-$file.log || fail "$file replayed partly"
    shots=$(ls shots-$file/*.png 2>/dev/null | wc -l)
    [ "$shots" -ge 2 ] || fail "$file replayed $shots images, not the application's 2"
done

# A file name rather than a folder; synthetic frames.
(cd app && KYCAP_RECORD=$work/recordings/plain.kycaprec KYCAP_RECORD_NO_IMAGES=1 \
    run "./$app_name" cdecl 1) >app-plain.log 2>&1 || fail "the application (no images) failed"
run "$tool" replay recordings/plain.kycaprec --list >list-plain.log 2>&1 || fail "plain does not list"
grep -q "images (synthetic)\|image (synthetic)" list-plain.log || fail "KYCAP_RECORD_NO_IMAGES kept the fingers"

# Unset: the recorder forwards and writes nothing, anywhere.
before=$(find "$work" -type f | sort)
(cd app && unset KYCAP_RECORD && run "./$app_name" stdcall 1) >app-unset.log 2>&1 ||
    fail "the application without KYCAP_RECORD failed"
after=$(find "$work" -type f -not -name app-unset.log | sort)
[ "$before" = "$after" ] || fail "without KYCAP_RECORD files appeared: $(comm -13 <(echo "$before") <(echo "$after"))"
echo "in-app recordings: ok"
