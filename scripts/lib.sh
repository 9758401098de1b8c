# Shared by the project's scripts: installs what a fresh Debian machine lacks.

# kycap_install PACKAGE...: installs the Debian packages that are missing (needs root or sudo).
kycap_install() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "installing: ${missing[*]}"
    if printf '%s\n' "${missing[@]}" | grep -q -E '^wine32$|:i386$'; then
        dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

KYCAP_BUILD_PACKAGES=(cmake ninja-build g++ googletest libstb-dev zlib1g-dev)
KYCAP_WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  libz-mingw-w64-dev wine wine32)
KYCAP_CLANG_PACKAGES=(clang lld libclang-rt-14-dev clang-format)
# kycap-view's screen test and screenshot: an X server without a screen, ImageMagick's import
# for the screenshot, xwininfo to find the window, xdotool to press its keys.
KYCAP_SCREEN_PACKAGES=(xvfb imagemagick x11-utils xdotool)

# kycap_wine_env ROOT: a private, headless Wine prefix under ROOT/build.
kycap_wine_env() {
    export WINEPREFIX="$1/build/wineprefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEARCH=win32
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot --init >/dev/null 2>&1 || true
    fi
}

# kycap_ctest_tally CTEST_OUTPUT LAST_TEST_LOG REASONS: from what ctest printed and the log it
# keeps of every test's output (Testing/Temporary/LastTest.log), prints "PASSED FAILED
# SKIPPED TOTAL", or nothing when ctest ran no test; appends one line per skipped test to
# REASONS: "reason<TAB>test". A skipped test is neither passed nor failed. Its reason is the
# line GoogleTest prints after "Skipped", or what a script printed after "SKIPPED:" or
# "kycap-skip:".
kycap_ctest_tally() {
    local output=$1 log=$2 reasons=$3 line total failed skipped
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$output" | tail -n 1)
    [ -n "$line" ] || return 0
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    local names
    names=$(sed -n -E 's/^\s*[0-9]+ - (.*) \(Skipped\)$/\1/p' "$output")
    skipped=0
    [ -z "$names" ] || skipped=$(wc -l <<<"$names")
    echo "$((total - failed - skipped)) $failed $skipped $total"
    [ "$skipped" -eq 0 ] && return 0
    # Each test's first skip line in the log, then the skipped ones in ctest's order.
    awk -v names="$names" '
        BEGIN { n = split(names, list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
        { sub(/\r$/, "") } # lines of Windows programs, run under Wine, end in CR LF
        /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); test = $0; next_is = 0; out = 0; next }
        /^Output:$/ { out = 1; next }
        /^<end of output>$/ { out = 0; next }
        !out { next }
        next_is { if (!(test in why) && $0 !~ /^\[  SKIPPED \]/) why[test] = $0; next_is = 0; next }
        /: Skipped$/ { next_is = 1; next }
        /SKIPPED: |kycap-skip: / {
            reason = $0; sub(/.*(SKIPPED|kycap-skip): */, "", reason)
            if (!(test in why)) why[test] = reason
        }
        END {
            for (i = 1; i <= n; i++) {
                r = (list[i] in why) ? why[list[i]] : "no reason given"
                gsub(/\r/, "", r)
                printf "%s\t%s\n", r, list[i]
            }
        }' "$log" >>"$reasons"
}
