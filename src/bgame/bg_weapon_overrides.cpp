// Attachment field overrides and the typed readers of weapon fields.
//
// An attachment's override ids ascend and records with equal ids are
// adjacent and ordered by element index, so every lookup is a binary search
// followed by a step back to the first record of the run.
#include "bgame/bg_weapon_overrides.h"

#include <algorithm>
#include <climits>
#include <type_traits>

#include "bgame/bg_weapons.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "effects/fx_public.h"
#include "renderer/r_public.h"
#include "sound/snd_public.h"

namespace {

// Treats an attachment that lacks either of its two parallel arrays as having no records. Both
// searches take their upper bound from here, so a count of 0 keeps them from touching a null
// array. The attachment pointer itself must not be null.
int32_t overrideCount(const WeaponAttachment* a) {
  return a->overrideFieldIds && a->overrides ? static_cast<int32_t>(a->overrideCount) : 0;
}

// Copies the value bytes out instead of casting the address, which avoids alignment and aliasing
// trouble. Nothing checks T against the record: a set record has to be read in the field's own
// type, while a scale is read as float even when the field is an int.
template <typename T>
T recordValue(const WeaponAttachmentField* record) {
  T value;
  std::memcpy(&value, record->number, sizeof(value));
  return value;
}

// A number record carries no text: its value bytes are not a pointer.
const char* recordText(const WeaponAttachmentField* record) {
  // Text operations number up to OVERRIDE_OP_APPEND, so the operation is tested before the text
  // pointer is looked at. A null text reads as "", which lets callers walk or compare the result
  // without a check.
  return record->operation <= OVERRIDE_OP_APPEND && record->text ? record->text : "";
}

// The name (first member) of an asset, "" for none.
const char* assetName(const void* asset) {
  // Works for any asset whose struct starts with a `const char*` name. The pointer is copied
  // bytewise because the type is erased here; an asset type with another first member must not be
  // passed.
  if (!asset) return "";
  const char* name;
  std::memcpy(&name, asset, sizeof(name));
  return name ? name : "";
}

bool isLeading(const WeaponAttachment* a) { return a->type == ATTACHMENT_TYPE_LEADING; }

// Sorts by element, then operation number, then text without regard to case. The outcome of
// several text overrides therefore depends on what the records say, and the order of the
// attachments decides only between records that tie on all three.
bool compareFieldOverrides(const FieldOverride& a, const FieldOverride& b) {
  if (a.record->elementIndex != b.record->elementIndex) return a.record->elementIndex < b.record->elementIndex;
  if (a.record->operation != b.record->operation) return a.record->operation < b.record->operation;
  return I_stricmp(recordText(a.record), recordText(b.record)) < 0;
}

// One text record applied to src into out (size bytes, terminated).
void applyOne(const WeaponAttachmentField* record, const char* src, char* out, int32_t size) {
  // src and out must be different buffers, because src is still being read while out is written.
  // size must be at least 1, since the terminator is written in every case.
  const char* value = recordText(record);
  int32_t length = 0;
  auto put = [&](char c) {
    // Keeps one byte back for the terminator. Text that does not fit is cut off silently, so with
    // size 4 the text "abcdef" becomes "abc".
    if (length + 1 < size) out[length++] = c;
  };
  switch (record->operation) {
    case OVERRIDE_OP_REPLACE:
      for (const char* c = value; *c; ++c) put(*c);
      break;
    case OVERRIDE_OP_SUBSTITUTE: {
      // Only the first space splits the record, so the replacement may hold spaces but the text to
      // find cannot. With "foo bar", the source "foo_foo" becomes "bar_bar". If nothing follows
      // the space, each match is deleted.
      const char* space = std::strchr(value, ' ');
      const size_t findLength = space ? static_cast<size_t>(space - value) : 0;
      // Without a space there is no replacement part, and an empty text to
      // find would match everywhere without advancing: both copy the source.
      if (!space || findLength == 0) {
        for (const char* c = src; *c; ++c) put(*c);
        break;
      }
      const char* replacement = space + 1;
      for (const char* c = src; *c;) {
        // Matching is case-sensitive and runs over the source, never over what was already
        // written. A replacement that contains the search text is thus not replaced again, and the
        // loop ends with the source.
        if (std::strncmp(c, value, findLength) == 0) {
          for (const char* r = replacement; *r; ++r) put(*r);
          c += findLength;
        } else {
          put(*c++);
        }
      }
      break;
    }
    case OVERRIDE_OP_APPEND:
      for (const char* c = src; *c; ++c) put(*c);
      for (const char* c = value; *c; ++c) put(*c);
      break;
    default:  // a number record in a text run: the text stays
      for (const char* c = src; *c; ++c) put(*c);
      break;
  }
  out[length] = '\0';
}

// The base text of a text or asset field of a definition.
const char* fieldBaseName(const WeaponDef* def, uint8_t fieldType, uint32_t fieldId, int32_t elementIndex) {
  // The field type decides how the bytes at fieldId are read, so a wrong type would turn other
  // data into a pointer. Types up to OVERRIDE_FIELD_STRING_LAST are plain strings, the model table
  // needs an element, and the rest are single asset pointers whose name serves as base text.
  if (fieldType <= OVERRIDE_FIELD_STRING_LAST) return BG_ReadWeaponDefString(def, fieldId);
  if (fieldType == OVERRIDE_FIELD_MODEL_TABLE) {
    const auto models = BG_ReadWeaponDefRaw<XModel* const*>(def, fieldId);
    // A missing table or a negative index gives an empty base. There is no upper bound here: the
    // caller, or the record's elementIndex, must stay inside the table.
    return models && elementIndex >= 0 ? assetName(models[elementIndex]) : "";
  }
  return assetName(BG_ReadWeaponDefRaw<const void*>(def, fieldId));
}

// Rewrites the field's base by its overrides; false when it has none.
bool rewriteField(uint32_t weapon, bool altMode, uint32_t fieldId, int32_t elementIndex, uint8_t fieldType,
                  char* out, int32_t size) {
  FieldOverride records[MAX_FIELD_OVERRIDES];
  const int32_t count = BG_GetFieldOverrides(weapon, altMode, fieldId, elementIndex, records);
  // Leaves out untouched when there is nothing to apply. Asset readers then return the
  // definition's own pointer and skip the lookup by name.
  if (count == 0) return false;
  const WeaponDef* def = BG_GetWeaponDef(weapon, altMode);
  BG_ApplyStringOverrides(records, count, fieldBaseName(def, fieldType, fieldId, elementIndex), out, size);
  return true;
}

// ----- precaching -----

struct PrecacheWalk {
  // State shared by the whole recursion. A level writes only picks[depth], so the entries below
  // depth stay valid while deeper levels run, and a pick count may not exceed
  // MAX_WEAPON_ATTACHMENTS.
  const WeaponDef* def;
  OverridePrecacheFunc callback;
  const FieldOverride* picks[MAX_WEAPON_ATTACHMENTS];
};

// Builds the text that one chosen set of k records yields, applied in the order they were picked.
// The candidates of a walk share field and element, so the first pick can stand for all of them in
// the base lookup and in the callback.
void emitPick(PrecacheWalk& walk, int32_t k) {
  const FieldOverride& first = *walk.picks[0];
  const uint8_t fieldType = first.record->fieldType;
  char a[OVERRIDE_TEXT_SIZE];
  char b[OVERRIDE_TEXT_SIZE];
  I_strncpyz(a, fieldBaseName(walk.def, fieldType, first.fieldId, first.record->elementIndex), sizeof(a));
  for (int32_t i = 0; i < k; ++i) {
    // Two buffers are needed because applyOne cannot work in place; the result goes back to a so
    // that the next record builds on it.
    applyOne(walk.picks[i]->record, a, b, sizeof(b));
    std::memcpy(a, b, sizeof(a));
  }
  // An empty result names nothing to load and is not reported. The text lives on this stack frame,
  // so the callback must copy it if it wants to keep it.
  if (a[0]) walk.callback(fieldType, first.fieldId, first.record->elementIndex, a);
}

// Picks one candidate per level and recurses until k are chosen. A branch that runs out of
// candidates before depth k emits nothing. Every level has its own filtered list on the stack, so
// stack use grows with k.
void enumeratePicks(PrecacheWalk& walk, const FieldOverride* const* candidates, int32_t candidateCount,
                    int32_t depth, int32_t k) {
  if (depth == k) {
    emitPick(walk, k);
    return;
  }
  for (int32_t c = 0; c < candidateCount; ++c) {
    walk.picks[depth] = candidates[c];
    // Attachments of the same type are not combined with each other, type 3 excepted, so records
    // of the picked type are left out of the deeper levels.
    const uint32_t type = candidates[c]->attachment->type;
    const FieldOverride* next[MAX_FIELD_OVERRIDES];
    int32_t nextCount = 0;
    for (int32_t i = 1; i < candidateCount; ++i)
      if (type == 3 || candidates[i]->attachment->type != type) next[nextCount++] = candidates[i];
    enumeratePicks(walk, next, nextCount, depth + 1, k);
  }
}

}  // namespace

