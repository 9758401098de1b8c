#!/usr/bin/env bash
# Checks that every relative link in Markdown files leads to a file inside ROOT, and every
# #anchor to a heading of the file it names: what a reader clicks must be there.
#
#   tests/doc_links.sh ROOT [FILE...]
#
# FILEs are relative to ROOT; without them, every *.md under ROOT except in build folders and
# hidden ones, and except cmake/archive-README.md, whose links are relative to the release
# archive (tests/package_check.sh follows those in the unpacked archive). Links to web pages
# and mail addresses, and anything in code, are not followed. Prints one line per broken link
# and exits 1 if there is any.
set -euo pipefail

[ $# -ge 1 ] && [ -d "$1" ] || { echo "usage: $0 ROOT [FILE...]" >&2; exit 2; }
root=$(cd "$1" && pwd)
shift
if [ $# -eq 0 ]; then
    mapfile -t files < <(cd "$root" && find . \( -name 'build*' -o -name '.?*' \) -prune -o \
        -name '*.md' -type f -print | sed 's|^\./||' | grep -v -x 'cmake/archive-README.md' | sort)
else
    files=("$@")
fi

# links FILE: the link targets of FILE, one a line, outside fenced code and code spans.
links() {
    awk '
        /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
        fenced { next }
        {
            line = $0
            gsub(/`[^`]*`/, "", line)
            if (match(line, /^[ \t]*\[[^]]+\]:[ \t]*[^ \t]+/)) {
                target = substr(line, RSTART, RLENGTH)
                sub(/^[ \t]*\[[^]]+\]:[ \t]*/, "", target)
                print target
            }
            while (match(line, /\]\([^)]*\)/)) {
                target = substr(line, RSTART + 2, RLENGTH - 3)
                line = substr(line, RSTART + RLENGTH)
                sub(/^[ \t]*</, "", target)
                sub(/>.*$/, "", target)
                sub(/[ \t].*$/, "", target)
                print target
            }
        }' "$1"
}

# anchors FILE: the anchors of FILE's headings, as the usual renderers make them (lower case,
# punctuation dropped, spaces as hyphens, -1, -2, ... for repeats).
anchors() {
    awk '
        /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
        fenced { next }
        /^#+[ \t]/ {
            text = $0
            sub(/^#+[ \t]+/, "", text)
            sub(/[ \t]+#+[ \t]*$/, "", text)
            text = tolower(text)
            gsub(/[^a-z0-9 _-]/, "", text)
            gsub(/ /, "-", text)
            anchor = text
            if (seen[text]++) anchor = text "-" (seen[text] - 1)
            print anchor
        }' "$1"
}

broken=0
report() {
    echo "$1: link '$2' $3" >&2
    broken=$((broken + 1))
}

for file in "${files[@]}"; do
    [ -f "$root/$file" ] || { report "$file" "" "(the file itself is missing)"; continue; }
    dir=$(dirname "$file")
    while IFS= read -r link; do
        [ -n "$link" ] || continue
        case "$link" in
        *://* | mailto:*) continue ;;
        esac
        path=${link%%#*}
        anchor=
        [ "$path" = "$link" ] || anchor=${link#*#}
        if [ -z "$path" ]; then
            target=$file
        else
            case "$path" in
            /*)
                report "$file" "$link" "is absolute: it leaves the tree"
                continue
                ;;
            esac
            # Resolved by name, so that a link may not step out of ROOT and back in.
            target=$(realpath -m --relative-to="$root" "$root/$dir/$path")
            case "$target" in
            .. | ../*)
                report "$file" "$link" "leads outside $root"
                continue
                ;;
            esac
            if [ ! -e "$root/$target" ]; then
                report "$file" "$link" "leads to $target, which is not there"
                continue
            fi
        fi
        if [ -n "$anchor" ]; then
            if [ ! -f "$root/$target" ] || [[ "$target" != *.md ]]; then
                report "$file" "$link" "has an anchor into $target, which is not a Markdown file"
            elif ! anchors "$root/$target" | grep -q -x -F -- "$anchor"; then
                report "$file" "$link" "names no heading of $target"
            fi
        fi
    done < <(links "$root/$file")
done

if [ "$broken" -ne 0 ]; then
    echo "doc links: $broken broken in ${#files[@]} files under $root" >&2
    exit 1
fi
echo "doc links: ok, ${#files[@]} files under $root"
