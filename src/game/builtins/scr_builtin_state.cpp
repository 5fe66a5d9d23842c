// The builtin library's own state and the entity notifies the engine core
// sends through it.
#include "core/commands/key_commands.h"
#include "game/builtins/scr_builtins_public.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

void Scr_FreeBuiltinState() {
  // The only thing the library keeps past a game is the button notify hook
  // its start-up installed; once the engine quits no notify may reach the
  // script VM it is taking down.
  Cmd_SetButtonNotifyHook(nullptr);
}

void Scr_NotifyEntityNum(int32_t entityNum, uint32_t stringValue) {
  // Without the script variable system there is no object to notify.
  if (!Scr_IsSystemActive()) return;
  Scr_NotifyNum(static_cast<uint32_t>(entityNum), SCR_CLASS_ENTITY, stringValue, 0);
}
