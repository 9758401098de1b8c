#!/usr/bin/env bash
# kycap-view as a user sees it: under Xvfb and Wine, the window receives images from the
# simulated reader, and a screenshot of the screen must hold the image it saved at that moment
# pixel for pixel, at 1:1 and at 2x. The status line and the event list must count the images
# received, the window must close cleanly when asked to, and Space and Esc must stop capture
# and close it. Without a reader library the window must say so in a sentence and still close
# on its own. Help and usage errors end it without a window, or with a message box where
# there is nowhere else to say them.
#
#   tests/kycap_view/screen_test.sh BIN_DIR WORK_DIR
#
# BIN_DIR holds kycap-view.exe, its plugin, stand-in host and simulator, and
# kycap-view-screen-check.exe. Exit 0 passed, 1 failed, 77 skipped (no Xvfb to start).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/lib.sh"

[ $# -eq 2 ] || { echo "usage: $0 BIN_DIR WORK_DIR" >&2; exit 2; }
bin=$(cd "$1" && pwd)
work=$2
rm -rf "$work" && mkdir -p "$work" && work=$(cd "$work" && pwd)
cd "$work"

# Seconds allowed for each step: generous, machines here are shared and Wine is slow to start.
start_bound=90  # until the window has its images
close_bound=30  # from the request to close until the process has ended

failures=0
failed() { echo "FAILED: $*"; failures=$((failures + 1)); }

if ! command -v Xvfb >/dev/null || ! command -v import >/dev/null; then
    echo "SKIPPED: Xvfb or ImageMagick's import is not installed (scripts/test installs them)"
    exit 77
fi

# A private Xvfb on a display number it picks itself, and a Wine prefix of this test's own, so
# that the suite's other Wine programs and other builds on this machine are not disturbed.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
if ! [ -s "$work/display" ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "SKIPPED: Xvfb could not start: $(tail -n 3 "$work/xvfb.log")"
    exit 77
fi
export DISPLAY=":$(head -n 1 "$work/display")"
kycap_wine_env "$root"
export WINEPREFIX="$bin/../wineprefix-view"
[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1 || true
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# view NAME ARGS...: starts kycap-view in the background; its exit code lands in NAME.exit.
view() {
    local name=$1
    shift
    (
        wine "$bin/kycap-view.exe" "$@" >"$name.log" 2>&1
        echo $? >"$name.exit"
    ) &
}

# wait_for FILE SECONDS: answers whether FILE appeared in time.
wait_for() {
    local i
    for i in $(seq $(($2 * 10))); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# images RUN FRAMES ZOOM: a run that stops capture after FRAMES images, saves, and is then
# screenshot, checked, and asked to close.
images() {
    local name=$1 frames=$2 zoom=$3
    view "$name" --reader sim --frames "$frames" --zoom "$zoom" --save-last "$name.png" \
        --quit-after $((start_bound + close_bound))
    if ! wait_for "$name.png.txt" "$start_bound"; then
        failed "$name: no saved image within $start_bound s"
        cat "$name.log"
        return
    fi
    # Capture has stopped, so the picture stays; give Wine a moment to hand it to the X server.
    sleep 1
    import -window root "$name-screen.png"
    if ! (cd "$work" && wine "$bin/kycap-view-screen-check.exe" "$name-screen.png" "$name.png" \
        "$name.png.txt") >"$name-check.log" 2>&1; then
        failed "$name: $(tr -d '\r' <"$name-check.log")"
    else
        echo "$name: $(tr -d '\r' <"$name-check.log")"
    fi

    grep -qx "images $frames" "$name.png.txt" || failed "$name: the window kept $(grep '^images' "$name.png.txt") (wanted $frames)"
    grep -q "^status .*  |  $frames images  |" "$name.png.txt" ||
        failed "$name: the status line does not count $frames images: $(grep '^status' "$name.png.txt")"
    grep -q -E "^status .*  \|  quality [0-9]+; hints: ok$" "$name.png.txt" ||
        failed "$name: the status line gives no figure for the simulated finger: $(grep '^status' "$name.png.txt")"
    local listed
    listed=$(grep -c -E '^event .* s  image [0-9]+ +355 x 390, 500 dpi$' "$name.png.txt")
    [ "$listed" -eq "$frames" ] || failed "$name: the event list shows $listed images (wanted $frames)"

    # Asked to close as a user would (WM_CLOSE to its window), it stops capture, finalises the
    # plugin and ends with 0.
    local asked=$SECONDS
    wine taskkill /im kycap-view.exe >/dev/null 2>&1
    if ! wait_for "$name.exit" "$close_bound"; then
        failed "$name: still running $close_bound s after it was asked to close"
        return
    fi
    [ "$(cat "$name.exit")" = 0 ] || failed "$name: ended with exit code $(cat "$name.exit")"
    echo "$name: closed $((SECONDS - asked)) s after it was asked to"
}

images view-1x 3 1
images view-2x 2 2

# The keys, pressed on the window: Space stops capture, Esc closes the window (which saves
# what it showed as it closes).
keys() {
    if ! command -v xdotool >/dev/null || ! command -v xwininfo >/dev/null; then
        echo "keys: not tried, xdotool or xwininfo is not installed (scripts/test installs them)"
        return
    fi
    view keys --reader sim --save-last keys.png --quit-after $((start_bound + close_bound))
    local title i
    title="kycap-view $(sed -n 's/^project(kycapdp VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
    for i in $(seq $((start_bound * 10))); do
        xwininfo -name "$title" >/dev/null 2>&1 && break
        sleep 0.1
    done
    sleep 3 # the simulated reader is plugged at once, and places a finger every 400 ms
    xdotool mousemove 300 300 windowfocus "$(xdotool search --name "^$title\$" | head -n 1)"
    sleep 0.5
    xdotool key space
    sleep 1
    xdotool key Escape
    if ! wait_for keys.exit "$close_bound"; then
        failed "keys: Esc did not close the window within $close_bound s"
        return
    fi
    [ "$(cat keys.exit)" = 0 ] || failed "keys: ended with exit code $(cat keys.exit)"
    grep -qx "reader connected" keys.png.txt && grep -q -E "^event .* s  stopCapture +Ok$" keys.png.txt ||
        failed "keys: Space did not stop capture: $(grep -E '^(reader|status)' keys.png.txt | tr '\n' ' ')"
    echo "keys: Space stopped capture after $(sed -n 's/^images //p' keys.png.txt) images, Esc closed the window"
}
keys

# No reader library on this machine: a sentence that says what to do, in a window that still
# opens and closes by itself (--quit-after) with exit code 0.
view no-reader --reader system --save-last no-reader.png --quit-after 3
if ! wait_for no-reader.exit $((start_bound + close_bound)); then
    failed "no-reader: did not close within $((start_bound + close_bound)) s"
else
    [ "$(cat no-reader.exit)" = 0 ] || failed "no-reader: ended with exit code $(cat no-reader.exit)"
    grep -q "^message The plugin could not load the reader library dpFpFns.dll (.*)\. Install the reader maker's 32-bit runtime.*--reader sim" no-reader.png.txt ||
        failed "no-reader: no sentence about the reader library: $(grep '^message' no-reader.png.txt)"
    [ ! -e no-reader.png ] || failed "no-reader: saved an image it never received"
    echo "no-reader: $(grep '^message' no-reader.png.txt | cut -c9-)"
fi

# The command line, with a display too: help and usage errors go to the standard output or
# error and end the program at once, with 0 and 2; no window opens for them.
(wine "$bin/kycap-view.exe" --help >help.log 2>&1; echo $? >help.exit) &
if ! wait_for help.exit "$close_bound"; then
    failed "--help: still running after $close_bound s"
else
    [ "$(cat help.exit)" = 0 ] || failed "--help: ended with exit code $(cat help.exit)"
    grep -q "2 bad command line" help.log || failed "--help: not the whole help: $(cat help.log)"
fi
# With nowhere to write (the standard output closed for help, the standard error for a usage
# error, and no console): a message box, which waits for OK and then ends the program with 0
# or 2. Its screenshot is box-NAME.png.
message_box() {
    local name=$1 code=$2 i box=""
    shift 2
    if ! command -v xdotool >/dev/null || ! command -v xwininfo >/dev/null; then
        echo "message box $name: not tried, xdotool or xwininfo is not installed"
        return
    fi
    if [ "$1" = --help ]; then
        (wine "$bin/kycap-view.exe" "$@" </dev/null >&- 2>"box-$name.log"; echo $? >"box-$name.exit") &
    else
        (wine "$bin/kycap-view.exe" "$@" </dev/null >"box-$name.log" 2>&-; echo $? >"box-$name.exit") &
    fi
    for i in $(seq $((start_bound * 10))); do
        box=$(xdotool search --name '^kycap-view$' 2>/dev/null | head -n 1)
        [ -n "$box" ] && break
        sleep 0.1
    done
    if [ -z "$box" ]; then
        failed "message box $name: none appeared within $start_bound s"
        return
    fi
    sleep 1
    import -window "$box" "box-$name.png"
    xdotool windowfocus --sync "$box" key Return
    if ! wait_for "box-$name.exit" "$close_bound"; then
        failed "message box $name: the program did not end $close_bound s after OK"
        return
    fi
    [ "$(cat "box-$name.exit")" = "$code" ] ||
        failed "message box $name: ended with exit code $(cat "box-$name.exit"), not $code"
    echo "message box $name: shown (box-$name.png), closed with OK, exit code $code"
}
message_box help 0 --help
message_box usage 2 --zoom 3

if [ "$failures" -ne 0 ]; then
    echo "kycap-view screen test: $failures failures (screenshots and logs in $work)"
    exit 1
fi
echo "kycap-view screen test: passed (screenshots in $work)"
