// Recording stand-ins of the vehicle routines not built yet: the contact
// callback and radius impulses.
#include <cstring>
#include <mutex>

#include "core/calllog.h"
#include "game/g_entity.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_standin.h"

namespace {

// One lock guards both lists below. Each function takes it once and calls nothing that takes it
// again while holding it, because a std::mutex must not be locked twice by one thread.
std::mutex contactLock;
std::vector<VehicleContactRecord> contacts;
// Most contacts kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_CONTACTS = 256;
std::vector<VehicleCallRecord> calls;

// At 256 entries the oldest goes first, so the list keeps the latest calls in order. The name
// pointer is stored, not the text, so pass a string literal.
void recordCall(const char* routine, const void* vehicle, const void* player, float magnitude) {
  CallLog_Record(routine);
  std::lock_guard<std::mutex> hold(contactLock);
  if (calls.size() >= MAX_RECORDED_CONTACTS) calls.erase(calls.begin());
  calls.push_back({routine, vehicle, player, magnitude});
}

}  // namespace

void Vehicle_PhysicsContactCallback(uint64_t bodyB, uint64_t bodyA, const float* position, const float* normal,
                                    float impulse, float normalVelocity, uint8_t bothDynamic, uint8_t material) {
  CallLog_Record("Vehicle_PhysicsContactCallback");
  VehicleContactRecord r;
  r.bodyB = bodyB;
  r.bodyA = bodyA;
  // Position and normal must each point at three floats; copying them keeps the record valid after
  // the caller's arrays are gone.
  std::memcpy(r.position, position, sizeof(r.position));
  std::memcpy(r.normal, normal, sizeof(r.normal));
  r.impulse = impulse;
  r.normalVelocity = normalVelocity;
  r.bothDynamic = bothDynamic;
  r.material = material;
  std::lock_guard<std::mutex> hold(contactLock);
  if (contacts.size() >= MAX_RECORDED_CONTACTS) contacts.erase(contacts.begin());
  contacts.push_back(r);
}

// Hands out a copy made under the lock, so a test can walk it while new contacts arrive.
std::vector<VehicleContactRecord> Vehicle_StandInContacts() {
  std::lock_guard<std::mutex> hold(contactLock);
  return contacts;
}

// Only the magnitude is kept; vehicle and player are recorded as null.
void Vehicle_ApplyRadiusImpulse(const float*, float, float, int32_t, float magnitude, const float*) {
  recordCall("Vehicle_ApplyRadiusImpulse", nullptr, nullptr, magnitude);
}

std::vector<VehicleCallRecord> Vehicle_StandInCalls() {
  std::lock_guard<std::mutex> hold(contactLock);
  return calls;
}

void Vehicle_StandInReset() {
  std::lock_guard<std::mutex> hold(contactLock);
  contacts.clear();
  calls.clear();
}
