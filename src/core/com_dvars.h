// The common dvars: the table start-up registers (Com_RegisterDvars), read by
// the frame timing, the event loop and the error path through com_dvars.
#pragma once

#include <bit>

#include "core/dvars/dvar.h"

struct ComDvars {
  dvar* dedicated_dhclient;
  dvar* com_maxfps;
  dvar* sys_lockThreads;
  dvar* sys_smp_allowed;
  dvar* com_timescale;
  dvar* timescale;
  dvar* fixedtime;
  dvar* com_maxFrameTime;
  dvar* cl_cinematicUnpaused;
  dvar* cl_paused;
  dvar* cl_force_paused;
  dvar* sv_running;
  dvar* com_filter_output;
  dvar* intro;
  dvar* com_animCheck;
  dvar* hiDef;
  dvar* wideScreen;
  dvar* com_cinematicEndInWhite;
  dvar* com_errorResolveCommand;
  dvar* com_completionResolveCommand;
  dvar* showPlaylistTotalPlayers;
  dvar* band_2players;
  dvar* band_4players;
  dvar* band_8players;
  dvar* band_12players;
  dvar* band_18players;
  dvar* stringtable_debug;
  dvar* prologue_select;
  dvar* cl_modifiedDebugPlacement;
  dvar* virtualLobbyActive;
};
// Null until Com_RegisterDvars has run.
extern ComDvars com_dvars;

// Registers the common dvars in their order; safe to call again (registering
// an existing dvar returns it). The interface's own dvars are registered in
// the middle of the table, through the hook below.
void Com_RegisterDvars();
// Registers "ui_gametype" and "ui_mapname" and keeps both records.
void UI_RegisterMapDvars();

// The interface's dvar registration, which the table runs after the map
// dvars. Start-up registers the dvars before the interface exists, so the
// application installs the interface's function before it starts the engine.
// Without it the table registers only its own dvars.
void Com_SetInterfaceDvarsHook(void (*registerInterfaceDvars)());

// Forgets the dvar records (the registry they live in was reset; tests).
void Com_ResetDvarRecords();

// Current values, read straight from the record. The server thread reads
// some of these (the time scales) while the main thread changes them, so the
// reads are the atomic ones of the change path (plain loads on x86-64).
inline bool DvarBool(dvar* d) { return (Dvar_LoadWord(d->current) & 0xffu) != 0; }
inline int32_t DvarInt(dvar* d) { return static_cast<int32_t>(Dvar_LoadWord(d->current)); }
inline float DvarFloat(dvar* d) { return std::bit_cast<float>(Dvar_LoadWord(d->current)); }
inline void DvarSetFloat(dvar* d, float v) { Dvar_SetFloat(d, v); }
