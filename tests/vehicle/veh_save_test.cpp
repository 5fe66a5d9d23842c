// The vehicle section of the level save: the empty section, records laid
// back over the spawned level's vehicles with their node strings, turret
// handle and definition, a physics vehicle round trip, and the records
// whose indices or definition name the load refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory/memfile.h"
#include "game/g_save.h"
#include "game/g_spawn.h"
#include "platform/shim/win32/process.h"
#include "support/expect_error.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_path_nodes.h"
#include "veh_test_env.h"

namespace {

// The tests spawn vehicles, capture their section as bytes with write(), then lay those bytes back
// over the same live vehicles with restore(). Where a test changes the live state in between, the
// values it finds afterwards can only have come from the load. section() instead builds a
// one-record section by hand, so that a single field can be spoiled. Refused loads surface as
// exceptions, which restore() passes on after resetting the memory file.
class VehicleSaveTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    // A refused load ends in a fatal error. Making the exit throw brings control back to the test,
    // where the message can be checked.
    ShimProcess_SetExitThrows(true);
  }
  void TearDown() override {
    // The nodes outlive a single test unless freed here, and the next call of nodes() counts on
    // its first node getting index 0.
    VehicleNode_FreeAll();
    ShimProcess_SetExitThrows(false);
    VehicleTest::TearDown();
  }
  // Nodes along +x, 100 apart, named n0, n1, ...
  static void nodes(int32_t count) {
    // The nodes form an open chain: with count 3, n0 targets n1, n1 targets n2, and n2 has no
    // target. The tests rely on a node's index being the number in its name.
    for (int32_t i = 0; i < count; ++i) {
      SpawnVars vars{};
      auto add = [&](const std::string& k, const std::string& v) {
        SpawnVar& var = vars.vars[vars.count++];
        var.key = ScrString_InternLowercase(k.c_str(), 0);
        // The value points into the text buffer of vars itself, so vars must stay in place until
        // the node is spawned. Each value keeps its terminator: "info_vehicle_node" takes 17 + 1
        // bytes, and the next value starts at offset 18.
        var.value = vars.text + vars.textUsed;
        std::memcpy(vars.text + vars.textUsed, v.c_str(), v.size() + 1);
        vars.textUsed += int32_t(v.size() + 1);
      };
      add("classname", "info_vehicle_node");
      add("targetname", "n" + std::to_string(i));
      if (i + 1 < count) add("target", "n" + std::to_string(i + 1));
      add("origin", std::to_string(100 * i) + " 0 0");
      add("speed", "10");
      VehicleNode_SpawnFromVars(&vars);
      G_ClearSpawnVars(&vars);
    }
    // Linking waits until all nodes exist, because each target names a node spawned one pass
    // later.
    VehicleNode_LinkAll();
  }
  // Writes through the writer into a fresh buffer (uncompressed).
  std::vector<uint8_t> write(const std::function<void(MemFile*)>& fn) {
    std::vector<uint8_t> buffer(1 << 20);
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    fn(&f);
    // The closing segment is started before the size is read. The buffer is then cut to that size,
    // so comparing two results compares written bytes and not the unused rest of the megabyte.
    MemFile_StartSegment(&f, -1);
    buffer.resize(f.size);
    return buffer;
  }
  // Taken by value because the reader is given a writable pointer; the caller's bytes stay as they
  // were.
  void restore(std::vector<uint8_t> bytes) {
    MemFile f;
    MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
    try {
      VEH_RestoreVehicles(&f);
      // Moves to the closing segment that write() started, which completes the read.
      MemFile_MoveToSegment(&f, -1);
    } catch (...) {
      // A load that throws stops in the middle of reading. The reset lets the table tests open the
      // next section after a refusal.
      MemFile_Reset();
      throw;
    }
  }
  // A section of one record in slot 0 (changed by edit), the given name and
  // physics flag, every other slot empty.
  std::vector<uint8_t> section(const Vehicle& record, const char* name, uint8_t physics,
                               const std::function<void(Vehicle&)>& edit) {
    return write([&](MemFile* f) {
      static Vehicle copy;
      // A bytewise copy shares the record's strings and pointers without owning them, so it is
      // only edited and written, never released. The edit leaves the caller's record alone.
      std::memcpy(&copy, &record, sizeof(copy));
      edit(copy);
      const uint32_t one = 1, zero = 0;
      // The order must match what the load reads: the in-use word, the fields, the definition
      // name, the physics flag. No physics data follows even for a flag of 1, so such a section is
      // good only for a refusal.
      MemFile_WriteData(f, 4, &one);
      WriteField(VEH_SaveFieldList(), &copy, sizeof(copy), f);
      SaveGame_WriteString(name, 256, f);
      MemFile_WriteData(f, 1, &physics);
      for (int32_t s = 1; s < VEH_MAX_VEHICLES; ++s) MemFile_WriteData(f, 4, &zero);
    });
  }
};

