// The level's badplace table: creation and naming rules, expiry, the link
// counts each badplace puts on the paths, and the membership tests.
#include "game/ai/badplace.h"

#include <cmath>
#include <cstring>

#include "core/hook_records.h"
#include "game/ai/ai_entity.h"
#include "game/ai/badplace_flee.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "core/memory/memfile.h"

namespace {

// Keeps a fixed table of areas to avoid and mirrors its live records as counts on the path links.
// A new badplace runs through alloc and add, which fill the slot, raise the link counts and cut
// the paths that now cross it. BadPlace_Free is the reverse: it lowers the counts while the record
// is still whole, then zeroes it. The frame call frees what has expired and repeats the events of
// the rest. Saves carry the records but not the counts, so loading raises the counts again from
// the restored table.
BadPlace g_badplaces[MAX_BADPLACES];
BadPlaceEventSink g_eventSink;

// Reads kind, mask and shape from the record, so they must be the same at the -1 as they were at
// the +1, or the counts no longer cancel out. A free record matches neither branch and changes
// nothing.
void remark(const BadPlace& bp, int32_t delta) {
  if (bp.kind == BADPLACE_ARC) Path_MarkBadplaceArcLinks(&bp, bp.teamMask, delta);
  else if (bp.kind == BADPLACE_BRUSH && bp.brush.entity) Path_MarkBadplaceBrushLinks(bp.brush.entity, bp.teamMask, delta);
}

// Name 0 means unnamed and matches nothing; otherwise one unnamed badplace would stand for
// another.
int32_t findByName(ScrString name) {
  if (name == 0) return -1;
  for (int32_t i = 0; i < MAX_BADPLACES; ++i)
    if (g_badplaces[i].kind != BADPLACE_FREE && g_badplaces[i].name == name) return i;
  return -1;
}

// Takes a record by the naming and duration rules; -1 when refused.
int32_t alloc(ScrString name, int32_t durationMs, uint8_t flags) {
  // The old holder goes before the search for a slot, so even a full table can take a replacement
  // of the same name.
  if (name) BadPlace_RemoveByName(name);
  int32_t endTime;
  // With the flag, a name or a positive duration is refused. Without it, a duration of 500 at
  // level time 10000 gives an end time of 10500.
  if (flags & BADPLACE_FLAG_PERMANENT_UNNAMED) {
    if (name || durationMs > 0) return -1;
    endTime = BADPLACE_NEVER_EXPIRES;
  } else if (durationMs > 0) {
    endTime = G_GetTime() + durationMs;
  } else {
    // Without a name or an end time nothing could remove it later by name or by expiry, so it has
    // to be asked for with the flag.
    if (name == 0) return -1;
    endTime = BADPLACE_NEVER_EXPIRES;
  }
  for (int32_t i = 0; i < MAX_BADPLACES; ++i) {
    if (g_badplaces[i].kind != BADPLACE_FREE) continue;
    BadPlace& bp = g_badplaces[i];
    // The slot still reads as free after this: it is taken once add writes the kind, so nothing
    // may allocate in between.
    std::memset(&bp, 0, sizeof(bp));
    bp.endTime = endTime;
    // The table's own reference, given back when the record is freed or the table is cleared.
    if (name) ScrString_AddRef(name);
    bp.name = name;
    return i;
  }
  return -1;
}

// The neutral bit folds into the team3 bit, and of the rest bits 1 and 2 stay: 0x12 becomes 0x0A.
// A mask without the neutral bit keeps its low eight bits.
uint8_t storedMask(uint32_t teamMask) {
  if (teamMask & BADPLACE_NEUTRAL_BIT) teamMask = (teamMask & 0x6u) | BADPLACE_TEAM3_BIT;
  return uint8_t(teamMask);
}

int32_t add(ScrString name, int32_t durationMs, uint32_t teamMask, uint8_t kind, uint8_t flags,
            const void* shape, size_t shapeSize) {
  const int32_t i = alloc(name, durationMs, flags);
  if (i < 0) return 0;
  BadPlace& bp = g_badplaces[i];
  bp.teamMask = storedMask(teamMask);
  bp.kind = kind;
  bp.flags = flags;
  // Both shapes start at the same address in the union, so this copy fills whichever one the kind
  // names.
  std::memcpy(&bp.arc, shape, shapeSize);
  // Counts as an event just sent, so the first real one comes after a full interval: entered at
  // 1000, it is due from 1250 on.
  bp.lastEventTime = G_GetTime();
  // Must follow the kind, mask and shape, which it reads, and come before the recheck, which looks
  // for links marked by it.
  remark(bp, 1);
  // Paths taken before it may now run through it.
  BadPlace_RecheckPaths();
  return 1;
}

bool entityInArc(const GameEntity* ent, const BadPlaceArc& a) {
  return Path_IsPointInArc(ent->currentOrigin, a.origin, a.radius, a.startYaw, a.endYaw, a.halfHeight);
}

}  // namespace

