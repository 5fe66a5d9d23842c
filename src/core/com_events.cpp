#include "core/com_events.h"

#include <cstdlib>
#include <cstring>
#include <deque>

#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/scratch_stack.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"

namespace {

struct EventQueue {
  SysEvent events[MAX_QUED_EVENTS];
  int32_t head = 0;  // records ever queued
  int32_t tail = 0;  // records ever taken
  uint32_t inputMessageTime = 0;
};
EventQueue g_queue;

// Console lines the command buffer had no room for, oldest first (main
// thread). While one waits here no further line is taken from the console,
// so the rest of a long paste stays in the console's own queue and every
// line runs, in the order typed.
std::deque<char*> g_heldConsoleLines;

struct EventHooks {
  ComEventClientHooks client;
  void (*readPackets)(uint8_t* block, int32_t size);
};
EventHooks g_hooks;

struct QueueLock : CriticalSectionScope {
  QueueLock() : CriticalSectionScope(CRITSECT_SYS_EVENT_QUEUE) {}
};

// Scratch block given back however the scope is left.
class ScratchBlock {
 public:
  explicit ScratchBlock(uint64_t size) { ScratchStack_Alloc(&block_, size); }
  ~ScratchBlock() { ScratchStack_Free(&block_); }
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  void* data() { return ScratchStack_GetPtr(&block_); }

 private:
  ScratchStackBlock block_{};
};

void readNetworkPackets() {
  ScratchBlock block(NETWORK_PACKET_BLOCK_SIZE);
  if (g_hooks.readPackets) g_hooks.readPackets(static_cast<uint8_t*>(block.data()), NETWORK_PACKET_BLOCK_SIZE);
}

// Moves held console lines into the command buffer while they fit.
void deliverHeldConsoleLines() {
  while (!g_heldConsoleLines.empty() && Cbuf_AddConsoleLine(0, g_heldConsoleLines.front())) {
    std::free(g_heldConsoleLines.front());
    g_heldConsoleLines.pop_front();
  }
}

// The line and its line feed go in as one piece; a line that does not fit
// waits (behind any line already waiting) for the buffer to make room.
void queueConsoleLine(char* line) {
  if (g_heldConsoleLines.empty() && Cbuf_AddConsoleLine(0, line)) {
    std::free(line);
    return;
  }
  g_heldConsoleLines.push_back(line);
}

// The console's end. An interrupt or termination (Ctrl-C, SIGTERM) asks for
// the quit at once, whatever the command buffer still holds. The end of
// input quits once every line typed before it has run, so it is asked for
// only when no typed line waits here or in the command buffer; since
// nothing can be typed any more, a pending "wait" no longer holds those
// lines back (each wait still ends one execution). Either way the quit
// reaches the main loop as a request from outside the main thread would:
// the loop queues it as a callback, which runs ahead of the queued lines,
// before the next frame, whose start still writes the settings the last
// lines changed.
void checkConsoleClosed() {
  if (Sys_ConsoleInterrupted()) {
    Sys_PostQuitRequest();
    return;
  }
  if (!Sys_ConsoleInputEnded()) return;
  if (g_heldConsoleLines.empty() && !Cbuf_HasConsoleText(0)) {
    Sys_PostQuitRequest();
    return;
  }
  Cbuf_EndWait();
}

}  // namespace

void Com_SetEventClientHooks(const ComEventClientHooks& hooks) { g_hooks.client = hooks; }
void Com_SetNetworkPacketHook(void (*readPackets)(uint8_t* block, int32_t size)) { g_hooks.readPackets = readPackets; }

