// What the engine-side physics tests share: the engine services and the
// asset database under a started physics system (FFTest's zones for
// writer-made physics assets), the stand-ins of the game, the client game
// and the vehicles reset, and helpers that make presets, boxes, floors and
// the physics records of a zone.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "cgame/cg_standin.h"
#include "core/dvars/dvar.h"
#include "database/ff_asset_env.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_standin.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_capsule.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_polytope_builders.h"
#include "physics/library/qv_world.h"
#include "renderer/r_standin.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_standin.h"

inline constexpr float PHYS_TEST_IDENTITY[4] = {0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr float PHYS_TEST_ZERO[3] = {0.0f, 0.0f, 0.0f};

class PhysTest : public FFTest {
 protected:
  void SetUp() override {
    FFTest::SetUp();
    Dvar_Init();
    G_StandInResetPhysics();
    G_ResetModels();
    CG_StandInResetPhysics();
    Vehicle_StandInReset();
    // The vehicles' start-up installs their contact handler.
    Phys_SetServerVehicleContactHandler(Vehicle_PhysicsContactCallback);
    Phys_Init();
  }
  void TearDown() override {
    Phys_Shutdown();
    Phys_SetServerVehicleContactHandler(nullptr);
    Dvar_Shutdown();
    G_StandInResetPhysics();
    G_ResetModels();
    CG_StandInResetPhysics();
    Vehicle_StandInReset();
    FFTest::TearDown();
  }

  static void setDvar(const char* name, float value) { Dvar_SetFloat(Dvar_FindVar(name), value); }
  // Bodies keep their speed: no damping.
  static void noDrag() {
    setDvar("phys_dragLinear", 0.0f);
    setDvar("phys_dragAngular", 0.0f);
  }

  // A preset as the database would hold it.
  PhysPreset* preset(float mass, float friction = 0.5f, float bounce = 0.0f, int32_t surface = 3,
                     uint32_t contents = 0xFFFFFFFFu) {
    presets_.emplace_back();
    PhysPreset* p = &presets_.back();
    std::memset(p, 0, sizeof(*p));
    p->type = surface;
    p->mass = mass;
    p->friction = friction;
    p->bounce = bounce;
    p->contents = contents;
    p->bulletForceScale = 1.0f;
    return p;
  }

  // A dynamic box of the preset at the origin.
  PhysObjHandle box(PhysWorldId world, float x, float y, float z, float half, const PhysPreset* p) {
    const float origin[3] = {x, y, z};
    const PhysObjHandle h = Phys_ObjCreate(world, origin, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
    const PhysBounds b = {{0, 0, 0}, {half, half, half}};
    Phys_ObjAddBox(world, h, &b, false);
    return h;
  }

  // The world's ground body given a floor box whose top is at height z.
  static PhysObjHandle floorAt(PhysWorldId world, float z, float half = 512.0f) {
    const PhysObjHandle ground = Phys_GetGroundBody(world);
    const PhysBounds b = {{0, 0, z - 16.0f}, {half, half, 16.0f}};
    Phys_ObjAddBox(world, ground, &b, false);
    return ground;
  }

  static qvBody* body(PhysObjHandle h) {
    qvWorld* w;
    return qvBody_Resolve(Phys_ToLib(h), &w);
  }
  static uint16_t lib(PhysWorldId world) { return g_phys.worlds[world].libWorld; }
  static int32_t stepCount(PhysWorldId world) { return qvWorld_Get(lib(world))->profile.stepCount; }
  static float z(PhysWorldId world, PhysObjHandle h) {
    float p[3];
    Phys_ObjGetPosition(world, h, p);
    return p[2];
  }

 private:
  std::deque<PhysPreset> presets_;
};

// ---- physics records of a zone -----------------------------------------------

// Fills a zone-made piece from built hull data: the arrays copied into the
// zone, per-face and per-vertex materials, the tag and sub-tag.
inline void PhysTest_FillPiece(FFZone& z, qvPolytopeData* out, const qvPolytopeData& hull, int32_t tag,
                               uint16_t subTag, const std::vector<uint16_t>& faceMaterials = {},
                               const std::vector<uint16_t>& vertexMaterials = {}) {
  std::memcpy(out, &hull, sizeof(*out));
  out->vertices = z.make<qvVec>(static_cast<size_t>(hull.vertexCount));
  out->planes = z.make<qvVec>(static_cast<size_t>(hull.faceCount));
  out->halfEdges = z.make<qvHalfEdge>(static_cast<size_t>(hull.halfEdgeCount));
  out->faceStarts = z.make<uint8_t>(static_cast<size_t>(hull.faceCount));
  std::memcpy(out->vertices, hull.vertices, sizeof(qvVec) * static_cast<size_t>(hull.vertexCount));
  std::memcpy(out->planes, hull.planes, sizeof(qvVec) * static_cast<size_t>(hull.faceCount));
  std::memcpy(out->halfEdges, hull.halfEdges, sizeof(qvHalfEdge) * static_cast<size_t>(hull.halfEdgeCount));
  std::memcpy(out->faceStarts, hull.faceStarts, static_cast<size_t>(hull.faceCount));
  out->faceMaterials = nullptr;
  out->vertexMaterials = nullptr;
  if (!faceMaterials.empty()) {
    out->faceMaterials = z.make<uint16_t>(static_cast<size_t>(hull.faceCount));
    for (int32_t i = 0; i < hull.faceCount; ++i) out->faceMaterials[i] = faceMaterials[static_cast<size_t>(i) % faceMaterials.size()];
  }
  if (!vertexMaterials.empty()) {
    out->vertexMaterials = z.make<uint16_t>(static_cast<size_t>(hull.vertexCount));
    for (int32_t i = 0; i < hull.vertexCount; ++i)
      out->vertexMaterials[i] = vertexMaterials[static_cast<size_t>(i) % vertexMaterials.size()];
  }
  out->tag = tag;
  out->subTag = subTag;
}

// A box piece centred at c with half extents h.
inline void PhysTest_BoxPiece(FFZone& z, qvPolytopeData* out, const float* c, const float* h, int32_t tag = -1,
                              uint16_t subTag = 0, const std::vector<uint16_t>& faceMaterials = {},
                              const std::vector<uint16_t>& vertexMaterials = {}) {
  qvPolytopeData hull;
  qvPolytopeData_Init(&hull);
  qvPolytopeData_SetBox(&hull, {qvVec_Set(0, 0, 0, 1), qvVec_Set(c[0], c[1], c[2])}, qvVec_Set(h[0], h[1], h[2]));
  PhysTest_FillPiece(z, out, hull, tag, subTag, faceMaterials, vertexMaterials);
  qvPolytopeData_Clear(&hull);
}
