// The sound and level client-command builtins: submixes, contexts, audio
// zones and mute devices; alias fields, ambient tracks and entity sound
// events; alias queries, DSP buses, the Doppler factor and entity sound
// stops; music, fades, sound traces, foley, blur, stage remaps, game
// messages, notify menus, field-of-view lerps and the gamer profile update.
// Nearly all of them only check their arguments and send one command text;
// what they keep lives in the sound system (the ambient slots, the alias
// records).
#pragma once

#include <cstdint>

#include "script/scr_value.h"

// The sound-trace content names in the order they are tested, with the
// number each appends (-1: WORLD, which appends nothing).
struct GScrSoundTraceContent {
  const char* name;
  int32_t number;
};
inline constexpr int32_t GSCR_SOUND_TRACE_CONTENT_COUNT = 30;
extern const GScrSoundTraceContent GSCR_SOUND_TRACE_CONTENTS[GSCR_SOUND_TRACE_CONTENT_COUNT];
// The text "snd_trace" is built in.
inline constexpr int32_t GSCR_SOUND_TRACE_TEXT_SIZE = 1024;

// The entity event of a foley kind name ("walk", "run", ... any case), 0
// for a name in no row.
uint32_t Foley_GetEventForName(const char* name);

// Configstrings of the two ambient tracks.
inline constexpr int32_t CS_AMBIENT_TRACKS = 2386;
// Forgets the ambient slots (the game's start).
void GScr_ResetSoundBuiltins();


// ---- submixes, contexts, audio zones and mute devices ----
void GScr_AddSubmix(ScrEntRef self, uint32_t id);
void GScr_ClearSubmix(ScrEntRef self, uint32_t id);
void GScr_ClearAllSubmixes(ScrEntRef self, uint32_t id);
void GScr_BlendSubmix(ScrEntRef self, uint32_t id);
void GScr_MakeStickySubmix(ScrEntRef self, uint32_t id);
void GScr_MakeUnstickySubmix(ScrEntRef self, uint32_t id);
void GScr_EnableContext(ScrEntRef self, uint32_t id);
void GScr_DisableContext(ScrEntRef self, uint32_t id);
void PlayerCmd_AddSubmix(ScrEntRef self, uint32_t index);
void PlayerCmd_ClearSubmix(ScrEntRef self, uint32_t index);
void PlayerCmd_ClearAllSubmixes(ScrEntRef self, uint32_t index);
void PlayerCmd_BlendSubmix(ScrEntRef self, uint32_t index);
void PlayerCmd_MakeStickySubmix(ScrEntRef self, uint32_t index);
void PlayerCmd_MakeUnstickySubmix(ScrEntRef self, uint32_t index);
void PlayerCmd_EnableContext(ScrEntRef self, uint32_t index);
void PlayerCmd_DisableContext(ScrEntRef self, uint32_t index);
void PlayerCmd_EnableWeaponContext(ScrEntRef self, uint32_t index);
void PlayerCmd_DisableWeaponContext(ScrEntRef self, uint32_t index);
void PlayerCmd_SetAudioZone(ScrEntRef self, uint32_t index);
void PlayerCmd_SetAudioZoneLerp(ScrEntRef self, uint32_t index);
void PlayerCmd_SetAudioZonePartial(ScrEntRef self, uint32_t index);
void PlayerCmd_ClearAudioZone(ScrEntRef self, uint32_t index);
void GScr_AddMuteDevice(ScrEntRef self, uint32_t index);
void GScr_RemoveMuteDevice(ScrEntRef self, uint32_t index);

// ---- alias fields, ambient tracks, entity sound events and queries ----
void GScr_SetSoundAliasField(ScrEntRef self, uint32_t id);
void GScr_GetSoundAliasField(ScrEntRef self, uint32_t id);
void GScr_SoundExists(ScrEntRef self, uint32_t id);
void GScr_GetDspBusCount(ScrEntRef self, uint32_t id);
void GScr_GetDspBusName(ScrEntRef self, uint32_t id);
void GScr_GetDopplerPitch(ScrEntRef self, uint32_t id);
void GScr_AmbientPlay(ScrEntRef self, uint32_t id);
void GScr_AmbientStop(ScrEntRef self, uint32_t id);
void GScr_SetPitch(ScrEntRef self, uint32_t index);
void GScr_ScalePitch(ScrEntRef self, uint32_t index);
void GScr_SetVolume(ScrEntRef self, uint32_t index);
void GScr_ScaleVolume(ScrEntRef self, uint32_t index);
void GScr_StopSounds(ScrEntRef self, uint32_t index);
void GScr_StopLoopSound(ScrEntRef self, uint32_t index);

// ---- level client commands ----
void GScr_PlayMusic(ScrEntRef self, uint32_t id);
void GScr_StopMusic(ScrEntRef self, uint32_t id);
void GScr_FadeSound(ScrEntRef self, uint32_t id);
void GScr_FadeLevelSound(ScrEntRef self, uint32_t id);
void GScr_SetSoundBusTimescale(ScrEntRef self, uint32_t id);
void GScr_SetSoundTraceContents(ScrEntRef self, uint32_t id);
void GScr_SetBlur(ScrEntRef self, uint32_t id);
void GScr_RemapStage(ScrEntRef self, uint32_t id);
void GScr_ShowGameMessage(ScrEntRef self, uint32_t id);
void GScr_ShowBoldGameMessage(ScrEntRef self, uint32_t id);
void GScr_ShowMenuNotifyOne(ScrEntRef self, uint32_t id);
void GScr_ShowMenuNotifyTwo(ScrEntRef self, uint32_t id);
void GScr_UpdateGamerProfile(ScrEntRef self, uint32_t id);
void GScr_UpdateGamerProfileForController(ScrEntRef self, uint32_t id);
void GScr_PlayFoley(ScrEntRef self, uint32_t index);
void GScr_LerpFov(ScrEntRef self, uint32_t index);
void GScr_LerpFovScale(ScrEntRef self, uint32_t index);
void GScr_SetTurretFov(ScrEntRef self, uint32_t index);
void GScr_SetViewModelMaterialScroll(ScrEntRef self, uint32_t index);
