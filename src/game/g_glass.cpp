// The level's panes: their damage, positions, script names and
// the state changes the clients are told of.
#include "game/g_glass.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/math/math_pack.h"
#include "core/print.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "game/g_public.h"
#include "game/g_snapshot.h"
#include "net/net_msg.h"
#include "script/scr_stringlist.h"

// ---- the level's panes ----

namespace {

// Bytes of one pane in the glass map: its position (three floats).
constexpr int32_t GLASS_PIECE_BYTES = 12;
constexpr int32_t GLASS_UNREPORTED = INT32_MIN;

struct GlassNameEntry {
  ScrString name;
  int32_t first;  // into GlassLevel::nameIndices
  int32_t count;
};

struct GlassLevel {
  int32_t pieceCount;
  uint16_t damage[GLASS_MAX_PIECES];
  float origins[GLASS_MAX_PIECES][3];
  uint16_t damagedThreshold = GLASS_DEFAULT_DAMAGED_THRESHOLD;
  uint16_t destroyedThreshold = GLASS_DEFAULT_DESTROYED_THRESHOLD;
  // The name table, in the map's order; the indices of all names share
  // one pool.
  int32_t nameCount;
  GlassNameEntry names[GLASS_MAX_PIECES];
  int32_t nameIndexCount;
  uint16_t nameIndices[GLASS_MAX_PIECES];
  // A ring of the newest state changes.
  int32_t changeStart;
  int32_t changeCount;
  GlassStateChange changes[GLASS_MAX_STATE_CHANGES];
  // The level time of the first snapshot that reported each change
  // (GLASS_UNREPORTED: none yet), by ring slot.
  int32_t reportTimes[GLASS_MAX_STATE_CHANGES];
  // A change was pushed out of the ring before any snapshot reported it.
  bool lostUnreported;
  GlassStateChange ordered[GLASS_MAX_STATE_CHANGES];
};
GlassLevel g_glass;

int32_t stateOf(uint16_t damage) {
  if (damage == GLASS_DAMAGE_DELETED) return GLASS_STATE_DELETED;
  if (damage >= g_glass.destroyedThreshold) return GLASS_STATE_DESTROYED;
  if (damage >= g_glass.damagedThreshold) return GLASS_STATE_DAMAGED;
  return GLASS_STATE_INTACT;
}

GlassNameEntry* findName(ScrString name) {
  for (int32_t i = 0; i < g_glass.nameCount; ++i)
    if (g_glass.names[i].name == name) return &g_glass.names[i];
  return nullptr;
}

void takeNames(const GlassMapData& data) {
  for (uint32_t e = 0; e < data.entryCount; ++e) {
    const GlassMapEntry& entry = data.entries[e];
    if (!entry.scriptName) continue;
    for (uint32_t v = 0; v < entry.valueCount; ++v) {
      const uint16_t piece = entry.values[v];
      if (piece >= g_glass.pieceCount) {
        Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "glass map entry %u names pane %u of %d\n", e, piece,
                         g_glass.pieceCount);
        continue;
      }
      GlassNameEntry* name = findName(entry.scriptName);
      // A name's panes stay together in the pool: a name seen again after
      // another starts its own run only when it is the newest.
      if (name && name->first + name->count != g_glass.nameIndexCount) {
        Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "glass map entry %u repeats a script name apart from its panes\n",
                         e);
        continue;
      }
      if (g_glass.nameIndexCount >= GLASS_MAX_PIECES) return;
      if (!name) {
        if (g_glass.nameCount >= GLASS_MAX_PIECES) return;
        name = &g_glass.names[g_glass.nameCount++];
        name->name = entry.scriptName;
        name->first = g_glass.nameIndexCount;
        name->count = 0;
      }
      g_glass.nameIndices[g_glass.nameIndexCount++] = piece;
      ++name->count;
    }
  }
}

}  // namespace

