// Riders of vehicles: getting in through the use of the vehicle (seat,
// flags, owners, drive mode, view clamp, notifies), getting out at
// tag_detach or on top of the vehicle, the checks that refuse a link or an
// unlink, the lighter unattached pairing, and the driver's view toggle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "support/expect_error.h"
#include "game/g_entity_link.h"
#include "game/g_sentry.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_occupants.h"
#include "veh_test_env.h"

namespace {

// Static storage, because the observer lambda captures nothing and so cannot reach the fixture.
// The list outlives a test and has to be cleared at the start of each.
std::vector<std::string>& notifies() {
  static std::vector<std::string> n;
  return n;
}

// Puts a player with a client into entity slot 0, records the text of each notify and adds models
// with a seat to those of the base fixture. Tests place a vehicle, link or use it, and read the
// pairing back from the vehicle, the player entity and the client.
class VehicleOccupantTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    // Registration has to come first, since the next two lines set values through veh_dvars.
    // Setting them here also undoes what an earlier test chose.
    VEH_RegisterDvars();
    Dvar_SetInt(veh_dvars.vehCam_mode, VEH_CAM_FIRST_PERSON);
    Dvar_SetInt(veh_dvars.vehHelicopterControlSystem, VEH_HELI_CONTROL_DEFAULT);
    notifies().clear();
    G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t) {
      notifies().push_back(ScrString_GetText(name));
    });
    // The client is static and still holds the last test's values.
    client = GameClient{};
    player = G_InitEntity(0);
    player->client = &client;
    player->health = 100;
  }
  void TearDown() override {
    // Removed before the base teardown, so notifies raised there are not recorded.
    G_SetNotifyObserver(nullptr);
    // Unhooks the client before the base class takes the entities down.
    player->client = nullptr;
    VehicleTest::TearDown();
  }
  std::vector<std::pair<std::string, std::vector<VehTestTag>>> models() override {
    auto list = VehicleTest::models();
    std::vector<VehTestTag> seat(VEH_TEST_WHEELS.begin(), VEH_TEST_WHEELS.begin() + 4);
    seat.push_back({"tag_player", {10, 5, 30}});
    // Copied before tag_detach is added, so the two models differ in that one tag.
    std::vector<VehTestTag> noDetach = seat;
    seat.push_back({"tag_detach", {0, -60, 0}});
    list.push_back({"seat_car", seat});
    list.push_back({"seat_no_detach", noDetach});
    return list;
  }
  std::vector<VehTestDef> defs() override {
    auto list = VehicleTest::defs();
    list.push_back({"boat", 3, 0, 0, nullptr, 0, 0});
    list.push_back({"sub", 7, 0, 0, nullptr, 0, 0});
    list.push_back({"ugv", 8, 0, 0, nullptr, 0, 0});
    return list;
  }
  // A vehicle at (100, 0, 0) facing +y.
  static GameEntity* placed(const char* def, const char* model) {
    // Turned by 90 degrees, a tag at (x, y, z) ends up at (100 - y, x, z) in the world. The seat
    // (10, 5, 30) therefore lies at (95, 10, 30).
    GameEntity* ent = spawn(def, model, VEH_SPAWNFLAG_USABLE);
    const float origin[3] = {100, 0, 0};
    const float angles[3] = {0, 90, 0};
    G_SetOrigin(ent, origin);
    G_SetAngle(ent, angles);
    return ent;
  }
  static void expectNear(const float* v, float x, float y, float z) {
    EXPECT_NEAR(v[0], x, 1e-3f);
    EXPECT_NEAR(v[1], y, 1e-3f);
    EXPECT_NEAR(v[2], z, 1e-3f);
  }
  // One pass of the view choice with the toggle held or not.
  void viewFrame(GameEntity* car, bool held) {
    // Overwrites the whole button word, so no other button is down during the pass.
    client.lastCmd.buttons = held ? VEH_BUTTON_VIEW_TOGGLE : 0;
    VEH_UpdateViewMode(car->vehicle);
  }
  static bool thirdPerson(const GameEntity* car) { return car->vehState.eFlags2 & VEH_EFLAGS2_THIRD_PERSON; }

  // One object for the whole class. Tests replace its contents by assignment, which keeps
  // player->client valid.
  static inline GameClient client;
  GameEntity* player = nullptr;
};

