#!/usr/bin/env bash
# A capture stopped by a signal once its first image is saved: the exit code and the one line
# on stderr say which signal, and the images saved so far stay, complete.
#
#   stop_signal.sh KYCAP WORK SIGNAL EXIT_CODE STDERR_REGEX
set -u
tool=$1 work=$2 signal=$3 expected=$4 says=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$tool" capture --reader sim --frames 1000 --out shots --timeout 60 >out.log 2>err.log &
pid=$!
for _ in $(seq 600); do
    [ -f shots/image-0001.png ] && break
    sleep 0.1
done
[ -f shots/image-0001.png ] || { echo "no first image"; kill -KILL $pid; cat out.log err.log; exit 1; }
kill -"$signal" $pid
wait $pid
code=$?
fail() { echo "$*"; echo "-- stdout:"; tail -n 5 out.log; echo "-- stderr:"; cat err.log; exit 1; }
[ "$code" -eq "$expected" ] || fail "exit $code, expected $expected"
[ "$(wc -l <err.log)" -eq 1 ] || fail "expected one line on stderr"
grep -Eq "^kycap: $says after [0-9]+ of 1000 images$" err.log || fail "stderr does not match '$says'"
grep -Eq "finalize +Ok" out.log || fail "the plugin was not finalised"
ls shots | grep -Ev '^image-[0-9]{4}\.png$' && fail "files other than images in shots"
for f in shots/image-*.png; do
    [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$f is no PNG"
done
echo "ok: $(ls shots | wc -l) images kept"
