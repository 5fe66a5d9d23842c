// The extra view angles composed onto the view, and the entity view reader.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "bgame/bg_player_state.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_viewsupport.h"

namespace {

TEST(ExtraViewAngles, ComposeOntoTheViewOnlyWhenSet) {
  struct Case {
    float extra[3];
    float view[3];
    float expect[3];
  };
  const Case cases[] = {
      {{0, 0, 0}, {10, 20, 5}, {10, 20, 5}},    // none: untouched
      {{0, 30, 0}, {0, 45, 0}, {0, 75, 0}},     // two turns about the vertical add
      {{0, 90, 0}, {0, 0, 0}, {0, 90, 0}},      // the extra alone
      {{20, 0, 0}, {0, 0, 0}, {20, 0, 0}},      // pitch alone
  };
  for (const Case& c : cases) {
    auto ps = std::make_unique<PlayerState>();
    std::memcpy(ps->extraViewAngles, c.extra, sizeof(c.extra));
    // The call rewrites its angles in place, so each case works on a copy and the const table
    // keeps its view.
    float angles[3] = {c.view[0], c.view[1], c.view[2]};
    CG_ComposeExtraViewAngles(0, angles, ps.get());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(angles[i], c.expect[i], 1e-3f) << "axis " << i;
  }
  float angles[3] = {1, 2, 3};
  // A null player state must be accepted and leave the view as it was, here a yaw of 2.
  CG_ComposeExtraViewAngles(0, angles, nullptr);
  EXPECT_FLOAT_EQ(angles[1], 2.0f);
}

TEST(EntityViewInfo, ByRequestAndValidity) {
  ClientEntity* cent = CG_GetEntity(0, 5);
  ASSERT_NE(cent, nullptr);
  // Entity 5 is shared client state that the test edits in place; this copy is put back as the
  // last step.
  const ClientEntity saved = *cent;
  cent->flags |= CG_ENT_IN_SNAPSHOT;
  cent->lerpOrigin[0] = 100;
  cent->lerpAngles[1] = 45;
  cent->poseWord = 0x1234;
  struct Case {
    uint8_t type;
    int32_t request;
    bool ok;
  };
  // Request 1 passes for types 1 and 13 but not for 4, which still answers request 0. Request 2
  // fails even for type 1.
  const Case cases[] = {{1, 0, true}, {1, 1, true}, {13, 1, true}, {4, 0, true}, {4, 1, false}, {1, 2, false}};
  for (const Case& c : cases) {
    cent->currentState.eType = c.type;
    // Zeroed for each case, so values filled in by an earlier case cannot satisfy the checks
    // below.
    CgEntityViewInfo info{};
    info.request = c.request;
    ASSERT_EQ(CG_GetEntityViewInfo(0, 5, &info), c.ok) << int(c.type) << " " << c.request;
    if (!c.ok) continue;
    EXPECT_FLOAT_EQ(info.origin[0], 100.0f);
    EXPECT_FLOAT_EQ(info.angles[1], 45.0f);
    if (c.request == 0) {
      EXPECT_EQ(info.poseWord, 0x1234);
    }
    if (c.request == 1) {
      // Both types that accept request 1 must report these same six extents.
      const float extents[6] = {0, 0, 35, 15, 15, 35};
      for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(info.extents[i], extents[i]);
    }
  }
  // Not in the snapshot: not valid.
  cent->flags &= ~CG_ENT_IN_SNAPSHOT;
  CgEntityViewInfo info{};
  // The last case left type 1 and the request here is 0, a pair accepted above, so only the
  // cleared flag can cause the refusal.
  EXPECT_FALSE(CG_GetEntityViewInfo(0, 5, &info));
  EXPECT_FALSE(CG_GetEntityViewInfo(0, -1, &info));
  *cent = saved;
}

}  // namespace
