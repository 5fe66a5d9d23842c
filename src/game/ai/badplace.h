// Badplaces: areas that actors of chosen teams must leave and keep out of,
// a vertical cylinder (optionally an arc of it) or the volume of a brush
// entity. One level-wide table of 64; while a badplace lives, the path
// links it covers carry its team counts (path_links.h) and it repeats its
// AI event every 250 ms. Server thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/scr_stringlist.h"

struct GameEntity;
struct PathNode;
struct MemFile;

inline constexpr int32_t MAX_BADPLACES = 64;
inline constexpr int32_t BADPLACE_NEVER_EXPIRES = 0x7FFFFFFF;
inline constexpr int32_t BADPLACE_EVENT_INTERVAL = 250;
// Flag bit: a permanent unnamed badplace.
inline constexpr uint8_t BADPLACE_FLAG_PERMANENT_UNNAMED = 0x4;
// Team mask bits (bit n = team n).
inline constexpr uint32_t BADPLACE_TEAM3_BIT = 0x8;
inline constexpr uint32_t BADPLACE_NEUTRAL_BIT = 0x10;
// AI events of the two kinds.
inline constexpr int32_t AI_EVENT_BADPLACE_ARC = 22;
inline constexpr int32_t AI_EVENT_BADPLACE_VOLUME = 25;

enum BadPlaceKind : uint8_t { BADPLACE_FREE = 0, BADPLACE_ARC = 1, BADPLACE_BRUSH = 2 };

// A cylinder from origin z - halfHeight to + halfHeight; start 0 and end 360
// make the full circle.
struct BadPlaceArc {
  float origin[3];
  float radius;
  float halfHeight;
  float startYaw;
  float endYaw;
};
struct BadPlaceBrush {
  GameEntity* entity;
  float radius;  // to the farthest corner of the entity's box, horizontally
};

struct BadPlace {
  int32_t endTime;        // level time it expires
  int32_t lastEventTime;  // level time of its last AI event
  ScrString name;         // one reference held; 0 unnamed
  uint8_t kind;
  uint8_t teamMask;
  uint8_t flags;
  union {
    BadPlaceArc arc;
    BadPlaceBrush brush;
  };
};
static_assert(sizeof(BadPlace) == 48);
static_assert(offsetof(BadPlace, arc) == 16 && offsetof(BadPlace, brush.radius) == 24);

// Enters a badplace of kind 1: 1, or 0 when refused (no free slot among 64,
// or no name with a duration of 0 or less unless the permanent-unnamed flag
// asks exactly that). A badplace of the same name goes first. A positive
// duration expires at level time + duration. A neutral bit is stored as the
// team3 bit. Every actor's path is then cut at its first link the badplace
// marks for the actor's team.
int32_t BadPlace_AddArc(ScrString name, int32_t durationMs, uint32_t teamMask, uint8_t flags,
                        const BadPlaceArc& shape);
// The same over the entity's volume (kind 2); marks the entity.
int32_t BadPlace_AddBrush(ScrString name, int32_t durationMs, uint32_t teamMask, uint8_t flags, GameEntity* ent);
// Removes the badplace of that name, when one exists; actors fleeing it
// that stand in no other badplace of their team stop fleeing.
void BadPlace_RemoveByName(ScrString name);
// Frees a record: its link counts lowered, its name released. Negative: nothing.
void BadPlace_Free(int32_t index);
// The entity is freed: its brush badplace goes.
void BadPlace_RemoveForEntity(const GameEntity* ent);
// Every record cleared, names released (path system start and end).
void BadPlace_ClearAll();
// Once per game frame: expiry (with the fleeing actors rechecked), and each
// live badplace's AI event every 250 ms.
void BadPlace_Frame();
const BadPlace* BadPlace_Get(int32_t index);
// Adds (+1) or takes away (-1) the link counts of a live record.
void BadPlace_RemarkLinks(const BadPlace* badplace, int32_t delta);

// The table with its names, for the level save: per record its kind byte,
// then (for a live one) the record with its name and brush entity converted.
void BadPlace_Save(MemFile* save);
// Restores the table onto a level whose links carry no badplace counts, then
// applies every record's link counts again. A kind other than 0, 1 or 2, or
// a record whose kind disagrees with its byte, is the save error, with the
// current table untouched; a brush badplace whose entity the restored level
// does not hold is left out.
void BadPlace_Load(MemFile* save);

// Where the AI events go (the actor code installs it); null: nowhere. The
// team mask includes the neutral bit when the team3 bit is set.
using BadPlaceEventSink = void (*)(int32_t eventType, const BadPlace* badplace, uint32_t teamMask);
void BadPlace_SetEventSink(BadPlaceEventSink sink);

// The largest radius of the live badplaces, -1 when none.
float Badplace_GetMaxRadius();
// The node's world origin lies in a badplace of any team.
bool Badplace_IsNodeInside(const PathNode* node);
// The entity stands in a badplace whose mask has the team's bit.
bool Badplace_IsEntityInside(const GameEntity* ent, int32_t team);
// The 2D segment passes within radius + 30 of a full-circle badplace whose
// team bits meet the given ones and whose height range the segment's ends do
// not both leave on one side; false when the ends coincide in 2D.
bool Badplace_SegmentBlocked(const float* from, const float* to, uint32_t teamBits);
