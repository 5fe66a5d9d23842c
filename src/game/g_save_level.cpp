// The level body: the level time, each path node's run-time bytes and the
// order of its disabled links, the node disconnect groups, the threat-bias
// block, the badplace table, the corpse slots, the AI event listeners, the
// radius-damage switch and the tracked-entity list. Then the level's world:
// the game entities and the script state (g_save_entities.cpp), the server
// physics world in its two phases with the vehicles (through
// the vehicles' row) and the simulated entities between them.
#include <cstddef>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "core/memory/memfile.h"
#include "game/ai/ai_events.h"
#include "game/ai/badplace.h"
#include "game/ai/corpse.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/ai/threat_bias.h"
#include "game/builtins/gscr_sp.h"
#include "game/g_client_services.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_physics_object.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "game/g_vehicle_hooks.h"

namespace {

constexpr size_t RUNTIME_OFFSET = offsetof(PathNode, ownerSlot);
// The run-time bytes 88..131: the owner through the danger times and the
// reserved word after them; the search scratch that follows is not saved.
static_assert(RUNTIME_OFFSET == 88 && offsetof(PathNode, dangerTimes) + sizeof(PathNode::dangerTimes) + 4 ==
                                          RUNTIME_OFFSET + size_t(SAVE_PATH_NODE_RUNTIME_BYTES) &&
                  RUNTIME_OFFSET + size_t(SAVE_PATH_NODE_RUNTIME_BYTES) <= offsetof(PathNode, searchStamp),
              "the saved bytes run from the owner up to the search scratch");

PathLink* linksOf(PathNode* node) { return reinterpret_cast<PathLink*>(node->links); }

}  // namespace

void G_WriteLevelPathNodes(MemFile* save) {
  const uint32_t count = Path_NodeCount();
  for (uint32_t i = 0; i < count; ++i) {
    PathNode* node = Path_NodeByIndex(i);
    MemFile_WriteData(save, SAVE_PATH_NODE_RUNTIME_BYTES, reinterpret_cast<const uint8_t*>(node) + RUNTIME_OFFSET);
    const PathLink* links = linksOf(node);
    for (int32_t l = int32_t(node->linkCount) - 1; l >= int32_t(node->enabledLinkCount); --l) {
      const uint32_t target = links[l].nodeNum;
      MemFile_WriteData(save, sizeof(target), &target);
    }
  }
}

void G_ReadLevelPathNodes(MemFile* save) {
  const uint32_t count = Path_NodeCount();
  for (uint32_t i = 0; i < count; ++i) {
    PathNode* node = Path_NodeByIndex(i);
    // Checked in a scratch copy: the node keeps its state until all of it
    // holds together.
    PathNode scratch;
    std::memcpy(&scratch, node, sizeof(scratch));
    MemFile_ReadData(save, SAVE_PATH_NODE_RUNTIME_BYTES, reinterpret_cast<uint8_t*>(&scratch) + RUNTIME_OFFSET);
    if (save->failed) G_SaveError(0, "G_ReadLevelPathNodes: the save ends inside node %u", i);
    if (scratch.enabledLinkCount > scratch.linkCount)
      G_SaveError(0, "G_ReadLevelPathNodes: node %u enables %u of its %u links", i, scratch.enabledLinkCount,
                  scratch.linkCount);
    if (scratch.ownerSlot > MAX_SENTIENTS)
      G_SaveError(0, "G_ReadLevelPathNodes: node %u is owned by sentient slot %u", i, scratch.ownerSlot);
    if (scratch.turretEntity < -1 || scratch.turretEntity >= int32_t(ENTITYNUM_WORLD))
      G_SaveError(0, "G_ReadLevelPathNodes: node %u holds turret entity %d", i, scratch.turretEntity);
    std::memcpy(reinterpret_cast<uint8_t*>(node) + RUNTIME_OFFSET,
                reinterpret_cast<const uint8_t*>(&scratch) + RUNTIME_OFFSET, SAVE_PATH_NODE_RUNTIME_BYTES);
    PathLink* links = linksOf(node);
    for (int32_t l = int32_t(node->linkCount) - 1; l >= int32_t(node->enabledLinkCount); --l) {
      uint32_t target = 0;
      MemFile_ReadData(save, sizeof(target), &target);
      if (save->failed) G_SaveError(0, "G_ReadLevelPathNodes: the save ends inside node %u's links", i);
      if (target >= count) G_SaveError(0, "G_ReadLevelPathNodes: node %u links to node %u of %u", i, target, count);
      // The link to that target among those not placed yet (0 .. l).
      int32_t found = -1;
      for (int32_t k = l; k >= 0 && found < 0; --k)
        if (links[k].nodeNum == target) found = k;
      if (found < 0) G_SaveError(0, "G_ReadLevelPathNodes: node %u has no link to node %u", i, target);
      if (found != l) {
        const PathLink moved = links[found];
        links[found] = links[l];
        links[l] = moved;
      }
    }
  }
}

