// The client game's start, restart, shutdown and its configstring and sound
// caches.
#include "cgame/cg_start.h"
#include "cgame/cg_predict.h"
#include "cgame/hud/cg_fire_sounds.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_rumble.h"
#include "cgame/hud/cg_small_services.h"
#include "cgame/cg_beam_impacts.h"
#include "cgame/cg_cinematic_hooks.h"
#include "cgame/cg_game_message_hooks.h"
#include "cgame/cg_dynent_render.h"
#include "cgame/cg_physics_hooks.h"
#include "cgame/cg_riotshield.h"
#include "cgame/cg_weapon_extras.h"
#include "cgame/cg_weapon_select.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "anim/dobj_ik.h"
#include "bgame/bg_exposure.h"
#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_weapon_modules.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_configstrings.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_glass.h"
#include "cgame/cg_impact_burst.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_init.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_media.h"
#include "cgame/cg_motiontracker.h"
#include "cgame/cg_nightvision.h"
#include "cgame/cg_offhand.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_sound_sets.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_start_services.h"
#include "cgame/cg_vision.h"
#include "cgame/cg_reactive_motion.h"
#include "cgame/cg_water.h"
#include "cgame/cg_world.h"
#include "cgame/cg_zoneart.h"
#include "cgame/cg_weapon_names.h"
#include "core/com_weapondefs.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/text/info_string.h"
#include "database/db_lookup.h"
#include "effects/fx_public.h"
#include "game/builtins/gscr_sp.h"
#include "online/live_public.h"
#include "physics/engine/phys_world.h"
#include "platform/win/sys_threads.h"
#include "cgame/cg_primary_lights.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "sound/frontend/snd_music.h"
#include "sound/snd_public.h"

namespace {

// Holds the client's single configstring table, the sound and submix pointers looked up from it,
// and the server time, and runs the steps the local server drives: map start, restart, first
// snapshots and shutdown. Text enters through the configstring setters. The cache functions then
// turn a name into an asset pointer that is read back by index. Setting a configstring does not
// refresh its cache entry, so the matching cache function has to run after it. The table and
// caches are shared by all local clients, and of this state only the server time and the step
// observer are atomic.
struct ClientGameStart {
  ScrString configstrings[CG_MAX_CONFIGSTRINGS];
  const SoundAliasList* sounds[CG_SOUND_CACHE_SIZE];
  const SoundSubmix* submixes[CG_SUBMIX_CACHE_SIZE];
  // Written by the server thread's configstring hand-over, read by the
  // main thread's server commands.
  std::atomic<int32_t> serverTime;
};
ClientGameStart start;
// The caller's record is kept by pointer, not copied, so it must stay alive until it is replaced
// or set to null.
const CgShellHooks* shell;
std::atomic<CgStepObserver> stepObserver{nullptr};

constexpr int32_t NO_ENTITY = 3999;
// The owner mark of the client game's weapon definitions.
constexpr int32_t WEAPON_DEF_OWNER_CLIENT = 2;

// A missing hook counts as not connected, so the steps that ask this skip their client work when
// no client shell is installed.
bool connected(int32_t localClientNum) {
  const CgClientHooks& h = CG_GetClientHooks();
  return h.localClientConnected && h.localClientConnected(localClientNum);
}

// Calls one shell hook chosen by member pointer. It does nothing when no record is installed or
// that member is empty, so callers need no test of their own.
template <typename F, typename... A>
void callShell(F CgShellHooks::*member, A... args) {
  if (shell && shell->*member) (shell->*member)(args...);
}

void resetGameMessageWindows(int32_t localClientNum) {
  if (const auto reset = CG_GetGameMessageHooks()->resetWindows) reset(localClientNum);
}

// The index must already be in range. The new text is interned before the old reference is
// dropped, so storing the same text again cannot free the string in between. Null text is stored
// as the empty string.
void setHandle(int32_t index, const char* text) {
  ScrString& slot = start.configstrings[index];
  const ScrString next = ScrString_InternWithType(text ? text : "", 0, CG_CONFIGSTRING_STRING_TYPE);
  if (slot) ScrString_RemoveRefToString(slot);
  slot = next;
}

}  // namespace

