// Animated model instances: creation from a model list, the limits, freeing,
// copying, the release and rebuild around a reload of zones, the lock,
// hidden parts, the bone lookup by name and the per-instance settings.
#include "anim/dobj.h"

#include "anim/dobj_render.h"
#include "anim/xmodel_static.h"
#include "anim/dobj_surfaces.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "anim/dobj_render_services.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "anim/dobj_ik.h"
#include "anim/dobj_material.h"
#include "anim/anim_public.h"
#include "anim/dobj_pool.h"
#include "anim/xmodel.h"
#include "core/com_clock.h"
#include "core/error.h"
#include "anim/xanim.h"
#include "database/records/db_records.h"
#include "renderer/r_public.h"
#include "script/scr_memorytree.h"

namespace {

// Bytes per model of DObj::models: its pointer and its attach byte.
constexpr int32_t MODEL_SLOT_BYTES = int32_t(sizeof(XModel*) + 1);

// Only DObjGetEmptyDuplicateParts reads this pointer. initModels and isEmptyTable go to the
// constant itself, so telling the shared table apart still works after DObjShutdown has set the
// pointer to null.
struct DObjGlobals {
  const DObjDuplicateParts* emptyDuplicateParts;
};
DObjGlobals g_dobj;

// The shared empty duplicate-bone table: a header and 33 zero bytes.
struct EmptyDuplicateParts {
  DObjDuplicateParts header;
  uint8_t bytes[DOBJ_EMPTY_DUPLICATE_PARTS_SIZE];
};
constexpr EmptyDuplicateParts EMPTY_DUPLICATE_PARTS = {{0, DOBJ_EMPTY_DUPLICATE_PARTS_SIZE, 0}, {}};
// DObjDuplicatePartsBytes finds the bytes at table + 1, so no padding may come between the header
// and the bytes.
static_assert(offsetof(EmptyDuplicateParts, bytes) == sizeof(DObjDuplicateParts));

// The shared table is known by its address, not by its contents or its count. addTableRef and
// dropTableRef must ask this first, because the table is a constant and must be neither counted
// nor freed.
bool isEmptyTable(const DObjDuplicateParts* table) { return table == &EMPTY_DUPLICATE_PARTS.header; }

// Bone 0 is the top bit of word 0. Bone 37, for example, is word 37 >> 5 = 1 and bit 0x80000000 >>
// 5 = 0x04000000.
bool testBit(const uint32_t* mask, uint32_t bone) { return (mask[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }
void setBit(uint32_t* mask, uint32_t bone) { mask[bone >> 5] |= 0x80000000u >> (bone & 31); }

// ---------------------------------------------------------------------------
// Duplicate-bone tables
// ---------------------------------------------------------------------------

int32_t tableBlockBytes(int32_t size) { return int32_t(sizeof(DObjDuplicateParts)) + size; }

// Builds a table whose one reference belongs to the caller. With 3 pairs the size is 33 + 6 = 39:
// the mask in bytes 0 to 31, the pairs in 32 to 37 and the closing 0 in byte 38. At the limit of
// 254 pairs the size is 541, well within the u16 field.
DObjDuplicateParts* makeTable(const uint32_t* mask, const uint8_t* pairs, int32_t pairCount) {
  const int32_t size = DOBJ_EMPTY_DUPLICATE_PARTS_SIZE + 2 * pairCount;
  auto* table = static_cast<DObjDuplicateParts*>(MT_Alloc(tableBlockBytes(size), MT_TYPE_DOBJ_DUPLICATES));
  table->refCount = 1;
  table->size = uint16_t(size);
  table->reserved = 0;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(table + 1);
  std::memcpy(bytes, mask, DOBJ_DUPLICATE_MASK_BYTES);
  std::memcpy(bytes + DOBJ_DUPLICATE_MASK_BYTES, pairs, size_t(2 * pairCount));
  // DObjGetDuplicatedBone walks the pairs until it meets this 0. No pair can start with 0, because
  // bones are stored plus one.
  bytes[size - 1] = 0;
  return table;
}

void addTableRef(DObjDuplicateParts* table) {
  if (table && !isEmptyTable(table)) std::atomic_ref<uint32_t>(table->refCount).fetch_add(1);
}

void dropTableRef(DObjDuplicateParts* table) {
  if (!table || isEmptyTable(table)) return;
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  // The block is freed with the byte count it was allocated with, worked out again from its size
  // field. The caller's pointer is stale afterwards and has to be cleared or overwritten.
  if (std::atomic_ref<uint32_t>(table->refCount).fetch_sub(1) == 1) MT_Free(table, tableBlockBytes(table->size));
}

const uint8_t* duplicateMask(const DObj* obj) {
  return obj->duplicateParts ? DObjDuplicatePartsBytes(obj->duplicateParts) : nullptr;
}

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

// One model of the expanded list: composites are replaced by their parts.
struct WorkingModel {
  XModel* model;
  ScrString attachName;
  uint8_t ignoreCollision;
  // Bones of the models before the composite this is a later part of; 0
  // for the first part and for ordinary models.
  uint32_t compositeStart;
};

// The expanded list: more than DOBJ_MAX_MODELS models is fatal.
int32_t expandEntries(const DObjModelEntry* entries, int32_t count, WorkingModel* list) {
  int32_t n = 0;
  uint32_t bonesBefore = 0;
  auto add = [&](XModel* model, ScrString attachName, uint8_t ignore, uint32_t compositeStart) {
    // Tested before the write, so the list, which has room for DOBJ_MAX_MODELS entries, is not
    // overrun. The limit applies to the expanded count: a composite takes one place per part and
    // none for itself.
    if (n == DOBJ_MAX_MODELS)
      Sys_Error("dobj for xmodel '%s' has more than %d models (see console for details)", XModelGetName(model),
                DOBJ_MAX_MODELS);
    list[n++] = {model, attachName, ignore, compositeStart};
    bonesBefore += uint32_t(XModelNumBones(model));
  };
  for (int32_t e = 0; e < count; ++e) {
    XModel* model = entries[e].model;
    const uint8_t ignore = entries[e].ignoreCollision;
    if (!(model->flags & XMODEL_FLAG_COMPOSITE)) {
      add(model, entries[e].attachName, ignore, 0);
      continue;
    }
    // Read before any part is added, because add() moves bonesBefore on. After a 40-bone model, a
    // composite with parts of 10 and 5 bones gives its second part compositeStart 40. A composite
    // at the head of the list gets 0, which sets no bound, and none is needed with nothing before
    // it.
    const uint32_t start = bonesBefore;
    for (uint32_t p = 0; p < model->numParts; ++p) {
      // Empty part slots are skipped and take no place in the list.
      if (!model->parts[p]) continue;
      if (p == 0)
        add(model->parts[p], entries[e].attachName, ignore, 0);
      else
        add(model->parts[p], 0, ignore, start);
    }
  }
  return n;
}

bool hasAttachName(ScrString name) {
  if (!name) return false;
  const char* text = ScrString_GetText(name);
  return text && text[0];
}

// Numbers the bones of the list into the DObj, attaches models, finds the
// duplicated bones and makes the model array and the duplicate table.
void initModels(DObj* obj, const WorkingModel* list, int32_t count, uint8_t* parentModel) {
  // Bones are numbered in list order and the table data is gathered on the stack; memory is
  // allocated only once every limit has been checked. One pair per bone is enough room, since the
  // search for a bone stops at its first match.
  uint32_t baseBone[DOBJ_MAX_MODELS];
  uint8_t attach[DOBJ_MAX_MODELS];
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  uint8_t pairs[2 * DOBJ_MAX_BONES];
  int32_t pairCount = 0;
  int32_t total = 0;
  int32_t weights = 0, targets = 0;

  for (int32_t i = 0; i < count; ++i) {
    const XModel* model = list[i].model;
    // The base is the total before this model is counted: models of 20 and 15 bones get bases 0
    // and 20.
    baseBone[i] = uint32_t(total);
    total += XModelNumBones(model);
    // This check comes before the model's bones are matched, so the byte indices and the pairs
    // array below cannot overflow. Exactly 254 bones are still allowed.
    if (total > DOBJ_MAX_BONES)
      Sys_Error("dobj for xmodel '%s' has more than %d bones (%d, %d, %d) (see console for details)",
                XModelGetName(model), DOBJ_MAX_BONES, total, i, count);
    weights += XModelGetBlendShapeWeightCount(model);
    if (weights > DOBJ_MAX_BLEND_SHAPE_WEIGHTS)
      Sys_Error("dobj for xmodel '%s' has more than %d blend shape weights. (see console for details)",
                XModelGetName(model), DOBJ_MAX_BLEND_SHAPE_WEIGHTS);
    targets += XModelGetBlendShapeTargetCount(model);
    if (targets > DOBJ_MAX_BLEND_SHAPE_TARGETS)
      Sys_Error("dobj for xmodel '%s' has more than %d blend shape targets. (see console for details)",
                XModelGetName(model), DOBJ_MAX_BLEND_SHAPE_TARGETS);
    parentModel[i] = DOBJ_NO_ATTACH;
    attach[i] = DOBJ_NO_ATTACH;
    // Only sets bits, so the caller must have zeroed ignoreCollision beforehand, as DObjCreate
    // does.
    if (list[i].ignoreCollision) obj->ignoreCollision |= 1u << i;
    if (i == 0) continue;

    if (hasAttachName(list[i].attachName)) {
      // Runs backwards, so the nearest earlier model that has the bone wins. With no match,
      // attach[i] keeps DOBJ_NO_ATTACH, because XModelGetBoneIndex writes only on success.
      for (int32_t j = i - 1; j >= 0; --j) {
        if (XModelGetBoneIndex(list[j].model, list[i].attachName, baseBone[j], &attach[i])) {
          parentModel[i] = uint8_t(j);
          break;
        }
      }
      // A model given an attach name does not go through the duplicate search, whether or not the
      // name was found.
      continue;
    }

    // A model's own bones carrying names of earlier models' bones. Later
    // parts of a composite look only from the composite's first part on.
    const uint32_t compositeStart = list[i].compositeStart;
    for (uint32_t p = 0; p < model->numBones; ++p) {
      const uint32_t d = baseBone[i] + p;
      for (int32_t j = i - 1; j >= 0; --j) {
        // Bases never decrease along the list, so once one lies before the composite all earlier
        // ones do too, and the search can end.
        if (compositeStart && baseBone[j] < compositeStart) break;
        // The same model listed twice does not duplicate its own bones; each copy keeps separate
        // ones.
        if (list[j].model == model) continue;
        uint8_t e;
        if (!XModelGetBoneIndex(list[j].model, model->boneNames[p], baseBone[j], &e)) continue;
        // Both bones are stored plus one, leaving 0 free as the end mark. If bone 2 of a model
        // with base 20 shares its name with DObj bone 7, then d is 22 and the pair is (23, 8). The
        // largest bone, 253, becomes 254 and still fits a byte. As d only grows, the pairs come
        // out sorted by duplicate.
        pairs[2 * pairCount] = uint8_t(d + 1);
        pairs[2 * pairCount + 1] = uint8_t(e + 1);
        ++pairCount;
        setBit(mask, d);
        // Each match overwrites the last, so the model matched by the highest duplicate bone ends
        // up as the parent. DObjCreate uses it only to add up radii.
        parentModel[i] = uint8_t(j);
        break;
      }
    }
  }

  obj->numBones = uint8_t(total);
  obj->blendShapeTargetCount = uint16_t(targets);
  obj->blendShapeWeightCount = uint16_t(weights);
  // Must be set before DObjGetAttachBytes is called below, which finds the attach bytes by
  // stepping numModels pointers past the start of the array.
  obj->numModels = uint8_t(count);
  obj->models = nullptr;
  if (count) {
    // One block holds both arrays. With 8-byte pointers, three models take 27 bytes: pointers in 0
    // to 23 and attach bytes in 24 to 26. The pointers come first because they need the alignment.
    obj->models = static_cast<XModel**>(MT_Alloc(count * MODEL_SLOT_BYTES, MT_TYPE_DOBJ_MODELS));
    for (int32_t i = 0; i < count; ++i) obj->models[i] = list[i].model;
    std::memcpy(DObjGetAttachBytes(obj), attach, size_t(count));
  }
  if (pairCount == 0) {
    // The cast only fits the field's type. Nothing may write through duplicateParts while it
    // points at the shared constant.
    obj->duplicateParts = const_cast<DObjDuplicateParts*>(&EMPTY_DUPLICATE_PARTS.header);
    obj->duplicatePartsSize = DOBJ_EMPTY_DUPLICATE_PARTS_SIZE;
  } else {
    obj->duplicateParts = makeTable(mask, pairs, pairCount);
    obj->duplicatePartsSize = obj->duplicateParts->size;
  }
}

// The count must be the one the array was allocated with, because MT_Free is told the block's
// size. A null array is accepted.
void freeModels(XModel** models, int32_t count) {
  if (models) MT_Free(models, count * MODEL_SLOT_BYTES);
}

// ---------------------------------------------------------------------------
// The rebuild record of a reload
// ---------------------------------------------------------------------------

// The per-instance block kept across a reload: lightingOrigin to
// fadeTimeLeft.
struct KeptSettings {
  float lightingOrigin[3];
  uint8_t hasLightingOrigin;
  uint8_t lightingHandle;
  uint8_t fadeEnabled;
  uint8_t fadeCurrent;
  uint8_t fadeTarget;
  float fadeTimeLeft;
};

struct RebuildRecord {
  // Attachments are kept as bone names rather than indices. DObjCreate looks them up again, so an
  // attachment still lands on the right bone if the numbering has changed.
  ScrString attachNames[DOBJ_MAX_MODELS];
  XModel** models;  // the DObj's model array, kept
  XAnimTree* tree;
  uint32_t locked;
  uint32_t ignoreCollision;
  uint32_t hidePartBits[DOBJ_BONE_MASK_WORDS];
  KeptSettings settings;
  uint16_t entnum;
  uint8_t numModels;
  uint8_t detectionFlags;
};

// The record lies over the plain-data members from hidePartBits on, so a
// released DObj holds no pointer in its own members but the kept array.
constexpr size_t REBUILD_RECORD_OFFSET = offsetof(DObj, hidePartBits);
// blendShapesDone is the last skeleton member before the mat pointer, so ending here keeps the
// record clear of every pointer from there on. A larger RebuildRecord, or members of DObj moved
// about, must still pass this check.
static_assert(REBUILD_RECORD_OFFSET + sizeof(RebuildRecord) <= offsetof(DObj, skel.blendShapesDone),
              "the rebuild record overlaps a pointer member");

// The record is moved in and out whole: its place in the DObj is only
// 4-aligned.
void storeRebuildRecord(DObj* obj, const RebuildRecord& record) {
  std::memcpy(reinterpret_cast<uint8_t*>(obj) + REBUILD_RECORD_OFFSET, &record, sizeof(record));
}

// Returns a copy, which stays valid while the DObj's storage is cleared or filled again.
RebuildRecord loadRebuildRecord(const DObj* obj) {
  RebuildRecord record;
  std::memcpy(&record, reinterpret_cast<const uint8_t*>(obj) + REBUILD_RECORD_OFFSET, sizeof(record));
  return record;
}

KeptSettings keptSettingsOf(const DObj* obj) {
  KeptSettings kept;
  std::memcpy(kept.lightingOrigin, obj->lightingOrigin, sizeof(kept.lightingOrigin));
  kept.hasLightingOrigin = obj->hasLightingOrigin;
  kept.lightingHandle = obj->lightingHandle;
  kept.fadeEnabled = obj->fadeEnabled;
  kept.fadeCurrent = obj->fadeCurrent;
  kept.fadeTarget = obj->fadeTarget;
  kept.fadeTimeLeft = obj->fadeTimeLeft;
  return kept;
}

void applyKeptSettings(DObj* obj, const KeptSettings& kept) {
  std::memcpy(obj->lightingOrigin, kept.lightingOrigin, sizeof(kept.lightingOrigin));
  obj->hasLightingOrigin = kept.hasLightingOrigin;
  obj->lightingHandle = kept.lightingHandle;
  obj->fadeEnabled = kept.fadeEnabled;
  obj->fadeCurrent = kept.fadeCurrent;
  obj->fadeTarget = kept.fadeTarget;
  obj->fadeTimeLeft = kept.fadeTimeLeft;
}

// The slot holding a DObj bone, or -1.
int32_t slotOfBone(const DObj* obj, uint32_t bone, uint32_t* outBase) {
  // Walks the models, adding up their bone counts. With models of 20 and 15 bones, bone 22 gives
  // slot 1 and base 20, so it is that model's own bone 2. A model without bones is passed over,
  // and *outBase is left alone when the result is -1.
  uint32_t base = 0;
  for (int32_t i = 0; i < obj->numModels; ++i) {
    const uint32_t n = uint32_t(obj->models[i]->numBones);
    if (bone < base + n) {
      *outBase = base;
      return i;
    }
    base += n;
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

void DObjInit() {
  g_dobj.emptyDuplicateParts = &EMPTY_DUPLICATE_PARTS.header;
  DObjInitMaterialOverridePool();
  DObjIkInit();
  XModel_InstallCollisionHooks();
  XModel_InstallStreamHooks();
  DObj_InstallRenderServices();
  XModel_InstallRendererHooks();
  XModelStatic_InstallRendererSource();
  DObjSurfaces_InstallRendererHooks();
}

void DObjShutdown() {
  g_dobj.emptyDuplicateParts = nullptr;
  XModelStatic_Clear();
  DObjSurfaces_Clear();
  R_SetDObjSurfaceHooks(nullptr);
}

const DObjDuplicateParts* DObjGetEmptyDuplicateParts() { return g_dobj.emptyDuplicateParts; }

// ---------------------------------------------------------------------------
// Creation and lifetime
// ---------------------------------------------------------------------------

void DObjCreate(const DObjModelEntry* entries, int32_t count, XAnimTree* tree, DObj* obj, uint16_t entnumPlusOne) {
  // Whatever obj holds is overwritten, not released. A DObj in use must go through DObjFree or
  // DObjReleaseForReload first, or its model array and its table and IK references leak.
  WorkingModel list[DOBJ_MAX_MODELS];
  const int32_t n = expandEntries(entries, count, list);

  DObjClearSkel(obj);
  obj->duplicatePartsSize = 0;
  obj->entnum = entnumPlusOne;
  obj->duplicateParts = nullptr;
  obj->ignoreCollision = 0;
  obj->locked = 0;
  obj->flags = 0;
  obj->releasedForReload = 0;
  std::memset(obj->hidePartBits, 0, sizeof(obj->hidePartBits));

  uint8_t parentModel[DOBJ_MAX_MODELS];
  initModels(obj, list, n, parentModel);

  // A model's radius reaches as far as its parent model's does.
  float reach[DOBJ_MAX_MODELS];
  // A parent always comes earlier in the list, so its reach is already final when it is added. A
  // body of radius 40 with a helmet of radius 10 hung from it gives reaches of 40 and 50, and the
  // DObj's radius is 50.
  float radius = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    reach[i] = XModelGetRadius(list[i].model);
    if (parentModel[i] != DOBJ_NO_ATTACH) reach[i] += reach[parentModel[i]];
    radius = std::max(radius, reach[i]);
    if (list[i].model->flags & XMODEL_FLAG_100) obj->flags |= DOBJ_FLAG_MODEL_FLAG_100;
  }
  obj->radius = radius;

  obj->tree = tree;
  obj->materialOverrides = nullptr;
  obj->ikInfo = DObjCreateIkInfo(obj);
  std::memset(obj->ikState, 0, sizeof(obj->ikState));
  obj->animTime = 0.0f;
  obj->physBones = nullptr;
  obj->fadeEnabled = 0;
  obj->fadeCurrent = 0;
  obj->fadeTarget = 0;
  obj->fadeTimeLeft = 0.0f;
  obj->lightingHandle = DOBJ_NO_LIGHTING_HANDLE;
  obj->hasLightingOrigin = 0;
  std::memset(obj->lightingOrigin, 0, sizeof(obj->lightingOrigin));
  // A tree that already plays maps its leaves onto these models' bones.
  if (tree && tree->infoRoot) XAnimRebuildBoneMaps(obj, tree->infoRoot);
}

void DObjFree(DObj* obj) {
  if (obj->releasedForReload) {
    // Only the rebuild record is left: its kept model array.
    const RebuildRecord record = loadRebuildRecord(obj);
    // The table and the IK reference were already given up by DObjReleaseForReload, so the array
    // is all there is to free.
    freeModels(record.models, record.numModels);
    // Also clears releasedForReload, so a later DObjFree does not read the old record and free the
    // array twice.
    std::memset(obj, 0, sizeof(*obj));
    return;
  }
  DObjIkInfoRelease(obj->ikInfo);
  obj->ikInfo = nullptr;
  // Has to run while numModels still holds the count the array was allocated with.
  freeModels(obj->models, obj->numModels);
  obj->models = nullptr;
  obj->tree = nullptr;
  dropTableRef(obj->duplicateParts);
  obj->duplicatePartsSize = 0;
  obj->duplicateParts = nullptr;
  obj->flags = 0;
  DObjClearMaterialOverrides(obj);
}

void DObjCopy(const DObj* from, DObj* to) {
  // Copies everything bit for bit; the lines after it then replace, share or clear each pointer
  // the copy must not simply inherit. Anything `to` held before is lost, so it must hold nothing
  // that needs releasing.
  std::memcpy(to, from, sizeof(*to));
  // If the source is locked at this moment, the copy would otherwise start out locked with no
  // holder to unlock it, and DObjLock on it would spin forever.
  to->locked = 0;
  to->materialOverrides = nullptr;
  DObjClearSkel(to);
  // The table is not changed once made, so both DObjs can share it; the extra reference keeps it
  // alive until the last of them lets go.
  addTableRef(to->duplicateParts);
  to->tree = nullptr;
  to->models = nullptr;
  if (from->numModels) {
    // The model array has no reference count and each DObjFree frees its own, so the copy needs a
    // separate one. The attach bytes are copied along with the pointers.
    to->models = static_cast<XModel**>(MT_Alloc(from->numModels * MODEL_SLOT_BYTES, MT_TYPE_DOBJ_MODELS));
    std::memcpy(to->models, from->models, size_t(from->numModels * MODEL_SLOT_BYTES));
  }
  to->physBones = nullptr;
  DObjIkInfoAddRef(to->ikInfo);
  if (from->materialOverrides) DObjCopyMaterialOverrides(to, from->materialOverrides);
}

void DObjSetTree(DObj* obj, XAnimTree* tree) { obj->tree = tree; }

void DObjReleaseForReload(DObj* obj) {
  // A second release would take the already cleared members for real ones and overwrite the
  // record, losing the kept model array.
  if (obj->releasedForReload) return;
  RebuildRecord record{};
  const uint8_t* attach = obj->numModels ? DObjGetAttachBytes(obj) : nullptr;
  for (int32_t i = 0; i < obj->numModels; ++i) {
    uint32_t base = 0;
    // Turns the attach byte back into a name: with bases 0 and 20, attach bone 22 is name 2 of
    // model 1. This has to happen before the memset below and while the models' bone names can
    // still be read.
    const int32_t holder = attach[i] == DOBJ_NO_ATTACH ? -1 : slotOfBone(obj, attach[i], &base);
    record.attachNames[i] = holder < 0 ? 0 : obj->models[holder]->boneNames[attach[i] - base];
  }
  // Ownership of the array passes to the record. Its model pointers are used again by
  // DObjRestoreAfterReload, so they must be valid by then.
  record.models = obj->models;
  record.tree = obj->tree;
  record.locked = obj->locked;
  record.ignoreCollision = obj->ignoreCollision;
  std::memcpy(record.hidePartBits, obj->hidePartBits, sizeof(record.hidePartBits));
  record.settings = keptSettingsOf(obj);
  record.entnum = obj->entnum;
  record.numModels = obj->numModels;
  // DOBJ_FLAG_MODEL_FLAG_100 need not be kept, as DObjCreate works it out again from the models.
  record.detectionFlags = obj->flags & DOBJ_DETECTION_FLAGS;

  // Overrides name materials of the zones going away: they do not survive.
  DObjClearMaterialOverrides(obj);
  DObjIkInfoRelease(obj->ikInfo);
  dropTableRef(obj->duplicateParts);
  std::memset(obj, 0, sizeof(*obj));
  // Set after the memset, which would clear it. The record stored next starts at hidePartBits,
  // behind this byte, and does not touch it.
  obj->releasedForReload = 1;
  storeRebuildRecord(obj, record);
}

void DObjRestoreAfterReload(DObj* obj) {
  if (!obj->releasedForReload) return;
  // The copy is needed because DObjCreate below writes over the storage the record lies in.
  const RebuildRecord record = loadRebuildRecord(obj);

  DObjModelEntry entries[DOBJ_MAX_MODELS];
  for (int32_t i = 0; i < record.numModels; ++i) {
    entries[i].model = record.models[i];
    entries[i].attachName = record.attachNames[i];
    entries[i].ignoreCollision = (record.ignoreCollision >> i) & 1u;
  }
  // The entries now hold their own copies of the pointers, so the old array can go; DObjCreate
  // allocates a new one.
  freeModels(record.models, record.numModels);
  DObjCreate(entries, record.numModels, record.tree, obj, record.entnum);
  // The kept values go in after DObjCreate, which resets the hidden parts, the lighting and the
  // fade to their defaults.
  std::memcpy(obj->hidePartBits, record.hidePartBits, sizeof(obj->hidePartBits));
  applyKeptSettings(obj, record.settings);
  // Added with |= so that the flag DObjCreate may have set from the models stays.
  obj->flags |= record.detectionFlags;
  // DObjCreate leaves the lock free, so this takes it again for a DObj that was locked when it was
  // released.
  if (record.locked) DObjLock(obj);
}

// ---------------------------------------------------------------------------
// Lock
// ---------------------------------------------------------------------------

void DObjLock(DObj* obj) {
  // The lock is not recursive: a thread that calls this again while holding it spins forever.
  std::atomic_ref<uint32_t> lock(obj->locked);
  for (;;) {
    // Reset on each try, because a failed compare_exchange writes the value it found into
    // expected.
    uint32_t expected = 0;
    // The plain load comes first so that waiting threads do not keep claiming the cache line for
    // writing. The acquire on success pairs with the release in DObjUnlock, so the new holder sees
    // what the previous one wrote.
    if (lock.load(std::memory_order_relaxed) == 0 &&
        lock.compare_exchange_strong(expected, 1, std::memory_order_acquire))
      return;
    Sys_Sleep(0);
  }
}

// Does not check who holds the lock, so only the holder may call it.
void DObjUnlock(DObj* obj) { std::atomic_ref<uint32_t>(obj->locked).store(0, std::memory_order_release); }

// ---------------------------------------------------------------------------
// Skeleton records
// ---------------------------------------------------------------------------

void DObjClearSkel(DObj* obj) {
  obj->skel = DObjSkel{};
  // The pointer is null for a DObj outside the pool, which has no previous skeleton to clear.
  if (DObjPrevSkel* prev = Com_GetDObjPrevSkel(obj)) *prev = DObjPrevSkel{};
}

// ---------------------------------------------------------------------------
// Bones
// ---------------------------------------------------------------------------

bool XModelGetBoneIndex(const XModel* model, ScrString name, uint32_t baseBone, uint8_t* outIndex) {
  const ScrString* names = model->boneNames;
  for (uint32_t p = 0; p < model->numBones; ++p) {
    // Names are compared as string handles, not as text. If a model has a name twice, the first
    // bone wins.
    if (names[p] == name) {
      *outIndex = uint8_t(baseBone + p);
      return true;
    }
  }
  return false;
}

bool DObjGetBoneIndex(const DObj* obj, ScrString name, uint8_t* cacheByte) {
  // A cached miss is final for that byte. If the DObj is given other models, the caller must reset
  // the byte for the name to be searched again.
  if (*cacheByte == DOBJ_BONE_NOT_FOUND) return false;
  if (!obj->models) {
    *cacheByte = DOBJ_BONE_NOT_FOUND;
    return false;
  }
  const uint32_t cached = *cacheByte;
  uint32_t base = 0;
  // The starting value 254 never passes this test, since numBones is at most 254, so a fresh byte
  // goes on to the search.
  if (cached < obj->numBones) {
    const int32_t slot = slotOfBone(obj, cached, &base);
    // The name is checked again because the cached index may come from other models; a stale one
    // falls through to the search.
    if (slot >= 0 && obj->models[slot]->boneNames[cached - base] == name) return true;
  }
  base = 0;
  for (int32_t i = 0; i < obj->numModels; ++i) {
    // Models are searched in order, so a name shared by a duplicate bone and its original gives
    // the original's index.
    if (XModelGetBoneIndex(obj->models[i], name, base, cacheByte)) return true;
    base += obj->models[i]->numBones;
  }
  *cacheByte = DOBJ_BONE_NOT_FOUND;
  return false;
}

bool DObjIsDuplicateBone(const DObj* obj, int32_t bone) {
  const uint8_t* table = duplicateMask(obj);
  if (!table || bone < 0 || bone >= DOBJ_BONE_MASK_WORDS * 32) return false;
  uint32_t mask[DOBJ_BONE_MASK_WORDS];
  std::memcpy(mask, table, sizeof(mask));
  return testBit(mask, uint32_t(bone));
}

uint8_t DObjGetDuplicatedBone(const DObj* obj, int32_t bone) {
  if (!DObjIsDuplicateBone(obj, bone)) return DOBJ_BONE_NOT_FOUND;
  const uint8_t* pairs = duplicateMask(obj) + DOBJ_DUPLICATE_MASK_BYTES;
  // Undoes the plus one of initModels: for the pair (23, 8), bone 22 gives 7.
  for (; pairs[0]; pairs += 2)
    if (pairs[0] == bone + 1) return uint8_t(pairs[1] - 1);
  return DOBJ_BONE_NOT_FOUND;
}

void DObjGetHidePartBits(const DObj* obj, uint32_t* outBits) {
  std::memcpy(outBits, obj->hidePartBits, sizeof(obj->hidePartBits));
}

void DObjSetHidePartBits(DObj* obj, const uint32_t* bits) {
  std::memcpy(obj->hidePartBits, bits, sizeof(obj->hidePartBits));
}

// ---------------------------------------------------------------------------
// Accessors and per-instance settings
// ---------------------------------------------------------------------------

XModel* DObjGetModel(const DObj* obj, int32_t slot) {
  return slot >= 0 && slot < obj->numModels ? obj->models[slot] : nullptr;
}

void DObjSetDetectionMode(DObj* obj, int32_t mode) {
  // All detection bits are cleared first, so the modes exclude one another; the other flags stay
  // as they are.
  obj->flags &= uint8_t(~DOBJ_DETECTION_FLAGS);
  if (mode == 1)
    obj->flags |= DOBJ_FLAG_ENHANCEABLE;
  else if (mode == 2)
    obj->flags |= DOBJ_FLAG_DETECTABLE;
  else if (mode != 0)
    obj->flags |= DOBJ_FLAG_DETECTED;
}

void DObjSetLightingOrigin(DObj* obj, const float* origin) {
  std::memcpy(obj->lightingOrigin, origin, sizeof(obj->lightingOrigin));
  obj->hasLightingOrigin = 1;
}

void DObjClearLightingOrigin(DObj* obj) { obj->hasLightingOrigin = 0; }

bool DObjGetLightingOrigin(const DObj* obj, float* out) {
  // Copied even when no origin is set; out then holds zeros or an origin cleared earlier, so
  // callers must go by the return value.
  std::memcpy(out, obj->lightingOrigin, sizeof(obj->lightingOrigin));
  return obj->hasLightingOrigin != 0;
}

void DObjSetLightingHandle(DObj* obj, const float* position) {
  obj->lightingHandle = R_GetLightingHandleForPoint(position);
}

void DObjClearLightingHandle(DObj* obj) { obj->lightingHandle = DOBJ_NO_LIGHTING_HANDLE; }

void DObjSetFade(DObj* obj, float fraction, float seconds, bool enable) {
  obj->fadeEnabled = enable ? 1 : 0;
  // fmax first: a fraction that is not a number fades out.
  const float target = std::fmin(std::fmax(fraction * 255.0f, 0.0f), 255.0f);
  // The fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
  obj->fadeTarget = uint8_t(target);
  if (seconds == 0.0f) seconds = DOBJ_FADE_MIN;
  if (seconds < 0.0f) {
    // A negative time is the only case that changes fadeCurrent here; otherwise just the target
    // and the time left are set.
    obj->fadeCurrent = obj->fadeTarget;
    obj->fadeTimeLeft = DOBJ_FADE_MIN;
  } else {
    obj->fadeTimeLeft = seconds;
  }
}

// A stored 51 reads as 0.2 and 255 as 1. A stored 0 reads as DOBJ_FADE_MIN, so the result is
// always above zero.
float DObjGetFade(const DObj* obj) { return obj->fadeCurrent ? obj->fadeCurrent / 255.0f : DOBJ_FADE_MIN; }