TEST_F(VehicleOccupantTest, UsingTheVehicleSeatsThePlayerAndUsingItAgainLetsHimOutAtTheDetachTag) {
  GameEntity* car = placed("car", "seat_car");
  // The first entry goes through the entity's use handler, as a use in the game would; later ones
  // call VEH_Use directly.
  G_GetEntityHandler(car->handler)->use(car, player, player);

  // Seat (10, 5, 30) of a vehicle at (100, 0, 0) turned to +y.
  expectNear(player->client->ps.origin, 95, 10, 30);
  EXPECT_TRUE(G_EntLinkedTo(player, car));
  EXPECT_EQ(car->vehicle->moveMode, VEH_MODE_PLAYER);
  // The pairing has to read the same from both ends, vehicle to rider and rider to vehicle.
  EXPECT_EQ(VEH_GetOccupant(car), player);
  EXPECT_EQ(VEH_GetOccupiedVehicleEnt(player), car);
  EXPECT_NE(car->s.eFlags & VEH_EFLAG_OCCUPIED, 0u);
  EXPECT_EQ(client.ps.eFlags & (VEH_PLAYER_IN_VEHICLE_FLAG | VEH_CLIENT_DRIVING_FLAG),
            VEH_PLAYER_IN_VEHICLE_FLAG | VEH_CLIENT_DRIVING_FLAG);
  EXPECT_EQ(client.vehicleEntNum, car->number);
  EXPECT_EQ(client.vehicleViewByte, 1);
  EXPECT_EQ(client.ps.vehicleType, VEH_TYPE_CAR);
  // Limits from -180 to 180 leave the yaw free all the way round.
  EXPECT_EQ(client.viewClamp.limits[0], -180.0f);
  EXPECT_EQ(client.viewClamp.limits[3], 180.0f);
  EXPECT_NEAR(client.viewClamp.referenceAngles[1], 90.0f, 1e-3f) << "the seat's heading";
  // Compares the whole list, so a second notify or a different one would fail.
  EXPECT_EQ(notifies(), std::vector<std::string>{"vehicle_mount"});

  // The seat moves with the vehicle.
  const float moved[3] = {200, 0, 0};
  G_SetOrigin(car, moved);
  // The rider follows when his link is updated: 200 - 5 = 195 in x.
  G_UpdateLinkedEntity(player);
  expectNear(player->client->ps.origin, 195, 10, 30);

  // The same call as for entering. Because the player already rides, it now lets him out.
  VEH_Use(car, player);
  // tag_detach (0, -60, 0) turned to +y lies at +60 x.
  expectNear(player->client->ps.origin, 260, 0, 0);
  EXPECT_FALSE(G_EntLinkedTo(player, car));
  // The vehicle had no drive of its own before the ride, so it falls back to none.
  EXPECT_EQ(car->vehicle->moveMode, VEH_MODE_NONE);
  EXPECT_EQ(VEH_GetOccupant(car), nullptr);
  EXPECT_EQ(player->ownerNum, ENTITYNUM_NONE);
  EXPECT_EQ(car->s.eFlags & VEH_EFLAG_OCCUPIED, 0u);
  EXPECT_EQ(client.ps.eFlags & 0x3100000u, 0u);
  EXPECT_EQ(client.vehicleEntNum, ENTITYNUM_NONE);
  // Only the last entry is compared, as the mount notify is still in the list.
  EXPECT_EQ(notifies().back(), "vehicle_dismount");
  // Free again: the player can get back in.
  VEH_Use(car, player);
  // Getting in again works only if the owner fields and the riding flag were really cleared; a
  // leftover would trip one of the link checks.
  EXPECT_EQ(VEH_GetOccupant(car), player);
}

TEST_F(VehicleOccupantTest, WithoutADetachTagThePlayerLeavesOnTopOfTheTraceBox) {
  GameEntity* car = placed("car", "seat_no_detach");
  // The exit height is the centre plus the half size of the box, 20 + 25 = 45 above the vehicle's
  // origin, with x and y those of the vehicle.
  car->vehicle->traceCentre[2] = 20.0f;
  car->vehicle->traceHalfSize[2] = 25.0f;
  VEH_Use(car, player);
  VEH_Use(car, player);
  expectNear(client.ps.origin, 100, 0, 45);
}

