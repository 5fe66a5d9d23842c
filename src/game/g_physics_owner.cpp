// The owners of physics bodies: a fixed table searched by world and handle.
#include "game/g_physics_owner.h"

#include "bgame/bg_player_state.h"
#include "core/error.h"

namespace {

// The key is world and handle together, so the same handle may appear once for each world. Records
// are in no order, and freed ones leave holes that later registrations fill.
struct Owner {
  int32_t world;
  uint64_t handle;  // 0: a free record
  int32_t entityNum;
};
struct OwnerTable {
  Owner owners[MAX_PHYSICS_OWNERS];
};
OwnerTable g_owners;

Owner* find(int32_t world, uint64_t handle) {
  if (!handle) return nullptr;
  for (Owner& o : g_owners.owners)
    if (o.handle == handle && o.world == world) return &o;
  return nullptr;
}

}  // namespace

void G_RegisterPhysicsOwner(int32_t world, uint64_t handle, int32_t entityNum) {
  if (!handle) return;
  // The whole table is searched for the body before a free record is taken; otherwise a hole ahead
  // of its record would give it a second one.
  Owner* o = find(world, handle);
  if (!o) {
    for (Owner& f : g_owners.owners)
      if (!f.handle) {
        o = &f;
        break;
      }
  }
  if (!o) Com_Error(ERR_DROP, "G_RegisterPhysicsOwner: more than %d bodies have owners", MAX_PHYSICS_OWNERS);
  *o = Owner{world, handle, entityNum};
}

int32_t G_GetPhysicsOwner(int32_t world, uint64_t handle) {
  const Owner* o = find(world, handle);
  return o ? o->entityNum : static_cast<int32_t>(ENTITYNUM_NONE);
}

void G_UnregisterPhysicsOwner(int32_t world, uint64_t handle) {
  if (Owner* o = find(world, handle)) *o = Owner{};
}

void G_ClearPhysicsOwners(int32_t world) {
  // Any negative world clears the whole table.
  for (Owner& o : g_owners.owners)
    if (world < 0 || o.world == world) o = Owner{};
}
