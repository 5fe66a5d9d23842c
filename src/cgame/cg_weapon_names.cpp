// Weapon media: glue models, custom attachment slots, and weapon and
// attachment display names.
#include "cgame/cg_weapon_names.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "anim/dobj.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_media.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_start.h"
#include "cgame/cg_view_weapon.h"
#include "core/math/math_quat.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"
#include "core/text/localize.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// ---- glue models and custom attachments ------------------------------------------

CgGlueModel g_glue[CG_GLUE_MODELS];
// One set of slots, which CG_GetCustomAttachments hands out for client 0 only. Other clients get
// null, and the slot functions then do nothing or answer empty.
CgCustomAttachments g_custom;

// The bone that marks a model as carrying a motion-tracker screen.
constexpr const char* TRACKER_SCREEN_BONE = "tag_screen_tl";

bool hasBone(const XModel* model, const char* name) {
  if (!model || !model->boneNames) return false;
  // Looks the name up without the model: if no script string has it, bone is 0 and the answer is
  // false without a search.
  const ScrString bone = ScrString_Find(name);
  uint8_t index = 0;
  return bone && XModelGetBoneIndex(model, bone, 0, &index);
}

// The renderer answers a missing model with its default object: that one's
// bones must never be renamed, so only the model of the asked name counts.
XModel* registerExact(const char* name) {
  XModel* model = R_RegisterModel(name);
  if (!model || !model->name || I_stricmp(model->name, name) != 0) return nullptr;
  return model;
}

// Forgets them too: after the shutdown their zone may go, and a later reset
// must not write into it.
void restoreGlueBones() {
  for (CgGlueModel& g : g_glue) {
    if (g.model && g.model->numBones >= 2 && g.model->boneNames) {
      // These names were saved at registration, before any slot borrowed the model. They must go
      // back before the entry is cleared below, because the entry holds the only copy kept here.
      g.model->boneNames[0] = g.savedBones[0];
      g.model->boneNames[1] = g.savedBones[1];
    }
    g = CgGlueModel{};
  }
}

void emptySlots(int32_t localClientNum) {
  g_custom = CgCustomAttachments{};
  // The view model info keeps its own model pointers, so they are cleared along with the slots to
  // leave none behind.
  if (CgViewModelInfo* info = CG_GetViewModelInfo(localClientNum))
    for (XModel*& m : info->customModels) m = nullptr;
}

}  // namespace

// Saves whatever bone names the models carry at the moment. If a glue model is still lent out,
// CG_ResetCustomAttachments has to run first, or the replacement names would be saved as the
// model's own.
void CG_RegisterGlueModels(int32_t) {
  const ScrString empty = ScrString_InternConst("");
  for (int32_t i = 0; i < CG_GLUE_MODELS; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "tag_glue%02d", i);
    CgGlueModel& g = g_glue[i];
    // Cleared before the lookup, so a model that is missing or has too few bones leaves a null
    // entry, which CG_BuildCustomAttachmentParts skips.
    g = CgGlueModel{};
    XModel* model = registerExact(name);
    // Only a two-bone model can carry a slot's model on its second bone.
    if (!model || model->numBones < 2 || !model->boneNames) continue;
    g.model = model;
    g.savedBones[0] = model->boneNames[0];
    g.savedBones[1] = model->boneNames[1];
    // The number makes each second bone's name unique: glue model 3 is "tag_glue03" and its bone
    // becomes "custom_attach_03".
    std::snprintf(name, sizeof(name), "custom_attach_%02d", i);
    g.replacementBones[0] = empty;
    g.replacementBones[1] = ScrString_InternConst(name);
  }
}

CgGlueModel* CG_GetGlueModel(int32_t index) {
  return index >= 0 && index < CG_GLUE_MODELS ? &g_glue[index] : nullptr;
}

CgCustomAttachments* CG_GetCustomAttachments(int32_t localClientNum) {
  return localClientNum == 0 ? &g_custom : nullptr;
}

XModel* CG_GetCustomAttachmentModel(int32_t localClientNum, int32_t slot) {
  const CgCustomAttachments* c = CG_GetCustomAttachments(localClientNum);
  if (!c || slot < 0 || slot >= c->count) return nullptr;
  return c->slots[slot].model;
}

bool CG_CustomAttachmentHasScreen(int32_t localClientNum) {
  const CgCustomAttachments* c = CG_GetCustomAttachments(localClientNum);
  return c && c->customScreen;
}