void G_WriteLevelBody(MemFile* save) {
  const int32_t levelTime = G_GetTime();
  MemFile_WriteData(save, sizeof(levelTime), &levelTime);
  G_WriteModelIndexMap(save);
  G_WriteLevelPathNodes(save);
  Path_SaveDisconnects(save);
  ThreatBias_Save(save);
  BadPlace_Save(save);
  Corpse_Save(save);
  AIEvent_SaveListeners(save);
  const int32_t sparesPlayers = GScr_GetRadiusDamageSparesPlayers();
  MemFile_WriteData(save, sizeof(sparesPlayers), &sparesPlayers);
  const LevelLocals* level = G_GetLevel();
  MemFile_WriteData(save, sizeof(level->trackedEntities), level->trackedEntities);
}

int32_t G_ReadLevelBody(MemFile* save) {
  int32_t levelTime = 0;
  MemFile_ReadData(save, sizeof(levelTime), &levelTime);
  if (save->failed) G_SaveError(0, "G_ReadLevelBody: the save holds no level time");
  if (levelTime < 0) G_SaveError(0, "G_ReadLevelBody: level time %d", levelTime);
  // Everything after it that names a model reads the saved index through
  // the map.
  G_ReadModelIndexMap(save);
  // The groups the spawned level made go before the nodes take their saved
  // link order.
  Path_ConnectAllNodeGroups();
  G_ReadLevelPathNodes(save);
  Path_LoadDisconnects(save);
  ThreatBias_Load(save);
  BadPlace_Load(save);
  Corpse_Load(save);
  // A listener count past the table or an entry past the entity array is a
  // corrupt save, not a table to trust.
  if (!AIEvent_LoadListeners(save)) G_SaveError(0, "G_ReadLevelBody: corrupt AI event listeners");
  int32_t sparesPlayers = 0;
  MemFile_ReadData(save, sizeof(sparesPlayers), &sparesPlayers);
  if (save->failed) G_SaveError(0, "G_ReadLevelBody: the save ends before the radius-damage switch");
  GScr_SetRadiusDamageSparesPlayersValue(sparesPlayers);
  EntHandle tracked[G_MAX_TRACKED_ENTITIES] = {};
  MemFile_ReadData(save, sizeof(tracked), tracked);
  if (save->failed) G_SaveError(0, "G_ReadLevelBody: the save ends inside the tracked entities");
  for (const EntHandle handle : tracked)
    if (handle > ENTITYNUM_WORLD) G_SaveError(0, "G_ReadLevelBody: tracked entity handle %u", handle);
  std::memcpy(G_GetLevel()->trackedEntities, tracked, sizeof(tracked));
  return levelTime;
}

void G_WriteLevelWorld(MemFile* save) {
  // Segments are found by their place: the empty ones keep it.
  G_PrepareLevelScriptSave();
  MemFile_StartSegment(save, SAVE_SEGMENT_ENTITIES);
  G_WriteLevelEntities(save);
  MemFile_StartSegment(save, SAVE_SEGMENT_SCRIPT);
  G_WriteLevelScript(save);
  MemFile_StartSegment(save, SAVE_SEGMENT_PHYSICS_BODIES);
  // A game always has its server world; a level saved without one (a game
  // that never made it) loads its vehicles onto the world it finds.
  const uint8_t world = G_ServerPhysicsWorldExists() ? 1 : 0;
  MemFile_WriteData(save, sizeof(world), &world);
  if (world) G_PhysicsSaveRestorePhase1(save);
  G_VehSavePhysicsVehicles(save);
  if (world) G_WritePhysicsObjects(save);
  for (int32_t segment = SAVE_SEGMENT_PHYSICS_BODIES + 1; segment <= SAVE_SEGMENT_PHYSICS_CONTACTS; ++segment)
    MemFile_StartSegment(save, segment);
  if (world) G_PhysicsSaveRestorePhase2(save);
}

void G_ReadLevelWorld(MemFile* save) {
  // Both segments are read and checked whole before the level changes; the
  // entities are laid over it first: an actor made again runs its spawn in
  // the spawned level's script state, which the saved one then replaces.
  if (!G_IsLevelWorldStaged()) G_StageLevelWorld(save);
  G_ApplyStagedLevelEntities();
  MemFile_MoveToSegment(save, SAVE_SEGMENT_SCRIPT);
  G_ReadLevelScript(save);
  G_ReadLevelPhysics(save);
}

void G_ReadLevelPhysics(MemFile* save) {
  MemFile_MoveToSegment(save, SAVE_SEGMENT_PHYSICS_BODIES);
  uint8_t world = 0;
  MemFile_ReadData(save, sizeof(world), &world);
  if (save->failed) G_SaveError(0, "G_ReadLevelWorld: the save holds no physics world flag");
  if (world > 1) G_SaveError(1, "G_ReadLevelWorld: physics world flag %u", world);
  if (world && !G_ServerPhysicsWorldExists())
    G_SaveError(1, "G_ReadLevelWorld: the save holds a physics world the level has none to restore into");
  // The world comes back with every body in its saved slot but without its
  // collision, which the bodies' owners build again over the restored
  // bodies (the vehicles, then the simulated entities); only then do the
  // fixtures' own state and the contacts follow.
  if (world) G_PhysicsSaveRestorePhase1(save);
  G_VehLoadPhysicsVehicles(save);
  if (world) G_ReadPhysicsObjects(save);
  MemFile_MoveToSegment(save, SAVE_SEGMENT_PHYSICS_CONTACTS);
  if (world) G_PhysicsSaveRestorePhase2(save);
}
