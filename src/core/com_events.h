// The system event queue: window input and console lines queued by any
// thread, drained by the main thread's event loop once or twice a frame.
#pragma once

#include <cstdint>

enum SysEventType : uint32_t {
  SE_NONE = 0,
  SE_KEY = 1,
  SE_CHAR = 2,
  SE_CONSOLE = 3,
};

struct SysEvent {
  uint32_t time;     // Sys_Milliseconds when queued
  uint32_t type;     // SysEventType
  int32_t value;     // key code or character
  int32_t value2;    // key: 1 down, 0 up
  int32_t ptrLength; // size of ptr's data
  void* ptr;         // attached data, owned by the queue until taken
};

// Ring size; a full queue drops its oldest record.
inline constexpr int32_t MAX_QUED_EVENTS = 256;
static_assert((MAX_QUED_EVENTS & (MAX_QUED_EVENTS - 1)) == 0, "ring index uses a mask");

// Queues an event; time 0 means now. ptr must come from malloc (the
// receiver or the queue frees it with free). Any thread.
void Sys_QueEvent(uint32_t time, uint32_t type, int32_t value, int32_t value2, int32_t ptrLength,
                  void* ptr);
// Takes the next event, pumping window messages and console input when the
// queue is empty; an event of type SE_NONE when nothing is waiting.
SysEvent Sys_GetEvent();
// Drops every queued event and frees its data.
void Sys_ClearEvents();

// Drains the queue into the client and the command buffer (main thread).
void Com_EventLoop();

// Time stamp of the window message being dispatched (the time of input
// events queued while it is handled).
uint32_t Sys_GetInputMessageTime();
void Sys_SetInputMessageTime(uint32_t time);
