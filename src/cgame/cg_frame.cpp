// The client-game frame: its begin, the time and snapshot advance, and the
// frame's steps in their table.
#include "cgame/cg_frame.h"
#include "cgame/cg_impact_burst.h"
#include "cgame/cg_riotshield.h"
#include "cgame/cg_weapon_select.h"
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_view.h"
#include "cgame/cg_entities.h"

#include <cstring>

#include "bgame/bg_omnvars.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_sector_tree.h"
#include "cgame/cg_nightvision.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_viewmodel_dvars.h"
#include "cgame/cg_water.h"
#include "cgame/hud/cg_colorlut.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hud_pieces.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "core/com_dvars.h"
#include "core/hook_records.h"
#include "database/db_stream_priority.h"
#include "effects/dynent/fx_dynent.h"
#include "physics/engine/phys_world.h"
#include "physics/ragdoll/ragdoll.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_client_services.h"
#include "renderer/front/r_scene_ent.h"

namespace {

// Runs the client-game frame as a fixed table of small steps that share one frame record and one
// record of the call's arguments. CG_BeginFrame sets the server time, takes in a finished server
// frame and reads the map's lighting state; CG_UpdateTimeAndSnapshots advances time and marks the
// view-linked entities. CG_RunFrame then stores its arguments in run and walks RUN_FRAME_STEPS in
// order, and CG_RenderScene submits a numbered scene. Steps hand results to later ones through the
// frame record, the process list and client 0's game state, so their order matters.
CgFrameState makeFrameState() {
  CgFrameState f{};
  f.lightingStateOmnvar = -1;
  f.radarJamDistance = -1;
  f.standingOnEntity = int32_t(ENTITYNUM_NONE);
  return f;
}
// Built by makeFrameState because zero is a real value for some fields: omnvar index 0 would pass
// the >= 0 test in CG_BeginFrame.
CgFrameState frame = makeFrameState();
// Members stay null until CG_SetClientSoundHooks is called, so each is tested before its call.
CgClientSoundHooks soundHooks{};
CgFrameCommandHooks commandHooks{};

const HookRecordRegistration CG_CLIENT_SOUND_HOOKS_RECORD{
    "CgClientSoundHooks", [] { return hookRecord(&soundHooks); },
    HOOK_MEMBERS(CgClientSoundHooks,
                 HOOK_NEEDED(updateSound),
                 HOOK_NEEDED(soundFlushPending))};
const HookRecordRegistration CG_FRAME_COMMAND_HOOKS_RECORD{
    "CgFrameCommandHooks", [] { return hookRecord(&commandHooks); },
    HOOK_MEMBERS(CgFrameCommandHooks,
                 HOOK_NEEDED(createFrameCommand))};
// Kept outside the frame record, so CG_ResetFrameState does not clear it and the lookup is not
// repeated.
bool lightingLookedUp;
CgFrameStepTrace stepTrace;

// The call of CG_RunFrame the steps read.
struct RunArgs {
  int32_t localClientNum;
  bool valid;
  // True for refresh modes 0 and 3. Prediction, entity animation, the process list and the client
  // physics run only then.
  bool full;
  int32_t refreshMode;
  int32_t hudMode;
};
// The steps take no parameters and read this instead. CG_RunFrame fills it before the first step,
// so a step must not be called on its own.
RunArgs run;

// A camera cut for streaming: the view moved further than 2048 units.
constexpr float STREAMING_CUT_DISTANCE_SQ = 4194304.0f;
// Bits of the player state's third flag word the frame reads.
constexpr uint32_t PS3_REMOTE_CAMERA = 1u << 5;
// Not tested here; stepped through to the renderer together with the thermal bit by
// CG_ThermalFrame.
constexpr uint32_t PS3_THERMAL_DISABLED_BY_RENDER = 1u << 13;
// A weapon's definition index in its packed form.
constexpr uint32_t WEAPON_DEF_INDEX_MASK = 0x1FF;

// Always client 0, whatever run.localClientNum says, and dereferenced without a test: the client
// game state must exist before any frame function runs.
ClientGameState& state() { return *CG_GetClientGameState(0); }
PlayerState& predicted() { return state().predictedPlayerState; }

// The frame's values are stored by CG_RunFrame before the table runs; the
// grenade records are rebuilt by this frame's entity walk.
void stepStoreFrameValues() { CG_ClearGrenadeIndicators(run.localClientNum); }

void stepPublishView() {
  // Back to "no jam" each frame, so a distance from an earlier frame cannot linger.
  frame.radarJamDistance = -1;
  std::memcpy(state().refdef.origin, state().baseViewOrigin, sizeof(state().refdef.origin));
}

void stepRendererBegin() {
  // The frame's scene starts empty: the entity pass, the view models and
  // the effects fill it.
  R_BeginScene(run.localClientNum);
  R_ClearScene();
  CG_SetupAntiAliasing();
  CG_BeginDynamicLights();
}

void stepClientShell() {
  // The serial skips 0 when it wraps.
  if (++frame.frameSerial == 0) frame.frameSerial = 1;
  CG_AdvanceSkelFrame();
  CG_ClearAnimFrameFlag();
}

void stepEffectsReset() { CG_ResetEffectFrameLists(); }

void stepViewTime() {
  state().refdef.time = state().time;
  state().refdef.frameTime = state().frameTime;
}

void stepVision() {
  CG_UpdateVisionBlends(run.localClientNum);
  // The light sets and the colour table blend are given the same clock value, so the two advance
  // together.
  CG_UpdateLightSets(run.localClientNum, CG_GetLightSetState(run.localClientNum), state().time);
  CG_UpdateColorLUTBlend(run.localClientNum, CG_GetColorLUTState(run.localClientNum), state().time);
  CG_SetupViewParameters(run.localClientNum);
  CG_UpdateMotionTracker(run.localClientNum);
}

void stepEffectsBeginAndAnimation() {
  // Two gates: effects need valid snapshots, while the facing entities and the animation also need
  // a full refresh.
  if (!run.valid) return;
  CG_BeginEffectsFrame(run.localClientNum, CG_GetFrameServerTime());
  if (!run.full) return;
  CG_UpdateFacingEntities(run.localClientNum);
  if (const ServerSnapshot* snap = state().snap) {
    // The animation step is in milliseconds: 50 becomes 0.05 seconds.
    const float seconds = float(CG_GetAnimStep()) * 0.001f;
    for (int32_t i = 0; i < snap->entityCount; ++i) {
      // Snapshot entities without a transition state or a client model have nothing to animate and
      // are passed over.
      const CgEntityTransitionState* ts = CG_GetTransitionState(snap->entities[i]);
      if (ts && ts->clientModel) CG_AdvanceEntityAnimation(run.localClientNum, snap->entities[i], seconds, false);
    }
  }
}

void stepShockAndScope() {
  CG_UpdateShellShock(run.localClientNum);
  CG_UpdateScopeState(run.localClientNum);
  CG_ClearStreamingFrameRequest();
}

// A step of its own because stepBuildProcessList may return early. Without it stepEntities would
// then walk the previous frame's list.
void stepClearProcessCount() { frame.processCount = 0; }

// Filled by stepBuildProcessList and read by stepEntities in the same frame. Only the first
// frame.processCount entries mean anything.
uint16_t processList[CG_MAX_SNAPSHOT_ENTITIES];

void stepBuildProcessList() {
  if (!run.valid || !run.full) return;
  // The snapshot's entity count is the limit handed to the builder, so it must not exceed
  // CG_MAX_SNAPSHOT_ENTITIES. With no snapshot the limit is 0.
  const int32_t capacity = state().snap ? state().snap->entityCount : 0;
  frame.processCount = CG_BuildEntityProcessList(run.localClientNum, processList, capacity);
  CG_SignalWorkers();
}

void stepRumbleZoneArtSound() {
  CG_UpdateRumble(run.localClientNum);
  CG_UpdateZoneArt(run.localClientNum);
  CG_UpdateAutoFireSounds();
  // The client's sound step, then the voices the frame's sounds left
  // pending are settled under the same lock.
  if (soundHooks.updateSound) soundHooks.updateSound(run.localClientNum);
  if (soundHooks.soundFlushPending) soundHooks.soundFlushPending();
}

void stepStartSubsystems() {
  if (run.valid) CG_StartFrameSubsystems(run.localClientNum, run.refreshMode);
}

void stepPlayerState() {
  const int32_t configstring = CG_HandsModelConfigstring(predicted().handsModelIndex);
  // A negative result means the player state names no hands model; the current one is then left in
  // place.
  if (configstring >= 0) CG_SetHandsModel(run.localClientNum, configstring);
  CG_UpdateHeldWeaponViewModels(run.localClientNum);
  // What changed in the player's state since the frame began: its events,
  // hits and pain vision. (Before the view model and the view: the view
  // model's leaves follow the events of this very frame.)
  if (const CgPredictionState* p = CG_GetPredictionState(run.localClientNum))
    CG_TransitionPlayerState(run.localClientNum, &predicted(), &p->events);
  CG_SpawnQueuedTracers(run.localClientNum);
}

void stepLocalEntitiesFirst() {
  CG_LocalEntitiesFirstPass(run.localClientNum);
  CG_RendererFinishDynamicModels();
}

}  // namespace

