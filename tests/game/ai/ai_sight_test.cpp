// Sight: the field-of-view cone and its vertical limit, sight traces with
// the close-foliage rule and the effect-volume visibility, which results
// are recorded, the reciprocal sighting, the spot test for players, the
// one-trace perception pass, the threat-sight delay and the event
// distances.
#include <gtest/gtest.h>

#include "ai_perception_env.h"
#include "bgame/bg_entity_state.h"
#include "game/ai/actor_spawn.h"
#include "core/dvars/dvar.h"
#include "game/g_level.h"

namespace {

// Actors look along lanes of a small map, and the tests check the answer, what was written into
// the sight record, and how many traces it cost. A sight check goes through the cone and distance
// test, then a trace, then the recording, and later questions may be answered from that record
// while it is fresh. The results depend on level time, so the order of clock steps and queries
// matters. Lanes at y = 500 are open; the walls stand in the lanes at 0, 1000, 2000 and 3000.
constexpr uint32_t FOLIAGE = 0x2;

class SightTest : public PerceptionTest {
 protected:
  // Lanes along +x at y = 0, 1000, 2000, 3000: foliage 50 units ahead,
  // foliage 400 ahead, a solid wall 50 ahead, and a solid wall 400 ahead
  // low enough that from near the ground only the spot test's top corners
  // show over it.
  void addMapBrushes() override {
    // The base adds the floor. PerceptionTest::SetUp calls this before it installs the map, so
    // brushes added later would not be part of it.
    PerceptionTest::addMapBrushes();
    wall(50, 0, FOLIAGE, 300);
    wall(400, 1000, FOLIAGE, 300);
    wall(50, 2000, TEST_CONTENTS_SOLID, 300);
    // From an eye at height 1, a line to a point 600 ahead clears this 40-high wall only when
    // aimed above 59.5: 1 + 58.5 * 400 / 600 = 40.
    wall(400, 3000, TEST_CONTENTS_SOLID, 40);
  }
  // The box is 10 thick and 200 wide around y. With lanes 1000 apart, no wall reaches into another
  // lane or into the open ground at 500 to 800.
  void wall(float x, float y, uint32_t contents, float top) {
    const float mins[3] = {x, y - 100.0f, 0.0f};
    const float maxs[3] = {x + 10.0f, y + 100.0f, top};
    map_.addBox(mins, maxs, contents);
  }
};

TEST_F(SightTest, TheEyeIsTheModelsEyeTagOnceAFrame) {
  Actor* plain = actorAt(0, 500);
  float eye[3], dir[3];
  Actor_GetEyePosition(plain, eye);
  Actor_GetLookDir(plain, dir);
  EXPECT_EQ(eye[2], 64.0f) << "without an eye tag: 64 above the origin";
  EXPECT_EQ(dir[0], 1.0f) << "and the code's look direction";

  Actor* eyed = actorAt(0, 800);
  XModel* model = rig().models().model("eyed_actor", {"tag_origin", "tag_eye"});
  ASSERT_TRUE(rig().giveBody(eyed, model));
  // Turned before the first query, because eye and look direction are computed once and then kept
  // for that level time.
  eyed->ent->currentAngles[1] = 90.0f;
  Actor_GetEyePosition(eyed, eye);
  Actor_GetLookDir(eyed, dir);
  EXPECT_NEAR(eye[1], 800.0f, 0.01f);
  EXPECT_NEAR(eye[2], 0.0f, 0.01f) << "the tag of the base pose at the origin";
  EXPECT_NEAR(dir[0], 0.0f, 1e-5f);
  EXPECT_NEAR(dir[1], 1.0f, 1e-5f) << "the tag's forward turned with the body";
  EXPECT_EQ(dir[2], 0.0f);
  eyed->ent->currentAngles[1] = 180.0f;
  Actor_GetLookDir(eyed, dir);
  EXPECT_NEAR(dir[1], 1.0f, 1e-5f) << "kept for the rest of the level time";
  // Only a new level time lets the turn to 180 degrees show, as a forward of (-1, 0, 0).
  G_SetTime(G_GetTime() + 50);
  Actor_GetLookDir(eyed, dir);
  EXPECT_NEAR(dir[0], -1.0f, 1e-5f);
}

TEST_F(SightTest, TheConeTheVerticalLimitAndTheDistance) {
  Actor* a = actorAt(0, 0);
  const float eye[3] = {0, 0, 64};
  struct Case {
    const char* what;
    float target[3];
    // Both limits are cosines, so a larger value is a narrower limit. A cos of 0 switches the cone
    // off, cosZ applies only when it is greater than cos, and a maxDistSq of 0 means no distance
    // limit.
    float cos, cosZ, maxDistSq;
    bool in;
  };
  // The target at (10, 100) has a cosine of about 0.0995 and passes 0.01, while the one straight
  // beside has 0 and fails. For the vertical limit of 0.9, 100 up over 100 ahead gives 0.71 and
  // fails; 20 up gives 0.98 and passes.
  for (const Case& c : {
           Case{"ahead", {100, 0, 64}, 0.01f, 0, 0, true},
           Case{"almost beside, a little ahead", {10, 100, 64}, 0.01f, 0, 0, true},
           Case{"just beside", {0, 100, 64}, 0.01f, 0, 0, false},
           Case{"behind", {-100, 0, 64}, 0.01f, 0, 0, false},
           Case{"behind, no cone", {-100, 0, 64}, 0.0f, 0, 0, true},
           Case{"45 degrees up with a vertical limit", {100, 0, 164}, 0.5f, 0.9f, 0, false},
           Case{"slightly up with a vertical limit", {100, 0, 84}, 0.5f, 0.9f, 0, true},
           Case{"45 degrees up, cosZ not above cos", {100, 0, 164}, 0.5f, 0.4f, 0, true},
           Case{"beyond the distance", {1001, 0, 64}, 0.01f, 0, 1000.0f * 1000.0f, false},
           Case{"within the distance", {999, 0, 64}, 0.01f, 0, 1000.0f * 1000.0f, true},
           Case{"far, no distance limit", {100000, 0, 64}, 0.01f, 0, 0, true},
       }) {
    EXPECT_EQ(Actor_IsInFov(a, eye, c.target, c.cos, c.cosZ, c.maxDistSq), c.in) << c.what;
  }
}

TEST_F(SightTest, FoliageNearTheEyeDoesNotBlock) {
  Actor* a = actorAt(0, 0);
  struct Case {
    const char* what;
    float y, distance;
    bool ignoreClose;
    bool sees;
  };
  // Foliage at 50 is passed for a target at 100 but blocks one at 500, unless ignoreclosefoliage
  // is set. The flag does not help against foliage at 400, and solid walls block in every case.
  for (const Case& c : {
           Case{"foliage at 50, target at 100", 0, 100, false, true},
           Case{"foliage at 50, target at 500", 0, 500, false, false},
           Case{"foliage at 50, target at 500, ignoreclosefoliage", 0, 500, true, true},
           Case{"foliage at 400, target at 500", 1000, 500, false, false},
           Case{"foliage at 400, target at 500, ignoreclosefoliage", 1000, 500, true, false},
           Case{"wall at 50, target at 100", 2000, 100, false, false},
           Case{"wall at 50, target at 500, ignoreclosefoliage", 2000, 500, true, false},
       }) {
    a->ignoreclosefoliage = c.ignoreClose ? 1 : 0;
    const float eye[3] = {0, c.y, 64};
    const float target[3] = {c.distance, c.y, 64};
    const uint32_t before = Actor_GetSightTraceCount(a);
    EXPECT_EQ(Actor_SightTrace(a, eye, target, ENTITYNUM_NONE, false), c.sees) << c.what;
    // A sight trace counts as one whether it sees or not. Later tests rely on this count to tell a
    // fresh check from a cached answer.
    EXPECT_EQ(Actor_GetSightTraceCount(a), before + 1) << c.what;
  }
}

TEST_F(SightTest, ThinEffectVolumesBlockAClearLine) {
  Actor* a = actorAt(0, 500);
  const float eye[3] = {0, 500, 64};
  const float target[3] = {600, 500, 64};
  // The limit is inclusive: a visibility of 0.2 still sees and 0.19 does not. The last value stays
  // set when the loop ends, and the fixture's TearDown puts it back to 1.
  for (const auto& [visibility, sees] : {std::pair{1.0f, true}, std::pair{0.2f, true}, std::pair{0.19f, false}}) {
    SV_StandInSetFxVisibility(visibility);
    EXPECT_EQ(Actor_SightTrace(a, eye, target, ENTITYNUM_NONE, false), sees) << visibility;
  }
}

TEST_F(SightTest, OnlyChecksAtLeastAsGenerousAsTheActorsOwnAreRecorded) {
  Actor* a = actorAt(0, 500);
  Sentient* side = targetAt(10, 600);     // inside the 0.01 cone, outside a 0.9 one
  Sentient* behind = targetAt(-300, 500);
  Sentient* ahead = targetAt(300, 500);
  // The direction has a cosine of about 0.0995, outside 0.9 but inside the actor's own cone.
  // Recording this no would hide a sentient that the actor's normal check could see.
  EXPECT_FALSE(Actor_CanSeeEntityEx(a, side->ent, 0.9f, 0, a->maxsightdistsqrd));
  EXPECT_EQ(info(a, side)->lastCheckTime, 0) << "a narrower cone's no is not recorded";
  EXPECT_FALSE(Actor_CanSeeEntity(a, behind->ent));
  EXPECT_EQ(info(a, behind)->lastCheckTime, G_GetTime());
  EXPECT_EQ(info(a, behind)->visible, 0u);
  // The opposite case: a yes found with twice the squared reach may lie beyond what the actor's
  // own check allows, so it must not stand as a sighting.
  EXPECT_TRUE(Actor_CanSeeEntityEx(a, ahead->ent, 0.01f, 0, 2.0f * a->maxsightdistsqrd));
  EXPECT_EQ(info(a, ahead)->lastCheckTime, 0) << "a longer reach's yes is not recorded";
  EXPECT_TRUE(Actor_CanSeeEntity(a, ahead->ent));
  EXPECT_EQ(info(a, ahead)->visible, 1u);
  // A recorded sighting also refreshes the knowledge of the sentient, not just the visibility.
  EXPECT_EQ(info(a, ahead)->knownTime, G_GetTime());
}

TEST_F(SightTest, ASeenActorSeesTheObserverBackWhenFacingIt) {
  for (const auto& [faces, back] : {std::pair{true, true}, std::pair{false, false}}) {
    Actor* a = actorAt(0, 500);
    Actor* b = actorAt(300, 500, 0, TEAM_ALLIES);
    // actorAt makes the actor look along +x, so -1 turns it toward the observer at x = 0.
    b->lookforward[0] = faces ? -1.0f : 1.0f;
    ASSERT_TRUE(Actor_CanSeeEntity(a, b->ent));
    const SentientInfo* r = Sentient_GetInfo(b->sentient, a->sentient);
    // The reverse check is recorded in both cases. When the seen actor looks away, the record says
    // "checked, not visible" rather than staying empty.
    EXPECT_EQ(r->lastCheckTime, G_GetTime()) << faces;
    EXPECT_EQ(r->visible, back ? 1u : 0u) << faces;
    EXPECT_EQ(Actor_GetSightTraceCount(b), 0u) << "no second trace";
    dropActor(a);
    dropActor(b);
  }
}

TEST_F(SightTest, InCombatAFreshlyKnownEnemyIsTrackedWithoutTheCone) {
  Actor* a = actorAt(0, 500);
  Sentient* enemy = targetAt(-300, 500);
  Sentient* favourite = targetAt(-300, 400);
  Sentient* other = targetAt(-300, 600);
  Sentient_SetEnemy(a->sentient, enemy->ent, false);
  SentientHandle_Set(&a->favoriteenemy, favourite);
  struct Case {
    const char* what;
    Sentient* s;
    int32_t alert;
    int32_t learnedAgo;
    bool needs;
  };
  for (const Case& c : {Case{"enemy in combat, known 999 ms", enemy, 3, 999, false},
                        Case{"favourite in combat, known 999 ms", favourite, 3, 999, false},
                        Case{"enemy in combat, known 1000 ms", enemy, 3, 1000, true},
                        Case{"enemy when only alert", enemy, 2, 0, true},
                        Case{"someone else in combat", other, 3, 0, true}}) {
    a->alertlevel = c.alert;
    // Written anew in every case, since a sighting recorded earlier in the loop could have
    // refreshed it. The window is exclusive: 999 ms skips the cone and 1000 ms needs it again.
    info(a, c.s)->knownTime = G_GetTime() - c.learnedAgo;
    EXPECT_EQ(Actor_NeedsFovCheck(a, c.s), c.needs) << c.what;
    // Behind the actor: seen only without the cone.
    EXPECT_EQ(Actor_CanSeeEntity(a, c.s->ent), !c.needs) << c.what;
  }
  SentientHandle_Set(&a->favoriteenemy, nullptr);
}

TEST_F(SightTest, CachedAnswersStandWithinTheirLatency) {
  // In the lane of the wall 50 units ahead: the enemy steps behind it.
  Actor* a = actorAt(0, 2000);
  // At 40 the enemy stands in front of the wall at 50; the move to 300 puts it behind.
  Sentient* s = targetAt(40, 2000);
  Sentient_SetEnemy(a->sentient, s->ent, false);
  ASSERT_TRUE(Actor_CanSeeEnemy(a));
  const uint32_t traces = Actor_GetSightTraceCount(a);
  moveTo(s, 300, 2000);
  // The clock steps add up from the sighting. 250 ms is still cached, 251 ms forces a trace that
  // hits the wall, 5251 ms is no longer visible recently, and 10251 ms is no longer seen recently.
  G_SetTime(G_GetTime() + 250);
  EXPECT_TRUE(Actor_CanSeeEnemy(a)) << "within 250 ms the cached sighting stands";
  EXPECT_EQ(Actor_GetSightTraceCount(a), traces);
  EXPECT_TRUE(Actor_EnemyVisibleRecently(a));
  G_SetTime(G_GetTime() + 1);
  EXPECT_FALSE(Actor_CanSeeEnemy(a)) << "a fresh check";
  EXPECT_TRUE(Actor_EnemySeenRecently(a)) << "seen within 10 s";
  G_SetTime(G_GetTime() + 5000);
  EXPECT_FALSE(Actor_EnemyVisibleRecently(a));
  G_SetTime(G_GetTime() + 5000);
  EXPECT_FALSE(Actor_EnemySeenRecently(a));
}

TEST_F(SightTest, AVehicleIsLookedAtOnTheFaceOfItsBoxTowardTheEye) {
  GameEntity* vehicle = spawn(nextEnt_++, 1000, 0, 0);
  vehicle->eType = ET_VEHICLE;
  vehicle->box.halfSize[0] = 100;
  vehicle->box.halfSize[1] = 50;
  vehicle->box.halfSize[2] = 40;
  struct Case {
    const char* what;
    float yaw;
    float eye[3];
    float target[3];
    float expect[3];
  };
  // With yaw 0 the half length of 100 faces the eye and gives 1000 - 100 = 900. With yaw 90 the
  // half width of 50 does, giving 950. From above, the half height puts the point at z = 40.
  for (const Case& c : {
           Case{"from ahead along x", 0, {0, 0, 0}, {1000, 0, 0}, {900, 0, 0}},
           Case{"turned 90: the long side faces y", 90, {0, 0, 0}, {1000, 0, 0}, {950, 0, 0}},
           Case{"from above", 0, {1000, 0, 1000}, {1000, 0, 0}, {1000, 0, 40}},
       }) {
    vehicle->currentAngles[1] = c.yaw;
    // A copy, because the clipping moves the target in place and the case's own values are const.
    float t[3] = {c.target[0], c.target[1], c.target[2]};
    Actor_ClipTargetToVehicleBox(vehicle, c.eye, t);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t[k], c.expect[k], 0.01f) << c.what << " axis " << k;
  }
}