TEST_F(VehicleSaveTest, NoVehiclesWriteSixtyFourZeroWordsAndNothingElse) {
  const std::vector<uint8_t> saved = write(VEH_SaveVehicles);
  const std::vector<uint8_t> zeros = write([](MemFile* f) {
    const uint32_t words[VEH_MAX_VEHICLES] = {};
    MemFile_WriteData(f, sizeof(words), words);
  });
  EXPECT_EQ(saved, zeros);
  EXPECT_NO_THROW(restore(saved));
}

TEST_F(VehicleSaveTest, ALoadGivesBackTheDefinitionNodesAndTurretTargetOfEachVehicle) {
  nodes(3);
  GameEntity* target = G_Spawn();
  GameEntity* car = spawn("car", "car4");
  GameEntity* heli = spawn("heli", "box");
  ASSERT_NE(car->vehicle, nullptr);
  ASSERT_NE(heli->vehicle, nullptr);
  const int32_t carDef = car->vehicle->defIndex, heliDef = heli->vehicle->defIndex;
  // A non-zero index that differs from the helicopter's makes a lost or swapped definition show up
  // in the checks after the load.
  ASSERT_GT(carDef, 0);
  ASSERT_NE(carDef, heliDef);
  Vehicle* veh = car->vehicle;
  VehiclePathPos* pos = VEH_GetPathPos(veh);
  VehPathPos_InitSegment(pos, 1, 2);
  pos->node = 1;
  ASSERT_STREQ(ScrString_GetText(pos->attachedNode.targetname), "n1");
  veh->moveMode = VEH_MODE_PATH_DRIVE;
  // The handle is the entity number plus one, which leaves 0 free to mean no target: entity 70
  // would have handle 71.
  veh->turretTargetHandle = static_cast<uint16_t>(target->number + 1);
  veh->turretTargetEnt = static_cast<int32_t>(target->number);
  ScrString_Set(&veh->scriptStrings[0], ScrString_Intern("hello", 0));
  veh->speed = 123.0f;
  const std::vector<uint8_t> saved = write(VEH_SaveVehicles);

  // The level goes on: the vehicle leaves its path and forgets its target.
  VehPathPos_ReleaseCopies(pos);
  // The node copies are released first, while the position still holds them; the reset then clears
  // it.
  VehPathPos_Reset(pos);
  veh->turretTargetHandle = 0;
  veh->moveMode = VEH_MODE_NONE;
  veh->speed = 0.0f;
  ScrString_Set(&veh->scriptStrings[0], 0);

  ASSERT_NO_THROW(restore(saved));
  // The load fills the record already attached to the entity, so the pointer taken before the save
  // still holds.
  EXPECT_EQ(car->vehicle, veh);
  EXPECT_EQ(veh->ent, car);
  EXPECT_EQ(veh->defIndex, carDef) << "the definition index the configstrings give";
  EXPECT_EQ(heli->vehicle->defIndex, heliDef);
  EXPECT_STREQ(VEH_DefOf(veh)->name, "car");
  // The network index packs definition and slot into one number: definition 3 in slot 1 gives 3 *
  // VEH_INDEX_DEF_FACTOR + 1. A change to either one breaks this equality.
  EXPECT_EQ(car->vehState.vehicleIndex, carDef * VEH_INDEX_DEF_FACTOR + VEH_SlotOf(veh));
  EXPECT_EQ(veh->moveMode, VEH_MODE_PATH_DRIVE);
  EXPECT_EQ(veh->speed, 123.0f);
  EXPECT_EQ(pos->node, 1);
  EXPECT_STREQ(ScrString_GetText(pos->attachedNode.targetname), "n1");
  EXPECT_STREQ(ScrString_GetText(pos->attachedNode.target), "n2");
  EXPECT_EQ(pos->attachedNode.next, 2);
  EXPECT_STREQ(ScrString_GetText(pos->attachedNodeAfterStep.targetname), "n1");
  EXPECT_EQ(veh->turretTargetHandle, target->number + 1) << "the same entity";
  EXPECT_EQ(veh->turretTargetEnt, static_cast<int32_t>(target->number));
  EXPECT_STREQ(ScrString_GetText(veh->scriptStrings[0]), "hello");
  EXPECT_EQ(heli->vehicle->heliControl.entity, nullptr) << "not saved";
  ScrString_Set(&veh->scriptStrings[0], 0);
}