void CG_StepClientWorld(int32_t localClientNum, int32_t time) {
  // One client: its world is the client entities' world.
  if (localClientNum != 0 || !Phys_IsInitialized() || !Phys_WorldExists(PHYS_ID_CLIENT_ENTS)) return;
  Phys_QueueRunToTime(PHYS_ID_CLIENT_ENTS, time);
}

namespace {

void stepEntities() {
  // Leaves before the deferred adds are opened, so the begin and queue calls below stay paired.
  if (!run.valid) return;
  // The entity pass's models are added on a worker while the frame goes on.
  R_BeginDeferredSceneAdds();
  for (int32_t i = 0; i < frame.processCount; ++i) {
    CG_AddEntity(run.localClientNum, processList[i]);
    // Events are checked only in a frame where CG_BeginFrame took in a finished server frame.
    if (frame.entitiesResetThisFrame) CG_CheckEntityEvents(run.localClientNum, processList[i]);
  }
  R_QueueDeferredSceneAdds();
  CG_RendererCloseModelLists();
  // In a partial refresh the process count is 0, so the pass above adds no entities, and the
  // physics below is left out as well.
  if (!run.full) return;
  // Bursts started by earlier impacts play their repeats as their times come.
  if (run.localClientNum == 0) CG_UpdateImpactBursts(state().time);
  // The client-side physics of the frame (ragdolls), once physics is up.
  if (Phys_IsInitialized()) Ragdoll_Frame(run.localClientNum);
  // A frame in which no time passes does not move the player's body.
  if (state().frameTime > 0) CG_UpdatePlayerPhysicsBody(run.localClientNum);
  CG_StepClientWorld(run.localClientNum, state().time);
  // The dynamic entities' poses follow what the world's queued run reaches.
  DynEnt_Update(run.localClientNum);
}

void stepReactiveMotion() {
  if (run.full) CG_UpdateReactiveMotion(run.localClientNum);
}

// Called every frame with true or false, so the sound is also told when the remote camera ends.
void stepRemoteCameraSound() { CG_SetRemoteCameraSound((predicted().otherFlags & PS3_REMOTE_CAMERA) != 0); }

void stepLocationAndViewModel() {
  CG_UpdateLocationSelectAndZoom(run.localClientNum);
  CG_UpdateViewModel(run.localClientNum);
  CG_ProcessViewModelEndNotetracks(run.localClientNum);
}

void stepComputeView() {
  CG_ComputeView(run.localClientNum);
  CG_AddViewWeapon(run.localClientNum);
  // The shield hits are placed on the view model as it now stands.
  CG_ProcessShieldImpacts(run.localClientNum);
  CG_SmoothTurretViewAngles(run.localClientNum);
}
void stepCrosshair() { CG_DrawReticlePass(run.localClientNum); }
void stepFrameFog() {
  CG_ResetFrameFog();
  // The frame's fog: the renderer's records of this client, blended.
  R_ResetSceneFog();
  R_BlendClientFog(run.localClientNum, 0, false, false);
}
void stepWaterAndViewLinked() {
  CG_UpdateWaterSurface(run.localClientNum);
  CG_AddViewLinkedEntities(run.localClientNum);
}
void stepThermal() { CG_ThermalFrame(run.localClientNum); }
void stepLocalEntitiesSecond() { CG_LocalEntitiesSecondPass(run.localClientNum); }
void stepEffectsPass2() { CG_EffectsPass(run.localClientNum, 2); }

void stepRumbleListenerAndSlide() {
  CG_SetRumbleListener(run.localClientNum);
  CG_UpdateSlideLoopSound(run.localClientNum);
}

void stepViewEffect() { CG_ReplayViewEffect(run.localClientNum); }
void stepCeiling() { CG_UpdateCeilingHeight(run.localClientNum); }
void stepTrackerAndLasers() { CG_DrawMotionTrackerAndLasers(run.localClientNum); }

void stepEffectsPasses45() {
  CG_EffectsPass(run.localClientNum, 4);
  CG_EffectsPass(run.localClientNum, 5);
  // Modes 2 and 3, not the 0 and 3 of a full refresh: mode 0 is full but queues nothing here, mode
  // 2 is partial but does.
  if (run.localClientNum == 0 && (run.refreshMode == 2 || run.refreshMode == 3)) CG_QueueEffectsPhysics(run.localClientNum);
}

void stepAimAssist() { CG_UpdateAimAssist(run.localClientNum); }
void stepLensAndHud() { CG_UpdateLensAndHud(run.localClientNum); }

// Keeps the selection on a weapon the player really holds. If the selected one is gone, it tries
// the current weapon, and if that cannot be selected either, it clears the selection.
void stepWeaponSelection() {
  const uint32_t selected = frame.selectedWeapon;
  // Only the low nine bits name the weapon, so a value such as 0x200 still counts as nothing
  // selected.
  if ((selected & WEAPON_DEF_INDEX_MASK) == 0) return;
  // The whole packed value is compared, so the same definition with other upper bits does not
  // count as held.
  for (uint32_t held : predicted().heldWeapons)
    if (held == selected) return;
  if (CG_SelectWeapon(run.localClientNum, predicted().weapon, 0)) {
    frame.selectedWeapon = predicted().weapon;
    return;
  }
  frame.selectedWeapon = 0;
  frame.selectedWeaponNext = 0;
}

// A missing cl_paused dvar counts as not paused.
void stepCinematicPause() { CG_UpdateCinematicPause(run.localClientNum, com_dvars.cl_paused && DvarInt(com_dvars.cl_paused) != 0); }
void stepStreamingViewPos() { CG_UpdateStreamingViewPos(run.localClientNum); }

void stepFinishFrame() { CG_SetClientFrameValues(run.localClientNum, run.hudMode); }

void stepSoundListener() { CG_UpdateSoundListener(run.localClientNum); }

void stepEndFrame() {
  // Cleared in the last step, so every earlier step of this frame can still see the reset.
  state().viewReset = 0;
  // Remembered so that the next frame can compare against this one; only the first hand's state is
  // kept.
  state().prevWeaponChangeState = predicted().weaponHands[0].weaponState;
  state().prevViewModelChangeCount = predicted().weaponLatchFlags;
}

// The name is a label for the trace and for CG_GetRunFrameStepName. It need not match the
// function: "CL_AdvanceSkelFrame" runs stepClientShell.
struct CgFrameStep {
  const char* name;
  void (*run)();
};

// The order is part of the behaviour. The process count is cleared, then the list is built, then
// the entities are added; prediction in CG_StartFrameSubsystems comes before the player state
// transition; the streaming position is read after CG_ComputeView. Check what a step reads before
// moving it.
constexpr CgFrameStep RUN_FRAME_STEPS[] = {
    {"CG_StoreFrameValues", stepStoreFrameValues},
    {"CG_PublishView", stepPublishView},
    {"CG_RendererBeginFrame", stepRendererBegin},
    {"CL_AdvanceSkelFrame", stepClientShell},
    {"CG_ResetEffectFrameLists", stepEffectsReset},
    {"CG_SetViewTime", stepViewTime},
    {"CG_UpdateVisionBlends", stepVision},
    {"CG_BeginEffectsFrame", stepEffectsBeginAndAnimation},
    {"CG_UpdateShellShock", stepShockAndScope},
    {"CG_ClearProcessCount", stepClearProcessCount},
    {"CG_BuildEntityProcessList", stepBuildProcessList},
    {"CG_UpdateRumble", stepRumbleZoneArtSound},
    {"CG_StartFrameSubsystems", stepStartSubsystems},
    {"CG_TransitionPlayerState", stepPlayerState},
    {"CG_LocalEntitiesFirstPass", stepLocalEntitiesFirst},
    {"CG_AddEntities", stepEntities},
    {"CG_UpdateReactiveMotion", stepReactiveMotion},
    {"CG_SetRemoteCameraSound", stepRemoteCameraSound},
    {"CG_UpdateViewModel", stepLocationAndViewModel},
    {"CG_ComputeView", stepComputeView},
    {"CG_UpdateCrosshair", stepCrosshair},
    {"CG_ResetFrameFog", stepFrameFog},
    {"CG_AddViewLinkedEntities", stepWaterAndViewLinked},
    {"CG_ThermalFrame", stepThermal},
    {"CG_LocalEntitiesSecondPass", stepLocalEntitiesSecond},
    {"CG_EffectsPass2", stepEffectsPass2},
    {"CG_UpdateSlideLoopSound", stepRumbleListenerAndSlide},
    {"CG_ReplayViewEffect", stepViewEffect},
    {"CG_UpdateCeilingHeight", stepCeiling},
    {"CG_DrawMotionTracker", stepTrackerAndLasers},
    {"CG_EffectsPasses45", stepEffectsPasses45},
    {"CG_UpdateAimAssist", stepAimAssist},
    {"CG_UpdateLensAndHud", stepLensAndHud},
    {"CG_UpdateWeaponSelection", stepWeaponSelection},
    {"CG_UpdateCinematicPause", stepCinematicPause},
    {"CG_UpdateStreamingViewPos", stepStreamingViewPos},
    {"CG_FinishFrame", stepFinishFrame},
    {"CG_UpdateSoundListener", stepSoundListener},
    {"CG_EndFrame", stepEndFrame},
};
// CG_GetRunFrameStepName uses the constant as its bound, so a step added or removed here has to
// change the constant too.
static_assert(sizeof(RUN_FRAME_STEPS) / sizeof(RUN_FRAME_STEPS[0]) == CG_RUN_FRAME_STEP_COUNT);

}  // namespace

