// The scene entities linked into a visible cell, marked visible for the
// view kind of the walk that reached the cell: "cell scene ent" takes a
// cell's sphere-linked and box-linked entities, "dpvs ent" an animated
// model of one of them. Both run on any worker thread at once for many
// cells and views: a visibility byte is only ever set to 1, an entity
// already marked is not processed again, and the links do not change
// while the frame's jobs run.
#pragma once

#include <cstdint>

#include "renderer/front/r_frustum.h"

struct GfxSceneEntity;

// The record of "dpvs ent" (32 bytes): the scene DObj, the cell job's
// planes (all of them), the cell and view kind, and the view kind's
// per-entity visibility bytes.
struct GfxDpvsEntCmd {
  const GfxSceneEntity* ent;
  const DpvsPlane* planes;
  uint16_t planeCount;
  uint16_t cell;
  uint16_t viewKind;
  uint16_t pad;
  uint8_t* vis;
};
static_assert(sizeof(GfxDpvsEntCmd) == 32);

// "cell scene ent": the record is a GfxCellDynCmd (renderer/front/r_portal.h);
// the planes from skipCount on are tested (the cells in front of the eye
// skip the planes every entity inside them passes).
void R_CellSceneEntJob(const void* record);
// "dpvs ent": the animated model is visible when its world box passes
// every plane and reaches the cell; the client game hears which of its
// entities were seen (drawn) and which were tested and not seen (culled).
void R_CullSceneDObjForCell(const void* record);
