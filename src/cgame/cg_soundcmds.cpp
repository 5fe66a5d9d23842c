// The sound commands of the server: sounds on entities with their "sl"
// completion notice, music, submixes, mute devices, listener lens, filters,
// reverb, volume-mod groups, whiz-by bands, the table presets and the client
// audio zones. Each checks its argument count first; a count it does not
// take, an index out of range or a name that names nothing does nothing.
#include "cgame/cg_soundcmds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_accessors.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_start.h"
#include "cgame/cg_tracers.h"
#include "cgame/cg_view.h"
#include "cgame/cg_world.h"
#include "cgame/cg_predicted.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "script/scr_stringlist.h"
#include "sound/frontend/snd_env.h"
#include "sound/frontend/snd_movement.h"
#include "sound/frontend/snd_music.h"
#include "sound/frontend/snd_whizby.h"
#include "sound/snd_public.h"

namespace {

// Configstring 3519 + N names cached sound N.
constexpr int32_t CS_SOUND_NAMES = 3519;
constexpr float kPi = 3.14159265358979323846f;
// The pairs "addsubmix" reads at most.
constexpr int32_t MAX_SUBMIX_PAIRS = 10;

// State shared by the handlers and the sound system's callbacks. Installing or removing the sound
// hooks clears weaponContext but leaves the notice hooks as they were.
struct SoundCommandGlobals {
  CgSoundNoticeHooks hooks;
  bool weaponContext[CG_MAX_LOCAL_CLIENTS];
};
SoundCommandGlobals g_sound{};

int32_t argc() { return Cmd_Argc(); }
const char* arg(int32_t i) { return Cmd_Argv(i); }
// Text that does not start with a number reads as 0, so a malformed argument acts like a 0 in the
// handlers below.
int32_t argInt(int32_t i) { return std::atoi(arg(i)); }
float argFloat(int32_t i) { return float(std::atof(arg(i))); }
// Rounds to the nearest millisecond, so "0.25" gives 250. Negative times and NaN give 0, and huge
// ones stop at 2147483647.
int32_t argMsFromSeconds(int32_t i) { return CG_SoundSecondsToMs(argFloat(i)); }

bool validSoundIndex(int32_t n) { return n >= CG_SOUND_INDEX_FIRST && n <= CG_SOUND_INDEX_LAST; }

// Without the hook the session counts as not co-op: side arguments are then ignored and notices go
// out unfiltered.
bool coopSession() { return g_sound.hooks.coopSession && g_sound.hooks.coopSession(); }

// An entity without an origin gives 0, 0, 0, so the caller's array is filled in either case.
void entityOrigin(int32_t lc, int32_t entityNum, float* out) {
  const float* o = CG_GetEntityOrigin(lc, entityNum);
  for (int i = 0; i < 3; ++i) out[i] = o ? o[i] : 0.0f;
}

// The text of a canonical string the server names by number: only a live
// string has one (a freed or foreign number reads nothing).
const char* liveString(int32_t i) {
  // The number comes from the server's text and may be stale, so it is tested for life before its
  // text is read. Callers must handle null.
  const uint32_t n = uint32_t(std::strtoul(arg(i), nullptr, 10));
  return ScrString_IsLive(n) ? ScrString_GetText(n) : nullptr;
}

// ---- sounds on entities -------------------------------------------------------------

// "s" entity, index, mode, value[, side].
void cmdSound(int32_t lc) {
  if (lc != 0 || argc() < 5) return;
  // The sound system's seed is put back at the end, so this pick does not disturb its other random
  // choices. The early return stands before the save; do not add another between here and the
  // restore.
  const uint32_t seed = SND_GetRandomSeed();
  // The real time decides the pick: two commands in one millisecond pick alike.
  SND_SetRandomSeed(Sys_Milliseconds());
  // Keeps the low 16 bits of the entity number: -1 arrives as 65535.
  const int32_t entityNum = argInt(1) & 0xFFFF;
  const int32_t index = argInt(2);
  const int32_t mode = argInt(3);
  const int32_t value = argInt(4);
  // An index out of range skips the playing but still reaches the restore of the seed below.
  if (validSoundIndex(index)) {
    float origin[3];
    entityOrigin(lc, entityNum, origin);
    // Mode 2 plays 60 units above the entity's origin: an origin at height 100 gives a sound at
    // 160. Modes 0 and 2 play without flags, and any other mode adds SND_UPDATE_VOLUME.
    if (mode == 2) origin[2] += 60.0f;
    const SoundAlias* alias = CG_PickCachedSoundAlias(index, entityNum);
    const int32_t voice = (mode == 0 || mode == 2)
                              ? SND_PlaySoundAliasAtOrigin(alias, entityNum, origin, value, 1, 0, 0)
                              : SND_PlaySoundAliasAtOrigin(alias, entityNum, origin, value, 1, SND_UPDATE_VOLUME, 0);
    if (CG_GetSnapshotMode() != 1) {
      // The side counts in a co-op session and only when a fifth argument came; otherwise it is 0,
      // which CG_SendSoundNotice takes as the host's side.
      const int32_t side = coopSession() && argc() > 5 ? argInt(5) : 0;
      SND_ShowSubtitleForVoice(voice, entityNum, 0, index, false, side);
    }
  }
  SND_SetRandomSeed(seed);
}

// "checksound" owner, index.
void cmdCheckSound(int32_t lc) {
  if (lc != 0 || argc() < 3) return;
  const int32_t owner = argInt(1);
  const int32_t index = argInt(2) & 0xFFFF;
  // With no notice pending on a voice, the answer goes out at once: "checksound 12 40" sends "sl
  // 12 40". It is sent as side 0 without the override, so in a co-op session a guest stays silent
  // and the host answers.
  if (!SND_HasVoiceNotify(owner, index)) CG_SendSoundNotice(owner, index, false, 0);
}

// Shared end of "ls" and "as": plays the alias at the local player's origin. The first subtitle
// call needs an alias and a started voice. The second is made whenever the command named an owner,
// even if nothing started, so the sound system learns of the owner in both cases.
void playAtPlayer(int32_t lc, const SoundAlias* alias, int32_t index, bool withOwner, int32_t owner) {
  const int32_t player = CG_GetLocalPlayerEntityNum(lc);
  float origin[3];
  entityOrigin(lc, player, origin);
  const int32_t voice = SND_PlaySoundAliasAtOrigin(alias, player, origin, 0, 0, 0, 0);
  if (alias && voice != SND_NO_VOICE) SND_ShowSubtitleForVoice(voice, player, 1, index, false, 0);
  if (withOwner) SND_ShowSubtitleForVoice(voice, owner, 0, index, true, 0);
}

}  // namespace