// Hands out the live record, not a copy; callers may write to it, and the pointer stays good
// across CG_ResetFrameState.
CgFrameState* CG_GetFrameState() { return &frame; }

// The hooks are copied, so the caller's struct need not outlive the call. Null removes all of
// them.
void CG_SetClientSoundHooks(const CgClientSoundHooks* hooks) { soundHooks = hooks ? *hooks : CgClientSoundHooks{}; }
void CG_SetFrameCommandHooks(const CgFrameCommandHooks* hooks) {
  commandHooks = hooks ? *hooks : CgFrameCommandHooks{};
}

// Returns everything to its starting value except the lighting-state lookup. lightingLookedUp
// stays true, so CG_BeginFrame would not search again and a lost index would stay lost.
void CG_ResetFrameState() {
  const int32_t lighting = frame.lightingStateOmnvar;
  const int32_t lookups = frame.lightingStateLookups;
  frame = CgFrameState{};
  frame.lightingStateOmnvar = lighting;
  frame.lightingStateLookups = lookups;
  frame.radarJamDistance = -1;
  frame.standingOnEntity = int32_t(ENTITYNUM_NONE);
}

// Null turns the trace off.
void CG_SetFrameStepTrace(CgFrameStepTrace trace) { stepTrace = trace; }

namespace {
const HookRecordRegistration CG_SET_FRAME_STEP_TRACE_RECORD{
    "CG_SetFrameStepTrace", [] { return hookRecord(&stepTrace); },
    HOOK_POINTER(decltype(stepTrace), trace, HOOK_USE_SEAM)};
}  // namespace

