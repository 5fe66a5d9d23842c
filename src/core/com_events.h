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
// Takes the oldest queued event without pumping window messages or reading
// the console; false when none is queued.
bool Sys_TakeQueuedEvent(SysEvent* out);
// Drops every queued event and console line and frees its data.
void Sys_ClearEvents();

// Drains the queue into the client and the command buffer (main thread);
// when the queue is empty and no server runs, reads the network packets.
// A console line the command buffer has no room for waits for a later loop,
// and no further line is taken from the console until it is in. A stop
// signal asks for the quit (Sys_PostQuitRequest) at once; the end of input
// ends any pending "wait" while typed lines remain, and asks for the quit
// once every line typed before it has left the command buffer.
void Com_EventLoop();

// What the event loop hands to the subsystems above: key and character
// events to the client, which installs them when it starts (until then they
// are dropped), and the waiting network packets to the server, which reads
// them into the scratch block it is given (block of size bytes).
struct ComEventClientHooks {
  void (*keyEvent)(int32_t localClientNum, int32_t key, int32_t down, uint32_t time);  // CL_KeyEvent
  void (*charEvent)(int32_t localClientNum, int32_t key);                              // CL_CharEvent
};
void Com_SetEventClientHooks(const ComEventClientHooks& hooks);
void Com_SetNetworkPacketHook(void (*readPackets)(uint8_t* block, int32_t size));
// The size of the scratch block the packets are read into.
inline constexpr int32_t NETWORK_PACKET_BLOCK_SIZE = 16384;

// Time stamp of the window message being dispatched (the time of input
// events queued while it is handled).
uint32_t Sys_GetInputMessageTime();
void Sys_SetInputMessageTime(uint32_t time);
