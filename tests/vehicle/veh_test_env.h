// The vehicle tests' world: the asset database with a zone of vehicle
// definitions and models whose tags stand at known positions, the server's
// physics world, the game's
// entities and model table, configstrings kept by a small server row (with
// a count of entity links), the vehicles' rows installed and the level
// starting as the game starts it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "core/math/graph_file.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "database/ff_asset_env.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "core/dvars/dvar.h"
#include "physics/engine/phys_world.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"


// Builds the world a vehicle test runs in and takes it down after the test. SetUp starts dvars,
// physics and entities, installs the server hooks, writes and loads a zone made from models() and
// defs(), then resets the level and starts the vehicles on it. Both lists are virtual, so a
// derived fixture can bring its own zone. A test then calls spawn() for a vehicle and reads
// configstrings(), links() and slotsInUse() to see the effects.
struct VehTestTag {
  const char* name;
  float pos[3];
};

// Wheel tags of a car: front at +x, left at +y.
inline const std::vector<VehTestTag> VEH_TEST_WHEELS = {
    {"tag_wheel_front_left", {40, 20, 0}},  {"tag_wheel_front_right", {40, -20, 0}},
    {"tag_wheel_back_left", {-40, 20, 0}},  {"tag_wheel_back_right", {-40, -20, 0}},
    {"tag_wheel_middle_left", {0, 20, 0}},  {"tag_wheel_middle_right", {0, -20, 0}},
};

struct VehTestDef {
  const char* name;
  int32_t type;
  int32_t dualFire;
  int32_t physics;  // the physics flag: graphs load
  const char* steeringGraph;
  float steerLimit;
  float collisionFullImpact;  // with a collision sound when above 0
};

class VehicleTest : public FFTest {
 protected:
  void SetUp() override {
    FFTest::SetUp();
    Dvar_Init();
    Phys_Init();
    Phys_CreateServerWorld();
    // The map and the link count are function statics that outlive a test, so each test starts by
    // emptying them.
    configstrings().clear();
    links() = 0;
    G_InitEntities();
    G_ResetModels();
    GServerHooks server{};
    server.setConfigstring = [](int32_t index, const char* text) { configstrings()[index] = text; };
    // Reading an index nobody set adds an empty entry to the map and yields an empty string, so
    // the map's size also counts reads. Text longer than the buffer is cut to size - 1 characters
    // and terminated.
    server.getConfigstring = [](int32_t index, char* buffer, int32_t size) {
      const std::string& s = configstrings()[index];
      std::snprintf(buffer, static_cast<size_t>(size), "%s", s.c_str());
    };
    // Counts calls, not linked entities: linking the same entity twice adds 2, and an unlink takes
    // nothing off.
    server.linkEntity = [](GameEntity* ent) {
      ++links();
      ent->linkFlags |= ENT_LINKED;
    };
    server.unlinkEntity = [](GameEntity* ent) { ent->linkFlags &= ~ENT_LINKED; };
    G_SetServerHooks(&server);
    // Every graph gets this same text whatever its name, so steer_one and steer_two differ by name
    // alone and the zone carries no graph text.
    GraphFloat_SetInfoStringLoader([](const char*, const char*, const char*, char*, size_t) -> const char* {
      return "2 0 0 1 1";
    });
    VEH_InstallGameHooks();
    loadZone();
    // The game's start: definitions cleared, the level started.
    LevelLocals* level = G_GetLevel();
    *level = LevelLocals{};
    // Set after the wipe above, which would clear it; the fixture does not set it back before the
    // test body runs.
    level->initializing = 1;
    level->time = 1000;
    VEH_ClearDefs();
    VEH_InitLevel();
  }
  // The vehicles go first, while entities, hooks and the physics world still stand; dvars and the
  // base fixture go last. This state is global, so what stays behind would reach the next test.
  void TearDown() override {
    VEH_Shutdown();
    G_InitEntities();
    G_ResetModels();
    G_SetServerHooks(nullptr);
    GraphFloat_SetInfoStringLoader(nullptr);
    *G_GetLevel() = LevelLocals{};
    Phys_Shutdown();
    Dvar_Shutdown();
    FFTest::TearDown();
  }

  static std::map<int32_t, std::string>& configstrings() {
    static std::map<int32_t, std::string> cs;
    return cs;
  }
  static int32_t& links() {
    static int32_t n;
    return n;
  }

