// Script threads over time: the script clock, the lists of threads waiting
// for a time, notifications with waittill, match values and endon, the
// order in which waiting threads resume, and how game code starts threads
// and sends notifications.
//
// Tables (all script objects, so that saving a game writes them):
//   time array   struct: wake time -> list (array): thread -> saved stack;
//                the integer key 0 with an undefined value marks the end
//                of the first pass of a time step
//   notify array array: object -> array: name -> list (array): waiter ->
//                saved stack (a waittill) or undefined (an endon proxy)
//   thread-self  array: self of a waiter -> array: waiter -> the object it
//                waits on
//   parked array array: thread -> saved stack, for a thread whose wait can
//                no longer complete but whose frames still carry endons
// A waiting thread's execution (its frames' locals objects and its own
// execution reference) belongs to its saved stack until it resumes.
#include "core/error.h"
#include "script/scr_interp_local.h"
#include "script/scr_opcodes.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_variable_local.h"
#include "script/scr_vm.h"
#include "script/scr_vm_local.h"

namespace {

constexpr uint32_t KIND_SHIFT = 8;

ScrVarPub& pub() { return Scr_GetVarPub(); }

ScrValue pointerValue(uint32_t id) {
  ScrValue v;
  v.u.raw = 0;
  v.u.pointerValue = id;
  v.type = VAR_POINTER;
  return v;
}

ScrValue stackValue(ScrSavedStack* s) {
  ScrValue v;
  v.u.raw = 0;
  v.u.stackValue = s;
  v.type = VAR_STACK;
  return v;
}

uint32_t kindOf(uint32_t id) { return Scr_GetObjectKindWord(id) & 0xFF; }
uint32_t kindData(uint32_t id) { return Scr_GetObjectKindWord(id) >> KIND_SHIFT; }

// The array held by parent's variable `name`, or 0.
uint32_t findArray(uint32_t parent, ScrVariableName name) {
  if (parent == 0) return 0;
  const uint32_t v = Scr_FindVariable(parent, name);
  if (v == 0 || Scr_GetVariableType(parent, v) != VAR_POINTER) return 0;
  return Scr_GetVariableValueAddress(parent, v)->pointerValue;
}

uint32_t getArray(uint32_t parent, ScrVariableName name) {
  return Scr_GetArrayInVariable(parent, Scr_GetVariable(parent, name));
}

// Removes parent's variable `name` when it holds an empty array.
void removeIfEmpty(uint32_t parent, ScrVariableName name) {
  const uint32_t array = findArray(parent, name);
  if (array != 0 && Scr_FindFirstChild(array) == 0) Scr_SafeRemoveVariable(parent, name);
}

// ---- registrations ----

// Takes the element of `waiter` out of notify[object][name] and removes
// tables left empty. Returns its value (the saved stack, or undefined).
ScrValue takeNotifyElement(uint32_t object, ScrString name, uint32_t waiter) {
  const uint32_t table = findArray(pub().notifyArrayId, Scr_ObjectKeyName(object));
  const uint32_t list = findArray(table, name);
  ScrValue value = Scr_UndefinedValue();
  if (list == 0) return value;
  const uint32_t e = Scr_FindObjectVariable(list, waiter);
  if (e == 0) return value;
  value = Scr_ChildValue(Scr_GetChildEntries(list)[e]);
  // The value is moved out: make the variable forget it before removal.
  Scr_SetNewVariableValue(list, e, Scr_UndefinedValue());
  Scr_RemoveVariableValue(list, e);
  removeIfEmpty(table, name);
  removeIfEmpty(pub().notifyArrayId, Scr_ObjectKeyName(object));
  return value;
}

// The object `waiter` waits on, from the thread-self array (0 when absent);
// `remove` also takes the entry out.
uint32_t threadSelfEntry(uint32_t self, uint32_t waiter, bool remove) {
  const uint32_t table = findArray(pub().threadSelfArrayId, Scr_ObjectKeyName(self));
  if (table == 0) return 0;
  const uint32_t e = Scr_FindObjectVariable(table, waiter);
  if (e == 0) return 0;
  const uint32_t object =
      Scr_GetVariableType(table, e) == VAR_POINTER ? Scr_GetVariableValueAddress(table, e)->pointerValue : 0;
  if (remove) {
    Scr_RemoveVariableValue(table, e);
    removeIfEmpty(pub().threadSelfArrayId, Scr_ObjectKeyName(self));
  }
  return object;
}

void addThreadSelfEntry(uint32_t self, uint32_t waiter, uint32_t object) {
  const uint32_t table = getArray(pub().threadSelfArrayId, Scr_ObjectKeyName(self));
  Scr_AddRefToObject(object);
  Scr_SetVariableValue(table, Scr_GetNewObjectVariable(table, waiter), pointerValue(object));
}

// Whether `proxy` is an endon proxy registered on `object` (its element in
// the notify list is undefined).
bool isEndonProxy(uint32_t proxy, uint32_t object) {
  if (kindOf(proxy) != VAR_NOTIFY_THREAD) return false;
  const ScrString name = kindData(proxy);
  const uint32_t list = findArray(findArray(pub().notifyArrayId, Scr_ObjectKeyName(object)), name);
  if (list == 0) return false;
  const uint32_t e = Scr_FindObjectVariable(list, proxy);
  return e != 0 && Scr_GetVariableType(list, e) == VAR_UNDEFINED;
}

// Whether any endon proxy is registered by the locals object.
bool hasEndons(uint32_t thread) { return findArray(pub().threadSelfArrayId, Scr_ObjectKeyName(thread)) != 0; }

// A proxy out of both arrays is dead: its name, its self and its own
// reference go.
void endProxy(uint32_t proxy) {
  const ScrString name = kindData(proxy);
  const uint32_t self = Scr_GetObjectExtra(proxy);
  Scr_SetObjectKindWord(proxy, VAR_DEAD_THREAD);
  Scr_SetObjectExtra(proxy, 0);
  if (name) ScrString_RemoveRefToString(name);
  if (self) Scr_RemoveRefToObject(self);
  Scr_RemoveRefToObject(proxy);
}

// The saved stack of a waiting thread, taken out of whatever it waits in
// (time list, notify registration or the parked array); null when it is
// not waiting.
ScrSavedStack* takeWaitingStack(uint32_t thread) {
  const uint32_t kw = Scr_GetObjectKindWord(thread);
  const uint32_t kind = kw & 0xFF;
  if (kind == VAR_TIME_THREAD) {
    const uint32_t list = findArray(pub().timeArrayId, kw >> KIND_SHIFT);
    const uint32_t e = list ? Scr_FindObjectVariable(list, thread) : 0;
    if (e == 0) return nullptr;
    ScrSavedStack* s = Scr_GetVariableValueAddress(list, e)->stackValue;
    Scr_SetNewVariableValue(list, e, Scr_UndefinedValue());
    Scr_RemoveVariableValue(list, e);
    return s;
  }
  if (kind != VAR_NOTIFY_THREAD) return nullptr;
  const ScrString name = kw >> KIND_SHIFT;
  if (name == 0) {
    const uint32_t e = Scr_FindObjectVariable(pub().parkedArrayId, thread);
    if (e == 0) return nullptr;
    ScrSavedStack* s = Scr_GetVariableValueAddress(pub().parkedArrayId, e)->stackValue;
    Scr_SetNewVariableValue(pub().parkedArrayId, e, Scr_UndefinedValue());
    Scr_RemoveVariableValue(pub().parkedArrayId, e);
    return s;
  }
  const uint32_t self = Scr_GetObjectExtra(thread);
  const uint32_t object = threadSelfEntry(self, thread, true);
  const ScrValue v = takeNotifyElement(object, name, thread);
  Scr_SetObjectKindWord(thread, VAR_THREAD);
  ScrString_RemoveRefToString(name);
  return v.type == VAR_STACK ? v.u.stackValue : nullptr;
}

// ---- time lists ----

void queueAtTime(uint32_t thread, ScrSavedStack* stack, uint32_t wakeTime, bool atBack) {
  const uint32_t list = getArray(pub().timeArrayId, wakeTime);
  const uint32_t e = atBack ? Scr_GetNewVariableAtBack(list, Scr_ObjectKeyName(thread))
                            : Scr_GetNewObjectVariable(list, thread);
  Scr_SetNewVariableValue(list, e, stackValue(stack));
  Scr_SetObjectKindWord(thread, VAR_TIME_THREAD | (wakeTime << KIND_SHIFT));
}

// ---- ending waiting threads ----

// Releases the saved values from index `from` down to `to` (exclusive).
void releaseSaved(ScrSavedStack* stack, int32_t from, int32_t to) {
  for (int32_t i = from; i > to; --i) Scr_RemoveRefToValue(Scr_GetSavedValue(stack, uint32_t(i)));
}

// Index of the topmost frame boundary at or below `from`; -1 when none.
int32_t frameBoundary(const ScrSavedStack* stack, int32_t from) {
  for (int32_t i = from; i >= 0; --i)
    if (Scr_GetSavedValue(stack, uint32_t(i)).type == VAR_CODEPOS) return i;
  return -1;
}

void endLocals(uint32_t locals) {
  Scr_TerminateThread(locals);
  Scr_RemoveRefToObject(locals);
}

// The waiting thread `start` loses the frames of `ended` and those it
// called; the frame that called `ended` resumes this time step with
// undefined as the call's value. When `ended` is the thread itself, the
// thread ends.
void unwindWaitingThread(uint32_t ended, uint32_t start, ScrSavedStack* stack) {
  uint32_t locals = stack->thread;
  int32_t i = int32_t(stack->count) - 1;
  while (locals != start) {
    const int32_t boundary = frameBoundary(stack, i);
    const uint32_t caller = Scr_GetCallerThread(locals);
    releaseSaved(stack, i, boundary);
    endLocals(locals);
    if (boundary < 0) break;  // a broken chain: end what is left
    if (locals == ended) {
      ScrValue undefined = Scr_UndefinedValue();
      stack->pos = reinterpret_cast<const uint8_t*>(Scr_GetSavedValue(stack, uint32_t(boundary)).u.codePosValue);
      Scr_SetSavedValue(stack, uint32_t(boundary), undefined);
      stack->count = uint16_t(boundary + 1);
      stack->thread = uint16_t(caller);
      queueAtTime(start, stack, pub().time, false);
      return;
    }
    locals = caller;
    i = boundary - 1;
  }
  releaseSaved(stack, i, -1);
  Scr_FreeSavedStack(stack);
  endLocals(start);
}

// The waiting thread `start` can never resume (what it waited on is gone):
// frames end from the top, except that a frame still carrying endons stops
// the unwinding and the thread is parked until one of them fires.
void endWaitingThread(uint32_t start, ScrSavedStack* stack) {
  uint32_t locals = stack->thread;
  int32_t i = int32_t(stack->count) - 1;
  for (;;) {
    if (hasEndons(locals)) {
      Scr_FreeObjectChildren(locals);
      const uint32_t self = Scr_GetObjectExtra(locals);
      Scr_AddRefToObject(pub().levelId);
      Scr_SetObjectExtra(locals, pub().levelId);
      if (self) Scr_RemoveRefToObject(self);
      stack->count = uint16_t(i + 1);
      stack->thread = uint16_t(locals);
      Scr_SetObjectKindWord(start, VAR_NOTIFY_THREAD);
      const uint32_t e = Scr_GetNewObjectVariable(pub().parkedArrayId, start);
      Scr_SetNewVariableValue(pub().parkedArrayId, e, stackValue(stack));
      return;
    }
    if (locals == start) break;
    const int32_t boundary = frameBoundary(stack, i);
    const uint32_t caller = Scr_GetCallerThread(locals);
    releaseSaved(stack, i, boundary);
    endLocals(locals);
    if (boundary < 0) {
      i = -1;
      break;
    }
    locals = caller;
    i = boundary - 1;
  }
  releaseSaved(stack, i, -1);
  Scr_FreeSavedStack(stack);
  if (locals == start) endLocals(start);
}

// An endon of `thread` (a locals object) fired.
void endThread(uint32_t thread) {
  if (Scr_IsObjectFree(thread) || kindOf(thread) == VAR_DEAD_THREAD) return;
  const uint32_t start = Scr_GetStartThread(thread);
  const uint32_t kind = kindOf(start);
  if (kind == VAR_THREAD) {
    Scr_EndNativeFrames(thread);
    return;
  }
  ScrSavedStack* stack = takeWaitingStack(start);
  if (stack != nullptr) unwindWaitingThread(thread, start, stack);
}

// ---- running ----

void runWaitList(uint32_t wakeTime) {
  const uint32_t entry = Scr_FindVariable(pub().timeArrayId, wakeTime);
  if (entry == 0) return;
  const uint32_t list = findArray(pub().timeArrayId, wakeTime);
  if (list == 0) return;
  Scr_RestartWatchdog();
  Scr_AddRefToObject(list);
  for (;;) {
    const uint32_t e = Scr_FindFirstChild(list);
    if (e == 0 || Scr_GetVariableType(list, e) != VAR_STACK) break;  // empty, or the end marker
    const uint32_t thread = Scr_GetVariableName(list, e) - SCR_OBJECT_KEY_BASE;
    ScrSavedStack* stack = Scr_GetVariableValueAddress(list, e)->stackValue;
    Scr_AddRefToObject(thread);
    Scr_SetNewVariableValue(list, e, Scr_UndefinedValue());
    Scr_RemoveVariableValue(list, e);
    const uint32_t resets = scrInterp.resetCount;
    Scr_ResumeThread(thread, stack);
    if (scrInterp.resetCount != resets) return;  // the scripts were freed under it
    Scr_PopValue();
    Scr_RemoveRefToObject(thread);
  }
  if (Scr_FindFirstChild(list) == 0) Scr_SafeRemoveVariable(pub().timeArrayId, wakeTime);
  Scr_RemoveRefToObject(list);
  if (pub().tempVariable) Scr_ClearVariableValue(0, pub().tempVariable);
}

// Ends every thread queued in one time list and empties it.
void endWaitList(uint32_t list) {
  for (uint32_t e = Scr_FindFirstChild(list); e != 0; e = Scr_FindFirstChild(list)) {
    if (Scr_GetVariableType(list, e) != VAR_STACK) {
      Scr_RemoveVariableValue(list, e);
      continue;
    }
    const uint32_t thread = Scr_GetVariableName(list, e) - SCR_OBJECT_KEY_BASE;
    ScrSavedStack* stack = Scr_GetVariableValueAddress(list, e)->stackValue;
    Scr_AddRefToObject(thread);
    Scr_SetNewVariableValue(list, e, Scr_UndefinedValue());
    Scr_RemoveVariableValue(list, e);
    Scr_SetObjectKindWord(thread, VAR_THREAD);
    unwindWaitingThread(thread, thread, stack);
    Scr_RemoveRefToObject(thread);
  }
}

uint32_t execThread(const char* where, uint32_t offset, uint32_t self, uint32_t argCount) {
  const uint8_t* pos = Scr_GetFunctionAddress(where, offset);
  if (!Scr_IsSystemActive()) Com_Error(ERR_DROP, "\x1f%s: the script system is not running", where);
  if (scrVmPub.callDepth == 0) Scr_RestartWatchdog();
  Scr_AddRefToObject(self);
  const uint32_t thread = Scr_AllocThread(self);
  Scr_AddRefToObject(thread);  // the caller's
  const uint32_t resets = scrInterp.resetCount;
  Scr_RunFunction(thread, pos, argCount);
  // Scripts freed while it ran (a level restart from a builtin) took the
  // thread and its result with them.
  return scrInterp.resetCount == resets ? thread : 0;
}

void dropResult() {
  Scr_PopValue();
  if (scrVmPub.pushedCount > 0) --scrVmPub.pushedCount;
}

void keepResult() {
  if (scrVmPub.pushedCount > 0) --scrVmPub.pushedCount;
  scrVmPub.argCount = 1;
}

// The argument marker below the notification's arguments, for the
// delivery.
void notifyWithArguments(uint32_t object, ScrString name, uint32_t argCount) {
  if (argCount > Scr_GetStackDepth())
    Sys_Error("\x1fScr_NotifyId: %u arguments but %u values on the script stack", argCount, Scr_GetStackDepth());
  if (scrVmPub.argCount != 0 && argCount == 0) Scr_ClearOutParams();
  ScrValue* marker = scrVmPub.top - argCount;
  if (object != 0) {
    const ScrValueType saved = marker->type;
    marker->type = VAR_PRECODEPOS;
    Scr_DeliverNotify(object, name, marker + 1, argCount);
    marker->type = saved;
  }
  scrVmPub.argCount = 0;
  for (uint32_t i = 0; i < argCount; ++i) Scr_PopValue();
  scrVmPub.pushedCount = scrVmPub.pushedCount >= argCount ? scrVmPub.pushedCount - argCount : 0;
}

}  // namespace