void CG_SetShellHooks(const CgShellHooks* hooks) { shell = hooks; }

void CG_SetStepObserver(CgStepObserver observer) { stepObserver.store(observer); }

namespace {
// The lambda reads the pointer when it is called, so it reports the hooks installed at that
// moment, not those present when the registration was built.
const HookRecordRegistration CG_SHELL_HOOKS_RECORD{
    "CgShellHooks", [] { return hookRecord(shell); },
    HOOK_MEMBERS(CgShellHooks,
                 HOOK_NEEDED(markStarted),
                 HOOK_NEEDED(destroyPlayerBodies))};
const HookRecordRegistration CG_SET_STEP_OBSERVER_RECORD{
    "CG_SetStepObserver", [] {
      // The record is handed out by address, so the loaded value must outlive the lambda's return.
      // Being per thread, the copy is not overwritten by a call on another thread.
      static thread_local decltype(stepObserver.load()) now;
      now = stepObserver.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(stepObserver.load()), observer, HOOK_USE_SEAM)};
}  // namespace

void CG_NotifyStep(const char* step) {
  // Loaded once into a local, so an observer removed by another thread between the test and the
  // call cannot lead to a call through null.
  if (const CgStepObserver observer = stepObserver.load()) observer(step);
}

// ---- configstrings -------------------------------------------------------------

const char* CL_GetConfigstring(int32_t index) {
  // Never returns null: a bad index, an empty slot and a handle without text all read as the empty
  // string. The text belongs to the string table, so use it before the slot is set again.
  if (index < 0 || index >= CG_MAX_CONFIGSTRINGS || !start.configstrings[index]) return "";
  const char* text = ScrString_GetText(start.configstrings[index]);
  return text ? text : "";
}

void CG_SetConfigstring(int32_t index, const char* text) {
  if (index < 0 || index >= CG_MAX_CONFIGSTRINGS) return;
  setHandle(index, text);
}

ScrString CG_GetConfigstringHandle(int32_t index) {
  // The handle is lent without a new reference. 0 means either an empty slot or an index outside
  // the table.
  return index >= 0 && index < CG_MAX_CONFIGSTRINGS ? start.configstrings[index] : 0;
}

void CG_SetConfigstringHandle(int32_t index, ScrString handle) {
  if (index < 0 || index >= CG_MAX_CONFIGSTRINGS) return;
  ScrString& slot = start.configstrings[index];
  // The new reference is taken before the old one is dropped; otherwise handing a slot its own
  // handle could free the string it is about to keep.
  if (handle) ScrString_AddRef(handle);
  if (slot) ScrString_RemoveRefToString(slot);
  slot = handle;
}

void CG_ClearConfigstrings() {
  // Slots are refilled with the interned empty string, so the table still holds references
  // afterwards. CG_ReleaseConfigstrings is the one that leaves handles of 0.
  for (int32_t i = 0; i < CG_MAX_CONFIGSTRINGS; ++i) setHandle(i, "");
}

void CG_ReleaseConfigstrings() {
  for (ScrString& slot : start.configstrings) {
    if (slot) ScrString_RemoveRefToString(slot);
    // Zeroing the slot makes a second release harmless and lets CL_GetConfigstring go on answering
    // with the empty string.
    slot = 0;
  }
}

// ---- caches --------------------------------------------------------------------

void CG_CacheSoundConfigstring(int32_t index) {
  if (index < 0 || index >= CG_SOUND_CACHE_SIZE) return;
  // Cache entry 5 belongs to configstring 3519 + 5 = 3524. The last entry, 511, belongs to 4030,
  // just below the first submix string at 4031.
  const char* name = CL_GetConfigstring(CS_SOUNDS + index);
  const auto* list =
      name[0] ? static_cast<const SoundAliasList*>(DB_FindAssetHeader(ASSET_TYPE_SOUND, name, false).data) : nullptr;
  // A list without aliases is stored as null, so readers need only a null test. The entry is
  // written in every case, so a name that no longer resolves also removes the old pointer.
  start.sounds[index] = list && list->count > 0 ? list : nullptr;
}

