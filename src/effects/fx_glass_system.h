// The breakable glass of a map as its records lie in memory: the glass
// system (the body of the map's "fx_map" asset, worked on in place), its
// per-slot place, state and motion records, the map's initial pieces and
// the pane definitions. Save games carry the slot records as raw bytes, so
// every layout here is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

struct FxEffectDef;
struct Material;
struct PhysPreset;
struct SoundAliasList;

// Where a slot's piece is: orientation quaternion (x, y, z, w), origin and
// the radius around it. A free slot keeps the next free slot's index in its
// first word (GLASS_NO_PIECE ends the list).
struct GlassPiecePlace {
  float orientation[4];
  float origin[3];
  float radius;
};
static_assert(sizeof(GlassPiecePlace) == 32);

// What a slot's piece is.
struct GlassPieceState {
  float texCoordOrigin[2];  // s and t of the piece's origin
  uint32_t supportMask;     // bit 0x80000000 >> i: edge i is held by the frame
  uint16_t glassIndex;      // the initial piece it descends from
  uint16_t geoDataStart;    // in 4-byte units of the geometry pool
  uint16_t lightingIndex;
  uint8_t defIndex;
  uint8_t pad19[3];
  uint8_t outlineCount;
  uint8_t innerLoopUnits;
  uint8_t crackUnits;
  uint8_t faceUnits;
  uint16_t flags;  // GLASS_PIECE_*
  float area;
};
static_assert(sizeof(GlassPieceState) == 32);
static_assert(offsetof(GlassPieceState, glassIndex) == 12);
static_assert(offsetof(GlassPieceState, defIndex) == 18);
static_assert(offsetof(GlassPieceState, outlineCount) == 22);
static_assert(offsetof(GlassPieceState, flags) == 26);
static_assert(offsetof(GlassPieceState, area) == 28);

inline constexpr uint16_t GLASS_PIECE_DAMAGED = 0x1;
inline constexpr uint16_t GLASS_PIECE_BROKEN = 0x2;
inline constexpr uint16_t GLASS_PIECE_FAR = 0x4;
inline constexpr uint16_t GLASS_PIECE_FALLING = 0x8;
// Forces the landing effect of a simply falling piece and keeps an early
// landing from freeing it without one; no glass operation sets it.
inline constexpr uint16_t GLASS_PIECE_FORCE_LANDING_FX = 0x10;
inline constexpr uint16_t GLASS_PIECE_SETTLED = 0x20;
inline constexpr uint16_t GLASS_PIECE_SIMPLE_FALL = 0x40;

// How a slot's piece moves.
struct GlassPieceMotion {
  uint32_t fallTime;  // glass milliseconds; GLASS_NOT_FALLING when none is set
  uint32_t pad4;
  uint64_t physicsObject;  // 0: none
  uint64_t hingeJoint;     // 0: none
  float linearVelocity[3];
  float angularVelocity[3];
};
static_assert(sizeof(GlassPieceMotion) == 48);
static_assert(offsetof(GlassPieceMotion, linearVelocity) == 24);

inline constexpr uint32_t GLASS_NOT_FALLING = 0x7fffffff;
inline constexpr uint16_t GLASS_NO_PIECE = 65535;

// One of the map's initial pieces, as the fast file stores it.
struct GlassPiece {
  GlassPiecePlace place;
  float texCoordOrigin[2];
  uint32_t supportMask;
  float area;
  uint16_t lightingIndex;
  uint8_t defIndex;
  uint8_t outlineCount;
  uint8_t faceUnits;
  uint8_t pad53[3];
};
static_assert(sizeof(GlassPiece) == 56);
static_assert(offsetof(GlassPiece, lightingIndex) == 48);

// A pane definition, as the fast file stores it (the loader resolves the
// asset references).
struct GlassPieceDef {
  float halfThickness;
  float texMatrix[4];  // s = x m0 + y m1, t = x m2 + y m3
  float vertexValue;
  const Material* material;
  const Material* damagedMaterial;
  const PhysPreset* shardPhysPreset;
  const FxEffectDef* landingEffect;
  const FxEffectDef* largeShatterEffect;
  const FxEffectDef* smallShatterEffect;
  const FxEffectDef* impactEffect;
  const SoundAliasList* crackSound;
  const SoundAliasList* directedShatterSound;
  const SoundAliasList* shatterSound;
  // Image streaming's texel scales of the two materials: the definition's
  // nearest drawn distance times these is how sharp each must be.
  float intactStreamScale;
  float shatteredStreamScale;
  int32_t crackRingCount;  // negative: no crack pattern
  uint8_t surfaceList;     // which of the renderer's two glass surface lists
  uint8_t pad117[3];
};
static_assert(sizeof(GlassPieceDef) == 120);
static_assert(offsetof(GlassPieceDef, material) == 24);
static_assert(offsetof(GlassPieceDef, shardPhysPreset) == 40);
static_assert(offsetof(GlassPieceDef, landingEffect) == 48);
static_assert(offsetof(GlassPieceDef, crackSound) == 80);
static_assert(offsetof(GlassPieceDef, intactStreamScale) == 104);
static_assert(offsetof(GlassPieceDef, crackRingCount) == 112);

// Limits the map's fast file must keep: the client game's glass state table
// and the draw list's lighting table have a row per initial piece, and slot
// indices are 16-bit with GLASS_NO_PIECE reserved.
inline constexpr uint32_t GLASS_MAX_INITIAL_PIECES = 1536;
inline constexpr uint32_t GLASS_MAX_SLOTS = 2048;

// The glass system: counts and limits, then the per-slot arrays (handed
// over zero-filled by the loader, sized from the counts), then the map's
// stored arrays and the run-time words.
struct GlassSystem {
  uint32_t time;
  uint32_t prevTime;
  uint32_t defCount;
  uint32_t pieceLimit;
  uint32_t pieceWordCount;  // pieceLimit / 32 rounded up
  uint32_t cellCount;
  uint32_t activePieceCount;
  uint32_t firstFreePiece;  // GLASS_NO_PIECE when no slot is free
  uint32_t geoDataLimit;    // 4-byte units
  uint32_t geoDataCount;
  uint32_t initGeoDataCount;
  uint32_t pad44;
  GlassPieceDef* defs;
  GlassPiecePlace* places;
  GlassPieceState* states;
  GlassPieceMotion* motions;
  uint32_t* geoData;
  uint32_t* inUse;     // bit per live slot, most significant first
  uint32_t* cellBits;  // cellCount x pieceWordCount
  uint8_t* visState;   // pieceLimit rounded up to 16
  float (*linkOrigins)[3];
  float* halfThickness;  // pieceLimit rounded up to 4
  uint16_t* lightingHandles;  // one per initial piece
  uint32_t* initGeoData;
  uint8_t needToCompact;
  uint8_t active;
  uint8_t pad146[2];
  float fxChanceAccum;
  uint32_t lastBudgetTime;
  uint32_t initPieceCount;  // 0: the map has no glass
  GlassPiece* initPieces;
};
static_assert(sizeof(GlassSystem) == 168);
static_assert(offsetof(GlassSystem, defs) == 48);
static_assert(offsetof(GlassSystem, geoData) == 80);
static_assert(offsetof(GlassSystem, initGeoData) == 136);
static_assert(offsetof(GlassSystem, needToCompact) == 144);
static_assert(offsetof(GlassSystem, fxChanceAccum) == 148);
static_assert(offsetof(GlassSystem, initPieceCount) == 156);
static_assert(offsetof(GlassSystem, initPieces) == 160);
