// Bone queries beyond the main lookup by name (DObjGetBoneIndex): bones of
// certain models only, bone names and parents, model slots by name, and the
// bones below a bone. They work on the bone numbering of anim/dobj.h; bone
// indices are bytes, 255 meaning none. Duplicated bones are not resolved: a
// duplicate is found under its own name and index, and its parent is its
// structural parent.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

struct DObj;
struct XModel;

// Answer of the slot queries for no slot.
inline constexpr int32_t DOBJ_NO_SLOT = -1;

// As DObjGetBoneIndex, counting only the models from firstSlot on. A cache
// byte above 254 answers false and keeps its value.
bool DObjGetBoneIndexFromModel(const DObj* obj, ScrString name, int32_t firstSlot, uint8_t* cacheByte);
// The bone of that name in the first model (in slot order) whose first bone
// lies after `bone`, or in any model when bone is 254; 255 when none.
uint8_t DObjGetBoneIndexAfter(const DObj* obj, ScrString name, uint8_t bone);
// The same among the models whose name is modelName (case-insensitive).
uint8_t DObjGetBoneIndexInNamedModel(const DObj* obj, const char* modelName, ScrString name, uint8_t bone);
// The bone of that name in the last model that has one.
uint8_t DObjGetBoneIndexLastModel(const DObj* obj, ScrString name);
// Searching from the last slot back: when modelName is a loaded composite
// model, only the slots holding its parts count; otherwise the slots whose
// model is named modelName (case-insensitive).
uint8_t DObjGetBoneIndexInModel(const DObj* obj, const char* modelName, ScrString name);
// First slot from firstSlot on whose model is named modelName
// (case-insensitive; a composite by its first part's name).
int32_t DObjFindModelByName(const DObj* obj, const char* modelName, int32_t firstSlot);
int32_t DObjGetModelIndex(const DObj* obj, const XModel* model);
// Bones of the first slotCount slots: the first bone of the slot after them.
int32_t DObjGetModelBoneStart(const DObj* obj, int32_t slotCount);
// The bone's name; null (0) for a bone beyond the last model.
const char* DObjGetBoneName(const DObj* obj, int32_t bone);
ScrString DObjGetBoneNameIndex(const DObj* obj, int32_t bone);
// Name of the bone the slot's model hangs from; null when it hangs from none.
const char* DObjGetAttachBoneName(const DObj* obj, int32_t slot);
// Within its model for a non-root bone; the model's attach bone for a root;
// 255 when none or beyond the last model.
uint8_t DObjGetParentBone(const DObj* obj, int32_t bone);
// Iterates the bone and then the bones below it in its model, in increasing
// order: start with *cursor at 254 and call until false (*cursor then 255).
// Bones of models attached below it are not included.
bool DObjGetNextDescendantBone(const DObj* obj, uint8_t bone, uint8_t* cursor);
// The same inside one model: boneInModel is the bone's position in it,
// firstBone the model's first DObj bone; *cursor holds DObj bones.
bool XModelGetNextDescendantBone(const XModel* model, uint32_t boneInModel, uint32_t firstBone, uint8_t* cursor);