TEST_F(SightTest, AClearShotIsOneNothingButTheEnemyBlocks) {
  Actor* a = actorAt(0, 500);
  struct Case {
    const char* what;
    float muzzle[3];
    float target[3];
    bool clear;
  };
  // Unlike sight, a shot is not stopped by foliage: the same foliage at 400 blocks the sight trace
  // in the test above.
  for (const Case& c : {Case{"open", {0, 500, 50}, {600, 500, 50}, true},
                        Case{"through a wall", {0, 2000, 50}, {600, 2000, 50}, false},
                        Case{"through foliage", {0, 1000, 50}, {600, 1000, 50}, true}}) {
    EXPECT_EQ(Actor_HasClearShot(a, c.muzzle, c.target), c.clear) << c.what;
  }
  // Without a weapon tag there is no muzzle to shoot from.
  EXPECT_FALSE(Actor_CanShootEnemyCached(a, 100));
}

TEST_F(SightTest, APlayerMightSeeABoxWhenAnyOfItsPointsIsInSight) {
  struct Case {
    const char* what;
    float eye[3];
    float spot[3];
    int32_t cullDistSq;
    bool visible;
  };
  // With a cull distance of 1000 a box at 1200 is still visible and one at 1300 is not, so the
  // effective reach lies between them. A cull distance of 0 turns the limit off.
  for (const Case& c : {
           Case{"open ground", {0, 500, 64}, {600, 500, 0}, 0, true},
           Case{"behind a high wall", {0, 2000, 64}, {600, 2000, 0}, 0, false},
           Case{"behind a low wall, top corners show", {0, 3000, 1}, {600, 3000, 0}, 0, true},
           Case{"beyond the cull distance", {0, 500, 0}, {1300, 500, 0}, 1000 * 1000, false},
           Case{"inside the cull distance by its factor", {0, 500, 0}, {1200, 500, 0}, 1000 * 1000, true},
       }) {
    G_GetLevel()->sightCullDistSq = c.cullDistSq;
    EXPECT_EQ(AI_IsBoxPossiblyVisible(c.eye, c.spot, ENTITYNUM_NONE, ENTITYNUM_NONE), c.visible) << c.what;
  }
  // The level is global state, so the limit is switched off again once the cases are done.
  G_GetLevel()->sightCullDistSq = 0;
}

