// The first-person weapon's frame and save: the hands placed by the shared
// weapon bob and sway and added to the scene, the view model's lens, the
// muzzle flashes, beam flashes and shell ejections that the local player's
// fire events asked for (flags on the player's client entity), the
// entities linked to the view, and the view-weapon state a level save
// keeps (the hands, the HUD's weapon values, the hidden bones and the
// custom attachment models). Main thread only.
#pragma once

#include <cstdint>

struct ClientEntity;
struct ClientGameState;
struct DObj;
struct Material;
struct MemFile;
struct PlayerState;
struct WeaponViewState;
struct XModel;

// Flags of ClientEntity::flags the fire step sets and this module clears.
inline constexpr uint32_t CG_ENT_FLASH_HAND0 = 0x4;
inline constexpr uint32_t CG_ENT_FLASH_HAND1 = 0x8;
inline constexpr uint32_t CG_ENT_BEAM_STARTED_HAND0 = 0x800;
inline constexpr uint32_t CG_ENT_BEAM_STARTED_HAND1 = 0x1000;
inline constexpr uint32_t CG_ENT_BRASS_HAND0 = 0x2000;
inline constexpr uint32_t CG_ENT_BRASS_HAND1 = 0x4000;
inline constexpr uint32_t CG_ENT_BRASS_LAST_SHOT = 0x8000;

// A beam flash lives this long past its last refresh.
inline constexpr int32_t CG_BEAM_FLASH_MSEC = 100;

// The view model's lens while no weapon value blends in.
inline constexpr float CG_VIEWMODEL_DEFAULT_FSTOP = 22.0f;
inline constexpr float CG_VIEWMODEL_DEFAULT_FOCUS_DISTANCE = 29.301f;

// The muzzle flash of each hand whose flag is set (not when the flash is
// not visible); both flags are cleared.
void CG_ViewWeaponFlash(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool alt, uint8_t modelIndex,
                        bool firstPerson, bool flashVisible);
// A beam weapon's flash: one local entity per hand, started once while the
// hand's started flag stays set.
void CG_ViewWeaponBeamFlash(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool alt,
                            uint8_t modelIndex, bool firstPerson, bool flashVisible);
// The shell ejection of each hand whose flag is set; when the weapon was not
// drawn the requests are dropped.
void CG_ViewWeaponBrass(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool alt, bool firstPerson,
                        bool drawn);

// The view-model lens values of the frame.
struct CgViewModelLens {
  float dofStart;
  float dofEnd;
  float fStop;
  float focusDistance;
};
const CgViewModelLens* CG_GetViewModelLens(int32_t localClientNum);

// Where the view model is placed this frame: its origin (the view origin
// moved by the gun offset dvars) and its rotation as a unit quaternion.
struct CgViewModelPlacement {
  float origin[3];
  float quat[4];
};
const CgViewModelPlacement* CG_GetViewModelPlacement(int32_t localClientNum);

// Weapon definition values the view weapon reads that the stored
// definition does not carry. Every member may be null: no spacing between
// dual-wielded hands, no flash while zoomed, render byte 0, the laser's own
// range, the aim lens equal to the script lens, no extra part model, no
// motion tracker. Tests and tools install their own row.
struct CgViewWeaponDefValues {
  float (*dualWieldSpacing)(uint32_t weapon, bool alt);
  bool (*flashWhileZoomed)(uint32_t weapon, bool alt);
  uint8_t (*viewModelRenderByte)(uint32_t weapon, bool alt);
  // The laser range of the normal or the last-rounds model.
  float (*laserRange)(uint32_t weapon, bool alt, bool lastRounds);
  // The aimed view model's depth-of-field range and lens; false: none.
  bool (*aimViewModelLens)(uint32_t weapon, bool alt, CgViewModelLens* out);
  const XModel* (*extraPartModel)(uint32_t weapon, bool alt);
  bool (*carriesMotionTracker)(uint32_t weapon, bool alt);
};
void CG_SetViewWeaponDefValues(const CgViewWeaponDefValues* values);  // null: none
// The definition value: the weapon carries a motion tracker of its own.
bool CG_WeaponCarriesMotionTracker(uint32_t weapon, bool alt);

// What the view weapon asks of the image streamer: a model's images needed
// now, or needed immediately, a material's images needed now, and a model
// instance's visible images needed now (true when all are resident). The
// engine's row goes to the database's stream tables; null restores it.
struct CgViewWeaponStreamHooks {
  void (*touchModel)(const XModel* model);
  void (*touchModelImmediate)(const XModel* model);
  void (*touchMaterial)(const Material* material);
  bool (*touchDObj)(const DObj* obj);
};
void CG_SetViewWeaponStreamHooks(const CgViewWeaponStreamHooks* hooks);
// Once a frame for each weapon the player holds: its first-person models,
// the view model's 16 custom models, and the tracker's materials when the
// weapon carries one or a custom model or the hands show its screen.
void CG_StreamHeldWeaponModels(int32_t localClientNum, uint32_t weapon);

