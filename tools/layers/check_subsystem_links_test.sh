#!/usr/bin/env bash
# The subsystem link check on small trees made here: one whose links follow
# its order passes; each of the others breaks the order or closes a cycle
# and must fail, saying what broke.
# Usage: check_subsystem_links_test.sh <check_subsystem_links.sh>
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A tree of four subsystems, lowest first: renderer, database, anim, game;
# each links only those before it (one over several lines, one with a
# comment naming a higher library).
make_tree() {
  local t=$1
  mkdir -p "$t/cmake" "$t/src/core" "$t/src/renderer" "$t/src/database" "$t/src/anim" "$t/src/game"
  cat > "$t/cmake/Q7.cmake" <<'EOF'
set(Q7_SUBSYSTEM_ORDER
  renderer  # a leaf
  database
  anim
  game
)
EOF
  echo 'q7_library(q7_core core.cpp)' > "$t/src/core/CMakeLists.txt"
  printf 'q7_library(q7_renderer r.cpp)\ntarget_link_libraries(q7_renderer PUBLIC q7_core)\n' \
    > "$t/src/renderer/CMakeLists.txt"
  printf 'q7_library(q7_database db.cpp)\ntarget_link_libraries(q7_database PUBLIC q7_core q7_renderer\n  ZLIB::ZLIB)\n' \
    > "$t/src/database/CMakeLists.txt"
  printf 'q7_library(q7_anim a.cpp)\n# not q7_game: the game installs its hooks\ntarget_link_libraries(q7_anim PUBLIC q7_database)\n' \
    > "$t/src/anim/CMakeLists.txt"
  printf 'q7_library(q7_game g.cpp)\ntarget_link_libraries(q7_game PUBLIC q7_anim q7_database)\n' \
    > "$t/src/game/CMakeLists.txt"
}

expect_pass() {
  local out
  out=$("$check" "$1" 2>&1) || fail "$2: the check failed on a tree that keeps the order: $out"
}

expect_break() {  # tree, text the report must hold, what
  local out
  if out=$("$check" "$1" 2>&1); then fail "$3: the check passed"; fi
  grep -q -- "$2" <<<"$out" || fail "$3: the report does not say '$2': $out"
}

make_tree "$work/good"
expect_pass "$work/good" "good tree"

# A planted cycle: the database calls back up into the game.
make_tree "$work/cycle"
echo 'target_link_libraries(q7_database PUBLIC q7_game)' >> "$work/cycle/src/database/CMakeLists.txt"
expect_break "$work/cycle" "cycle: 3 libraries" "database -> game -> anim -> database"
expect_break "$work/cycle" "q7_database links q7_game, which is not below it" "the back edge is named"

# Two libraries calling each other, in a link spread over lines.
make_tree "$work/pair"
printf 'target_link_libraries(q7_renderer PUBLIC\n  q7_database)\n' >> "$work/pair/src/renderer/CMakeLists.txt"
expect_break "$work/pair" "cycle: 2 libraries call each other through their declared links: q7_renderer q7_database" \
  "renderer <-> database"

# A declared pair is the one cycle allowed, and only as the whole component.
make_tree "$work/peers"
echo 'q7_peers(q7_anim q7_game)' >> "$work/peers/src/game/CMakeLists.txt"
expect_pass "$work/peers" "a declared pair"
echo 'target_link_libraries(q7_database PUBLIC q7_anim)' >> "$work/peers/src/database/CMakeLists.txt"
expect_break "$work/peers" "cycle: 3 libraries" "a declared pair inside a larger cycle"

# An upward link without a cycle still breaks the order: the leaf sound
# links the game, though nothing links sound.
make_tree "$work/up"
mkdir -p "$work/up/src/sound"
printf 'q7_library(q7_sound s.cpp)\ntarget_link_libraries(q7_sound PUBLIC q7_game)\n' > "$work/up/src/sound/CMakeLists.txt"
sed -i 's/^  renderer  # a leaf$/  renderer sound  # leaves/' "$work/up/cmake/Q7.cmake"
expect_break "$work/up" "q7_sound links q7_game, which is not below it" "an upward link"
if out=$("$check" "$work/up" 2>&1); then :; fi
grep -q "cycle:" <<<"$out" && fail "an upward link alone was reported as a cycle: $out"
sed -i 's/^  renderer sound  # leaves$/  renderer/; s/^  game$/  game sound/' "$work/up/cmake/Q7.cmake"
expect_pass "$work/up" "the same link with sound above the game"

# A subsystem the order leaves out.
make_tree "$work/missing"
mkdir -p "$work/missing/src/sound"
echo 'q7_library(q7_sound s.cpp)' > "$work/missing/src/sound/CMakeLists.txt"
expect_break "$work/missing" "q7_sound is a subsystem library missing from Q7_SUBSYSTEM_ORDER" "a library outside the order"

echo "PASS"
