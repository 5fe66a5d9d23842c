// Badplaces: the naming and duration rules, replacement by name, expiry,
// the team masks and their events, membership of arcs, entities and nodes,
// and the segment test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai_test_env.h"
#include "game/ai/path_query.h"

namespace {

// Puts badplaces into the global table with BadPlace_AddArc, moves the level clock, lets
// BadPlace_Frame expire records and send events, and then reads the slots back or asks the inside
// and segment queries. TearDown empties the table before it gives up the string references taken
// for names, so no record still carries a name whose reference is gone. The shared circle of
// radius 100 and half height 50 stands at the origin, so the positions in the tests read as
// distances from its centre.
class BadplaceTest : public AiTest {
 protected:
  ScrString name(const char* text) {
    const ScrString s = ScrString_Intern(text, 0);
    names_.push_back(s);
    return s;
  }
  void TearDown() override {
    BadPlace_ClearAll();
    // Each name() call takes a reference of its own, so a text interned twice stands in the list
    // twice and is released twice.
    for (ScrString s : names_) ScrString_RemoveRefToString(s);
    AiTest::TearDown();
  }
  int32_t count() {
    int32_t n = 0;
    // All slots are looked at because a freed record leaves a hole: after an expiry slot 0 can be
    // free while slot 1 is still held.
    for (int32_t i = 0; i < MAX_BADPLACES; ++i) n += BadPlace_Get(i)->kind != BADPLACE_FREE;
    return n;
  }
  std::vector<ScrString> names_;
  // Yaw 0 to 360 is the full circle, which the segment test treats differently from a part arc.
  const BadPlaceArc circle{{0, 0, 0}, 100, 50, 0, 360};
};

TEST_F(BadplaceTest, NamesDurationsAndThePermanentFlag) {
  struct Case {
    const char* what;
    bool named;
    int32_t duration;
    uint8_t flags;
    int32_t added;
    int32_t endTime;
  };
  G_SetTime(1000);
  // A duration of 0 is taken only with a name, by which the badplace can be removed later. The
  // permanent flag lifts that need, but is refused together with a name or a duration. At time
  // 1000 a duration of 500 ends at 1500.
  for (const Case c : {
           Case{"timed, unnamed", false, 500, 0, 1, 1500},
           Case{"timed, named", true, 500, 0, 1, 1500},
           Case{"permanent, named", true, 0, 0, 1, BADPLACE_NEVER_EXPIRES},
           Case{"permanent, unnamed", false, 0, 0, 0, 0},
           Case{"negative, unnamed", false, -5, 0, 0, 0},
           Case{"permanent flag, unnamed", false, 0, BADPLACE_FLAG_PERMANENT_UNNAMED, 1, BADPLACE_NEVER_EXPIRES},
           Case{"permanent flag, named", true, 0, BADPLACE_FLAG_PERMANENT_UNNAMED, 0, 0},
           Case{"permanent flag, timed", false, 500, BADPLACE_FLAG_PERMANENT_UNNAMED, 0, 0},
       }) {
    BadPlace_ClearAll();
    EXPECT_EQ(BadPlace_AddArc(c.named ? name("b") : 0, c.duration, 2, c.flags, circle), c.added) << c.what;
    if (c.added) {
      EXPECT_EQ(BadPlace_Get(0)->endTime, c.endTime) << c.what;
    }
    EXPECT_EQ(count(), c.added) << c.what;
  }
}

TEST_F(BadplaceTest, ANameTakenAgainReplacesItsBadplace) {
  EXPECT_EQ(BadPlace_AddArc(name("smoke"), 0, 2, 0, circle), 1);
  // The second record differs only in its origin, so one live slot with x at 500 shows that the
  // new shape replaced the old one and was not turned away.
  BadPlaceArc moved = circle;
  moved.origin[0] = 500;
  EXPECT_EQ(BadPlace_AddArc(name("smoke"), 0, 2, 0, moved), 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(BadPlace_Get(0)->arc.origin[0], 500.0f);
}

TEST_F(BadplaceTest, SixtyFourAtMost) {
  for (int32_t i = 0; i < MAX_BADPLACES; ++i) EXPECT_EQ(BadPlace_AddArc(0, 1000, 2, 0, circle), 1) << i;
  EXPECT_EQ(BadPlace_AddArc(0, 1000, 2, 0, circle), 0);
  // A name not yet in the table needs a slot of its own, so it is refused like the unnamed
  // badplace.
  EXPECT_EQ(BadPlace_AddArc(name("full"), 0, 2, 0, circle), 0);
}

TEST_F(BadplaceTest, ExpiryAtItsEndTime) {
  G_SetTime(100);
  BadPlace_AddArc(0, 400, 2, 0, circle);
  BadPlace_AddArc(name("kept"), 0, 2, 0, circle);
  // Added at 100 for 400 ms, the record ends at 500: it still counts at 499 and is gone at 500
  // itself.
  G_SetTime(499);
  BadPlace_Frame();
  EXPECT_EQ(count(), 2);
  G_SetTime(500);
  BadPlace_Frame();
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(BadPlace_Get(0)->kind, BADPLACE_FREE);
  // The named circle in slot 1 still gives a radius of 100; an empty table answers -1.
  EXPECT_EQ(Badplace_GetMaxRadius(), 100.0f);
  BadPlace_RemoveByName(ScrString_Find("kept"));
  EXPECT_EQ(Badplace_GetMaxRadius(), -1.0f);
}

struct EventRecord {
  int32_t type;
  uint32_t mask;
};
// The event sink captures nothing, so its records go to this vector; it is emptied before each
// case.
std::vector<EventRecord> g_events;

TEST_F(BadplaceTest, TeamMasksAndTheirEventsEvery250Ms) {
  g_events.clear();
  BadPlace_SetEventSink([](int32_t type, const BadPlace*, uint32_t mask) { g_events.push_back({type, mask}); });
  struct Case {
    uint32_t given, stored, events;
  };
  // Bits 8 and 16 are kept as one team: a given 16 is stored as 8, and the event carries both. So
  // 16 | 4 is stored as 12 and sent as 28.
  for (const Case c : {Case{2, 2, 2}, Case{8, 8, 8 | 16}, Case{16, 8, 8 | 16}, Case{16 | 4, 8 | 4, 8 | 4 | 16},
                       Case{14, 14, 14 | 16}}) {
    BadPlace_ClearAll();
    g_events.clear();
    G_SetTime(0);
    BadPlace_AddArc(0, 10000, c.given, 0, circle);
    EXPECT_EQ(BadPlace_Get(0)->teamMask, c.stored) << c.given;
    // The badplace lasts 10000 ms, so all ten frames of 50 ms find it alive.
    for (int32_t t = 50; t <= 500; t += 50) {
      G_SetTime(t);
      BadPlace_Frame();
    }
    ASSERT_EQ(g_events.size(), 2u) << "at 250 and 500";
    EXPECT_EQ(g_events[0].type, AI_EVENT_BADPLACE_ARC);
    EXPECT_EQ(g_events[0].mask, c.events) << c.given;
  }
}

TEST_F(BadplaceTest, ArcsAndTheBodyRadius) {
  // The arc runs from 350 through 0 to 10, so its start is larger than its end: yaw 355 and 5 lie
  // inside, 180 does not.
  const BadPlaceArc arc{{0, 0, 0}, 100, 50, 350, 10};
  struct Case {
    float yaw;
    float dist;
    float z;
    bool inside;
  };
  // A body may reach past the radius of 100, so 110 is inside and 116 is not. Height gets no such
  // margin: 51 fails against a half height of 50.
  for (const Case c : {Case{355, 50, 0, true}, Case{5, 50, 0, true}, Case{180, 50, 0, false}, Case{0, 110, 0, true},
                       Case{0, 116, 0, false}, Case{5, 50, 51, false}, Case{5, 0, 0, true}}) {
    const float rad = c.yaw * float(M_PI / 180.0);
    const float p[3] = {std::cos(rad) * c.dist, std::sin(rad) * c.dist, c.z};
    EXPECT_EQ(Path_IsPointInArc(p, arc.origin, arc.radius, arc.startYaw, arc.endYaw, arc.halfHeight), c.inside)
        << c.yaw << " " << c.dist << " " << c.z;
  }
}

TEST_F(BadplaceTest, EntitiesOfTheMaskedTeamsStandInIt) {
  BadPlace_AddArc(name("area"), 0, 1u << TEAM_AXIS, 0, circle);
  GameEntity* e = spawn(3, 110, 0, 0);  // 10 outside the radius: inside by the body
  EXPECT_TRUE(Badplace_IsEntityInside(e, TEAM_AXIS));
  EXPECT_FALSE(Badplace_IsEntityInside(e, TEAM_ALLIES));
  // Now 20 outside the radius, which is more than the body covers.
  e->currentOrigin[0] = 120;
  EXPECT_FALSE(Badplace_IsEntityInside(e, TEAM_AXIS));
}

TEST_F(BadplaceTest, NodesInsideWhateverTheTeam) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 50, 0, 0);
  b.AddNode(NODE_PATH, 300, 0, 0);
  install(b);
  BadPlace_AddArc(name("area"), 0, 1u << TEAM_AXIS, 0, circle);
  // The node query takes no team, so a badplace for the axis alone counts here. Node 0 at 50 lies
  // within the radius, node 1 at 300 does not.
  EXPECT_TRUE(Badplace_IsNodeInside(Path_NodeByIndex(0)));
  EXPECT_FALSE(Badplace_IsNodeInside(Path_NodeByIndex(1)));
}