TEST_F(VehicleSaveTest, APhysicsVehicleRoundTripsOnItsOwnBody) {
  GameEntity* ent = spawn("phys_car", "car4_phys");
  ASSERT_NE(ent->vehicle, nullptr);
  PhysVehicle* pv = ent->vehicle->physVehicle;
  ASSERT_NE(pv, nullptr);
  const PhysObjHandle body = pv->body;
  const int32_t wheels = pv->sim.wheelCount;
  const std::vector<uint8_t> saved = write(VEH_SaveVehicles);
  ASSERT_NO_THROW(restore(saved));
  PhysVehicle* back = ent->vehicle->physVehicle;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->body, body);
  EXPECT_EQ(back->entnum, static_cast<int32_t>(ent->number));
  EXPECT_EQ(back->sim.wheelCount, wheels);
  // The count stays at one, so the load has not left a second physics vehicle beside the restored
  // one.
  EXPECT_EQ(PhysVeh_CountInUse(), 1);
}

TEST_F(VehicleSaveTest, APhysicsVehicleDrivesOnWithTheSimulationStateItWasSavedWith) {
  GameEntity* ent = spawn("phys_car", "car4_phys");
  PhysVehicle* pv = ent->vehicle->physVehicle;
  ASSERT_NE(pv, nullptr);
  // The values below go into wheels 0 and 1, so both must exist.
  ASSERT_GE(pv->sim.wheelCount, 2);
  // What one step hands to the next: the wheels' spin, rotation, steering
  // and solver impulses, the controls and each wheel's state.
  pv->sim.sim.wheels[0].spinRate = 12.5f;
  pv->sim.sim.wheels[1].rotationAngle = 1.25f;
  pv->sim.sim.wheels[1].suspensionImpulse = 3.5f;
  pv->sim.sim.wheels[0].contact = 1;
  pv->sim.throttle = 0.5f;
  pv->sim.wheels[1].contact = 1;
  pv->sim.wheels[1].contactValue = 0.25f;
  const std::vector<uint8_t> saved = write(VEH_SaveVehicles);
  ASSERT_NO_THROW(restore(saved));
  // Fetched again from the entity, since the load may have attached a different record.
  const PhysVehicle* back = ent->vehicle->physVehicle;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->sim.sim.wheels[0].spinRate, 12.5f);
  EXPECT_EQ(back->sim.sim.wheels[1].rotationAngle, 1.25f);
  EXPECT_EQ(back->sim.sim.wheels[1].suspensionImpulse, 3.5f);
  EXPECT_EQ(back->sim.sim.wheels[0].contact, 1);
  EXPECT_EQ(back->sim.throttle, 0.5f);
  EXPECT_TRUE(PhysVeh_IsWheelCompressed(back, 1));
  EXPECT_EQ(back->sim.sim.wheelCount, pv->sim.wheelCount) << "the layout rebuilt, not read";
}