// Also a row of the command table, yet it stands outside the unnamed namespace so that other code
// can call it. It reads the current command's arguments, so it must run while a command is being
// handled.
void CG_ServerLocalSound(int32_t lc) {
  if (argc() < 2) return;
  const int32_t index = argInt(1);
  if (!validSoundIndex(index)) return;
  const SoundAlias* alias = CG_PickCachedSoundAlias(index, CG_GetLocalPlayerEntityNum(lc));
  // Argument 2 is read even when it is absent; the flag before it tells playAtPlayer to ignore the
  // value then.
  playAtPlayer(lc, alias, index, argc() > 2, argInt(2));
}

namespace {

// "as" N[, owner]: the announcer's own alias of the sound when the prefix
// dvar names one.
void cmdAnnouncerSound(int32_t lc) {
  if (argc() < 2) return;
  const int32_t index = argInt(1);
  if (!validSoundIndex(index)) return;
  const int32_t player = CG_GetLocalPlayerEntityNum(lc);
  const bool withOwner = argc() > 2;
  const int32_t owner = argInt(2);
  const char* prefix = Dvar_GetStringByName("snd_announcerVoicePrefix");
  if (!prefix || !*prefix) {
    playAtPlayer(lc, CG_PickCachedSoundAlias(index, player), index, withOwner, owner);
    return;
  }
  // This pick serves just to learn the alias name that the prefix is put before.
  const SoundAlias* base = CG_PickCachedSoundAlias(index, player);
  const SoundAlias* alias = nullptr;
  if (base) {
    char name[256];
    // Prefix "xx" and alias "go" make "xx_go"; a name over 255 characters is cut. The base alias
    // is not used as a fallback: a null result still goes on to playAtPlayer, so the owner is
    // handled as for a sound that did not start.
    std::snprintf(name, sizeof(name), "%s_%s", prefix, SND_GetAliasName(base));
    alias = SND_PickSoundAliasByName(name, player);
  }
  playAtPlayer(lc, alias, index, withOwner, owner);
}

// "ls_stop" N.
void cmdLocalSoundStop(int32_t lc) {
  if (argc() != 2) return;
  CG_StopConfigSoundOnPlayer(lc, argInt(1));
}

}  // namespace

// The stop works by name, not by voice: index 5 reads configstring 3524, and the sounds of that
// name on the local player are stopped.
void CG_StopConfigSoundOnPlayer(int32_t lc, int32_t index) {
  if (!validSoundIndex(index)) return;
  SND_StopSoundsOnEnt(CG_GetLocalPlayerEntityNum(lc), CL_GetConfigstring(CS_SOUND_NAMES + index));
}

