#!/usr/bin/env bash
# Checks the include lines of src/ and tests/ against the engine's layers
# (tools/layers/layers.txt):
#  - a file includes no header of a layer above its own; tests of the
#    subsystems may start the whole engine, so they may include the
#    application's headers too, while tests of the core services stay in
#    the layers below theirs;
#  - a stand-in's test controls (*_standin.h) are included only by tests and
#    by the stand-ins themselves (files whose name holds "_standin");
#  - the stand-ins' call log (core/calllog.h) likewise: real code never
#    writes it.
# A file's layer is that of the longest path prefix of the table matching
# its path; a file of tests/ no tests/ entry matches takes the layer of the
# src/ file it mirrors (tests/core/x -> src/core/x); anything else is layer 3.
# An include is looked up beside the including file, then under src/, then
# under tests/; one found nowhere (a system or library header) is not
# checked.
#
# Usage: check_layers.sh [repository root]   (exit status 1 on a break)
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
table=$root/tools/layers/layers.txt
cd "$root"

prefixes=()
layers=()
while read -r layer prefix _; do
  [[ $layer =~ ^[0-9]$ ]] || continue
  layers+=("$layer")
  prefixes+=("$prefix")
done < "$table"

names=("platform shim" "core services" "subsystems" "application")

# Sets match to the layer of the longest prefix matching $1, or -1.
match_layer() {
  local path=$1/ best=-1 best_len=-1 i prefix
  for i in "${!prefixes[@]}"; do
    prefix=${prefixes[$i]}
    if [[ $path == "$prefix"* && ${#prefix} -gt $best_len ]]; then
      best=${layers[$i]}
      best_len=${#prefix}
    fi
  done
  match=$best
}

declare -A layer_cache=()
# Sets layer to the layer of path $1.
layer_of() {
  local path=$1
  if [[ -n ${layer_cache[$path]+set} ]]; then
    layer=${layer_cache[$path]}
    return
  fi
  match_layer "$path"
  if [[ $match == -1 && $path == tests/* ]]; then
    match_layer "src/${path#tests/}"
  fi
  [[ $match == -1 ]] && match=3
  layer_cache[$path]=$match
  layer=$match
}

# Sets header to the repository path the include names, or "" when it is
# none of ours.
resolve() {
  local includer=$1 name=$2 dir
  dir=${includer%/*}
  if [[ -f $dir/$name ]]; then
    header=$(realpath --relative-to=. "$dir/$name")
  elif [[ -f src/$name ]]; then
    header=src/$name
  elif [[ -f tests/$name ]]; then
    header=tests/$name
  else
    header=""
  fi
}

is_test_or_standin() {
  [[ $1 == tests/* || ${1##*/} == *_standin* ]]
}

failures=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
  name=${BASH_REMATCH[1]}
  resolve "$file" "$name"
  [[ -n $header ]] || continue

  layer_of "$file"
  file_layer=$layer
  if [[ $file == tests/* ]] && (( file_layer >= 2 )); then file_layer=3; fi
  layer_of "$header"
  header_layer=$layer
  if (( header_layer > file_layer )); then
    echo "$file:$line: includes $name, of layer $header_layer (${names[$header_layer]}), from layer $file_layer (${names[$file_layer]})"
    failures=$((failures + 1))
  fi

  base=${header##*/}
  if [[ $base == *_standin.h || $header == src/core/calllog.h ]] && ! is_test_or_standin "$file" &&
     [[ ${file%.*} != "${header%.*}" ]]; then
    echo "$file:$line: includes $name, which only tests and stand-ins may include"
    failures=$((failures + 1))
  fi
done < <(grep -rHn --include='*.cpp' --include='*.h' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src tests)

if (( failures > 0 )); then
  echo "layer check: $failures include(s) break the layering (tools/layers/layers.txt)"
  exit 1
fi
echo "layer check: every include keeps to its layer"