void CG_RecheckCustomAttachmentScreen(int32_t localClientNum) {
  CgCustomAttachments* c = CG_GetCustomAttachments(localClientNum);
  if (!c) return;
  // Recomputed from nothing, so the flag can also drop here, while CG_AddCustomAttachment only
  // ever raises it.
  c->customScreen = false;
  for (int32_t i = 0; i < c->count; ++i)
    if (hasBone(c->slots[i].model, TRACKER_SCREEN_BONE)) c->customScreen = true;
}

bool CG_ModelHasTrackerScreen(const XModel* model) { return hasBone(model, TRACKER_SCREEN_BONE); }

namespace {

// The first token of a configstring's text, cut to the buffer; empty for
// none.
void firstToken(const char* text, char* out, size_t size) {
  out[0] = '\0';
  if (!text) return;
  Com_BeginParseSession("CG_AddCustomAttachment");
  const char* p = text;
  // The token is copied out before the parse session ends, so the caller's buffer does not depend
  // on the parser's storage. Text of "tag_a tag_b" yields "tag_a".
  I_strncpyz(out, Com_Parse(&p), int32_t(size));
  Com_EndParseSession();
}

}  // namespace

void CG_AddCustomAttachment(int32_t localClientNum, int32_t modelIndex, const char* tagText, const float* offset,
                            const float* angles) {
  CgCustomAttachments* c = CG_GetCustomAttachments(localClientNum);
  if (!c || c->count >= CG_CUSTOM_ATTACHMENT_SLOTS) return;
  if (modelIndex < 0 || modelIndex >= CG_SAVED_MODEL_INDEX_LIMIT) return;
  char tag[CG_CUSTOM_ATTACHMENT_NAME_CHARS];
  char modelName[CG_CUSTOM_ATTACHMENT_NAME_CHARS];
  firstToken(tagText, tag, sizeof(tag));
  firstToken(CL_GetConfigstring(CG_MODEL_CONFIGSTRING_BASE + modelIndex), modelName, sizeof(modelName));
  if (!tag[0] || !modelName[0]) return;
  // The count grows only after every check has passed, so a rejected attachment uses up no slot.
  CgCustomAttachment& slot = c->slots[c->count++];
  slot = CgCustomAttachment{};
  slot.modelIndex = modelIndex;
  slot.model = R_RegisterModel(modelName);
  // A tag no script string names is 0: the model hangs on the root.
  slot.parentTag = ScrString_Find(tag);
  for (int32_t i = 0; i < 3; ++i) {
    slot.offset[i] = offset ? offset[i] : 0.0f;
    slot.angles[i] = angles ? angles[i] : 0.0f;
  }
  if (hasBone(slot.model, TRACKER_SCREEN_BONE)) c->customScreen = true;
}

int32_t CG_BuildCustomAttachmentParts(int32_t localClientNum, DObjModelEntry* out, int32_t room) {
  const CgCustomAttachments* c = CG_GetCustomAttachments(localClientNum);
  if (!c || !out) return 0;
  int32_t written = 0;
  int32_t k = 0;
  for (int32_t i = 0; i < c->count; ++i) {
    const CgCustomAttachment& slot = c->slots[i];
    if (!slot.model) continue;
    // k counts slots that have a model, not slot numbers: with models in slots 0 and 2 only, slot
    // 2 borrows glue model 1. It advances even when the glue model turns out to be missing, so
    // that slot is dropped and the later ones keep their pairing.
    CgGlueModel* g = CG_GetGlueModel(k++);
    // Parts are written in pairs or not at all: with room for 3 entries the first slot gets its
    // two and the next is left out.
    if (!g || !g->model || written + 2 > room) continue;
    XModel* glue = g->model;
    // The rename has to match the parent tag given to the slot's model below, which finds its glue
    // bone by that name.
    glue->boneNames[0] = g->replacementBones[0];
    glue->boneNames[1] = g->replacementBones[1];
    float q[4];
    AnglesToQuatNormalized(slot.angles, q);
    // Components of a unit quaternion lie within -1 to 1, so the product fits 16 bits. The cast
    // truncates: 1.0 becomes 32767 and 0.5 becomes 16383.
    for (int32_t j = 0; j < 4; ++j) g->baseRotation[j] = int16_t(q[j] * 32767.0f);
    for (int32_t j = 0; j < 3; ++j) g->baseTranslation[j] = slot.offset[j];
    // Only the second bone of a one-root model has a stored pose to replace.
    if (glue->numRootBones == 1) {
      // The model points into g_glue itself, not at a copy. The storage is static, so the pose
      // outlives this call, and the next build changes it in place.
      glue->quats = g->baseRotation;
      glue->trans = g->baseTranslation;
    }
    // The glue model goes in ahead of the slot's model, which hangs on one of its bones.
    out[written++] = {glue, slot.parentTag, 1};
    out[written++] = {slot.model, g->replacementBones[1], 1};
  }
  return written;
}