// Puts the field id ahead of the per-field order, so records of one field and element end up
// adjacent. The precache walk finds its groups by relying on that.
bool BG_CompareAttachmentOverrides(const FieldOverride& a, const FieldOverride& b) {
  if (a.fieldId != b.fieldId) return a.fieldId < b.fieldId;
  return compareFieldOverrides(a, b);
}

// ---------------------------------------------------------------------------
// Record search.

const WeaponAttachmentField* BG_FindAttachmentOverride(const WeaponAttachment* attachment, uint32_t fieldId) {
  // The search keeps the half-open range [lo, hi), so a count of 0 falls straight through to null.
  const int32_t count = overrideCount(attachment);
  const uint16_t* ids = attachment->overrideFieldIds;
  int32_t lo = 0;
  int32_t hi = count;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (ids[mid] == fieldId) {
      // The search may land anywhere in a run of equal ids. With ids 5, 9, 9, 12 a lookup of 9
      // hits index 2 first, and the step back returns the record at index 1.
      int32_t first = mid;
      while (first > 0 && ids[first - 1] == fieldId) --first;
      return &attachment->overrides[first];
    }
    if (fieldId < ids[mid]) hi = mid;
    else lo = mid + 1;
  }
  return nullptr;
}

const WeaponAttachmentField* BG_FindAttachmentOverrides(const WeaponAttachment* attachment, uint32_t fieldId,
                                                        int32_t elementIndex, int32_t* outRunLength) {
  // Cleared before the search, so a caller that loops over the run sees length 0 when nothing is
  // found.
  if (outRunLength) *outRunLength = 0;
  const int32_t count = overrideCount(attachment);
  const uint16_t* ids = attachment->overrideFieldIds;
  const WeaponAttachmentField* records = attachment->overrides;
  // Records store the element in one byte and only the low byte of the argument is compared, so
  // indexes must fit 0 to 255. The value -1 is tested before the cast and matches every element.
  const uint8_t element = static_cast<uint8_t>(elementIndex);
  auto matches = [&](int32_t i) {
    return ids[i] == fieldId && (elementIndex == -1 || records[i].elementIndex == element);
  };
  int32_t lo = 0;
  int32_t hi = count;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (matches(mid)) {
      int32_t first = mid;
      while (first > 0 && matches(first - 1)) --first;
      if (outRunLength) {
        // The run is extended both ways from the hit. For one field with elements 0, 1, 1, 2, a
        // search for element 1 lands on index 2, steps back to 1 and ends at 3, giving a run of 2.
        int32_t end = mid + 1;
        while (end < count && matches(end)) ++end;
        *outRunLength = end - first;
      }
      return &records[first];
    }
    // Order is by id, then element. Where the ids are equal an element was asked for, since -1
    // would already have matched.
    if (fieldId < ids[mid] || (fieldId == ids[mid] && element <= records[mid].elementIndex)) hi = mid;
    else lo = mid + 1;
  }
  return nullptr;
}

