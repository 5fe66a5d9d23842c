// The first-person weapon's placement, scene entries, flashes, ejections,
// lens, view-linked entities and save.
//
// The save reads three counts from the file (hidden bones, custom models and
// the custom models' saved indices); each is checked against its list before
// any entry is stored, so a corrupt save stops the load and never writes past
// a list.
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_weapon_extras.h"
#include "cgame/cg_weapon_select.h"

#include <cstring>

#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_client_services.h"
#include "bgame/bg_public.h"
#include "bgame/bg_weapon_ads.h"
#include "bgame/bg_weapon_view.h"
#include "cgame/cg_lasers.h"
#include "cgame/cg_media.h"
#include "cgame/cg_motiontracker.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_view.h"
#include "cgame/cg_viewmodel_layers.h"
#include "cgame/cg_accessors.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_quat.h"
#include "core/math/math_matrix.h"
#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "database/db_asset_types.h"
#include "database/db_image_stream.h"
#include "database/db_stream_priority.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_water.h"
#include "anim/dobj_pool.h"
#include "core/math/math_angles.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_local_entities.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_dvars.h"
#include "cgame/cg_viewmodel_info.h"
#include "cgame/cg_weapon_flash.h"
#include "cgame/cg_weapon_names.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "game/g_client_services.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// Start of the entity numbers given to the view hands. handEntity spends two numbers per local
// client from here, so client 0 gets 4000 and 4001 and client 1 gets 4002 and 4003.
constexpr int32_t ENTITY_VIEW_HANDS_BASE = 2000;

// What the view weapon carries from frame to frame. There is one record rather than an array: the
// accessors below hand it out for local client 0 and return null for other clients.
struct ViewWeaponState {
  CgViewModelLens lens;
  CgViewWeaponSave save;
  CgViewModelPlacement placement;
  // The weapon-motion state the shared weapon-position code carries over.
  WeaponViewState weaponView;
  // The models that the last loaded save named for the custom slots. The load fills this list
  // first, then copies from it into the view-model info and the attachment slots.
  XModel* customHandles[CG_CUSTOM_ATTACHMENT_SLOTS];
};
ViewWeaponState views;

int32_t handEntity(int32_t localClientNum, int32_t hand) { return (localClientNum + ENTITY_VIEW_HANDS_BASE) * 2 + hand; }
int32_t ownMask(int32_t localClientNum) { return 1 << localClientNum; }

// Com_Error with ERR_DROP does not come back, hence noreturn: the range checks in the save code
// can call this and carry on as if the value were valid.
[[noreturn]] void corrupt() { Com_Error(ERR_DROP, "Trying to read corrupted file"); }

// The save copies each slot's offset and angles into two byte blocks at i times the field's size.
// These asserts hold the blocks to exactly the size of all slots together, so a changed slot count
// or field type stops the build instead of shifting the save's layout.
static_assert(CG_CUSTOM_ATTACHMENT_SLOTS * sizeof(CgCustomAttachment::offset) == CG_VIEW_WEAPON_BLOCK_BYTES);
static_assert(CG_CUSTOM_ATTACHMENT_SLOTS * sizeof(CgCustomAttachment::angles) == CG_VIEW_WEAPON_BLOCK_BYTES);

// Passes a value's raw bytes to the file's own function, which reads or writes by the file's
// direction. One sequence of calls therefore serves both ways, and its order and the types' sizes
// are the save format. Use it for plain data; a pointer would be saved as an address.
template <typename T>
void archive(MemFile* file, T& value) {
  file->byteFunc(file, int32_t(sizeof(T)), &value);
}

}  // namespace

CgViewWeaponSave* CG_GetViewWeaponSave(int32_t localClientNum) { return localClientNum == 0 ? &views.save : nullptr; }
const CgViewModelLens* CG_GetViewModelLens(int32_t localClientNum) { return localClientNum == 0 ? &views.lens : nullptr; }
const CgViewModelPlacement* CG_GetViewModelPlacement(int32_t localClientNum) {
  return localClientNum == 0 ? &views.placement : nullptr;
}

// Puts the shared record back to zero, then gives the lens its defaults. The lens lines have to
// follow the clearing, which would otherwise leave an f-stop and focus distance of 0. The ADS
// view-model state is kept elsewhere and is reset here along with it.
void CG_ResetViewWeapon(int32_t localClientNum) {
  views = ViewWeaponState{};
  if (CgAdsViewModelState* ads = CG_GetAdsViewModelState(localClientNum)) *ads = CgAdsViewModelState{};
  views.lens.fStop = CG_VIEWMODEL_DEFAULT_FSTOP;
  views.lens.focusDistance = CG_VIEWMODEL_DEFAULT_FOCUS_DISTANCE;
}

// ---- flashes and ejections ---------------------------------------------------------

void CG_ViewWeaponFlash(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool alt, uint8_t modelIndex,
                        bool firstPerson, bool flashVisible) {
  // The flash bits are one-time requests. They are copied, then cleared before the visibility
  // test, so a flash asked for while the weapon is hidden is dropped rather than played late when
  // the weapon comes back.
  const uint32_t requested = cent->flags & (CG_ENT_FLASH_HAND0 | CG_ENT_FLASH_HAND1);
  if (!requested) return;
  cent->flags &= ~(CG_ENT_FLASH_HAND0 | CG_ENT_FLASH_HAND1);
  if (!flashVisible) return;
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  // Exactly 1.0 counts as fully aimed; at 0.99 the flash is still played as not fully aimed.
  // Without a player state it is false.
  const bool fullyAimed = ps && ps->adsFraction == 1.0f;
  for (int32_t hand = 0; hand < 2; ++hand) {
    if (!(requested & (hand == 0 ? CG_ENT_FLASH_HAND0 : CG_ENT_FLASH_HAND1))) continue;
    CG_PlayWeaponFlash(ownMask(localClientNum), handEntity(localClientNum, hand), weapon, alt, modelIndex, firstPerson,
                       CG_GetWeaponTracerTag(weapon, alt), fullyAimed);
  }
}