TEST_F(SightTest, APerceptionPassSpendsOneTraceOnTheOldestInformationForItsDistance) {
  Actor* a = actorAt(0, 500);
  Sentient* far = targetAt(1000, 500);
  Sentient* near = targetAt(200, 500);
  Sentient* mid = targetAt(500, 500);
  // The other sentients are ranked by age over distance; here the distance is 0 and there is
  // nothing to divide by.
  Sentient* onTop = targetAt(0, 500);  // exactly at the actor's origin
  const int32_t now = G_GetTime();
  info(a, far)->lastCheckTime = now - 2000;   // (2000 - 100) / 1000 = 1.9
  info(a, near)->lastCheckTime = now - 400;   // (400 - 100) / 200 = 1.5
  info(a, mid)->lastCheckTime = now - 1100;   // (1100 - 100) / 500 = 2.0
  const uint32_t start = Actor_GetSightTraceCount(a);
  // The highest value wins, so mid goes first with 2.0, then far with 1.9, then near with 1.5. The
  // clock stands still, so a sentient just checked has an age of 0 and drops out, which leaves the
  // fourth pass without work. Near sentients come due sooner: 200 units away the value reaches 1.0
  // after 300 ms, at 1000 units after 1100 ms.
  Actor_UpdatePerception(a);
  EXPECT_EQ(Actor_GetSightTraceCount(a), start + 1);
  EXPECT_EQ(info(a, mid)->lastCheckTime, now);
  EXPECT_EQ(info(a, far)->lastCheckTime, now - 2000);
  EXPECT_EQ(info(a, near)->lastCheckTime, now - 400);
  Actor_UpdatePerception(a);
  EXPECT_EQ(Actor_GetSightTraceCount(a), start + 2);
  EXPECT_EQ(info(a, far)->lastCheckTime, now);
  Actor_UpdatePerception(a);
  EXPECT_EQ(info(a, near)->lastCheckTime, now);
  // Everything current: the cached results stand and nothing is traced.
  Actor_UpdatePerception(a);
  EXPECT_EQ(Actor_GetSightTraceCount(a), start + 3);
  EXPECT_EQ(info(a, onTop)->lastCheckTime, 0) << "a sentient at the actor's origin is left out";
}

