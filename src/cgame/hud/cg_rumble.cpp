// Controller rumble: loading the registered rumbles and their graphs, the
// play operations, the per-frame ageing and the mix into the two motors.
#include "cgame/hud/cg_rumble.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/memfile.h"
#include "core/memory/static_state.h"
#include "core/text/com_parse.h"
#include "core/text/info_file.h"
#include "core/text/info_string.h"

namespace {

constexpr int32_t RUMBLE_CS_FIRST = CG_CS_RUMBLES + 1;
constexpr int32_t RUMBLE_CS_LAST = CG_CS_RUMBLES + CG_RUMBLE_SLOTS - 1;  // 2420

// Each local client has its own block, while the file buffer is shared by every info and graph
// load, so text from one load must be used up before the next begins.
struct RumbleState {
  CgRumbleBlock blocks[CG_MAX_LOCAL_CLIENTS];
  char fileBuffer[INFO_FILE_BUFFER_SIZE];
};
constinit StaticState<RumbleState> state;

// Stays all null until a shell installs its row, which is why each call through it tests the
// pointer first.
constinit CgRumbleShellHooks shell{};
constinit CgRumbleOpObserver opObserver = nullptr;

const HookRecordRegistration CG_RUMBLE_SHELL_HOOKS_RECORD{
    "CgRumbleShellHooks", [] { return hookRecord(&shell); },
    HOOK_MEMBERS(CgRumbleShellHooks, HOOK_NEEDED(setLowMotor), HOOK_NEEDED(setHighMotor), HOOK_NEEDED(stopMotors),
                 HOOK_NEEDED(stopRumble))};
const HookRecordRegistration CG_RUMBLE_OP_OBSERVER_RECORD{
    "CG_SetRumbleOpObserver", [] { return hookRecord(&opObserver); },
    HOOK_POINTER(CgRumbleOpObserver, observer, HOOK_USE_SEAM)};

// The one bounds check on local client numbers: callers treat null as "do nothing".
CgRumbleBlock* blockOf(int32_t lc) {
  return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &state.value.blocks[lc] : nullptr;
}

// A record has two marks of being free: mix and the update look at info, chooseRecord looks at
// startTime. Both must change together. The remaining fields keep old values until play clears the
// record.
void freeRecord(ActiveRumble& r) {
  r.info = nullptr;
  r.sourceKind = CG_RUMBLE_SOURCE_NONE;
  r.startTime = -1;
}

// Start times and ages are both read through here, so their differences stay on one clock: the
// snapshot's time while there is a snapshot, else the client game's server time.
int32_t serverTime(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (cgs && cgs->snap) return int32_t(cgs->snap->serverTime);
  return CG_GetServerTime();
}

// Without a predicted player state the answer is entity 0, not an error value.
int32_t playerEntity(int32_t lc) {
  const PlayerState* ps = CG_GetPredictedPlayerState(lc);
  return ps ? ps->clientNum : 0;
}

// In the newest snapshot.
const ClientEntity* activeEntity(int32_t lc, int32_t entityNum) {
  if (entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return nullptr;
  return CG_GetEntityIfValid(lc, entityNum, true);
}

// Changes when the entity number is taken by something else: its type and
// its model or brush index; -1 while the entity is not active.
int32_t identityOf(int32_t lc, int32_t entityNum) {
  const ClientEntity* cent = activeEntity(lc, entityNum);
  if (!cent) return -1;
  // The type fills the high half and the index the low half: type 2 with index 5 gives 0x20005.
  return int32_t((uint32_t(cent->currentState.eType) << 16) | cent->currentState.index);
}

// ---- the saved record mirrors the running ones --------------------------------------

void mirrorToSaved(int32_t lc) {
  // Rewrites the whole saved record from the running ones. Play, stop, update and registration
  // each end by calling it, so a save written at any moment finds the current set.
  CgRumbleBlock* b = blockOf(lc);
  CgActiveRumbles* saved = CG_GetActiveRumbles(lc);
  if (!b || !saved) return;
  // Built aside and copied over at the end, so entries past the count hold no leftovers from
  // rumbles that have ended.
  CgActiveRumbles out{};
  for (const ActiveRumble& r : b->records) {
    if (!r.info) continue;
    CgActiveRumble& s = out.rumbles[out.count++];
    // A pointer means nothing in a save, so the slot number is kept: an info at rumbles[3] is
    // saved as 3.
    s.rumbleIndex = int32_t(r.info - b->rumbles);
    s.loop = r.loop;
    s.startTime = r.startTime;
    if (r.sourceKind == CG_RUMBLE_SOURCE_POINT) {
      s.entityNum = int32_t(ENTITYNUM_NONE);
      std::memcpy(s.origin, r.point, sizeof(s.origin));
    } else {
      s.entityNum = r.entityNum;
      if (const float* o = CG_GetEntityOrigin(lc, r.entityNum)) std::memcpy(s.origin, o, sizeof(s.origin));
    }
  }
  *saved = out;
}

void restoreFromSaved(int32_t lc) {
  // The reverse of mirrorToSaved. Saved entries are packed, so rumbles that ran in records 0 and 5
  // come back in records 0 and 1.
  CgRumbleBlock* b = blockOf(lc);
  const CgActiveRumbles* saved = CG_GetActiveRumbles(lc);
  if (!b || !saved) return;
  for (int32_t i = 0; i < CG_RUMBLE_RECORDS; ++i) {
    ActiveRumble& r = b->records[i];
    // Records beyond the saved count are freed, or rumbles that ran before the load would carry on
    // after it.
    if (i >= saved->count) {
      freeRecord(r);
      continue;
    }
    const CgActiveRumble& s = saved->rumbles[i];
    // The slot is turned back into a pointer without looking at what it holds, so the rumbles must
    // already be registered, in the same slots as when the game was saved.
    r.info = &b->rumbles[s.rumbleIndex];
    r.startTime = s.startTime;
    r.loop = s.loop;
    // The scale is not in the save: a restored rumble plays at full scale.
    r.scale = 255;
    if (s.entityNum == int32_t(ENTITYNUM_NONE)) {
      r.sourceKind = CG_RUMBLE_SOURCE_POINT;
      std::memcpy(r.point, s.origin, sizeof(r.point));
    } else {
      r.sourceKind = CG_RUMBLE_SOURCE_ENTITY;
      r.entityNum = uint16_t(s.entityNum);
      // The entities come back after the client game's restore: the history
      // is taken afresh at the first update.
      r.identityIndex = -1;
    }
  }
}

// ---- loading --------------------------------------------------------------------------

struct InfoFields {
  // The parse target for one info file. The duration is still in seconds here, and the two file
  // names are 64 bytes long to match IFT_STRING_64.
  float duration;
  float range;
  int32_t fadeWithDistance;
  int32_t broadcast;
  char highRumbleFile[64];
  char lowRumbleFile[64];
};
// Ties each key to an offset and a type in InfoFields. A new key needs a member there and a row
// here, and the two must agree on the type.
InfoStringField infoFields[] = {
    {"duration", int32_t(offsetof(InfoFields, duration)), IFT_FLOAT, 0},
    {"range", int32_t(offsetof(InfoFields, range)), IFT_FLOAT, 0},
    {"fadeWithDistance", int32_t(offsetof(InfoFields, fadeWithDistance)), IFT_BOOL, 0},
    {"broadcast", int32_t(offsetof(InfoFields, broadcast)), IFT_BOOL, 0},
    {"highRumbleFile", int32_t(offsetof(InfoFields, highRumbleFile)), IFT_STRING_64, 0},
    {"lowRumbleFile", int32_t(offsetof(InfoFields, lowRumbleFile)), IFT_STRING_64, 0},
};

// The knots of a graph file; errors close the parse session first.
void parseGraph(RumbleGraph* g, const char* text, const char* path) {
  Com_BeginParseSession(path);
  const char* token = Com_Parse(&text);
  // Text that is not a number reads as 0, which skips the loop below and leaves a graph of no
  // knots.
  const long count = std::strtol(token, nullptr, 10);
  if (count > CG_RUMBLE_GRAPH_KNOTS) {
    Com_EndParseSession();
    Com_Error(ERR_DROP, "\x1f" "\"%s\" has too many graph knots", path);
  }
  if (count < 0) {
    Com_EndParseSession();
    Com_Error(ERR_DROP, "\x1f" "\"%s\" has negative graph knots", path);
  }
  int32_t read = 0;
  while (read < count) {
    token = Com_Parse(&text);
    // The text ran out before the promised count; a closing brace ends the reading early in the
    // same way.
    if (!text && !token[0]) break;
    if (token[0] == '}') break;
    const float x = float(std::atof(token));
    token = Com_Parse(&text);
    if ((!text && !token[0]) || token[0] == '}') break;
    g->knots[read][0] = x;
    g->knots[read][1] = float(std::atof(token));
    // Counted only once both halves of the pair are stored, so a file cut off after an x does not
    // count that knot.
    ++read;
  }
  Com_EndParseSession();
  // A count of 3 followed by two pairs leaves read at 2 and raises this error. Pairs beyond the
  // count are never read.
  if (read < count) Com_Error(ERR_DROP, "\x1f" "\"%s\" Error in parsing a rumble graph file", path);
  g->knotCount = uint16_t(count);
}

// The graph of that file name: a used slot of that name, else loaded into
// the first free slot. An empty name is no graph; so is a file of no knots
// (it would leave its slot looking free).
const RumbleGraph* findOrLoadGraph(int32_t lc, const char* name) {
  if (!name[0]) return nullptr;
  CgRumbleBlock* b = blockOf(lc);
  int32_t freeSlot = -1;
  // Slots fill from the front, so the first free one also ends the search by name. Rumbles naming
  // the same file share one graph.
  for (int32_t i = 0; i < CG_RUMBLE_GRAPH_COUNT; ++i) {
    if (b->graphs[i].knotCount == 0) {
      freeSlot = i;
      break;
    }
    if (std::strcmp(b->graphs[i].name, name) == 0) return &b->graphs[i];
  }
  // The code below relies on this error not returning, as freeSlot would still be -1.
  if (freeSlot < 0) Com_Error(ERR_DROP, "\x1f" "No more room to allocate anymore rumble graphs");
  char path[CG_RUMBLE_NAME_SIZE + 16];
  std::snprintf(path, sizeof(path), "rumble/%s", name);
  const char* text = Com_LoadInfoStringRaw(path, "rumble graph", INFO_FILE_RUMBLEGRAPHFILE, state.value.fileBuffer);
  // Parsed into a local first: a malformed file raises its error before the slot in the block is
  // touched.
  RumbleGraph loaded{};
  parseGraph(&loaded, text, path);
  if (loaded.knotCount == 0) return nullptr;
  // The name is the key for later lookups, and parseGraph fills only the knots and their count.
  std::snprintf(loaded.name, sizeof(loaded.name), "%s", name);
  b->graphs[freeSlot] = loaded;
  return &b->graphs[freeSlot];
}

bool loadRumble(int32_t lc, int32_t slot, const char* name) {
  char path[CG_RUMBLE_NAME_SIZE + 16];
  std::snprintf(path, sizeof(path), "rumble/%s", name);
  const char* text = Com_LoadInfoString(path, "rumble info", INFO_FILE_RUMBLE, state.value.fileBuffer);
  // The graph loads further down reuse the same file buffer, so everything wanted from this text
  // has to be in fields before they start.
  InfoFields fields{};
  if (!Info_ParseToStruct(&fields, infoFields, int32_t(sizeof(infoFields) / sizeof(infoFields[0])), text, IFT_COUNT,
                          nullptr, nullptr))
    return false;
  // With a range of 0 a broadcast rumble could be felt only exactly at its source.
  if (fields.broadcast && fields.range == 0.0f)
    Com_Error(ERR_DROP, "\x1f" "Rumble info file [%s] cannot have broadcast set to true and range set to 0\n", name);
  RumbleInfo info{};
  info.highGraph = findOrLoadGraph(lc, fields.highRumbleFile);
  info.lowGraph = findOrLoadGraph(lc, fields.lowRumbleFile);
  // Seconds to milliseconds, the unit of the server time: 0.5 becomes 500.
  info.duration = fields.duration * 1000.0f;
  info.range = fields.range;
  info.fadeWithDistance = fields.fadeWithDistance;
  info.broadcast = fields.broadcast;
  // Doubles as the loaded mark. It is never 0 for a loaded slot (slot 3 gives 2392), and play
  // refuses a slot where it is 0.
  info.configstringIndex = CG_CS_RUMBLES + slot;
  blockOf(lc)->rumbles[slot] = info;
  return true;
}

// ---- mixing ---------------------------------------------------------------------------

float distance(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Works out one speed per motor from the running records and hands both to the shell. The
// strongest rumble wins on each motor and they are not added up: 0.3 and 0.5 together give 0.5.
void mix(int32_t lc) {
  CgRumbleBlock* b = blockOf(lc);
  if (!b) return;
  const int32_t now = serverTime(lc);
  const int32_t player = playerEntity(lc);
  float low = -1.0f, high = -1.0f;
  bool any = false;
  for (const ActiveRumble& r : b->records) {
    if (!r.info) continue;
    const RumbleInfo& info = *r.info;
    // A rumble of no length is over at once.
    float t = info.duration > 0.0f ? float(now - r.startTime) / info.duration : 1.0f;
    // A start time ahead of the clock counts as the beginning, and a rumble past its length holds
    // the graph's end.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    float factor = 1.0f;
    if (info.broadcast) {
      const float* source = r.point;
      if (r.sourceKind == CG_RUMBLE_SOURCE_ENTITY) {
        // Looked up at every mix, so the rumble follows a moving entity. Without an origin it is
        // left out of this mix but keeps its record.
        source = CG_GetEntityOrigin(lc, r.entityNum);
        if (!source) continue;
      }
      const float d = distance(b->listenerOrigin, source);
      // Out of range is only silence for now: the record goes on ageing and is felt again if the
      // listener comes back in time.
      if (d > info.range) continue;
      if (info.fadeWithDistance) {
        float f = info.range > 0.0f ? d / info.range : 1.0f;
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
        // Linear fade: at 300 units of a 1200 range f is 0.25 and the factor 0.75; at the full
        // range nothing is left.
        factor = 1.0f - f;
      }
    } else if (r.sourceKind != CG_RUMBLE_SOURCE_ENTITY || r.entityNum != player) {
      // A rumble without broadcast is felt only when it sits on this client's own player.
      continue;
    }
    const float s = float(r.scale) / 255.0f * factor;
    const float l = info.lowGraph ? CG_RumbleGraphValue(info.lowGraph, t) * s : 0.0f;
    const float h = info.highGraph ? CG_RumbleGraphValue(info.highGraph, t) * s : 0.0f;
    low = l > low ? l : low;
    high = h > high ? h : high;
    any = true;
  }
  if (!any) low = high = 0.0f;
  // A graph answers -1 past its knots: the motor stays still then.
  if (low < 0.0f) low = 0.0f;
  if (high < 0.0f) high = 0.0f;
  // Both motors are set on every mix, zero included; that is what silences them once the last
  // rumble has ended.
  if (shell.setLowMotor) shell.setLowMotor(lc, low);
  if (shell.setHighMotor) shell.setHighMotor(lc, high);
}

// ---- playing --------------------------------------------------------------------------

int32_t registeredSlot(const char* name) {
  // Returns the slot, or 0 for no match, which is free to mean that because slot 0 is never used.
  // A name found at configstring 2392 gives 3; a repeated name gives its lowest slot.
  if (!name || !name[0]) return 0;
  for (int32_t index = RUMBLE_CS_FIRST; index <= RUMBLE_CS_LAST; ++index)
    if (std::strcmp(CG_GetConfigString(index), name) == 0) return index - CG_CS_RUMBLES;
  return 0;
}

// The first free record; with none free the one-shot furthest along its
// length that is not on entity 0; else record 0.
ActiveRumble& chooseRecord(CgRumbleBlock* b, int32_t now) {
  for (ActiveRumble& r : b->records)
    if (r.startTime <= 0) return r;
  ActiveRumble* best = nullptr;
  float bestProgress = 0.0f;
  for (ActiveRumble& r : b->records) {
    // Loops are passed over because nothing would start them again, and so are rumbles on entity
    // 0.
    if (r.loop || (r.sourceKind == CG_RUMBLE_SOURCE_ENTITY && r.entityNum == 0)) continue;
    const float duration = r.info ? r.info->duration : 0.0f;
    // Progress is a share of the length, not time left: 300 of 400 ms (0.75) is replaced before
    // 500 of 1000 ms (0.5). A record of no length counts as finished.
    const float progress = duration > 0.0f ? float(now - r.startTime) / duration : 1.0f;
    if (!best || progress > bestProgress) {
      best = &r;
      bestProgress = progress;
    }
  }
  return best ? *best : b->records[0];
}

// What play does about a name that is not registered or not loaded: raise a drop error, or return
// without playing.
enum class Missing { Error, Quiet };

// Common path of all the play calls. Every check comes before chooseRecord, so a refused request
// never pushes out a running rumble.
void play(int32_t lc, const char* name, int32_t kind, int32_t entityNum, const float* point, bool loop, float scale,
          Missing missing) {
  CgRumbleBlock* b = blockOf(lc);
  if (!b) return;
  const int32_t slot = registeredSlot(name);
  if (!slot) {
    if (missing == Missing::Quiet) return;
    Com_Error(ERR_DROP, "\x1f" "Could not play rumble asset '%s' because it was not registered and loaded.",
              name ? name : "");
  }
  const RumbleInfo* info = &b->rumbles[slot];
  // The configstring can carry a name whose slot was not filled when the rumbles were loaded.
  if (!info->configstringIndex) {
    if (missing == Missing::Quiet) return;
    Com_Error(ERR_DROP,
              "\x1f" "Could not play rumble '%s' because it was not registered and loaded.  Make sure to "
              "\"precacheRumble\" before playing from script.",
              name);
  }
  const int32_t now = serverTime(lc);
  if (kind == CG_RUMBLE_SOURCE_ENTITY) {
    if (entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return;
    if (!info->broadcast) {
      // The local player's own entity counts as a player whatever type its
      // networked state carries (the player state stands for it).
      const ClientEntity* cent = activeEntity(lc, entityNum);
      // Without broadcast only a player can feel the rumble, so other entities are refused here. A
      // broadcast one needs no active entity, only a number in range.
      if (!cent || (cent->currentState.eType != ET_PLAYER && entityNum != playerEntity(lc))) return;
    }
  } else if (!info->broadcast || !point) {
    return;
  }
  ActiveRumble& r = chooseRecord(b, now);
  r = ActiveRumble{};
  if (kind == CG_RUMBLE_SOURCE_ENTITY) {
    r.entityNum = uint16_t(entityNum);
    const int32_t identity = identityOf(lc, entityNum);
    // The whole history starts out equal; a partly filled one would look like a change of entity
    // and end a loop at the first update.
    for (int32_t& v : r.identity) v = identity;
    r.identityIndex = 0;
  } else {
    std::memcpy(r.point, point, sizeof(r.point));
  }
  r.sourceKind = kind;
  r.info = info;
  r.startTime = now;
  r.loop = loop ? 1 : 0;
  // Stored as a byte and cut down, not rounded: 0.5 becomes 127. Values outside 0..1, and NaN,
  // fail the test and play at full scale.
  r.scale = scale >= 0.0f && scale <= 1.0f ? uint8_t(255.0f * scale) : 255;
  mirrorToSaved(lc);
  // Mixed at once, so the motors react without waiting for the next update.
  mix(lc);
}

}  // namespace

void CG_SetRumbleShellHooks(const CgRumbleShellHooks* hooks) { shell = hooks ? *hooks : CgRumbleShellHooks{}; }

// Only passes the stop to the shell; the records stay as they are.
void CG_StopControllerRumble(int32_t localClientNum) {
  if (shell.stopRumble) shell.stopRumble(localClientNum);
}
void CG_SetRumbleOpObserver(CgRumbleOpObserver observer) { opObserver = observer; }

CgRumbleBlock* CG_GetRumbleBlock(int32_t localClientNum) { return blockOf(localClientNum); }

// Straight-line interpolation between neighbouring knots, which must be in rising order of x. With
// (0, 1), (0.5, 0.4) and (1, 0), t = 0.75 falls in the second segment: 0.4 + 0.25 / 0.5 * (0 -
// 0.4) = 0.2.
float CG_RumbleGraphValue(const RumbleGraph* graph, float t) {
  if (!graph || graph->knotCount < 2) return -1.0f;
  for (int32_t i = 1; i < graph->knotCount; ++i) {
    const float* a = graph->knots[i - 1];
    const float* k = graph->knots[i];
    // Two knots at the same x have no width and would divide by zero below.
    if (k[0] == a[0] || k[0] < t) continue;
    return a[1] + (t - a[0]) / (k[0] - a[0]) * (k[1] - a[1]);
  }
  return -1.0f;
}

void CG_RegisterRumbles(int32_t localClientNum) {
  CgRumbleBlock* b = blockOf(localClientNum);
  if (!b) return;
  *b = CgRumbleBlock{};
  // The cleared block has start times of 0; this gives the records their usual free values before
  // the empty set is mirrored to the save.
  for (ActiveRumble& r : b->records) freeRecord(r);
  mirrorToSaved(localClientNum);
  // Starts at 1 because slot 0 stands for "not registered" in registeredSlot.
  for (int32_t slot = 1; slot < CG_RUMBLE_SLOTS; ++slot) {
    const char* name = CG_GetConfigString(CG_CS_RUMBLES + slot);
    if (!name[0]) continue;
    if (!loadRumble(localClientNum, slot, name))
      Com_Error(ERR_DROP, "\x1f" "couldn't register rumble '%s' -- see console\n", name);
  }
}

void CG_PlayRumbleOnPlayer(int32_t lc, const char* name) {
  play(lc, name, CG_RUMBLE_SOURCE_ENTITY, playerEntity(lc), nullptr, false, 1.0f, Missing::Error);
}
void CG_PlayRumbleOnPlayerScaled(int32_t lc, const char* name, float scale) {
  play(lc, name, CG_RUMBLE_SOURCE_ENTITY, playerEntity(lc), nullptr, false, scale, Missing::Error);
}
void CG_PlayRumbleOnEntity(int32_t lc, const char* name, int32_t entityNum) {
  play(lc, name, CG_RUMBLE_SOURCE_ENTITY, entityNum, nullptr, false, 1.0f, Missing::Error);
}
void CG_PlayRumbleAtPoint(int32_t lc, const char* name, const float* point) {
  play(lc, name, CG_RUMBLE_SOURCE_POINT, 0, point, false, 1.0f, Missing::Error);
}
void CG_PlayLoopRumbleOnPlayer(int32_t lc, const char* name) {
  play(lc, name, CG_RUMBLE_SOURCE_ENTITY, playerEntity(lc), nullptr, true, 1.0f, Missing::Error);
}
void CG_PlayLoopRumbleOnEntity(int32_t lc, const char* name, int32_t entityNum) {
  play(lc, name, CG_RUMBLE_SOURCE_ENTITY, entityNum, nullptr, true, 1.0f, Missing::Error);
}
void CG_PlayLoopRumbleAtPoint(int32_t lc, const char* name, const float* point) {
  play(lc, name, CG_RUMBLE_SOURCE_POINT, 0, point, true, 1.0f, Missing::Error);
}
void CG_PlayRumbleOnPlayerIfRegistered(int32_t lc, const char* name) {
  // Covers only names that are not registered. One that is registered but not loaded still raises
  // the error in play.
  if (!registeredSlot(name)) return;
  CG_PlayRumbleOnPlayer(lc, name);
}

// Reaches entity rumbles only; one at a point has no entity to match and runs until it ends or all
// are stopped.
void CG_StopRumble(int32_t lc, int32_t entityNum, const char* name) {
  CgRumbleBlock* b = blockOf(lc);
  if (!b || !name) return;
  for (ActiveRumble& r : b->records) {
    if (r.startTime < 1 || !r.info || r.sourceKind != CG_RUMBLE_SOURCE_ENTITY || r.entityNum != entityNum) continue;
    // RumbleInfo keeps no name, so the text comes from its configstring.
    if (std::strcmp(CG_GetConfigString(r.info->configstringIndex), name) != 0) continue;
    freeRecord(r);
    break;
  }
  // Nothing is mixed here, so the motors keep their speed until the next mix.
  mirrorToSaved(lc);
}

void CG_StopAllRumbles(int32_t lc) {
  CgRumbleBlock* b = blockOf(lc);
  if (!b) return;
  for (ActiveRumble& r : b->records) freeRecord(r);
  mirrorToSaved(lc);
  if (shell.stopMotors) shell.stopMotors(0);
}

void CG_SetRumbleListenerAt(int32_t lc, int32_t entityNum, const float* origin) {
  CgRumbleBlock* b = blockOf(lc);
  if (!b) return;
  b->listenerEntity = int16_t(entityNum);
  // A null origin keeps the last position, so distances are still measured from somewhere
  // sensible.
  if (origin) std::memcpy(b->listenerOrigin, origin, sizeof(b->listenerOrigin));
}

// Call it before CG_UpdateRumble in a frame, since the mix there reads the stored origin.
void CG_SetRumbleListener(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  CG_SetRumbleListenerAt(lc, playerEntity(lc), cgs ? cgs->refdef.origin : nullptr);
}

// Ages the records first and mixes last, so a rumble that ends in this update no longer reaches
// the motors.
void CG_UpdateRumble(int32_t lc) {
  CgRumbleBlock* b = blockOf(lc);
  if (!b) return;
  const int32_t now = serverTime(lc);
  for (ActiveRumble& r : b->records) {
    if (!r.info) continue;
    if (r.sourceKind == CG_RUMBLE_SOURCE_ENTITY) {
      const int32_t identity = identityOf(lc, r.entityNum);
      // A negative index marks a restored record: its whole history is filled from the entity as
      // it is now.
      if (r.identityIndex < 0) {
        for (int32_t& v : r.identity) v = identity;
        r.identityIndex = 0;
      } else {
        // The history is a ring: with four entries the index runs 0, 1, 2, 3 and then 0 again,
        // overwriting the oldest.
        r.identityIndex = (r.identityIndex + 1) % CG_RUMBLE_HISTORY;
        r.identity[r.identityIndex] = identity;
      }
      bool same = identity != -1;
      for (const int32_t v : r.identity) same = same && v == r.identity[0];
      // One differing entry, or an inactive entity, ends a loop at once, so it does not pass to
      // whatever takes the entity number next. One-shots play out their length.
      if (!same && r.loop) {
        freeRecord(r);
        continue;
      }
    }
    if (float(now) >= float(r.startTime) + r.info->duration) {
      if (r.loop)
        r.startTime = now;
      else
        freeRecord(r);
    }
  }
  mirrorToSaved(lc);
  mix(lc);
}

void CG_ArchiveRumbles(int32_t localClientNum, MemFile* file) {
  if (!file || !blockOf(localClientNum)) return;
  CG_ArchiveActiveRumbles(localClientNum, file);
  // Only a read that succeeded replaces the running records; after a failed one they stay
  // untouched.
  if (!MemFile_IsWriting(file) && !file->failed) restoreFromSaved(localClientNum);
}

// The entity events', weapons' and mech suit's requests name rumbles the
// level may not have precached (a weapon's fire rumble): those play
// nothing rather than end the map.
void CG_RumbleOp(int32_t localClientNum, int32_t kind, const char* name, int32_t entityNum, const float* origin) {
  // Told before any check, so it also hears of names that are not registered and kinds that do
  // nothing.
  if (opObserver) opObserver(localClientNum, kind, name, entityNum);
  // Even kinds 0 and 2 play on an entity, odd kinds 1 and 3 at a point, the higher of each pair
  // looping. 4 stops one rumble and 5 stops them all; other values are ignored.
  switch (kind) {
    case 0:
    case 2:
      play(localClientNum, name, CG_RUMBLE_SOURCE_ENTITY, entityNum, nullptr, kind == 2, 1.0f, Missing::Quiet);
      break;
    case 1:
    case 3:
      play(localClientNum, name, CG_RUMBLE_SOURCE_POINT, 0, origin, kind == 3, 1.0f, Missing::Quiet);
      break;
    case 4: CG_StopRumble(localClientNum, entityNum, name); break;
    case 5: CG_StopAllRumbles(localClientNum); break;
    default: break;
  }
}
