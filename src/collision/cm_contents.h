// The contents bits (what a brush, a model or an entity is made of; trace
// masks are sets of them) and the surface flags (what the surface a trace
// hit says about itself): the one table of both number spaces. Bits the map
// data gives no meaning beyond their masks appear only in those masks.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Contents bits
// ---------------------------------------------------------------------------

inline constexpr uint32_t CONTENTS_SOLID = 0x1;
// An actor's box: a path walk that steps around actors drops it.
inline constexpr uint32_t CONTENTS_ACTOR = 0x4000;
// The body of a player or an actor that takes hits.
inline constexpr uint32_t CONTENTS_BODY = 0x8000;
// A vehicle's collision model; physics vehicles set and clear it.
inline constexpr uint32_t CONTENTS_VEHICLE = 0x800000;
// The mantle clip: faces of ledges a player may climb.
inline constexpr uint32_t CONTENTS_MANTLE = 0x1000000;
// A player's body ("another body" to a movement trace that starts in it).
inline constexpr uint32_t CONTENTS_PLAYER_BODY = 0x2000000;
// A trigger volume: touched by what overlaps it, never solid.
inline constexpr uint32_t CONTENTS_TRIGGER = 0x40000000;

// The bodies a movement trace that starts inside them records as a touch
// and then ignores for the rest of the command.
inline constexpr uint32_t CONTENTS_BODIES = CONTENTS_ACTOR | CONTENTS_BODY;
// What bars a path or a floor without being world: every body.
inline constexpr uint32_t CONTENTS_BLOCKING = CONTENTS_PLAYER_BODY | CONTENTS_BODIES;

// ---------------------------------------------------------------------------
// Trace masks
// ---------------------------------------------------------------------------

// A live player's movement (the client's prediction and the sentry's
// placement trace the same).
inline constexpr uint32_t MASK_PLAYER_MOVE = 0x281C011;
// A dead player's movement (pmType 5 and above) and the prone body checks.
inline constexpr uint32_t MASK_DEAD_PLAYER_MOVE = 0x810011;
// The prone body checks' alternative mask.
inline constexpr uint32_t MASK_PRONE_BODY_ALT = 0x820011;
// The riot shield's deploy trace: the player's mask and one more bit.
inline constexpr uint32_t MASK_RIOT_SHIELD = 0x281C091;
// Physics: the contents of an object created without a preset, the
// ragdoll's bone mask, and what water volumes push.
inline constexpr uint32_t MASK_PHYSICS = 0x280E491;

static_assert((MASK_PLAYER_MOVE & CONTENTS_BLOCKING) == CONTENTS_BLOCKING);
static_assert((MASK_DEAD_PLAYER_MOVE & CONTENTS_BLOCKING) == 0, "the dead pass through bodies");
static_assert((MASK_RIOT_SHIELD & MASK_PLAYER_MOVE) == MASK_PLAYER_MOVE);

// ---------------------------------------------------------------------------
// Surface flags
// ---------------------------------------------------------------------------

inline constexpr uint32_t SURF_NO_FALL_DAMAGE = 0x1;
inline constexpr uint32_t SURF_SLICK = 0x2;
inline constexpr uint32_t SURF_LADDER = 0x8;
inline constexpr uint32_t SURF_SOFT_GROUND = 0x1000;
// The surface has no surface type (bits 20-25 mean nothing).
inline constexpr uint32_t SURF_NO_SURFACE_TYPE = 0x2000;
// The surface type: bits 20-25.
inline constexpr int32_t SURF_TYPE_SHIFT = 20;
inline constexpr uint32_t SURF_TYPE_MASK = 0x3F;
// A face one climbs onto and one vaults over.
inline constexpr uint32_t SURF_MANTLE_ON = 0x4000000;
inline constexpr uint32_t SURF_MANTLE_OVER = 0x8000000;