// ======== objects ========

uint32_t Scr_GetCallerThread(uint32_t localsId) {
  const uint32_t kw = Scr_GetObjectKindWord(localsId);
  return (kw & 0xFF) == VAR_CHILD_THREAD ? kw >> KIND_SHIFT : 0;
}

uint32_t Scr_GetStartThread(uint32_t localsId) {
  uint32_t l = localsId;
  while (kindOf(l) == VAR_CHILD_THREAD) l = kindData(l);
  return l;
}

void Scr_TerminateThread(uint32_t thread) {
  Scr_FreeObjectChildren(thread);
  const uint32_t self = Scr_GetObjectExtra(thread);
  const uint32_t kw = Scr_GetObjectKindWord(thread);
  Scr_SetObjectExtra(thread, 0);
  Scr_SetObjectKindWord(thread, VAR_DEAD_THREAD);
  if ((kw & 0xFF) == VAR_NOTIFY_THREAD && (kw >> KIND_SHIFT) != 0) ScrString_RemoveRefToString(kw >> KIND_SHIFT);
  // Its endons end with it.
  const uint32_t table = findArray(pub().threadSelfArrayId, Scr_ObjectKeyName(thread));
  if (table != 0) {
    Scr_AddRefToObject(table);
    for (uint32_t e = Scr_FindFirstChild(table); e != 0;) {
      const uint32_t next = Scr_FindNextSibling(table, e);
      const uint32_t proxy = Scr_GetVariableName(table, e) - SCR_OBJECT_KEY_BASE;
      const uint32_t object =
          Scr_GetVariableType(table, e) == VAR_POINTER ? Scr_GetVariableValueAddress(table, e)->pointerValue : 0;
      if (object != 0 && isEndonProxy(proxy, object)) {
        Scr_AddRefToObject(proxy);
        takeNotifyElement(object, kindData(proxy), proxy);
        Scr_RemoveVariableValue(table, e);
        endProxy(proxy);
        Scr_RemoveRefToObject(proxy);
      }
      e = next;
    }
    removeIfEmpty(pub().threadSelfArrayId, Scr_ObjectKeyName(thread));
    Scr_RemoveRefToObject(table);
  }
  if (self) Scr_RemoveRefToObject(self);
}

