// Worlds before physics starts and after it stops: none exists, so the
// callers that ask first (the level save, the server frame, entity unlinks)
// leave them alone. The world table is zeros until start-up, and library
// world 0 is a real one, so this runs first in a process of its own.
#include <vector>

#include "core/memory/memfile.h"
#include "physics/engine/phys_save.h"
#include "phys_test_env.h"

namespace {

const PhysWorldId WORLDS[] = {PHYS_ID_CLIENT_ENTS, PHYS_ID_EFFECTS,    PHYS_ID_RAGDOLLS,
                              PHYS_ID_MODEL_FIRST, PHYS_ID_SERVER - 1, PHYS_ID_SERVER};

void expectNoWorld(const char* when) {
  for (PhysWorldId w : WORLDS) EXPECT_FALSE(Phys_WorldExists(w)) << when << ", world " << w;
  EXPECT_FALSE(Phys_ClientWorldsExist()) << when;
  // The level save asks before it writes the server world: nothing is written.
  std::vector<uint8_t> buffer(4096);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  const uint64_t start = f.position;
  Phys_SaveRestorePhase1(&f);
  Phys_SaveRestorePhase2(&f);
  EXPECT_EQ(f.position, start) << when;
  MemFile_StartSegment(&f, -1);
}

class PhysUnmadeWorldTest : public PhysTest {
 protected:
  void SetUp() override {
    expectNoWorld("before start-up");
    PhysTest::SetUp();
  }
};

TEST_F(PhysUnmadeWorldTest, NoWorldExistsBeforeStartUpOrAfterShutdown) {
  expectNoWorld("after start-up");
  Phys_CreateClientWorlds();
  Phys_CreateServerWorld();
  for (PhysWorldId w : WORLDS) EXPECT_TRUE(Phys_WorldExists(w)) << w;
  Phys_Shutdown();
  expectNoWorld("after shutdown");
  Phys_Init();  // for the fixture's own shutdown
}

}  // namespace
