// Recording stand-in of the client side of the scriptable entities: an
// entity is a client scriptable only when a test marked it, and every call
// is recorded with its arguments.
#include <map>
#include <mutex>

#include "bgame/bg_entity_state.h"
#include "game/g_client_services.h"
#include "game/g_client_services_standin.h"

namespace {

// Stands in for the client side of the scriptable entities by answering from a table the test
// fills and logging calls through one recorder. A test marks an entity with an index, a brush
// model and an optional box; the hit queries then look it up by entity number, the collision
// queries by scriptable index. The remaining calls only log. The table is guarded by one mutex,
// and the queries write their log entry before taking it, so a call is logged even when its lookup
// fails.
struct Marked {
  int32_t index;
  uint32_t brushModel;
  bool hasBounds;
  bounds box;
};

// Keyed by entity number, so an entity has at most one mark; lock guards the map.
struct ScriptableStandIn {
  std::mutex lock;
  std::map<int32_t, Marked> byEntity;
};
// Built on first use, so a caller running during static initialisation still finds a constructed
// map and mutex.
ScriptableStandIn& standIn() {
  static ScriptableStandIn s;
  return s;
}

StandInRecorder recorder;

// The caller must already hold the lock and keep it while using the pointer, since a reset
// destroys the entry. Locking here as well would lock the non-recursive mutex twice.
const Marked* findByEntity(int32_t entityNum) {
  auto it = standIn().byEntity.find(entityNum);
  return it == standIn().byEntity.end() ? nullptr : &it->second;
}

// Scans in entity order, so if entities 4 and 9 both carry index 2, entity 4's mark is found.
// Needs the lock held, like findByEntity.
const Marked* findByIndex(int32_t index) {
  // Bound by reference because the address of m is returned; a copy would leave it dangling.
  for (const auto& [entity, m] : standIn().byEntity)
    if (m.index == index) return &m;
  return nullptr;
}

}  // namespace

StandInRecorder& Scriptable_StandInRecorder() { return recorder; }

// Marking an entity again replaces its whole mark: entity 7 marked with index 3 and then 5 is no
// longer found by 3. Null bounds mean no box, which hasBounds keeps apart from a box of zeros.
void Scriptable_StandInSetClientScriptable(int32_t entityNum, int32_t scriptableIndex, uint32_t brushModel,
                                           const bounds* collisionBounds) {
  std::lock_guard<std::mutex> hold(standIn().lock);
  Marked m{scriptableIndex, brushModel, collisionBounds != nullptr, {}};
  if (collisionBounds) m.box = *collisionBounds;
  standIn().byEntity[entityNum] = m;
}

// Drops the marks only; the recorder keeps its entries and its enabled state.
void Scriptable_StandInReset() {
  std::lock_guard<std::mutex> hold(standIn().lock);
  standIn().byEntity.clear();
}

bool Scriptable_FindClientHit(int32_t localClientNum, const EntityState* state, int32_t* outIndex) {
  // A null state is logged as -1 and never matches, even if a test marked entity -1.
  const int32_t number = state ? state->number : -1;
  if (recorder.enabled()) recorder.record("Scriptable_FindClientHit", "%d %d", localClientNum, number);
  std::lock_guard<std::mutex> hold(standIn().lock);
  const Marked* m = state ? findByEntity(number) : nullptr;
  if (!m) return false;
  // Written only on a hit; on a miss the caller's value stays as it was.
  if (outIndex) *outIndex = m->index;
  return true;
}

bool Scriptable_IsClientScriptable(int32_t localClientNum, const EntityState* state) {
  const int32_t number = state ? state->number : -1;
  if (recorder.enabled()) recorder.record("Scriptable_IsClientScriptable", "%d %d", localClientNum, number);
  std::lock_guard<std::mutex> hold(standIn().lock);
  return state && findByEntity(number);
}

void Scriptable_ClientBulletHit(int32_t localClientNum, int32_t entityNum, int32_t attacker, const float* start,
                                const float* end, int32_t bulletType, uint32_t weapon, bool alternate,
                                int32_t shotValue, int32_t scriptableValue) {
  if (!recorder.enabled()) return;
  const float zero[3] = {0, 0, 0};
  // Null points are logged as zeros, which keeps the argument count of the entry fixed.
  if (!start) start = zero;
  if (!end) end = zero;
  recorder.record("Scriptable_ClientBulletHit", "%d %d %d (%g %g %g) (%g %g %g) %d %u %d %d %d", localClientNum,
                  entityNum, attacker, double(start[0]), double(start[1]), double(start[2]), double(end[0]),
                  double(end[1]), double(end[2]), bulletType, weapon, alternate ? 1 : 0, shotValue, scriptableValue);
}

