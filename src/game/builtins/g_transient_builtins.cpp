// Script builtins of the transient zones, over the database's mirror.
#include "game/builtins/g_transient_builtins.h"

#include "core/error.h"
#include "core/text/com_string.h"
#include "database/db_transient.h"
#include "game/g_public.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"

namespace {

// Scr_Error returns where no script runs (a notify, the link): each
// failed check then ends the builtin without a result.
bool scriptError(const char* text) {
  Scr_Error(text);
  return false;
}

bool argCountIs(uint32_t count, const char* usage) {
  return Scr_GetNumParam() == count || scriptError(usage);
}

// A name without the suffix ends the game: the level asked for a zone that
// cannot be one of its transient zones.
void checkZoneName(const char* name) {
  if (!DB_HasTransientZoneSuffix(name))
    Com_Error(ERR_DROP,
              "Transient fastfile name '%s' is incorrect. Transient fastfiles should end with a '%s' suffix.",
              name, TRANSIENT_ZONE_SUFFIX);
}

bool anyMirrorPending() {
  for (int32_t i = 0; i < TRANSIENT_SLOT_COUNT; ++i)
    if (SV_GetTransientMirrorPending(i)) return true;
  return false;
}

// The name argument of the one-name builtins; null after a script error.
const char* nameArgument(const char* usage) {
  if (!argCountIs(1, usage)) return nullptr;
  return Scr_GetString(0);
}

// The names of the load-now builtin: one or two strings, or one array of
// strings; more names than slots is a script error too. 0 after a script
// error.
uint32_t loadNowNames(const char* (&names)[TRANSIENT_SLOT_COUNT]) {
  const uint32_t argCount = Scr_GetNumParam();
  if (argCount == 1 && Scr_GetType(0) == VAR_POINTER && Scr_GetPointerType(0) == VAR_ARRAY) {
    const uint32_t array = Scr_GetObject(0);
    const uint32_t count = Scr_GetArraySize(array);
    if (count == 0 || count > uint32_t(TRANSIENT_SLOT_COUNT))
      return scriptError(va("TransientLoadNow: the array must hold 1 to %d names", TRANSIENT_SLOT_COUNT));
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t element = Scr_FindArrayVariable(array, int32_t(i));
      if (!element || Scr_GetVariableType(array, element) != VAR_STRING)
        return scriptError("TransientLoadNow: the array must hold strings indexed from 0");
      names[i] = ScrString_GetText(Scr_GetVariableValueAddress(array, element)->stringValue);
    }
    return count;
  }
  if (argCount < 1 || argCount > uint32_t(TRANSIENT_SLOT_COUNT))
    return scriptError("USAGE: TransientLoadNow( <name> [, <name>] ) or TransientLoadNow( <array of names> )");
  for (uint32_t i = 0; i < argCount; ++i) {
    if (Scr_GetType(i) != VAR_STRING) return scriptError("TransientLoadNow: the names must be strings");
    names[i] = Scr_GetString(i);
  }
  return argCount;
}

}  // namespace

void Scr_TransientLoad(ScrEntRef, uint32_t) {
  const char* name = nameArgument("USAGE: TransientLoad( <name> )");
  if (!name) return;
  checkZoneName(name);
  if (SV_FindTransientMirrorSlot(name) != TRANSIENT_SLOT_COUNT) {
    Scr_AddInt(0);
    return;
  }
  int32_t slot = TRANSIENT_SLOT_COUNT - 1;
  while (slot >= 0 && SV_GetTransientMirrorName(slot)[0]) --slot;
  if (slot < 0) {
    Scr_AddInt(0);
    return;
  }
  SV_SetTransientMirrorSlot(slot, name, 1);
  G_SendServerCommand(-1, va("transient load %s", name));
  Scr_AddInt(1);
}

void Scr_TransientUnload(ScrEntRef, uint32_t) {
  const char* name = nameArgument("USAGE: TransientUnload( <name> )");
  if (!name) return;
  checkZoneName(name);
  const int32_t slot = SV_FindTransientMirrorSlot(name);
  if (slot == TRANSIENT_SLOT_COUNT) {
    Scr_AddInt(0);
    return;
  }
  SV_SetTransientMirrorSlot(slot, "", 1);
  G_SendServerCommand(-1, va("transient unload %s", name));
  Scr_AddInt(1);
}

void Scr_TransientUnloadAll(ScrEntRef, uint32_t) {
  if (!argCountIs(0, "USAGE: TransientUnloadAll()")) return;
  bool any = false;
  for (int32_t i = 0; i < TRANSIENT_SLOT_COUNT; ++i) {
    if (!SV_GetTransientMirrorName(i)[0]) continue;
    SV_SetTransientMirrorSlot(i, "", 1);
    any = true;
  }
  if (any) G_SendServerCommand(-1, "transient unloadall");
  Scr_AddInt(any ? 1 : 0);
}

void Scr_TransientSync(ScrEntRef, uint32_t) {
  // One argument is tolerated: older scripts pass one.
  if (Scr_GetNumParam() > 1 && !scriptError("USAGE: TransientSync()")) return;
  if (anyMirrorPending()) {
    G_SendServerCommand(-1, "transient sync");
    Scr_AddInt(0);
    return;
  }
  Scr_AddInt(1);
}

void Scr_TransientBusy(ScrEntRef, uint32_t) { Scr_AddInt(anyMirrorPending() ? 1 : 0); }

void Scr_TransientIsLoaded(ScrEntRef, uint32_t) {
  const char* name = nameArgument("USAGE: TransientIsLoaded( <name> )");
  if (!name) return;
  const int32_t slot = SV_FindTransientMirrorSlot(name);
  Scr_AddInt(slot != TRANSIENT_SLOT_COUNT && !SV_GetTransientMirrorPending(slot) ? 1 : 0);
}

void Scr_TransientIsKnown(ScrEntRef, uint32_t) {
  const char* name = nameArgument("USAGE: TransientIsKnown( <name> )");
  if (!name) return;
  const int32_t slot = SV_FindTransientMirrorSlot(name);
  Scr_AddInt(slot != TRANSIENT_SLOT_COUNT ? 1 : 0);
}

void Scr_TransientLoadNow(ScrEntRef, uint32_t) {
  if (!Sys_IsMainThread() && !scriptError("TransientLoadNow may only be called on the main thread")) return;
  const char* names[TRANSIENT_SLOT_COUNT] = {};
  const uint32_t count = loadNowNames(names);
  if (count == 0) return;
  // Every name is checked before anything changes, so a bad one leaves the
  // zones as they were.
  const bool unloadOnly = count == 1 && names[0][0] == '\0';
  if (!unloadOnly)
    for (uint32_t i = 0; i < count; ++i) checkZoneName(names[i]);
  DB_RequestTransientUnloadAll();
  for (int32_t i = 0; i < TRANSIENT_SLOT_COUNT; ++i) SV_SetTransientMirrorSlot(i, "", 0);
  if (!unloadOnly) {
    for (uint32_t i = 0; i < count; ++i) {
      DB_RequestTransientLoad(names[i]);
      SV_SetTransientMirrorSlot(int32_t(i), names[i], 0);
    }
  }
  DB_FlushTransients();
  Scr_AddInt(1);
}