TEST_F(VehicleOccupantTest, AVehicleDrivenAlongAPathKeepsItsDriveAcrossLinkAndUnlink) {
  struct Case {
    uint32_t before;
    uint32_t riding;
    uint32_t after;
  };
  // Linking puts an idle vehicle into player mode, and unlinking takes it back to none. A path or
  // goal drive is left alone both times; otherwise a scripted ride would stop as soon as someone
  // got in or out.
  for (const Case c : {Case{VEH_MODE_NONE, VEH_MODE_PLAYER, VEH_MODE_NONE},
                       Case{VEH_MODE_PATH_DRIVE, VEH_MODE_PATH_DRIVE, VEH_MODE_PATH_DRIVE},
                       Case{VEH_MODE_GOAL, VEH_MODE_GOAL, VEH_MODE_GOAL}}) {
    SCOPED_TRACE(c.before);
    GameEntity* car = placed("car", "seat_car");
    car->vehicle->moveMode = c.before;
    VEH_LinkPlayer(car, player);
    EXPECT_EQ(car->vehicle->moveMode, c.riding);
    VEH_UnlinkPlayer(car, player);
    EXPECT_EQ(car->vehicle->moveMode, c.after);
    // Each pass gets a new vehicle, so no mode or owner carries over.
    G_FreeEntity(car);
  }
}

TEST_F(VehicleOccupantTest, LinksAndUnlinksThatCannotBeRaiseTheirErrors) {
  struct Case {
    const char* name;
    // Breaks a single precondition before the call. A plain function pointer is enough, since the
    // lambdas capture nothing.
    void (*arrange)(GameEntity* car, GameEntity* other, GameEntity* player);
    bool unlink;
    const char* message;
  };
  // The last two rows also show the order of the unlink checks. A player in the other vehicle has
  // an owner, but the wrong one. A player whose owner is set by hand passes both owner checks and
  // is stopped by the missing riding flag.
  const Case cases[] = {
      {"rides already", [](GameEntity*, GameEntity* other, GameEntity* p) { VEH_LinkPlayer(other, p); }, false,
       "VEH_LinkCommonChecks: Player is already using a vehicle\n"},
      {"player owned", [](GameEntity*, GameEntity* other, GameEntity* p) { p->ownerNum = other->number; }, false,
       "VEH_LinkCommonChecks: Player already has an owner\n"},
      {"vehicle driven",
       [](GameEntity* car, GameEntity* other, GameEntity*) { car->ownerNum = other->number; }, false,
       "VEH_LinkCommonChecks: Vehicle already has an owner\n"},
      {"unlink without owner", [](GameEntity*, GameEntity*, GameEntity*) {}, true,
       "VEH_UnlinkPlayer: Player doesn't have an owner\n"},
      {"unlink from another vehicle",
       [](GameEntity*, GameEntity* other, GameEntity* p) { VEH_LinkPlayer(other, p); }, true,
       "VEH_UnlinkPlayer: Vehicle is not player's owner\n"},
      {"unlink not riding", [](GameEntity* car, GameEntity*, GameEntity* p) { p->ownerNum = car->number; }, true,
       "VEH_UnlinkPlayer: Player is not using a vehicle\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left the player linked or owned, so both client and owner are
    // reset by hand.
    client = GameClient{};
    // Zero would not do as "no owner", because 0 is a real entity number, the player's own.
    player->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
    GameEntity* car = placed("car", "seat_car");
    GameEntity* other = placed("car", "seat_car");
    c.arrange(car, other, player);
    std::string text;
    // The error leaves the call early; the helper returns its code and stores the message in text.
    EXPECT_EQ(ExpectComError([&] { c.unlink ? VEH_UnlinkPlayer(car, player) : VEH_LinkPlayer(car, player); },
                             &text),
              ERR_DROP);
    EXPECT_EQ(text, c.message);
    G_FreeEntity(car);
    G_FreeEntity(other);
  }
}

TEST_F(VehicleOccupantTest, AVehicleWithoutASeatCannotBeEntered) {
  GameEntity* car = placed("car", "car4");
  std::string text;
  // The model car4 has no tag_player, the tag the seat is taken from.
  EXPECT_EQ(ExpectComError([&] { VEH_Use(car, player); }, &text), ERR_DROP);
  EXPECT_EQ(text, "VEH_LinkCommonChecks: Trying to use vehicle without a bone [tag_player]\n");
  // A refused entry must not leave half a pairing behind, neither the occupant nor the riding
  // flag.
  EXPECT_EQ(VEH_GetOccupant(car), nullptr);
  EXPECT_EQ(client.ps.eFlags & VEH_PLAYER_IN_VEHICLE_FLAG, 0u);
}

TEST_F(VehicleOccupantTest, UsingAnotherVehicleWhileRidingIsRefused) {
  GameEntity* car = placed("car", "seat_car");
  GameEntity* other = placed("car", "seat_car");
  VEH_Use(car, player);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { VEH_Use(other, player); }, &text), ERR_DROP);
  // The message comes from the unlink side: for a player who already rides, a use means getting
  // out, and this is not the vehicle he sits in.
  EXPECT_EQ(text, "VEH_UnlinkPlayer: Vehicle is not player's owner\n");
  EXPECT_EQ(VEH_GetOccupant(car), player) << "still in the first";
}

