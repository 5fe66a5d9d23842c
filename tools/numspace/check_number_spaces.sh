#!/usr/bin/env bash
# One table per number space: the names of the bit and mask families below
# are defined only in their owner's header; a definition anywhere else in
# src/ (a constexpr or const constant, or a #define) fails, named by file and
# line. The prefixes are the families' own: no other name may start with one
# (the client game's CG_ names of the same bits are copies too).
#   CONTENTS_ MASK_ SURF_ CG_CONTENTS_
#       contents bits, trace masks, surface flags and types
#       src/collision/cm_contents.h
#   PMF_ POF_ WF_ EF_ CG_EF_ CG_WF_
#       the player state's movement, other and weapon flags, the entity flags
#       src/bgame/bg_player_state.h
#   FL_ FL2_ FL3_ PF_ PF2_ PF3_
#       the game entity's flag words and the players' flag words
#       src/game/g_entity.h
# Usage: check_number_spaces.sh <root>
set -u
root=$1
families=(
  "CONTENTS|MASK|SURF|CG_CONTENTS collision/cm_contents.h"
  "PMF|POF|WF|EF|CG_EF|CG_WF bgame/bg_player_state.h"
  "FL|FL2|FL3|PF|PF2|PF3 game/g_entity.h"
)
status=0
for family in "${families[@]}"; do
  prefixes=${family% *}
  owner=${family#* }
  hits=$(cd "$root/src" && grep -rnE --include='*.h' --include='*.cpp' \
    "^[[:space:]]*((inline|static)[[:space:]]+)*(constexpr|const)[[:space:]]+[A-Za-z0-9_:]+[[:space:]]+($prefixes)_[A-Z0-9_]*[[:space:]]*=|^[[:space:]]*#[[:space:]]*define[[:space:]]+($prefixes)_[A-Z0-9_]*" . |
    sed 's|^\./||' | grep -v "^$owner:")
  if [ -n "$hits" ]; then
    while IFS= read -r hit; do
      name=$(sed -E "s/^[^:]+:[0-9]+:.*[^A-Za-z0-9_](($prefixes)_[A-Z0-9_]*).*/\1/" <<<"$hit")
      echo "src/${hit%%:*}:$(cut -d: -f2 <<<"$hit"): $name is defined outside $owner, the one table of its family"
    done <<<"$hits"
    status=1
  fi
done
[ $status -eq 0 ] && echo "number spaces: every contents, mask, surface, movement, weapon, entity and player flag name is defined by its owner"
exit $status