uint32_t Scr_AllocThreadInheritEndons(uint32_t self, uint32_t creator) {
  const uint32_t thread = Scr_AllocThread(self);
  for (uint32_t l = creator; l != 0; l = Scr_GetCallerThread(l)) Scr_InheritEndons(thread, l);
  return thread;
}

void Scr_InheritEndons(uint32_t thread, uint32_t creator) {
  const uint32_t table = findArray(pub().threadSelfArrayId, Scr_ObjectKeyName(creator));
  if (table == 0) return;
  // Oldest first, so the copies register in the same order.
  for (uint32_t e = Scr_FindLastChild(table); e != 0; e = Scr_FindPrevSibling(table, e)) {
    const uint32_t proxy = Scr_GetVariableName(table, e) - SCR_OBJECT_KEY_BASE;
    if (Scr_GetVariableType(table, e) != VAR_POINTER) continue;
    const uint32_t object = Scr_GetVariableValueAddress(table, e)->pointerValue;
    if (isEndonProxy(proxy, object)) Scr_AddEndon(object, thread, kindData(proxy));
  }
}

void Scr_AddEndon(uint32_t object, uint32_t thread, ScrString name) {
  Scr_AddRefToObject(thread);
  const uint32_t proxy = Scr_AllocThread(thread);
  const uint32_t table = getArray(pub().notifyArrayId, Scr_ObjectKeyName(object));
  const uint32_t list = getArray(table, name);
  Scr_GetNewObjectVariable(list, proxy);
  addThreadSelfEntry(thread, proxy, object);
  ScrString_AddRef(name);
  Scr_SetObjectKindWord(proxy, VAR_NOTIFY_THREAD | (name << KIND_SHIFT));
}