void CG_CacheSubmixConfigstring(int32_t index) {
  if (index < 0 || index >= CG_SUBMIX_CACHE_SIZE) return;
  const char* name = CL_GetConfigstring(CS_SUBMIXES + index);
  const SoundSubmix* submix = nullptr;
  // A submix the database has only as its default counts as none, and the entry becomes null.
  if (name[0] && !DB_IsAssetDefault(ASSET_TYPE_SOUNDSUBMIX, name))
    submix = static_cast<const SoundSubmix*>(DB_FindAssetHeader(ASSET_TYPE_SOUNDSUBMIX, name, false).data);
  start.submixes[index] = submix;
}

// Only the pointers are dropped; the sound assets themselves are not released here.
void CG_ClearSoundCache() { std::fill(std::begin(start.sounds), std::end(start.sounds), nullptr); }

void CG_ClearSubmixCache() { std::fill(std::begin(start.submixes), std::end(start.submixes), nullptr); }

const SoundAliasList* CG_GetCachedSound(int32_t index) {
  return index >= 0 && index < CG_SOUND_CACHE_SIZE ? start.sounds[index] : nullptr;
}

const SoundSubmix* CG_GetCachedSubmix(int32_t index) {
  return index >= 0 && index < CG_SUBMIX_CACHE_SIZE ? start.submixes[index] : nullptr;
}

const SoundAlias* CG_PickSoundAlias(const SoundAliasList* list, int32_t selector) {
  return list ? SND_PickSoundAlias(list, selector) : nullptr;
}

const SoundAlias* CG_PickCachedSoundAlias(int32_t index, int32_t selector) {
  // A bad index, an unfilled entry and a null list all pass through as null, so the index needs no
  // check beforehand.
  return CG_PickSoundAlias(CG_GetCachedSound(index), selector);
}

// ---- music ---------------------------------------------------------------------

void CG_ApplyMusicTrack(int32_t localClientNum, int32_t configstringIndex) {
  const char* info = CL_GetConfigstring(configstringIndex);
  // An empty track string leaves the current music playing; stopping it takes a string that is not
  // empty.
  if (!info[0]) return;
  const int32_t fade = std::max(0, std::atoi(Info_ValueForKey(info, "t")));
  // Thousandths to a fraction: "750" gives 0.75, "1500" is held to 1.0 and "-5" to 0.0.
  const float volume = std::clamp(float(std::atoi(Info_ValueForKey(info, "v"))) * 0.001f, 0.0f, 1.0f);
  const int32_t extra = std::atoi(Info_ValueForKey(info, "e"));
  const int32_t stop = std::atoi(Info_ValueForKey(info, "s"));
  char name[MAX_INFO_PARSE_TOKEN];
  std::snprintf(name, sizeof(name), "%s", Info_ValueForKey(info, "n"));
  // Without a name the string means stop the music, and only the fade time is used.
  if (!name[0]) {
    SND_StopMusic(fade);
    return;
  }
  // With a name, a nonzero stop flag ends just the music of that name. Volume and the extra value
  // play no part.
  if (stop != 0) {
    SND_StopMusicByName(name, fade);
    return;
  }
  const SoundAlias* alias = SND_PickSoundAliasByName(name, NO_ENTITY);
  // The music starts with the render thread's screen updates let go.
  const int32_t held = R_PopAllRenderThreadUpdates();
  SND_PlayMusic(localClientNum, alias, volume, fade, 1, extra);
  // Pushes back the same count that was popped, so the nesting is as before. A return added
  // between the two calls would leave the updates unbalanced.
  R_PushRenderThreadUpdates(held);
}

