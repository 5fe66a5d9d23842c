// Path node claims: a sentient claims the node it goes to; the node records
// its owner and until when it stays held, its overlap nodes are held with
// it, and a team can be kept off a node for a while. Nodes also carry
// per-team danger times. A team t uses entry min(t, 3) - 1. Server thread
// only.
#pragma once

#include <cstdint>

struct PathNode;
struct Sentient;

// Held with no end (by its owner, or through the node it overlaps).
inline constexpr int32_t PATH_HELD_INDEFINITELY = 0x7FFFFFFF;
// How long a node stays held after its owner leaves it for another.
inline constexpr int32_t PATH_RELEASE_HOLD_MS = 5000;
inline constexpr int32_t PATH_DISPLACED_BLOCK_MS = 3000;
inline constexpr int32_t PATH_DANGER_MS = 15000;
inline constexpr int32_t PATH_DANGER_LONG_MS = 60000;

// The sentient holding node i of the node's claim group (0 the node, 1 and
// 2 its overlap nodes), or null.
Sentient* Path_GetNodeClaimant(const PathNode* node, int32_t i, int32_t team = 0);
// False once another sentient holds one of the group; true when this one
// holds at least one.
bool Path_IsNodeHeldOnlyBy(const PathNode* node, const Sentient* s);
bool Path_CanTakeOverHeldNode(const PathNode* node, const Sentient* s);
bool Path_CanShareClaim(const PathNode* node, const Sentient* s);
// Whether the sentient may claim the node now (releasing holders it may
// take over).
bool Path_NodeAvailableTo(PathNode* node, Sentient* s);
// Claim without checks: owner, held indefinitely, overlap nodes held with it.
void Path_ClaimNodeDirect(PathNode* node, Sentient* s);
// Claims, displacing actors that hold the node (their team is kept off it
// for 3 s); players keep their claim.
void Sentient_ClaimNode(Sentient* s, PathNode* node);
// The sentient must hold a node: it is held for hold ms more (0: free now)
// and the sentient's node becomes its previous node; "node_relinquished".
void Path_ReleaseNode(Sentient* s, int32_t holdMs);
// Switches the claimed node (null: none).
void Sentient_SetClaimedNode(Sentient* s, PathNode* node);
void Sentient_RememberClaimedNode(Sentient* s);
// The other sentient takes over the node this one holds.
void Sentient_GiveClaimedNodeTo(Sentient* s, Sentient* other);
// Bars the team from the node until now + ms, releasing the team's claim.
void Path_BlockNodeForTeam(PathNode* node, int32_t team, int32_t ms);
// Danger: now + 15 s, or 60 s when still dangerous; linked nodes get 15 s,
// plus 45 s when they were dangerous.
void Path_MarkNodeDangerous(PathNode* node, int32_t team);
// The node and its overlap nodes: used by the team until now + 15 s.
void Path_MarkNodeUsedByTeam(PathNode* node, int32_t team);
bool Path_NodeIsDangerous(const PathNode* node, int32_t team);
bool Path_NodeIsDangerousLong(const PathNode* node, int32_t team);
// Cover nodes facing the held one are barred to the team for 2500 ms (at
// most every 2450 ms).
void Sentient_MarkFacingCoverNodes(Sentient* s);
// Cover nodes within radius (80 high) of the sentient that face the way it
// faces (and keep to their angle) are barred to its team for 2500 ms; the
// same 2450 ms spacing as the facing scan.
void Sentient_MarkCoverNodesAhead(Sentient* s, float radius);
