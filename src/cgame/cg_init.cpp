// The client game's initialisation at map start, the HUD menus, the
// briefing refresh and the player queries.
#include "cgame/cg_init.h"
#include "cgame/cg_weapon_select.h"
#include "cgame/cg_actionslots.h"

#include <atomic>
#include <cstring>
#include <iterator>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_configstrings.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_game_message_hooks.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_init_services.h"
#include "cgame/cg_lasers.h"
#include "cgame/cg_lens.h"
#include "cgame/cg_media.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_servercmds_services.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_unlocks.h"
#include "cgame/cg_vehicle_hooks.h"
#include "cgame/cg_zoneart.h"
#include "cgame/cg_weapon_names.h"
#include "cgame/hud/cg_hud.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "database/db_lookup.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "cgame/cg_primary_lights.h"
#include "renderer/r_public.h"

namespace {

constexpr uint32_t BRIEFING_REFRESH_MS = 100;
constexpr int32_t CS_SOUND_FIRST = CS_SOUNDS;
constexpr int32_t CS_SOUND_COUNT = 4030 - 3519 + 1;
constexpr int32_t CS_SUBMIX_COUNT = 4094 - 4031 + 1;
// These two ends are both included as well, so step 13 of CG_InitMedia loads 32 script menu
// strings, 5135 to 5166.
constexpr int32_t CS_SCRIPT_MENU_FIRST = 5135;
constexpr int32_t CS_SCRIPT_MENU_LAST = 5166;
constexpr int32_t CS_PRESENCE = 5375;
constexpr int32_t CONNECTION_ACTIVE = 6;
constexpr int32_t CONNECTION_LOADING = 4;
constexpr int32_t HUD_MATERIAL_TRACK = 7;
// The loops of step 14 run to the cache sizes while reading configstrings. If a size and its range
// drifted apart, a loop would stop short or read strings beyond its own block.
static_assert(CS_SOUND_COUNT == CG_SOUND_CACHE_SIZE && CS_SUBMIX_COUNT == CG_SUBMIX_CACHE_SIZE);

// The team number is the index, so the order of the names must follow the numbering.
constexpr const char* TEAM_NAMES[] = {"TEAM_BAD", "TEAM_AXIS", "TEAM_ALLIES", "TEAM_THREE", "TEAM_NEUTRAL",
                                      "TEAM_DEAD"};
constexpr const char* HUD_MENU_LISTS[] = {"ui/hud.txt", "ui/patch_hud.txt"};

// What the initialisation keeps of its own: the viewport, the HUD's basic
// materials and fonts, the compass size, the view's start values and the
// briefing's last refresh.
struct ClientGameInit {
  float viewportOrigin[2];
  float viewportScale;
  int32_t screenWidth;
  int32_t screenHeight;
  float screenAspect;
  uint8_t block[256];
  const Material* white;
  const Material* friendlyFire;
  Font* smallDevFont;
  Font* bigDevFont;
  const Material* dpadArrow;
  const Material* locationSelectorArrow;
  const Material* fofBoxSelf;
  float compassWidth;
  float compassHeight;
  int32_t vehicleReticleState;
  float viewFields[4];
  float blendScale;
  float timeStep;
  bool briefingShown;
  uint32_t lastBriefing;
};
// One record serves all local clients: a later CG_InitMedia or CG_LoadHudMenus call for another
// client writes over the same fields.
ClientGameInit init;

// Without the hook a client counts as not connected, and CG_InitMedia then leaves out its
// per-client steps.
bool connected(int32_t localClientNum) {
  const CgClientHooks& h = CG_GetClientHooks();
  return h.localClientConnected && h.localClientConnected(localClientNum);
}

// A missing hook gives 0, which lies below both CONNECTION_LOADING and CONNECTION_ACTIVE, so the
// queries below take their early answers.
int32_t connectionState(int32_t localClientNum) {
  const auto state = CG_GetClientHooks().connectionState;
  return state ? state(localClientNum) : 0;
}

std::atomic<CgInitStepObserver> stepObserver{nullptr};

// The pointer is loaded once, so the null test and the call see the same observer even if another
// thread swaps it in between. CG_InitMedia calls this ahead of each stage and outside its
// connection tests, so an observer gets 1 to 19 in order for unconnected clients too.
void step(int32_t n) {
  if (const CgInitStepObserver observer = stepObserver.load()) observer(n);
}

const Material* hudMaterial(const char* name) { return R_RegisterMaterial(name, HUD_MATERIAL_TRACK); }

void loadMenuList(int32_t localClientNum, const char* name) {
  const CgMenuHooks& menus = CG_GetMenuHooks();
  const auto* list = static_cast<const MenuFile*>(DB_FindAssetHeader(ASSET_TYPE_MENUFILE, name, false).data);
  // A list that isn't found is skipped without an error, before the render thread updates are
  // touched, so this return needs no matching push.
  if (!list) return;
  if (menus.addMenuList) menus.addMenuList(localClientNum, list);
  // The menus' on-open scripts may draw: the render thread stays out.
  const int32_t held = R_PopAllRenderThreadUpdates();
  for (int32_t i = 0; list->menus && i < list->menuCount; ++i)
    if (list->menus[i] && menus.openContextMenu) menus.openContextMenu(localClientNum, list->menus[i]);
  // The number taken off above goes back here, so a caller that already held updates finds the
  // same depth as before. A return added between the two calls would lose it.
  R_PushRenderThreadUpdates(held);
}

// The result may be null; every query below tests it before use.
const PlayerState* predicted(int32_t localClientNum) { return CG_GetPredictedPlayerState(localClientNum); }

}  // namespace

