// Private to the common code: the dvars it registers and reads.
#pragma once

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
extern ComDvars com_dvars;

// Current values, read straight from the record as every module does.
inline bool DvarBool(dvar* d) { return d->current.enabled != 0; }
inline int32_t DvarInt(dvar* d) { return d->current.integer; }
inline float DvarFloat(dvar* d) { return d->current.value; }
inline void DvarSetFloat(dvar* d, float v) { Dvar_SetFloat(d, v); }