  // Models of the zone: each a root bone then its tags.
  virtual std::vector<std::pair<std::string, std::vector<VehTestTag>>> models() {
    // The wheel order makes the cars by prefix: the first four are the front and back pairs, the
    // fifth is the middle left without its partner.
    std::vector<VehTestTag> six = VEH_TEST_WHEELS;
    std::vector<VehTestTag> four(six.begin(), six.begin() + 4);
    std::vector<VehTestTag> five(six.begin(), six.begin() + 5);
    std::vector<VehTestTag> noBackRight = {six[0], six[1], six[2], six[4], six[5]};
    std::vector<VehTestTag> gun = four;
    gun.push_back({"tag_flash", {100, 0, 10}});
    gun.push_back({"tag_barrel", {60, 0, 10}});
    std::vector<VehTestTag> twinGun = gun;
    twinGun.push_back({"tag_flash_2", {100, 5, 10}});
    std::vector<VehTestTag> flat = four;
    // With x at 0 the front and back wheels coincide: both left ones stand at (0, 20, 0), a car
    // with no wheelbase.
    for (VehTestTag& t : flat) t.pos[0] = 0.0f;
    return {{"defaultvehicle", four}, {"car4", four},         {"car6", six},  {"car5", five},
            {"car_no_back_right", noBackRight}, {"car_gun", gun}, {"car_twin_gun", twinGun}, {"box", {}},
            {"car4_phys", four}, {"car6_phys", six}, {"car_flat_phys", flat}};
  }
  // loadZone calls this three times and models() twice, so an override must return the same list
  // each time. Names starting with phys_ matter too: they decide which definitions get the physics
  // preset.
  virtual std::vector<VehTestDef> defs() {
    return {
        {"defaultvehicle", 0, 0, 0, nullptr, 0, 0},
        {"car", 0, 0, 0, nullptr, 30, 0},
        {"static", 4, 0, 0, nullptr, 0, 0},
        {"heli", 5, 0, 0, nullptr, 0, 0},
        {"jeep", 6, 0, 0, nullptr, 30, 400},
        {"gun0", 6, 0, 0, nullptr, 0, 0},
        {"gun1", 6, 1, 0, nullptr, 0, 0},
        {"gun2", 6, 2, 0, nullptr, 0, 0},
        {"gun3", 6, 3, 0, nullptr, 0, 0},
        {"phys_a", 6, 0, 1, "steer_one", 0, 0},
        {"phys_b", 6, 0, 1, "steer_one", 0, 0},
        {"phys_c", 6, 0, 1, "steer_two", 0, 0},
        {"phys_d", 6, 0, 1, "steer_three", 0, 0},
        {"plane", 2, 0, 0, nullptr, 0, 0},
        {"walker", 9, 0, 0, nullptr, 0, 0},
        {"phys_car", 1, 0, 1, nullptr, 0, 0},
        {"phys_11", 11, 0, 1, nullptr, 0, 0},
        {"phys_jet", 12, 0, 1, nullptr, 0, 0},
        {"phys_hover", 14, 0, 1, nullptr, 0, 0},
        {"phys_dive", 15, 0, 1, nullptr, 0, 0},
        {"phys_boat", 3, 0, 1, nullptr, 0, 0},
        {"bad_type", 16, 0, 0, nullptr, 0, 0},
        {"negative_type", -1, 0, 0, nullptr, 0, 0},
    };
  }

