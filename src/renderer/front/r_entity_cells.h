// Moving entities linked into the world cells their bounds touch, per
// local client, so that a visible cell finds its entities without testing
// every one; and the per-entity buffers the scene submission and the
// visibility passes share (culled bits, per-view visibility bytes and the
// entity-to-scene index maps).
//
// Entity cell rows: 2 x cellCount rows of R_ENTITY_CELL_ROW_WORDS words.
// Row c holds the sphere links into cell c, row cellCount + c the box
// links; local client k owns the entityCount bits from word
// (entityCount / 32) x k of each row. Bit order most significant first.
// The rows follow the current world: a world change empties them.
//
// Links change on the main thread between frames only; the frame's jobs
// read the rows and bounds slots while they run.
#pragma once

#include <cstdint>

inline constexpr int32_t R_SCENE_MAX_ENTITIES = 4096;  // entity numbers are 12 bits
inline constexpr int32_t R_SCENE_MAX_LOCAL_CLIENTS = 2;
inline constexpr int32_t R_SCENE_DEFAULT_NO_ENTITY = 3999;
inline constexpr uint32_t R_ENTITY_CELL_ROW_WORDS = 256;
inline constexpr int32_t R_SCENE_VIS_VIEWS = 8;
inline constexpr uint16_t R_NO_SCENE_INDEX = 0xFFFF;

// What the client tells the renderer at start-up: the entity count (a
// multiple of 32, at most R_SCENE_MAX_ENTITIES), the local clients (at most
// R_SCENE_MAX_LOCAL_CLIENTS) and the number that means no entity.
struct RSceneBufferParms {
  int32_t entityCount;
  int32_t localClientCount;
  int32_t noEntityNum;
};

// Allocates the buffers once (a second call keeps them); out-of-range
// parameters are clamped to the limits above. Null: the defaults.
void R_InitSceneBuffers(const RSceneBufferParms* parms);
void R_FreeSceneBuffers();
bool R_SceneBuffersReady();
const RSceneBufferParms& R_GetSceneBufferParms();

// Both index maps to R_NO_SCENE_INDEX (the scene's clear).
void R_ResetEntityIndexMaps();
// The index maps (entity number -> scene model / scene DObj index); null
// before R_InitSceneBuffers.
uint16_t* R_GetEntitySceneModelMap();
uint16_t* R_GetEntitySceneDObjMap();
// The culled bits (bit e of word e / 32, least significant first) and the
// visibility bytes of view kind 0..7.
uint32_t* R_GetSceneEntCulledBits();
uint8_t* R_GetSceneEntVisBytes(int32_t view);

// A box is centre (3 floats) then half size (3 floats). The box of a box
// link must outlive the link: its slot keeps the pointer.
void R_LinkEntityBox(int32_t localClientNum, int32_t entityNum, const float* box);
void R_LinkEntitySphere(int32_t localClientNum, int32_t entityNum, const float* centre, float radius);
void R_UnlinkEntity(int32_t localClientNum, int32_t entityNum);
bool R_IsEntityLinked(int32_t localClientNum, int32_t entityNum);
// The box of a box link (null otherwise) and the radius of a sphere link.
const float* R_GetEntityLinkBox(int32_t localClientNum, int32_t entityNum);
float R_GetEntityLinkRadius(int32_t localClientNum, int32_t entityNum);
// Whether the entity's bit is set in the row (false outside the rows).
bool R_IsEntityInCellRow(int32_t localClientNum, int32_t entityNum, uint32_t row);
uint32_t R_GetEntityCellRowCount();
// The client's part of a row (entityCount / 32 words), null outside the
// rows or while no link was made in the current world; for the cell jobs,
// which read it while links do not change (it never allocates).
const uint32_t* R_GetEntityCellRow(int32_t localClientNum, uint32_t row);

// Arrays of `wordsPerCell` words per cell (the dynamic models and brushes):
// bit `index` cleared in every cell's row, then set in the rows of the
// cells the box reaches; the unlink is the clearing alone.
void R_LinkToCellBits(uint32_t index, const float* box, uint32_t* bits, uint32_t wordsPerCell);
void R_UnlinkFromCellBits(uint32_t index, uint32_t* bits, uint32_t wordsPerCell);

// Clears the client's part of every row, its linked bits and slots (map
// start).
void R_ResetLocalClientLinks(int32_t localClientNum);
// The view's cell bit of the last portal walk (false outside the world).
bool R_IsCellVisible(int32_t cell, int32_t view);
// The entity has a scene DObj this frame.
bool R_EntityHasSceneDObj(int32_t entityNum);
// Whether the box reaches the cell through the current world's BSP
// (nodes: the world's node stream, null for the world's own).
bool R_BoxTouchesCell(const uint16_t* nodes, int32_t cell, const float* box);
// Calls visit for every cell the box reaches (a cell once per box piece).
void R_ForEachCellTouchingBox(const float* box, void (*visit)(void* context, uint32_t cell), void* context);
