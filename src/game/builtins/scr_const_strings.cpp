// The script constant strings.
#include "game/builtins/scr_const_strings.h"

#include "core/commands/key_commands.h"
#include "game/builtins/scr_builtins_public.h"

void Scr_InitConstStrings() {
  Scr_MakeConstStrings();
  // Button notifications reach the scripts through the builtin library.
  Cmd_SetButtonNotifyHook(Scr_NotifyEntityNum);
}