// ======== waiting ========

void Scr_QueueTimeWait(uint32_t thread, ScrSavedStack* stack, uint32_t wakeTime, bool atBack) {
  queueAtTime(thread, stack, wakeTime & SCR_TIME_MASK, atBack);
}

void Scr_QueueNotifyWait(uint32_t thread, ScrSavedStack* stack, uint32_t object, ScrString name) {
  const uint32_t table = getArray(pub().notifyArrayId, Scr_ObjectKeyName(object));
  const uint32_t list = getArray(table, name);
  Scr_SetNewVariableValue(list, Scr_GetNewObjectVariable(list, thread), stackValue(stack));
  addThreadSelfEntry(Scr_GetObjectExtra(thread), thread, object);
  Scr_SetObjectKindWord(thread, VAR_NOTIFY_THREAD | (name << KIND_SHIFT));
}

void Scr_DeliverNotify(uint32_t object, ScrString name, const ScrValue* args, uint32_t count) {
  const uint32_t table = findArray(pub().notifyArrayId, Scr_ObjectKeyName(object));
  const uint32_t list = findArray(table, name);
  if (list == 0) return;
  Scr_AddRefToObject(list);
  const bool wasInNotify = scrVmPub.inNotify;
  Scr_SetInNotify(true);
  uint32_t e = Scr_FindLastChild(list);
  while (e != 0) {
    const uint32_t waiter = Scr_GetVariableName(list, e) - SCR_OBJECT_KEY_BASE;
    const ScrValueType type = Scr_GetVariableType(list, e);
    if (type == VAR_UNDEFINED) {
      // An endon: the proxy goes, and the thread that registered it ends.
      const uint32_t thread = Scr_GetObjectExtra(waiter);
      Scr_AddRefToObject(waiter);
      Scr_AddRefToObject(thread);
      takeNotifyElement(object, name, waiter);
      threadSelfEntry(thread, waiter, true);
      endProxy(waiter);
      Scr_RemoveRefToObject(waiter);
      endThread(thread);
      Scr_RemoveRefToObject(thread);
      e = Scr_FindLastChild(list);
      continue;
    }
    if (type != VAR_STACK) {
      e = Scr_FindPrevSibling(list, e);
      continue;
    }
    ScrSavedStack* stack = Scr_GetVariableValueAddress(list, e)->stackValue;
    // A waittill with match values resumes past the marker opcode, whose
    // byte before holds the number of values.
    uint32_t match = 0;
    if (Scr_IsInProgram(stack->pos - 2) && stack->pos[-1] == OP_WaitMatchMarker) match = stack->pos[-2];
    bool resume = true;
    if (match > 0) {
      if (match > stack->count || match > count) resume = false;
      for (uint32_t i = 0; resume && i < match; ++i) {
        const ScrValue want = Scr_GetSavedValue(stack, stack->count - 1 - i);
        bool comparable;
        if (want.type == VAR_UNDEFINED || !Scr_ValuesEqual(args[count - 1 - i], want, &comparable) || !comparable)
          resume = false;
      }
    }
    if (!resume) {
      e = Scr_FindPrevSibling(list, e);
      continue;
    }
    Scr_AddRefToObject(waiter);
    Scr_SetNewVariableValue(list, e, Scr_UndefinedValue());
    if (match == 0 && count > 0) {
      const uint32_t base = stack->count;
      stack = Scr_GrowSavedStack(stack, count);
      for (uint32_t i = 0; i < count; ++i) {
        Scr_AddRefToValue(args[i]);
        Scr_SetSavedValue(stack, base + i, args[i]);
      }
    }
    const ScrString waitName = kindData(waiter);
    queueAtTime(waiter, stack, pub().time, false);
    if (waitName) ScrString_RemoveRefToString(waitName);
    takeNotifyElement(object, name, waiter);
    threadSelfEntry(Scr_GetObjectExtra(waiter), waiter, true);
    Scr_RemoveRefToObject(waiter);
    e = Scr_FindLastChild(list);
  }
  Scr_SetInNotify(wasInNotify);
  Scr_RemoveRefToObject(list);
}