// Beam counterpart of CG_ViewWeaponFlash: instead of playing an effect per shot it keeps one beam
// local entity per owner. A started bit for each hand holds back further requests from that hand
// for as long as the bit is set; this function sets the bit and does not clear it.
void CG_ViewWeaponBeamFlash(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool alt, uint8_t,
                            bool firstPerson, bool flashVisible) {
  const uint32_t requested = cent->flags & (CG_ENT_FLASH_HAND0 | CG_ENT_FLASH_HAND1);
  if (!requested) return;
  cent->flags &= ~(CG_ENT_FLASH_HAND0 | CG_ENT_FLASH_HAND1);
  if (!flashVisible) return;
  const int32_t owner = cent->currentState.number;
  for (int32_t hand = 0; hand < 2; ++hand) {
    const uint32_t started = hand == 0 ? CG_ENT_BEAM_STARTED_HAND0 : CG_ENT_BEAM_STARTED_HAND1;
    if (!(requested & (hand == 0 ? CG_ENT_FLASH_HAND0 : CG_ENT_FLASH_HAND1)) || (cent->flags & started)) continue;
    // Set before the effect is looked up, so a weapon without a flash effect is not looked up
    // again on the next request.
    cent->flags |= started;
    const FxEffectDef* effect = BG_GetFlashEffects(weapon, alt, false, firstPerson, 0, false, nullptr);
    if (!effect) continue;
    // The search is by owner, not by hand, so with both hands firing the second one finds the
    // first one's beam and refreshes its time, tag and effect instead of adding another.
    LocalEntity* le = CG_FindLocalEntity(localClientNum, owner, LOCAL_ENTITY_BEAM);
    if (!le) {
      le = CG_AllocLocalEntity(localClientNum);
      if (!le) continue;
      le->kind = LOCAL_ENTITY_BEAM;
      le->ownerNum = int16_t(owner);
    }
    const int32_t now = CG_CurrentTime();
    le->pos.trTime = now;
    // The beam's life is counted from the current time, so reusing an existing beam also moves its
    // end forward.
    le->endTime = now + CG_BEAM_FLASH_MSEC;
    // Both hands' beams ride on hand 0's view model.
    le->effectEntityNum = handEntity(localClientNum, 0);
    le->effectTag = ScrString_InternConst(CG_GetWeaponTracerTag(weapon, alt));
    le->effect = effect;
  }
}

void CG_ViewWeaponBrass(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool alt, bool firstPerson,
                        bool drawn) {
  const uint32_t requested = cent->flags & (CG_ENT_BRASS_HAND0 | CG_ENT_BRASS_HAND1);
  if (!requested) return;
  // The last-shot bit has to be read before the next line clears it together with the two hand
  // bits. It holds for both hands of this request.
  const bool lastShot = (cent->flags & CG_ENT_BRASS_LAST_SHOT) != 0;
  cent->flags &= ~(CG_ENT_BRASS_HAND0 | CG_ENT_BRASS_HAND1 | CG_ENT_BRASS_LAST_SHOT);
  if (!drawn) return;
  for (int32_t hand = 0; hand < 2; ++hand)
    if (requested & (hand == 0 ? CG_ENT_BRASS_HAND0 : CG_ENT_BRASS_HAND1))
      WeaponEjectBrass(ownMask(localClientNum), handEntity(localClientNum, hand), weapon, alt, lastShot, firstPerson);
}

// ---- the frame -----------------------------------------------------------------------