  // Works in two passes: the records are written to a zone and loaded, then the loaded copies are
  // looked up by name and given pointers to static objects that the zone does not carry.
  void loadZone() {
    FFZone z("vehicle_test");
    for (const auto& [name, tags] : models()) {
      std::vector<std::string> bones = {"tag_origin"};
      for (const VehTestTag& t : tags) bones.push_back(t.name);
      XModel* m = z.makeModel(name, bones, nullptr, {});
      // Bone 0 is tag_origin, so tag i is bone i + 1, and its position goes to floats 4 to 6:
      // car4's front left wheel puts 40, 20, 0 in baseMat[1].values[4..6].
      for (size_t i = 0; i < tags.size(); ++i)
        for (int k = 0; k < 3; ++k) m->baseMat[i + 1].values[4 + k] = tags[i].pos[k];
      XModelWriteField(m, XMODEL_BOUNDS_OFFSET, XModelBounds{{0, 0, 20}, {50, 30, 20}});
      z.addAsset(ASSET_TYPE_XMODEL, m);
    }
    for (const VehTestDef& d : defs()) {
      VehicleDef* v = z.make<VehicleDef>();
      v->name = z.keep(d.name);
      v->type = d.type;
      v->health = 500;
      v->phys.physicsEnabled = d.physics;
      if (d.physics) v->phys.graphName = z.keep("speed");
      if (d.steeringGraph) v->steeringGraphName = z.keep(d.steeringGraph);
      v->collisionFullImpact = d.collisionFullImpact;
      // The values below go in by byte offset, so they depend on the exact layout of VehicleDef: a
      // field added or resized ahead of an offset sends the value to another field without a
      // compile error.
      uint8_t* bytes = reinterpret_cast<uint8_t*>(v);
      std::memcpy(bytes + 1436, &d.dualFire, 4);
      std::memcpy(bytes + 484, &d.steerLimit, 4);
      const float travel = 7.5f;
      std::memcpy(bytes + 480, &travel, 4);
      const float rates[4] = {100, 50, 60, 30};
      std::memcpy(bytes + 48, rates, sizeof(rates));
      if (d.physics) {
        // The physics block: offset and value.
        const std::pair<size_t, float> block[] = {
            {260, 1000.0f}, {268, 400.0f}, {272, 5000.0f}, {284, 10.0f}, {288, 10.0f}, {292, 10.0f},
            {296, 4000.0f}, {300, 400.0f}, {304, 4000.0f}, {308, 400.0f}, {324, 1.0f}, {328, 1.0f},
            {416, 0.2f}};
        for (const auto& [offset, value] : block) std::memcpy(bytes + offset, &value, 4);
      }
      z.addAsset(ASSET_TYPE_VEHICLE, v);
    }
    const FFLoad r = load(z.write(options(FFCompression::STORED)), "vehicle_test");
    ASSERT_FALSE(r.failed) << r.error;
    // A collision sound (only its presence counts) for the definitions with
    // a full-strength impact.
    static uint8_t sound[64];
    for (const VehTestDef& d : defs()) {
      if (d.collisionFullImpact <= 0) continue;
      auto* v = static_cast<VehicleDef*>(DB_FindAssetHeader(ASSET_TYPE_VEHICLE, d.name, false).data);
      ASSERT_NE(v, nullptr);
      v->collisionSound = reinterpret_cast<SoundAliasList*>(sound);
    }
    // A preset for the physics definitions named "phys_<type>" and a
    // physics collision map without pieces for the "_phys" models.
    static PhysPreset preset;
    // Static, as loaded definitions point to it after loadZone returns, and reset here so that a
    // test's changes do not reach the next.
    preset = PhysPreset{};
    preset.mass = 100.0f;
    preset.friction = 0.5f;
    alignas(8) static uint8_t stub[sizeof(PhysCollmap)];
    for (const VehTestDef& d : defs()) {
      // The rest of the name is compared whole, so phys_c is passed over while phys_car goes on to
      // get the preset.
      if (std::strncmp(d.name, "phys_", 5) || !std::strcmp(d.name + 5, "a") || !std::strcmp(d.name + 5, "b") ||
          !std::strcmp(d.name + 5, "c") || !std::strcmp(d.name + 5, "d"))
        continue;
      auto* v = static_cast<VehicleDef*>(DB_FindAssetHeader(ASSET_TYPE_VEHICLE, d.name, false).data);
      v->phys.physPreset = &preset;
    }
    for (const auto& [name, tags] : models()) {
      if (name.find("_phys") == std::string::npos) continue;
      auto* m = static_cast<XModel*>(DB_FindAssetHeader(ASSET_TYPE_XMODEL, name.c_str(), false).data);
      m->physCollmap = reinterpret_cast<PhysCollmap*>(stub);
    }
  }

  // A spawned entity with the model, set up as a vehicle of the definition.
  static GameEntity* spawn(const char* def, const char* model, uint32_t spawnflags = 0) {
    GameEntity* ent = G_Spawn();
    // Model and spawnflags are set before VEH_InitEntity so that the set-up finds them on the
    // entity.
    ent->modelIndex = static_cast<uint16_t>(G_ModelIndex(model));
    ent->spawnflags = spawnflags;
    VEH_InitEntity(ent, def, nullptr, 0);
    return ent;
  }
  static int32_t slotsInUse() {
    int32_t n = 0;
    for (int32_t i = 0; i < VEH_MAX_VEHICLES; ++i) n += VEH_GetVehicle(i)->ent ? 1 : 0;
    return n;
  }
};
