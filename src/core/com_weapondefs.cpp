// The owner of the shared weapon definitions.
#include "core/com_weapondefs.h"
#include "core/hook_records.h"

namespace {

// Remembers one owner number and one reset callback for the shared weapon definitions, so that a
// shutdown reaches the reset only when it passes the recorded number.
struct WeaponDefOwnerState {
  int32_t owner;
  void (*resetWeaponDefs)();
};
WeaponDefOwnerState g_owner;

}  // namespace

void Com_SetWeaponDefOwner(int32_t owner) { g_owner.owner = owner; }

void Com_ClearWeaponDefOwner(int32_t owner) {
  if (g_owner.owner != owner) return;
  // Cleared before the callback runs, so a reset that asks for the owner already gets 0.
  g_owner.owner = 0;
  if (g_owner.resetWeaponDefs) g_owner.resetWeaponDefs();
}

int32_t Com_GetWeaponDefOwner() { return g_owner.owner; }

void Com_SetWeaponDefResetHook(void (*resetWeaponDefs)()) { g_owner.resetWeaponDefs = resetWeaponDefs; }

namespace {
const HookRecordRegistration COM_SET_WEAPON_DEF_RESET_HOOK_RECORD{
    "Com_SetWeaponDefResetHook", [] { return hookRecord(&g_owner.resetWeaponDefs); },
    HOOK_POINTER(decltype(g_owner.resetWeaponDefs), resetWeaponDefs, HOOK_USE_NEEDED)};
}  // namespace