const WeaponAttachmentField* BG_FindAttachmentOverrideForElement(const WeaponAttachment* attachment,
                                                                 uint32_t fieldId, int32_t elementIndex) {
  return BG_FindAttachmentOverrides(attachment, fieldId, elementIndex, nullptr);
}

// Decides which attachments count and in what order; the readers rely on leading ones coming
// first. Suppose the record holds A, leading L and alt-mode X, and X gives the alt mode. If X
// keeps the weapon, alt mode yields L, A, X; if it does not, alt mode yields L, X. Outside alt
// mode the result is L, A. out needs room for MAX_WEAPON_ATTACHMENTS entries.
int32_t BG_GetOverrideAttachments(uint32_t weapon, bool altMode, const WeaponAttachment** out) {
  if (BG_GetWeaponIndex(weapon) == 0) return 0;
  const WeaponCombination* record = BG_GetWeaponCombination(weapon);
  int32_t count = 0;
  for (int32_t i = 0; i < record->count; ++i)
    if (isLeading(record->attachments[i])) out[count++] = record->attachments[i];
  const bool inAltMode = altMode && BG_WeaponHasAltMode(weapon);
  const bool givesAlt = BG_AttachmentGivesAltMode(weapon);
  if (givesAlt && inAltMode) {
    const WeaponAttachment* alt = BG_GetAttachmentOfType(weapon, ATTACHMENT_TYPE_ALT_MODE);
    // An alt mode that does not keep the weapon shuts out the other non-leading attachments, so
    // the list ends here with the leading ones and the alt attachment.
    if (alt && !BG_AttachmentKeepsWeapon(alt)) {
      out[count++] = alt;
      return count;
    }
  }
  const WeaponAttachment* lastAlt = nullptr;
  for (int32_t i = 0; i < record->count; ++i) {
    const WeaponAttachment* a = record->attachments[i];
    if (isLeading(a)) continue;
    // Only an alt-mode attachment in the record's last slot is held back for the test below; in
    // any other slot it is added like the rest.
    if (i == record->count - 1 && a->type == ATTACHMENT_TYPE_ALT_MODE) {
      lastAlt = a;
      continue;
    }
    out[count++] = a;
  }
  if (lastAlt) {
    // If the weapon's alt mode comes from an attachment, the held-back one counts only while that
    // mode is active and the weapon is kept. Otherwise it counts in both modes, provided it does
    // not override the weapon class.
    const bool append = givesAlt ? (BG_AttachmentKeepsWeapon(lastAlt) && inAltMode) : lastAlt->weaponClassOverride == 0;
    if (append) out[count++] = lastAlt;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Number readers.

namespace {

// A product back in the field's type: ints truncate toward zero, and a
// product outside their range (a hostile scale) saturates rather than
// being undefined.
template <typename T>
T fromProduct(float value) {
  if constexpr (std::is_same_v<T, float>) {
    return value;
  } else {
    // NaN is the only value unequal to itself. It needs its own test because it would fail both
    // range checks and reach the cast, which is undefined for it.
    if (value != value) return 0;
    // INT32_MAX has no exact float form, so the limit is 2^31, the first float that is too large.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<T>(value);
  }
}

// The walk of the number rule over one base; find gives an attachment's
// record for the field (or null).
template <typename T, typename Find>
T applyNumberOverrides(uint32_t weapon, bool altMode, T base, Find find) {
  // Leading records change the base step by step. Afterwards the first non-leading set wins, and
  // non-leading scales gather in factor, which is applied last wherever the set stood. For an int
  // base of 100, a leading scale of 0.5 gives 50; a later scale of 1.5, a set to 40 and a set to
  // 70 then give 40 * 1.5 = 60.
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetOverrideAttachments(weapon, altMode, attachments);
  float factor = 1.0f;
  bool leading = true;
  bool locked = false;
  for (int32_t i = 0; i < count; ++i) {
    // Stays false from the first non-leading attachment on.
    leading = leading && isLeading(attachments[i]);
    const WeaponAttachmentField* record = find(attachments[i]);
    if (!record) continue;
    if (record->operation == OVERRIDE_OP_SET) {
      if (!locked) {
        // Among leading attachments the last set wins, because only a non-leading one locks the
        // base.
        base = recordValue<T>(record);
        if (!leading) locked = true;
      }
    } else if (leading) {
      // An int field is truncated after every leading scale, so the order matters: 5 scaled by 0.5
      // and then 2 goes to 2 and ends at 4. The same two scales on non-leading attachments
      // multiply to 1 and leave 5.
      base = fromProduct<T>(static_cast<float>(base) * recordValue<float>(record));
    } else {
      factor *= recordValue<float>(record);
    }
  }
  return fromProduct<T>(static_cast<float>(base) * factor);
}

}  // namespace

int32_t BG_GetWeaponDefIntField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  const int32_t base = BG_ReadWeaponDefRaw<int32_t>(BG_GetWeaponDef(weapon, altMode), fieldId);
  // Only the first record an attachment has for the field takes part; further records in its run
  // are ignored by this rule.
  return applyNumberOverrides<int32_t>(weapon, altMode, base,
                                       [&](const WeaponAttachment* a) { return BG_FindAttachmentOverride(a, fieldId); });
}

float BG_GetWeaponDefFloatField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  const float base = BG_ReadWeaponDefRaw<float>(BG_GetWeaponDef(weapon, altMode), fieldId);
  return applyNumberOverrides<float>(weapon, altMode, base,
                                     [&](const WeaponAttachment* a) { return BG_FindAttachmentOverride(a, fieldId); });
}