namespace {

// Optional per-weapon lookups. A member may be null: each use tests it first and falls back to 0,
// false or doing nothing.
CgViewWeaponDefValues defValues;

bool defaultTouchDObj(const DObj* obj) { return DB_ForceDObjMaterials(obj); }
void defaultTouchModel(const XModel* model) {
  if (model) DB_StreamForceModel(DB_GetXModelIndex(model));
}
// Besides forcing the model into the streamer, this reports it at distance 0. It is used for the
// player's hands, while the weapon's own models go through the plain variant.
void defaultTouchModelImmediate(const XModel* model) {
  if (!model) return;
  const uint32_t index = DB_GetXModelIndex(model);
  DB_StreamForceModel(index);
  DB_StreamReportModelDistance(index, 0.0f, 1.0f);
}
void defaultTouchMaterial(const Material* material) {
  if (material) DB_StreamForceMaterial(DB_GetMaterialIndex(material));
}
// Filled by position, so the order here must follow the members of CgViewWeaponStreamHooks.
constexpr CgViewWeaponStreamHooks DEFAULT_STREAM = {defaultTouchModel, defaultTouchModelImmediate,
                                                    defaultTouchMaterial, defaultTouchDObj};
CgViewWeaponStreamHooks stream = DEFAULT_STREAM;

void touchModel(const XModel* model) {
  if (model && stream.touchModel) stream.touchModel(model);
}
// The result decides whether CG_AddPlayerWeapon puts the hand into the scene. A null object gives
// false, a missing hook gives true, and otherwise the hook's answer counts.
bool touchDObj(const DObj* obj) { return obj && (!stream.touchDObj || stream.touchDObj(obj)); }
void touchMaterial(const Material* material) {
  if (material && stream.touchMaterial) stream.touchMaterial(material);
}

// The fallback is for a dvar that is not registered, not for one that is switched off. It reads
// the boolean member of the value, so use it for on/off dvars.
bool dvarOn(const char* name, bool fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.enabled : fallback;
}

// A weapon's first-person models: its view model for the view-model index
// (1 for the model bit when the definition has a second one), the extra
// part and knife models, each attachment's view and scope model; the
// tracker's materials when the weapon carries one or trackerScreen says
// another model shows its screen.
void streamWeaponModels(uint32_t weapon, bool alt, bool trackerScreen) {
  // The model bit alone is not enough: a weapon without a second view model stays at index 0. The
  // same index picks the attachments' view models below, so weapon and attachments change over
  // together.
  const int32_t vmIndex = (weapon & WEAPON_MODEL_BIT) && BG_GetWeaponViewModel(weapon, alt, 1) ? 1 : 0;
  const uint32_t scope = BG_GetWeaponScopeIndex(weapon);
  touchModel(BG_GetWeaponViewModel(weapon, alt, vmIndex));
  if (defValues.extraPartModel) touchModel(defValues.extraPartModel(weapon, alt));
  touchModel(BG_GetKnifeModel(weapon, alt));
  // The tracker code calls back through touchMaterial, so its materials pass through the same
  // replaceable hook as the others.
  if (trackerScreen || CG_WeaponCarriesMotionTracker(weapon, alt))
    CG_MotionTrackerTouchMaterials(touchMaterial);
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetWeaponAttachments(weapon, attachments);
  for (int32_t i = 0; i < count; ++i) {
    if (attachments[i]->viewModels) touchModel(attachments[i]->viewModels[vmIndex]);
    if (attachments[i]->scopeModels) touchModel(attachments[i]->scopeModels[scope]);
  }
}

// The held weapon's models (and the hands) stay wanted by the streamer.
void streamHeldModels(const PlayerState* ps, uint32_t weapon) {
  // Index 0 means no hands model. The name comes from the model configstrings, and an empty one is
  // skipped so that it is not registered.
  if (ps->handsModelIndex != 0 && stream.touchModelImmediate) {
    const char* name = CL_GetConfigstring(int32_t(ps->handsModelIndex) + CG_MODEL_CONFIGSTRING_BASE);
    if (name && name[0])
      if (const XModel* hands = R_RegisterModel(name)) stream.touchModelImmediate(hands);
  }
  if (BG_GetWeaponIndex(weapon) != 0) streamWeaponModels(weapon, BG_IsAltWeaponActive(ps), false);
  // Outside the weapon test, so the night-vision model stays wanted with empty hands too.
  if (const CgMedia* media = CG_GetMedia()) touchModel(media->nightVisionModel);
}

// The weapon drives its own motion by anim: crawling prone, in the mech
// suit when not sprinting, otherwise while barely aimed.
bool animatedMotion(const PlayerState* ps) {
  // The stance is tested in order: prone wins over the mech suit, and both ignore the aim. In the
  // last case the limit is strict, so an ADS fraction of 0.24 still lets the anim drive the motion
  // and 0.25 does not.
  const bool hasMotionAnim = ps->weaponAnimTables[0][CG_VIEWMODEL_MOTION_ANIM_SLOT] != nullptr;
  if (ps->pmFlags & PMF_PRONE) return CG_ViewModelIsCrawling(ps, 0);
  if (ps->pmFlags & PMF_MECH) return !(ps->pmFlags & PMF_SPRINT) && hasMotionAnim;
  return hasMotionAnim && ps->adsFraction < 0.25f;
}

}  // namespace

// The record is copied, so the caller's need not outlive the call. Null empties it, which brings
// back the fallbacks at each use.
void CG_SetViewWeaponDefValues(const CgViewWeaponDefValues* values) {
  defValues = values ? *values : CgViewWeaponDefValues{};
}

bool CG_WeaponCarriesMotionTracker(uint32_t weapon, bool alt) {
  return defValues.carriesMotionTracker && defValues.carriesMotionTracker(weapon, alt);
}

// Null brings back the default streaming hooks, whereas a record with null members switches off
// just those touches.
void CG_SetViewWeaponStreamHooks(const CgViewWeaponStreamHooks* hooks) { stream = hooks ? *hooks : DEFAULT_STREAM; }

namespace {
const HookRecordRegistration CG_VIEW_WEAPON_DEF_VALUES_RECORD{
    "CgViewWeaponDefValues", [] { return hookRecord(&defValues); },
    HOOK_MEMBERS(CgViewWeaponDefValues,
                 HOOK_SEAM(dualWieldSpacing),
                 HOOK_SEAM(flashWhileZoomed),
                 HOOK_SEAM(viewModelRenderByte),
                 HOOK_SEAM(laserRange),
                 HOOK_SEAM(aimViewModelLens),
                 HOOK_SEAM(extraPartModel),
                 HOOK_SEAM(carriesMotionTracker))};
const HookRecordRegistration CG_VIEW_WEAPON_STREAM_HOOKS_RECORD{
    "CgViewWeaponStreamHooks", [] { return hookRecord(&stream); },
    HOOK_MEMBERS(CgViewWeaponStreamHooks,
                 HOOK_SEAM(touchModel),
                 HOOK_SEAM(touchModelImmediate),
                 HOOK_SEAM(touchMaterial),
                 HOOK_SEAM(touchDObj))};
}  // namespace

// Streams a weapon named by the caller, held or not, together with the custom models already on
// the view model. Empty custom slots are null and are passed over by touchModel.
void CG_StreamHeldWeaponModels(int32_t localClientNum, uint32_t weapon) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  const CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum);
  if (!ps || !info || BG_GetWeaponIndex(weapon) == 0) return;
  for (XModel* custom : info->customModels) touchModel(custom);
  // The tracker's screen can sit on a custom attachment or on the hands model rather than on the
  // weapon, and then its materials are needed whatever the weapon is.
  const bool screen = CG_CustomAttachmentHasScreen(localClientNum) || CG_ModelHasTrackerScreen(info->handsModel);
  // The alternate mode belongs to the weapon in the player's hands, so any other weapon is
  // streamed with its normal models.
  streamWeaponModels(weapon, weapon == ps->weapon && BG_IsAltWeaponActive(ps), screen);
}