const char* CG_GetRunFrameStepName(int32_t index) {
  return index >= 0 && index < CG_RUN_FRAME_STEP_COUNT ? RUN_FRAME_STEPS[index].name : nullptr;
}

// Indices count from 1, so index 1 maps to the base plus 1. Index 0 and anything past the maximum
// give -1, which callers read as "no model".
int32_t CG_HandsModelConfigstring(uint32_t handsModelIndex) {
  if (handsModelIndex < 1 || handsModelIndex > uint32_t(CG_MAX_HANDS_MODEL_INDEX)) return -1;
  return CG_HANDS_MODEL_CONFIGSTRING_BASE + int32_t(handsModelIndex);
}

// ---- the begin and the time advance ----------------------------------------------------

void CG_BeginFrame(int32_t refreshMode, int32_t serverTime, int32_t snapshotMode, int32_t animStep) {
  CG_SetFrameServerTime(serverTime, snapshotMode, animStep);
  CG_SetSectorTraceWord(0);
  // Consume a finished server frame.
  frame.entitiesResetThisFrame = false;
  const CgServerSnapshotHooks& hooks = CG_GetServerSnapshotHooks();
  // Snapshot mode 1 skips this altogether, as does an absent hook.
  if (snapshotMode != 1 && hooks.frameInProgress && hooks.frameInProgress()) {
    // The wait comes before the pending test, so the test sees the state the finished server frame
    // left behind.
    if (hooks.waitForFrame) hooks.waitForFrame();
    if (CG_IsTransitionPending()) {
      // Entities move over to the new snapshot first; only then are the departed ones freed.
      CG_TransitionEntities();
      CG_FreeDepartedEntities();
    }
    // Set even when no transition was pending; stepEntities reads it to decide whether to check
    // events.
    frame.entitiesResetThisFrame = true;
  }
  CG_UpdateFrameInterpolation();
  if (refreshMode == 3 || refreshMode == 0) CG_RendererBeginDynamicModels();
  CG_ClearFrameLasers(0);
  CG_EffectsSetServerTime(serverTime);
  // The lighting-state omnvar is looked up once for the life of the program.
  if (!lightingLookedUp) {
    // Set before the search, so a map without the omnvar is not searched for again on every frame.
    lightingLookedUp = true;
    ++frame.lightingStateLookups;
    frame.lightingStateOmnvar = BG_FindOmnvarIndex("lighting_state");
  }
  int32_t lighting = 0;
  if (frame.lightingStateOmnvar >= 0) {
    const OmnvarDef* def = BG_GetOmnvarDef(frame.lightingStateOmnvar);
    const ClientGameState& cgs = state();
    // The snapshot holds the value relative to the definition's minimum: a stored 3 with a minimum
    // of -1 gives state 2. Without the omnvar, its definition or a snapshot, the state is 0.
    if (def && cgs.snap) lighting = int32_t(cgs.snap->omnvars[frame.lightingStateOmnvar].value) + def->minValue;
  }
  frame.lightingState = lighting;
  // The static models and probes of the frame follow the map's state.
  R_SetLightingState(lighting);
}

