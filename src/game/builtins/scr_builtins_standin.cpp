// Recording stand-in of the game script builtin library.
#include "game/builtins/scr_builtins_public.h"
#include "game/builtins/scr_builtins_standin.h"

#include "core/calllog.h"

namespace {

struct BuiltinsState {
  bool variablesUp;
};
BuiltinsState builtins;

}  // namespace

void Scr_FreeBuiltinState() { CallLog_Record("Scr_FreeBuiltinState"); }

void Scr_NotifyEntityNum(int32_t entityNum, uint32_t stringValue) {
  // Without the script variable system there is no object to notify.
  if (!builtins.variablesUp) return;
  CallLog_Recordf("Scr_NotifyEntityNum %d %u", entityNum, stringValue);
}

void Scr_StandInSetVariablesUp(bool up) { builtins.variablesUp = up; }
void Scr_BuiltinsStandInReset() { builtins = BuiltinsState{}; }
