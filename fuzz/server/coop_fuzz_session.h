// What the co-op fuzz targets share: a session set up as far as the
// dispatcher needs (dvars, command buffer, the online and client
// stand-ins, one registered peer on a loopback port nobody reads), a state
// byte that puts the session in one of its phases, and the invariants that
// must hold after any input.
#pragma once

#include <cstdint>
#include <cstring>

#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "fuzz_engine.h"
#include "online/live_standin.h"
#include "script/scr_stringlist.h"
#include "server/sv_coop_channel.h"
#include "server/sv_coop_session.h"
#include "server/sv_public.h"

inline void FuzzCoop_Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The peer every input comes from (the machine the session's state
// names), and another machine the online layer knows as well.
inline NetAdr FuzzCoop_RegisteredAdr(uint32_t index) {
  NetAdr adr{};
  adr.type = NA_IP;
  adr.addrIndex = index;
  Live_FillRegisteredAdr(&adr);
  return adr;
}
inline NetAdr FuzzCoop_Peer() { return FuzzCoop_RegisteredAdr(0); }
inline NetAdr FuzzCoop_Other() { return FuzzCoop_RegisteredAdr(1); }

inline void FuzzCoop_StartOnce() {
  static bool started = [] {
    FuzzEngine_Start();
    ScrString_Init();  // dvar texts are canonical strings
    Dvar_Init();
    Cbuf_Init();
    Dvar_RegisterBool("sv_running", false, 0);
    Dvar_RegisterInt("g_gameskill", 1, 0, 3, 0);
    Dvar_RegisterBool("so_survival", false, 0);
    SV_CoopRegisterDvars();
    SV_CoopInitSession();
    return true;
  }();
  (void)started;
}

// Bits of the state byte: co-op mode, a lobby open, waiting for an
// invitation, waiting for an accept, the local client connecting.
inline void FuzzCoop_Begin(uint8_t state) {
  FuzzCoop_StartOnce();
  SV_CoopReset();
  ReliableMsg_ResetAll();
  Live_StandInReset();
  Live_StandInRegisterLoopbackPort(9);
  Live_StandInRegisterLoopbackPort(10);
  Cbuf_Init();
  CL_SetConnectionState(0, (state & 0x10) ? 3 : 0);
  if (state & 0x01) CL_SetCoopSession(true);
  if (state & 0x02) SV_CoopOpenLobby();
  if (state & 0x04) SV_CoopSendInviteRequest(FuzzCoop_Peer());
  if (state & 0x08) SV_CoopSendConnect(FuzzCoop_Peer());
}

// A peer's command may end in the engine's recoverable error (a reject);
// the test stands where the frame's error guard would.
template <typename Fn>
inline void FuzzCoop_Run(Fn fn) {
  try {
    fn();
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
}

inline bool validMapName(const char* name) { return CL_IsValidCoopMapName(name); }

// The end of an input as the end of the engine's frame: dvar texts a
// command replaced are freed there, with no other thread reading them.
inline void FuzzCoop_EndInput() { Dvar_ReclaimRetiredStrings(); }

// After any input: the channels' bookkeeping is sound, and nothing a peer
// sent made the session name a map it may not start or index past its
// tables.
inline void FuzzCoop_CheckInvariants() {
  for (int32_t i = 0; i < RELIABLE_CHANNEL_COUNT; ++i) {
    const ReliableChannel* ch = ReliableMsg_GetChannel(i);
    FuzzCoop_Check(ch->usedBytes >= 0 && ch->usedBytes < RELIABLE_BUFFER_SIZE);
    FuzzCoop_Check(ch->ackedBytes >= 0 && ch->ackedBytes <= ch->usedBytes);
    int32_t inUse = 0;
    int32_t bytes = 0;
    for (const ReliableSlot& s : ch->slots) {
      if (!s.inUse) continue;
      ++inUse;
      bytes += s.msg.curSize;
      FuzzCoop_Check(s.msg.curSize <= RELIABLE_MAX_MESSAGE);
      FuzzCoop_Check(s.msg.data >= ch->buffer && s.msg.data + s.msg.curSize <= ch->buffer + RELIABLE_BUFFER_SIZE);
      FuzzCoop_Check(((s.sequence - ch->oldestSequence) & 255u) < static_cast<uint32_t>(RELIABLE_SLOT_COUNT));
    }
    FuzzCoop_Check(((ch->nextSequence - ch->oldestSequence) & 255u) == static_cast<uint32_t>(inUse));
    FuzzCoop_Check(bytes == ch->usedBytes - ch->ackedBytes);
  }
  const char* map = Dvar_GetStringByName("coop_mapName");
  FuzzCoop_Check(std::strcmp(map, "so_nyse_manhattan") == 0 || validMapName(map));
  FuzzCoop_Check(SV_CoopGetState()->playerCount <= COOP_MAX_PLAYERS);
  // A queued map command names a valid map.
  char queued[4096];
  Cbuf_GetText(0, queued, sizeof(queued));
  for (const char* at = std::strstr(queued, "map "); at; at = std::strstr(at + 1, "map ")) {
    if (at != queued && at[-1] != '\n') continue;
    char name[128] = "";
    int32_t n = 0;
    for (const char* c = at + 4; *c && *c != '\n' && n < 127; ++c) name[n++] = *c;
    name[n] = 0;
    FuzzCoop_Check(validMapName(name));
  }
}