float BG_GetWeaponDefFloatArrayField(uint32_t weapon, bool altMode, uint32_t fieldId, int32_t elementIndex) {
  const auto values = BG_ReadWeaponDefRaw<const float*>(BG_GetWeaponDef(weapon, altMode), fieldId);
  // A missing table starts from 0 instead of failing, and a set record can still supply the value.
  // An index past the end of the table is not caught.
  const float base = values && elementIndex >= 0 ? values[elementIndex] : 0.0f;
  return applyNumberOverrides<float>(weapon, altMode, base, [&](const WeaponAttachment* a) {
    return BG_FindAttachmentOverrideForElement(a, fieldId, elementIndex);
  });
}

uint8_t BG_GetWeaponDefByteField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  uint8_t value = BG_ReadWeaponDefRaw<uint8_t>(BG_GetWeaponDef(weapon, altMode), fieldId);
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetOverrideAttachments(weapon, altMode, attachments);
  for (int32_t i = 0; i < count; ++i) {
    const WeaponAttachmentField* record = BG_FindAttachmentOverride(attachments[i], fieldId);
    if (!record) continue;
    // An override reduces the byte to 0 or 1, whereas a byte without one comes back as stored. A
    // record value of 5 therefore reads as 1.
    value = recordValue<uint32_t>(record) != 0;
    // Leading records may overwrite one another, but the first non-leading record is final.
    if (!isLeading(attachments[i])) break;
  }
  return value;
}

