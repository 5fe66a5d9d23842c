// Recording stand-in of the game script builtin library.
#include "game/builtins/scr_builtins_public.h"
#include "game/builtins/scr_builtins_standin.h"

#include "core/calllog.h"
#include "core/commands/key_commands.h"

namespace {

struct BuiltinsState {
  bool constStringsReady;
  bool variablesUp;
};
BuiltinsState builtins;

}  // namespace

void Scr_FreeBuiltinState() { CallLog_Record("Scr_FreeBuiltinState"); }

void Scr_InitConstStrings() {
  CallLog_Record("Scr_InitConstStrings");
  // Button notifications reach the scripts through the builtin library.
  Cmd_SetButtonNotifyHook(Scr_NotifyEntityNum);
  builtins.constStringsReady = true;
}

void Scr_NotifyEntityNum(int32_t entityNum, uint32_t stringValue) {
  // Without the script variable system there is no object to notify.
  if (!builtins.variablesUp) return;
  CallLog_Recordf("Scr_NotifyEntityNum %d %u", entityNum, stringValue);
}

bool Scr_StandInConstStringsReady() { return builtins.constStringsReady; }
void Scr_StandInSetVariablesUp(bool up) { builtins.variablesUp = up; }
void Scr_BuiltinsStandInReset() { builtins = BuiltinsState{}; }
