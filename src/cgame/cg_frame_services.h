// What the client-game frame and the snapshot transitions hand to the
// client game's other parts (entities, effects, view, HUD, sound, weapon
// view model) and to the renderer. The parts not built yet are recording
// stand-ins (cg_frame_standin.cpp) that each part replaces; the ones built
// live in their parts' files.
#pragma once

#include <cstdint>

// ---- entity transitions --------------------------------------------------------
void CG_ModelTransferBegin();
void CG_ModelTransferEnd();
// Frees the client model instance's animation tree (the corpse pool's tree
// for actors of a human, civilian or mech species).
void CG_FreeClientModelTree(int32_t entityNum, bool corpsePool);
void CG_TransferAnimation(int32_t entityNum, float frameSeconds);
void CG_MoveEffectsToNewModel(int32_t entityNum);
void CG_UpdateClientSideList();
void CG_StopFxEntityEffect(int32_t fxIndex);
void CG_ReleaseEntityEffects(int32_t entityNum);
void CG_AimAssistForgetEntity(int32_t entityNum);
void CG_ClearEntityLightingCache(int32_t entityNum);
void CG_UnlinkEntityFromCollision(int32_t entityNum);
void CG_UpdateBrushModelLink(int32_t entityNum, bool force);
void CG_UpdateTurretPose(int32_t entityNum);
void CG_VehicleClientInit(int32_t entityNum);
void CG_VehicleClearTypeData(int32_t entityNum);
void CG_FreeHeadLookSlot(int32_t entityNum, uint8_t slot);
void CG_ActorUpdateFade(int32_t entityNum);
void CG_ClearEntitySounds(int32_t entityNum);
// The auto-fire tracker, the sound system and the local entities forget the
// entity.
void CG_ForgetEntitySounds(int32_t entityNum);
void CG_RemoveEntityFromRenderer(int32_t entityNum);
// The entity walk: aim assist refreshes a target's position (players and
// entities marked as targets); the HUD records an entity that asks for it.
void CG_AimAssistUpdateTarget(int32_t localClientNum, int32_t entityNum);
void CG_HudRecordEntity(int32_t localClientNum, int32_t entityNum);

// ---- player state ----------------------------------------------------------------
// The user interface is sent "omnvar_update" for the omnvar.
void CG_NotifyOmnvarUpdate(int32_t localClientNum, int32_t omnvarIndex);
// CG_UpdateGlass: cg_glass.h.
void CG_SetActiveLocalClient(int32_t localClientNum);
void CG_ComputeFovAndFocalLength(int32_t localClientNum);
// The view's later steps: night vision (on, with its fade) and the vision
// set filling the view's post-effect block. (The camera of the view
// model's "tag_camera" is the view's own: cg_view.h.)
bool CG_NightVisionState(int32_t localClientNum, float* fade);
struct ViewDefinition;
void CG_ApplyVisionToView(int32_t localClientNum, ViewDefinition* view, bool nightVisionOn, float fade);
void CG_UpdateViewModel(int32_t localClientNum);
// Dispatches a player-state event as an entity event of the player.
void CG_EntityEvent(int32_t localClientNum, int32_t entityNum, uint32_t event, uint32_t parm);

// ---- the frame's steps ---------------------------------------------------------------
void CG_RendererBeginDynamicModels();
void CG_ClearFrameLasers(int32_t localClientNum);
void CG_EffectsSetServerTime(int32_t serverTime);
void CG_SetupAntiAliasing();
void CG_BeginDynamicLights();
void CG_ClearAnimFrameFlag();
void CG_ResetEffectFrameLists();
void CG_UpdateVisionBlends(int32_t localClientNum);
void CG_SetupViewParameters(int32_t localClientNum);
void CG_UpdateMotionTracker(int32_t localClientNum);
void CG_BeginEffectsFrame(int32_t localClientNum, int32_t serverTime);
void CG_UpdateFacingEntities(int32_t localClientNum);
void CG_UpdateShellShock(int32_t localClientNum);
void CG_UpdateScopeState(int32_t localClientNum);
void CG_ClearStreamingFrameRequest();
// The entities to process this frame: fills the list, returns the count.
int32_t CG_BuildEntityProcessList(int32_t localClientNum, uint16_t* out, int32_t capacity);
void CG_SignalWorkers();
void CG_UpdateZoneArt(int32_t localClientNum);
void CG_UpdateAutoFireSounds();
void CG_StreamFinishTabulation();
void CG_RendererSyncFrame();
void CG_SetWorldSettings(int32_t localClientNum);
void CG_CreateFrameCommand(int32_t localClientNum);
// Registers the hands model (configstring index) and hands it to the view
// model, which is rebuilt when it differs.
void CG_SetHandsModel(int32_t localClientNum, int32_t configstringIndex);
void CG_UpdateHeldWeaponViewModels(int32_t localClientNum);
void CG_SpawnQueuedTracers(int32_t localClientNum);
void CG_LocalEntitiesFirstPass(int32_t localClientNum);
void CG_RendererFinishDynamicModels();
void CG_AddEntityToFrame(int32_t localClientNum, int32_t entityNum);
void CG_CheckEntityEvents(int32_t localClientNum, int32_t entityNum);
void CG_RendererCloseModelLists();
// Queues the run of the client entities' physics world (their bodies and
// the local player's) up to the client game's time on the physics worker
// queue. What reads or changes that world afterwards goes through physics'
// rows, which let the queued run finish first; readers blend the world's
// last two steps by its fraction, so the poses they see stand at the time
// given, never past it.
void CG_StepClientWorld(int32_t localClientNum, int32_t time);
void CG_UpdateReactiveMotion(int32_t localClientNum);
void CG_SetRemoteCameraSound(bool on);
void CG_UpdateLocationSelectAndZoom(int32_t localClientNum);
void CG_ComputeView(int32_t localClientNum);
void CG_UpdateCrosshair(int32_t localClientNum);
void CG_ResetFrameFog();
void CG_LocalEntitiesSecondPass(int32_t localClientNum);
void CG_EffectsPass(int32_t localClientNum, int32_t pass);
void CG_SetRumbleListener(int32_t localClientNum);
void CG_UpdateSlideLoopSound(int32_t localClientNum);
void CG_ReplayViewEffect(int32_t localClientNum);
void CG_UpdateCeilingHeight(int32_t localClientNum);
void CG_DrawMotionTrackerAndLasers(int32_t localClientNum);
void CG_QueueEffectsPhysics(int32_t localClientNum);
void CG_UpdateAimAssist(int32_t localClientNum);
void CG_UpdateLensAndHud(int32_t localClientNum);
// The weapon selection (CG_SelectWeapon, CG_CycleWeapon): cg_weapon_select.h.
void CG_UpdateCinematicPause(int32_t localClientNum, bool paused);
void CG_FinishFrameToClient(int32_t localClientNum);
void CG_SubmitScene(int32_t localClientNum, int32_t sceneNumber, int32_t hudMode);
void CG_UpdateSoundListener(int32_t localClientNum);
void CG_SetThermalRenderState(bool thermal, uint32_t thirdFlags);
void CG_UpdateRumble(int32_t localClientNum);
// The renderer runs the client's sound update while it submits the scene.
void CG_RequestSceneSoundUpdate();
void CG_SetStreamingViewPosition(int32_t localClientNum, const float* origin, bool cut);

// ---- the action slots' weapon changes ----------------------------------------------
// The weapon selection is cg_weapon_select.h; the alternate-mode release
// (CG_ReleaseWeaponAltMode) is cg_viewmodel_parts.h.