// ======== game code: threads ========

uint32_t Scr_ExecThread(uint32_t functionOffset, uint32_t argCount) {
  const uint32_t thread = execThread("Scr_ExecThread", functionOffset, pub().levelId, argCount);
  if (thread) dropResult();
  return thread;
}

uint32_t Scr_ExecThreadOnObject(uint32_t functionOffset, uint32_t self, uint32_t argCount) {
  const uint32_t thread = execThread("Scr_ExecThreadOnObject", functionOffset, self, argCount);
  if (thread) dropResult();
  return thread;
}

uint32_t Scr_ExecEntThreadNum(uint32_t entnum, uint32_t classnum, uint32_t functionOffset, uint32_t argCount) {
  const uint32_t thread =
      execThread("Scr_ExecEntThreadNum", functionOffset, Scr_GetEntityId(entnum, classnum), argCount);
  if (thread) dropResult();
  return thread;
}

void Scr_ExecThreadKeepResult(uint32_t functionOffset, uint32_t self, uint32_t argCount) {
  const uint32_t thread = execThread("Scr_ExecThreadKeepResult", functionOffset, self, argCount);
  if (thread == 0) {
    Scr_AddUndefined();  // the one-value list the caller reads
    keepResult();
    return;
  }
  Scr_RemoveRefToObject(thread);
  keepResult();
}

