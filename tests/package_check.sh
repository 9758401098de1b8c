#!/usr/bin/env bash
# Checks the release archive an integrator downloads, and `cmake --install`, against the one
# layout both must have: exactly the files listed below (so no simulated reader or stand-in
# host where a host would load it, no test programs, no import libraries), Windows binaries
# that are 32-bit, a kycap that works from the unpacked folder with nothing else around,
# documents whose links all lead to files in the archive, and a simulator header that
# compiles from there as it is.
#
#   tests/package_check.sh BUILD_DIR [ZIP]
#
# Without ZIP it packs BUILD_DIR with CPack into a temporary folder first (a few seconds for a
# build that is up to date). Any configured build of the project will do: build/win32,
# build/win32-release or build/linux.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

[ $# -ge 1 ] && [ -d "$1" ] || { echo "usage: $0 BUILD_DIR [ZIP]" >&2; exit 2; }
build=$(cd "$1" && pwd)
zip=${2:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

problems=0
problem() { echo "package check: $*" >&2; problems=$((problems + 1)); }

if [ -f "$build/bin/kycapdp.dll" ]; then
    windows=1
    expected="kycapdp.dll kycap.exe kycap-host/halvirn.dll simulator/dpFpFns.dll recorder/dpFpFns.dll"
    expected="$expected kycap-view.exe"
else
    windows=0
    expected="libkycapdp.so kycap kycap-host/libhalvirn.so simulator/libdpFpFns.so recorder/libdpFpFns.so"
fi
expected="$expected include/KyCaptureBase.h simulator/README.txt recorder/README.txt README.md LICENSE"
expected="$expected simulator/dpsim.h simulator/dpsim.md simulator/platform/callconv.h"
expected="$expected docs/integration.md docs/kycap.md docs/architecture.md docs/recording-format.md"
expected="$expected docs/quality.md docs/contact-sheet.png docs/kycap-view.png"
printf '%s\n' $expected | sort >"$tmp/expected"

if [ -z "$zip" ]; then
    (cd "$build" && cpack -G ZIP -B "$tmp/pack") >"$tmp/cpack.log" 2>&1 || {
        cat "$tmp/cpack.log" >&2
        echo "package check: cpack failed" >&2
        exit 1
    }
    zip=$(ls "$tmp"/pack/*.zip)
fi
zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")

# The archive: one top folder named after the archive, holding exactly the expected files.
cmake -E tar tf "$zip" | grep -v '/$' | sort >"$tmp/entries"
top=$(basename "$zip" .zip)
if grep -v -q "^$top/" "$tmp/entries"; then
    problem "entries outside the top folder $top/:"
    grep -v "^$top/" "$tmp/entries" >&2
fi
sed "s|^$top/||" "$tmp/entries" | sort >"$tmp/archived"
if ! diff -u "$tmp/expected" "$tmp/archived" >"$tmp/diff"; then
    problem "the archive's files differ from the layout (- missing, + unexpected):"
    tail -n +3 "$tmp/diff" | grep '^[-+]' >&2
fi

# cmake --install: the same files.
cmake --install "$build" --prefix "$tmp/installed" >"$tmp/install.log" 2>&1 ||
    problem "cmake --install failed: $(tail -n 3 "$tmp/install.log")"
(cd "$tmp/installed" 2>/dev/null && find . -type f | sed 's|^\./||' | sort) >"$tmp/install-list" || true
if ! diff -u "$tmp/expected" "$tmp/install-list" >"$tmp/diff"; then
    problem "cmake --install differs from the layout (- missing, + unexpected):"
    tail -n +3 "$tmp/diff" | grep '^[-+]' >&2
fi

# The unpacked folder on its own: 32-bit binaries, and kycap captures from the simulated reader.
mkdir -p "$tmp/unpacked"
(cd "$tmp/unpacked" && cmake -E tar xf "$zip")
folder="$tmp/unpacked/$top"
if [ "$windows" -eq 1 ]; then
    for f in kycapdp.dll kycap.exe kycap-view.exe kycap-host/halvirn.dll simulator/dpFpFns.dll recorder/dpFpFns.dll; do
        [ -f "$folder/$f" ] || continue
        pe=$(od -An -tu4 -j60 -N4 "$folder/$f" | tr -d ' ')
        machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$folder/$f" | tr -d ' ')
        [ "$machine" = "014c" ] || problem "$f is not a 32-bit (i386) Windows binary (machine $machine)"
    done
    # kycap-view: a GUI program (subsystem 2, no console window) whose manifest asks for
    # Common Controls 6 and per-monitor dpi awareness.
    if [ -f "$folder/kycap-view.exe" ]; then
        pe=$(od -An -tu4 -j60 -N4 "$folder/kycap-view.exe" | tr -d ' ')
        subsystem=$(od -An -tu2 -j$((pe + 92)) -N2 "$folder/kycap-view.exe" | tr -d ' ')
        [ "$subsystem" = 2 ] || problem "kycap-view.exe is not a Windows GUI program (subsystem $subsystem)"
        for word in Microsoft.Windows.Common-Controls PerMonitorV2 true/pm; do
            grep -q -a -F "$word" "$folder/kycap-view.exe" ||
                problem "kycap-view.exe has no manifest that says $word"
        done
    fi
    kycap_wine_env "$root"
    run_kycap() { wine "$folder/kycap.exe" "$@"; }
else
    run_kycap() { "$folder/kycap" "$@"; }
fi

# The archive's own README, not the project's, and every link in its documents leads to a file
# in the archive.
grep -q -F -x '## What to copy where' "$folder/README.md" ||
    problem "README.md is not the archive's README (cmake/archive-README.md)"
"$root/tests/doc_links.sh" "$folder" >"$tmp/links.log" 2>&1 ||
    problem "links in the archive's documents lead nowhere:$(printf '\n%s' "$(cat "$tmp/links.log")")"

# dpsim.h, included from the unpacked folder by a C and a C++ test host, as the documents say.
if [ "$windows" -eq 1 ]; then
    compilers="i686-w64-mingw32-gcc i686-w64-mingw32-g++"
else
    compilers="cc c++"
fi
printf '#include "dpsim.h"\nstatic dpsim_reset_t reset;\nint main(void) { return reset != 0; }\n' \
    >"$tmp/host.c"
for compiler in $compilers; do
    command -v "$compiler" >/dev/null || { problem "no $compiler to compile simulator/dpsim.h"; continue; }
    language=c
    case "$compiler" in *++) language=c++ ;; esac
    "$compiler" -x "$language" -fsyntax-only -Wall -Werror -I "$folder/simulator" "$tmp/host.c" \
        >"$tmp/compile.log" 2>&1 ||
        problem "simulator/dpsim.h does not compile with $compiler from the archive: $(head -n 3 "$tmp/compile.log")"
done

if ! (cd "$tmp" && run_kycap capture --reader sim --frames 1 --out shots --timeout 60) \
    >"$tmp/kycap.log" 2>&1 || [ ! -f "$tmp/shots/image-001.png" ]; then
    problem "kycap from the unpacked folder did not capture an image:"
    tail -n 5 "$tmp/kycap.log" >&2
fi

if [ "$problems" -ne 0 ]; then
    echo "package check: FAILED ($problems problems) for $zip"
    exit 1
fi
echo "package check: ok, $(wc -l <"$tmp/expected") files as laid out, kycap runs from the archive ($(basename "$zip"))"
