// Vehicle set-up and release: the model-tag checks and their fallback, the
// dual-fire tags, the shared steering graphs, the slot limit, spawners,
// contents, slot reuse, the entity-state vehicle index and the definitions
// whose type lies outside the per-type table.
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "game/g_spawn.h"
#include "support/expect_error.h"
#include "vehicle/veh_path_nodes.h"
#include "vehicle/veh_script_fields.h"
#include "veh_test_env.h"

namespace {

// Drives the vehicle module from outside: a test makes entities with spawn() or G_Spawn(), lets
// set-up, spawning or release run, then reads back the entity fields, the vehicle slot and the
// in-use counts. Error paths go through ExpectComError, which returns the error code and fills in
// the message, so both are checked. The tests rely on starting with no slot or physics vehicle in
// use and with definitions registered in a known order, because several expect exact slot numbers,
// definition indices and counts.
class VehicleSpawnTest : public VehicleTest {};

TEST_F(VehicleSpawnTest, WheeledVehiclesNeedFourOrSixWheelTagsElseTakeTheDefaultModel) {
  struct Case {
    const char* model;
    int32_t wheelTags;  // counted in record order
    bool defaulted;
  };
  const Case cases[] = {
      {"car4", 4, false},
      {"car6", 6, false},
      {"car5", 5, true},
      // The count stops at the missing back-right tag although two follow.
      {"car_no_back_right", 3, true},
  };
  const int32_t defaultModel = G_ModelIndex("defaultvehicle");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // The bare probe is counted before any set-up, since spawn() may swap the model and hide the
    // original count. For "car5" the probe gives 5, while the spawned entity has changed to the
    // default model and gives 4.
    GameEntity* probe = G_Spawn();
    probe->modelIndex = static_cast<uint16_t>(G_ModelIndex(c.model));
    EXPECT_EQ(VEH_CountWheelTags(probe), c.wheelTags);
    G_FreeEntity(probe);
    GameEntity* ent = spawn("car", c.model);
    ASSERT_NE(ent->vehicle, nullptr);
    EXPECT_EQ(ent->modelIndex == defaultModel, c.defaulted);
    EXPECT_EQ(VEH_CountWheelTags(ent), c.defaulted ? 4 : c.wheelTags);
    G_FreeEntity(ent);
  }
  // A vehicle of the default definition always shows the default model.
  GameEntity* ent = spawn("defaultvehicle", "car6");
  // "car6" has six wheel tags and would pass the wheel check, so the model changes here because of
  // the definition and not because of a failed count.
  EXPECT_EQ(ent->modelIndex, defaultModel);
  // Types other than 0 and 1 need no wheels.
  GameEntity* box = spawn("static", "box");
  EXPECT_EQ(box->modelIndex, G_ModelIndex("box"));
}

TEST_F(VehicleSpawnTest, WheelTagsLookedUpAtSetUpGiveTheirModelPositions) {
  GameEntity* ent = spawn("car", "car6");
  for (int32_t w = 0; w < VEH_WHEEL_COUNT; ++w) {
    SCOPED_TRACE(w);
    // A bone index of 0 is a valid result; a tag that was not found is stored as -1.
    EXPECT_GE(ent->vehicle->wheelTagBones[w], 0);
    float p[3];
    VEH_GetWheelTagPos(ent, w, p);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], VEH_TEST_WHEELS[w].pos[k]);
  }
  GameEntity* four = spawn("car", "car4");
  std::string text;
  float p[3];
  // Wheel indices follow the tag record order, so a four-wheeled model fills 0 to 3 and index 4 is
  // the first middle wheel. Asking for its position raises an error naming the tag instead of
  // returning a made-up point.
  EXPECT_EQ(ExpectComError([&] { VEH_GetWheelTagPos(four, 4, p); }, &text), ERR_DROP);
  EXPECT_NE(text.find("needs [tag_wheel_middle_left]"), std::string::npos) << text;
}