void CG_FillWeaponViewInput(ClientGameState* cgs, WeaponViewState* input) {
  PlayerState* ps = &cgs->predictedPlayerState;
  const CgViewState* vs = CG_GetViewState(0);
  *input = views.weaponView;
  // The record starts as a copy of last frame's, which carries the running motion over; from here
  // on the values of this frame replace the old ones. The player pointer must be set again because
  // CG_AddViewWeapon stores the record with a null one.
  input->ps = ps;
  input->speed = vs ? vs->horizontalSpeed : 0.0f;
  // Milliseconds to seconds: a frame of 16 gives 0.016.
  input->frameTime = float(cgs->frameTime) * 0.001f;
  input->time = cgs->time;
  input->landTime = vs ? vs->landTime : 0;
  input->landPitchScale = vs ? vs->landPitchScale : 0.0f;
  input->landYawScale = vs ? vs->landRollScale : 0.0f;
  for (int32_t i = 0; i < 3; ++i) input->kickAngles[i] = vs ? vs->kickAngles[i] : 0.0f;
  // Assigned, not or-ed in, so a reset request from an earlier frame does not stay in the carried
  // record.
  input->flags = cgs->viewReset ? WEAPON_VIEW_RESET_SWAY : 0u;
  // The idle sway clock runs only at an ADS fraction of exactly 0. As soon as aiming begins it
  // stands still, and it goes on from the same value once the weapon is fully lowered again.
  if (ps->adsFraction == 0.0f) {
    int32_t bobTime = ps->weaponSwayTime;
    BG_AdvanceWeaponIdleTime(ps, input->frameTime, &bobTime);
    ps->weaponSwayTime = bobTime;
  }
}

// The frame's entry for the local player: it keeps the models streamed, sets the lens, works out
// where the weapon sits and hands the placement to CG_AddPlayerWeapon. Streaming and the lens
// defaults come before the early returns, so noclip or empty hands neither let the models go nor
// leave an old lens behind.
void CG_AddViewWeapon(int32_t localClientNum) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!cgs || !ps) return;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  streamHeldModels(ps, weapon);
  CgViewModelLens& lens = views.lens;
  // The script's depth-of-field range counts only while this bit is set; otherwise both ends are
  // 0. When the weapon is drawn, CG_AddPlayerWeapon later replaces these values with its own
  // blend.
  const bool scriptDof = (ps->otherFlags & (1u << 26)) != 0;
  lens.dofStart = scriptDof ? ps->scriptLens.viewModelDofStart : 0.0f;
  lens.dofEnd = scriptDof ? ps->scriptLens.viewModelDofEnd : 0.0f;
  lens.fStop = CG_VIEWMODEL_DEFAULT_FSTOP;
  lens.focusDistance = CG_VIEWMODEL_DEFAULT_FOCUS_DISTANCE;
  if (ps->pmType == PM_NOCLIP || ps->pmType == PM_UFO) return;
  const CgViewState* vs = CG_GetViewState(localClientNum);
  const CgServerCommandState* commands = CG_GetServerCommandState(localClientNum);
  const bool drawGun = cg_dvars.cg_drawGun && cg_dvars.cg_drawGun->current.enabled;
  // A hidden gun does not end the function. The flag is passed on so that CG_AddPlayerWeapon still
  // touches the models, updates the breath sounds and handles flash and brass requests. A missing
  // cg_drawGun dvar counts as off, while a missing view or command state hides nothing.
  const bool drawFlag = drawGun && !(vs && vs->cubeMapFace != 0) && !(commands && commands->viewModelHidden) &&
                        !CG_MechHidesViewWeapon(ps);
  // This return comes before any motion is computed, so the stored placement and motion record
  // stay those of the last frame that got past it.
  if (ps->eFlags & 0x103000u) return;
  CgAdsViewModelState* ads = CG_GetAdsViewModelState(localClientNum);
  if (BG_GetWeaponIndex(weapon) == 0) {
    // Without a weapon the view model keeps the view's pitch and yaw and
    // no ADS offset.
    if (ads) {
      ads->storedAngles[0] = cgs->viewAngles[0];
      ads->storedAngles[1] = cgs->viewAngles[1];
      for (float& v : ads->adsOffset) v = 0.0f;
    }
    return;
  }
  CG_UpdateAdsState(ps);
  WeaponViewState input{};
  CG_FillWeaponViewInput(cgs, &input);
  float offset[3];
  float angles[3];
  // The last argument is the reverse of animatedMotion: the calculation is told true when the anim
  // does not drive the motion itself.
  BG_CalculateWeaponPosition(localClientNum, &input, offset, angles, !animatedMotion(ps));
  // The offset is in the view's frame as it stood before the view model's
  // camera tag took the view.
  const float(*axis)[3] = cgs->refdef.axis;
  const float* origin = cgs->refdef.origin;
  // A forward row of all zeros marks that no view was saved, since a real axis row has length 1.
  // In that case the current view is used.
  if (vs && (vs->cameraTagSavedAxis[0][0] != 0.0f || vs->cameraTagSavedAxis[0][1] != 0.0f ||
             vs->cameraTagSavedAxis[0][2] != 0.0f)) {
    axis = vs->cameraTagSavedAxis;
    origin = vs->cameraTagSavedOrigin;
  }
  CgViewModelPlacement& p = views.placement;
  // Turns the offset from view space into the world by summing the axis rows (forward, left, up).
  // An offset of (2, -1, 0.5) puts the weapon 2 units ahead, 1 to the right and 0.5 above the eye.
  for (int32_t i = 0; i < 3; ++i)
    p.origin[i] = origin[i] + offset[0] * axis[0][i] + offset[1] * axis[1][i] + offset[2] * axis[2][i];
  CG_UpdateAdsViewModelOffset(cgs, p.origin);
  CG_ApplyGunOffsetDvars(cgs->refdef.axis, p.origin);
  // Up to here the angles are relative to the view; adding the view angles makes them world
  // angles.
  for (int32_t i = 0; i < 3; ++i) angles[i] += cgs->viewAngles[i];
  // The view kicks with the shot; a weapon that does not bring its own
  // sight to the eye keeps still against it.
  if (vs && !CG_ViewModelHasAdsViewFractions(ps))
    for (int32_t i = 0; i < 3; ++i) angles[i] -= vs->kickAngles[i];
  // Must come after the kick is taken out, because this call turns the final angles into the
  // placement's quaternion.
  CG_UpdateAdsViewModelAngles(cgs, angles, p.quat);
  // The player pointer is dropped before the record is kept, so nothing held between frames points
  // into the player state.
  input.ps = nullptr;
  views.weaponView = input;
  CG_AddPlayerWeapon(localClientNum, &p, ps, CG_GetEntity(localClientNum, cgs->clientNum), drawFlag);
}

