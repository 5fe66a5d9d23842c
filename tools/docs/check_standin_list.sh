#!/usr/bin/env bash
# The list of stand-ins in README.md ("What is still a stand-in") against the
# files: every src/**/*_standin.cpp is a bullet "- `path`: text" whose text
# is the file's opening comment (its first lines of "//", joined), in path
# order, and the list names no other file. With --print it prints the list
# the files make (wrapped as the README keeps it) instead of checking.
# Usage: check_standin_list.sh <root> [--print]
set -u
root=$1
mode=${2:-check}
readme="$root/README.md"

# One line per stand-in file: "path<TAB>opening comment".
from_files() {
  (cd "$root/src" && find . -name '*_standin.cpp' | sed 's|^\./||' | LC_ALL=C sort) | while read -r f; do
    text=$(awk '/^\/\// { sub(/^\/\/ ?/, ""); printf "%s%s", (n++ ? " " : ""), $0; next } { exit }' "$root/src/$f")
    printf '%s\t%s\n' "$f" "$text"
  done
}

# The README's bullets, continuation lines joined, as "path<TAB>text".
from_readme() {
  awk '
    /^## / { inside = ($0 == "## What is still a stand-in"); next }
    !inside { next }
    /^- `/ { if (item != "") print item; item = $0; next }
    /^  [^ ]/ && item != "" { sub(/^  /, " "); item = item $0; next }
    { if (item != "") print item; item = "" }
    END { if (item != "") print item }' "$readme" |
    sed -E 's/^- `([^`]+)`: (.*)$/\1\t\2/'
}

if [ "$mode" = --print ]; then
  from_files | while IFS=$'\t' read -r f text; do
    printf -- '- `%s`: %s\n' "$f" "$text" | fold -s -w 78 | sed '1!s/^/  /;s/ *$//'
  done
  exit 0
fi

expected=$(from_files)
listed=$(from_readme)
if [ "$expected" != "$listed" ]; then
  echo "README.md: the list of stand-ins differs from the files' opening comments (- the files, + the README):"
  diff <(echo "$expected") <(echo "$listed") | sed -n 's/^</-/p; s/^>/+/p'
  echo "(tools/docs/check_standin_list.sh $root --print makes the list)"
  exit 1
fi
echo "stand-in list: README.md names every stand-in file with its opening comment"
