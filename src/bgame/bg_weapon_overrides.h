// Attachment field overrides: the records an attachment keeps per weapon
// field (sorted by field id, then element index), the order in which the
// attachments of one weapon apply, and the typed readers every weapon query
// builds on. Readers take no lock and never fail.
#pragma once

#include <cstdint>

struct WeaponAttachment;
struct WeaponAttachmentField;
struct WeaponDef;
struct FxEffectDef;
struct Material;
struct SoundAliasList;
struct TracerDef;
struct XModel;

// The buffer text overrides are rewritten in.
inline constexpr int32_t OVERRIDE_TEXT_SIZE = 128;
// Records one field can collect over the attachments of a weapon.
inline constexpr int32_t MAX_FIELD_OVERRIDES = 64;

// An override together with the attachment and field it belongs to.
struct FieldOverride {
  const WeaponAttachmentField* record;
  const WeaponAttachment* attachment;
  uint16_t fieldId;
};

// The order of override entries: by field id, then the record's element
// index, then its operation, then its text without regard to case.
bool BG_CompareAttachmentOverrides(const FieldOverride& a, const FieldOverride& b);

const WeaponAttachmentField* BG_FindAttachmentOverride(const WeaponAttachment* attachment, uint32_t fieldId);
// elementIndex -1 matches every element; outRunLength (may be null) gets
// the number of consecutive matching records.
const WeaponAttachmentField* BG_FindAttachmentOverrides(const WeaponAttachment* attachment, uint32_t fieldId,
                                                        int32_t elementIndex, int32_t* outRunLength);
const WeaponAttachmentField* BG_FindAttachmentOverrideForElement(const WeaponAttachment* attachment,
                                                                 uint32_t fieldId, int32_t elementIndex);
// The attachments whose overrides apply, in application order (at most 5).
int32_t BG_GetOverrideAttachments(uint32_t weapon, bool altMode, const WeaponAttachment** out);

uint8_t BG_GetWeaponDefByteField(uint32_t weapon, bool altMode, uint32_t fieldId);
int32_t BG_GetWeaponDefIntField(uint32_t weapon, bool altMode, uint32_t fieldId);
float BG_GetWeaponDefFloatField(uint32_t weapon, bool altMode, uint32_t fieldId);
float BG_GetWeaponDefFloatArrayField(uint32_t weapon, bool altMode, uint32_t fieldId, int32_t elementIndex);
float BG_GetAttachmentFieldScale(uint32_t weapon, bool altMode, uint32_t fieldId);

// Every record of the field (element -1: every element) over the applying
// attachments, sorted by element, operation, then value text; at most
// MAX_FIELD_OVERRIDES.
int32_t BG_GetFieldOverrides(uint32_t weapon, bool altMode, uint32_t fieldId, int32_t elementIndex,
                             FieldOverride* out);
// Rewrites base by the text records in order into out (size bytes, always
// terminated): replace, substitute ("find replacement", split at the first
// space), append.
void BG_ApplyStringOverrides(const FieldOverride* records, int32_t count, const char* base, char* out, int32_t size);

// Asset fields: the stored asset, or the asset of the rewritten name.
const FxEffectDef* BG_GetWeaponDefFxField(uint32_t weapon, bool altMode, uint32_t fieldId);
const void* BG_GetWeaponDefLaserField(uint32_t weapon, bool altMode, uint32_t fieldId);
const Material* BG_GetWeaponDefMaterialField(uint32_t weapon, bool altMode, uint32_t fieldId);
const SoundAliasList* BG_GetWeaponDefSoundField(uint32_t weapon, bool altMode, uint32_t fieldId);
const TracerDef* BG_GetWeaponDefTracerField(uint32_t weapon, bool altMode, uint32_t fieldId);
const XModel* BG_GetWeaponDefModelField(uint32_t weapon, bool altMode, uint32_t fieldId);
const XModel* BG_GetWeaponModelTableEntry(uint32_t weapon, bool altMode, uint32_t fieldId, int32_t elementIndex);
// The field's text (or asset name) rewritten into buffer.
const char* BG_GetWeaponDefNameField(uint32_t weapon, bool altMode, uint32_t fieldId, char* buffer, int32_t size);
using WeaponNameListFunc = void (*)(const char* text, int32_t elementIndex, void* user);
void BG_ForEachWeaponDefNameListEntry(uint32_t weapon, bool altMode, uint32_t fieldId, WeaponNameListFunc fn,
                                      void* user);

// Level start: every text some pick of the definition's attachments can
// make for the field (field 0: every text field) goes to callback.
using OverridePrecacheFunc = void (*)(uint8_t fieldType, uint32_t fieldId, int32_t elementIndex, const char* text);
void BG_PrecacheWeaponOverrideStrings(const WeaponDef* def, uint32_t fieldId, OverridePrecacheFunc callback);