namespace {
const HookRecordRegistration COM_EVENT_CLIENT_HOOKS_RECORD{
    "ComEventClientHooks", [] { return hookRecord(&g_hooks.client); },
    HOOK_MEMBERS(ComEventClientHooks,
                 HOOK_NEEDED(keyEvent),
                 HOOK_NEEDED(charEvent))};
const HookRecordRegistration COM_SET_NETWORK_PACKET_HOOK_RECORD{
    "Com_SetNetworkPacketHook", [] { return hookRecord(&g_hooks.readPackets); },
    HOOK_POINTER(decltype(g_hooks.readPackets), readPackets, HOOK_USE_NEEDED)};
}  // namespace

uint32_t Sys_GetInputMessageTime() { return g_queue.inputMessageTime; }
void Sys_SetInputMessageTime(uint32_t time) { g_queue.inputMessageTime = time; }

void Sys_QueEvent(uint32_t time, uint32_t type, int32_t value, int32_t value2, int32_t ptrLength,
                  void* ptr) {
  QueueLock lock;
  if (g_queue.head - g_queue.tail >= MAX_QUED_EVENTS) {
    SysEvent& oldest = g_queue.events[g_queue.tail & (MAX_QUED_EVENTS - 1)];
    std::free(oldest.ptr);
    oldest.ptr = nullptr;
    ++g_queue.tail;
  }
  SysEvent& ev = g_queue.events[g_queue.head & (MAX_QUED_EVENTS - 1)];
  ev.time = time ? time : Sys_Milliseconds();
  ev.type = type;
  ev.value = value;
  ev.value2 = value2;
  ev.ptrLength = ptrLength;
  ev.ptr = ptr;
  ++g_queue.head;
}

bool Sys_TakeQueuedEvent(SysEvent* out) {
  QueueLock lock;
  if (g_queue.head > g_queue.tail) {
    *out = g_queue.events[g_queue.tail & (MAX_QUED_EVENTS - 1)];
    ++g_queue.tail;
    return true;
  }
  return false;
}

SysEvent Sys_GetEvent() {
  SysEvent ev;
  if (Sys_TakeQueuedEvent(&ev)) return ev;

  {
    QueueLock lock;
    Sys_PumpMessages();
  }

  if (!g_heldConsoleLines.empty()) {
    // Nothing more is taken from the console until the waiting line is in.
  } else if (const char* line = Sys_ConsoleInput()) {
    // The console hands back the line with its final line feed.
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') --len;
    char* copy = static_cast<char*>(std::calloc(len + 1, 1));
    std::memcpy(copy, line, len);
    Sys_QueEvent(0, SE_CONSOLE, 0, 0, static_cast<int32_t>(len + 1), copy);
  }

  if (Sys_TakeQueuedEvent(&ev)) return ev;
  ev = SysEvent{};
  ev.time = Sys_Milliseconds();
  return ev;
}

void Sys_ClearEvents() {
  QueueLock lock;
  while (g_queue.head > g_queue.tail) {
    SysEvent& ev = g_queue.events[g_queue.tail & (MAX_QUED_EVENTS - 1)];
    std::free(ev.ptr);
    ev.ptr = nullptr;
    ++g_queue.tail;
  }
  for (char* line : g_heldConsoleLines) std::free(line);
  g_heldConsoleLines.clear();
}

void Com_EventLoop() {
  deliverHeldConsoleLines();
  for (;;) {
    SysEvent ev = Sys_GetEvent();
    switch (ev.type) {
      case SE_NONE:
        checkConsoleClosed();
        if (!DvarBool(com_dvars.sv_running)) readNetworkPackets();
        return;
      case SE_KEY:
        if (g_hooks.client.keyEvent) g_hooks.client.keyEvent(0, ev.value, ev.value2 != 0, ev.time);
        break;
      case SE_CHAR:
        if (g_hooks.client.charEvent) g_hooks.client.charEvent(0, ev.value);
        break;
      case SE_CONSOLE:
        if (ev.ptr) queueConsoleLine(static_cast<char*>(ev.ptr));
        break;
      default:
        Com_Error(ERR_FATAL, "\x1f" "Com_EventLoop: bad event type %i", static_cast<int>(ev.type));
    }
  }
}