void CG_UpdateTimeAndSnapshots(int32_t localClientNum) {
  // Comes before the time advance, so what is saved is the player state as the previous frame left
  // it.
  CG_SaveOldPlayerState();
  CG_AdvanceTime(localClientNum);
  CG_PreparePrediction(localClientNum);
  // The mover the prediction tracks is found again every frame.
  frame.standingOnEntity = int32_t(ENTITYNUM_NONE);
  const PlayerState& ps = predicted();
  // The count is capped at the array's size, so a larger one cannot lead the loop past the end.
  const int32_t count = ps.viewLinkedEntityCount < MAX_VIEW_LINKED_ENTITIES ? ps.viewLinkedEntityCount
                                                                            : MAX_VIEW_LINKED_ENTITIES;
  for (int32_t i = 0; i < count; ++i) {
    ClientEntity* cent = CG_GetEntity(ps.viewLinkedEntities[i].entityNum);
    if (!cent) continue;
    cent->flags |= CG_ENT_VIEW_LINKED;
    // The first link flag adds a second mark on top of the plain view-linked one.
    if (ps.viewLinkedEntities[i].linkFlags & 1) cent->flags |= CG_ENT_VIEW_LINKED_TAG;
  }
}

// Walks the list as it stands in the predicted player state now. It has to run before that list
// changes, or entities dropped from it would keep their marks. Both marks are removed, whatever
// the link flags say.
void CG_ClearViewLinkedFlags(int32_t) {
  const PlayerState& ps = predicted();
  const int32_t count = ps.viewLinkedEntityCount < MAX_VIEW_LINKED_ENTITIES ? ps.viewLinkedEntityCount
                                                                            : MAX_VIEW_LINKED_ENTITIES;
  for (int32_t i = 0; i < count; ++i)
    if (ClientEntity* cent = CG_GetEntity(ps.viewLinkedEntities[i].entityNum))
      cent->flags &= ~(CG_ENT_VIEW_LINKED | CG_ENT_VIEW_LINKED_TAG);
}

