// The client's breakable glass: shown states, received updates and the step
// that plays what changed.
//
// Every index this file uses on the two tables is below CG_GLASS_MAX_PIECES:
// the message reader refuses an index or count past the pieces before it
// touches a record, and every other loop runs over the tables' own size.
//
// The server thread's parser writes the received updates while the main
// thread's snapshot step reads them, so they live under one lock; the shown
// states are read by physics from its workers and are atomic bytes. The step
// copies the updates out under the lock and plays them without it (the
// effects and sounds it calls may come back through CG_IsGlassPieceIntact).
#include "cgame/cg_glass.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_play.h"
#include "core/error.h"
#include "core/math/math_pack.h"
#include "core/memory/memfile.h"
#include "effects/fx_public.h"
#include "effects/glass/fx_glass.h"
#include "game/g_glass.h"
#include "net/net_msg.h"
#include "physics/engine/phys_world.h"
#include "physics/ragdoll/ragdoll.h"

namespace {

struct ClientGlass {
  std::atomic<uint8_t> shown[CG_GLASS_MAX_PIECES];
  std::mutex updatesLock;
  CgGlassUpdate updates[CG_GLASS_MAX_PIECES];  // under updatesLock
  std::atomic<bool> active;
  bool soundsEnabled;
  int32_t stepSounds;
};
ClientGlass glass;

bool validPiece(int32_t piece) { return piece >= 0 && piece < CG_GLASS_MAX_PIECES; }

void clearShown() {
  for (std::atomic<uint8_t>& s : glass.shown) s.store(CG_GLASS_INTACT, std::memory_order_relaxed);
}

void clearUpdatesLocked() { std::memset(glass.updates, 0, sizeof(glass.updates)); }

// ---- the message --------------------------------------------------------------

// One piece's state and impact. A read that runs out puts the record back.
void readPiece(MsgBuffer* msg, int32_t piece) {
  CgGlassUpdate& u = glass.updates[piece];
  const CgGlassUpdate before = u;
  u.state = uint8_t(MSG_ReadBits(msg, 2));
  u.impactDir = CG_GLASS_NO_IMPACT;
  u.impactU = 0;
  u.impactV = 0;
  if (u.state == CG_GLASS_SHATTERED && MSG_ReadBitBool(msg)) {
    u.impactDir = uint8_t(MSG_ReadBits(msg, 8));
    u.impactU = uint8_t(MSG_ReadBits(msg, 6));
    u.impactV = uint8_t(MSG_ReadBits(msg, 6));
  }
  if (msg->overflowed) u = before;
}

void readDelta(MsgBuffer* msg) {
  // Each entry takes at least 13 bits, so a list without its end marker
  // runs out of message and overflows: the loop always ends.
  for (;;) {
    const int32_t piece = MSG_ReadBits(msg, CG_GLASS_INDEX_BITS);
    if (msg->overflowed || piece == CG_GLASS_END_OF_LIST) return;
    // An index past the pieces cannot be a piece: the rest of the list is
    // no longer trusted.
    if (!validPiece(piece)) return;
    readPiece(msg, piece);
    if (msg->overflowed) return;
  }
}

void readFull(MsgBuffer* msg) {
  const int32_t count = MSG_ReadBits(msg, CG_GLASS_INDEX_BITS);
  if (msg->overflowed || count > CG_GLASS_MAX_PIECES) return;
  for (int32_t piece = 0; piece < count; ++piece) {
    readPiece(msg, piece);
    if (msg->overflowed) return;
  }
}

// ---- the step -----------------------------------------------------------------

void playSound(int32_t lc, const char* alias, const float* origin) {
  if (!glass.soundsEnabled || glass.stepSounds >= CG_GLASS_MAX_STEP_SOUNDS) return;
  ++glass.stepSounds;
  CG_PlaySoundAssetByName(lc, CG_GLASS_SOUND_OWNER, origin, alias);
}

void shatter(int32_t lc, int32_t piece, const GameGlassPiece& p, const CgGlassUpdate& u,
             const FxGlassShatterContext& context) {
  float point[3];
  float dir[3];
  const float* direction = nullptr;
  const char* sound;
  if (u.impactDir != CG_GLASS_NO_IMPACT) {
    const float du = (float(u.impactU) - CG_GLASS_IMPACT_CENTRE) * CG_GLASS_IMPACT_UNIT;
    const float dv = (float(u.impactV) - CG_GLASS_IMPACT_CENTRE) * CG_GLASS_IMPACT_UNIT;
    for (int32_t k = 0; k < 3; ++k) point[k] = p.origin[k] + p.axis[1][k] * du + p.axis[2][k] * dv;
    DirFromNormalIndex(u.impactDir, dir);
    direction = dir;
    sound = p.impactShatterSound;
  } else {
    std::memcpy(point, p.origin, sizeof(point));
    sound = p.breakSound;
  }
  // The ragdolls within radius + 70 units wake (once physics is up).
  if (Phys_IsInitialized()) Ragdoll_WakeNear(p.origin, p.radius);
  playSound(lc, sound, point);
  const GlassFrameShatterInfo info{uint32_t(context.pieceCount), context.totalSize, context.viewOrigin};
  Glass_ShatterGlass(uint32_t(piece), point, direction, &info);
}

}  // namespace