// Multiplies every scale record of the field, across all elements and the whole run of each
// attachment, and skips set records. It yields 1 when there are none, so a caller can multiply by
// it unconditionally.
float BG_GetAttachmentFieldScale(uint32_t weapon, bool altMode, uint32_t fieldId) {
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetOverrideAttachments(weapon, altMode, attachments);
  float scale = 1.0f;
  for (int32_t i = 0; i < count; ++i) {
    int32_t run = 0;
    const WeaponAttachmentField* first = BG_FindAttachmentOverrides(attachments[i], fieldId, -1, &run);
    for (int32_t r = 0; first && r < run; ++r)
      if (first[r].operation == OVERRIDE_OP_SCALE) scale *= recordValue<float>(&first[r]);
  }
  return scale;
}

// ---------------------------------------------------------------------------
// Text and asset readers.

int32_t BG_GetFieldOverrides(uint32_t weapon, bool altMode, uint32_t fieldId, int32_t elementIndex,
                             FieldOverride* out) {
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t attachmentCount = BG_GetOverrideAttachments(weapon, altMode, attachments);
  int32_t count = 0;
  for (int32_t i = 0; i < attachmentCount; ++i) {
    int32_t run = 0;
    const WeaponAttachmentField* first = BG_FindAttachmentOverrides(attachments[i], fieldId, elementIndex, &run);
    // Collection stops at MAX_FIELD_OVERRIDES, the size callers give their arrays, and later
    // records are dropped. The entries point into the attachments' own records, so they are valid
    // only as long as those are.
    for (int32_t r = 0; first && r < run && count < MAX_FIELD_OVERRIDES; ++r)
      out[count++] = FieldOverride{&first[r], attachments[i], static_cast<uint16_t>(fieldId)};
  }
  // The stable sort keeps attachment order between equal records, so the same weapon gives the
  // same text each time.
  std::stable_sort(out, out + count, compareFieldOverrides);
  return count;
}

