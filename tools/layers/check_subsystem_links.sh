#!/usr/bin/env bash
# Checks the links the subsystem libraries declare against each other (the
# target_link_libraries and q7_peers lines of src/*/CMakeLists.txt):
#  - the strongly connected components of the declared links: a component
#    of more than one library is a cycle, allowed only when it is exactly a
#    pair the tree declares with q7_peers;
#  - the subsystems' order (Q7_SUBSYSTEM_ORDER in cmake/Q7.cmake, lowest
#    first): every subsystem library is in it, and each links only the
#    libraries before it (or its declared peer);
#  - the include lines of src/: a file of a subsystem's folder includes no
#    header of a subsystem later in the order (nor its declared peer's).
#    Files the layer table (tools/layers/layers.txt) puts outside the
#    subsystem layer, such as the core's script strings kept in
#    src/script/, belong to no subsystem and are not checked either way.
# A call against the order becomes a hook record that the higher library
# installs in its own start-up, never a link.
#
# Usage: check_subsystem_links.sh [repository root]   (exit status 1 on a break)
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

# The order: the words of the set(Q7_SUBSYSTEM_ORDER ...) block, comments
# dropped.
order=$(awk '
  /^[[:space:]]*set\(Q7_SUBSYSTEM_ORDER/ { on = 1; sub(/.*set\(Q7_SUBSYSTEM_ORDER/, "") }
  on {
    line = $0
    sub(/#.*/, "", line)
    done = index(line, ")") > 0
    gsub(/\)/, " ", line)
    n = split(line, w, /[[:space:]]+/)
    for (i = 1; i <= n; ++i) if (w[i] != "") print w[i]
    if (done) exit
  }' cmake/Q7.cmake)
if [[ -z $order ]]; then
  echo "subsystem link check: cmake/Q7.cmake names no Q7_SUBSYSTEM_ORDER"
  exit 1
fi

# The subsystem libraries: the library q7_<folder> each folder src/<folder>/
# of the subsystem layer makes (the core services' folder excepted).
libs=""
for file in src/*/CMakeLists.txt; do
  folder=${file#src/}
  folder=${folder%/CMakeLists.txt}
  [[ $folder == core ]] && continue
  grep -q "q7_library(q7_$folder[[:space:]]" "$file" && libs+="$folder "
done

# Every declared link between two subsystem libraries ("from to") and every
# peer pair ("peer a b"), from all CMakeLists.txt under src/.
links=$(find src -name CMakeLists.txt -print0 | xargs -0 cat | awk '
  {
    line = $0
    sub(/#.*/, "", line)
    if (!on && line ~ /(target_link_libraries|q7_peers)\(/) {
      on = 1
      kind = line ~ /q7_peers\(/ ? "peer" : "link"
      sub(/.*(target_link_libraries|q7_peers)\(/, "", line)
      text = ""
    }
    if (on) {
      text = text " " line
      if (index(line, ")") > 0) {
        sub(/\).*/, "", text)
        n = split(text, w, /[[:space:]]+/)
        m = 0
        for (i = 1; i <= n; ++i) {
          if (w[i] !~ /^q7_/) continue
          name = substr(w[i], 4)
          list[++m] = name
        }
        if (kind == "link")
          for (i = 2; i <= m; ++i) print "link", list[1], list[i]
        else
          for (i = 1; i <= m; ++i) for (j = i + 1; j <= m; ++j) print "peer", list[i], list[j]
        on = 0
      }
    }
  }')

failures=0
declare -A position=()
i=0
for name in $order; do
  if [[ -n ${position[$name]+set} ]]; then
    echo "Q7_SUBSYSTEM_ORDER names $name twice"
    failures=$((failures + 1))
  fi
  position[$name]=$i
  i=$((i + 1))
done
for lib in $libs; do
  if [[ -z ${position[$lib]+set} ]]; then
    echo "q7_$lib is a subsystem library missing from Q7_SUBSYSTEM_ORDER (cmake/Q7.cmake)"
    failures=$((failures + 1))
  fi
done

is_subsystem() { [[ -n ${position[$1]+set} ]]; }

declare -A peer=()
edges=""
while read -r kind a b; do
  [[ -n ${kind:-} ]] || continue
  is_subsystem "$a" && is_subsystem "$b" || continue
  if [[ $kind == peer ]]; then
    peer["$a $b"]=1
    peer["$b $a"]=1
    edges+="$a $b"$'\n'"$b $a"$'\n'
  else
    edges+="$a $b"$'\n'
  fi
done <<<"$links"

# Links against the order.
while read -r a b; do
  [[ -n ${a:-} ]] || continue
  if (( ${position[$b]} >= ${position[$a]} )) && [[ -z ${peer["$a $b"]+set} ]]; then
    echo "q7_$a links q7_$b, which is not below it in Q7_SUBSYSTEM_ORDER: make the call a hook q7_$b installs"
    failures=$((failures + 1))
  fi
done <<<"$edges"

# The strongly connected components, from the transitive closure of the
# links (a handful of libraries: the closure is cheap).
components=$(awk -v names="$order" '
  BEGIN { n = split(names, v, /[[:space:]]+/); for (i = 1; i <= n; ++i) id[v[i]] = i }
  NF == 2 && ($1 in id) && ($2 in id) { r[id[$1], id[$2]] = 1 }
  END {
    for (k = 1; k <= n; ++k) for (i = 1; i <= n; ++i) if (r[i, k]) for (j = 1; j <= n; ++j) if (r[k, j]) r[i, j] = 1
    for (i = 1; i <= n; ++i) {
      if (seen[i]) continue
      c = v[i]; size = 1
      for (j = i + 1; j <= n; ++j) if (r[i, j] && r[j, i]) { c = c " " v[j]; seen[j] = 1; ++size }
      if (size > 1) print c
    }
  }' <<<"$edges")

while read -r -a members; do
  (( ${#members[@]} )) || continue
  if (( ${#members[@]} == 2 )) && [[ -n ${peer["${members[0]} ${members[1]}"]+set} ]]; then continue; fi
  echo "cycle: ${#members[@]} libraries call each other through their declared links:$(printf ' q7_%s' "${members[@]}")"
  failures=$((failures + 1))
done <<<"$components"

# Includes against the order. An include is looked up beside the including
# file, then under src/; one found nowhere (a system or library header, a
# generated one) is not checked.
prefixes=()
layers=()
if [[ -f tools/layers/layers.txt ]]; then
  while read -r layer prefix _; do
    [[ $layer =~ ^[0-9]$ ]] || continue
    layers+=("$layer")
    prefixes+=("$prefix")
  done < tools/layers/layers.txt
fi
# True when the table puts path $1 in the subsystem layer (2), or when
# there is no table.
in_subsystem_layer() {
  (( ${#prefixes[@]} )) || return 0
  local path=$1/ best=-1 best_len=-1 i prefix
  for i in "${!prefixes[@]}"; do
    prefix=${prefixes[$i]}
    if [[ $path == "$prefix"* && ${#prefix} -gt $best_len ]]; then
      best=${layers[$i]}
      best_len=${#prefix}
    fi
  done
  [[ $best == 2 ]]
}
# The subsystem of a path under src/, or "".
subsystem_of() {
  local rest=${1#src/}
  [[ $rest == */* ]] || { subsystem=""; return; }
  subsystem=${rest%%/*}
  is_subsystem "$subsystem" || subsystem=""
}
if [[ -d src ]]; then
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    text=${rest#*:}
    [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    name=${BASH_REMATCH[1]}
    subsystem_of "$file"
    from=$subsystem
    [[ -n $from ]] || continue
    dir=${file%/*}
    if [[ -f $dir/$name ]]; then
      header=$(realpath -m --relative-to=. "$dir/$name")
    elif [[ -f src/$name ]]; then
      header=src/$name
    else
      continue
    fi
    subsystem_of "$header"
    to=$subsystem
    [[ -n $to && $to != "$from" ]] || continue
    (( ${position[$to]} > ${position[$from]} )) || continue
    [[ -z ${peer["$from $to"]+set} ]] || continue
    in_subsystem_layer "$file" && in_subsystem_layer "$header" || continue
    echo "$file:$line: includes $name, a header of q7_$to, which is not below q7_$from in Q7_SUBSYSTEM_ORDER: move what both need down, or make the call a hook q7_$to installs"
    failures=$((failures + 1))
  done < <(grep -rHn --include='*.cpp' --include='*.h' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src || true)
fi

if (( failures > 0 )); then
  echo "subsystem link check: $failures break(s) of the subsystems' order (cmake/Q7.cmake)"
  exit 1
fi
echo "subsystem link check: the declared links and the includes follow Q7_SUBSYSTEM_ORDER, and the links hold no cycle"