int32_t BadPlace_AddArc(ScrString name, int32_t durationMs, uint32_t teamMask, uint8_t flags,
                        const BadPlaceArc& shape) {
  return add(name, durationMs, teamMask, BADPLACE_ARC, flags, &shape, sizeof(shape));
}

int32_t BadPlace_AddBrush(ScrString name, int32_t durationMs, uint32_t teamMask, uint8_t flags, GameEntity* ent) {
  if (AiEntityState* st = AI_GetEntityState(ent->number)) st->flags |= AI_ENT_BADPLACE_BRUSH;
  // The farthest reach from the entity's origin on each axis, even when the box is off centre. A
  // centre of 10 and a half size of 30 give 40; with 30 on the other axis the radius is 50.
  const float hx = std::fabs(ent->box.midPoint[0]) + ent->box.halfSize[0];
  const float hy = std::fabs(ent->box.midPoint[1]) + ent->box.halfSize[1];
  // Written field by field over zeros: the record's padding goes into
  // level saves, which must hold nothing of the stack.
  BadPlaceBrush brush;
  std::memset(&brush, 0, sizeof(brush));
  brush.entity = ent;
  brush.radius = std::sqrt(hx * hx + hy * hy);
  return add(name, durationMs, teamMask, BADPLACE_BRUSH, flags, &brush, sizeof(brush));
}

// An index out of range or a slot already free is ignored, so a second call cannot lower the
// counts twice. Rechecking the actors that flee is left to the callers.
void BadPlace_Free(int32_t index) {
  if (index < 0 || index >= MAX_BADPLACES || g_badplaces[index].kind == BADPLACE_FREE) return;
  BadPlace& bp = g_badplaces[index];
  remark(bp, -1);
  if (bp.name) ScrString_RemoveRefToString(bp.name);
  std::memset(&bp, 0, sizeof(bp));
}

void BadPlace_RemoveByName(ScrString name) {
  const int32_t i = findByName(name);
  if (i < 0) return;
  BadPlace_Free(i);
  BadPlace_RecheckFleeing();
}

// Goes on after a match, since one entity may carry several badplaces under different names.
void BadPlace_RemoveForEntity(const GameEntity* ent) {
  for (int32_t i = 0; i < MAX_BADPLACES; ++i)
    if (g_badplaces[i].kind == BADPLACE_BRUSH && g_badplaces[i].brush.entity == ent) BadPlace_Free(i);
}

// Unlike BadPlace_Free this leaves the link counts as they are.
void BadPlace_ClearAll() {
  for (BadPlace& bp : g_badplaces) {
    if (bp.kind != BADPLACE_FREE && bp.name) ScrString_RemoveRefToString(bp.name);
    std::memset(&bp, 0, sizeof(bp));
  }
}