void CG_UpdateMusicTracks(int32_t localClientNum) {
  // The order matters: both strings act on the same music player, so a second string without a
  // name stops what the first has just started.
  CG_ApplyMusicTrack(localClientNum, CS_MUSIC_TRACK_FIRST);
  CG_ApplyMusicTrack(localClientNum, CS_MUSIC_TRACK_SECOND);
}

// ---- the server's steps ----------------------------------------------------------

void CG_InitSharedCode(int32_t) {
  BG_InstallWeaponModules();
  BG_InstallDatabaseHooks();
  BG_SetPmoveHandler(PMOVE_HANDLER_CLIENT, CG_GetPmoveHandler());
  // The grenade indicator's exposure samples use the client's line trace.
  BG_SetExposureLineTrace([](const float* from, const float* to, uint16_t ignore, int32_t contentsMask) {
    TraceResult r;
    CG_TraceLine(&r, from, to, ignore, static_cast<uint32_t>(contentsMask));
    // Only the fraction goes back, the share of the line covered before a hit: 0.25 on a line of
    // 400 units means it was blocked after 100.
    return r.fraction;
  });
  CG_ResetImpactBursts();
  CG_ResetBulletImpacts();
  // The step's own client number is unnamed and unused, so the view weapon is reset for client 0
  // whichever client is passed.
  CG_ResetViewWeapon(0);
  CG_ResetWeaponSelect();
  CG_ResetHoldBreath();
  CG_ResetShieldImpacts();
  CG_ResetBeamImpacts();
  // The game's script sets the repeated impact effect's settings here.
  GScr_SetRepeatEffectSetter(CG_SetImpactBurstSettings);
  CG_InstallRendererHooks();
  CG_InstallDynEntRenderHooks();
  CG_InstallAnimHooks();
  CG_InstallPhysicsHooks();
}

void CG_StartMap(int32_t localClientNum) {
  CG_NotifyStep("CG_StartMap");
  SND_ClearPendingRestore();
  Live_SetMissionPresence(Dvar_GetStringByName("mapname"));
  const dvar* credits = Dvar_FindVar("ui_play_credits");
  // The dvar may not be registered, so the pointer is tested first. Only the value 1 counts as
  // playing the credits.
  if (credits && credits->current.integer == 1) CG_StartCreditsPresence();
  callShell(&CgShellHooks::markStarted, localClientNum);
  CG_InitSharedCode(localClientNum);
  CG_ResetLevelState(localClientNum);
  // The renderer's links of the last map's entities go: a box link keeps
  // its box's address, which the last map owned.
  R_ResetLocalClientLinks(localClientNum);
  CG_InitCollisionWorld(localClientNum);
  CG_ResetReactiveMotion(localClientNum);
  CG_ClearZoneArt(localClientNum);
  CG_ResetNightVision(localClientNum);
  CG_InitMedia(localClientNum);
  CG_StartMapVision(localClientNum, Dvar_GetStringByName("mapname"));
  CG_ResetWaterSurface(localClientNum);
  CG_InitTimedSounds();
  CG_ResetSmallServices(localClientNum);
  resetGameMessageWindows(localClientNum);
}

void CG_ResetForMapRestart(int32_t localClientNum) {
  CG_NotifyStep("CG_ResetForMapRestart");
  SND_ResetBusTimescales();
  if (const auto stop = CG_GetCinematicHooks()->stopPlayback) stop();
  // The caches are emptied together with the configstrings, so no index keeps a sound or submix
  // whose name has gone from the table.
  CG_ClearSoundCache();
  CG_ClearSubmixCache();
  CG_ClearConfigstrings();
  resetGameMessageWindows(localClientNum);
  R_ResetFogSlots(localClientNum);
  CG_ShutdownGlass(localClientNum);
  // The argument is a bit mask of clients, not a client number: client 0 gives 1, client 1 gives
  // 2.
  CG_FreeEntityRagdolls(1u << localClientNum);
  CG_ResetClientDynamics(localClientNum);
  CG_StartGameState(localClientNum, true);
  CG_StartMapVision(localClientNum, Dvar_GetStringByName("mapname"));
  CG_ResetWaterSurface(localClientNum);
  CG_ParseWorldConfigstring2(localClientNum);
  CG_ParseWorldConfigstring5(localClientNum);
  CG_ParseWorldConfigstring4(localClientNum);
  CG_ParseWorldConfigstring6(localClientNum);
  CG_ParseWorldConfigstring7(localClientNum);
}