// The glue models keep their replacement bone names here; only CG_ResetCustomAttachments gives
// them their own back.
void CG_ClearCustomAttachments(int32_t localClientNum) {
  if (!CG_GetCustomAttachments(localClientNum)) return;
  emptySlots(localClientNum);
}

void CG_ResetCustomAttachments(int32_t localClientNum) {
  // Done for any client number, since the glue models are shared; only the slots depend on the
  // client.
  restoreGlueBones();
  if (CG_GetCustomAttachments(localClientNum)) emptySlots(localClientNum);
}

// ---- names -------------------------------------------------------------------------

namespace {

// Weapon i's icon sits at entry i + 4, so caching leaves the first four entries untouched.
constexpr int32_t HINT_ICON_FIRST_WEAPON = 4;

struct NameCache {
  const char* weaponNames[CG_WEAPON_NAME_SLOTS];
  const Material* hintIcons[CG_WEAPON_NAME_SLOTS + HINT_ICON_FIRST_WEAPON];
  const char* customAttachment;
  // The indexed attachments (position + 1 is the index) and their names.
  const WeaponAttachment* attachments[CG_MAX_ATTACHMENT_NAMES];
  // Borrowed pointers to localization texts or, where no text was found, to the attachment's own
  // strings.
  const char* attachmentNames[CG_MAX_ATTACHMENT_NAMES];
  int32_t attachmentCount;
};
NameCache g_names;
// The level script's weapon queries compose display names on the server
// thread while the client game refills the cache and grows the attachment
// index (a lookup can add attachments loaded since): every touch of the
// cache holds this. The names themselves are localization texts and live
// on without it.
std::recursive_mutex g_namesLock;

// Never answers null: a missing or empty key gives "", and a key without a text is shown as it
// stands.
const char* localized(const char* key) {
  if (!key || !*key) return "";
  const char* text = Loc_GetLocalizedString(key);
  return text ? text : key;
}

// Collects at most the table's size; the ones after get no index.
void collectAttachment(XAssetHeader header, void*) {
  if (g_names.attachmentCount >= CG_MAX_ATTACHMENT_NAMES) return;
  const WeaponAttachment* a = static_cast<const WeaponAttachment*>(header.data);
  const int32_t i = g_names.attachmentCount++;
  g_names.attachments[i] = a;
  const char* key = a->text08 && *a->text08 ? a->text08 : a->name;
  g_names.attachmentNames[i] = localized(key);
}

// Refills the table from the start, so an attachment's index follows the enumeration order and may
// differ after a rebuild. Callers hold g_namesLock.
void buildAttachmentIndex() {
  g_names.attachmentCount = 0;
  DB_EnumAssets(ASSET_TYPE_ATTACHMENT, collectAttachment, nullptr, false);
}

// Appends text within size - 1 characters; answers the new length.
int32_t append(char* buffer, int32_t size, int32_t length, const char* text) {
  while (*text && length < size - 1) buffer[length++] = *text++;
  // Reached even when nothing fits, so the buffer stays terminated. With size 8 and length 0,
  // "Carbine X" is cut to "Carbine".
  buffer[length] = 0;
  return length;
}

}  // namespace

void CG_ClearWeaponNames() {
  std::lock_guard lock(g_namesLock);
  // This also zeroes the attachment count, so the next display-name lookup misses and rebuilds the
  // index.
  g_names = NameCache{};
}

void CG_CacheWeaponNames(int32_t) {
  std::lock_guard lock(g_namesLock);
  const uint32_t count = BG_GetNumWeapons();
  // Weapons past the 360 slots are not cached, and CG_GetCachedWeaponName answers "" for them.
  for (uint32_t i = 0; i < count && i < uint32_t(CG_WEAPON_NAME_SLOTS); ++i) {
    const WeaponDef* def = BG_GetWeaponDef(i, false);
    const Material* second = BG_ReadWeaponDefRaw<const Material*>(def, WEAPON_FIELD_HINT_ICON_SECOND);
    const Material* first = BG_ReadWeaponDefRaw<const Material*>(def, WEAPON_FIELD_HINT_ICON);
    g_names.hintIcons[i + HINT_ICON_FIRST_WEAPON] = second ? second : first;
    g_names.weaponNames[i] = localized(BG_ReadWeaponDefRaw<const char*>(def, WEAPON_FIELD_DISPLAY_NAME));
  }
  g_names.customAttachment = localized("WEAPON_CUSTOM_ATTACHMENT");
}