// Render flags of the view model's scene entries.
inline constexpr uint32_t CG_VIEWMODEL_RENDER_FLAGS = 0x1400;
inline constexpr uint32_t CG_VIEWMODEL_RENDER_NO_DEPTH_SORT = 0x1;
// Added while bit 17 of the player's second flag word is set.
inline constexpr uint32_t CG_VIEWMODEL_RENDER_FLAG_WORD_BIT17 = 0x8000;
// The second hand sits this many spacings to the other side.
inline constexpr float CG_DUAL_WIELD_LEFT_SPACING = 1.7f;
// The scene's entity numbers of the hands.
inline constexpr int32_t CG_VIEWMODEL_SCENE_ENTITY_HAND0 = 3999;
inline constexpr int32_t CG_VIEWMODEL_SCENE_ENTITY_HAND1 = 3998;
// The weapon's animated-motion slot (a weapon that has it drives its own
// bob by anim).
inline constexpr uint32_t CG_VIEWMODEL_MOTION_ANIM_SLOT = 155;

// The weapon-position record for this frame: the predicted player, the
// view's bob speed, the frame and landing values, the view kick and the
// restart flag, with the weapon-motion state kept from the last frame.
// While the player does not aim the weapon-bob time advances by the frame.
void CG_FillWeaponViewInput(ClientGameState* cgs, WeaponViewState* input);

// Adds each hand of the view weapon to the scene at the placement (origin
// and rotation), blends the view-model lens by the aim fraction and plays
// the flashes, beam flashes and ejections the player's entity asked for.
// Run by CG_AddViewWeapon with the predicted player state.
void CG_AddPlayerWeapon(int32_t localClientNum, const CgViewModelPlacement* placement, const PlayerState* ps,
                        ClientEntity* cent, bool drawFlag);

// Once per frame after the view: the stream touches of the held weapon's
// models, the lens values, the draw flag ("cg_drawGun", a cube-map face,
// the hidden view model, the mech suit), the weapon's position and angles
// from the shared bob and sway, and CG_AddPlayerWeapon.
void CG_AddViewWeapon(int32_t localClientNum);

// Once per frame after the water surface: each entity the server linked to
// the view (the empty tag) or to a tag of a view-model hand is placed there
// and added to the frame; an entity whose tag is on neither hand is skipped
// and loses its view-linked flags.
void CG_AddViewLinkedEntities(int32_t localClientNum);

// ---- save --------------------------------------------------------------------------

inline constexpr int32_t CG_HUD_DAMAGE_INDICATOR_BYTES = 816;  // 12 records of 68 bytes
inline constexpr int32_t CG_HOLD_BREATH_VALUES = 4;
inline constexpr int32_t CG_VIEW_WEAPON_BLOCK_BYTES = 192;
// Saved custom-model indices translate through the level load's map.
inline constexpr int32_t CG_SAVED_MODEL_INDEX_LIMIT = 1024;
// Configstring of model index i is i + this.
inline constexpr int32_t CG_MODEL_CONFIGSTRING_BASE = 2431;

// The HUD and view-model values the save keeps beside the hands, hidden
// bones and custom models.
struct CgViewWeaponSave {
  int32_t selectedWeapon;
  int32_t selectionChangeTime;
  int32_t selectionValue;
  uint8_t damageIndicators[CG_HUD_DAMAGE_INDICATOR_BYTES];
  int32_t holdBreath[CG_HOLD_BREATH_VALUES];
  int32_t valueA;
  int32_t valueB;
  int32_t customModelIndices[16];
  uint8_t blocks[2][CG_VIEW_WEAPON_BLOCK_BYTES];
  int32_t customModelCount;
  uint32_t customPartNames[16];  // canonical strings, 0 none
};
CgViewWeaponSave* CG_GetViewWeaponSave(int32_t localClientNum);

// Writes or reads (by the file's direction) the view-weapon state. A hidden
// bone count above 15, a custom-model count above 16 or a saved model index
// of 1024 or more fails the load as a corrupt save ("Trying to read
// corrupted file", code 1) before anything past a list is written.
void CG_ArchiveViewWeaponState(int32_t localClientNum, MemFile* file);

void CG_ResetViewWeapon(int32_t localClientNum);

// The player's body in the client's physics world follows the predicted
// player (destroyed while the movement type is 2 or 3); only while local
// client 0 is connected, whatever number the caller passes. Run by the
// frame, by each step of the physics of animated models and by the effects
// system before it queues its physics step (with 1).
inline constexpr uint32_t CG_PLAYER_BODY_CONTENTS = 0x2000000u;
void CG_UpdatePlayerPhysicsBody(int32_t localClientNum);