// ---- initialisation ----------------------------------------------------------------

void CG_InitMedia(int32_t localClientNum) {
  // Read once, so that all the stages agree on the answer even if the connection changes while the
  // long loads run.
  const bool isConnected = connected(localClientNum);
  const CgMenuHooks& menus = CG_GetMenuHooks();
  step(1);
  DB_SyncZoneLoads();
  step(2);
  init.viewportOrigin[0] = init.viewportOrigin[1] = 0.0f;
  init.viewportScale = 0.0f;
  std::memset(init.block, 0, sizeof(init.block));
  // Both caches are emptied here and filled again in step 14. A slot whose configstring is empty
  // on the new map therefore doesn't keep the entry of the last one.
  CG_ClearSoundCache();
  CG_ClearSubmixCache();
  step(3);
  if (isConnected) {
    if (menus.initContext) menus.initContext(localClientNum);
    CG_ResetHudFrameState(localClientNum);
    CG_ClearMeleeMarkers(localClientNum);
    CG_ResetOmnvars(localClientNum);
  }
  step(4);
  CG_RefreshLoadingBriefing(localClientNum);
  step(5);
  init.white = hudMaterial("white");
  init.friendlyFire = hudMaterial("hudfriendlyfire");
  init.smallDevFont = R_RegisterFont("fonts/smalldevfont", HUD_MATERIAL_TRACK);
  init.bigDevFont = R_RegisterFont("fonts/bigdevfont", HUD_MATERIAL_TRACK);
  init.dpadArrow = hudMaterial("hud_dpad_arrow");
  init.locationSelectorArrow = hudMaterial("map_location_selector_arrow");
  init.fofBoxSelf = hudMaterial("hud_fofbox_self");
  // The loop variable is a reference to the pointer; without the & only a copy would be set to
  // null and the table would keep its old entries.
  for (const Material*& slot : CG_GetMutableMedia()->nightVisionMaterials) slot = nullptr;
  step(6);
  CG_RegisterHudCommands();
  step(7);
  if (isConnected) {
    // Only a connected client gets a viewport scale of 1; otherwise the 0 from step 2 stays.
    init.viewportOrigin[0] = init.viewportOrigin[1] = 0.0f;
    init.viewportScale = 1.0f;
    CL_GetScreenDimensions(&init.screenWidth, &init.screenHeight, &init.screenAspect);
  }
  step(8);
  CG_CopyMapName();
  // The context was made ready in step 3 (the menus' own record).
  step(9);
  CG_StartEffectsSystem(localClientNum);
  R_LoadWorld(Dvar_GetStringByName("mapname"), nullptr);
  // This has to follow R_LoadWorld, since the lights are copied from the world it loads.
  CG_CopyWorldPrimaryLights();
  step(10);
  CG_ParseWorldConfigstring2(localClientNum);
  CG_ParseWorldConfigstring5(localClientNum);
  CG_ParseWorldConfigstring4(localClientNum);
  CG_ParseWorldConfigstring6(localClientNum);
  CG_ParseWorldConfigstring7(localClientNum);
  step(11);
  CG_RegisterMedia(localClientNum);
  CG_RegisterLasers();
  if (const CgVehicleHooks* vehicles = CG_GetVehicleHooks(); vehicles && vehicles->reset) vehicles->reset(localClientNum);
  step(12);
  if (isConnected) {
    // The menus open in here and need the context that step 3 prepared under the same connection
    // test.
    CG_LoadHudMenus(localClientNum);
    CL_InitUnlockTable(localClientNum);
    if (menus.luiMapStart) menus.luiMapStart(localClientNum);
  }
  step(13);
  {
    // Held around the whole loop rather than per string, with the same pairing as in loadMenuList.
    const int32_t held = R_PopAllRenderThreadUpdates();
    for (int32_t i = CS_SCRIPT_MENU_FIRST; i <= CS_SCRIPT_MENU_LAST; ++i) CG_LoadScriptMenuConfigstring(i);
    R_PushRenderThreadUpdates(held);
  }
  CG_RegisterConfigstringMaterials();
  step(14);
  // An empty first character marks an unused slot. The configstring is addressed by its full
  // index, the cache by the offset alone: for i = 5 the text is read at CS_SOUND_FIRST + 5 and
  // cached as 5.
  for (int32_t i = 0; i < CG_SOUND_CACHE_SIZE; ++i)
    if (CL_GetConfigstring(CS_SOUND_FIRST + i)[0]) CG_CacheSoundConfigstring(i);
  for (int32_t i = 0; i < CG_SUBMIX_CACHE_SIZE; ++i)
    if (CL_GetConfigstring(CS_SUBMIXES + i)[0]) CG_CacheSubmixConfigstring(i);
  step(15);
  CG_StartGameState(localClientNum, false);
  step(16);
  CG_SetOnlinePresence(CL_GetConfigstring(CS_PRESENCE));
  step(17);
  if (isConnected) {
    // The aim-down-sights toggle of the client's input starts cleared.
    if (const auto clear = CG_GetHandOffHooks().setClientFlagByte) clear(localClientNum, 0);
    // The current selection is fed back through CG_SelectWeapon with its alternate flag, so the
    // weapon stays the same while the selection code runs again for this map.
    CG_SelectWeapon(localClientNum, CG_GetWeaponSelection(localClientNum), CG_GetWeaponSelectionAltFlag(localClientNum));
    AimAssist_Init(localClientNum);
    CG_ResetActionSlots(localClientNum);
    CG_InitZoneArt(localClientNum);
    CG_ResetPhysicalDofDefaults(localClientNum);
    init.vehicleReticleState = -1;
    for (float& f : init.viewFields) f = 0.0f;
    init.blendScale = 1.0f;
    init.timeStep = 0.001f;
  }
  step(18);
  if (isConnected) CG_ClearVehicleReticleLock(localClientNum);
  step(19);
  CG_StartOnlineMap(localClientNum);
  CG_RegisterGlueModels(localClientNum);
}