// The client number is unused; the entity number and the list's name select the sounds. A null
// list or a list without a name stops nothing.
void CG_StopEntitySounds(int32_t, int32_t entityNum, const SoundAliasList* list) {
  if (list && list->name) SND_StopSoundsOnEnt(entityNum, list->name);
}

// Stores no value: it stops the entity's sounds that belong to the index.
void CG_SetEntitySoundValue(int32_t, int32_t entityNum, int32_t soundIndex) {
  SND_StopSoundsOnEntByIndex(entityNum, soundIndex);
}

// The tracker of automatic fire sounds keeps no records yet; the sound
// system's voices of the entity are all stopped.
void CG_ClearEntitySounds(int32_t entityNum) { SND_StopAllSoundsOnEnt(entityNum); }

namespace {

// ---- the table of the other commands ------------------------------------------------------

void cmdFade(int32_t) { SND_FadeAllSounds(argFloat(1), argInt(2)); }
void cmdLevelFade(int32_t) { SND_FadeLevelSounds(argFloat(1), argInt(2)); }
// Takes exactly a bus number and a scale; with another count the bus keeps its timescale.
void cmdTime(int32_t) {
  if (argc() == 3) SND_SetBusTimescale(argInt(1), argFloat(2));
}
void cmdTimeReset(int32_t) { SND_ResetBusTimescales(); }
void cmdTrace(int32_t) {
  if (argc() < 2) return;
  uint32_t mask = 0;
  // Arguments from the second on are bit numbers: "snd_trace 7 0 3" passes 7 with mask 9. The & 31
  // keeps the shift within 32 bits, so 33 sets bit 1. Without bit numbers the mask is 0.
  for (int32_t i = 2; i < argc(); ++i) mask |= 1u << (uint32_t(argInt(i)) & 31u);
  SND_SetTraceMask(argInt(1), mask);
}
// The alias is looked up before anything is played, so an unknown name leaves the current music
// alone. The third argument is divided by 1000: "500" is passed as 0.5.
void cmdMusicPlay(int32_t lc) {
  if (argc() != 5) return;
  const SoundAlias* alias = SND_PickSoundAliasByName(arg(1), SND_ENTITY_NONE);
  if (!alias) return;
  SND_PlayMusic(lc, alias, argFloat(3) / 1000.0f, argInt(2), argInt(4), 1);
}
void cmdMusicStop(int32_t) {
  // The count selects the form: with a name, argument 1 still holds the number and the name comes
  // second.
  if (argc() == 3)
    SND_StopMusicByName(arg(2), argInt(1));
  else if (argc() == 2)
    SND_StopMusic(argInt(1));
}
void cmdFoley(int32_t lc) {
  if (argc() != 4) return;
  const int32_t entityNum = argInt(1);
  // The server's foley plays at its own level: no speed scaling.
  SND_PlayMovementSound(lc, entityNum, argInt(2), argInt(3), entityNum == CG_GetLocalPlayerEntityNum(lc), 0, true);
}
// Keeps its words in the table, so the dispatcher reports them as handled though nothing happens.
void cmdNothing(int32_t) {}
void cmdAddSubmix(int32_t) {
  // The count includes the command word, so the pairs start at argument 4: 4 words mean no pair, 6
  // mean one, and 5 are refused.
  const int32_t n = argc();
  if (n < 2) return;
  // After the fourth argument only (bus, value) pairs.
  if (n > 4 && (n - 4) % 2 != 0) return;
  const char* name = liveString(1);
  if (!name) return;
  // Left-out arguments become a blend of -1 and a volume of 1.
  const int32_t blend = n > 2 ? argInt(2) : -1;
  const float volume = n > 3 ? argFloat(3) : 1.0f;
  int32_t buses[MAX_SUBMIX_PAIRS];
  float values[MAX_SUBMIX_PAIRS];
  int32_t pairs = 0;
  // Stops at ten pairs, the size of both arrays, and drops the rest. With 8 words it reads
  // arguments 4 and 5, then 6 and 7.
  for (int32_t i = 4; i + 1 < n && pairs < MAX_SUBMIX_PAIRS; i += 2, ++pairs) {
    buses[pairs] = argInt(i);
    values[pairs] = argFloat(i + 1);
  }
  SND_AddSubmix(ScrString_FromText(name), blend, volume, pairs, buses, values);
}
void cmdClearSubmix(int32_t) {
  // The submix is named by a string number made anew from the live text, as in the other submix
  // commands, rather than by the server's raw number.
  if (const char* name = liveString(1)) SND_ClearSubmix(ScrString_FromText(name), argInt(2));
}
void cmdClearAllSubmixes(int32_t) { SND_ClearAllSubmixes(argInt(1)); }
// The last argument is raised to at least 1, so 0 or a negative value is passed as 1.
void cmdBlendSubmix(int32_t) {
  if (const char* name = liveString(1))
    SND_BlendSubmix(ScrString_FromText(name), argFloat(2), std::max(argInt(3), 1));
}
void cmdStickySubmix(int32_t) {
  if (const char* name = liveString(1)) SND_SetSubmixSticky(ScrString_FromText(name), true);
}
void cmdUnstickySubmix(int32_t) {
  if (const char* name = liveString(1)) SND_SetSubmixSticky(ScrString_FromText(name), false);
}
void cmdWeaponContext(int32_t lc) {
  // The index needs no check here: CG_DispatchSoundCommand has refused clients out of range before
  // a handler runs.
  if (argc() == 2) g_sound.weaponContext[lc] = argInt(1) != 0;
}
void cmdEnableContext(int32_t) {
  if (const char* name = liveString(1)) SND_EnableContext(name);
}
void cmdDisableContext(int32_t) { SND_DisableContext(); }
void cmdAddMuteDevice(int32_t) {
  if (argc() != 5) return;
  // Both distances are read as whole numbers and passed squared: "100" becomes 10000, and "2.5"
  // reads as 2 and becomes 4.
  const float inner = float(argInt(2));
  const float outer = float(argInt(3));
  SND_AddMuteDevice(argInt(1), inner * inner, outer * outer, argInt(4));
}
void cmdRemoveMuteDevice(int32_t) {
  if (argc() == 3) SND_RemoveMuteDevice(argInt(1) & 0xFFFF, argInt(2));
}
void cmdEq(int32_t) {
  if (argc() != 7) return;
  // The lookup just proves that the bus exists; the filter is set by bus name.
  if (SND_GetDspBusIndex(arg(1)) < 0) return;
  // Arguments 4, 5 and 6 go on in order, whereas CG_LoadFilterPreset passes table columns 5, 4 and
  // 6. A row's column 5 therefore matches argument 4 here.
  SND_SetEqFilter(arg(1), argInt(2), argInt(3), argFloat(4), argFloat(5), argFloat(6));
}
// With a bus name the slot is turned off on that bus; with the slot alone, on the buses together.
void cmdDeactivateEq(int32_t) {
  if (argc() == 3)
    SND_DisableEqSlot(arg(2), argInt(1));
  else if (argc() == 2)
    SND_DisableEqSlotAllBuses(argInt(1));
}
void cmdEqLerp(int32_t) { SND_SetEqLerp(argFloat(1)); }
void cmdPainEq(int32_t) {
  if (argc() != 2) return;
  if (argInt(1) != 0)
    SND_PainVisionEqOn();
  else
    SND_PainVisionEqOff();
}
void cmdOcclusion(int32_t) {
  if (argc() != 6) return;
  const int32_t bus = argInt(1);
  // The bus comes as a number here, not a name, so it is range-checked before the sound system
  // gets it.
  if (bus < 0 || bus >= SND_BUS_COUNT) return;
  SND_SetOcclusionFilter(bus, argFloat(2), argInt(3), argFloat(4), argFloat(5));
}
void cmdDeactivateOcclusion(int32_t) {
  if (argc() != 2) return;
  const int32_t bus = argInt(1);
  if (bus >= 0 && bus < SND_BUS_COUNT) SND_DisableOcclusion(bus);
}
void cmdDeactivateAllOcclusion(int32_t) {
  for (int32_t bus = 0; bus < SND_BUS_COUNT; ++bus) SND_DisableOcclusion(bus);
}
void cmdReverb(int32_t) {
  if (argc() != 6) return;
  const int32_t slot = argInt(1);
  if (slot < 0 || slot >= SND_REVERB_SLOTS) return;
  // The last argument is in seconds: "1.5" is passed as 1500 milliseconds.
  SND_SetEnvironment(slot, arg(2), argFloat(3), argFloat(4), argMsFromSeconds(5));
}
void cmdDeactivateReverb(int32_t) {
  if (argc() != 3) return;
  const int32_t slot = argInt(1);
  if (slot >= 0 && slot < SND_REVERB_SLOTS) SND_ClearEnvironment(slot, argMsFromSeconds(2));
}
void cmdSetVolMod(int32_t) {
  // Keeps the low 16 bits of the group number and turns the third argument from seconds into
  // milliseconds.
  if (argc() == 4) SND_SetVolModLevel(argInt(1) & 0xFFFF, argFloat(2), argMsFromSeconds(3));
}
// Listener commands name a local client in use: only client 0 plays.
bool listenerInUse(int32_t listener) { return listener == 0; }
void cmdEnableZoom(int32_t) {
  if (argc() != 4 || !listenerInUse(argInt(1))) return;
  // The clamp keeps the second argument above zero: 0 becomes 0.01 and 500 becomes 100.
  SND_EnableZoom(argInt(1), std::clamp(argFloat(2), 0.01f, 100.0f), argInt(3));
}
void cmdDisableZoom(int32_t) {
  if (argc() == 3 && listenerInUse(argInt(1))) SND_DisableZoom(argInt(1), argInt(2));
}
void cmdEnableFocus(int32_t) {
  if (argc() != 6 || !listenerInUse(argInt(1))) return;
  // The sound system takes degrees; the clamps are of the radian range.
  const float inner = std::clamp(argFloat(2) * kPi / 180.0f, 0.0f, kPi) * 180.0f / kPi;
  // In degrees the clamp runs from 0 to 180: 200 gives about 180 and -10 gives 0.
  const float outer = std::clamp(argFloat(3) * kPi / 180.0f, 0.0f, kPi) * 180.0f / kPi;
  SND_EnableFocus(argInt(1), inner, outer, std::clamp(argFloat(4), 0.0f, 1.0f), argInt(5));
}
void cmdDisableFocus(int32_t) {
  if (argc() == 3 && listenerInUse(argInt(1))) SND_DisableFocus(argInt(1), argInt(2));
}
void cmdWhizbyOffset(int32_t) {
  if (argc() == 2) SND_SetWhizbyOffset(std::max(0.0f, argFloat(1)));
}
void cmdWhizbyProbs(int32_t) {
  if (argc() != 4) return;
  // The weights are passed by address, so they need local storage; whatever the call leaves in
  // them is dropped.
  float weights[3] = {argFloat(1), argFloat(2), argFloat(3)};
  SND_SetWhizbyKindWeights(&weights[0], &weights[1], &weights[2]);
}
void cmdWhizbySpreads(int32_t) {
  if (argc() == 4) SND_SetWhizbyBandValues(argFloat(1), argFloat(2), argFloat(3));
}
void cmdWhizbyRadii(int32_t) {
  if (argc() == 4) SND_SetWhizbyRadii(argFloat(1), argFloat(2), argFloat(3));
}
void cmdSetAudioZone(int32_t lc) {
  if (argc() != 2 && argc() != 3) return;
  // Without a time the zone is set with 0.
  CG_SetAudioZone(lc, arg(1), argc() == 3 ? argFloat(2) : 0.0f, CG_AUDIO_ZONE_ALL_PARTS);
}
void cmdSetAudioZoneLerp(int32_t lc) {
  if (argc() == 4) CG_SetAudioZoneLerp(lc, arg(1), arg(2), argFloat(3), CG_AUDIO_ZONE_ALL_PARTS);
}
void cmdSetAudioZonePartial(int32_t lc) {
  // Argument 2 is the mask of the zone's parts to set, where the full commands pass
  // CG_AUDIO_ZONE_ALL_PARTS; the time is 0.
  if (argc() == 3) CG_SetAudioZone(lc, arg(1), 0.0f, uint32_t(argInt(2)));
}
void cmdClearAudioZone(int32_t lc) {
  if (argc() != 1 && argc() != 2) return;
  CG_ClearAudioZone(lc, argc() == 2 ? argFloat(1) : 0.0f);
}

// ---- the table presets ----------------------------------------------------------------------

void cmdEqTable(int32_t) {
  if (argc() != 4) return;
  const int32_t slot = argInt(3);
  // The slot is emptied first, so buses the new preset does not list keep no filter of the old
  // one. It stays empty if neither table has the preset.
  SND_DisableEqSlotAllBuses(slot);
  // The default table is tried when the named one has no row for the preset. A matching row counts
  // as found even if its bus is unknown, so such a preset does not fall back.
  if (!CG_LoadFilterPreset(arg(1), arg(2), slot)) CG_LoadFilterPreset(CG_DEFAULT_SOUND_TABLE, arg(2), slot);
}
void cmdOcclusionTable(int32_t) {
  if (argc() != 3) return;
  // Clears the buses before loading, since a preset's rows may cover just some of them.
  for (int32_t bus = 0; bus < SND_BUS_COUNT; ++bus) SND_DisableOcclusion(bus);
  if (!CG_LoadOcclusionPreset(arg(1), arg(2))) CG_LoadOcclusionPreset(CG_DEFAULT_SOUND_TABLE, arg(2));
}
void cmdReverbTable(int32_t) {
  if (argc() != 4) return;
  const int32_t slot = argInt(3);
  if (slot < 0 || slot >= SND_REVERB_SLOTS) return;
  // Nothing is cleared beforehand: when neither table has the preset, the slot keeps its
  // environment.
  if (!CG_LoadReverbPreset(arg(1), arg(2), slot)) CG_LoadReverbPreset(CG_DEFAULT_SOUND_TABLE, arg(2), slot);
}
void cmdTimescaleTable(int32_t) {
  if (argc() != 3) return;
  // Buses the preset leaves out return to the default timescale instead of keeping the last
  // preset's.
  SND_ResetBusTimescales();
  if (!CG_LoadTimescalePreset(arg(1), arg(2))) CG_LoadTimescalePreset(CG_DEFAULT_SOUND_TABLE, arg(2));
}
void cmdVolModTable(int32_t) {
  if (argc() > 4) return;
  // Groups go back to full level at once, before the preset's rows set theirs, so a group without
  // a row ends at 1.
  for (int32_t group = 0; group < SND_GetVolModCount(); ++group) SND_SetVolModLevel(group, 1.0f, 0);
  // -1 tells the loader to use the fade in each row's column 3; a third argument of 2 makes every
  // applied row use 2000 milliseconds.
  const float fade = argc() == 4 ? argFloat(3) : -1.0f;
  if (!CG_LoadMixPreset(arg(1), arg(2), fade)) CG_LoadMixPreset(CG_DEFAULT_SOUND_TABLE, arg(2), fade);
}
void cmdWhizbyTable(int32_t) {
  if (argc() != 3) return;
  // No reset comes first: an unknown preset leaves the whiz-by values unchanged.
  if (!CG_LoadWhizbyPreset(arg(1), arg(2))) CG_LoadWhizbyPreset(CG_DEFAULT_SOUND_TABLE, arg(2));
}

// Pairs a command word with its handler, which gets a client index already checked by the
// dispatcher and reads the arguments itself.
struct SoundWord {
  const char* word;
  void (*handler)(int32_t localClientNum);
};
// Searched from the top with an exact, case-sensitive match, so "eqLerp" needs its capital. A new
// command needs a row here to be reached, and of two rows with one word the first would win.
constexpr SoundWord SOUND_WORDS[] = {
    {"eqtable", cmdEqTable},
    {"occlusiontable", cmdOcclusionTable},
    {"reverbtable", cmdReverbTable},
    {"timescaletable", cmdTimescaleTable},
    {"volmodtable", cmdVolModTable},
    {"whizbytable", cmdWhizbyTable},
    {"s", cmdSound},
    {"as", cmdAnnouncerSound},
    {"ls", CG_ServerLocalSound},
    {"ls_stop", cmdLocalSoundStop},
    {"checksound", cmdCheckSound},
    {"snd_fade", cmdFade},
    {"level_snd_fade", cmdLevelFade},
    {"snd_time", cmdTime},
    {"snd_trace", cmdTrace},
    {"snd_timereset", cmdTimeReset},
    {"mu_play", cmdMusicPlay},
    {"mu_stop", cmdMusicStop},
    {"foley", cmdFoley},
    {"playdamb", cmdNothing},
    {"stopdamb", cmdNothing},
    {"addsubmix", cmdAddSubmix},
    {"clearsubmix", cmdClearSubmix},
    {"clearallsubmixes", cmdClearAllSubmixes},
    {"blendsubmix", cmdBlendSubmix},
    {"makestickysubmix", cmdStickySubmix},
    {"makeunstickysubmix", cmdUnstickySubmix},
    {"cwepctxt", cmdWeaponContext},
    {"enablecontext", cmdEnableContext},
    {"disablecontext", cmdDisableContext},
    {"addmutedevice", cmdAddMuteDevice},
    {"removemutedevice", cmdRemoveMuteDevice},
    {"eq", cmdEq},
    {"eqbands", cmdEq},
    {"deactivateeq", cmdDeactivateEq},
    {"eqLerp", cmdEqLerp},
    {"painvisioneq", cmdPainEq},
    {"occlusion", cmdOcclusion},
    {"deactocc", cmdDeactivateOcclusion},
    {"deactallocc", cmdDeactivateAllOcclusion},
    {"reverb", cmdReverb},
    {"deactivatereverb", cmdDeactivateReverb},
    {"setvolmod", cmdSetVolMod},
    {"enablezoom", cmdEnableZoom},
    {"disablezoom", cmdDisableZoom},
    {"enablefocus", cmdEnableFocus},
    {"disablefocus", cmdDisableFocus},
    {"whizbyoffset", cmdWhizbyOffset},
    {"whizbyprobs", cmdWhizbyProbs},
    {"whizbyspreads", cmdWhizbySpreads},
    {"whizbyradii", cmdWhizbyRadii},
    {"setctaudzone", cmdSetAudioZone},
    {"setctaudzonelerp", cmdSetAudioZoneLerp},
    {"setctaudzonepartial", cmdSetAudioZonePartial},
    {"clrctaudzone", cmdClearAudioZone},
};

// ---- the sound system's questions ---------------------------------------------------------

// The sound listener follows the view of local client 0.
bool CG_GetSoundListenerView(int32_t localClientNum, float* origin, float (*axis)[3], float* velocity) {
  CgViewRecord view{};
  // Without a view record the outputs stay untouched, so the caller must test the result before
  // using them.
  if (!CG_GetViewRecord(localClientNum, &view)) return false;
  std::memcpy(origin, view.origin, sizeof(view.origin));
  std::memcpy(axis, view.axis, sizeof(view.axis));
  std::memcpy(velocity, view.velocity, sizeof(view.velocity));
  return true;
}

bool CG_GetSoundOcclusionStart(int32_t localClientNum, float* out) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!ps) return false;
  std::memcpy(out, ps->origin, sizeof(ps->origin));
  // Occlusion is measured from the predicted eye, not the feet: an origin at height 100 with a
  // view height of 60 starts at 160.
  out[2] += ps->viewHeightCurrent;
  return true;
}