void Glass_InitLevel(const GlassMap* map) {
  Glass_ShutdownLevel();
  const GlassMapData* data = map ? map->data : nullptr;
  if (!data) return;
  uint32_t count = data->pieceCount;
  if (!data->pieces) count = 0;
  if (count > static_cast<uint32_t>(GLASS_MAX_PIECES)) {
    Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "glass map '%s' has %u panes: only %d are kept\n",
                     map->name ? map->name : "", count, GLASS_MAX_PIECES);
    count = GLASS_MAX_PIECES;
  }
  g_glass.pieceCount = static_cast<int32_t>(count);
  for (uint32_t i = 0; i < count; ++i)
    std::memcpy(g_glass.origins[i], data->pieces + i * GLASS_PIECE_BYTES, sizeof(g_glass.origins[i]));
  if (data->entries) takeNames(*data);
}

void Glass_InitLevelForMap() {
  char bspName[256];
  Com_GetBspFilename(bspName, sizeof(bspName), Dvar_GetStringByName("mapname"));
  const GlassMap* map =
      bspName[0] ? static_cast<const GlassMap*>(DB_FindAssetHeader(ASSET_TYPE_GLASS_MAP, bspName, false).data)
                 : nullptr;
  Glass_InitLevel(map);
}

void Glass_ShutdownLevel() {
  g_glass.pieceCount = 0;
  g_glass.nameCount = 0;
  g_glass.nameIndexCount = 0;
  g_glass.changeStart = 0;
  g_glass.changeCount = 0;
  g_glass.lostUnreported = false;
  g_glass.damagedThreshold = GLASS_DEFAULT_DAMAGED_THRESHOLD;
  g_glass.destroyedThreshold = GLASS_DEFAULT_DESTROYED_THRESHOLD;
  std::memset(g_glass.damage, 0, sizeof(g_glass.damage));
}

int32_t Glass_GetPieceCount() { return g_glass.pieceCount; }
bool Glass_IsValidPiece(int32_t index) { return index >= 0 && index < g_glass.pieceCount; }

bool Glass_GetPieceOrigin(int32_t index, float* out) {
  if (!Glass_IsValidPiece(index)) {
    out[0] = out[1] = out[2] = 0.0f;
    return false;
  }
  std::memcpy(out, g_glass.origins[index], sizeof(g_glass.origins[index]));
  return true;
}

bool Glass_GetPiece(int32_t index, GameGlassPiece* out) {
  *out = GameGlassPiece{};
  if (!Glass_GetPieceOrigin(index, out->origin)) return false;
  for (int32_t k = 0; k < 3; ++k) out->axis[k][k] = 1.0f;
  return true;
}

int32_t Glass_GetState(int32_t index) { return Glass_IsValidPiece(index) ? stateOf(g_glass.damage[index]) : 0; }
uint16_t Glass_GetDamage(int32_t index) { return Glass_IsValidPiece(index) ? g_glass.damage[index] : 0; }

void Glass_SetThresholds(uint16_t damaged, uint16_t destroyed) {
  // The deleted value is no damage; a destroyed threshold below the damaged
  // one would skip the damaged state.
  if (destroyed >= GLASS_DAMAGE_DELETED) destroyed = GLASS_DAMAGE_DELETED - 1;
  if (damaged > destroyed) damaged = destroyed;
  g_glass.damagedThreshold = damaged;
  g_glass.destroyedThreshold = destroyed;
}
uint16_t Glass_GetDamagedThreshold() { return g_glass.damagedThreshold; }
uint16_t Glass_GetDestroyedThreshold() { return g_glass.destroyedThreshold; }

int32_t Glass_FindPiecesByName(uint32_t scriptName, const uint16_t** pieces) {
  const GlassNameEntry* name = scriptName ? findName(scriptName) : nullptr;
  *pieces = name ? &g_glass.nameIndices[name->first] : nullptr;
  return name ? name->count : 0;
}

