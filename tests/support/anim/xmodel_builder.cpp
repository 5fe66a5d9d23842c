// Model records for the animation tests.
#include "xmodel_builder.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "anim/dobj.h"
#include "database/db_record_hooks.h"
#include "renderer/r_public.h"

ScrString XModelBuilder::name(const char* text) { return ScrString_Intern(text, 0); }

const char* XModelBuilder::keep(const std::string& text) { return texts_.emplace_back(text).c_str(); }

XModel* XModelBuilder::model(const std::string& modelName, const std::vector<std::string>& bones, uint8_t roots,
                             const std::vector<uint8_t>& parentDistances) {
  if (bones.size() > 255 || roots > bones.size()) throw std::invalid_argument("bone counts");
  XModel& m = models_.emplace_back();
  m = XModel{};
  m.name = keep(modelName);
  m.numBones = uint8_t(bones.size());
  m.numRootBones = roots;
  m.boneNames = array<ScrString>(bones.size() + 1);
  for (size_t i = 0; i < bones.size(); ++i) m.boneNames[i] = name(bones[i].c_str());
  const size_t others = bones.size() - roots;
  m.parentList = array<uint8_t>(others + 1);
  for (size_t i = 0; i < others; ++i) m.parentList[i] = parentDistances.empty() ? 1 : parentDistances.at(i);
  m.quats = array<int16_t>(4 * others + 4);
  for (size_t i = 0; i < others; ++i) m.quats[4 * i + 3] = 32767;
  m.trans = array<float>(3 * others + 3);
  m.partClassification = array<uint8_t>(bones.size() + 1);
  m.baseMat = array<XModelBasePose>(bones.size() + 1);
  for (size_t i = 0; i < bones.size(); ++i) {
    m.baseMat[i].values[3] = 1.0f;  // identity rotation
    m.baseMat[i].values[7] = 2.0f;  // 2 / |q|^2
  }
  m.boneInfo = array<uint8_t>(28 * bones.size() + 28);
  XModelWriteField(&m, XMODEL_SCALE_OFFSET, 1.0f);  // translations as given
  return &m;
}

XModel* XModelBuilder::chain(const std::string& modelName, const std::string& prefix, int32_t count) {
  std::vector<std::string> bones;
  for (int32_t i = 0; i < count; ++i) bones.push_back(prefix + std::to_string(i));
  return model(modelName, bones);
}

XModel* XModelBuilder::composite(const std::string& modelName, const std::vector<XModel*>& parts) {
  XModel& m = models_.emplace_back();
  m = XModel{};
  m.name = keep(modelName);
  m.flags = XMODEL_FLAG_COMPOSITE;
  m.numParts = uint8_t(parts.size());
  m.parts = array<XModel*>(parts.size() + 1);
  for (size_t i = 0; i < parts.size(); ++i) m.parts[i] = parts[i];
  return &m;
}

void XModelBuilder::setRadius(XModel* model, float radius) { XModelWriteField(model, XMODEL_RADIUS_OFFSET, radius); }

void XModelBuilder::setBounds(XModel* model, const XModelBounds& bounds) {
  XModelWriteField(model, XMODEL_BOUNDS_OFFSET, bounds);
}

void XModelBuilder::setContents(XModel* model, uint32_t contents) {
  XModelWriteField(model, XMODEL_CONTENTS_OFFSET, contents);
}

void XModelBuilder::setFlags(XModel* model, uint16_t flags) { model->flags = flags; }

void XModelBuilder::setLodRampType(XModel* model, uint8_t ramp) {
  XModelWriteField(model, XMODEL_LOD_RAMP_TYPE_OFFSET, ramp);
}

void XModelBuilder::setBlendShapes(XModel* model, uint16_t weights, uint16_t targets) {
  model->numScriptStrings = weights;
  model->scriptStrings = array<ScrString>(size_t(weights) + 1);
  for (uint16_t i = 0; i < weights; ++i) model->scriptStrings[i] = name(("shape" + std::to_string(i)).c_str());
  XModelWriteField(model, XMODEL_BLEND_SHAPE_TARGET_COUNT_OFFSET, targets);
}

void XModelBuilder::setHitVolume(XModel* model, int32_t bone, const float* offset, const float* halfSize,
                                 uint8_t hitClass) {
  float info[7];
  std::memcpy(info, offset, 3 * sizeof(float));
  std::memcpy(info + 3, halfSize, 3 * sizeof(float));
  info[6] = halfSize[0] * halfSize[0] + halfSize[1] * halfSize[1] + halfSize[2] * halfSize[2];
  std::memcpy(model->boneInfo + 28 * bone, info, sizeof(info));
  model->partClassification[bone] = hitClass;
}

void XModelBuilder::setCollSurfs(XModel* model, const std::vector<XModelBounds>& boxes) {
  model->numEntries208 = uint16_t(boxes.size());
  model->entries208 = array<uint8_t>(sizeof(XModelCollSurf) * boxes.size() + 1);
  for (size_t i = 0; i < boxes.size(); ++i) {
    XModelCollSurf surf{};
    std::memcpy(surf.bounds, &boxes[i], sizeof(surf.bounds));
    surf.contents = XModelGetFlags(model);
    std::memcpy(model->entries208 + i * sizeof(surf), &surf, sizeof(surf));
  }
}

void XModelBuilder::addLod(XModel* model, float dist, const std::vector<Material*>& materials,
                           const std::vector<int32_t>& bones) {
  if (model->numLods >= XMODEL_MAX_LODS) throw std::length_error("LODs");
  std::vector<Material*>& slots = slots_[model];
  XModelLod& lod = model->lodInfo[model->numLods++];
  lod.dist = dist;
  lod.surfIndex = uint16_t(slots.size());
  lod.numsurfs = uint16_t(materials.size());
  for (int32_t b : bones) lod.partBits[b >> 5] |= 0x80000000u >> (b & 31);
  slots.insert(slots.end(), materials.begin(), materials.end());
  model->materialHandles = slots.data();
  model->numsurfs = uint8_t(slots.size());
}

Material* XModelBuilder::material(const std::string& materialName, const std::vector<std::string>& samplers) {
  return fillMaterial(&materials_.emplace_back(), materialName, samplers);
}

Material* XModelBuilder::fillMaterial(Material* storage, const std::string& materialName,
                                      const std::vector<std::string>& samplers) {
  Material& m = *storage;
  m = Material{};
  m.info.name = keep(materialName);
  m.textureCount = uint8_t(samplers.size());
  m.textures = array<MaterialTexture>(samplers.size() + 1);
  for (size_t i = 0; i < samplers.size(); ++i) {
    MaterialTextureSetNameHash(&m.textures[i], R_TextureNameHash(samplers[i].c_str()));
    m.textures[i].semantic = uint8_t(i + 1);
  }
  return &m;
}

GfxImage* XModelBuilder::image(const std::string& imageName) {
  GfxImage& image = images_.emplace_back();
  image = GfxImage{};
  image.name = keep(imageName);
  return &image;
}