bool CG_SoundOcclusionBlocked(int32_t, const float* start, const float* end, int32_t skipEntity, uint32_t contentMask,
                              bool pointTrace) {
  TraceResult result{};
  // Starts as a clear path; a hit shows as a fraction below 1, such as 0.4 for something met 40
  // percent of the way. The two traces take the skipped entity and the mask in opposite order.
  result.fraction = 1.0f;
  if (pointTrace)
    CG_PointTrace(&result, start, end, skipEntity, contentMask);
  else
    CG_EffectTrace(&result, start, end, nullptr, nullptr, contentMask, skipEntity);
  return result.fraction < 1.0f;
}

int32_t CG_GetSoundEntityType(int32_t localClientNum, int32_t entityNum) {
  const ClientEntity* cent = CG_GetEntity(localClientNum, entityNum);
  // -1 stands for an entity that is not there; otherwise the type comes from nextState.
  return cent ? cent->nextState.eType : -1;
}

void sendSoundLength(int32_t owner, int32_t soundIndex, bool always, int32_t side) {
  CG_SendSoundLengthCommand(owner, soundIndex, always ? 1 : 0, side);
}

// The sound system's submix and context assets by name: a name only a
// default stands for names none.
const SoundSubmix* findSoundSubmix(const char* name) {
  if (!name || !name[0] || DB_IsAssetDefault(ASSET_TYPE_SOUNDSUBMIX, name)) return nullptr;
  return static_cast<const SoundSubmix*>(DB_FindAssetHeader(ASSET_TYPE_SOUNDSUBMIX, name, false).data);
}
const SndContext* findSoundContext(const char* name) {
  if (!name || !name[0] || DB_IsAssetDefault(ASSET_TYPE_SNDCONTEXT, name)) return nullptr;
  return static_cast<const SndContext*>(DB_FindAssetHeader(ASSET_TYPE_SNDCONTEXT, name, false).data);
}