TEST_F(VehicleOccupantTest, AUserWithoutAClientIsIgnored) {
  GameEntity* car = placed("car", "seat_car");
  GameEntity* crate = G_Spawn();
  // A spawned entity has no client, so the call returns without an error and without touching the
  // vehicle.
  VEH_Use(car, crate);
  EXPECT_EQ(VEH_GetOccupant(car), nullptr);
  EXPECT_EQ(car->vehicle->moveMode, VEH_MODE_NONE);
}

TEST_F(VehicleOccupantTest, APlayerTheTurretAimedAtStopsBeingItsTargetOnEntering) {
  // Both ways of pairing have to drop the aim, so the same steps run for each.
  for (bool unattached : {false, true}) {
    SCOPED_TRACE(unattached);
    client = GameClient{};
    player->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
    GameEntity* car = placed("car", "seat_car");
    GameEntity* other = placed("car", "seat_car");
    Vehicle* veh = car->vehicle;
    // Three fields describe the target and all must be reset. The handle is the number plus one,
    // so 0 means none there, while the plain number needs VEH_NO_ENTITY because 0 is the player.
    veh->turretTargetActive = 1;
    veh->turretTargetEnt = static_cast<int32_t>(player->number);
    veh->turretTargetHandle = static_cast<uint16_t>(player->number + 1);
    // The control: this vehicle aims at the same player but is not the one entered.
    other->vehicle->turretTargetActive = 1;
    other->vehicle->turretTargetEnt = static_cast<int32_t>(player->number);
    unattached ? VEH_LinkPlayerUnattached(car, player) : VEH_LinkPlayer(car, player);
    EXPECT_EQ(veh->turretTargetActive, 0u);
    EXPECT_EQ(veh->turretTargetEnt, VEH_NO_ENTITY);
    EXPECT_EQ(veh->turretTargetHandle, 0);
    EXPECT_EQ(other->vehicle->turretTargetActive, 1u) << "another vehicle's aim stays";
    VEH_UnlinkPlayer(car, player);
    G_FreeEntity(car);
    G_FreeEntity(other);
  }
}

TEST_F(VehicleOccupantTest, APlayerOnATurretLeavesItWhenHeGetsIn) {
  for (bool unattached : {false, true}) {
    SCOPED_TRACE(unattached);
    client = GameClient{};
    player->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
    GameEntity* car = placed("car", "seat_car");
    GameEntity* turret = G_Spawn();
    turret->eType = ET_TURRET;
    // Builds the pairing by hand from both sides, each holding the other's number plus one.
    // Clearing just one side would leave a turret with an absent gunner or a player still bound to
    // it.
    turret->turretOwner = static_cast<uint16_t>(player->number + 1);
    client.turretHandle = static_cast<EntHandle>(turret->number + 1);
    client.ps.eFlags |= 0x1000;
    unattached ? VEH_LinkPlayerUnattached(car, player) : VEH_LinkPlayer(car, player);
    EXPECT_EQ(turret->turretOwner, 0);
    EXPECT_EQ(client.turretHandle, 0);
    EXPECT_EQ(client.ps.eFlags & VEH_CLIENT_TURRET_FLAGS, 0u);
    VEH_UnlinkPlayer(car, player);
    G_FreeEntity(turret);
    G_FreeEntity(car);
  }
}

