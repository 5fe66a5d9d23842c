// Bone queries on the models of a DObj.
#include "anim/dobj_bones.h"

#include "anim/dobj.h"
#include "anim/xmodel.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"

namespace {

// The slot holding a DObj bone and that slot's first bone; -1 beyond the
// last model.
int32_t slotOfBone(const DObj* obj, int32_t bone, int32_t* outBase) {
  // A negative bone is turned away first because the range test below has no lower bound. outBase
  // is written only on success, so callers check the slot before they use the base.
  if (bone < 0) return -1;
  int32_t base = 0;
  for (int32_t i = 0; i < obj->numModels; ++i) {
    const int32_t n = obj->models[i]->numBones;
    // With models of 3 and 5 bones, bone 4 fails 4 < 3, base becomes 3, and 4 < 8 gives slot 1
    // with base 3: position 1 in that model. A model without bones never matches.
    if (bone < base + n) {
      *outBase = base;
      return i;
    }
    base += n;
  }
  return -1;
}

bool sameName(const XModel* model, const char* name) { return I_stricmp(XModelGetName(model), name) == 0; }

// The bone of that name in the first slot (in order) that `counts`; 255 when
// none.
template <typename Counts>
uint8_t firstMatch(const DObj* obj, ScrString name, Counts counts) {
  int32_t base = 0;
  for (int32_t i = 0; i < obj->numModels; ++i) {
    const XModel* model = obj->models[i];
    uint8_t index;
    // The filter runs before the name lookup, and index is read only after a successful lookup.
    // The model's first bone goes in as base, so the answer is already a DObj bone.
    if (counts(i, base, model) && XModelGetBoneIndex(model, name, uint32_t(base), &index)) return index;
    base += model->numBones;
  }
  return DOBJ_BONE_NOT_FOUND;
}

// The same from the last slot back.
template <typename Counts>
uint8_t lastMatch(const DObj* obj, ScrString name, Counts counts) {
  int32_t base = 0;
  for (int32_t i = 0; i < obj->numModels; ++i) base += obj->models[i]->numBones;
  for (int32_t i = obj->numModels - 1; i >= 0; --i) {
    const XModel* model = obj->models[i];
    // Subtracted before the lookup, so base is slot i's own first bone: with 3, 5 and 2 bones it
    // starts at 10 and reads 8, 3, 0.
    base -= model->numBones;
    uint8_t index;
    if (counts(model) && XModelGetBoneIndex(model, name, uint32_t(base), &index)) return index;
  }
  return DOBJ_BONE_NOT_FOUND;
}

// Whether `ancestor` is j or lies above it in the model (positions).
// Parents lie before their children, so the walk ends once it passes the
// ancestor; a parent distance of 0 or past the model's start ends it too:
// damaged model data must not loop.
bool isAtOrBelow(const XModel* model, uint32_t j, uint32_t ancestor) {
  for (;;) {
    if (j == ancestor) return true;
    if (j < ancestor || j < model->numRootBones) return false;
    // Roots have no entry in parentList, hence the shifted index. With one root, position 4 reads
    // entry 3; a distance of 2 there leads to position 2.
    const uint32_t distance = model->parentList[j - model->numRootBones];
    // j is unsigned, so subtracting a larger distance would wrap to a huge position and index far
    // outside the list.
    if (distance == 0 || distance > j) return false;
    j -= distance;
  }
}

}  // namespace

bool DObjGetBoneIndexFromModel(const DObj* obj, ScrString name, int32_t firstSlot, uint8_t* cacheByte) {
  // 255 records an earlier failed search, so a missing name costs nothing on later calls. The
  // caller must set the byte back to 254 to have it searched again.
  if (*cacheByte > DOBJ_BONE_NONE) return false;
  int32_t base = 0;
  if (*cacheByte < obj->numBones) {
    const int32_t slot = slotOfBone(obj, *cacheByte, &base);
    // The cached bone counts only if its name still matches; otherwise the full search below
    // replaces it.
    if (slot >= firstSlot && obj->models[slot]->boneNames[*cacheByte - base] == name) return true;
  }
  // slotOfBone may have moved base, and the search has to count from the first slot again.
  base = 0;
  for (int32_t i = 0; i < obj->numModels; ++i) {
    const XModel* model = obj->models[i];
    // Slots before firstSlot are not searched but still add their bones to base, or later indices
    // would come out too low.
    if (i >= firstSlot && XModelGetBoneIndex(model, name, uint32_t(base), cacheByte)) return true;
    base += model->numBones;
  }
  *cacheByte = DOBJ_BONE_NOT_FOUND;
  return false;
}

uint8_t DObjGetBoneIndexAfter(const DObj* obj, ScrString name, uint8_t bone) {
  // The model holding `bone` starts at or before it, so it is left out too. With first bones 0, 3
  // and 8 and bone 4, only the slot starting at 8 counts.
  return firstMatch(obj, name,
                    [&](int32_t, int32_t base, const XModel*) { return bone == DOBJ_BONE_NONE || base > bone; });
}

uint8_t DObjGetBoneIndexInNamedModel(const DObj* obj, const char* modelName, ScrString name, uint8_t bone) {
  return firstMatch(obj, name, [&](int32_t, int32_t base, const XModel* model) {
    return (bone == DOBJ_BONE_NONE || base > bone) && sameName(model, modelName);
  });
}