// What the sound system may ask of the client game. The table is static, so the address given in
// CG_InstallSoundHooks stays valid while the program runs.
const SndClientGameHooks SOUND_HOOKS = {
    .getSoundContextAtPoint = CG_GetSoundContextAtPoint,
    .isSoundTableSectionName = CG_IsSoundTableSectionName,
    .voiceNotice = sendSoundLength,
    .showSubtitle = CG_ShowSoundSubtitle,
    .entityNotice = CG_TurretSoundModifier,
    .pointTrace = CG_PointTrace,
    .mantleSoundAlias = CG_GetMantleTimingAlias,
    .mantleSoundDelay = CG_GetMantleTimingTime,
    .playSoundAliasByNameScaled = CG_PlaySoundAliasByNameScaled,
    .stopSoundAliasOnEntity = CG_FadeOutEntitySound,
    .isLocalPlayerEntity = CG_IsLocalPlayerEntity,
    .isEntityBoostMode = [](int32_t localClientNum, int32_t entityNum) {
      // The sound system knows entities by number and CG_IsEntityBoostMode takes the entity
      // itself, so the lambda looks it up between them.
      return CG_IsEntityBoostMode(CG_GetEntity(localClientNum, entityNum));
    },
    .entityOriginAndAxis = CG_GetEntityOriginAndAxis,
    .listenerView = CG_GetSoundListenerView,
    .occlusionStart = CG_GetSoundOcclusionStart,
    .entityType = CG_GetSoundEntityType,
    .occlusionBlocked = CG_SoundOcclusionBlocked,
    .findSubmix = findSoundSubmix,
    .findContext = findSoundContext,
};

}  // namespace

