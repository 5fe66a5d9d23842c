// The DObj pool and the entity handles: every pooled DObj of the program
// lives in one fixed pool shared by the server game and the client game.
// The server keeps at most one DObj per entity number (the server handles),
// the client game its own, normally a copy of the server's made when that
// changed (the pending copies, then the client handles). Creating a server
// DObj or freeing one sets the entity's changed bit, by which the client
// game learns to copy it again.
//
// Critical section CRITSECT_DOBJ_POOL guards the in-use flags, the free
// count and the rover; a free returns the record and frees its contents in
// the same section. Server DObjs are made and freed on the server thread,
// client DObjs on the main thread; each side writes only its own handles.
// The creation that leaves no record free is fatal ("No free DObjs"), so at
// most DOBJ_POOL_SIZE - 2 DObjs live at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/dobj.h"

struct GameEntity;
struct XAnims;
struct XAnimTree;

// Records of the pool; record 0 is never handed out.
inline constexpr int32_t DOBJ_POOL_SIZE = 4096;
// Entity numbers with a client DObj (0 to 4001) and with a server DObj (0 to
// 3999).
inline constexpr int32_t DOBJ_CLIENT_HANDLE_COUNT = 4002;
inline constexpr int32_t DOBJ_SERVER_HANDLE_COUNT = 4000;
static_assert(DOBJ_POOL_SIZE - 1 <= INT16_MAX, "handles are i16 pool indices");

// All records free, the handles, pending copies and changed bits cleared;
// the next creations take records 1, 2, 3, ... Records still in use are freed first (their handles are
// forgotten with them). Engine start-up and restart, and the server game's
// level start.
void Com_InitDObjs();
// Frees every pooled DObj and leaves the pool as before Com_InitDObjs
// (restart and quit).
void Com_ShutdownDObjs();

// Index of a record now in use, or 0 when none is free.
int32_t Com_AllocDObj();
// The entity's client DObj made from the list (its entity number + 1 in the
// DObj), with its physics bones.
DObj* Com_ClientDObjCreate(const DObjModelEntry* entries, int32_t count, XAnimTree* tree, int32_t entnum);
// The entity's server DObj; it is flagged DOBJ_FLAG_SERVER and lives locked.
DObj* Com_ServerDObjCreate(const DObjModelEntry* entries, int32_t count, XAnimTree* tree, int32_t entnum);
// A new pending client copy of the entity's server DObj (unlocked, not a
// server DObj); null when the entity has no server DObj.
DObj* Com_CopyServerDObjToClient(int32_t entnum);
// The pending copy becomes the entity's client DObj (the caller frees the
// old one first); nothing without a pending copy.
void Com_CommitPendingClientDObj(int32_t entnum);
DObj* Com_GetPendingClientDObj(int32_t entnum);
// The entity's DObj or null (also for numbers outside the tables).
DObj* Com_GetClientDObj(int32_t entnum, int32_t localClientNum);
DObj* Com_GetServerDObj(int32_t entnum);
// The server DObj of a game entity record, found by the record's entity
// number: the u16 at DOBJ_GAME_ENTITY_NUMBER_OFFSET (game/g_entity.h ties
// the record to it). Null for a null record.
inline constexpr size_t DOBJ_GAME_ENTITY_NUMBER_OFFSET = 2;
DObj* Com_GetServerDObjForEnt(const GameEntity* ent);
// Free the entity's DObj when it has one (a server free sets the changed
// bit).
void Com_SafeClientDObjFree(int32_t entnum);
void Com_SafeServerDObjFree(int32_t entnum);
bool Com_ServerDObjChanged(int32_t entnum);
void Com_ClearServerDObjChanged(int32_t entnum);
// The previous-skeleton record of a pooled DObj; null for any other DObj.
DObjPrevSkel* Com_GetDObjPrevSkel(const DObj* obj);
// Clears the skeleton of every client DObj (the client shell, when skeleton
// memory starts over).
void Com_ClearClientDObjSkels();

// Script-owned anim trees (entities' and view models' trees): made from and
// given back to the script memory tree under the game animation state's
// usage.
XAnimTree* Com_XAnimCreateTree(XAnims* anims);
void Com_XAnimFreeTree(XAnimTree* tree);

// Around an unload and reload of zones (the database): every pooled DObj
// lets go of what it took from the zones, then is made again.
void Com_ReleaseDObjs();
void Com_RestoreDObjs();
// Set by Com_RestoreDObjs until the anim-state transfer has rebuilt its
// bone maps.
bool Com_AreDObjsRebuilt();
void Com_ClearDObjsRebuilt();

// Records handed out (tests and statistics).
int32_t Com_GetDObjFreeCount();
