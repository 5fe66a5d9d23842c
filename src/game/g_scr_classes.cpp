// The script classes' code fields at every script link.
#include "game/g_scr_classes.h"

#include <atomic>

#include "core/hook_records.h"
#include "game/g_scr_fields.h"
#include "script/scr_variable.h"

namespace {

// One per selector slot (0 the entity's own table, unused here) and one per
// class; written at start-up, read by the link.
std::atomic<GScrFieldRegistrar> entityRegistrars[FIELD_SELECTOR_COUNT];
// Static storage starts every slot at null, which run() skips. The entity class's slot stays null,
// since G_SetClassFieldRegistrar refuses that class.
std::atomic<GScrFieldRegistrar> classRegistrars[SCR_CLASS_COUNT];

// The entity class's tables in registration order: actor, sentient, player,
// vehicle. A name two tables share resolves to the later one.
constexpr uint32_t ENTITY_TABLE_ORDER[] = {FIELD_SELECTOR_ACTOR, FIELD_SELECTOR_SENTIENT, FIELD_SELECTOR_CLIENT,
                                           FIELD_SELECTOR_VEHICLE};

// Loads the slot once into a local, so the null test and the call use the same pointer even if
// another thread stores a new one in between.
void run(const std::atomic<GScrFieldRegistrar>& slot) {
  if (const GScrFieldRegistrar registrar = slot.load()) registrar();
}

}  // namespace

void G_SetEntityFieldRegistrar(uint32_t selector, GScrFieldRegistrar registrar) {
  // Ignores the entity's own table, whose rows come from G_AddEntityFields, and any value with
  // bits outside the selector: 0x2001 is refused because it also carries a row number.
  if (selector == FIELD_SELECTOR_ENTITY || (selector & ~FIELD_SELECTOR_MASK) != 0) return;
  // The selector sits in bits 13 to 15, so the shift turns it into an array slot: 0x4000 gives 2
  // and 0x8000 gives 4. 0xA000 gives 5, which the next check refuses.
  const uint32_t slot = selector >> 13;
  if (slot >= FIELD_SELECTOR_COUNT) return;
  entityRegistrars[slot].store(registrar);
}

namespace {
// The slot is an atomic, so the callback loads its value into a plain variable and hands out that
// variable's address. Being static, the variable outlives the callback; being thread_local, it is
// not shared between threads. It shows the registrar as it was at the last call on that thread,
// not a live view of the slot. The records below work the same way.
const HookRecordRegistration G_SET_ENTITY_FIELD_REGISTRAR_SENTIENT_RECORD{
    "G_SetEntityFieldRegistrar[FIELD_SELECTOR_SENTIENT]", [] {
      static thread_local decltype(entityRegistrars[FIELD_SELECTOR_SENTIENT >> 13].load()) now;
      now = entityRegistrars[FIELD_SELECTOR_SENTIENT >> 13].load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(entityRegistrars[FIELD_SELECTOR_SENTIENT >> 13].load()), registrar, HOOK_USE_NEEDED)};
const HookRecordRegistration G_SET_ENTITY_FIELD_REGISTRAR_ACTOR_RECORD{
    "G_SetEntityFieldRegistrar[FIELD_SELECTOR_ACTOR]", [] {
      static thread_local decltype(entityRegistrars[FIELD_SELECTOR_ACTOR >> 13].load()) now;
      now = entityRegistrars[FIELD_SELECTOR_ACTOR >> 13].load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(entityRegistrars[FIELD_SELECTOR_ACTOR >> 13].load()), registrar, HOOK_USE_NEEDED)};
const HookRecordRegistration G_SET_ENTITY_FIELD_REGISTRAR_CLIENT_RECORD{
    "G_SetEntityFieldRegistrar[FIELD_SELECTOR_CLIENT]", [] {
      static thread_local decltype(entityRegistrars[FIELD_SELECTOR_CLIENT >> 13].load()) now;
      now = entityRegistrars[FIELD_SELECTOR_CLIENT >> 13].load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(entityRegistrars[FIELD_SELECTOR_CLIENT >> 13].load()), registrar, HOOK_USE_NEEDED)};
const HookRecordRegistration G_SET_ENTITY_FIELD_REGISTRAR_VEHICLE_RECORD{
    "G_SetEntityFieldRegistrar[FIELD_SELECTOR_VEHICLE]", [] {
      static thread_local decltype(entityRegistrars[FIELD_SELECTOR_VEHICLE >> 13].load()) now;
      now = entityRegistrars[FIELD_SELECTOR_VEHICLE >> 13].load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(entityRegistrars[FIELD_SELECTOR_VEHICLE >> 13].load()), registrar, HOOK_USE_NEEDED)};
}  // namespace

void G_SetClassFieldRegistrar(uint32_t classnum, GScrFieldRegistrar registrar) {
  // Class 0 is turned away because its rows come through the entity registrars; the upper bound
  // keeps the index inside the array.
  if (classnum == SCR_CLASS_ENTITY || classnum >= SCR_CLASS_COUNT) return;
  classRegistrars[classnum].store(registrar);
}

namespace {
const HookRecordRegistration G_SET_CLASS_FIELD_REGISTRAR_PATHNODE_RECORD{
    "G_SetClassFieldRegistrar[SCR_CLASS_PATHNODE]", [] {
      static thread_local decltype(classRegistrars[SCR_CLASS_PATHNODE].load()) now;
      now = classRegistrars[SCR_CLASS_PATHNODE].load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(classRegistrars[SCR_CLASS_PATHNODE].load()), registrar, HOOK_USE_NEEDED)};
const HookRecordRegistration G_SET_CLASS_FIELD_REGISTRAR_VEHICLENODE_RECORD{
    "G_SetClassFieldRegistrar[SCR_CLASS_VEHICLENODE]", [] {
      static thread_local decltype(classRegistrars[SCR_CLASS_VEHICLENODE].load()) now;
      now = classRegistrars[SCR_CLASS_VEHICLENODE].load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(classRegistrars[SCR_CLASS_VEHICLENODE].load()), registrar, HOOK_USE_NEEDED)};
const HookRecordRegistration G_SET_CLASS_FIELD_REGISTRAR_VEHICLETRACKSEGMENT_RECORD{
    "G_SetClassFieldRegistrar[SCR_CLASS_VEHICLETRACKSEGMENT]", [] {
      static thread_local decltype(classRegistrars[SCR_CLASS_VEHICLETRACKSEGMENT].load()) now;
      now = classRegistrars[SCR_CLASS_VEHICLETRACKSEGMENT].load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(classRegistrars[SCR_CLASS_VEHICLETRACKSEGMENT].load()), registrar, HOOK_USE_NEEDED)};
}  // namespace

void GScr_SetupEntityClasses() {
  // An id of 0 means the class has no fields object, so its registrars must not run. The check is
  // made per class, so one class can be skipped while others register.
  if (Scr_GetClassFieldsId(SCR_CLASS_ENTITY) != 0) {
    // The entity's own rows go in before the selected tables, which keeps the registration order
    // that decides a name shared between tables.
    G_AddEntityFields();
    for (const uint32_t selector : ENTITY_TABLE_ORDER) run(entityRegistrars[selector >> 13]);
  }
  for (uint32_t c = SCR_CLASS_ENTITY + 1; c < SCR_CLASS_COUNT; ++c)
    if (Scr_GetClassFieldsId(c) != 0) run(classRegistrars[c]);
}

void GScr_FreeEntityClasses() {
  // Starts at class 0, unlike the loop above, because the entity class has arrays to release as
  // well.
  for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
}