// True means the word is a sound command, not that it had an effect: a handler that refuses its
// arguments still gives true. The range check here protects the per-client arrays the handlers
// index.
bool CG_DispatchSoundCommand(int32_t localClientNum, const char* word) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS || !word) return false;
  for (const SoundWord& w : SOUND_WORDS) {
    if (std::strcmp(w.word, word) != 0) continue;
    w.handler(localClientNum);
    return true;
  }
  return false;
}

void CG_SetSoundNoticeHooks(const CgSoundNoticeHooks* hooks) {
  // Copies the struct, so the caller need not keep it. Null empties the hooks, which also stops
  // the notices.
  g_sound.hooks = hooks ? *hooks : CgSoundNoticeHooks{};
}

namespace {
// The lambda hands out g_sound.hooks itself, the struct CG_SetSoundNoticeHooks overwrites and
// CG_SendSoundNotice reads.
const HookRecordRegistration CG_SOUND_NOTICE_HOOKS_RECORD{
    "CgSoundNoticeHooks", [] { return hookRecord(&g_sound.hooks); },
    HOOK_MEMBERS(CgSoundNoticeHooks,
                 HOOK_NEEDED(sendClientCommand),
                 HOOK_NEEDED(coopSession),
                 HOOK_NEEDED(coopHosting))};
}  // namespace

