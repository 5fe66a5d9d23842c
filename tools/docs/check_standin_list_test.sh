#!/usr/bin/env bash
# The stand-in list check on small trees made here: a README that lists its
# stand-ins as their files open passes; a missing file, a changed opening
# comment and a file that is gone each fail, naming the file.
# Usage: check_standin_list_test.sh <check_standin_list.sh>
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

make_tree() {
  local t=$1
  mkdir -p "$t/src/sound" "$t/src/renderer"
  printf '// Recording stand-in of the sound system:\n// every call is recorded.\n#include "x.h"\n' \
    > "$t/src/sound/snd_standin.cpp"
  printf '// Stand-in of the renderer.\n\nint x;\n' > "$t/src/renderer/r_standin.cpp"
  printf '// The real mixer.\n' > "$t/src/sound/snd_mix.cpp"
  cat > "$t/README.md" <<'MD'
# Tree

## What is still a stand-in

Some words.

- `renderer/r_standin.cpp`: Stand-in of the renderer.
- `sound/snd_standin.cpp`: Recording stand-in of the sound system: every
  call is recorded.

## Tests
MD
}

expect_pass() {
  local out
  out=$("$check" "$1" 2>&1) || fail "$2: the check failed on a list that matches: $out"
}

expect_drift() {  # tree, file named, what
  local out
  if out=$("$check" "$1" 2>&1); then fail "$3: the check passed"; fi
  grep -q "$2" <<<"$out" || fail "$3: $2 was not named: $out"
}

make_tree "$work/good"
expect_pass "$work/good" "good tree"
# The list the check prints is the one it accepts.
"$check" "$work/good" --print > "$work/printed" || fail "--print failed"
grep -q '^- `sound/snd_standin.cpp`: Recording stand-in' "$work/printed" || fail "--print: $(cat "$work/printed")"

make_tree "$work/new"
printf '// Stand-in of the effects.\n' > "$work/new/src/sound/fx_standin.cpp"
expect_drift "$work/new" sound/fx_standin.cpp "a stand-in file the README does not list"

make_tree "$work/changed"
printf '// Stand-in of the renderer and its device.\n' > "$work/changed/src/renderer/r_standin.cpp"
expect_drift "$work/changed" renderer/r_standin.cpp "an opening comment the README does not repeat"

make_tree "$work/gone"
rm "$work/gone/src/renderer/r_standin.cpp"
expect_drift "$work/gone" renderer/r_standin.cpp "a listed file that is gone"
echo "the stand-in list check finds every drift"
