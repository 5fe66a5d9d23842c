#!/usr/bin/env bash
# The link checks of cmake/Q7.cmake (q7_link_checks) on small trees built
# here, both as shared libraries (each library linked with no symbol left
# undefined) and as static ones (an executable per library taking in every
# object): a tree whose libraries call only what they link builds; a tree
# where one library calls a library above it, calls a subsystem it does not
# name, or where the core calls into a subsystem must fail to build, naming
# the function.
# Usage: check_links_test.sh <repository root> <cmake> <generator> <build program>
set -u
root=$1
cmake=$2
generator=$3
make_program=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Shim, core, and three subsystems lowest first (renderer, database, game),
# each calling one function of a library it links; the renderer is linked
# by nobody.
make_tree() {
  local t=$1
  mkdir -p "$t/cmake" "$t/tools/layers" "$t/src/platform/shim/win32" "$t/src/core" \
           "$t/src/renderer" "$t/src/database" "$t/src/game"
  cp "$root/cmake/Q7.cmake" "$t/cmake/Q7.cmake"
  cp "$root/tools/layers/layers.txt" "$t/tools/layers/layers.txt"
  cat > "$t/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(q7_link_check_tree LANGUAGES CXX)
option(Q7_LINK_CHECKS "" ON)
option(Q7_SHARED_LIBS "" OFF)
find_package(Threads REQUIRED)
include(cmake/Q7.cmake)
add_subdirectory(src)
EOF
  cat > "$t/src/CMakeLists.txt" <<'EOF'
q7_subdirs(platform/shim/win32 core renderer database game)
get_property(libs GLOBAL PROPERTY Q7_SUBSYSTEM_LIBS)
q7_link_checks(q7_core_services ${libs})
EOF
  echo 'q7_library(q7_shim_win32 shim.cpp)' > "$t/src/platform/shim/win32/CMakeLists.txt"
  echo 'int Shim_Value() { return 1; }' > "$t/src/platform/shim/win32/shim.cpp"
  echo 'q7_library(q7_core core.cpp)' > "$t/src/core/CMakeLists.txt"
  printf 'int Shim_Value();\nint Core_Value() { return Shim_Value() + 1; }\n' > "$t/src/core/core.cpp"
  echo 'q7_library(q7_renderer r.cpp)' > "$t/src/renderer/CMakeLists.txt"
  printf 'int Core_Value();\nint R_Value() { return Core_Value() + 1; }\n' > "$t/src/renderer/r.cpp"
  echo 'q7_library(q7_database db.cpp)' > "$t/src/database/CMakeLists.txt"
  printf 'int Core_Value();\nint DB_Value() { return Core_Value() + 1; }\n' > "$t/src/database/db.cpp"
  printf 'q7_library(q7_game g.cpp)\ntarget_link_libraries(q7_game PUBLIC q7_database)\n' \
    > "$t/src/game/CMakeLists.txt"
  printf 'int DB_Value();\nint G_Value() { return DB_Value() + 1; }\n' > "$t/src/game/g.cpp"
}

# build TREE SHARED(ON|OFF): configures and builds; the output in $out.
build() {
  out=$("$cmake" -S "$1" -B "$1/build-$2" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
          -DQ7_SHARED_LIBS="$2" 2>&1) || fail "$1: configure failed: $out"
  out=$("$cmake" --build "$1/build-$2" 2>&1)
}

expect_pass() {  # tree, what
  for shared in ON OFF; do
    build "$1" $shared || fail "$2 (shared $shared): the build failed on a tree that calls only downward: $out"
  done
}

expect_break() {  # tree, function the report must name, what
  for shared in ON OFF; do
    if build "$1" $shared; then fail "$3 (shared $shared): the build passed"; fi
    # GNU ld reports "undefined reference to `f()'", lld "undefined symbol: f()".
    grep -qE "undefined (reference to .|symbol: )$2" <<<"$out" || fail "$3 (shared $shared): the report does not name $2: $out"
  done
}

make_tree "$work/good"
expect_pass "$work/good" "good tree"
# The shared form really is shared, and proves the libraries alone: nothing
# links the renderer, yet its library was checked.
[[ -f $work/good/build-ON/src/renderer/libq7_renderer.so ]] || fail "the shared tree made no shared renderer library"

# The database calls up into the game, which links it.
make_tree "$work/up"
printf 'int G_Value();\nint DB_Up() { return G_Value(); }\n' >> "$work/up/src/database/db.cpp"
expect_break "$work/up" "G_Value" "a call up the subsystems' order"

# The game calls the renderer, below it, without naming it.
make_tree "$work/unnamed"
printf 'int R_Value();\nint G_Draw() { return R_Value(); }\n' >> "$work/unnamed/src/game/g.cpp"
expect_break "$work/unnamed" "R_Value" "a call into a subsystem the library does not link"

# The core calls into a subsystem.
make_tree "$work/core"
printf 'int DB_Value();\nint Core_Up() { return DB_Value(); }\n' >> "$work/core/src/core/core.cpp"
expect_break "$work/core" "DB_Value" "a call from the core services into a subsystem"

echo "PASS"