// Draws the weapon at a given placement and then serves the entity's flash and brass requests.
// Hidden or zoomed, it skips the drawing but still does the rest, so its order matters: scene and
// lens first, then sounds, then effects.
void CG_AddPlayerWeapon(int32_t localClientNum, const CgViewModelPlacement* placement, const PlayerState* ps,
                        ClientEntity* cent, bool drawFlag) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs || !ps || !cent || !placement) return;
  if (cent->currentState.eFlags & 0x103000u) return;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  if (BG_GetWeaponIndex(weapon) == 0) return;
  // Bit 1 of the model index: the model of the clip's last rounds.
  const uint8_t modelIndex = uint8_t(cent->currentState.weaponModelIndex);
  uint32_t renderFlags = 0;
  // An unregistered viewModelHacks counts as on and an unregistered depthSortViewmodel as off, so
  // with neither present the view-model flags include the one for no depth sorting. The bit added
  // below does not depend on either dvar.
  if (dvarOn("viewModelHacks", true))
    renderFlags =
        CG_VIEWMODEL_RENDER_FLAGS | (dvarOn("depthSortViewmodel", false) ? 0u : CG_VIEWMODEL_RENDER_NO_DEPTH_SORT);
  if (ps->eFlags & (1u << 17)) renderFlags |= CG_VIEWMODEL_RENDER_FLAG_WORD_BIT17;
  Axis axis;
  UnitQuatToAxis(placement->quat, axis);
  // A second hand is handled only if the inventory entry says dual use. A weapon not found in the
  // inventory gets one hand.
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, ps->weapon);
  const int32_t hands = held && held->dualUse ? 2 : 1;
  const bool zoomed = CG_GetReticleZoom(localClientNum) != 0.0f;
  const bool drawn = drawFlag && !zoomed;
  // Collected before the branch because both sides need them: one draws the objects, the other
  // just keeps them streamed. A hand without an object stays null.
  DObj* objs[2] = {};
  for (int32_t hand = 0; hand < hands; ++hand)
    if (const CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand)) objs[hand] = h->dobj;
  if (drawn) {
    const CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum);
    // The laser is left out while the view model carries a knife model, even if the player's flag
    // is set.
    const bool laser = (ps->eFlags & (1u << 16)) && !(info && info->knifeModel);
    const bool dual = BG_GetWeaponStateByte1(ps, ps->weapon) != 0;
    const float spacing = defValues.dualWieldSpacing ? defValues.dualWieldSpacing(weapon, alt) : 0.0f;
    float right[3];
    AngleVectors(ps->viewAngles, nullptr, right, nullptr);
    // The lighting point is at the player's current view height, not at the weapon. Both hands
    // pass the same point, so they are lit alike.
    const float lighting[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + ps->viewHeightCurrent};
    const uint8_t renderByte = defValues.viewModelRenderByte ? defValues.viewModelRenderByte(weapon, alt) : 0;
    for (int32_t hand = 0; hand < hands; ++hand) {
      DObj* obj = objs[hand];
      if (!obj) continue;
      // Dual wield: hand 0 moves to the right by the spacing, hand 1 to the
      // left by 1.7 spacings from where hand 0 was placed.
      const float along = !dual ? 0.0f : hand == 0 ? spacing : -CG_DUAL_WIELD_LEFT_SPACING * spacing;
      float at[3];
      // Both hands start from the placement's origin, so the shifts do not add up. With a spacing
      // of 2, hand 0 ends 2 units to the right and hand 1 ends 2 times CG_DUAL_WIELD_LEFT_SPACING
      // to the left.
      for (int32_t i = 0; i < 3; ++i) at[i] = placement->origin[i] + right[i] * along;
      // Has to run before the object is added: the renderer is given the hand's pose record, and
      // view-linked entities later place their tags from that record too.
      CG_SetViewModelPlacement(obj, localClientNum, hand, at, axis);
      const CgViewModelPose* pose = CG_GetViewModelPose(localClientNum, hand);
      CG_SaveViewModelPrevPlacement(localClientNum, hand);
      const int32_t sceneEntity = hand == 0 ? CG_VIEWMODEL_SCENE_ENTITY_HAND0 : CG_VIEWMODEL_SCENE_ENTITY_HAND1;
      // If the streaming hook says no, the hand is left out of the scene for this frame, but its
      // laser is still handled.
      if (touchDObj(obj)) R_AddViewModelDObjToScene(obj, pose, sceneEntity, renderFlags, lighting, 0.0f, 0, renderByte);
      if (laser) {
        const float range =
            defValues.laserRange ? defValues.laserRange(weapon, alt, (modelIndex & 0x2) != 0) : 0.0f;
        CG_DrawViewLaser(localClientNum, ps, cent, obj, cgs->refdef.origin, cent->currentState.laserIndex, range);
      }
    }
    const float a = ps->adsFraction;
    const PlayerScriptLens& script = ps->scriptLens;
    // Starts as the script's lens, so a weapon without a lens hook blends between two equal values
    // and keeps the script's numbers at any aim.
    CgViewModelLens aimed{script.viewModelDofStart, script.viewModelDofEnd, script.viewModelFStop,
                          script.viewModelFocusDistance};
    if (defValues.aimViewModelLens) defValues.aimViewModelLens(weapon, alt, &aimed);
    CgViewModelLens& lens = views.lens;
    // Linear from the script's value at the hip to the weapon's when fully aimed. With a script
    // start of 4, an aimed start of 10 and an ADS fraction of 0.25 the result is 4 + 6 x 0.25 =
    // 5.5. The two lines with (1 - a) are the same blend written differently.
    lens.dofStart = script.viewModelDofStart + (aimed.dofStart - script.viewModelDofStart) * a;
    lens.dofEnd = script.viewModelDofEnd + (aimed.dofEnd - script.viewModelDofEnd) * a;
    lens.focusDistance = (1.0f - a) * script.viewModelFocusDistance + a * aimed.focusDistance;
    lens.fStop = (1.0f - a) * script.viewModelFStop + a * aimed.fStop;
  } else {
    // The result is ignored here: the touch just keeps the materials of a hidden weapon wanted, so
    // they are at hand when it is drawn again.
    for (const DObj* obj : objs) touchDObj(obj);
  }
  CG_UpdateHoldBreathSounds(localClientNum);
  // While zoomed the weapon is not drawn, but its flash may still show if the hook allows it for
  // this weapon. With the draw flag off there is no flash in either case.
  const bool flashVisible =
      drawFlag && (!zoomed || (defValues.flashWhileZoomed && defValues.flashWhileZoomed(weapon, alt)));
  // Weapons of this class get the lasting beam instead of the per-shot flash, and the return skips
  // the brass.
  if (BG_GetWeaponClass(weapon, alt) == 13) {
    CG_ViewWeaponBeamFlash(localClientNum, cent, weapon, alt, modelIndex, true, flashVisible);
    return;
  }
  if (BG_GetWeaponClass(weapon, alt) == 8 && BG_GetWeaponType(weapon, alt) == 5) return;
  CG_ViewWeaponFlash(localClientNum, cent, weapon, alt, modelIndex, true, flashVisible);
  // Takes drawn rather than flashVisible: a zoomed weapon may flash, but it ejects no brass.
  CG_ViewWeaponBrass(localClientNum, cent, weapon, alt, true, drawn);
}