void CG_ResetAimAssistFromPlayer(int32_t localClientNum) {
  CG_NotifyStep("CG_ResetAimAssistFromPlayer");
  // The observer has already been told, so the step is reported even when there is no connected
  // client to reset.
  if (!connected(localClientNum)) return;
  if (ClientGameState* cgs = CG_GetClientGameState(localClientNum))
    AimAssist_Reset(localClientNum, &cgs->predictedPlayerState);
}

void CG_MapStartSnapshots(int32_t localClientNum) {
  CG_NotifyStep("CG_MapStartSnapshots");
  CG_StartMapSnapshots(localClientNum);
}

void CG_SetTimeFromServer(int32_t serverTime) {
  // Stored before the thread test, so a call from the server's thread still updates what
  // CG_GetServerTime answers.
  start.serverTime.store(serverTime);
  // The local server hands its configstrings over on its own thread, while
  // the main thread runs the client-game frame on the state's times; that
  // frame takes the server time at its start anyway, so only a call on the
  // main thread sets them here.
  if (!Sys_IsMainThread() || !connected(0)) return;
  if (ClientGameState* cgs = CG_GetClientGameState(0)) {
    // Both times get the same value, so no time has passed between them: with server time 5000 the
    // difference is 0, not a jump from the previous time.
    cgs->oldTime = serverTime;
    CG_SetClientGameTime(0, serverTime);
  }
}

int32_t CG_GetServerTime() { return start.serverTime.load(); }

void CG_Shutdown(int32_t localClientNum) {
  CG_NotifyStep("CG_Shutdown");
  R_SetFrameStatsRecord(nullptr);
  SND_FadeAllSounds(1.0f, 0);
  // Asked once and reused, so the rumble stop and the later HUD and view-model cleanup act on the
  // same answer.
  const bool isConnected = connected(localClientNum);
  if (isConnected) CG_StopControllerRumble(localClientNum);
  // The workers must finish before the ragdolls and the collision world below are taken down, as
  // queued work may still use them. Without an initialised physics engine there is nothing to wait
  // for.
  if (Phys_IsInitialized()) Phys_WaitForWorkerCmds();
  CG_FreeEntityRagdolls(1u << localClientNum);
  if (isConnected) {
    CG_CloseHudInterface(localClientNum);
    CG_FreeViewModels(localClientNum);
  }
  // Clears by owner mark, so the call names only the client game's weapon definitions.
  Com_ClearWeaponDefOwner(WEAPON_DEF_OWNER_CLIENT);
  CG_ShutdownGlass(localClientNum);
  CG_ShutdownCollisionWorld(localClientNum);
  // Running effects are ended while their system still exists, and only then is the system shut
  // down.
  FX_KillAllEffects(localClientNum);
  FX_ShutdownSystem(localClientNum);
  DynEnt_ShutdownClient(localClientNum);
  callShell(&CgShellHooks::destroyPlayerBodies, localClientNum);
  CG_ResetCustomAttachments(localClientNum);
  CG_ResetWorldSettings(localClientNum);
  CG_MotionTrackerReset();
  // The same call CG_StartMap makes, used here to put the timed sounds back to their starting
  // state.
  CG_InitTimedSounds();
  CG_ResetSmallServices(localClientNum);
  CG_ClearHudState(localClientNum);
  CG_ResetOffhandHud(localClientNum);
  CG_ClearMedia();
  CG_ClearInitState();
  CG_ClearScenePrimaryLights();
  // The sound record and its sets name the level's sound aliases.
  CG_ClearSoundMedia();
}

const CgShellHooks* CG_GetShellHooks() { return shell; }
