// Breaking one glass piece: the planar half-edge graph of a piece in its
// own 2D frame (x right, y up, packed points of 1/32 unit), the crack
// fronts grown from an impact, and the queues of pieces still to split.
// Half-edges run with the region on their right: a region's outer cycle is
// clockwise, a hole's counter-clockwise. One context lives for one shatter.
#pragma once

#include <cstdint>

#include "effects/glass/fx_glass.h"

inline constexpr uint32_t GLASS_SPLIT_MAX_VERTS = 255;
inline constexpr uint32_t GLASS_SPLIT_MAX_EDGES = 512;
inline constexpr uint32_t GLASS_SPLIT_MAX_LOOPS = 32;
inline constexpr uint32_t GLASS_SPLIT_MAX_FRONTS = 32;
inline constexpr uint32_t GLASS_SPLIT_QUEUE_SIZE = 32;
inline constexpr uint32_t GLASS_CRACK_PATTERN_POINTS = 32;
inline constexpr uint8_t GLASS_NO_VERTEX = 255;
// The loop index of a half-edge back in the free pool.
inline constexpr uint8_t GLASS_DEAD_LOOP = 255;
// Packed coordinates are signed 16-bit.
inline constexpr int32_t GLASS_PACKED_LIMIT = 32767;
// The narrowest corner wedge a single crack may leave from.
inline constexpr float GLASS_MIN_WEDGE = 1.0461504f;

struct GlassHalfEdge {
  uint8_t start;
  uint8_t end;
  uint8_t loop;
  uint8_t isFree;  // 1: not held by the frame
  float length;
  float dir[2];
  GlassHalfEdge* twin;  // the opposite side of a crack; null on a boundary
  GlassHalfEdge* next;  // next half-edge of its loop
};
static_assert(sizeof(GlassHalfEdge) == 32);

struct GlassSplitVertex {
  uint32_t packed;
  float pos[2];  // packed / 32
};

struct GlassSplitLoop {
  GlassHalfEdge* first;
  float mins[2];
  float maxs[2];
};

struct GlassCrackFront {
  GlassHalfEdge* startEdge;  // null: from the impact
  uint8_t startVertex;
  float dir[2];
  float segLength;
  float baseDir[2];
  float bendCos;
  float accumLength;
};

struct GlassSplitContext {
  GlassSplitVertex verts[GLASS_SPLIT_MAX_VERTS];
  uint32_t vertCount;
  GlassHalfEdge edges[GLASS_SPLIT_MAX_EDGES];
  uint32_t edgeCount;  // handed out in order, then recycled through freeEdges
  GlassHalfEdge* freeEdges;
  uint32_t freeEdgeCount;
  GlassSplitLoop loops[GLASS_SPLIT_MAX_LOOPS];
  uint32_t loopCount;
  GlassCrackFront fronts[GLASS_SPLIT_MAX_FRONTS];
  uint32_t frontCount;
  uint16_t splitQueue[GLASS_SPLIT_QUEUE_SIZE];
  uint32_t splitCount;
  uint16_t fringe[GLASS_SPLIT_QUEUE_SIZE];
  uint32_t fringeCount;
  float fringeArea;
  float maxShardArea;
  float maxFringeArea;
  // The piece being split.
  GlassSystem* system;
  uint32_t slot;
  GlassPiecePlace place;
  GlassPieceState state;
  const GlassPieceDef* def;
  float axis[3][3];
  float impulse[3];
  float side;  // +1 when the impulse points along the pane normal
  float step;
  float viewOrigin[3];
  bool hasViewOrigin;
  float firstRadius;
  float impactWorld[3];
  float pattern[GLASS_CRACK_PATTERN_POINTS][3];
  uint8_t patternAvailable[GLASS_CRACK_PATTERN_POINTS];
  uint32_t patternCount;
  bool hasPattern;
  // The current split.
  uint8_t impactVertex;
  bool impactHadEdges;
  uint32_t cracksMade;
  uint32_t limitStops;  // cracks stopped at the vertex or half-edge limit
  uint32_t shardsMade;
  uint32_t regionsCut;  // parts closed off by a crack
  uint32_t islands;     // of those, outer regions cut off round an island
};

// ---- the glass random table (one shared cursor) ----
inline constexpr uint32_t GLASS_RANDOM_TABLE_SIZE = 16361;
float Glass_RandomDraw();
// (low 16 bits of the next draw's bit pattern) >> 12: 0..15.
uint32_t Glass_RandomBits();
uint32_t Glass_GetRandomCursor();
void Glass_SetRandomCursor(uint32_t cursor);

// ---- crack generation ----
void Glass_ShatterPieceAt(GlassSystem* system, uint32_t slot, const float* hitPoint, const float* impulse,
                          const float* viewOrigin);
// One split of one piece; frees it when it split, else classifies it.
void Glass_SplitPiece(GlassSplitContext* ctx, GlassSystem* system, uint32_t slot, const float (*axis)[3],
                      uint32_t packedImpact, const float* impulse, float step);
// Loads the slot's geometry (outline, inner loops, crack chains) into a
// fresh graph in the context; false when the piece cannot be split.
bool Glass_BuildPieceGraph(GlassSplitContext* ctx, GlassSystem* system, uint32_t slot, const float (*axis)[3]);
void Glass_ClassifyPiece(GlassSplitContext* ctx, uint32_t slot);
// Whether the packed point lies inside the slot's piece (inside the
// outline and outside its inner loops).
bool Glass_PointInPiece(const GlassSystem* system, uint32_t slot, int32_t x32, int32_t y32);
void Glass_AxisFromOrientation(const float* quat, float (*axis)[3]);

// Graph helpers the shard maker shares.
float Glass_LoopSignedArea(const GlassSplitContext* ctx, const GlassHalfEdge* first);
// How far direction d turns from unit direction u, as one number that
// grows monotonically with the angle: 0 along u, towards -2 turning to the
// side where d x u >= 0, towards +2 turning to the other. Where several
// half-edges leave or reach one vertex, the smallest picks the one a crack
// or a loop follows.
float Glass_TurnMeasure(const float* d, const float* u);

// ---- shard making ----
// Makes at most one piece from the region whose loops start at the given
// half-edges (the first is the region's outer loop).
void Glass_EmitRegion(GlassSplitContext* ctx, GlassHalfEdge* const* loopStarts, uint32_t loopCount);

// ---- falling, hinges and shatter effects ----
// sqrt(128 / area clamped to 128..2048): 1 for small shards, 0.25 for large.
float Glass_SizeScale(float area);
// A new shard stays in its frame, hangs on a hinge or falls; one made at
// glass time 0 is freed at once.
void Glass_DecideShardFall(GlassSplitContext* ctx, uint32_t slot, uint32_t parent);
// The frame's hold on the shard: false (fall time cleared) when it holds;
// true with the fall time set when it is weak.
bool Glass_SupportFallTime(GlassSplitContext* ctx, uint32_t slot, GlassPieceMotion* motion);
// Launch velocities from the shatter, then a hinge or a fall.
void Glass_MakePieceFall(GlassSplitContext* ctx, uint32_t slot, uint32_t parent);
void Glass_AttachHinge(GlassSystem* system, uint32_t slot);