void BadPlace_Frame() {
  const int32_t now = G_GetTime();
  bool expired = false;
  for (int32_t i = 0; i < MAX_BADPLACES; ++i) {
    BadPlace& bp = g_badplaces[i];
    if (bp.kind == BADPLACE_FREE) continue;
    // Expires on the frame that reaches the end time, without a last event.
    if (now >= bp.endTime) {
      BadPlace_Free(i);
      expired = true;
      continue;
    }
    if (now - bp.lastEventTime < BADPLACE_EVENT_INTERVAL) continue;
    uint32_t mask = bp.teamMask;
    // Undoes the folding of storedMask for the receiver: a stored 0x0A goes out as 0x1A.
    if (mask & BADPLACE_TEAM3_BIT) mask |= BADPLACE_NEUTRAL_BIT;
    if (g_eventSink) g_eventSink(bp.kind == BADPLACE_ARC ? AI_EVENT_BADPLACE_ARC : AI_EVENT_BADPLACE_VOLUME, &bp, mask);
    // Counted from this frame, not from the due time: an event due at 1250 but sent at 1270 is
    // followed by one from 1520 on.
    bp.lastEventTime = now;
  }
  // One recheck after the sweep, so an actor is tested against the table with all expired records
  // gone.
  if (expired) BadPlace_RecheckFleeing();
}

const BadPlace* BadPlace_Get(int32_t index) {
  return index >= 0 && index < MAX_BADPLACES ? &g_badplaces[index] : nullptr;
}

void BadPlace_SetEventSink(BadPlaceEventSink sink) { g_eventSink = sink; }

namespace {
const HookRecordRegistration BAD_PLACE_SET_EVENT_SINK_RECORD{
    "BadPlace_SetEventSink", [] { return hookRecord(&g_eventSink); },
    HOOK_POINTER(decltype(g_eventSink), sink, HOOK_USE_NEEDED)};
}  // namespace

float Badplace_GetMaxRadius() {
  float best = -1.0f;
  for (const BadPlace& bp : g_badplaces) {
    if (bp.kind == BADPLACE_ARC && bp.arc.radius > best) best = bp.arc.radius;
    if (bp.kind == BADPLACE_BRUSH && bp.brush.radius > best) best = bp.brush.radius;
  }
  return best;
}

bool Badplace_IsNodeInside(const PathNode* node) {
  float o[3];
  Path_GetNodeOrigin(node, o);
  for (const BadPlace& bp : g_badplaces) {
    if (bp.kind == BADPLACE_ARC &&
        Path_IsPointInArc(o, bp.arc.origin, bp.arc.radius, bp.arc.startYaw, bp.arc.endYaw, bp.arc.halfHeight))
      return true;
    if (bp.kind == BADPLACE_BRUSH && bp.brush.entity && AI_PointInEntity(o, bp.brush.entity)) return true;
  }
  return false;
}

bool Badplace_IsEntityInside(const GameEntity* ent, int32_t team) {
  // The mask holds eight bits, and a shift by a negative count is undefined.
  if (team < 0 || team > 7) return false;
  const uint32_t bit = 1u << team;
  for (const BadPlace& bp : g_badplaces) {
    // Free slots have a zero mask and drop out here.
    if (!(bp.teamMask & bit)) continue;
    if (bp.kind == BADPLACE_ARC && entityInArc(ent, bp.arc)) return true;
    if (bp.kind == BADPLACE_BRUSH && bp.brush.entity && AI_EntityTouchesEntity(ent, bp.brush.entity)) return true;
  }
  return false;
}

bool Badplace_SegmentBlocked(const float* from, const float* to, uint32_t teamBits) {
  // Also keeps lenSq above from being a zero divisor.
  if (from[0] == to[0] && from[1] == to[1]) return false;
  const float d[2] = {to[0] - from[0], to[1] - from[1]};
  const float lenSq = d[0] * d[0] + d[1] * d[1];
  for (const BadPlace& bp : g_badplaces) {
    if (bp.kind != BADPLACE_ARC || !(bp.teamMask & teamBits)) continue;
    const BadPlaceArc& a = bp.arc;
    if (a.startYaw != 0.0f || a.endYaw != 360.0f) continue;
    const float top = a.origin[2] + a.halfHeight, bottom = a.origin[2] - a.halfHeight;
    if ((from[2] > top && to[2] > top) || (from[2] < bottom && to[2] < bottom)) continue;
    // The point of the segment nearest the centre, as a fraction of its length. From (0,0) to
    // (100,0) with a centre at (50,40), t is 0.5 and the distance 40; a radius of 20 gives a limit
    // of 50, so the segment is blocked.
    float t = ((a.origin[0] - from[0]) * d[0] + (a.origin[1] - from[1]) * d[1]) / lenSq;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    const float px = from[0] + d[0] * t - a.origin[0];
    const float py = from[1] + d[1] * t - a.origin[1];
    const float limit = a.radius + 30.0f;
    if (px * px + py * py < limit * limit) return true;
  }
  return false;
}