void CG_LoadHudMenus(int32_t localClientNum) {
  for (const char* name : HUD_MENU_LISTS) loadMenuList(localClientNum, name);
  const CgMenuHooks& menus = CG_GetMenuHooks();
  float width = 0.0f, height = 0.0f;
  // The size can only be asked for once the lists above are loaded. If the menu isn't found, the
  // previous compass size stays in place.
  if (menus.menuSize && menus.menuSize(localClientNum, "Compass", &width, &height)) {
    init.compassWidth = width;
    init.compassHeight = height;
  }
}

void CG_SetInitStepObserver(CgInitStepObserver observer) { stepObserver.store(observer); }

namespace {
const HookRecordRegistration CG_SET_INIT_STEP_OBSERVER_RECORD{
    "CG_SetInitStepObserver", [] {
      // The observer is atomic, so its address can't be handed out as a plain pointer. Each thread
      // gets its own copy, refreshed on every call, and being static it outlives the lambda's
      // return.
      static thread_local decltype(stepObserver.load()) now;
      now = stepObserver.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(stepObserver.load()), observer, HOOK_USE_SEAM)};
}  // namespace

// Everything goes back to zero or null, including briefingShown, so the next briefing refresh
// isn't held back by the old time. The step observer lives outside the record and survives.
void CG_ClearInitState() { init = ClientGameInit{}; }

