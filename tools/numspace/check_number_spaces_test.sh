#!/usr/bin/env bash
# The number-space check on small trees made here: one whose families are
# defined only by their owners passes; a contents bit, a movement flag, an
# entity flag, a player's third-word flag, an entity's third-word flag and
# the client game's copies of an entity flag, a weapon flag and a contents
# bit defined again elsewhere (as a constant or a macro) each fail, naming
# the file and the name.
# Usage: check_number_spaces_test.sh <check_number_spaces.sh>
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

make_tree() {
  local t=$1
  mkdir -p "$t/src/collision" "$t/src/bgame" "$t/src/game/ai" "$t/src/game/builtins" "$t/src/cgame"
  printf '#pragma once\ninline constexpr uint32_t CONTENTS_BODY = 0x8000;\ninline constexpr uint32_t MASK_SHOT = 0x1;\n' \
    > "$t/src/collision/cm_contents.h"
  printf '#pragma once\ninline constexpr uint32_t PMF_PRONE = 0x1;\ninline constexpr uint32_t EF_FIRING = 0x400000;\n' \
    > "$t/src/bgame/bg_player_state.h"
  printf '#pragma once\ninline constexpr uint32_t FL_OBSTACLE = 0x400;\n' > "$t/src/game/g_entity.h"
  # Users, and names of other spaces that only share a word of the families.
  printf '#include "collision/cm_contents.h"\nconstexpr uint32_t ACTOR_SURF_STAIRS = 0x200;\n' \
    > "$t/src/game/ai/actor_move.cpp"
  printf 'constexpr uint32_t CG_ENT_RELINK = 0x400;\nbool hit = (contents & CONTENTS_BODY) != 0;\n' \
    > "$t/src/game/ai/actor_sight.cpp"
  printf 'inline constexpr uint32_t CG_ENT_TRACE_EXCLUDED = 0x10000;\n' > "$t/src/cgame/cg_world.h"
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
# Planted copies of the other families, one tree each: file, name, text.
planted=(
  "src/game/builtins/gscr_player_flags.cpp PF3_BIT13 constexpr uint32_t PF3_BIT13 = 0x2000;"
  "src/game/builtins/gscr_model.cpp FL3_CARRIED_WEAPON_MODELS static constexpr uint32_t FL3_CARRIED_WEAPON_MODELS = 0x100;"
  "src/cgame/cg_world.h CG_EF_MARK_HITS inline constexpr uint32_t CG_EF_MARK_HITS = 0x10;"
  "src/cgame/cg_weapon_extras.h CG_WF_HOLDING_BREATH inline constexpr uint32_t CG_WF_HOLDING_BREATH = 0x4;"
  "src/cgame/cg_world.h CG_CONTENTS_PLAYER inline constexpr uint32_t CG_CONTENTS_PLAYER = 0x2000000;"
  "src/cgame/cg_entities.cpp PF_NOT_CARRIED #define PF_NOT_CARRIED (1u << 4)"
)
n=0
for row in "${planted[@]}"; do
  read -r file name text <<<"$row"
  n=$((n + 1))
  make_tree "$work/planted$n"
  printf '%s\n' "$text" >> "$work/planted$n/$file"
  expect_duplicate "$work/planted$n" "$file" "$name" "$name defined again in $file"
done
echo "the number-space check finds every planted duplicate"