// ---- the frame ----------------------------------------------------------------------------

void CG_RunFrame(int32_t localClientNum, int32_t snapshotsValid, int32_t refreshMode, int32_t frameValueA,
                 int32_t frameValueB, int32_t hudMode) {
  // Filled by position, so the order of RunArgs' fields must match this line.
  run = {localClientNum, snapshotsValid != 0, refreshMode == 3 || refreshMode == 0, refreshMode, hudMode};
  state().frameValueA = frameValueA;
  state().frameValueB = frameValueB;
  for (const CgFrameStep& step : RUN_FRAME_STEPS) {
    // Called before the step, so the last name traced is the step that is running.
    if (stepTrace) stepTrace(step.name);
    step.run();
  }
}

void CG_StartFrameSubsystems(int32_t localClientNum, int32_t refreshMode) {
  CG_RequestSceneSoundUpdate();
  // Worked out from the argument rather than from run, so the function does not depend on a
  // CG_RunFrame call. A partial refresh makes no command and predicts nothing.
  const bool full = refreshMode == 3 || refreshMode == 0;
  // The mover-adjusted pass runs before the frame's command is made, the
  // frame's own prediction after it, so that it includes that command.
  if (full) CG_PredictLocalPlayerWithMover();
  CG_StreamFinishTabulation();
  CG_RendererSyncFrame();
  CG_SetWorldSettings(localClientNum);
  if (full) {
    CG_CreateFrameCommand(localClientNum);
    CG_PredictLocalPlayer();
  }
}

