// The contents bits (what a brush, a model or an entity is made of; trace
// masks are sets of them) and the surface flags (what the surface a trace
// hit says about itself): the one table of both number spaces, with the
// trace masks and the surface types (tools/numspace/check_number_spaces.sh
// fails on a CONTENTS_, MASK_ or SURF_ name, or the client game's
// CG_CONTENTS_ name of one, defined anywhere else). Bits the
// map data gives no meaning beyond their masks appear only in those masks.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Contents bits
// ---------------------------------------------------------------------------

inline constexpr uint32_t CONTENTS_SOLID = 0x1;
// Foliage: what a moving actor brushes through (its foliage sounds).
inline constexpr uint32_t CONTENTS_FOLIAGE = 0x2;
// An actor's box: a path walk that steps around actors drops it.
inline constexpr uint32_t CONTENTS_ACTOR = 0x4000;
// A body that takes hits (the players' own is CONTENTS_PLAYER_BODY); any
// entity with it may play foley.
inline constexpr uint32_t CONTENTS_BODY = 0x8000;
// An entity players may use (the usability script methods set and clear it).
inline constexpr uint32_t CONTENTS_USABLE = 0x200000;
// A vehicle's collision model; physics vehicles set and clear it.
inline constexpr uint32_t CONTENTS_VEHICLE = 0x800000;
// The same bit on an entity the physics system moves (a script's physics
// launch sets it, the entity's return to the game clears it).
inline constexpr uint32_t CONTENTS_PHYSICS_OBJECT = CONTENTS_VEHICLE;
// The mantle clip: faces of ledges a player may climb.
inline constexpr uint32_t CONTENTS_MANTLE = 0x1000000;
// A player's body: "another body" to a movement trace that starts in it,
// and to an actor's movement (its collide-with-bodies setting adds the bit
// to its content mask or takes it off).
inline constexpr uint32_t CONTENTS_PLAYER_BODY = 0x2000000;
// A corpse's body (what an actor leaves where it died).
inline constexpr uint32_t CONTENTS_CORPSE = 0x4000000;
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

// The script traces' masks: bullets with and without the characters' hit
// boxes, sight lines, the point and player-sized sweeps, entity sweeps and
// the exposure tests.
inline constexpr uint32_t MASK_BULLET_CHARACTERS = 0x280E831;
inline constexpr uint32_t MASK_BULLET = 0x802831;
inline constexpr uint32_t MASK_SIGHT_CHARACTERS = 0x280D803;
inline constexpr uint32_t MASK_SIGHT = 0x801803;
inline constexpr uint32_t MASK_POINT_TRACE = 0x820011;
inline constexpr uint32_t MASK_PLAYER_PHYSICS = 0x810011;
inline constexpr uint32_t MASK_ENTITY_TRACE = 0x2820011;
inline constexpr uint32_t MASK_DAMAGE_EXPOSURE = 0x802011;
inline constexpr uint32_t MASK_SIGHT_EXPOSURE = 0x801;

static_assert((MASK_PLAYER_MOVE & CONTENTS_BLOCKING) == CONTENTS_BLOCKING);
static_assert((MASK_DEAD_PLAYER_MOVE & CONTENTS_BLOCKING) == 0, "the dead pass through bodies");
static_assert((MASK_RIOT_SHIELD & MASK_PLAYER_MOVE) == MASK_PLAYER_MOVE);

// ---------------------------------------------------------------------------
// Surface flags
// ---------------------------------------------------------------------------

inline constexpr uint32_t SURF_NO_FALL_DAMAGE = 0x1;
inline constexpr uint32_t SURF_SLICK = 0x2;
inline constexpr uint32_t SURF_LADDER = 0x8;
// Stairs: actors step them, and the entity trace reports them.
inline constexpr uint32_t SURF_STAIRS = 0x200;
inline constexpr uint32_t SURF_SOFT_GROUND = 0x1000;
// The surface has no surface type (bits 20-25 mean nothing).
inline constexpr uint32_t SURF_NO_SURFACE_TYPE = 0x2000;
// The surface type: bits 20-25.
inline constexpr int32_t SURF_TYPE_SHIFT = 20;
inline constexpr uint32_t SURF_TYPE_MASK = 0x3F;
// Type 0 is "default"; 1 to SURF_TYPE_COUNT - 1 are named (bg_helpers.h
// holds their names).
inline constexpr int32_t SURF_TYPE_COUNT = 53;
static_assert(SURF_TYPE_COUNT <= int32_t(SURF_TYPE_MASK) + 1);
// The water types through which a grazing bullet carries on.
inline constexpr int32_t SURF_TYPE_WATER_WAIST = 21;
inline constexpr int32_t SURF_TYPE_WATER_ANKLE = 47;
inline constexpr int32_t SURF_TYPE_WATER_KNEE = 48;
// A face one climbs onto and one vaults over.
inline constexpr uint32_t SURF_MANTLE_ON = 0x4000000;
inline constexpr uint32_t SURF_MANTLE_OVER = 0x8000000;