TEST_F(VehicleSpawnTest, DualFireNeedsBothFlashTagsAndNamesTheMissingOne) {
  struct Case {
    const char* def;
    const char* model;
    const char* missing;  // null: no error
  };
  // "gun0" and "gun3" spawn on "car4" without flash tags, so the demand belongs to "gun1" and
  // "gun2". On "car4" the error names tag_flash; "car_gun" gets past that one and is stopped at
  // tag_flash_2.
  const Case cases[] = {
      {"gun0", "car4", nullptr},           {"gun3", "car4", nullptr},
      {"gun1", "car4", "tag_flash"},       {"gun2", "car4", "tag_flash"},
      {"gun1", "car_gun", "tag_flash_2"},  {"gun2", "car_gun", "tag_flash_2"},
      {"gun1", "car_twin_gun", nullptr},   {"gun2", "car_twin_gun", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.def) + " on " + c.model);
    if (!c.missing) {
      EXPECT_EQ(spawn(c.def, c.model)->vehicle->setUp, 1u);
      continue;
    }
    std::string text;
    EXPECT_EQ(ExpectComError([&] { spawn(c.def, c.model); }, &text), ERR_DROP);
    EXPECT_EQ(text, std::string("Could not find ") + c.missing + " on vehicle " + c.def +
                        " but is needed for dual fire\n");
  }
}

TEST_F(VehicleSpawnTest, TwoSteeringGraphsAreSharedAndTheThirdNameIsRefused) {
  // Asking for a definition's index also loads it, and loading pulls in its steering graph. That
  // is why the graph count below moves with these calls although no entity is spawned.
  const int32_t a = VEH_GetDefIndex("phys_a");
  const int32_t b = VEH_GetDefIndex("phys_b");
  ASSERT_NE(VEH_GetSteeringGraph(a), nullptr);
  EXPECT_EQ(VEH_GetSteeringGraph(a), VEH_GetSteeringGraph(b)) << "one name, one graph";
  EXPECT_EQ(VEH_GetSteeringGraphCount(), 1);
  EXPECT_STREQ(VEH_GetSteeringGraph(a)->name, "vehicle/steer_one");
  // A definition has two graphs: the steering graph, shared by name, and this one, which is
  // reached through a separate accessor.
  EXPECT_EQ(VEH_GetDefGraph(a)->knotCount, 2) << "the definition's own graph";
  const int32_t c = VEH_GetDefIndex("phys_c");
  EXPECT_EQ(VEH_GetSteeringGraphCount(), 2);
  EXPECT_NE(VEH_GetSteeringGraph(c), VEH_GetSteeringGraph(a));
  std::string text;
  // The limit is reported as ERR_POPUP, unlike the ERR_DROP of the other set-up errors here. The
  // refused name must not change the count, which stays at 2.
  EXPECT_EQ(ExpectComError([] { VEH_GetDefIndex("phys_d"); }, &text), ERR_POPUP);
  EXPECT_EQ(text, "Exceeded max number of steering graphs.  Max is 2\n");
  EXPECT_EQ(VEH_GetSteeringGraphCount(), 2);
  // Clearing the definitions lets the graphs load again.
  VEH_ClearDefs();
  EXPECT_EQ(VEH_GetSteeringGraphCount(), 0);
  // Indices do not survive a clear: the old number now yields null, so callers have to look
  // definitions up by name again.
  EXPECT_EQ(VEH_GetVehicleDef(a), nullptr);
}

TEST_F(VehicleSpawnTest, ADefinitionTypeOutsideTheTableIsRefusedWhenItLoads) {
  for (const char* name : {"bad_type", "negative_type"}) {
    SCOPED_TRACE(name);
    std::string text;
    // The type is checked while the definition loads, before an entity or slot is involved, so a
    // bad type never reaches set-up.
    EXPECT_EQ(ExpectComError([&] { VEH_GetDefIndex(name); }, &text), ERR_DROP);
    EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(name) == "bad_type" ? "type 16" : "type -1"), std::string::npos) << text;
  }
  // The values 16 and -1 lie on either side of the table. The lookup answers null for both, so a
  // caller that has not gone through definition loading must test the result.
  EXPECT_EQ(VEH_GetUpdateFunc(16, VEH_MODE_NONE), nullptr);
  EXPECT_EQ(VEH_GetUpdateFunc(-1, VEH_MODE_NONE), nullptr);
}

