// Recording stand-ins of the client game's parts the frame and the
// snapshot transitions call; each part replaces its own.
#include "cgame/cg_frame_services.h"

#include "core/calllog.h"

// Each function drops its arguments and passes its own name to CallLog_Record, so the log tells
// which function was called but not for which client, entity or value. Nothing else happens: no
// state is kept here and no result is returned. When a part gains its real function, the
// definition here has to go in the same change, because two ordinary definitions of one function
// fail to link.
void CG_FreeClientModelTree(int32_t, bool) { CallLog_Record("CG_FreeClientModelTree"); }
void CG_MoveEffectsToNewModel(int32_t) { CallLog_Record("CG_MoveEffectsToNewModel"); }
void CG_UpdateClientSideList() { CallLog_Record("CG_UpdateClientSideList"); }
void CG_StopFxEntityEffect(int32_t) { CallLog_Record("CG_StopFxEntityEffect"); }
void CG_ReleaseEntityEffects(int32_t) { CallLog_Record("CG_ReleaseEntityEffects"); }
void CG_ClearEntityLightingCache(int32_t) { CallLog_Record("CG_ClearEntityLightingCache"); }
void CG_VehicleClearTypeData(int32_t) { CallLog_Record("CG_VehicleClearTypeData"); }
void CG_ForgetEntitySounds(int32_t) { CallLog_Record("CG_ForgetEntitySounds"); }
void CG_RemoveEntityFromRenderer(int32_t) { CallLog_Record("CG_RemoveEntityFromRenderer"); }
void CG_HudRecordEntity(int32_t, int32_t) { CallLog_Record("CG_HudRecordEntity"); }
// The omnvar index is dropped, so updates of omnvars 3 and 7 leave two identical records.
void CG_NotifyOmnvarUpdate(int32_t, int32_t) { CallLog_Record("CG_NotifyOmnvarUpdate"); }
void CG_SetActiveLocalClient(int32_t) { CallLog_Record("CG_SetActiveLocalClient"); }
void CG_RendererBeginDynamicModels() { CallLog_Record("CG_RendererBeginDynamicModels"); }
void CG_EffectsSetServerTime(int32_t) { CallLog_Record("CG_EffectsSetServerTime"); }
void CG_SetupAntiAliasing() { CallLog_Record("CG_SetupAntiAliasing"); }
void CG_BeginDynamicLights() { CallLog_Record("CG_BeginDynamicLights"); }
void CG_ClearAnimFrameFlag() { CallLog_Record("CG_ClearAnimFrameFlag"); }
void CG_SetupViewParameters(int32_t) { CallLog_Record("CG_SetupViewParameters"); }
void CG_UpdateFacingEntities(int32_t) { CallLog_Record("CG_UpdateFacingEntities"); }
void CG_ClearStreamingFrameRequest() { CallLog_Record("CG_ClearStreamingFrameRequest"); }
void CG_SignalWorkers() { CallLog_Record("CG_SignalWorkers"); }
void CG_StreamFinishTabulation() { CallLog_Record("CG_StreamFinishTabulation"); }
void CG_RendererSyncFrame() { CallLog_Record("CG_RendererSyncFrame"); }
void CG_RendererFinishDynamicModels() { CallLog_Record("CG_RendererFinishDynamicModels"); }
void CG_RendererCloseModelLists() { CallLog_Record("CG_RendererCloseModelLists"); }
void CG_ResetFrameFog() { CallLog_Record("CG_ResetFrameFog"); }
// Pausing and resuming record the same name; the log alone cannot tell which was asked.
void CG_UpdateCinematicPause(int32_t, bool) { CallLog_Record("CG_UpdateCinematicPause"); }
void CG_UpdateSoundListener(int32_t) { CallLog_Record("CG_UpdateSoundListener"); }
// The name is a literal typed by hand: renaming the function leaves the recorded text as it was,
// and code that looks for it must change too.
void CG_SetThermalRenderState(bool, uint32_t) { CallLog_Record("CG_SetThermalRenderState"); }
void CG_RequestSceneSoundUpdate() { CallLog_Record("CG_RequestSceneSoundUpdate"); }

