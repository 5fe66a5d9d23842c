// The owners of physics bodies: by world and handle, replaced, forgotten,
// and the full table refused.
#include "game/g_physics_owner.h"

#include <gtest/gtest.h>

#include "bgame/bg_player_state.h"
#include "support/expect_error.h"

namespace {

// Both hooks empty the owner table through -1, which stands in place of a world number, so neither
// test sees bodies registered by the other; the limit test relies on this, since it counts on
// every slot being free at its start.
class PhysicsOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    G_ClearPhysicsOwners(-1);
  }
  void TearDown() override { G_ClearPhysicsOwners(-1); }
};

TEST_F(PhysicsOwnerTest, OwnersAreKeptPerWorldAndHandle) {
  G_RegisterPhysicsOwner(103, 0x1234, 7);
  G_RegisterPhysicsOwner(3, 0x1234, 9);
  EXPECT_EQ(G_GetPhysicsOwner(103, 0x1234), 7);
  EXPECT_EQ(G_GetPhysicsOwner(3, 0x1234), 9);
  EXPECT_EQ(G_GetPhysicsOwner(103, 0x9999), static_cast<int32_t>(ENTITYNUM_NONE));
  G_RegisterPhysicsOwner(103, 0x1234, 8);
  EXPECT_EQ(G_GetPhysicsOwner(103, 0x1234), 8) << "a new owner replaces the old";
  G_UnregisterPhysicsOwner(103, 0x1234);
  EXPECT_EQ(G_GetPhysicsOwner(103, 0x1234), static_cast<int32_t>(ENTITYNUM_NONE));
  // World 3 still holds owner 9 here, because the unregister above touched only world 103, so the
  // lookup that follows tests the clear itself.
  G_ClearPhysicsOwners(3);
  EXPECT_EQ(G_GetPhysicsOwner(3, 0x1234), static_cast<int32_t>(ENTITYNUM_NONE));
  G_RegisterPhysicsOwner(103, 0, 5);
  EXPECT_EQ(G_GetPhysicsOwner(103, 0), static_cast<int32_t>(ENTITYNUM_NONE)) << "handle 0 is no body";
}

TEST_F(PhysicsOwnerTest, TheTableHoldsItsLimitAndRefusesOneMore) {
  // Handles run from 100 upwards, which keeps clear of the refused handle 0 and leaves handle 1
  // unknown for the registration that must fail.
  for (int32_t i = 0; i < MAX_PHYSICS_OWNERS; ++i) G_RegisterPhysicsOwner(103, 100 + static_cast<uint64_t>(i), i);
  std::string message;
  EXPECT_EQ(ExpectComError([] { G_RegisterPhysicsOwner(103, 1, 1); }, &message), ERR_DROP);
  EXPECT_NE(message.find("2048"), std::string::npos) << message;
  EXPECT_EQ(G_GetPhysicsOwner(103, 100 + MAX_PHYSICS_OWNERS - 1), MAX_PHYSICS_OWNERS - 1);
  // Handle 100 got owner 0 in the loop, so this replaces an entry and needs no free slot.
  G_RegisterPhysicsOwner(103, 100, 3);
  EXPECT_EQ(G_GetPhysicsOwner(103, 100), 3) << "a body already known still takes a new owner";
}

}  // namespace
