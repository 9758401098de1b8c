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
