#!/usr/bin/env bash
# pch_sum.sh SOURCE_ROOT BUILD_ROOT COMPILER ARGS...: the compiler launcher of
# the tests' precompiled header in a clang tree. It runs the compile, then
# writes <header>.sum beside the header it made, which ccache hashes in its
# place when it looks up a test object (pch_external_checksum). Clang
# writes the build folder's paths into the header, so two clones' headers
# differ in bytes though they hold the same declarations, and no test object
# of one clone would be found for another. The sum covers what does make
# two headers differ: the compile's arguments, with the two folders named
# alike, and the contents of every file the header was made from.
set -euo pipefail
source_root=$1
build_root=$2
shift 2
"$@"
out=""
dep=""
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; ++i)); do
  case ${args[i]} in
    -o) out=${args[i + 1]} ;;
    -MF) dep=${args[i + 1]} ;;
  esac
done
case $out in
  *.pch) ;;
  *) exit 0 ;;
esac
[ -n "$dep" ] || { echo "pch_sum.sh: no dependency file for $out" >&2; exit 1; }
rename() { sed -e "s#$build_root#<build>#g" -e "s#$source_root#<source>#g"; }
{
  printf '%s\n' "${args[@]}" | rename
  sed -e 's/^[^:]*://' -e 's/\\$//' "$dep" | tr ' ' '\n' | sed '/^$/d' | sort -u |
    while IFS= read -r file; do
      printf '%s %s\n' "$(sha256sum <"$file" | cut -d' ' -f1)" "$file" | rename
    done
} | sha256sum | cut -d' ' -f1 >"$out.sum"