// ---- view-linked entities -----------------------------------------------------------

namespace {

// A tag of a view-model hand in the world: the tag's matrix in the model
// placed at the hand's pose record.
bool handTagMatrix(DObj* obj, const CgViewModelPose* pose, ScrString tag, float (*outAxis)[3], float* outOrigin) {
  // Returns false with the outputs untouched if the object has no such bone. Otherwise the bone's
  // matrix, which is relative to the model, is carried into the world through the hand's origin
  // and angles.
  DObjAnimMat mat{};
  if (!DObjCalcNamedBoneMatrix(obj, tag, &mat)) return false;
  CgModelPose placed;
  CG_ModelPoseFromAngles(pose->origin, pose->angles, &placed);
  CG_PlaceBoneMatrix(&placed, &mat, outAxis, outOrigin);
  return true;
}

}  // namespace

// Places entities that scripts hang on the view or on a view-model tag, then adds them to the
// scene. It reads the hands' poses, so it must run after the view weapon was placed or the
// entities trail it by a frame.
void CG_AddViewLinkedEntities(int32_t localClientNum) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!cgs || !ps) return;
  const int32_t count = ps->viewLinkedEntityCount < MAX_VIEW_LINKED_ENTITIES ? ps->viewLinkedEntityCount
                                                                              : MAX_VIEW_LINKED_ENTITIES;
  const PlayerState* prev = cgs->prevPlayerState;
  const CgWaterSurfaceState* water = CG_GetWaterSurfaceState(localClientNum);
  for (int32_t i = 0; i < count; ++i) {
    // A copy, because the waterline offset is added to it below. Working on the player state's own
    // record would add that offset again on each run.
    ViewLinkedEntity record = ps->viewLinkedEntities[i];
    ClientEntity* cent = CG_GetEntity(localClientNum, record.entityNum);
    if (!cent || !(cent->flags & CG_ENT_IN_SNAPSHOT) || !Com_GetClientDObj(record.entityNum, localClientNum)) continue;
    float axis[3][3];
    float origin[3];
    const char* tag = record.tag ? ScrString_GetTextOrNull(record.tag) : nullptr;
    // Without a tag the entity hangs on the view itself, with the eye as its parent.
    if (!tag || !tag[0]) {
      std::memcpy(axis, cgs->refdef.axis, sizeof(axis));
      std::memcpy(origin, cgs->refdef.origin, sizeof(origin));
    } else {
      bool found = false;
      // A tag name that is not a known string gives 0, which skips both hands and ends as not
      // found.
      const ScrString tagName = ScrString_Find(tag);
      // Hand 0 is asked first and the search stops at the first hand that has the tag, so a tag
      // present on both follows hand 0.
      for (int32_t hand = 0; hand < 2 && !found && tagName; ++hand) {
        CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
        const CgViewModelPose* pose = CG_GetViewModelPose(localClientNum, hand);
        if (!h || !h->dobj || !pose) continue;
        found = handTagMatrix(h->dobj, pose, tagName, axis, origin);
        if (found) CG_MechRocketBoneTransform(localClientNum, axis, origin, h, tag, cent);
      }
      if (!found) {
        // With no parent to hang on, the entity loses its link bits and is not added here.
        cent->flags &= ~(CG_ENT_VIEW_LINKED | CG_ENT_VIEW_LINKED_TAG);
        continue;
      }
    }
    // Matched by entity number rather than list position, since unlinking one entity can move the
    // others. A freshly linked entity finds no match and is placed with a null previous record.
    const ViewLinkedEntity* previous = nullptr;
    if (prev)
      for (int32_t k = 0; k < prev->viewLinkedEntityCount && k < MAX_VIEW_LINKED_ENTITIES; ++k)
        if (prev->viewLinkedEntities[k].entityNum == record.entityNum) previous = &prev->viewLinkedEntities[k];
    if ((record.linkFlags & VLE_WATERLINE_OFFSET) && water) record.offset[2] += water->waterLineOffset;
    // Writes the entity's lerped origin and angles, so it has to come before CG_AddEntity uses
    // them.
    BG_ComputeViewLinkedPlacement(&record, previous, cgs->frameInterpolation, axis, origin, cent->lerpOrigin,
                                  cent->lerpAngles);
    // The entity's flags are kept across the add and the event check and put back afterwards, so a
    // change those calls make to them does not last.
    const uint32_t entityFlags = cent->currentState.eFlags;
    CG_AddEntity(localClientNum, record.entityNum);
    if (CG_GetFrameState()->entitiesResetThisFrame) CG_CheckEntityEvents(localClientNum, record.entityNum);
    cent->currentState.eFlags = entityFlags;
    cent->flags &= ~(CG_ENT_VIEW_LINKED | CG_ENT_VIEW_LINKED_TAG);
  }
}

