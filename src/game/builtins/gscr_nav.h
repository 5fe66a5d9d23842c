// The builtins that shape where actors and flocks go: root-motion and
// notetrack queries of animations, cutting and restoring path-node links,
// badplaces, and the flock update. Each checks its arguments first; a
// failed check is a script error, after which nothing has changed.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

// ======== animation queries (gscr_nav.cpp) ========
// (animation, [start = 0], [end = 1]): fractions in 0..1; with three
// arguments the end is read before the start. A blend node gives no motion.
void GScr_GetMoveDelta(ScrEntRef self, uint32_t id);
void GScr_GetAngleDelta(ScrEntRef self, uint32_t id);
void GScr_GetAngleDelta3D(ScrEntRef self, uint32_t id);
// (animation): seconds; a blend node is a script error.
void GScr_GetAnimLength(ScrEntRef self, uint32_t id);
// (animation, notetrack): the first notetrack of the name decides (1 when
// its time is 0 or more); a blend node has none.
void GScr_HasNotetrack(ScrEntRef self, uint32_t id);
// (animation, notetrack): every time of the name in list order.
void GScr_GetNotetrackTimes(ScrEntRef self, uint32_t id);

// ======== path-node links (gscr_nav.cpp) ========
// (node A, node B, [one way]): one way cuts only A's links to B, and only
// the same pair in the same order restores them.
void GScr_DisconnectNodePair(ScrEntRef self, uint32_t id);
void GScr_ConnectNodePair(ScrEntRef self, uint32_t id);
// Methods on a path node: the links into it from the nodes near it.
void GScr_DisconnectNode(ScrEntRef self, uint32_t index);
void GScr_ConnectNode(ScrEntRef self, uint32_t index);
// Methods on an entity that blocks the walking volume of nearby links.
void GScr_DisconnectPaths(ScrEntRef self, uint32_t index);
void GScr_ConnectPaths(ScrEntRef self, uint32_t index);

// ======== badplaces (gscr_nav.cpp) ========
// (name, seconds, ...shape..., [team ...]): "" is unnamed; a duration of 0
// or less lasts until deleted (named only). Teams default to axis, allies
// and team3.
void GScr_AddBadPlaceCylinder(ScrEntRef self, uint32_t id);
void GScr_AddBadPlaceArc(ScrEntRef self, uint32_t id);
void GScr_AddBadPlaceBrush(ScrEntRef self, uint32_t id);
void GScr_DeleteBadPlace(ScrEntRef self, uint32_t id);

// The badplace team mask of arguments `first` on: "all" gives 30 and ends
// the list, "bad_guys" 10, a team name its bit (1 << team); 0 when there
// is no argument there. An unknown name is a script error (0).
uint32_t GScr_TeamMaskFromArgs(uint32_t first);

// ======== flocks (gscr_flock.cpp) ========
inline constexpr uint32_t GSCR_FLOCK_MAX_MEMBERS = 64;
inline constexpr uint32_t GSCR_FLOCK_MAX_REGIONS = 4;
// (members, regions, radius, separation, alignment, cohesion, region push,
// jitter, largest steering, smallest speed, largest speed, damping, damping
// spread): every live member gets a 50 ms linear trajectory and a facing.
void GScr_UpdateFlock(ScrEntRef self, uint32_t id);
