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

#include "cgame/cg_physics_hooks.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_standin.h"
#include "core/dvars/dvar.h"
#include "database/ff_asset_env.h"
#include "game/g_models.h"
#include "game/g_physics_hooks.h"
#include "game/g_public.h"
#include "game/g_standin.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "physics/engine/phys_zone_pieces.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_capsule.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_polytope_builders.h"
#include "physics/library/qv_world.h"
#include "renderer/r_standin.h"
#include "vehicle/veh_public.h"
#include "phys_vehicle_contact_recorder.h"

inline constexpr float PHYS_TEST_IDENTITY[4] = {0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr float PHYS_TEST_ZERO[3] = {0.0f, 0.0f, 0.0f};

class PhysTest : public FFTest {
 protected:
  void SetUp() override {
    FFTest::SetUp();
    Dvar_Init();
    G_StandInResetPhysics();
    G_ResetModels();
    CG_SetClientGameTime(0, 0);
    Vehicle_StandInReset();
    // A recorder stands where the vehicles install their contact handler.
    Phys_SetServerVehicleContactHandler(PhysTest_RecordVehicleContact);
    // What the games' start-up installs for the worlds.
    G_InstallPhysicsHooks();
    CG_InstallPhysicsHooks();
    Phys_Init();
  }
  void TearDown() override {
    Phys_Shutdown();
    Phys_SetServerVehicleContactHandler(nullptr);
    Dvar_Shutdown();
    G_StandInResetPhysics();
    G_ResetModels();
    CG_SetClientGameTime(0, 0);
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

// The pieces of a zone's physics records: phys_zone_pieces.h.
