#!/bin/sh
# The builtin table generator refuses broken id lists (so that they stop the
# build) and accepts a sound one.
#   scrbuiltingen_test.sh <q7_scrbuiltingen>
gen="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0

expect_refused() {  # <what> <expected message part> <rows...>
  what="$1"; message="$2"; shift 2
  printf '%s\n' "$@" > "$dir/ids.txt"
  if "$gen" "$dir/ids.txt" "$dir/out.cpp" 2> "$dir/err.txt"; then
    echo "FAIL: $what was accepted"; fails=$((fails + 1))
  elif ! grep -q "$message" "$dir/err.txt"; then
    echo "FAIL: $what: no '$message' in: $(cat "$dir/err.txt")"; fails=$((fails + 1))
  fi
}

expect_refused "an id listed twice" "listed twice" \
  "main_functions 0x0001 0 - A" "sp_functions 0x0001 0 - B"
expect_refused "a method id in a function table" "wrong kind" "main_functions 0x8001 0 - A"
expect_refused "a function id in a method table" "wrong kind" "main_methods 0x0001 0 - A"
expect_refused "a function id past the last slot" "outside" "main_functions 0x02D7 0 - A"
expect_refused "a method id past the last slot" "outside" "main_methods 0x8549 0 - A"
expect_refused "id 0" "outside" "main_functions 0x0000 0 - A"
expect_refused "an unknown table" "unknown table" "other_methods 0x8001 0 - A"
expect_refused "tables out of registration order" "registration order" \
  "sp_functions 0x0004 0 - A" "main_functions 0x0001 0 - B"
expect_refused "a flag of 2" "flag" "main_functions 0x0001 2 - A"
expect_refused "a decimal id" "hexadecimal" "main_functions 17 0 - A"
expect_refused "a missing column" "expected" "main_functions 0x0001 0 -"

printf '%s\n' "# comment" "main_functions 0x0001 0 - A" "main_functions 0x0003 1 empty -" \
  "sp_methods 0x8548 0 GScr_Some B" > "$dir/ids.txt"
if ! "$gen" "$dir/ids.txt" "$dir/out.cpp"; then
  echo "FAIL: a sound list was refused"; fails=$((fails + 1))
else
  for want in "{GScr_NotBuilt, Scr_BuiltinIdWord(0x0001, 0)}" "{GScr_EmptyBody, Scr_BuiltinIdWord(0x0003, 1)}" \
              "{GScr_Some, Scr_BuiltinIdWord(0x8548, 0)}"; do
    grep -qF "$want" "$dir/out.cpp" || { echo "FAIL: no '$want' in the output"; fails=$((fails + 1)); }
  done
fi
[ "$fails" -eq 0 ] && echo "scrbuiltingen: all cases pass"
exit "$fails"
