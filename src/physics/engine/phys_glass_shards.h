// Shattered glass as physics reads it: the loose shards of a broken pane,
// each a convex-ish polygon of packed 2D vertices and a definition whose
// first value is the half thickness of the slab a shard becomes.
#pragma once

#include <cstdint>

// Vertices a shard polygon holds at most (one bit each in a hull mask).
inline constexpr int32_t GLASS_SHARD_MAX_VERTICES = 32;

struct GlassShardDef {
  float halfThickness;
};

struct GlassShard {
  const int16_t* vertices;  // x, y pairs in 1/32 units, counter-clockwise
  uint8_t vertexCount;
  const GlassShardDef* def;
};

struct GlassShardSet {
  const GlassShard* shards;
  int32_t shardCount;
};

// The vertices of the shard's polygon that lie on its convex hull, as a bit
// mask over the polygon's vertices, most significant bit first (bit 31 is
// vertex 0). 0 for a shard outside the set or of more than 32 vertices.
uint32_t Glass_GetShardHullMask(const GlassShardSet* set, int32_t shard);
