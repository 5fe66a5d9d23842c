#!/usr/bin/env bash
# The number-space check on small trees made here: one whose families are
# defined only by their owners passes; a contents bit, a movement flag and an
# entity flag defined again elsewhere (as a constant or a macro) each fail,
# naming the file and the name.
# Usage: check_number_spaces_test.sh <check_number_spaces.sh>
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

make_tree() {
  local t=$1
  mkdir -p "$t/src/collision" "$t/src/bgame" "$t/src/game/ai"
  printf '#pragma once\ninline constexpr uint32_t CONTENTS_BODY = 0x8000;\ninline constexpr uint32_t MASK_SHOT = 0x1;\n' \
    > "$t/src/collision/cm_contents.h"
  printf '#pragma once\ninline constexpr uint32_t PMF_PRONE = 0x1;\ninline constexpr uint32_t EF_FIRING = 0x400000;\n' \
    > "$t/src/bgame/bg_player_state.h"
  printf '#pragma once\ninline constexpr uint32_t FL_OBSTACLE = 0x400;\n' > "$t/src/game/g_entity.h"
  # Users, and names of other spaces that only share a word of the families.
  printf '#include "collision/cm_contents.h"\nconstexpr uint32_t ACTOR_SURF_STAIRS = 0x200;\n' \
    > "$t/src/game/ai/actor_move.cpp"
  printf 'constexpr uint32_t CG_EF_HIDDEN = 0x20;\nbool hit = (contents & CONTENTS_BODY) != 0;\n' \
    > "$t/src/game/ai/actor_sight.cpp"
}

expect_pass() {
  local out
  out=$("$check" "$1" 2>&1) || fail "$2: the check failed on a tree whose families keep to their owners: $out"
}

expect_duplicate() {  # tree, file, name, what
  local out
  if out=$("$check" "$1" 2>&1); then fail "$4: the check passed"; fi
  grep -q "^$2:[0-9]*: $3 " <<<"$out" || fail "$4: $2 and $3 were not named: $out"
}

make_tree "$work/good"
expect_pass "$work/good" "good tree"

make_tree "$work/contents"
printf 'constexpr uint32_t CONTENTS_BODY = 0x2000000u;\n' >> "$work/contents/src/game/ai/actor_move.cpp"
expect_duplicate "$work/contents" src/game/ai/actor_move.cpp CONTENTS_BODY "a contents bit defined again"

make_tree "$work/movement"
printf 'namespace {\n  constexpr uint32_t PMF_NO_INPUT = 1u << 11;\n}\n' > "$work/movement/src/game/ai/actor_input.cpp"
expect_duplicate "$work/movement" src/game/ai/actor_input.cpp PMF_NO_INPUT "a movement flag in a file of its own"

make_tree "$work/macro"
printf '#pragma once\n#define FL2_LINKABLE 0x800\n' > "$work/macro/src/game/ai/links.h"
expect_duplicate "$work/macro" src/game/ai/links.h FL2_LINKABLE "an entity flag as a macro"
echo "the number-space check finds every planted duplicate"