void BG_ApplyStringOverrides(const FieldOverride* records, int32_t count, const char* base, char* out,
                             int32_t size) {
  if (size <= 0) return;
  // out is cleared before base is read, so base must not point into out.
  out[0] = '\0';
  char source[OVERRIDE_TEXT_SIZE * 2];
  I_strncpyz(source, base ? base : "", sizeof(source));
  if (count == 0) {
    I_strncpyz(out, source, size);
    return;
  }
  // Each record works on the result of the one before. Base "gun_a" with the substitution "_a _b"
  // followed by the append "_x" becomes "gun_b" and then "gun_b_x".
  for (int32_t i = 0; i < count; ++i) {
    applyOne(records[i].record, source, out, size);
    I_strncpyz(source, out, sizeof(source));
  }
}

const char* BG_GetWeaponDefNameField(uint32_t weapon, bool altMode, uint32_t fieldId, char* buffer, int32_t size) {
  if (size <= 0) return buffer;
  const WeaponDef* def = BG_GetWeaponDef(weapon, altMode);
  // Field type 0 lies in the string range, so the base is read as text. Element -1 lets records of
  // any element take part.
  if (!rewriteField(weapon, altMode, fieldId, -1, 0, buffer, size))
    I_strncpyz(buffer, BG_ReadWeaponDefString(def, fieldId), size);
  return buffer;
}

const FxEffectDef* BG_GetWeaponDefFxField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  char name[OVERRIDE_TEXT_SIZE];
  // The asset readers share this shape: without overrides the definition's pointer is returned as
  // it is, and only a rewritten name costs a lookup. An override that empties the name still goes
  // to the lookup, with "".
  if (!rewriteField(weapon, altMode, fieldId, -1, OVERRIDE_FIELD_FX, name, sizeof(name)))
    return BG_ReadWeaponDefRaw<const FxEffectDef*>(BG_GetWeaponDef(weapon, altMode), fieldId);
  return FX_Register(name);
}

const void* BG_GetWeaponDefLaserField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  char name[OVERRIDE_TEXT_SIZE];
  if (!rewriteField(weapon, altMode, fieldId, -1, OVERRIDE_FIELD_LASER, name, sizeof(name)))
    return BG_ReadWeaponDefRaw<const void*>(BG_GetWeaponDef(weapon, altMode), fieldId);
  // The asset comes back as an untyped pointer, so the caller has to know the laser type.
  return DB_FindAssetHeader(ASSET_TYPE_LASER, name, true).data;
}

const Material* BG_GetWeaponDefMaterialField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  char name[OVERRIDE_TEXT_SIZE];
  if (!rewriteField(weapon, altMode, fieldId, -1, OVERRIDE_FIELD_MATERIAL, name, sizeof(name)))
    return BG_ReadWeaponDefRaw<const Material*>(BG_GetWeaponDef(weapon, altMode), fieldId);
  return R_RegisterMaterial(name, 0);
}

const SoundAliasList* BG_GetWeaponDefSoundField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  char name[OVERRIDE_TEXT_SIZE];
  if (!rewriteField(weapon, altMode, fieldId, -1, OVERRIDE_FIELD_SOUND, name, sizeof(name)))
    return BG_ReadWeaponDefRaw<const SoundAliasList*>(BG_GetWeaponDef(weapon, altMode), fieldId);
  return SND_FindAliasList(name);
}

const TracerDef* BG_GetWeaponDefTracerField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  char name[OVERRIDE_TEXT_SIZE];
  if (!rewriteField(weapon, altMode, fieldId, -1, OVERRIDE_FIELD_TRACER, name, sizeof(name)))
    return BG_ReadWeaponDefRaw<const TracerDef*>(BG_GetWeaponDef(weapon, altMode), fieldId);
  return static_cast<const TracerDef*>(DB_FindAssetHeader(ASSET_TYPE_TRACER, name, true).data);
}

const XModel* BG_GetWeaponDefModelField(uint32_t weapon, bool altMode, uint32_t fieldId) {
  char name[OVERRIDE_TEXT_SIZE];
  if (!rewriteField(weapon, altMode, fieldId, -1, OVERRIDE_FIELD_MODEL, name, sizeof(name)))
    return BG_ReadWeaponDefRaw<const XModel*>(BG_GetWeaponDef(weapon, altMode), fieldId);
  return R_RegisterModel(name);
}