TEST_F(VehicleOccupantTest, TheUnattachedPairingTouchesNoClientFieldAndEndsCleanly) {
  GameEntity* car = placed("car", "seat_car");
  const float start[3] = {-50, 0, 0};
  // Far from both the seat at (95, 10, 30) and the exit at (160, 0, 0), so any move of the player
  // would show.
  G_SetPlayerOrigin(player, start, false);
  VEH_LinkPlayerUnattached(car, player);
  EXPECT_NE(car->vehState.eFlags2 & VEH_EFLAGS2_UNATTACHED, 0u);
  EXPECT_EQ(VEH_GetOccupant(car), player);
  // The owner is recorded even though the entities are not linked; the unlink below relies on it.
  EXPECT_EQ(player->ownerNum, car->number);
  EXPECT_FALSE(G_EntLinkedTo(player, car));
  EXPECT_EQ(client.ps.eFlags, 0u);
  EXPECT_EQ(client.vehicleEntNum, ENTITYNUM_NONE);
  EXPECT_EQ(car->vehicle->moveMode, VEH_MODE_NONE);
  EXPECT_TRUE(notifies().empty());
  // Set by hand, as this pairing does not change the mode itself. The unlink must still bring a
  // player-driven vehicle to rest.
  car->vehicle->moveMode = VEH_MODE_PLAYER;
  // One function ends both kinds of pairing, and here it must skip the exit move and the dismount
  // notify.
  VEH_UnlinkPlayer(car, player);
  EXPECT_EQ(car->vehState.eFlags2 & VEH_EFLAGS2_UNATTACHED, 0u);
  EXPECT_EQ(car->vehicle->moveMode, VEH_MODE_NONE);
  EXPECT_EQ(VEH_GetOccupant(car), nullptr);
  EXPECT_EQ(player->ownerNum, ENTITYNUM_NONE);
  EXPECT_EQ(car->s.eFlags & VEH_EFLAG_OCCUPIED, 0u) << "no occupied vehicle without an occupant";
  expectNear(client.ps.origin, -50, 0, 0);
  EXPECT_TRUE(notifies().empty());
}