void Glass_ApplyStateChange(int32_t index, int32_t kind, const float* origin, const float* direction) {
  if (!Glass_IsValidPiece(index)) return;
  int32_t slot;
  if (g_glass.changeCount < GLASS_MAX_STATE_CHANGES) {
    slot = (g_glass.changeStart + g_glass.changeCount++) % GLASS_MAX_STATE_CHANGES;
  } else {
    slot = g_glass.changeStart;
    g_glass.changeStart = (g_glass.changeStart + 1) % GLASS_MAX_STATE_CHANGES;
    if (g_glass.reportTimes[slot] == GLASS_UNREPORTED) g_glass.lostUnreported = true;
  }
  g_glass.reportTimes[slot] = GLASS_UNREPORTED;
  GlassStateChange& c = g_glass.changes[slot];
  c = GlassStateChange{};
  c.piece = static_cast<uint16_t>(index);
  c.kind = static_cast<uint8_t>(kind);
  c.time = G_GetTime();
  if (origin) std::memcpy(c.origin, origin, sizeof(c.origin));
  if (direction) std::memcpy(c.direction, direction, sizeof(c.direction));
}

bool Glass_DestroyPiece(int32_t index, const float* direction) {
  // Damage up to the destroyed threshold, recorded at the pane's centre.
  if (!Glass_IsValidPiece(index)) return false;
  return Glass_DamagePiece(index, int32_t(g_glass.destroyedThreshold) - g_glass.damage[index], nullptr, direction);
}

bool Glass_DamagePiece(int32_t index, int32_t amount, const float* origin, const float* direction) {
  if (!Glass_IsValidPiece(index) || amount <= 0) return false;
  uint16_t& damage = g_glass.damage[index];
  if (damage >= g_glass.destroyedThreshold) return false;  // destroyed or deleted
  const int32_t before = stateOf(damage);
  damage = static_cast<uint16_t>(std::min<int32_t>(int32_t(damage) + amount, g_glass.destroyedThreshold));
  if (stateOf(damage) != before) {
    float at[3];
    if (origin) std::memcpy(at, origin, sizeof(at));
    else Glass_GetPieceOrigin(index, at);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    Glass_ApplyStateChange(index, before, at, direction ? direction : zero);
  }
  return true;
}

bool Glass_DeletePiece(int32_t index) {
  if (!Glass_IsValidPiece(index)) return false;
  uint16_t& damage = g_glass.damage[index];
  if (damage == GLASS_DAMAGE_DELETED) return false;
  const int32_t kind = stateOf(damage);
  damage = GLASS_DAMAGE_DELETED;
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  Glass_ApplyStateChange(index, kind, zero, zero);
  return true;
}

bool Glass_IsPieceSolid(int32_t index) {
  return !Glass_IsValidPiece(index) || g_glass.damage[index] < g_glass.destroyedThreshold;
}

bool Glass_BulletHitPiece(int32_t index, const float* point, const float* direction) {
  if (!Glass_IsValidPiece(index)) return false;
  return Glass_DamagePiece(index, int32_t(g_glass.destroyedThreshold) - g_glass.damage[index], point, direction);
}

int32_t Glass_GetStateChanges(const GlassStateChange** changes) {
  for (int32_t i = 0; i < g_glass.changeCount; ++i)
    g_glass.ordered[i] = g_glass.changes[(g_glass.changeStart + i) % GLASS_MAX_STATE_CHANGES];
  *changes = g_glass.ordered;
  return g_glass.changeCount;
}

// ---- what the clients are told ----
//
// The clients' glass reader takes a present bit, a delta bit and then
// either {piece (11 bits), state (2), impact when the state is 2} ended by
// the piece count of its records, or a count and every piece's state in
// order; an impact is a has-impact bit, then the direction's table index
// (8) and the point's place on the pane (6 and 6 bits) in units of
// GLASS_IMPACT_UNIT about the pane's centre.