uint8_t DObjGetBoneIndexLastModel(const DObj* obj, ScrString name) {
  return lastMatch(obj, name, [](const XModel*) { return true; });
}

uint8_t DObjGetBoneIndexInModel(const DObj* obj, const char* modelName, ScrString name) {
  const XModel* composite = nullptr;
  if (modelName && modelName[0]) {
    const XModel* loaded = DB_FindAssetHeader(ASSET_TYPE_XMODEL, modelName, false).model;
    if (loaded && (loaded->flags & XMODEL_FLAG_COMPOSITE)) composite = loaded;
  }
  if (composite) {
    return lastMatch(obj, name, [&](const XModel* model) {
      // Parts are matched by pointer, not by name.
      for (uint32_t p = 0; p < composite->numParts; ++p)
        if (composite->parts[p] == model) return true;
      return false;
    });
  }
  return lastMatch(obj, name, [&](const XModel* model) { return sameName(model, modelName); });
}

int32_t DObjFindModelByName(const DObj* obj, const char* modelName, int32_t firstSlot) {
  for (int32_t i = firstSlot < 0 ? 0 : firstSlot; i < obj->numModels; ++i) {
    const XModel* model = obj->models[i];
    // A composite with no parts, or a null first one, is compared by its own name.
    if ((model->flags & XMODEL_FLAG_COMPOSITE) && model->numParts && model->parts[0]) model = model->parts[0];
    if (sameName(model, modelName)) return i;
  }
  return DOBJ_NO_SLOT;
}

int32_t DObjGetModelIndex(const DObj* obj, const XModel* model) {
  for (int32_t i = 0; i < obj->numModels; ++i)
    if (obj->models[i] == model) return i;
  return DOBJ_NO_SLOT;
}

int32_t DObjGetModelBoneStart(const DObj* obj, int32_t slotCount) {
  int32_t bones = 0;
  // A slotCount past the last model gives the total bone count; zero or less gives 0.
  for (int32_t i = 0; i < slotCount && i < obj->numModels; ++i) bones += obj->models[i]->numBones;
  return bones;
}

const char* DObjGetBoneName(const DObj* obj, int32_t bone) {
  const ScrString name = DObjGetBoneNameIndex(obj, bone);
  return name ? ScrString_GetText(name) : nullptr;
}

ScrString DObjGetBoneNameIndex(const DObj* obj, int32_t bone) {
  int32_t base = 0;
  const int32_t slot = slotOfBone(obj, bone, &base);
  return slot < 0 ? 0 : obj->models[slot]->boneNames[bone - base];
}

const char* DObjGetAttachBoneName(const DObj* obj, int32_t slot) {
  if (slot < 0 || slot >= obj->numModels) return nullptr;
  const uint8_t attach = DObjGetAttachBytes(obj)[slot];
  return attach == DOBJ_NO_ATTACH ? nullptr : DObjGetBoneName(obj, attach);
}

uint8_t DObjGetParentBone(const DObj* obj, int32_t bone) {
  int32_t base = 0;
  const int32_t slot = slotOfBone(obj, bone, &base);
  if (slot < 0) return DOBJ_BONE_NOT_FOUND;
  const XModel* model = obj->models[slot];
  const int32_t position = bone - base;
  if (position < model->numRootBones) return DObjGetAttachBytes(obj)[slot];
  // The distance is the same in model and DObj numbering, so it comes straight off the DObj bone:
  // bone 6 with distance 1 gives 5.
  const int32_t parent = bone - model->parentList[position - model->numRootBones];
  return parent < 0 ? DOBJ_BONE_NOT_FOUND : uint8_t(parent);
}

bool DObjGetNextDescendantBone(const DObj* obj, uint8_t bone, uint8_t* cursor) {
  int32_t base = 0;
  const int32_t slot = slotOfBone(obj, bone, &base);
  if (slot >= 0 && *cursor != DOBJ_BONE_NONE) {
    // The cursor must still lie in the bone's model.
    int32_t cursorBase = 0;
    // A cursor beyond the last model yields slot -1, which also differs, so the iteration ends
    // there as well.
    if (slotOfBone(obj, *cursor, &cursorBase) != slot) {
      *cursor = DOBJ_BONE_NOT_FOUND;
      return false;
    }
  }
  if (slot < 0) {
    *cursor = DOBJ_BONE_NOT_FOUND;
    return false;
  }
  return XModelGetNextDescendantBone(obj->models[slot], uint32_t(bone - base), uint32_t(base), cursor);
}

bool XModelGetNextDescendantBone(const XModel* model, uint32_t boneInModel, uint32_t firstBone, uint8_t* cursor) {
  // Resumes one position after the last answer: firstBone 3 and cursor 5 give 3. A cursor other
  // than 254 must not be below firstBone, since the subtraction is unsigned.
  const uint32_t start = *cursor == DOBJ_BONE_NONE ? 0 : uint32_t(*cursor) - firstBone + 1;
  for (uint32_t j = start; j < model->numBones; ++j) {
    // Bones of other branches may lie between descendants, so each position is tested and the scan
    // does not stop at the first miss.
    if (isAtOrBelow(model, j, boneInModel)) {
      *cursor = uint8_t(firstBone + j);
      return true;
    }
  }
  *cursor = DOBJ_BONE_NOT_FOUND;
  return false;
}
