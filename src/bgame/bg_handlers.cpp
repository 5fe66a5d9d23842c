// The handler rows of player movement and the queries that go through them.
#include <atomic>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_pmove.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "script/scr_stringlist.h"

namespace {

// Each side installs its row once at its start and movement on either
// thread reads it.
std::atomic<const PmoveHandler*> handlerRows[PMOVE_HANDLER_COUNT];

// The actor's aim tags, tried in order.
constexpr const char* ACTOR_AIM_TAGS[] = {"j_neck", "j_spine4"};

}  // namespace

// The row is kept by pointer, not copied, so it must outlive its use by movement. The store relies
// on Com_Error not returning for a bad index.
void BG_SetPmoveHandler(uint8_t index, const PmoveHandler* row) {
  if (index >= PMOVE_HANDLER_COUNT) Com_Error(ERR_DROP, "\x1f" "BG_SetPmoveHandler: no handler row %u", index);
  // Release pairs with the acquire in BG_GetPmoveHandler: a thread that sees the pointer also sees
  // the members filled in before it was stored.
  handlerRows[index].store(row, std::memory_order_release);
}

namespace {
// The lambda loads the row when it is called, not when this record is constructed, so the record
// may be built before the row is installed. Here only unlinkPlayer may be absent.
const HookRecordRegistration PMOVE_HANDLER_CLIENT_RECORD{
    "PmoveHandler[PMOVE_HANDLER_CLIENT]", [] { return hookRecord(handlerRows[PMOVE_HANDLER_CLIENT].load()); },
    HOOK_MEMBERS(PmoveHandler,
                 HOOK_NEEDED(trace),
                 HOOK_NEEDED(entityInfo),
                 HOOK_NEEDED(entityOrigin),
                 HOOK_NEEDED(entityAngles),
                 HOOK_NEEDED(tagPosition),
                 HOOK_NEEDED(entityRecord),
                 HOOK_NEEDED(traceHit),
                 HOOK_NEEDED(setPassable),
                 HOOK_OPTIONAL(unlinkPlayer))};
// Unlike the client's row, this one must also supply unlinkPlayer.
const HookRecordRegistration PMOVE_HANDLER_SERVER_RECORD{
    "PmoveHandler[PMOVE_HANDLER_SERVER]", [] { return hookRecord(handlerRows[PMOVE_HANDLER_SERVER].load()); },
    HOOK_MEMBERS(PmoveHandler,
                 HOOK_NEEDED(trace),
                 HOOK_NEEDED(entityInfo),
                 HOOK_NEEDED(entityOrigin),
                 HOOK_NEEDED(entityAngles),
                 HOOK_NEEDED(tagPosition),
                 HOOK_NEEDED(entityRecord),
                 HOOK_NEEDED(traceHit),
                 HOOK_NEEDED(setPassable),
                 HOOK_NEEDED(unlinkPlayer))};
// Only the trace is required, which is why the queries below test each other member before calling
// it.
const HookRecordRegistration PMOVE_HANDLER_TRACE_ONLY_RECORD{
    "PmoveHandler[PMOVE_HANDLER_TRACE_ONLY]", [] { return hookRecord(handlerRows[PMOVE_HANDLER_TRACE_ONLY].load()); },
    HOOK_MEMBERS(PmoveHandler,
                 HOOK_NEEDED(trace),
                 HOOK_OPTIONAL(entityInfo),
                 HOOK_OPTIONAL(entityOrigin),
                 HOOK_OPTIONAL(entityAngles),
                 HOOK_OPTIONAL(tagPosition),
                 HOOK_OPTIONAL(entityRecord),
                 HOOK_OPTIONAL(traceHit),
                 HOOK_OPTIONAL(setPassable),
                 HOOK_OPTIONAL(unlinkPlayer))};
}  // namespace

const PmoveHandler* BG_GetPmoveHandler(uint8_t index) {
  // An index out of range becomes null and takes the same error path as an empty row. Only trace
  // is guaranteed on the returned row; callers must check any other member they use.
  const PmoveHandler* row = index < PMOVE_HANDLER_COUNT ? handlerRows[index].load(std::memory_order_acquire) : nullptr;
  if (!row || !row->trace) Com_Error(ERR_DROP, "\x1f" "player movement: handler row %u is not installed", index);
  return row;
}

// False covers both a row without this callback and a callback that reports failure, so out should
// be read only after true.
bool BG_HandlerEntityOrigin(uint8_t handler, int32_t entityNum, float* out) {
  const PmoveHandler* row = BG_GetPmoveHandler(handler);
  return row->entityOrigin && row->entityOrigin(entityNum, out);
}

// Null can mean that the row keeps no records as well as that the callback found none.
const void* BG_HandlerEntityRecord(uint8_t handler, int32_t entityNum) {
  const PmoveHandler* row = BG_GetPmoveHandler(handler);
  return row->entityRecord ? row->entityRecord(entityNum) : nullptr;
}

// Needs a non-null record. Copying the bytes avoids reading a 16-bit value through a pointer of
// another type or a poorly aligned address.
uint16_t BG_EntityRecordGroundEntity(const void* record) {
  uint16_t ground;
  std::memcpy(&ground, static_cast<const uint8_t*>(record) + ENTITY_RECORD_GROUND_ENTITY_OFFSET, sizeof(ground));
  return ground;
}

bool BG_HandlerEntityAngles(uint8_t handler, int32_t entityNum, float* out) {
  const PmoveHandler* row = BG_GetPmoveHandler(handler);
  return row->entityAngles && row->entityAngles(entityNum, out);
}

bool BG_DObjTagWorldPos(DObj* obj, uint32_t tagName, const float* origin, const float* angles, float* out) {
  // A null model and the zero tag name are both plain failures, leaving out untouched.
  if (!obj || !tagName) return false;
  uint8_t bone = DOBJ_BONE_NONE;
  if (!DObjGetBoneIndex(obj, tagName, &bone)) return false;
  DObjAnimMat mat;
  if (!DObjCalcBoneMatrix(obj, bone, &mat)) return false;
  // The bone offset is in model space, so it is rotated by the entity's axes before the origin is
  // added. With origin (100, 0, 0), yaw 90 and offset (10, 0, 0), the forward axis is (0, 1, 0)
  // and the result is (100, 10, 0).
  Axis axis;
  AnglesToAxis(angles, axis);
  for (int i = 0; i < 3; ++i)
    out[i] = origin[i] + mat.trans[0] * axis[0][i] + mat.trans[1] * axis[1][i] + mat.trans[2] * axis[2][i];
  return true;
}

bool BG_GetActorAimTagPos(uint8_t handler, int32_t entityNum, float* out) {
  const void* record = BG_HandlerEntityRecord(handler, entityNum);
  // The first byte of the record is read as the entity type, so anything but an actor is refused
  // before any tag is tried.
  if (!record || *static_cast<const uint8_t*>(record) != ET_ACTOR) return false;
  const PmoveHandler* row = BG_GetPmoveHandler(handler);
  if (!row->tagPosition) return false;
  for (const char* tag : ACTOR_AIM_TAGS) {
    // A tag name never interned names no bone of any model.
    const ScrString name = ScrString_Find(tag);
    // The first tag that resolves wins; the second is a fallback for a model on which the neck tag
    // gives no position.
    if (name && row->tagPosition(entityNum, name, out)) return true;
  }
  return false;
}
