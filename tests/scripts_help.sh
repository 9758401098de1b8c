#!/usr/bin/env bash
# The scripts that build answer --help with their opening comment, and an unknown option with
# exit 2, at once and without building or installing anything.
#
#   tests/scripts_help.sh ROOT
set -uo pipefail
root=$1
failures=0
fail() { echo "scripts help: $*" >&2; failures=$((failures + 1)); }

for script in package demo test; do
    for option in --help -h; do
        out=$(timeout 20 "$root/scripts/$script" "$option" 2>&1)
        code=$?
        [ "$code" -eq 0 ] || fail "scripts/$script $option exited $code"
        grep -q -E "^Builds |^The plugin" <<<"$out" || fail "scripts/$script $option printed no help: ${out:0:200}"
        grep -q -E '^==|^installing:' <<<"$out" && fail "scripts/$script $option went on to work: ${out:0:200}"
    done
    out=$(timeout 20 "$root/scripts/$script" --no-such-option 2>&1)
    code=$?
    [ "$code" -eq 2 ] || fail "scripts/$script --no-such-option exited $code, not 2"
    grep -q "unknown option '--no-such-option'" <<<"$out" || fail "scripts/$script --no-such-option said: ${out:0:200}"
done
[ "$failures" -eq 0 ] && echo "scripts help: ok"
exit $((failures != 0))