void Scr_ExecLevelThreadKeepResult(uint32_t functionOffset, uint32_t argCount) {
  Scr_ExecThreadKeepResult(functionOffset, pub().levelId, argCount);
}

void Scr_FreeThread(uint32_t id) {
  if (id != 0) Scr_RemoveRefToObject(id);
}

// ======== game code: notifications and variables ========

void Scr_NotifyId(uint32_t object, ScrString name, uint32_t argCount) { notifyWithArguments(object, name, argCount); }

void Scr_NotifyLevel(ScrString name, uint32_t argCount) { notifyWithArguments(pub().levelId, name, argCount); }

void Scr_NotifyNum(uint32_t entnum, uint32_t classnum, ScrString name, uint32_t argCount) {
  notifyWithArguments(Scr_FindEntityId(entnum, classnum), name, argCount);
}

void Scr_SetObjectVariable(uint32_t object, uint32_t name) {
  if (Scr_GetStackDepth() == 0) Sys_Error("\x1fScr_SetObjectVariable: the script stack is empty");
  const uint32_t v = Scr_GetFieldVariable(object, name);
  const ScrValue value = *scrVmPub.top;
  --scrVmPub.top;
  Scr_SetVariableFieldValue(object, v, value);
}

void Scr_SetEntityVariable(uint32_t entnum, uint32_t classnum, uint32_t name) {
  Scr_SetObjectVariable(Scr_GetEntityId(entnum, classnum), name);
}

