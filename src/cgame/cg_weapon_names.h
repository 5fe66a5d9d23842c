// Weapon media on the client: the glue models and the custom attachment
// slots that scripts hang on the view model, the localized display name of
// every weapon (refilled when the weapon set changes), the localized
// attachment names under a 1-based index the client gives the loaded
// attachments, and the display name of a weapon composed with its
// attachments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cgame/cg_viewmodel_info.h"

struct DObjModelEntry;
struct Material;
struct WeaponAttachment;
struct WeaponDef;

using ScrString = uint32_t;

// ---- glue models and custom attachments ------------------------------------------

// One glue model per slot: a two-bone model whose second bone carries the
// slot's model. While a slot borrows it, its bone names are the
// replacement pair and its bone-1 pose points at the base pose here.
inline constexpr int32_t CG_GLUE_MODELS = CG_CUSTOM_ATTACHMENT_SLOTS;
struct CgGlueModel {
  XModel* model;  // null when the glue model is missing
  ScrString savedBones[2];
  ScrString replacementBones[2];  // "" and "custom_attach_NN"
  int16_t baseRotation[4];        // unit quaternion x 32767
  float baseTranslation[3];
};

struct CgCustomAttachment {
  int32_t modelIndex;  // of the model configstrings
  XModel* model;       // null: the slot shows nothing
  ScrString parentTag;
  float offset[3];
  float angles[3];  // degrees
};
struct CgCustomAttachments {
  CgCustomAttachment slots[CG_CUSTOM_ATTACHMENT_SLOTS];
  int32_t count;
  // An added model has a "tag_screen_tl" bone (a tracker screen).
  bool customScreen;
};

// Registers "tag_glue00" ... "tag_glue15" and keeps their bone names.
void CG_RegisterGlueModels(int32_t localClientNum);
// Null past the 16 glue models.
CgGlueModel* CG_GetGlueModel(int32_t index);
// Names longer than this are cut when a slot reads them.
inline constexpr size_t CG_CUSTOM_ATTACHMENT_NAME_CHARS = 64;
// Appends a slot: the model of model configstring modelIndex at the parent
// tag, each name the first token of its text (the tag found as a script
// string, 0 when none names it). An empty model name or tag text adds
// nothing; a 17th slot is ignored. A model with a "tag_screen_tl" bone sets
// the screen flag.
void CG_AddCustomAttachment(int32_t localClientNum, int32_t modelIndex, const char* tagText, const float* offset,
                            const float* angles);
// Empties the 16 slots and the view model's copy of their models.
void CG_ClearCustomAttachments(int32_t localClientNum);
// Lends glue model k to the k-th slot that has a model: the glue's bone
// names become its replacement pair and its second bone's pose the slot's
// angles and offset. Writes two parts per such slot, both with part flag 1:
// the glue model at the slot's parent tag, then the slot's model at the
// glue's renamed second bone. Slots past the usable glue models or past
// room are left out; answers the entries written.
int32_t CG_BuildCustomAttachmentParts(int32_t localClientNum, DObjModelEntry* out, int32_t room);
// The glue models get their own bone names back and are forgotten (they
// are registered again with the next map's media), and the slots are
// emptied.
void CG_ResetCustomAttachments(int32_t localClientNum);
// Null for a client other than the local one.
CgCustomAttachments* CG_GetCustomAttachments(int32_t localClientNum);
// The model of slot i (null when the slot is empty or out of range).
XModel* CG_GetCustomAttachmentModel(int32_t localClientNum, int32_t slot);
bool CG_CustomAttachmentHasScreen(int32_t localClientNum);
// The model carries a motion-tracker screen ("tag_screen_tl").
bool CG_ModelHasTrackerScreen(const XModel* model);
// The screen flag again from the slots' models (after a level load).
void CG_RecheckCustomAttachmentScreen(int32_t localClientNum);

// ---- names -------------------------------------------------------------------------

// The attachments that get a display name; later ones have none.
inline constexpr int32_t CG_MAX_ATTACHMENT_NAMES = 128;
inline constexpr int32_t CG_WEAPON_NAME_SLOTS = 360;

void CG_CacheWeaponNames(int32_t localClientNum);
// The cached display name of a weapon index ("" when none is cached).
const char* CG_GetCachedWeaponName(uint32_t weaponIndex);
// The hint icon of a weapon index, from the table's entry index + 4.
const Material* CG_GetWeaponHintIcon(uint32_t weaponIndex);
// Null for no attachment and for one past the 128 the index holds.
const char* CG_GetAttachmentDisplayName(const WeaponAttachment* attachment);
// The attachment's 1-based index, 0 while it has none.
int32_t CG_GetAttachmentNameIndex(const WeaponAttachment* attachment);
// Forgets the index and the cached names (the client game's shutdown).
void CG_ClearWeaponNames();
// The composed name, always terminated within size (nothing written for a
// size of 0); answers the buffer.
char* CG_GetWeaponDisplayName(uint32_t weapon, bool useAlt, char* buffer, int32_t size);
// The weapon in use: the predicted player's, or the turret's while the
// player uses one.
const WeaponDef* CG_GetCurrentWeaponDef(int32_t localClientNum);
char* CG_GetCurrentWeaponName(int32_t localClientNum, char* buffer, int32_t size);