void CG_SendSoundNotice(int32_t owner, int32_t soundIndex, bool always, int32_t side) {
  // In co-op both machines can reach this point for one sound, so the side picks the one that
  // reports. The override skips the choice.
  if (coopSession() && !always) {
    // Without the hook this machine counts as the guest, so side 0 is dropped here and side 1 is
    // sent.
    const bool hosting = g_sound.hooks.coopHosting && g_sound.hooks.coopHosting();
    // Side 0 is the host's notice, side 1 the guest's; others go nowhere.
    if (!((side == 0 && hosting) || (side == 1 && !hosting))) return;
  }
  if (!g_sound.hooks.sendClientCommand) return;
  // Two numbers of 11 characters make at most 26 characters with the word and spaces, so the text
  // fits.
  char text[64];
  std::snprintf(text, sizeof(text), "sl %i %i", owner, soundIndex);
  g_sound.hooks.sendClientCommand(0, text);
}

// The value comes back unchanged on every path; the work is the side effect on turrets. The entity
// number is the high 16 bits: 0x00050000 names entity 5, and the low half is ignored.
int32_t CG_TurretSoundModifier(int32_t value, uint32_t packedEntity) {
  const int32_t entityNum = int32_t(packedEntity >> 16);
  if (entityNum >= int32_t(MAX_GENTITIES)) return value;
  ClientEntity* cent = CG_GetEntity(0, entityNum);
  // The entity is looked up for local client 0, and one that is missing or no turret is left
  // alone.
  if (cent && CG_GetEntityType(0, entityNum) == CG_ET_TURRET) CG_DelayWeaponSpinSounds(cent, value);
  return value;
}

void CG_ShowSoundSubtitle(int32_t msec, const SoundAlias* alias) {
  // A length of 0, a missing alias or an empty subtitle text shows nothing.
  if (msec == 0 || !alias) return;
  const char* text = SND_GetAliasText(alias, snd_alias::SUBTITLE);
  if (!text || !*text) return;
  CG_ShowSubtitle(msec, text);
}

// Also clears the weapon context flags, so a value set before does not carry over; the server must
// send "cwepctxt" again.
void CG_InstallSoundHooks() {
  SND_SetClientGameHooks(&SOUND_HOOKS);
  for (bool& w : g_sound.weaponContext) w = false;
}

void CG_RemoveSoundHooks() {
  // Takes the table away from the sound system; the notice hooks stay set.
  SND_SetClientGameHooks(nullptr);
  for (bool& w : g_sound.weaponContext) w = false;
}

bool CG_GetWeaponSoundContext(int32_t localClientNum) {
  // The range is tested before the array is read, so an unknown client gives false.
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS && g_sound.weaponContext[localClientNum];
}