namespace {

constexpr int32_t GLASS_WIRE_INDEX_BITS = 11;
// The pieces a client keeps records of; the delta list's end marker.
constexpr int32_t GLASS_WIRE_PIECES = 1536;
constexpr float GLASS_IMPACT_CENTRE = 31.5f;
constexpr float GLASS_IMPACT_UNIT = 8.126985f;
static_assert(GLASS_WIRE_PIECES < (1 << GLASS_WIRE_INDEX_BITS));

void writeImpact(MsgBuffer* msg, int32_t piece, const GlassStateChange* change) {
  const float* d = change ? change->direction : nullptr;
  if (!d || (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f)) {
    MSG_WriteBit0(msg);
    return;
  }
  MSG_WriteBit1(msg);
  MSG_WriteBits(msg, DirToNormalIndex(d), 8);
  GameGlassPiece pane;
  Glass_GetPiece(piece, &pane);
  for (int32_t row = 1; row <= 2; ++row) {
    float along = 0.0f;
    for (int32_t k = 0; k < 3; ++k) along += (change->origin[k] - pane.origin[k]) * pane.axis[row][k];
    const float place = std::floor(along / GLASS_IMPACT_UNIT + GLASS_IMPACT_CENTRE + 0.5f);
    MSG_WriteBits(msg, static_cast<int32_t>(std::clamp(place, 0.0f, 63.0f)), 6);
  }
}

void writePiece(MsgBuffer* msg, int32_t piece, const GlassStateChange* change) {
  const int32_t state = Glass_GetState(piece);
  MSG_WriteBits(msg, state, 2);
  if (state == GLASS_STATE_DESTROYED) writeImpact(msg, piece, change);
}

}  // namespace

void G_WriteGlassChanges(MsgBuffer* msg, int32_t sinceTime) {
  // A change goes out from the first snapshot built after it, and in every
  // snapshot of that frame: a change made between two frames carries the
  // earlier frame's time, which the next snapshot no longer counts as new.
  const int32_t now = G_GetTime();
  const int32_t pieces = std::min(g_glass.pieceCount, GLASS_WIRE_PIECES);
  int16_t newest[GLASS_WIRE_PIECES];
  std::fill(newest, newest + pieces, int16_t(-1));
  bool any = false;
  for (int32_t i = 0; i < g_glass.changeCount; ++i) {
    const int32_t slot = (g_glass.changeStart + i) % GLASS_MAX_STATE_CHANGES;
    int32_t& reported = g_glass.reportTimes[slot];
    if (reported == GLASS_UNREPORTED) reported = now;
    if (reported <= sinceTime && reported != now) continue;
    const int32_t piece = g_glass.changes[slot].piece;
    if (piece >= pieces) continue;
    newest[piece] = static_cast<int16_t>(slot);
    any = true;
  }
  const bool full = g_glass.lostUnreported;
  if (!any && !full) {
    MSG_WriteBit0(msg);
    return;
  }
  MSG_WriteBit1(msg);
  auto changeOf = [&](int32_t piece) { return newest[piece] >= 0 ? &g_glass.changes[newest[piece]] : nullptr; };
  if (full) {
    // Changes were lost before any client heard of them: every pane's state.
    MSG_WriteBit0(msg);
    MSG_WriteBits(msg, pieces, GLASS_WIRE_INDEX_BITS);
    for (int32_t piece = 0; piece < pieces; ++piece) writePiece(msg, piece, changeOf(piece));
    g_glass.lostUnreported = false;
    return;
  }
  MSG_WriteBit1(msg);
  for (int32_t piece = 0; piece < pieces; ++piece) {
    if (newest[piece] < 0) continue;
    MSG_WriteBits(msg, piece, GLASS_WIRE_INDEX_BITS);
    writePiece(msg, piece, changeOf(piece));
  }
  MSG_WriteBits(msg, GLASS_WIRE_PIECES, GLASS_WIRE_INDEX_BITS);
}