TEST_F(SightTest, DistantThreatsAreRecognisedAfterTheirDelay) {
  Actor* a = actorAt(0, 0);
  a->threatsightdelayenabled = 1;
  struct Case {
    float distance;
    int32_t steps;  // 50 ms perception steps until recognised
  };
  // A step adds rate * 0.05 s. At 300 the rate of 0.5 adds 0.025, so 40 steps; at 900, halfway,
  // 0.3125 gives 64; at 1500, 0.125 gives 160. Farther away the rate stays at its far end, and
  // nearer than 300 one step is enough.
  for (const Case c : {Case{299, 1}, Case{300, 40}, Case{900, 64}, Case{1500, 160}, Case{3000, 160}}) {
    SentientInfo r{};
    r.visible = 1;
    int32_t steps = 0;
    // The cap of 1000 ends the loop with a failed count, rather than a hang, should the value stop
    // rising.
    while (r.threatSight < 1.0f && steps < 1000) {
      Actor_UpdateThreatSightDelay(a, &r, c.distance);
      ++steps;
    }
    EXPECT_EQ(steps, c.steps) << c.distance;
  }
  // Out of sight it falls off only when the actor is told to.
  SentientInfo r{};
  // The record is not visible here, so the distance of 100, which would recognise a visible threat
  // at once, has no effect.
  r.threatSight = 0.5f;
  Actor_UpdateThreatSightDelay(a, &r, 100);
  EXPECT_EQ(r.threatSight, 0.5f);
  a->threatsightdelayfalloff = 1;
  Actor_UpdateThreatSightDelay(a, &r, 100);
  EXPECT_NEAR(r.threatSight, 0.5f - 0.25f * 0.05f, 1e-6f);
}