TEST_F(BadplaceTest, SegmentsPassingFullCircles) {
  BadPlace_AddArc(name("full"), 0, 1u << TEAM_AXIS, 0, circle);
  // A half circle at x 1000, for the case whose segment runs through a part arc and is not
  // blocked.
  BadPlaceArc arc = circle;
  arc.origin[0] = 1000;
  arc.startYaw = 0;
  arc.endYaw = 180;
  BadPlace_AddArc(name("half"), 0, 1u << TEAM_AXIS, 0, arc);
  struct Case {
    const char* what;
    float from[3], to[3];
    uint32_t teams;
    bool blocked;
  };
  // The circle is widened for the test: y 125 blocks and y 135 does not. A segment without
  // horizontal length does not block, even at the centre.
  for (const Case& c : {
           Case{"25 beside the radius", {-300, 125, 0}, {300, 125, 0}, 1u << TEAM_AXIS, true},
           Case{"35 beside", {-300, 135, 0}, {300, 135, 0}, 1u << TEAM_AXIS, false},
           Case{"another team", {-300, 0, 0}, {300, 0, 0}, 1u << TEAM_ALLIES, false},
           Case{"above it", {-300, 0, 60}, {300, 0, 70}, 1u << TEAM_AXIS, false},
           Case{"ends short of it", {-300, 0, 0}, {-200, 0, 0}, 1u << TEAM_AXIS, false},
           Case{"through an arc", {700, 0, 0}, {1300, 0, 0}, 1u << TEAM_AXIS, false},
           Case{"one point", {0, 0, 0}, {0, 0, 40}, 1u << TEAM_AXIS, false},
       }) {
    EXPECT_EQ(Badplace_SegmentBlocked(c.from, c.to, c.teams), c.blocked) << c.what;
  }
}

}  // namespace
