#!/usr/bin/env bash
# The subsystem link check on small trees made here: one whose links and
# includes follow its order passes; each of the others breaks the order or
# closes a cycle and must fail, saying what broke.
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

# Includes follow the same order: a file of a subsystem includes headers of
# the subsystems before it (and its own), never one of a later subsystem.
make_includes() {
  local t=$1
  make_tree "$t"
  printf '#pragma once\n' > "$t/src/renderer/r.h"
  printf '#pragma once\n#include "renderer/r.h"\n' > "$t/src/database/db.h"
  printf '#pragma once\n#include <cstdint>\n#include "database/db.h"\n' > "$t/src/anim/a.h"
  printf '#include "anim/a.h"\n#include "a.h"\n#include "zlib.h"\n' > "$t/src/anim/a.cpp"
  printf '#include "anim/a.h"\n#include "database/db.h"\n' > "$t/src/game/g.cpp"
}
make_includes "$work/inc"
expect_pass "$work/inc" "includes that follow the order"

# The planted upward include: the database's source includes the
# animation header.
make_includes "$work/incup"
printf '#include "database/db.h"\n  #  include "anim/a.h"\n' > "$work/incup/src/database/db.cpp"
expect_break "$work/incup" \
  "src/database/db.cpp:2: includes anim/a.h, a header of q7_anim, which is not below q7_database in Q7_SUBSYSTEM_ORDER" \
  "an upward include"
# The same from a header, named beside it through a relative path.
make_includes "$work/increl"
printf '#pragma once\n#include "../game/g.h"\n' > "$work/increl/src/renderer/r.h"
printf '#pragma once\n' > "$work/increl/src/game/g.h"
expect_break "$work/increl" "src/renderer/r.h:2: includes ../game/g.h, a header of q7_game, which is not below q7_renderer" \
  "an upward include by a relative path"

# A declared pair may include each other's headers.
make_includes "$work/incpeer"
printf '#pragma once\n' > "$work/incpeer/src/game/g.h"
printf '#include "game/g.h"\n' >> "$work/incpeer/src/anim/a.cpp"
expect_break "$work/incpeer" "src/anim/a.cpp:4: includes game/g.h, a header of q7_game" "an include of the later of two libraries"
echo 'q7_peers(q7_anim q7_game)' >> "$work/incpeer/src/game/CMakeLists.txt"
expect_pass "$work/incpeer" "an include between a declared pair"

# Files the layer table puts outside the subsystem layer belong to no
# subsystem: the database may include a core header kept in anim's folder.
make_includes "$work/inccore"
printf '#pragma once\n' > "$work/inccore/src/anim/a_core.h"
printf '#include "anim/a_core.h"\n' > "$work/inccore/src/database/db.cpp"
mkdir -p "$work/inccore/tools/layers"
printf '# layers\n1  src/core/\n1  src/anim/a_core\n2  src/\n' > "$work/inccore/tools/layers/layers.txt"
expect_pass "$work/inccore" "an include of a core header kept in a subsystem's folder"
printf '#include "anim/a.h"\n' >> "$work/inccore/src/database/db.cpp"
expect_break "$work/inccore" "src/database/db.cpp:2: includes anim/a.h" "an upward include beside a core one"

echo "PASS"