// ======== running ========

void Scr_RunCurrentThreads() {
  if (!Scr_IsSystemActive()) return;
  runWaitList(pub().time);
}

void Scr_IncTime() {
  if (!Scr_IsSystemActive()) return;
  const uint32_t now = pub().time;
  for (;;) {
    runWaitList(now);
    const uint32_t list = findArray(pub().timeArrayId, now);
    if (list == 0) break;
    if (Scr_FindFirstChild(list) == 0) {
      Scr_SafeRemoveVariable(pub().timeArrayId, now);
      break;
    }
    // Threads queued behind the end marker run in a second pass.
    Scr_SafeRemoveVariable(list, Scr_IntegerKeyName(0));
  }
  Scr_FreeDeadEntities();
  pub().time = (now + 1) & SCR_TIME_MASK;
  const uint32_t list = getArray(pub().timeArrayId, pub().time);
  if (Scr_FindArrayVariable(list, 0) == 0) Scr_GetNewArrayVariable(list, 0);
}

void Scr_DecTime() { pub().time = (pub().time - 1) & SCR_TIME_MASK; }

uint32_t Scr_GetTime() { return pub().time; }

// ======== the system's roots ========

void Scr_InitSystem() {
  ScrVarPub& p = pub();
  p.timeArrayId = Scr_AllocObject();
  p.threadSelfArrayId = Scr_AllocArray();
  p.notifyArrayId = Scr_AllocArray();
  p.parkedArrayId = Scr_AllocArray();
  p.levelId = Scr_AllocObject();
  Scr_InitLevelFields();
  p.globalId = Scr_AllocObject();
  p.time = 0;
  scrVmPub.errorNesting = -1;
  Scr_IncTime();
}

void Scr_InitLevelFields() {
  const uint32_t level = pub().levelId;
  for (uint32_t name : SCR_LEVEL_FIELDS_ZERO) Scr_SetVariableValue(level, Scr_GetVariable(level, name), Scr_IntValue(0));
  for (uint32_t name : SCR_LEVEL_FIELDS_ONE) Scr_SetVariableValue(level, Scr_GetVariable(level, name), Scr_IntValue(1));
}

bool Scr_IsSystemActive() { return pub().timeArrayId != 0; }

void Scr_AllocPersistentArray() {
  ScrVarPub& p = pub();
  if (p.persistentVariable == 0) p.persistentVariable = Scr_AllocFreeVariable();
  if (Scr_GetVariableType(0, p.persistentVariable) != VAR_POINTER)
    Scr_SetVariableValue(0, p.persistentVariable, pointerValue(Scr_AllocArray()));
}

void Scr_SetAllowLongLoops(bool allow) { scrInterp.allowLongLoops = allow; }

void Scr_RequestVariableReset() { pub().restart = true; }

void Scr_CancelObjectWaits(uint32_t object) {
  ScrVarPub& p = pub();
  if (p.notifyArrayId == 0) return;
  for (;;) {
    const uint32_t table = findArray(p.notifyArrayId, Scr_ObjectKeyName(object));
    if (table == 0) break;
    const uint32_t nameVar = Scr_FindFirstChild(table);
    if (nameVar == 0) {
      Scr_SafeRemoveVariable(p.notifyArrayId, Scr_ObjectKeyName(object));
      break;
    }
    const ScrString name = Scr_GetVariableName(table, nameVar);
    const uint32_t list = findArray(table, name);
    const uint32_t e = list ? Scr_FindFirstChild(list) : 0;
    if (e == 0) {
      Scr_RemoveVariableValue(table, nameVar);
      continue;
    }
    const uint32_t waiter = Scr_GetVariableName(list, e) - SCR_OBJECT_KEY_BASE;
    Scr_AddRefToObject(waiter);
    if (Scr_GetVariableType(list, e) == VAR_STACK) {
      ScrSavedStack* stack = takeWaitingStack(waiter);
      if (stack != nullptr) {
        endWaitingThread(waiter, stack);
      } else {
        // A registration with no thread-self entry behind it: its stack
        // still goes with the waiter.
        const ScrValue v = takeNotifyElement(object, name, waiter);
        if (v.type == VAR_STACK) {
          const uint32_t kw = Scr_GetObjectKindWord(waiter);
          if ((kw & 0xFF) == VAR_NOTIFY_THREAD && (kw >> KIND_SHIFT) != 0) ScrString_RemoveRefToString(kw >> KIND_SHIFT);
          Scr_SetObjectKindWord(waiter, VAR_THREAD);
          unwindWaitingThread(waiter, waiter, v.u.stackValue);
        }
      }
    } else {
      const uint32_t thread = Scr_GetObjectExtra(waiter);
      Scr_AddRefToObject(thread);
      takeNotifyElement(object, name, waiter);
      threadSelfEntry(thread, waiter, true);
      endProxy(waiter);
      // A parked thread may have lost its last reason to wait.
      const uint32_t start = Scr_GetStartThread(thread);
      if (kindOf(start) == VAR_NOTIFY_THREAD && kindData(start) == 0) {
        ScrSavedStack* stack = takeWaitingStack(start);
        if (stack != nullptr) endWaitingThread(start, stack);
      }
      Scr_RemoveRefToObject(thread);
    }
    Scr_RemoveRefToObject(waiter);
  }
}