TEST_F(VehicleOccupantTest, TheVehicleTypeDecidesTheSeatingAndTheClientBytes) {
  struct Case {
    const char* def;
    bool moved;  // to the seat, else the view turned to zero
    uint8_t viewByte;
    uint8_t type8Byte;
    bool steer;
  };
  const Case cases[] = {
      {"car", true, 1, 0, false},  {"boat", false, 1, 0, false}, {"jeep", false, 1, 0, false},
      {"sub", false, 1, 0, true},  {"ugv", true, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    client = GameClient{};
    // A yaw other than zero shows which way the seating went: kept for a player moved to the seat,
    // zeroed for one left where he stood.
    client.ps.viewAngles[1] = 45.0f;
    player->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
    const float start[3] = {-50, 0, 0};
    G_SetPlayerOrigin(player, start, false);
    // The model is the same for each row, so the differences come from the vehicle definition
    // alone.
    GameEntity* car = placed(c.def, "seat_car");
    VEH_LinkPlayer(car, player);
    if (c.moved) {
      expectNear(client.ps.origin, 95, 10, 30);
      EXPECT_EQ(client.ps.viewAngles[1], 45.0f);
    } else {
      expectNear(client.ps.origin, -50, 0, 0);
      EXPECT_EQ(client.ps.viewAngles[1], 0.0f);
    }
    EXPECT_EQ(client.vehicleViewByte, c.viewByte);
    EXPECT_EQ(client.type8ViewByte, c.type8Byte);
    EXPECT_EQ((client.ps.otherFlags & VEH_CLIENT_STEER_FLAG) != 0, c.steer);
    VEH_UnlinkPlayer(car, player);
    // Must hold for each type after leaving, whether or not the flag was raised on entering.
    EXPECT_EQ(client.ps.otherFlags & VEH_CLIENT_STEER_FLAG, 0u);
    G_FreeEntity(car);
  }
}

TEST_F(VehicleOccupantTest, AViewLockedHelicopterSteersWithTheMouseUntilTheRiderLeaves) {
  // Registered here with the value 1, so the test has a known sensitivity to compare with before
  // and after the ride.
  dvar* sensitivity = Dvar_RegisterFloat("m_vehMouseSteerSensitivity", 1.0f, 0.0f, 100.0f, 0);
  // Has to be set before the link, which is where the steering flag and the sensitivity of 32 are
  // applied.
  Dvar_SetInt(veh_dvars.vehHelicopterControlSystem, VEH_HELI_CONTROL_VIEW_LOCK);
  GameEntity* heli = placed("heli", "seat_car");
  VEH_LinkPlayer(heli, player);
  EXPECT_EQ(sensitivity->current.value, 32.0f);
  EXPECT_NE(client.ps.otherFlags & VEH_CLIENT_STEER_FLAG, 0u);
  VEH_UnlinkPlayer(heli, player);
  // The raised sensitivity belongs to the ride; left in place, it would change the mouse for later
  // vehicles.
  EXPECT_EQ(sensitivity->current.value, 1.0f);
}

TEST_F(VehicleOccupantTest, TheFixedCameraModesSetTheirBits) {
  struct Case {
    int32_t mode;
    uint32_t bits;
  };
  const Case cases[] = {{VEH_CAM_FIRST_PERSON, 0},
                        {VEH_CAM_THIRD_PERSON, VEH_EFLAGS2_THIRD_PERSON},
                        {VEH_CAM_CHASE, VEH_EFLAGS2_CHASE}};
  GameEntity* car = placed("car", "seat_car");
  VEH_Use(car, player);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Dvar_SetInt(veh_dvars.vehCam_mode, c.mode);
    // Both bits and the toggle state start dirty, so a fixed mode has to clear what is not its own
    // and not merely set its bit.
    car->vehState.eFlags2 |= VEH_EFLAGS2_THIRD_PERSON | VEH_EFLAGS2_CHASE;
    car->vehicle->viewToggle = 2;
    // The toggle is held on purpose: outside the mode for both views it must have no effect.
    viewFrame(car, true);
    EXPECT_EQ(car->vehState.eFlags2 & (VEH_EFLAGS2_THIRD_PERSON | VEH_EFLAGS2_CHASE), c.bits);
    EXPECT_EQ(car->vehicle->viewToggle, 0u);
  }
}

TEST_F(VehicleOccupantTest, InModeBothAHeldToggleFlipsTheViewOnceAFrameAfterItsNotify) {
  Dvar_SetInt(veh_dvars.vehCam_mode, VEH_CAM_BOTH);
  GameEntity* car = placed("car", "seat_car");
  VEH_Use(car, player);
  notifies().clear();
  // A leftover chase bit, which the first pass in this mode has to clear.
  car->vehState.eFlags2 |= VEH_EFLAGS2_CHASE;

  viewFrame(car, true);
  EXPECT_FALSE(thirdPerson(car)) << "the flip waits a frame";
  EXPECT_EQ(car->vehState.eFlags2 & VEH_EFLAGS2_CHASE, 0u);
  EXPECT_EQ(notifies(), std::vector<std::string>{"third_person"});
  // The first pass sent the notify, this second one flips the view. Scripts thus hear of the
  // change one pass before it shows.
  viewFrame(car, true);
  EXPECT_TRUE(thirdPerson(car));
  // With these the button has been down for five passes in a row, yet there is one flip and one
  // notify.
  for (int i = 0; i < 3; ++i) viewFrame(car, true);
  EXPECT_TRUE(thirdPerson(car)) << "holding does not repeat";
  EXPECT_EQ(notifies().size(), 1u);

  // The release arms the toggle again; without it the next press would count as more holding.
  viewFrame(car, false);
  viewFrame(car, true);
  viewFrame(car, false);  // released right after: the flip still lands
  // The press sent its notify and the release pass carried out the pending flip, so a tap of a
  // single frame is not lost.
  EXPECT_FALSE(thirdPerson(car));
  EXPECT_EQ(notifies().back(), "first_person");
  EXPECT_EQ(notifies().size(), 2u);
}

}  // namespace