// For callers that change links under a live badplace: take its counts away, change the links, add
// them again.
void BadPlace_RemarkLinks(const BadPlace* badplace, int32_t delta) {
  if (badplace) remark(*badplace, delta);
}

namespace {

// The fields that cannot be saved as raw bytes; the kind picks the list, because the union holds
// an entity pointer just for brushes.
const SaveField ARC_FIELDS[] = {{offsetof(BadPlace, name), SAVE_FIELD_SCR_STRING}, {0, SAVE_FIELD_END}};
const SaveField BRUSH_FIELDS[] = {{offsetof(BadPlace, name), SAVE_FIELD_SCR_STRING},
                                  {offsetof(BadPlace, brush.entity), SAVE_FIELD_ENTITY},
                                  {0, SAVE_FIELD_END}};

const SaveField* fieldsOf(uint8_t kind) { return kind == BADPLACE_BRUSH ? BRUSH_FIELDS : ARC_FIELDS; }

}  // namespace

void BadPlace_Save(MemFile* save) {
  for (const BadPlace& bp : g_badplaces) {
    // Free slots write their byte too, so the loader can walk the same fixed count of slots.
    MemFile_WriteData(save, 1, &bp.kind);
    if (bp.kind != BADPLACE_FREE) WriteField(fieldsOf(bp.kind), &bp, sizeof(bp), save);
  }
}

void BadPlace_Load(MemFile* save) {
  // Static so that the destructor of the local struct below can reach it, and therefore zeroed
  // again on every load.
  static BadPlace loaded[MAX_BADPLACES];
  std::memset(loaded, 0, sizeof(loaded));
  // The names read so far belong to the load until the table takes them:
  // a refusal from anywhere inside it (a record's own reader, the memory
  // file's) gives every one of them back.
  struct LoadedNames {
    bool kept = false;
    ~LoadedNames() {
      if (kept) return;
      for (BadPlace& bp : loaded) {
        if (bp.name) ScrString_RemoveRefToString(bp.name);
        bp = BadPlace{};
      }
    }
  } names;
  // The lines after a call rely on control not coming back.
  auto refuse = [](const char* why, int32_t index, int32_t value) {
    G_SaveError(0, "BadPlace_Load: badplace %d %s (%d)", index, why, value);
  };
  for (int32_t i = 0; i < MAX_BADPLACES; ++i) {
    uint8_t kind = 0;
    MemFile_ReadData(save, 1, &kind);
    if (save->failed) refuse("is cut short", i, 0);
    if (kind > BADPLACE_BRUSH) refuse("has an unknown kind", i, kind);
    if (kind == BADPLACE_FREE) continue;
    BadPlace bp{};
    ReadField(fieldsOf(kind), &bp, sizeof(bp), save);
    // Stored before the kind is compared, so that a refusal there still gives this name back.
    loaded[i] = bp;
    if (bp.kind != kind) refuse("does not keep its kind", i, bp.kind);
    // A brush badplace lives on its entity: one the restored level does not
    // hold any more (entities respawn from the map) is not restored.
    if (kind == BADPLACE_BRUSH && (bp.brush.entity == nullptr || !bp.brush.entity->inUse)) {
      // Released and wiped together; a name left in the entry would be released a second time.
      if (bp.name) ScrString_RemoveRefToString(bp.name);
      loaded[i] = BadPlace{};
    }
  }
  // Nothing below refuses, so from here the names belong to the table.
  names.kept = true;
  for (int32_t i = 0; i < MAX_BADPLACES; ++i) BadPlace_Free(i);
  std::memcpy(g_badplaces, loaded, sizeof(g_badplaces));
  for (const BadPlace& bp : g_badplaces) {
    if (bp.kind == BADPLACE_BRUSH)
      if (AiEntityState* st = AI_GetEntityState(bp.brush.entity->number)) st->flags |= AI_ENT_BADPLACE_BRUSH;
    // Free records pass through here without effect.
    remark(bp, 1);
  }
}