TEST_F(SightTest, AnEngagedActorHearsOnlyItsEnemyFarAway) {
  Actor* a = actorAt(0, 0);
  Sentient* enemy = targetAt(1500, 0);
  Sentient* other = targetAt(0, 1500);
  Sentient_SetEnemy(a->sentient, enemy->ent, false);
  struct Case {
    const char* what;
    bool engaged;
    Sentient* source;
    float distance;
    bool heard;
  };
  // The gunshot carries 2048, or 400 for an engaged actor when the source is not its enemy. Both
  // limits are inclusive at least up to the tested value: 400 is heard while engaged, and 2049 is
  // not heard even when idle.
  for (const Case& c : {Case{"engaged, someone else at 1500", true, other, 1500, false},
                        Case{"engaged, someone else at 400", true, other, 400, true},
                        Case{"engaged, the enemy at 1500", true, enemy, 1500, true},
                        Case{"not engaged, someone else at 1500", false, other, 1500, true},
                        Case{"not engaged, at 2049", false, other, 2049, false}}) {
    a->perceptionFlags[ACTOR_PERCEPTION_ENGAGED] = c.engaged ? 1 : 0;
    // The distance is taken to this point and not to the source entity, which stays where it was
    // spawned in all cases.
    const float point[3] = {c.distance, 0, 0};
    EXPECT_EQ(AI_EventHeardBy(a, AI_EVENT_GUNSHOT, c.source->ent, point), c.heard) << c.what;
  }
  const float point[3] = {10, 0, 0};
  EXPECT_FALSE(AI_EventHeardBy(a, 0, other->ent, point)) << "an empty row carries nowhere";
  // The type just past the table has no row, and the answer is no rather than a read beyond the
  // end.
  EXPECT_FALSE(AI_EventHeardBy(a, AI_EVENT_TYPE_COUNT, other->ent, point));
}

}  // namespace