const XModel* BG_GetWeaponModelTableEntry(uint32_t weapon, bool altMode, uint32_t fieldId, int32_t elementIndex) {
  char name[OVERRIDE_TEXT_SIZE];
  if (!rewriteField(weapon, altMode, fieldId, elementIndex, OVERRIDE_FIELD_MODEL_TABLE, name, sizeof(name))) {
    const auto models = BG_ReadWeaponDefRaw<XModel* const*>(BG_GetWeaponDef(weapon, altMode), fieldId);
    // Without an override, a missing table or a negative index gives null. With one, the name of
    // the table's entry at this element is the text being rewritten.
    return models && elementIndex >= 0 ? models[elementIndex] : nullptr;
  }
  return R_RegisterModel(name);
}

void BG_ForEachWeaponDefNameListEntry(uint32_t weapon, bool altMode, uint32_t fieldId, WeaponNameListFunc fn,
                                      void* user) {
  // Reports only elements that have at least one override; untouched table entries never reach fn.
  // Records for elements 0, 0 and 2 lead to two calls, the first combining both records of element
  // 0.
  FieldOverride records[MAX_FIELD_OVERRIDES];
  const int32_t count = BG_GetFieldOverrides(weapon, altMode, fieldId, -1, records);
  const WeaponDef* def = BG_GetWeaponDef(weapon, altMode);
  for (int32_t start = 0; start < count;) {
    const uint8_t element = records[start].record->elementIndex;
    int32_t end = start + 1;
    while (end < count && records[end].record->elementIndex == element) ++end;
    char text[OVERRIDE_TEXT_SIZE];
    BG_ApplyStringOverrides(records + start, end - start,
                            fieldBaseName(def, OVERRIDE_FIELD_MODEL_TABLE, fieldId, element), text, sizeof(text));
    // text is reused for the next element, so fn must copy what it wants to keep.
    fn(text, element, user);
    start = end;
  }
}

void BG_PrecacheWeaponOverrideStrings(const WeaponDef* def, uint32_t fieldId, OverridePrecacheFunc callback) {
  // Works from the attachments the definition lists, not from those on one weapon, so that texts
  // of possible combinations are announced in advance.
  const auto list = BG_ReadWeaponDefRaw<const WeaponAttachment* const*>(def, WEAPON_FIELD_ATTACHMENTS);
  const int32_t listCount = list ? BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_ATTACHMENT_COUNT) : 0;
  FieldOverride entries[MAX_FIELD_OVERRIDES];
  int32_t count = 0;
  for (int32_t i = 0; i < listCount; ++i) {
    const WeaponAttachment* a = list[i];
    if (!a) continue;
    const int32_t n = overrideCount(a);
    for (int32_t r = 0; r < n && count < MAX_FIELD_OVERRIDES; ++r) {
      const uint16_t id = a->overrideFieldIds[r];
      // Field id 0 asks for the text records of all fields. With a specific id number records are
      // let through too; in a text they change nothing.
      const bool wanted = fieldId == 0 ? a->overrides[r].operation < OVERRIDE_OP_SET : id == fieldId;
      if (wanted) entries[count++] = FieldOverride{&a->overrides[r], a, id};
    }
  }
  std::stable_sort(entries, entries + count, BG_CompareAttachmentOverrides);
  PrecacheWalk walk{def, callback, {}};
  for (int32_t start = 0; start < count;) {
    int32_t end = start + 1;
    // A group is one field and one element, which is what emitPick assumes of its picks.
    while (end < count && entries[end].fieldId == entries[start].fieldId &&
           entries[end].record->elementIndex == entries[start].record->elementIndex)
      ++end;
    const FieldOverride* candidates[MAX_FIELD_OVERRIDES];
    const int32_t n = end - start;
    for (int32_t i = 0; i < n; ++i) candidates[i] = &entries[start + i];
    // Larger combinations go first, capped by the size of picks. Two candidates A and B of
    // different types give A with B, then A alone, then B alone. Different picks can produce equal
    // text, so the callback must cope with repeats.
    for (int32_t k = std::min(n, MAX_WEAPON_ATTACHMENTS); k >= 1; --k) enumeratePicks(walk, candidates, n, 0, k);
    start = end;
  }
}