// ---- interface ------------------------------------------------------------------

void CG_ParseGlassStates(MsgBuffer* msg) {
  if (!msg || msg->overflowed) return;
  if (MSG_ReadBitOrEnd(msg) != 1) return;
  std::lock_guard<std::mutex> hold(glass.updatesLock);
  const int32_t delta = MSG_ReadBitOrEnd(msg);
  if (delta < 0) return;
  if (delta)
    readDelta(msg);
  else
    readFull(msg);
}

void CG_UpdateGlass(int32_t lc) {
  if (lc != 0 || !glass.active.load()) return;
  static CgGlassUpdate updates[CG_GLASS_MAX_PIECES];  // main thread only
  {
    std::lock_guard<std::mutex> hold(glass.updatesLock);
    std::memcpy(updates, glass.updates, sizeof(updates));
    clearUpdatesLocked();
  }
  glass.stepSounds = 0;

  FxGlassShatterContext context{};
  GameGlassPiece piece;
  for (int32_t i = 0; i < CG_GLASS_MAX_PIECES; ++i) {
    if (updates[i].state != CG_GLASS_SHATTERED || updates[i].state <= glass.shown[i].load()) continue;
    ++context.pieceCount;
    Glass_GetPiece(i, &piece);
    context.totalSize += piece.size;
  }
  if (const ClientGameState* cgs = CG_GetClientGameState(lc))
    std::memcpy(context.viewOrigin, cgs->refdef.origin, sizeof(context.viewOrigin));

  for (int32_t i = 0; i < CG_GLASS_MAX_PIECES; ++i) {
    const CgGlassUpdate& u = updates[i];
    const uint8_t shown = glass.shown[i].load();
    // A state above removed cannot come from the reader (2 bits); a lower
    // one than shown is an old update.
    if (u.state <= shown) continue;
    Glass_GetPiece(i, &piece);
    if (u.state == CG_GLASS_REMOVED) {
      Glass_RemoveGlass(uint32_t(i));
    } else {
      if (shown == CG_GLASS_INTACT) Glass_MarkGlassDamaged(uint32_t(i));
      if (u.state == CG_GLASS_CRACKED) playSound(lc, piece.crackSound, piece.origin);
      if (u.state == CG_GLASS_SHATTERED) shatter(lc, i, piece, u, context);
    }
    glass.shown[i].store(u.state);
  }
  glass.soundsEnabled = true;
}

void CG_ResetGlass(int32_t, int32_t clearUpdates) {
  glass.active.store(true);
  clearShown();
  glass.stepSounds = 0;
  glass.soundsEnabled = false;
  if (clearUpdates) {
    std::lock_guard<std::mutex> hold(glass.updatesLock);
    clearUpdatesLocked();
  }
  Glass_Start();
}

void CG_ShutdownGlass(int32_t) {
  glass.active.store(false);
  clearShown();
  glass.stepSounds = 0;
  glass.soundsEnabled = false;
  {
    std::lock_guard<std::mutex> hold(glass.updatesLock);
    clearUpdatesLocked();
  }
  Glass_Shutdown();
}

bool CG_IsGlassPieceIntact(uint16_t piece) {
  return !validPiece(piece) || glass.shown[piece].load(std::memory_order_relaxed) < CG_GLASS_SHATTERED;
}

void CG_SaveGlass(MemFile* file) {
  uint8_t shown[CG_GLASS_MAX_PIECES];
  for (int32_t i = 0; i < CG_GLASS_MAX_PIECES; ++i) shown[i] = glass.shown[i].load();
  MemFile_WriteData(file, sizeof(shown), shown);
}

void CG_LoadGlass(MemFile* file) {
  uint8_t shown[CG_GLASS_MAX_PIECES];
  MemFile_ReadData(file, sizeof(shown), shown);
  if (file->failed) return;
  for (int32_t i = 0; i < CG_GLASS_MAX_PIECES; ++i)
    if (shown[i] > CG_GLASS_REMOVED) Com_Error(ERR_DROP, "Invalid save file (glass piece %d state %d)", i, shown[i]);
  for (int32_t i = 0; i < CG_GLASS_MAX_PIECES; ++i) glass.shown[i].store(shown[i]);
}

uint8_t CG_GetGlassShownState(int32_t piece) { return validPiece(piece) ? glass.shown[piece].load() : 0; }

CgGlassUpdate CG_GetGlassUpdate(int32_t piece) {
  if (!validPiece(piece)) return CgGlassUpdate{};
  std::lock_guard<std::mutex> hold(glass.updatesLock);
  return glass.updates[piece];
}

bool CG_IsGlassActive() { return glass.active.load(); }