TEST_F(VehicleSaveTest, ASimulationStateTheStepCouldNotUseFailsTheLoad) {
  struct Case {
    const char* what;
    void (*spoil)(PhysVehSim*);
  };
  // The cases are of three sorts: floats that are not finite, flags of 2 where only 0 and 1 are
  // used, and counts that disagree with the car's own layout.
  const Case cases[] = {
      {"a wheel's spin", [](PhysVehSim* s) { s->sim.wheels[0].spinRate = std::nanf(""); }},
      {"an impulse", [](PhysVehSim* s) { s->sim.wheels[1].sideImpulse = INFINITY; }},
      {"a wheel's contact flag", [](PhysVehSim* s) { s->sim.wheels[2].contact = 2; }},
      {"a control", [](PhysVehSim* s) { s->steer = std::nanf(""); }},
      {"the assist flag", [](PhysVehSim* s) { s->assist = 2; }},
      {"a wheel state", [](PhysVehSim* s) { s->wheels[0].contactValue = -INFINITY; }},
      {"the wheel count", [](PhysVehSim* s) { s->wheelCount = 3; }},
      {"the axle count", [](PhysVehSim* s) { s->sim.axleCount = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameEntity* ent = spawn("phys_car", "car4_phys");
    PhysVehicle* pv = ent->vehicle->physVehicle;
    ASSERT_NE(pv, nullptr);
    static PhysVehSim kept;
    std::memcpy(static_cast<void*>(&kept), &pv->sim, sizeof(kept));
    c.spoil(&pv->sim);
    const std::vector<uint8_t> saved = write(VEH_SaveVehicles);
    // The simulation is spoiled only while it is being written. With the live state put back, the
    // refusal can come only from the saved bytes.
    std::memcpy(static_cast<void*>(&pv->sim), &kept, sizeof(kept));
    const std::string text = ExpectFatalError([&] { restore(saved); });
    EXPECT_NE(text.find("simulation state"), std::string::npos) << text;
    // Zero rather than one: after the refusal the spawned car's own physics vehicle is no longer
    // in use either. That is why each case spawns a new car and frees it at the end.
    EXPECT_EQ(PhysVeh_CountInUse(), 0) << "no record taken";
    G_FreeEntity(ent);
  }
}

TEST_F(VehicleSaveTest, ABadIndexOrDefinitionNameFailsTheLoad) {
  // Two nodes make 0 and 1 the only valid indices, which the node cases below depend on.
  nodes(2);
  GameEntity* other = G_Spawn();
  GameEntity* car = spawn("car", "car4");
  // section() puts its record in slot 0, so the car must be there for the record to meet it.
  ASSERT_EQ(VEH_SlotOf(car->vehicle), 0);
  static Vehicle good;
  std::memcpy(&good, car->vehicle, sizeof(good));
  struct Case {
    const char* what;
    const char* name;
    uint8_t physics;
    // A std::function rather than a plain pointer, because one case captures the other entity.
    std::function<void(Vehicle&)> edit;
    const char* message;
  };
  const Case cases[] = {
      {"drive mode 7", "car", 0, [](Vehicle& v) { v.moveMode = 7; }, "drive mode"},
      {"an origin that is not a number", "car", 0, [](Vehicle& v) { v.origin[1] = std::nanf(""); }, "pose"},
      {"an endless angle", "car", 0, [](Vehicle& v) { v.angles[0] = INFINITY; }, "pose"},
      {"a path node past the level's", "car", 0,
       [](Vehicle& v) {
         // The record keeps the path position as raw storage, so it is copied out, changed as its
         // own type and copied back.
         VehiclePathPos p;
         std::memcpy(&p, v.pathPos, sizeof(p));
         p.node = 40;
         std::memcpy(v.pathPos, &p, sizeof(p));
       },
       "path-position node"},
      {"a node copy's next node", "car", 0,
       [](Vehicle& v) {
         VehiclePathPos p;
         std::memcpy(&p, v.pathPos, sizeof(p));
         // The first index past the two nodes, so this case tests the exact edge of the range.
         p.attachedNodeAfterStep.next = 2;
         std::memcpy(v.pathPos, &p, sizeof(p));
       },
       "path-position node copy"},
      {"a stop node", "car", 0, [](Vehicle& v) { v.stopNode = 9; }, "wait or stop node"},
      {"a turret target entity", "car", 0, [](Vehicle& v) { v.turretTargetEnt = 4000; }, "turret target entity"},
      {"a helicopter mode", "car", 0, [](Vehicle& v) { v.heliControl.mode = 3; }, "helicopter control mode"},
      {"a flash tag bone", "car", 0, [](Vehicle& v) { v.flashTagBones[2] = 300; }, "flash tag bone"},
      {"another entity", "car", 0, [other](Vehicle& v) { v.ent = other; }, "entity"},
      {"a physics flag of 2", "car", 2, [](Vehicle&) {}, "physics flag"},
      {"a physics vehicle the spawned one lacks", "car", 1, [](Vehicle&) {}, "physics vehicle"},
      {"an empty definition name", "", 0, [](Vehicle&) {}, "definition name"},
      {"a name no definition has", "nosuch", 0, [](Vehicle&) {}, "definition name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = section(good, c.name, c.physics, c.edit);
    const std::string text = ExpectFatalError([&] { restore(bytes); });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // The drive mode 7 case shows this best: the bad value was read, yet it never reached the live
    // vehicle.
    EXPECT_EQ(car->vehicle->moveMode, good.moveMode) << "the vehicle left as it was";
  }
  // The same section unchanged loads.
  EXPECT_NO_THROW(restore(section(good, "car", 0, [](Vehicle&) {})));
  // A section cut short is the save's recoverable error.
  std::vector<uint8_t> cut = write([](MemFile* f) {
    // Slot 0 is announced as in use and the data ends before its fields, so the read itself fails,
    // not a check on a value.
    const uint32_t one = 1;
    MemFile_WriteData(f, 4, &one);
  });
  EXPECT_EQ(ExpectComError([&] { restore(cut); }), ERR_DROP);
}

TEST_F(VehicleSaveTest, ASavedVehicleTheSpawnedLevelLacksIsPassedOver) {
  GameEntity* car = spawn("car", "car4");
  const std::vector<uint8_t> saved = write(VEH_SaveVehicles);
  // Only the vehicle goes; the entity stays. The save then holds a record for slot 0 that has no
  // live vehicle to be laid over.
  VEH_FreeVehicle(car);
  ASSERT_NO_THROW(restore(saved));
  // The load does not create a vehicle for the leftover record.
  EXPECT_EQ(slotsInUse(), 0);
}

}  // namespace