void CG_RenderScene(int32_t localClientNum, int32_t hudMode) {
  // Raised before use, so the first scene after a reset is number 1.
  ++frame.sceneNumber;
  CG_SubmitScene(localClientNum, frame.sceneNumber, hudMode);
  if (const ClientGameState* cgs = CG_GetClientGameState(localClientNum)) CG_UpdateViewPositionDvars(cgs);
}

void CG_UpdateStreamingViewPos(int32_t) {
  const float* origin = state().refdef.origin;
  float pos[3] = {origin[0], origin[1], origin[2]};
  const float dx = pos[0] - frame.streamingViewPos[0];
  const float dy = pos[1] - frame.streamingViewPos[1];
  const float dz = pos[2] - frame.streamingViewPos[2];
  // Compares squared distances and so needs no square root. A move of 1500 on two axes gives
  // 4,500,000, above 4,194,304, and is a cut; a move of exactly 2048 is not.
  const bool cut = dx * dx + dy * dy + dz * dz > STREAMING_CUT_DISTANCE_SQ;
  // Stored only after the distance has been measured; done earlier, the difference would be zero
  // and no cut would be found.
  std::memcpy(frame.streamingViewPos, pos, sizeof(pos));
  frame.streamingViewPosValid = true;
  frame.cameraCut = cut;
  // Keeps the place of the latest cut until the next one.
  if (cut) std::memcpy(frame.cameraCutPos, pos, sizeof(pos));
  CG_SetStreamingViewPosition(0, pos, cut);
}

// Image streaming queries the world around the frame's view origin, and
// around the camera cut's position when the view jumped.
void CG_SetStreamingViewPosition(int32_t, const float* origin, bool cut) {
  DB_StreamSetViewPosition(1, origin);
  if (cut) DB_StreamSetViewPosition(2, origin);
}

void CG_ThermalFrame(int32_t localClientNum) {
  const PlayerState& ps = predicted();
  const bool thermal = (ps.otherFlags & POF_THERMAL) != 0;
  // Compared before the stored flag is overwritten; the other way round no change would ever be
  // seen.
  const bool changed = thermal != frame.thermalActive;
  frame.thermalActive = thermal;
  // Once set, it stays until CG_ResetFrameState, even after thermal vision ends.
  if (thermal) frame.thermalEverUsed = true;
  CG_SetThermalRenderState(thermal, ps.otherFlags & (POF_THERMAL | PS3_THERMAL_DISABLED_BY_RENDER));
  // The render state above is passed on every frame, but the light set and the colour table are
  // switched only when thermal vision turns on or off.
  if (changed) {
    state().refdef.thermal = thermal ? 1 : 0;
    CG_SetThermalLightSet(localClientNum, thermal);
    CG_SetThermalColorLUT(localClientNum, thermal);
  }
  CG_UpdateFogOverrides(localClientNum);
}

void CG_CreateFrameCommand(int32_t localClientNum) {
  // Without the hook no command is made, and the prediction that follows in
  // CG_StartFrameSubsystems still runs.
  if (commandHooks.createFrameCommand) commandHooks.createFrameCommand(localClientNum);
}