// ---- the player's body ---------------------------------------------------------------

void CG_UpdatePlayerPhysicsBody(int32_t) {
  // The one player body is local client 0's, whoever asks: the effects
  // system's physics step passes 1.
  constexpr int32_t localClientNum = 0;
  // The hook may be unset, which counts as not connected and leaves the physics alone.
  const auto connected = CG_GetClientHooks().localClientConnected;
  if (!connected || !connected(localClientNum)) return;
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  const CgEntityPhysicsHooks& physics = CG_GetEntityPhysicsHooks();
  if (!cgs || !ps) return;
  // In these two movement types the player has no physics body, so it is removed instead of moved.
  if (ps->pmType == 2 || ps->pmType == 3) {
    if (physics.destroyPlayerBody) physics.destroyPlayerBody(ps->clientNum);
    return;
  }
  // Prone is tested first, so with both bits set the body is prone (1). Ducked gives 2 and
  // standing 0.
  const int32_t stance = (ps->pmFlags & PMF_PRONE) ? 1 : (ps->pmFlags & PMF_DUCKED) ? 2 : 0;
  if (physics.playerBody) physics.playerBody(ps->clientNum, ps->origin, ps->velocity, stance, CG_PLAYER_BODY_CONTENTS);
}

// ---- save ------------------------------------------------------------------------------

