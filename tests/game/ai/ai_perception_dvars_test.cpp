// The AI event-distance, threat-sight and agent jump dvars against their
// table (name, type, default, range, flags), and the event table's rows.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "ai_test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/ai_perception_dvars.h"

namespace {

// The tests register the AI dvars and compare the result with tables written out here, first the
// dvars by name and then the event rows by type. Registration has to come first in both, since the
// lookups and the pointers in ai_perceptionDvars are read right after it. A change to a default, a
// flag or an event row has to be made in these tables too.
class PerceptionDvarsTest : public AiTest {};

TEST_F(PerceptionDvarsTest, EveryDvarMatchesItsTable) {
  AI_RegisterEventDvars();
  struct Row {
    const char* name;
    float value;
    uint32_t flags;
  };
  // Flags are compared as a whole value, so one extra or lost bit fails the row. The bad-place
  // distance has no busy counterpart, which agrees with the null busy distance of the bad-place
  // rows in the event table. The threat-sight rates are named after the distance ends: 0.5 belongs
  // to the near end and 0.125 to the far one, so "Min" holds the larger number.
  const Row rows[] = {
      {"ai_eventDistFootstep", 256, 196},          {"ai_eventDistFootstepWalk", 128, 196},
      {"ai_eventDistFootstepSprint", 400, 196},    {"ai_eventDistNewEnemy", 1024, 196},
      {"ai_eventDistPain", 512, 196},              {"ai_eventDistDeath", 1024, 196},
      {"ai_eventDistExplosion", 1024, 196},        {"ai_eventDistGrenadePing", 512, 196},
      {"ai_eventDistProjPing", 128, 196},          {"ai_eventDistGunShot", 2048, 196},
      {"ai_eventDistGunShotTeam", 2048, 196},      {"ai_eventDistSilencedShot", 128, 196},
      {"ai_eventDistExoPower", 2048, 196},         {"ai_eventDistBullet", 128, 196},
      {"ai_eventDistProjImpact", 256, 196},        {"ai_eventDistBadPlace", 256, 196},
      {"ai_busyEventDistFootstep", 256, 196},      {"ai_busyEventDistFootstepWalk", 128, 196},
      {"ai_busyEventDistFootstepSprint", 256, 196}, {"ai_busyEventDistNewEnemy", 256, 196},
      {"ai_busyEventDistPain", 256, 196},          {"ai_busyEventDistDeath", 256, 196},
      {"ai_busyEventDistExplosion", 1024, 196},    {"ai_busyEventDistGrenadePing", 256, 196},
      {"ai_busyEventDistProjPing", 128, 196},      {"ai_busyEventDistGunShot", 400, 196},
      {"ai_busyEventDistGunShotTeam", 256, 196},   {"ai_busyEventDistSilencedShot", 128, 196},
      {"ai_busyEventDistExoPower", 400, 196},      {"ai_busyEventDistBullet", 128, 196},
      {"ai_busyEventDistProjImpact", 256, 196},    {"agent_jumpSpeed", 1.0f, 64},
      {"agent_jumpWallSpeed", 1.12f, 64},          {"agent_jumpGravity", 1550, 64},
      {"agent_jumpWallGravity", 1100, 64},         {"ai_threatSightDelayDistMin", 300, 64},
      {"ai_threatSightDelayDistMax", 1500, 64},    {"ai_threatSightDelayRateMin", 0.5f, 64},
      {"ai_threatSightDelayRateMax", 0.125f, 64},  {"ai_threatSightDelayFalloff", 0.25f, 64},
  };
  for (const Row& r : rows) {
    const dvar* d = Dvar_FindVar(r.name);
    // Stops here when the name is missing, since the checks below read through the pointer.
    ASSERT_NE(d, nullptr) << r.name;
    EXPECT_EQ(d->type, DVAR_TYPE_FLOAT) << r.name;
    // The default and the value in force are checked apart: the first shows what was registered,
    // the second that nothing has changed it since. Exact comparison works because the expected
    // values are floats that need no arithmetic.
    EXPECT_EQ(d->reset.value, r.value) << r.name;
    EXPECT_EQ(d->current.value, r.value) << r.name;
    // Every dvar of the table shares one range, from zero up to the largest float, so neither a
    // distance nor a speed or rate can be set negative.
    EXPECT_EQ(d->domain.value.min, 0.0f) << r.name;
    EXPECT_EQ(d->domain.value.max, FLT_MAX) << r.name;
    EXPECT_EQ(d->flags, r.flags) << r.name;
  }
}

TEST_F(PerceptionDvarsTest, TheEventTableBindsItsDistances) {
  AI_RegisterEventDvars();
  // A reference to the global set of dvar pointers. The rows below copy those pointers, so they
  // must be built after the registration.
  const AiPerceptionDvars& d = ai_perceptionDvars;
  struct Row {
    int32_t type;
    const char* name;
    const dvar* dist;
    const dvar* busy;
    float tolerance;
    uint32_t footstep;
    uint8_t includeSource;
  };
  // The rows follow the type numbers without gaps, and types without a name keep an empty row.
  // Some empty rows still set includeSource, so a missing name does not mean that all fields are
  // zero. "blockfriendlies" shares both distances with "bullet", so tuning one tunes the other.
  const Row rows[] = {
      {0, nullptr, nullptr, nullptr, 0, 0, 0},
      {1, nullptr, nullptr, nullptr, 0, 0, 0},
      {2, "footstep", d.ai_eventDistFootstep, d.ai_busyEventDistFootstep, 0, 1, 0},
      {3, "footstepwalk", d.ai_eventDistFootstepWalk, d.ai_busyEventDistFootstepWalk, 0, 1, 0},
      {4, "footstepsprint", d.ai_eventDistFootstepSprint, d.ai_busyEventDistFootstepSprint, 0, 1, 0},
      {5, "new_enemy", d.ai_eventDistNewEnemy, d.ai_busyEventDistNewEnemy, 0, 0, 0},
      {6, "pain", d.ai_eventDistPain, d.ai_busyEventDistPain, 0, 0, 1},
      {7, "death", d.ai_eventDistDeath, d.ai_busyEventDistDeath, 0, 0, 1},
      {8, "explosion", d.ai_eventDistExplosion, d.ai_busyEventDistExplosion, 0, 0, 0},
      {9, "grenade_ping", d.ai_eventDistGrenadePing, d.ai_busyEventDistGrenadePing, 0, 0, 0},
      {10, "projectile_ping", d.ai_eventDistProjPing, d.ai_busyEventDistProjPing, 0, 0, 0},
      {11, "gunshot", d.ai_eventDistGunShot, d.ai_busyEventDistGunShot, 0, 0, 0},
      {12, "gunshot_team", d.ai_eventDistGunShotTeam, d.ai_busyEventDistGunShotTeam, 0, 0, 0},
      {13, "silenced_shot", d.ai_eventDistSilencedShot, d.ai_busyEventDistSilencedShot, 0, 0, 0},
      {14, "exo_power", d.ai_eventDistExoPower, d.ai_busyEventDistExoPower, 0, 0, 0},
      {15, nullptr, nullptr, nullptr, 0, 0, 0},
      {16, nullptr, nullptr, nullptr, 0, 0, 0},
      {17, "bullet", d.ai_eventDistBullet, d.ai_busyEventDistBullet, 45, 0, 0},
      {18, "blockfriendlies", d.ai_eventDistBullet, d.ai_busyEventDistBullet, 45, 0, 0},
      {19, "projectile_impact", d.ai_eventDistProjImpact, d.ai_busyEventDistProjImpact, 45, 0, 0},
      {20, nullptr, nullptr, nullptr, 0, 0, 0},
      {21, nullptr, nullptr, nullptr, 0, 0, 1},
      {22, "badplacearc", d.ai_eventDistBadPlace, nullptr, 0, 0, 1},
      {23, nullptr, nullptr, nullptr, 0, 0, 1},
      {24, nullptr, nullptr, nullptr, 0, 0, 1},
      {25, "badplacevolume", d.ai_eventDistBadPlace, nullptr, 0, 0, 1},
      {26, nullptr, nullptr, nullptr, 0, 0, 0},
  };
  // A new event type breaks the build here until it gets a row, so none can go unchecked.
  static_assert(sizeof(rows) / sizeof(rows[0]) == AI_EVENT_TYPE_COUNT);
  for (const Row& r : rows) {
    const AIEventType* t = AI_GetEventType(r.type);
    ASSERT_NE(t, nullptr) << r.type;
    if (r.name) EXPECT_STREQ(t->name, r.name) << r.type;
    else EXPECT_EQ(t->name, nullptr) << r.type;
    // The event table stores the address of a dvar pointer, hence the extra dereference. What is
    // compared is the identity of the dvar, so a row bound to a different dvar with the same
    // default would still fail. A null address stands for a row without that distance.
    EXPECT_EQ(t->dist ? *t->dist : nullptr, r.dist) << r.type;
    EXPECT_EQ(t->busyDist ? *t->busyDist : nullptr, r.busy) << r.type;
    EXPECT_EQ(t->tolerance, r.tolerance) << r.type;
    EXPECT_EQ(t->footstep, r.footstep) << r.type;
    EXPECT_EQ(t->includeSource, r.includeSource) << r.type;
  }
  // The valid types run from 0 to 26. The values just outside at both ends give null, which a
  // caller has to check before reading the row.
  EXPECT_EQ(AI_GetEventType(-1), nullptr);
  EXPECT_EQ(AI_GetEventType(AI_EVENT_TYPE_COUNT), nullptr);
}

}  // namespace
