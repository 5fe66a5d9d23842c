// Actors and badplaces: standing in one of the team's badplaces, the chance
// of fleeing that badplaceawareness gives, and the recheck that ends the
// flight outside.
#include <gtest/gtest.h>

#include <memory>

#include "ai_test_env.h"
#include "game/ai/actor.h"
#include "game/ai/actor_path.h"
#include "game/ai/badplace_flee.h"
#include "game/g_random.h"

namespace {

// Runs the flee state of one hand-made actor against the badplace table. The fixture ties entity,
// sentient and actor together, since the team is set on the sentient, the position on the entity
// and the flee state on the actor. The tests then move one of these, or the table, and read
// inBadplace together with its path flag.
class BadplaceFleeTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    actor_ = std::make_unique<Actor>();
    ent_ = spawn(12, 0, 0, 0);
    sentient_ = sentientFor(ent_, TEAM_AXIS);
    actor_->ent = ent_;
    actor_->sentient = sentient_;
    sentient_->actor = actor_.get();
  }
  void TearDown() override {
    // The fixture owns the actor, so the link to it is cut before the sentient is freed and the
    // level state is torn down.
    sentient_->actor = nullptr;
    Sentient_Free(sentient_);
    AiTest::TearDown();
  }
  std::unique_ptr<Actor> actor_;
  GameEntity* ent_ = nullptr;
  Sentient* sentient_ = nullptr;
};

TEST_F(BadplaceFleeTest, AwarenessGivesTheChanceOfFleeing) {
  struct Case {
    float awareness;
    // At 0.5 about 100 flights are expected with a standard deviation near 7, so 60 to 140 leaves
    // over five deviations each way.
    int minFlights, maxFlights;  // of 200 tries
  };
  for (const Case c : {Case{1.0f, 200, 200}, Case{0.0f, 0, 1}, Case{0.5f, 60, 140}}) {
    // Seeding per case makes its rolls independent of the cases before it.
    G_SeedRandom(1234);
    actor_->badplaceawareness = c.awareness;
    int flights = 0;
    for (int i = 0; i < 200; ++i) {
      // Without this a flight from an earlier try would still be set and be counted again.
      Actor_ClearFleeBadplace(actor_.get());
      Actor_TryFleeBadplace(actor_.get());
      if (actor_->inBadplace) {
        EXPECT_TRUE(actor_->path.flags & ACTOR_PATH_IN_BADPLACE);
        ++flights;
      }
    }
    EXPECT_GE(flights, c.minFlights) << c.awareness;
    EXPECT_LE(flights, c.maxFlights) << c.awareness;
  }
}

TEST_F(BadplaceFleeTest, TheFlightEndsOutsideTheTeamsBadplaces) {
  const ScrString pit = ScrString_Intern("pit", 0);
  ASSERT_EQ(BadPlace_AddArc(pit, 0, 1u << TEAM_AXIS, 0, BadPlaceArc{{0, 0, 0}, 50, 100, 0, 360}), 1);
  EXPECT_TRUE(Actor_IsInBadplace(actor_.get()));
  Actor_SetFleeBadplace(actor_.get());
  BadPlace_RecheckFleeing();
  EXPECT_EQ(actor_->inBadplace, 1) << "still inside";
  // The actor has not moved, so only the team mask can change the answer.
  sentient_->team = TEAM_ALLIES;
  EXPECT_FALSE(Actor_IsInBadplace(actor_.get())) << "another team's badplace";
  sentient_->team = TEAM_AXIS;
  // 200 is well outside the arc's radius of 50.
  ent_->currentOrigin[0] = 200;
  BadPlace_RecheckFleeing();
  EXPECT_EQ(actor_->inBadplace, 0);
  EXPECT_FALSE(actor_->path.flags & ACTOR_PATH_IN_BADPLACE);
  BadPlace_RemoveByName(pit);
  ScrString_RemoveRefToString(pit);
}

TEST_F(BadplaceFleeTest, DeletingOrExpiringTheBadplaceEndsTheFlight) {
  const ScrString pit = ScrString_Intern("pit", 0);
  const ScrString other = ScrString_Intern("other", 0);
  const BadPlaceArc here{{0, 0, 0}, 50, 100, 0, 360};
  struct Case {
    const char* what;
    bool byName;
    bool anotherAround;  // a second badplace of the team still holds the actor
  };
  for (const Case c : {Case{"deleted", true, false}, Case{"expired", false, false},
                       Case{"deleted, another remains", true, true}}) {
    G_SetTime(1000);
    // A duration of 0 never expires; 500 from time 1000 ends at 1500.
    ASSERT_EQ(BadPlace_AddArc(pit, c.byName ? 0 : 500, 1u << TEAM_AXIS, 0, here), 1);
    if (c.anotherAround) {
      ASSERT_EQ(BadPlace_AddArc(other, 0, 1u << TEAM_AXIS, 0, here), 1);
    }
    Actor_SetFleeBadplace(actor_.get());
    // Neither branch calls BadPlace_RecheckFleeing: the removal or the frame has to end the flight
    // itself.
    if (c.byName) {
      BadPlace_RemoveByName(pit);
    } else {
      // Exactly the end time, so a badplace is already gone at that moment, not one tick later.
      G_SetTime(1500);
      BadPlace_Frame();
    }
    EXPECT_EQ(actor_->inBadplace, c.anotherAround ? 1 : 0) << c.what;
    EXPECT_EQ((actor_->path.flags & ACTOR_PATH_IN_BADPLACE) != 0, c.anotherAround) << c.what;
    // Removes the second badplace, which has no end time, before the name references are dropped.
    BadPlace_ClearAll();
  }
  ScrString_RemoveRefToString(pit);
  ScrString_RemoveRefToString(other);
}

}  // namespace