void CG_ArchiveViewWeaponState(int32_t localClientNum, MemFile* file) {
  // Runs for saving and loading alike, so the order of the archive calls is the format: a value
  // added or moved shifts all that follows. What goes through this record stays in it, which is
  // why sections whose live state is missing still write their full size.
  CgViewWeaponSave& s = views.save;
  const bool writing = MemFile_IsWriting(file);
  // 1: the hands.
  for (int32_t hand = 0; hand < 2; ++hand) {
    CgViewModelHand* h = CG_GetViewModelHand(localClientNum, hand);
    CgViewModelHand none{};
    // A missing hand uses a throwaway record, so both hands take up the same bytes in the file
    // either way.
    if (!h) h = &none;
    if (writing) {
      const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
      // Worked out afresh when saving: the object counts as present if a weapon is held and the
      // hand has an anim tree.
      h->dobjPresent = ps && BG_GetWeaponIndex(ps->weapon) != 0 && h->tree ? 1 : 0;
    }
    archive(file, h->dobjPresent);
    archive(file, h->currentWeaponAnim);
  }
  // 2: the HUD's weapon values: the weapon selection and the hold-breath
  // sounds as they stand.
  CgWeaponSelectState* select = CG_GetWeaponSelectState(localClientNum);
  CgHoldBreathState* breath = CG_GetHoldBreathState(localClientNum);
  if (writing && select && breath) {
    s.selectedWeapon = int32_t(CG_GetWeaponSelection(localClientNum));
    s.selectionChangeTime = select->selectTime;
    s.selectionValue = int32_t(select->rememberedWeapon);
    s.holdBreath[0] = breath->holdTime;
    s.holdBreath[1] = breath->breathInLength;
    s.holdBreath[2] = breath->soundDelay;
    // The float's bits are kept in an integer slot, without conversion, so the load below gets
    // exactly the same value back.
    std::memcpy(&s.holdBreath[3], &breath->lerp, sizeof(float));
  }
  archive(file, s.selectedWeapon);
  archive(file, s.selectionChangeTime);
  archive(file, s.selectionValue);
  file->byteFunc(file, CG_HUD_DAMAGE_INDICATOR_BYTES, s.damageIndicators);
  for (int32_t& v : s.holdBreath) archive(file, v);
  // The live state takes the values only after a read that did not fail; otherwise it keeps what
  // it had.
  if (!writing && !file->failed && select && breath) {
    CG_GetFrameState()->selectedWeapon = uint32_t(s.selectedWeapon);
    select->selectTime = s.selectionChangeTime;
    select->rememberedWeapon = uint32_t(s.selectionValue);
    breath->holdTime = s.holdBreath[0];
    breath->breathInLength = s.holdBreath[1];
    breath->soundDelay = s.holdBreath[2];
    std::memcpy(&breath->lerp, &s.holdBreath[3], sizeof(float));
  }
  archive(file, s.valueA);
  // 3: the hidden bones.
  int32_t boneCount = writing ? CG_GetHiddenViewModelBoneCount(localClientNum) : 0;
  // When reading, this replaces the 0 from the line above. The failure test must come before the
  // range check, so a short file ends quietly and an out-of-range count raises the error.
  archive(file, boneCount);
  if (file->failed) return;
  if (boneCount < 0 || boneCount > CG_VIEWMODEL_HIDDEN_BONES) corrupt();
  for (int32_t i = 0; i < boneCount; ++i) {
    if (writing) {
      // Bones are saved by name because script string numbers belong to the running session; the
      // load interns the name and gets the number valid now.
      MemFile_WriteString(file, ScrString_GetText(CG_GetHiddenViewModelBone(localClientNum, i)));
    } else {
      const char* name = MemFile_ReadString(file);
      if (file->failed) return;
      if (name && name[0]) CG_HideViewModelBone(localClientNum, ScrString_InternConst(name));
    }
  }
  // 4: the custom models: the custom attachment slots, whose offsets and
  // angles are the two blocks.
  CgCustomAttachments* custom = CG_GetCustomAttachments(localClientNum);
  // Gathers the live slots into the save's flat arrays. Slot i sits at i times the field's size in
  // each block, which the load relies on when it unpacks them.
  if (writing && custom) {
    for (int32_t i = 0; i < CG_CUSTOM_ATTACHMENT_SLOTS; ++i) {
      const CgCustomAttachment& slot = custom->slots[i];
      s.customModelIndices[i] = slot.modelIndex;
      std::memcpy(s.blocks[0] + i * sizeof(slot.offset), slot.offset, sizeof(slot.offset));
      std::memcpy(s.blocks[1] + i * sizeof(slot.angles), slot.angles, sizeof(slot.angles));
      s.customPartNames[i] = slot.parentTag;
    }
    s.customModelCount = custom->count;
  }
  archive(file, s.valueB);
  // The indices and the count pass through locals, so values read from the file do not reach the
  // kept record until they have been checked.
  int32_t indices[16];
  std::memcpy(indices, s.customModelIndices, sizeof(indices));
  file->byteFunc(file, int32_t(sizeof(indices)), indices);
  file->byteFunc(file, int32_t(sizeof(s.blocks)), s.blocks);
  int32_t count = s.customModelCount;
  archive(file, count);
  if (file->failed) return;
  if (writing) {
    // 5: the part names.
    for (uint32_t name : s.customPartNames) MemFile_WriteString(file, name ? ScrString_GetText(name) : "");
    return;
  }
  // The count limits the loops below, so it is checked first. Being equal to the slot count is
  // allowed, whereas a model index must stay below its limit. Only the indices in use are checked.
  if (count < 0 || count > CG_CUSTOM_ATTACHMENT_SLOTS) corrupt();
  for (int32_t i = 0; i < count; ++i)
    if (indices[i] < 0 || indices[i] >= CG_SAVED_MODEL_INDEX_LIMIT) corrupt();
  uint32_t names[16] = {};
  // Reads all the names, not just the first count, so the file position ends up right for whatever
  // follows. An empty name becomes 0, meaning no parent tag.
  for (uint32_t& name : names) {
    const char* text = MemFile_ReadString(file);
    if (file->failed) return;
    name = text && text[0] ? ScrString_InternConst(text) : 0;
  }
  // Everything checked: keep it.
  std::memcpy(s.customModelIndices, indices, sizeof(indices));
  s.customModelCount = count;
  std::memcpy(s.customPartNames, names, sizeof(names));
  CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum);
  // Goes over all the slots: those past the count get null, so a model from before the load does
  // not stay on the view model.
  for (int32_t i = 0; i < CG_CUSTOM_ATTACHMENT_SLOTS; ++i) {
    XModel* model = nullptr;
    if (i < count) {
      // The saved index is first mapped to the current numbering, then turned into a name and
      // registered. A slot whose name is empty ends up without a model.
      const int32_t mapped = G_MapSavedModelIndex(indices[i]);
      const char* modelName = CL_GetConfigstring(mapped + CG_MODEL_CONFIGSTRING_BASE);
      if (modelName && modelName[0]) model = R_RegisterModel(modelName);
    }
    views.customHandles[i] = model;
    if (info) info->customModels[i] = model;
  }
  // Without live attachment slots the load ends here, with the save record and the model lists
  // already updated.
  if (!custom) return;
  *custom = CgCustomAttachments{};
  custom->count = count;
  for (int32_t i = 0; i < count; ++i) {
    CgCustomAttachment& slot = custom->slots[i];
    slot.modelIndex = G_MapSavedModelIndex(indices[i]);
    slot.model = views.customHandles[i];
    slot.parentTag = names[i];
    std::memcpy(slot.offset, s.blocks[0] + i * sizeof(slot.offset), sizeof(slot.offset));
    std::memcpy(slot.angles, s.blocks[1] + i * sizeof(slot.angles), sizeof(slot.angles));
  }
  // Comes last because the answer depends on the slots just filled; CG_StreamHeldWeaponModels asks
  // for it when choosing the tracker's materials.
  CG_RecheckCustomAttachmentScreen(localClientNum);
}