bool Scriptable_HasClientCollision(int32_t localClientNum, int32_t scriptableIndex) {
  if (recorder.enabled()) recorder.record("Scriptable_HasClientCollision", "%d %d", localClientNum, scriptableIndex);
  std::lock_guard<std::mutex> hold(standIn().lock);
  const Marked* m = findByIndex(scriptableIndex);
  // Either shape is enough; a mark with brush model 0 and no box has no collision.
  return m && (m->brushModel != 0 || m->hasBounds);
}

bool Scriptable_GetClientCollisionModel(int32_t localClientNum, int32_t scriptableIndex, uint32_t* brushModel,
                                        const XModel** model) {
  if (recorder.enabled())
    recorder.record("Scriptable_GetClientCollisionModel", "%d %d", localClientNum, scriptableIndex);
  // Both outputs are cleared before the lookup, so a failed call leaves 0 and null. The model
  // stays null on success too, as a mark holds only a brush model.
  if (brushModel) *brushModel = 0;
  if (model) *model = nullptr;
  std::lock_guard<std::mutex> hold(standIn().lock);
  const Marked* m = findByIndex(scriptableIndex);
  if (!m || m->brushModel == 0) return false;
  if (brushModel) *brushModel = m->brushModel;
  return true;
}

bool Scriptable_GetClientCollisionBounds(int32_t localClientNum, int32_t scriptableIndex, bounds* out) {
  if (recorder.enabled())
    recorder.record("Scriptable_GetClientCollisionBounds", "%d %d", localClientNum, scriptableIndex);
  // Cleared first, so an unknown index or a mark without a box yields a zeroed result along with
  // false.
  if (out) *out = bounds{};
  std::lock_guard<std::mutex> hold(standIn().lock);
  const Marked* m = findByIndex(scriptableIndex);
  if (!m || !m->hasBounds) return false;
  if (out) *out = m->box;
  return true;
}

void Scriptable_ResetClient(int32_t localClientNum) {
  if (recorder.enabled()) recorder.record("Scriptable_ResetClient", "%d", localClientNum);
}

void Scriptable_ClientUpdate(int32_t localClientNum, int32_t scriptableIndex) {
  if (recorder.enabled()) recorder.record("Scriptable_ClientUpdate", "%d %d", localClientNum, scriptableIndex);
}

void Scriptable_ClientFrame(int32_t localClientNum) {
  if (recorder.enabled()) recorder.record("Scriptable_ClientFrame", "%d", localClientNum);
}

void Scriptable_RegisterDynEnt(int32_t dynEntIndex, int32_t scriptableIndex) {
  if (recorder.enabled())
    recorder.record("Scriptable_RegisterDynEnt", "%d %d", dynEntIndex + SCRIPTABLE_DYNENT_NUMBER_BASE, scriptableIndex);
}

void Scriptable_Damage(int32_t localClientNum, int32_t dynEntIndex, int32_t scriptableIndex, int32_t attacker,
                       const float* point, const float* direction, int32_t meansOfDeath, int32_t damage) {
  if (!recorder.enabled()) return;
  const float zero[3] = {0, 0, 0};
  // Point and direction fall back to zeros separately, so one may be null while the other is
  // logged as given.
  const float* p = point ? point : zero;
  const float* d = direction ? direction : zero;
  recorder.record("Scriptable_Damage", "%d %d %d %d %g %g %g %g %g %g %d %d", localClientNum, dynEntIndex,
                  scriptableIndex, attacker, p[0], p[1], p[2], d[0], d[1], d[2], meansOfDeath, damage);
}

// No scriptable casts a shadow until their definitions say so.
bool Scriptable_CastsShadow(int32_t localClientNum, int32_t scriptableIndex) {
  if (recorder.enabled()) recorder.record("Scriptable_CastsShadow", "%d %d", localClientNum, scriptableIndex);
  return false;
}