void CG_GetCompassSize(float* width, float* height) {
  *width = init.compassWidth;
  *height = init.compassHeight;
}

void CG_RefreshLoadingBriefing(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  // The first snapshot ends the refreshes. A client without game state still counts as loading and
  // goes on.
  if (cgs && cgs->snapshotSeen) return;
  // With the last refresh at 1000, a call at 1060 returns and one at 1100 goes through. The very
  // first call passes whatever the clock says, because briefingShown is still false.
  const uint32_t now = Sys_Milliseconds();
  // A clock that went back counts as a refresh long ago.
  if (init.briefingShown && now >= init.lastBriefing && now - init.lastBriefing < BRIEFING_REFRESH_MS) return;
  // The time is noted before the hook runs, so a hook that leads back here within the interval
  // returns at the test above instead of recursing.
  init.briefingShown = true;
  init.lastBriefing = now;
  const CgMenuHooks& menus = CG_GetMenuHooks();
  if (menus.refreshBriefing) menus.refreshBriefing(localClientNum);
}

// The whole block is replaced first, so fields not named below take their initial values rather
// than keeping those of the last map.
void CG_ResetPhysicalDofDefaults(int32_t localClientNum) {
  CgLensBlock* lens = CG_GetLensBlock(localClientNum);
  if (!lens) return;
  *lens = CgLensBlock{};
  lens->bokehRotation = 5.0f;
  lens->bokehSharpness = 0.8f;
  // The program's default lens: film diagonal, minimum focus distance and
  // the view model's focus distance and f-stop.
  lens->filmDiagonal = 43.2f;
  lens->minFocusDistance = 9.0f;
  lens->vmFocusDistance = 12.0f;
  lens->vmFStop = 22.0f;
  // The viewModel fields are separate from the vm fields above: the f-stops are equal, but the
  // focus distances differ, 29.301 against 12.
  lens->viewModelFStop = 22.0f;
  lens->viewModelFocusDistance = 29.301f;
  lens->fStop = 6.0f;
  lens->focusDistance = 5000.0f;
}

// ---- player queries -----------------------------------------------------------------

const char* CG_GetTeamName(int32_t team) {
  // Numbers 0 to 5 have names; -1 or 6 gives "TEAM_BAD", the same text as team 0. The cast keeps
  // the comparison signed.
  return team >= 0 && team < int32_t(std::size(TEAM_NAMES)) ? TEAM_NAMES[team] : "TEAM_BAD";
}

const char* CG_GetPlayerTeamName(int32_t localClientNum) {
  // The player's real team isn't consulted: the answer depends on the connection alone, so state 5
  // still gives "TEAM_FREE" and 6 gives "TEAM_AXIS".
  return connectionState(localClientNum) < CONNECTION_ACTIVE ? "TEAM_FREE" : "TEAM_AXIS";
}

