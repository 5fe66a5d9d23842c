// Stages of a map: volumes of the collision model (stage 0 is the whole
// map) that the renderer asks a point's stage of, and the table through
// which a server command redirects one stage to another. The table is
// saved with the level; what a save game brings back is checked against
// the loaded map.
#pragma once

#include <cstdint>

struct MemFile;

// The collision model's stage record, as the map stores it.
struct GfxStageRecord {
  const char* name;
  float origin[3];
  uint16_t shape;  // the stage's shape in the collision model
  uint8_t pad[2];
  float scale;
  uint8_t unused[4];
};
static_assert(sizeof(GfxStageRecord) == 32);
static_assert(__builtin_offsetof(GfxStageRecord, origin) == 8 && __builtin_offsetof(GfxStageRecord, shape) == 20);

// What the collision model answers; installed by it at its start-up.
struct GfxStageHooks {
  uint32_t (*stageCount)();                // at most 255
  const GfxStageRecord* (*stageRecords)();  // stageCount records
  // Whether the point (relative to the stage's origin) is in the shape.
  bool (*pointInShape)(uint32_t shape, const float* point);
};
void R_SetStageHooks(const GfxStageHooks* hooks);

inline constexpr int32_t R_MAX_STAGE_REMAPS = 8;
// from 0 is an empty entry; the used entries are packed at the front.
struct GfxStageRemap {
  uint32_t from;
  uint32_t to;
};
struct GfxStageRemapTable {
  GfxStageRemap entries[R_MAX_STAGE_REMAPS];
};
static_assert(sizeof(GfxStageRemapTable) == 64);

struct GfxStageAtPoint {
  GfxStageRecord record;
  uint32_t valid;  // 1 with a record, 0 when the map has no stages
};

uint32_t R_FindStageAtPoint(const float* point);
uint32_t R_GetRemappedStage(const float* point);
void R_GetStageAtPoint(GfxStageAtPoint* out, const float* point);
// Null for an index outside the loaded map's stages.
const GfxStageRecord* R_GetStageRecord(uint32_t index);
void R_RemapStage(bool remove, const float* pointA, const float* pointB);
void R_ClearStageRemaps();
// Writes the 64-byte table, or reads it back: entries naming a stage the
// map does not have, repeated stages and the gaps between them are
// dropped and the rest packed to the front.
void R_ArchiveStageRemaps(MemFile* file);
const GfxStageRemapTable* R_GetStageRemaps();