TEST_F(VehicleSpawnTest, SixtyFourVehiclesFitAndTheNextEntityIsLeftAsSpawned) {
  for (int32_t i = 0; i < VEH_MAX_VEHICLES; ++i) ASSERT_NE(spawn("car", "car4")->vehicle, nullptr) << i;
  GameEntity* extra = G_Spawn();
  extra->modelIndex = static_cast<uint16_t>(G_ModelIndex("car4"));
  // With all 64 slots taken, VEH_InitEntity returns without an error and leaves the entity
  // untouched. VEH_AllocVehicle, called directly below, raises ERR_DROP in the same state, so the
  // full check has to come before allocation.
  VEH_InitEntity(extra, "car", nullptr, 0);
  EXPECT_EQ(extra->vehicle, nullptr);
  EXPECT_EQ(extra->eType, ET_GENERAL);
  EXPECT_EQ(extra->handler, ENT_HANDLER_NULL);
  EXPECT_EQ(extra->contents, 0u);
  std::string text;
  EXPECT_EQ(ExpectComError([] { VEH_AllocVehicle(); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Hit max vehicle count [64]\n");
}

TEST_F(VehicleSpawnTest, AFreedSlotIsTakenAgainInTheSameFrame) {
  GameEntity* first = spawn("car", "car4");
  GameEntity* second = spawn("car", "car4");
  // The slot pointer is saved first because the slot is inspected after its entity has been freed.
  Vehicle* freed = first->vehicle;
  G_FreeEntity(first);
  EXPECT_EQ(freed->ent, nullptr);
  EXPECT_EQ(slotsInUse(), 1);
  GameEntity* third = spawn("car", "car4");
  // The first car held slot 0 and the second slot 1. Freeing the first opens slot 0, which the
  // third car takes at once, so a saved Vehicle pointer may soon belong to another entity.
  EXPECT_EQ(third->vehicle, freed) << "the lowest free slot";
  EXPECT_NE(second->vehicle, freed);
}

TEST_F(VehicleSpawnTest, TheEntityStateIndexIsDefinitionTimesSixtyFourPlusSlot) {
  // Definition indices follow registration: "defaultvehicle" came first.
  const int32_t car = VEH_GetDefIndex("car");
  const int32_t jeep = VEH_GetDefIndex("jeep");
  // The expected 197 below depends on these two indices, so a different registration order stops
  // the test here.
  ASSERT_EQ(car, 2);
  ASSERT_EQ(jeep, 3);
  for (int32_t i = 0; i < 5; ++i) spawn("car", "car4");
  GameEntity* sixth = spawn("jeep", "car4");
  EXPECT_EQ(VEH_SlotOf(sixth->vehicle), 5);
  // The jeep has definition index 3 and, after five cars in slots 0 to 4, slot 5: 3 * 64 + 5 =
  // 197. Slots stay below 64, so dividing by 64 gives back the definition and the remainder gives
  // the slot.
  EXPECT_EQ(sixth->vehState.vehicleIndex, 197);
  EXPECT_EQ(VEH_GetVehicleDef(jeep), VEH_DefOf(sixth->vehicle));
}

TEST_F(VehicleSpawnTest, SetUpMakesAThinkingVehicleEntity) {
  GameEntity* ent = spawn("car", "car4", VEH_SPAWNFLAG_USABLE);
  const Vehicle* veh = ent->vehicle;
  EXPECT_EQ(ent->eType, ET_VEHICLE);
  // Compared with the plain car's 0x2080 at the end of this test, the usable spawn flag adds the
  // single bit 0x200000.
  EXPECT_EQ(ent->contents, 0x202080u) << "usable";
  EXPECT_EQ(ent->clipmask, 0x810211u);
  // The mask tests three bits, 0x2000, 0x800 and 0x100, and lets other flags vary.
  EXPECT_EQ(ent->flags & 0x2900u, 0x2900u);
  EXPECT_EQ(ent->handler, ENT_HANDLER_VEHICLE_NEW);
  EXPECT_EQ(ent->nextthink, G_GetTime() + 50);
  EXPECT_EQ(ent->health, 500);
  EXPECT_EQ(ent->takeDamage, 1);
  EXPECT_EQ(ent->svFlags, SVF_MODEL_HITBOXES);
  EXPECT_TRUE(ent->linkFlags & ENT_LINKED);
  EXPECT_EQ(veh->ent, ent);
  EXPECT_EQ(veh->waitSpeed, -1.0f);
  EXPECT_EQ(veh->waitNode, -1);
  // Unset links need explicit markers because zero is a real entity number; a merely zeroed slot
  // would appear to target entity 0.
  EXPECT_EQ(veh->turretTargetEnt, VEH_NO_ENTITY);
  EXPECT_EQ(veh->heliControl.tiltSpeed, 1056.0f);
  EXPECT_EQ(veh->heliControl.maxRates[1], 90.0f);
  EXPECT_EQ(veh->setUp, 1u);
  // A missing player tag is recorded and set-up carries on, whereas missing wheel tags change the
  // model and missing dual-fire tags raise an error.
  EXPECT_EQ(veh->tagBones[VEH_TAG_PLAYER], -1) << "a missing tag";
  GameEntity* plain = spawn("car", "car4");
  EXPECT_EQ(plain->contents, 0x2080u);
}

TEST_F(VehicleSpawnTest, ASpawnerTakesNoSlot) {
  GameEntity* ent = G_Spawn();
  ent->spawnflags = VEH_SPAWNFLAG_SPAWNER;
  ent->modelIndex = static_cast<uint16_t>(G_ModelIndex("car4"));
  // The spawner bit in spawnflags selects the branch, so it must be set before this call. The
  // entity then becomes a hidden, non-solid template with neither a vehicle slot nor a physics
  // vehicle.
  VEH_SpawnScriptVehicle(ent, nullptr);
  EXPECT_EQ(ent->eType, ET_VEHICLE_SPAWNER);
  EXPECT_EQ(ent->vehicle, nullptr);
  EXPECT_EQ(ent->svFlags, SVF_NOCLIENT);
  EXPECT_EQ(ent->contents, 0u);
  EXPECT_EQ(slotsInUse(), 0);
  EXPECT_EQ(PhysVeh_CountInUse(), 0);
}

TEST_F(VehicleSpawnTest, ASpawnerSpawnsOneVehicleALevelTime) {
  GameEntity* spawner = G_Spawn();
  spawner->spawnflags = VEH_SPAWNFLAG_SPAWNER | VEH_SPAWNFLAG_USABLE;
  spawner->modelIndex = static_cast<uint16_t>(G_ModelIndex("car4"));
  VEH_InitSpawner(spawner, "car");
  // The start value -1 differs from a level time of 0, so a first spawn at time 0 is not taken for
  // a repeat.
  EXPECT_EQ(spawner->lastSpawnTime, -1);
  EXPECT_EQ(spawner->clipmask, 0u);
  const ScrString name = ScrString_Intern("first", 0);
  GameEntity* first = VEH_SpawnFromSpawner(spawner, name, nullptr);
  // The test drops its own reference right after the spawn. The name still reads back below, so
  // the new entity must hold a reference of its own.
  ScrString_RemoveRefToString(name);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->vehicle, nullptr);
  EXPECT_EQ(first->eType, ET_VEHICLE);
  EXPECT_STREQ(VEH_DefOf(first->vehicle)->name, "car");
  // The other flags are copied from the spawner. If the spawner bit came along too, the new entity
  // would be marked as a spawner itself.
  EXPECT_EQ(first->spawnflags, VEH_SPAWNFLAG_USABLE) << "the spawner bit cleared";
  EXPECT_STREQ(ScrString_GetText(first->targetname), "first");
  EXPECT_EQ(spawner->lastSpawnTime, G_GetLevel()->time);
  EXPECT_EQ(VEH_SpawnFromSpawner(spawner, 0, nullptr), nullptr) << "the same level time";
  EXPECT_EQ(slotsInUse(), 1);
  G_GetLevel()->time += 50;
  GameEntity* second = VEH_SpawnFromSpawner(spawner, 0, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->targetname, 0u);
  EXPECT_EQ(slotsInUse(), 2);
}

TEST_F(VehicleSpawnTest, ReleaseLeavesAnInertEntityAndClearsTurretTargets) {
  GameEntity* gunner = spawn("car", "car4");
  GameEntity* target = G_Spawn();
  target->flags |= VEH_ENT_FLAG_TURRET_TARGET;
  // The link is set by hand on the gunner's side. Freeing the target has to reset both the entity
  // number and the active mark, or the gunner would aim at whatever entity takes that number next.
  gunner->vehicle->turretTargetEnt = target->number;
  gunner->vehicle->turretTargetActive = 1;
  G_FreeEntity(target);
  EXPECT_EQ(gunner->vehicle->turretTargetEnt, VEH_NO_ENTITY);
  EXPECT_EQ(gunner->vehicle->turretTargetActive, 0u);

  Vehicle* veh = gunner->vehicle;
  // The "car" definition makes no physics vehicle, so one is attached by hand with the physics
  // data of "phys_boat". This lets the release be seen to destroy it.
  veh->physVehicle = PhysVeh_Create(gunner->currentOrigin, gunner->currentAngles, G_ModelIndex("car4_phys"),
                                    gunner->number, &VEH_GetVehicleDef(VEH_GetDefIndex("phys_boat"))->phys, nullptr);
  ASSERT_EQ(PhysVeh_CountInUse(), 1);
  // Unlike G_FreeEntity, this gives up the slot and the physics vehicle but keeps the entity,
  // which changes to a handler without a think function.
  VEH_FreeVehicle(gunner);
  EXPECT_TRUE(gunner->inUse) << "the entity lives on";
  EXPECT_EQ(gunner->handler, ENT_HANDLER_VEHICLE_FREED);
  EXPECT_EQ(gunner->health, 0);
  EXPECT_EQ(gunner->nextthink, 0);
  EXPECT_EQ(gunner->takeDamage, 0);
  EXPECT_EQ(gunner->vehicle, nullptr);
  EXPECT_EQ(veh->ent, nullptr);
  EXPECT_EQ(PhysVeh_CountInUse(), 0);
  EXPECT_EQ(G_GetEntityHandler(ENT_HANDLER_VEHICLE_FREED)->think, nullptr);
}

TEST_F(VehicleSpawnTest, ThePoseIsWrittenOnlyWhenItChanged) {
  GameEntity* ent = spawn("car", "car4");
  const float origin[3] = {10, 20, 30};
  const float angles[3] = {0, 90, 0};
  const float velocity[3] = {5, 0, 0};
  VEH_UpdateEntityPose(ent, origin, velocity, angles);
  // The link count is taken after the first write, so only the repeated call with identical values
  // is measured.
  const int32_t after = links();
  EXPECT_EQ(ent->currentOrigin[1], 20.0f);
  EXPECT_EQ(ent->pos.trType, 1u);
  EXPECT_EQ(ent->pos.trDelta[0], 5.0f);
  VEH_UpdateEntityPose(ent, origin, velocity, angles);
  EXPECT_EQ(links(), after) << "an unchanged pose does not relink";
}

TEST_F(VehicleSpawnTest, MapSpawnsRouteVehicleClassnamesToTheVehicles) {
  SpawnVars vars{};
  // Appends one key and value. Values are packed one after another in vars.text, each with its
  // terminator, and v.value points into that buffer: "script_vehicle" has 14 characters, so the
  // next value starts at offset 15. The pointers hold only while vars stays in place and is not
  // cleared.
  auto add = [&](const char* key, const char* value) {
    SpawnVar& v = vars.vars[vars.count++];
    v.key = ScrString_InternLowercase(key, 0);
    std::snprintf(vars.text + vars.textUsed, sizeof(vars.text) - vars.textUsed, "%s", value);
    v.value = vars.text + vars.textUsed;
    vars.textUsed += static_cast<int32_t>(std::strlen(value)) + 1;
  };
  G_GetLevel()->spawning = 1;
  add("classname", "script_vehicle");
  add(VEH_SPAWN_KEY_DEFINITION, "car");
  add("model", "car4");
  add("origin", "64 0 8");
  GameEntity* ent = G_SpawnFromVars(&vars);
  ASSERT_NE(ent, nullptr);
  ASSERT_NE(ent->vehicle, nullptr);
  EXPECT_EQ(ent->vehicle->origin[0], 64.0f);
  // The same vars object is reused, so it is emptied first; otherwise the new classname would be
  // added behind the old one.
  G_ClearSpawnVars(&vars);
  add("classname", "info_vehicle_node_rotate");
  add("targetname", "node1");
  // Nodes are counted relative to this value, so the check does not depend on how many exist
  // already.
  const int32_t nodes = VehicleNode_Count();
  EXPECT_EQ(G_SpawnFromVars(&vars), nullptr) << "vehicle nodes take no entity";
  EXPECT_EQ(VehicleNode_Count(), nodes + 1) << "but a node record";
  G_ClearSpawnVars(&vars);
  add("classname", "script_vehicle_collmap");
  GameEntity* collmap = G_SpawnFromVars(&vars);
  ASSERT_NE(collmap, nullptr);
  EXPECT_EQ(collmap->eType, ET_VEHICLE_COLLMAP);
  EXPECT_EQ(collmap->contents, 0u);
  G_ClearSpawnVars(&vars);
}

TEST_F(VehicleSpawnTest, APhysicsDefinitionWithoutAPresetMakesNoPhysicsVehicle) {
  std::string text;
  // "phys_a" loads without trouble, steering graph included; the missing preset matters only when
  // an entity is spawned from it.
  EXPECT_EQ(ExpectComError([] { spawn("phys_a", "car4"); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Cannot create a physics vehicle for a vehicle without a physPreset (vehicle: phys_a)");
  EXPECT_EQ(PhysVeh_CountInUse(), 0);
}

TEST_F(VehicleSpawnTest, OnlyARiderWithTheInVehicleFlagIsInTheVehicle) {
  GameEntity* car = spawn("car", "car4", VEH_SPAWNFLAG_USABLE);
  // The player is entity 0, so an owner number of 0 is a real owner and ENTITYNUM_NONE stands for
  // no owner.
  GameEntity* player = G_InitEntity(0);
  static GameClient client;
  // The entity keeps a pointer to this client, so it has static storage, and it is reset here in
  // case the test runs more than once in a process.
  client = GameClient{};
  player->client = &client;
  EXPECT_TRUE(VEH_CanPlayerUse(car, player));
  // The unattached link: owners set both ways, the flag clear.
  player->ownerNum = car->number;
  car->ownerNum = player->number;
  // Owner numbers alone do not make an occupant. The flag in the player's eFlags decides, yet the
  // owner on the car is already enough to refuse a new user.
  EXPECT_EQ(VEH_GetOccupiedVehicleEnt(player), nullptr);
  EXPECT_FALSE(VEH_CanPlayerUse(car, player)) << "the vehicle has an owner";
  client.ps.eFlags |= VEH_PLAYER_IN_VEHICLE_FLAG;
  EXPECT_EQ(VEH_GetOccupiedVehicleEnt(player), car);
  EXPECT_EQ(VEH_GetUsableVehicleEnt(player), car);
  EXPECT_EQ(VEH_GetOccupant(car), player);
  // An occupant who died is taken out by the next pass.
  player->health = 0;
  // The pass finds the occupant with no health and undoes the whole link: the car's occupant, the
  // player's flag and the player's owner number.
  VEH_RunVehicles();
  EXPECT_EQ(VEH_GetOccupant(car), nullptr);
  EXPECT_EQ(client.ps.eFlags & VEH_PLAYER_IN_VEHICLE_FLAG, 0u);
  EXPECT_EQ(player->ownerNum, ENTITYNUM_NONE);
  player->client = nullptr;
}

TEST_F(VehicleSpawnTest, APhysicsVehicleGetsItsWheelsAndThePerTypeOptions) {
  struct Case {
    const char* def;
    const char* model;
    int32_t wheelsSet;
    uint32_t flags;
    float steerLimits[2];
  };
  const Case cases[] = {
      {"phys_car", "car4_phys", 0xF, 0, {60, 30}},  // the third and fourth rate limits
      {"phys_car", "car6_phys", 0x3F, 0, {0, 0}},
      {"phys_11", "car4_phys", 0xF, 0x40, {0, 0}},
      {"phys_jet", "car4_phys", 0xF, 0x100, {0, 0}},
      {"phys_hover", "car4_phys", 0xF, 0x200, {0, 0}},
      {"phys_dive", "car4_phys", 0xF, 0x400, {0, 0}},
      {"phys_boat", "car4_phys", 0xF, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.def) + " " + c.model);
    GameEntity* ent = spawn(c.def, c.model);
    ASSERT_NE(ent->vehicle->physVehicle, nullptr);
    const PhysVehicle* pv = ent->vehicle->physVehicle;
    int32_t wheelsSet = 0;
    // Builds one bit per present wheel, so four wheels in slots 0 to 3 give 0xF and six give 0x3F.
    // A gap or a wheel in the wrong slot shows up as well as a wrong total.
    for (int32_t w = 0; w < PHYSVEH_WHEEL_SLOTS; ++w) wheelsSet |= pv->wheels[w].present ? 1 << w : 0;
    EXPECT_EQ(wheelsSet, c.wheelsSet);
    // The mask 0x740 joins the four per-type bits 0x400, 0x200, 0x100 and 0x40, so a type that
    // also sets another type's bit is noticed.
    EXPECT_EQ(pv->flags & 0x740u, c.flags);
    // Steering limits are compared just for the four-wheeled "phys_car"; the zero pairs in the
    // other rows are placeholders. Its 60 and 30 degrees become about 1.0472 and 0.5236 radians.
    if (!std::strcmp(c.def, "phys_car") && c.wheelsSet == 0xF) {
      EXPECT_TRUE(pv->flags & PHYSVEH_FLAG_STEER_LIMITS);
      EXPECT_FLOAT_EQ(pv->steerLimits[0], c.steerLimits[0] * 3.14159265f / 180.0f) << "kept in radians";
      EXPECT_FLOAT_EQ(pv->steerLimits[1], c.steerLimits[1] * 3.14159265f / 180.0f);
      EXPECT_TRUE(ent->s.eFlags & VEH_EFLAG_PHYS_CAR);
    }
    float driveScale;
    // The value is copied out as bytes, which avoids reading the storage through a cast float
    // pointer. Of these definitions, "phys_jet" alone expects 1.
    std::memcpy(&driveScale, ent->vehicle->jetbike + 12, sizeof(driveScale));
    EXPECT_EQ(driveScale, !std::strcmp(c.def, "phys_jet") ? 1.0f : 0.0f);
    G_FreeEntity(ent);
  }
  EXPECT_EQ(PhysVeh_CountInUse(), 0) << "freeing the entities destroyed them";
}

TEST_F(VehicleSpawnTest, PhysicsVehicleCreationFailuresNameWhatIsMissing) {
  std::string text;
  // "phys_boat" has a preset, so creation gets past that check and stops at the model, which has
  // no collision map for physics.
  EXPECT_EQ(ExpectComError([] { spawn("phys_boat", "car4"); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Cannot create a physics vehicle using a model without a phys collmap (model: car4)");
  // Without the server's physics world no body can be made.
  Phys_DestroyServerWorld(false);
  EXPECT_EQ(ExpectComError([] { spawn("phys_boat", "car4_phys"); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Unable to create physics vehicle");
  EXPECT_EQ(PhysVeh_CountInUse(), 0);
  // The world is restored before the next case, which would otherwise end in the error just tested
  // and never reach the wheel check.
  Phys_CreateServerWorld();
  // Front-drive wheels all on one line across the body.
  GameEntity* refused = nullptr;
  EXPECT_EQ(ExpectComError([&] {
              // The entity is made by hand and stored outside the lambda because the error leaves
              // before spawn() could return it, and its number is needed for the expected message.
              refused = G_Spawn();
              refused->modelIndex = static_cast<uint16_t>(G_ModelIndex("car_flat_phys"));
              VEH_InitEntity(refused, "phys_boat", nullptr, 0);
            }, &text),
            ERR_DROP);
  EXPECT_EQ(text, "vehicle (entnum " + std::to_string(refused->number) +
                      ") (of type phys_boat) has front wheels not sufficiently in front of back wheels");
}

// A level whose default vehicle model lacks wheel tags.
class VehicleBrokenDefaultTest : public VehicleTest {
 protected:
  // Replaces the fixture's model list. "car5" gets the first five wheel tags, neither four nor
  // six, so it needs the fallback, and the default model it falls back on has no tags at all.
  std::vector<std::pair<std::string, std::vector<VehTestTag>>> models() override {
    std::vector<VehTestTag> five(VEH_TEST_WHEELS.begin(), VEH_TEST_WHEELS.begin() + 5);
    return {{"defaultvehicle", {}}, {"car5", five}};
  }
};

TEST_F(VehicleBrokenDefaultTest, AWheeledVehicleWithoutADefaultToFallBackOnIsAnError) {
  // "car" reaches the error through the failed count and the fallback, "defaultvehicle" because it
  // takes the default model whatever was asked for. Both must end in the same message.
  for (const char* def : {"car", "defaultvehicle"}) {
    SCOPED_TRACE(def);
    std::string text;
    EXPECT_EQ(ExpectComError([&] { spawn(def, "car5"); }, &text), ERR_DROP);
    EXPECT_EQ(text, "ERROR: default vehicle is missing a required tag!");
  }
}

}  // namespace