const char* CG_GetPlayerOtherTeamName(int32_t localClientNum) {
  return connectionState(localClientNum) < CONNECTION_ACTIVE ? "TEAM_FREE" : "TEAM_ALLIES";
}

bool CG_IsPlayerDead(int32_t localClientNum) {
  // Before the connection is active, or without a predicted state, the player counts as not dead.
  if (connectionState(localClientNum) < CONNECTION_ACTIVE) return false;
  // The player's health is the HUD's answer; a dead movement type has none.
  const PlayerState* ps = predicted(localClientNum);
  return ps && CG_GetHealthFraction(localClientNum, ps) <= 0.0f;
}

int32_t CG_GetPlayerClipAmmo(int32_t localClientNum, int32_t hand) {
  const PlayerState* ps = predicted(localClientNum);
  if (!ps) return 0;
  // The alternate mode is taken from the same player state as the weapon, so the count belongs to
  // the mode in use.
  return BG_GetAmmoInClip(ps, ps->weapon, BG_IsAltWeaponActive(ps), hand);
}

int32_t CG_GetPlayerClipSize(int32_t localClientNum) {
  const PlayerState* ps = predicted(localClientNum);
  return ps ? BG_GetClipSize(ps, ps->weapon, BG_IsAltWeaponActive(ps)) : 0;
}

int32_t CG_GetPlayerShotCount(int32_t localClientNum, int32_t index) {
  // The index comes from a menu expression.
  const PlayerState* ps = predicted(localClientNum);
  // An index outside the hands gives 0 instead of reading past weaponHands.
  if (!ps || index < 0 || index >= WEAPON_HAND_COUNT) return 0;
  return ps->weaponHands[index].shotCount;
}

int32_t CG_GetPredictedClientNum(int32_t localClientNum) {
  const PlayerState* ps = predicted(localClientNum);
  // The fallback 0 can't be told apart from a real client number 0.
  return ps ? ps->clientNum : 0;
}

int32_t CG_GetActiveTime(int32_t localClientNum) {
  // The limit is lower than in the team and death queries: the time is already reported while
  // loading, from state 4 on.
  if (connectionState(localClientNum) < CONNECTION_LOADING) return 0;
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs ? cgs->time : 0;
}

// ---- game messages ------------------------------------------------------------------

namespace {

constexpr int32_t CHANNEL_GAME_NOTIFY = 2;
constexpr int32_t CHANNEL_BOLD_GAME = 3;

void gameMessage(int32_t localClientNum, const char* text, int32_t flags, bool bold) {
  const char* message = text ? text : "";
  const CgMenuHooks& menus = CG_GetMenuHooks();
  // The menus get the message first and independently of the print hook, so a missing print hook
  // drops only the console line.
  if (menus.sendGameMessage) menus.sendGameMessage(localClientNum, message, bold);
  const auto print = CG_GetGameMessageHooks()->print;
  if (!print) return;
  // Bold and plain messages differ in channel and in the dvar that gives their width; a dvar that
  // isn't registered yet gives a width of 0.
  const dvar* width = bold ? cg_dvars.cg_gameBoldMessageWidth : cg_dvars.cg_gameMessageWidth;
  print(localClientNum, bold ? CHANNEL_BOLD_GAME : CHANNEL_GAME_NOTIFY, message, width ? width->current.integer : 0,
        uint32_t(flags));
}

}  // namespace

void CG_GameMessage(int32_t localClientNum, const char* text, int32_t flags) {
  gameMessage(localClientNum, text, flags, false);
}

void CG_BoldGameMessage(int32_t localClientNum, const char* text, int32_t flags) {
  gameMessage(localClientNum, text, flags, true);
}

const ImpactFx* CG_GetImpactEffects() { return CG_GetMedia()->impactEffects; }
const SurfaceFxTable* CG_GetSurfaceEffects() { return CG_GetMedia()->surfaceEffects; }
