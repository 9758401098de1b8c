#!/usr/bin/env bash
# kycap-view answers its command line before it opens any window, as kycap does: --help
# prints the whole help and exits 0, a bad option or value exits 2 with a line that names it,
# and neither waits for anyone. Run without a display, where no window could be opened anyway
# (the screen test tries the same with one).
#
#   tests/kycap_view/command_line_test.sh EMULATOR KYCAP_VIEW_EXE
set -uo pipefail
emulator=$1
view=$2
failures=0
failed() { echo "FAILED: $*"; failures=$((failures + 1)); }

# run ARGS...: kycap-view without a display; its output in $out, its error in $err.
run() {
    local o e
    o=$(mktemp) e=$(mktemp)
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$emulator" "$view" "$@" >"$o" 2>"$e"
    code=$?
    out=$(tr -d '\r' <"$o") err=$(tr -d '\r' <"$e")
    rm -f "$o" "$e"
}

for help in --help -h; do
    run "$help"
    [ "$code" -eq 0 ] || failed "$help exited $code: $err"
    # Whole: from the usage line to the exit codes, every option on its own line.
    grep -q '^usage: kycap-view \[--reader system|sim\]' <<<"$out" || failed "$help: no usage line: $out"
    for option in --reader --zoom --frames --save-last --quit-after --help; do
        grep -q "^  $option " <<<"$out" || failed "$help: no line for $option"
    done
    grep -q '2 bad command line\.$' <<<"$out" || failed "$help: cut off before the exit codes: $out"
    [ -z "$err" ] || failed "$help wrote to the standard error: $err"
done

# ARGS|what the line must say
while IFS='|' read -r args says; do
    # shellcheck disable=SC2086
    run $args
    [ "$code" -eq 2 ] || failed "'$args' exited $code, not 2: $err"
    grep -qF "kycap-view: $says" <<<"$err" || failed "'$args' said: $err"
    grep -qF "(see kycap-view --help)" <<<"$err" || failed "'$args' does not point at the help: $err"
    grep -q 'cannot open a window' <<<"$err" && failed "'$args' tried to open a window: $err"
done <<'CASES'
--zoom 3|--zoom wants a whole number from 1 to 2, not '3'
--reader foo|--reader wants 'sim' or 'system', not 'foo'
--frames|--frames needs a value
--fast|unknown option '--fast'
CASES

[ "$failures" -eq 0 ] && echo "kycap-view command line: ok"
exit $((failures != 0))