const char* CG_GetCachedWeaponName(uint32_t weaponIndex) {
  std::lock_guard lock(g_namesLock);
  if (weaponIndex >= uint32_t(CG_WEAPON_NAME_SLOTS) || !g_names.weaponNames[weaponIndex]) return "";
  return g_names.weaponNames[weaponIndex];
}

const Material* CG_GetWeaponHintIcon(uint32_t weaponIndex) {
  std::lock_guard lock(g_namesLock);
  // The limit applies to the weapon index before the offset is added: index 359 reads entry 363,
  // the last one.
  if (weaponIndex >= uint32_t(CG_WEAPON_NAME_SLOTS)) return nullptr;
  return g_names.hintIcons[weaponIndex + HINT_ICON_FIRST_WEAPON];
}

int32_t CG_GetAttachmentNameIndex(const WeaponAttachment* attachment) {
  // CG_GetAttachmentDisplayName calls this with the lock already held, which is why the mutex is
  // recursive.
  std::lock_guard lock(g_namesLock);
  for (int32_t i = 0; attachment && i < g_names.attachmentCount; ++i)
    if (g_names.attachments[i] == attachment) return i + 1;
  return 0;
}

const char* CG_GetAttachmentDisplayName(const WeaponAttachment* attachment) {
  if (!attachment) return nullptr;
  std::lock_guard lock(g_namesLock);
  int32_t index = CG_GetAttachmentNameIndex(attachment);
  if (index == 0) {
    // A miss may mean the attachment was loaded after the last build, so the index is rebuilt once
    // and searched again. One that finds no place in the table misses both times and answers null.
    buildAttachmentIndex();
    index = CG_GetAttachmentNameIndex(attachment);
  }
  return index ? g_names.attachmentNames[index - 1] : nullptr;
}

// The base name is followed by at most one attachment text. With base "Rifle" and one named
// attachment "Scope" the result is "Rifle Scope"; with two or more, the general custom-attachment
// text replaces "Scope".
char* CG_GetWeaponDisplayName(uint32_t weapon, bool useAlt, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return buffer;
  std::lock_guard lock(g_namesLock);
  std::memset(buffer, 0, size_t(size));
  if (BG_GetWeaponIndex(weapon) == 0) return buffer;
  const uint32_t named = useAlt && BG_GetAltWeapon(weapon) ? BG_GetAltWeapon(weapon) : weapon;
  const char* base = CG_GetCachedWeaponName(BG_GetWeaponIndex(named));
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  // Read from the weapon passed in, even when the base name comes from its alternate weapon.
  const int32_t count = BG_GetWeaponAttachments(weapon, attachments);
  for (int32_t i = 0; i < count; ++i)
    if (attachments[i]->type == ATTACHMENT_TYPE_LEADING) {
      const char* name = CG_GetAttachmentDisplayName(attachments[i]);
      // The first leading attachment replaces the weapon's name altogether; if it has no display
      // name, the base is empty.
      base = name ? name : "";
      break;
    }
  int32_t length = append(buffer, size, 0, base);
  if (count == 0) return buffer;
  const char* shown = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    if (attachments[i]->type == ATTACHMENT_TYPE_LEADING) continue;
    const char* name = CG_GetAttachmentDisplayName(attachments[i]);
    // Attachments without a name are passed over and do not count towards the second one that
    // switches to the general text.
    if (!name || !*name) continue;
    if (!shown) {
      shown = name;
      // Only the space is written now. The text waits until the loop ends, because a second named
      // attachment would still replace it.
      length = append(buffer, size, length, " ");
      continue;
    }
    // The cached text is null until CG_CacheWeaponNames has run, so it is looked up directly in
    // that case.
    shown = g_names.customAttachment ? g_names.customAttachment : localized("WEAPON_CUSTOM_ATTACHMENT");
    break;
  }
  if (shown) append(buffer, size, length, shown);
  return buffer;
}

const WeaponDef* CG_GetCurrentWeaponDef(int32_t localClientNum) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  // Without a predicted player state this asks for weapon 0 with the alternate flag off.
  return BG_GetWeaponDef(ps ? ps->weapon : 0, ps && BG_IsAltWeaponActive(ps));
}

char* CG_GetCurrentWeaponName(int32_t localClientNum, char* buffer, int32_t size) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  // Composed by the shared weapon code, not from the name cache, so g_namesLock is not taken here.
  return BG_GetWeaponNameComplete(ps ? ps->weapon : 0, ps && BG_IsAltWeaponActive(ps), buffer, size);
}