void Scr_FreeGameVariables() {
  ScrVarPub& p = pub();
  Scr_ClearReachabilityMarks();
  Scr_FreeDeadEntities();
  const bool executing = scrVmPub.callDepth > 0;
  if (p.timeArrayId != 0) {
    for (uint32_t e = Scr_FindFirstChild(p.timeArrayId); e != 0; e = Scr_FindFirstChild(p.timeArrayId)) {
      const ScrVariableName wake = Scr_GetVariableName(p.timeArrayId, e);
      const uint32_t list = findArray(p.timeArrayId, wake);
      if (list != 0) {
        Scr_AddRefToObject(list);
        endWaitList(list);
        Scr_RemoveRefToObject(list);
      }
      Scr_SafeRemoveVariable(p.timeArrayId, wake);
    }
    while (const uint32_t selfVar = Scr_FindFirstChild(p.threadSelfArrayId)) {
      const ScrVariableName selfName = Scr_GetVariableName(p.threadSelfArrayId, selfVar);
      const uint32_t table = findArray(p.threadSelfArrayId, selfName);
      const uint32_t first = table ? Scr_FindFirstChild(table) : 0;
      if (first == 0 || Scr_GetVariableType(table, first) != VAR_POINTER) {
        Scr_RemoveVariableValue(p.threadSelfArrayId, selfVar);
        continue;
      }
      const ScrVariableName waiter = Scr_GetVariableName(table, first);
      Scr_CancelObjectWaits(Scr_GetVariableValueAddress(table, first)->pointerValue);
      // An entry the cancel did not reach has no registration behind it.
      const uint32_t still = findArray(p.threadSelfArrayId, selfName);
      if (still != 0) {
        const uint32_t e = Scr_FindVariable(still, waiter);
        if (e != 0) Scr_RemoveVariableValue(still, e);
        removeIfEmpty(p.threadSelfArrayId, selfName);
      }
    }
    // Parked threads whose endons all went end as well.
    while (const uint32_t e = Scr_FindFirstChild(p.parkedArrayId)) {
      const uint32_t thread = Scr_GetVariableName(p.parkedArrayId, e) - SCR_OBJECT_KEY_BASE;
      Scr_AddRefToObject(thread);
      ScrSavedStack* stack = takeWaitingStack(thread);
      if (stack != nullptr) {
        Scr_SetObjectKindWord(thread, VAR_THREAD);
        unwindWaitingThread(thread, thread, stack);
      } else {
        Scr_SafeRemoveVariable(p.parkedArrayId, Scr_ObjectKeyName(thread));
      }
      Scr_RemoveRefToObject(thread);
    }
    Scr_ClearObject(p.levelId);
    Scr_ClearObject(p.globalId);
    const uint32_t roots[] = {p.levelId, p.globalId, p.timeArrayId, p.threadSelfArrayId, p.notifyArrayId,
                              p.parkedArrayId};
    p.timeArrayId = p.threadSelfArrayId = p.notifyArrayId = p.parkedArrayId = 0;
    p.levelId = p.globalId = 0;
    for (uint32_t r : roots) Scr_RemoveRefToObject(r);
  }
  const bool reset = p.restart;
  if (reset) {
    p.restart = false;
    Scr_InitVariables();
    p.tempVariable = 0;
    p.persistentVariable = 0;
  }
  if (executing || reset) {
    Scr_ResetClassArrays();
    Scr_ResetInterpreter();
    Scr_SetLoading(false);
    p.started = true;
  }
}

void Scr_ShutdownSystem() { Scr_Shutdown(); }
