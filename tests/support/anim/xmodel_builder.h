// Model records for the animation tests, made in memory: bone chains and
// trees, composites of part models, models that duplicate or attach to the
// bones of others, hit volumes, blend-shape counts, levels of detail with
// their materials and part bits, collision surfaces; and the materials and
// images those name. The builder owns everything it made; bone names are
// canonical strings (script strings must be started).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "script/scr_stringlist.h"

struct SkeletonScript;

class XModelBuilder {
 public:
  XModelBuilder() = default;
  XModelBuilder(const XModelBuilder&) = delete;
  XModelBuilder& operator=(const XModelBuilder&) = delete;

  // The canonical string of a name (one reference, never dropped).
  static ScrString name(const char* text);

  // A model whose bones carry these names. The first `roots` bones are
  // roots; every other bone's parent lies parentDistances[i - roots] bones
  // before it, or the bone just before it when no distances are given (a
  // chain).
  XModel* model(const std::string& modelName, const std::vector<std::string>& bones, uint8_t roots = 1,
                const std::vector<uint8_t>& parentDistances = {});
  // A chain of `count` bones named prefix0, prefix1, ...
  XModel* chain(const std::string& modelName, const std::string& prefix, int32_t count);
  // A composite model made of the parts (their order is the bone order).
  XModel* composite(const std::string& modelName, const std::vector<XModel*>& parts);

  static void setRadius(XModel* model, float radius);
  static void setBounds(XModel* model, const XModelBounds& bounds);
  static void setContents(XModel* model, uint32_t contents);
  static void setFlags(XModel* model, uint16_t flags);
  static void setLodRampType(XModel* model, uint8_t ramp);
  // Blend-shape weights (that many canonical names) and targets.
  void setBlendShapes(XModel* model, uint16_t weights, uint16_t targets);
  // The hit volume of a bone: a box about `offset` with these half extents
  // (and its bounding sphere), and the bone's hit class.
  void setHitVolume(XModel* model, int32_t bone, const float* offset, const float* halfSize, uint8_t hitClass = 0);
  // Collision surfaces with these boxes (bone 0, the model's contents).
  void setCollSurfs(XModel* model, const std::vector<XModelBounds>& boxes);
  // One triangle (corner positions in model space, the model's base pose),
  // counter-clockwise seen from its front.
  struct Triangle {
    float corners[3][3];
  };
  // One triangle list of a collision surface: its triangles, carried by
  // `bone`, with a collision tree over them unless `tree` is false (leaves
  // of at most `leafSize` triangles, inner nodes of at most `fanOut`
  // children); its collision record takes these contents and flags.
  struct CollisionList {
    std::vector<Triangle> triangles;
    int32_t bone = 0;
    uint32_t contents = 1;
    uint32_t surfFlags = 0;
    bool tree = true;
    int32_t leafSize = 4;
    int32_t fanOut = 2;
  };
  // A surface of the model's collision LOD (made, the first time, as a
  // LOD of its own) holding these lists, each with its collision surface
  // record (after the records of the surfaces added before). Returns the
  // surface, valid until the model's next collision surface.
  XSurface* addCollisionSurface(XModel* model, const std::vector<CollisionList>& lists);
  // The twelve outward-facing triangles of the box mins..maxs.
  static std::vector<Triangle> boxTriangles(const float* mins, const float* maxs);
  // A one-bone model whose collision is the box mins..maxs with these
  // contents (also its contents word), its bounds the box.
  XModel* boxModel(const std::string& modelName, const float* mins, const float* maxs, uint32_t contents);
  // ---- IK ----
  // The local base pose of a non-root bone (translation, unit rotation
  // x, y, z, w stored as i16), and the model-space base pose of every bone
  // made again from the local ones.
  static void setLocalPose(XModel* model, int32_t bone, const float* trans, const float* quat = nullptr);
  static void computeBasePose(XModel* model);
  // One IK definition: its type (0 reach, 1 arm, 2 foot, 3 .. 11
  // expression), its bone names and, for an expression, its program.
  struct IkDef {
    uint8_t type;
    std::vector<std::string> names;
    std::vector<uint32_t> program;
  };
  // The model's IK definitions (its skeleton script); programs are laid
  // one after the other in its values.
  SkeletonScript* setIkDefs(XModel* model, const std::vector<IkDef>& defs);
  // An arm of four bones along +x from the origin: tag_origin, clavicle
  // (at 2, 0, 0), upperarm (+10), forearm (+9.5, +3), hand (+10), with a target
  // bone "tag_target" (at 25, 0, 0) and a hint "tag_hint" (at 14, 10, 0),
  // both under tag_origin. Definitions are the caller's.
  XModel* ikArm(const std::string& modelName);
  // A leg standing on z = 0: tag_origin, pelvis (0, 0, 40), hip (0, 5, 40),
  // knee (0, 5, 21, slightly forward at x = 1), foot (0, 5, 2), toe (6, 5, 0),
  // with one foot definition for "foot".
  XModel* footLeg(const std::string& modelName);
  // A chain tag_origin, base (0, 0, 10), driven (+5 along x) whose "driven"
  // bone runs the program over its own and base's registers.
  XModel* expressionBone(const std::string& modelName, const std::vector<uint32_t>& program);

  // The next LOD: used up to `dist`, drawing these materials (the LOD's
  // surfaces), its part bits set for `bones` (bone numbers of the model).
  void addLod(XModel* model, float dist, const std::vector<Material*>& materials,
              const std::vector<int32_t>& bones = {});

  // A material with samplers of these names (each a texture entry whose
  // image is null until given).
  Material* material(const std::string& materialName, const std::vector<std::string>& samplers = {});
  // The same in storage the caller owns (a database pool record).
  Material* fillMaterial(Material* storage, const std::string& materialName,
                         const std::vector<std::string>& samplers = {});
  GfxImage* image(const std::string& imageName);

 private:
  const char* keep(const std::string& text);
  template <typename T>
  T* array(size_t count) {
    auto& block = blocks_.emplace_back(count * sizeof(T) + alignof(T), uint8_t(0));
    void* p = block.data();
    size_t space = block.size();
    return static_cast<T*>(std::align(alignof(T), count * sizeof(T), p, space));
  }

  std::deque<XModel> models_;
  std::deque<Material> materials_;
  std::deque<GfxImage> images_;
  std::deque<SkeletonScript> scripts_;
  std::deque<std::string> texts_;
  std::deque<std::vector<uint8_t>> blocks_;
  struct CollisionLod {
    int32_t lod = -1;
    std::vector<XSurface> surfaces;
    std::vector<XModelCollSurf> records;
  };
  std::map<const XModel*, CollisionLod> collision_;
  // Material slots of each model (in the order the LODs were added).
  std::map<const XModel*, std::vector<Material*>> slots_;
};
