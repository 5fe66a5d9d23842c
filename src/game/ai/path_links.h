// Path links and their disconnection: links are switched off and on without
// ever being removed. A node's first enabledLinkCount links are the enabled
// ones, sorted by target; the disabled ones (disconnect count > 0) follow,
// sorted too. Entities that stand across links, scripts that cut the links
// into a node, and badplaces (per-team counts) switch them. Disconnections
// are recorded in one fixed pool of records kept in index-linked rings: one
// ring per entity and one per node group. Server thread only.
#pragma once

#include <cstdint>

struct GameEntity;
struct PathNode;
struct BadPlace;
struct MemFile;

// Records of the disconnect pool; record 0 heads the free ring.
inline constexpr uint32_t PATH_MAX_DISCONNECTS = 8192;
// Node disconnect groups (one per disconnected node or node pair).
inline constexpr uint32_t PATH_MAX_NODE_GROUPS = 512;

// Empties the pool, the groups and the entity rings (level start).
void Path_ClearDisconnects();
// Every node: all links enabled, badplace counts 0, links sorted by target.
void Path_ResetLinks();

// Disables link i of the node (its disconnect count rises; 256 at once is a
// script error and leaves the count).
void Path_DisableLinkAt(PathNode* node, uint32_t linkIndex);
// Lowers the disconnect count of the first disabled link to that target;
// at 0 the link is enabled again.
void Path_EnableLinkTo(PathNode* node, uint32_t target);

// Cuts the links into a node: from the source alone, or (null) from the
// nodes within 256 units (768 for the traversal end kinds), at most 256,
// recorded as one group for (node, source). A group for the same pair is
// restored first. A full pool is the recoverable error "Max number of
// disconnected paths exceeded"; 512 groups are the same error.
void Path_DisconnectLinksTo(PathNode* node, PathNode* source);
// Restores the group of exactly (node, source) and drops it: 1 when a group
// with records existed, else 0.
int32_t Path_RestoreLinksTo(PathNode* node, PathNode* source);
// Restores every group, oldest first (level end).
void Path_ConnectAllNodeGroups();

// The entity's disconnect pass: restores what it cut before, then cuts
// every link near it whose walking volume it blocks (not links of nodes
// attached to it, nor the links of target partners with spawnflag 0x400).
void Path_DisconnectEntityPaths(GameEntity* ent);
// Restores every link the entity cut and marks it reconnected.
void Path_ConnectEntityPaths(GameEntity* ent);
bool Path_EntityDisconnectsPaths(const GameEntity* ent);
// Level start: the disconnect pass of every entity that blocks paths from
// the start.
void Path_DisconnectAllEntityPaths();

// Whether the first link from one node to the other has a badplace count
// for the team (1 to 3); false when there is no such link.
bool Path_LinkBlockedForTeam(uint32_t from, uint32_t to, int32_t team);
// Adds delta to the team counts (mask bits 0x2, 0x4, 0x8 = teams 1, 2, 3) of
// the links a badplace covers, and keeps each node's badplaced-teams byte.
void Path_MarkBadplaceArcLinks(const BadPlace* badplace, uint32_t teamMask, int32_t delta);
void Path_MarkBadplaceBrushLinks(const GameEntity* brush, uint32_t teamMask, int32_t delta);

// The level save, after the per-node records (which keep each node's
// enabled count and disabled order): the node groups with their rings.
void Path_SaveDisconnects(MemFile* save);
// Restores them onto a level whose links carry no disconnection yet: each
// record goes back to its own index and raises its link's count. Everything
// is checked before anything changes: at most 512 groups, record indexes
// 1..8191 that are free and used once, node and target indexes below the
// node count with such a link, and rings that close within 8191 records;
// anything else is the save error.
void Path_LoadDisconnects(MemFile* save);
// The records of the entity's ring (its head is one of the entity's own
// saved fields), and their restore from that head, checked the same way.
void Path_SaveEntityDisconnects(const GameEntity* ent, MemFile* save);
void Path_LoadEntityDisconnects(GameEntity* ent, MemFile* save);

// Counts for tests and the save code.
uint32_t Path_DisconnectRecordsInUse();
uint32_t Path_NodeGroupCount();
