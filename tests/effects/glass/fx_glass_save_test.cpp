// The glass pool in a save game, on a map record built here: a map without
// glass, pieces, compacted geometry and fall times coming back in slot
// order, physics pieces made again without hinges, and saves whose counts
// or markers do not fit refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory/memfile.h"
#include "effects/fx_physics_hooks.h"
#include "effects/glass/fx_glass.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "support/effects/glass_map_fixture.h"
#include "support/expect_error.h"

namespace {

// The piece gets one inner-loop unit besides its outline, so it takes outline + 1 units. A save
// that kept only the outline points would be caught.
uint32_t makeShard(GlassSystem& gs, uint32_t outline, float x, uint32_t fallTime) {
  const uint32_t slot = Glass_AllocPiece(outline, 1, 0, 0);
  if (slot == GLASS_NO_PIECE) return slot;
  gs.states[slot].flags = GLASS_PIECE_BROKEN | GLASS_PIECE_FALLING;
  gs.states[slot].area = 2.0f;
  gs.places[slot].origin[0] = x;
  gs.places[slot].orientation[3] = 1.0f;
  gs.motions[slot].fallTime = fallTime;
  // Runs one past the outline to fill the inner-loop unit too. Packed coordinates are 32 to the
  // world unit, so these are whole units that differ by slot and index.
  for (uint32_t k = 0; k < outline + 1; ++k)
    gs.geoData[gs.states[slot].geoDataStart + k] = Glass_PackPoint(int32_t(slot * 32), int32_t(k * 32));
  return slot;
}

// Counts the hook calls of one test; SetUp clears it. restoreShapes goes up only when the restore
// flag is 1 and the piece's outline can already be reached.
struct PhysLog {
  int32_t loads = 0, saves = 0, shapes = 0, restoreShapes = 0;
} g_log;

// Runs the body on a 1 MB buffer and cuts the result to the size reached after the closing segment
// call. Two results can then be compared byte for byte.
std::vector<uint8_t> write(const std::function<void(MemFile*)>& fn) {
  std::vector<uint8_t> buffer(1 << 20);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  fn(&f);
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  return buffer;
}
// The bytes are taken by value, so the caller's save stays as it was and the copy outlives the
// reading.
void read(std::vector<uint8_t> bytes) {
  MemFile f;
  MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
  // The reset sits in a destructor so that it also runs when Glass_Restore leaves by an exception,
  // as the refusal test expects.
  struct End {
    ~End() { MemFile_Reset(); }
  } end;
  Glass_Restore(&f);
  MemFile_MoveToSegment(&f, -1);
}

class GlassSave : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    ShimProcess_SetExitThrows(true);
  }
  static void TearDownTestSuite() { ShimProcess_SetExitThrows(false); }
  void SetUp() override {
    saved_ = FX_GetPhysicsHooks();
    FxPhysicsHooks hooks{};
    // The stub's description of an object is just its 8-byte handle. objLoad must read the same 8
    // bytes, or everything after them in the save would shift.
    hooks.objSave = [](int32_t, uint64_t handle, MemFile* file) {
      ++g_log.saves;
      MemFile_WriteData(file, 8, &handle);
    };
    hooks.objLoad = [](int32_t, MemFile* file) -> uint64_t {
      uint64_t handle = 0;
      MemFile_ReadData(file, 8, &handle);
      ++g_log.loads;
      // The offset tells a newly made object from the saved one: handle 7 comes back as 1007.
      return handle + 1000;
    };
    hooks.objSetGlassShape = [](int32_t, uint64_t, const GlassSystem* system, uint32_t slot, int32_t restore) {
      ++g_log.shapes;
      g_log.restoreShapes += restore == 1 && Glass_PieceOutline(system, slot) != nullptr;
    };
    hooks.objDestroy = [](int32_t, uint64_t) {};
    hooks.jointDestroy = [](int32_t, uint64_t) {};
    FX_SetPhysicsHooks(&hooks);
    g_log = PhysLog{};
  }
  void TearDown() override {
    // The shutdown comes before the hooks are put back, so made-up handles can only reach the
    // stubs.
    Glass_Shutdown();
    FX_SetPhysicsHooks(&saved_);
  }
  FxPhysicsHooks saved_{};
};

// The expected bytes go through the same write helper, so whatever the memory file adds of its own
// is equal on both sides and only the two letters are compared.
TEST_F(GlassSave, AMapWithoutGlassIsTheTwoMarkersAndItsRestoreChangesNothing) {
  GlassMapFixture m(0, 8, 64);
  Glass_StartWith(&m.gs, "mp_test");
  const std::vector<uint8_t> save = write(Glass_Save);
  const std::vector<uint8_t> markers = write([](MemFile* f) { MemFile_WriteData(f, 2, "gg"); });
  EXPECT_EQ(save, markers);
  read(save);
  EXPECT_EQ(m.gs.activePieceCount, 0u);
}

// The shards take slots 2, 3 and 4 with 4, 6 and 5 units. With slots 0 and 3 freed, the live slots
// 1, 2 and 4 must come back as 0, 1 and 2.
TEST_F(GlassSave, PiecesGeometryAndFallTimesComeBackInSlotOrder) {
  GlassMapFixture m(2, 16, 256);
  Glass_StartWith(&m.gs, "mp_test");
  const uint32_t a = makeShard(m.gs, 3, 10.0f, 500);
  const uint32_t b = makeShard(m.gs, 5, 20.0f, 700);
  const uint32_t c = makeShard(m.gs, 4, 30.0f, 900);
  Glass_FreePiece(0);  // a pane gone: the geometry has a hole until compacted
  Glass_FreePiece(b);
  m.gs.needToCompact = 1;
  const std::vector<uint8_t> save = write(Glass_Save);
  // What the save holds, in the order it will come back.
  std::vector<GlassPieceState> states;
  // The copies are taken after the save because writing it compacts the geometry and moves the
  // blocks. Copies from before would hold old start offsets and fail the comparison below.
  std::vector<GlassPieceMotion> motions;
  std::vector<std::vector<uint32_t>> points;
  for (uint32_t s : {1u, a, c}) {
    states.push_back(m.gs.states[s]);
    motions.push_back(m.gs.motions[s]);
    const GlassPieceState& st = m.gs.states[s];
    points.emplace_back(m.gs.geoData + st.geoDataStart, m.gs.geoData + st.geoDataStart + Glass_PieceUnits(st));
  }
  const uint32_t geoUnits = m.gs.geoDataCount;
  EXPECT_EQ(geoUnits, 4u + 4u + 5u) << "compacted before writing";
  // Other pieces take the pool before the load.
  Glass_ResetToInitial();
  // Puts a different piece with 10 units into slot 2, so data left over from before the load
  // cannot pass for restored data.
  makeShard(m.gs, 9, 0.0f, 1);
  read(save);
  EXPECT_EQ(m.gs.activePieceCount, 3u);
  EXPECT_EQ(m.gs.firstFreePiece, 3u);
  EXPECT_EQ(m.gs.geoDataCount, geoUnits);
  for (uint32_t s = 0; s < 3; ++s) {
    ASSERT_TRUE(Glass_IsSlotLive(&m.gs, s)) << s;
    // Compares the whole state, including where its geometry starts. The restored blocks must
    // therefore lie at the same offsets as in the compacted pool.
    EXPECT_EQ(std::memcmp(&m.gs.states[s], &states[s], sizeof(GlassPieceState)), 0) << s;
    EXPECT_EQ(m.gs.motions[s].fallTime, motions[s].fallTime) << s;
    EXPECT_EQ(m.gs.halfThickness[s], 0.5f) << s;
    const GlassPieceState& st = m.gs.states[s];
    EXPECT_EQ(std::vector<uint32_t>(m.gs.geoData + st.geoDataStart, m.gs.geoData + st.geoDataStart + points[s].size()),
              points[s])
        << s;
  }
  EXPECT_FALSE(Glass_IsSlotLive(&m.gs, 3));
  // The free list runs from slot 3 to the last slot and ends.
  uint32_t slot = m.gs.firstFreePiece, n = 0;
  while (slot != GLASS_NO_PIECE && n < 32) {
    uint32_t next;
    std::memcpy(&next, &m.gs.places[slot].orientation[0], sizeof(next));
    slot = next;
    ++n;
  }
  // Of 16 slots, 3 are taken, so 13 are linked; a walk stopped by its bound would give 32.
  EXPECT_EQ(n, 13u);
}

// A physics object is rebuilt through the hooks, while a hinge is not kept: the piece comes back
// with hinge 0 although it was saved with 8.
TEST_F(GlassSave, PhysicsPiecesComeBackWithANewObjectAndNoHinge) {
  GlassMapFixture m(1, 8, 64);
  Glass_StartWith(&m.gs, "mp_test");
  const uint32_t hung = makeShard(m.gs, 3, 5.0f, 100);
  m.gs.motions[hung].physicsObject = 7;
  m.gs.motions[hung].hingeJoint = 8;
  const std::vector<uint8_t> save = write(Glass_Save);
  // The pane has no object, so the save hook runs only for the hung shard.
  EXPECT_EQ(g_log.saves, 1);
  read(save);
  EXPECT_EQ(g_log.loads, 1);
  EXPECT_EQ(m.gs.motions[1].physicsObject, 1007u) << "the object the world made from the description";
  EXPECT_EQ(m.gs.motions[1].hingeJoint, 0u);
  EXPECT_EQ(g_log.restoreShapes, 1) << "its collision, restored";
  EXPECT_EQ(m.gs.motions[0].physicsObject, 0u) << "the pane stays static";
}

// The pool has 8 slots and 64 geometry units. Each body ends right after its bad value, so the
// refusal has to come from that value and not from anything behind it.
TEST_F(GlassSave, MarkersAndCountsThatDoNotFitAreRefused) {
  GlassMapFixture m(1, 8, 64);
  Glass_StartWith(&m.gs, "mp_test");
  struct Case {
    const char* what;
    std::function<void(MemFile*)> body;
  } cases[] = {
      {"no marker", [](MemFile* f) { MemFile_WriteData(f, 2, "gx"); }},
      {"geometry past the pool",
       [](MemFile* f) {
         MemFile_WriteData(f, 2, "gg");
         // One unit more than the pool holds.
         const uint32_t units = 65;
         MemFile_WriteData(f, 4, &units);
       }},
      {"a piece count that reaches the slot limit",
       [](MemFile* f) {
         MemFile_WriteData(f, 2, "gg");
         // Zero units pass the geometry check, so it is the piece count that gets refused. A count
         // equal to the slot limit is already too many.
         const uint32_t units = 0, pieces = 8;
         MemFile_WriteData(f, 4, &units);
         MemFile_WriteData(f, 4, &pieces);
       }},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = write(c.body);
    const std::string text = ExpectFatalError([&] { read(bytes); });
    // Looks for the message key, so a fatal error of another kind does not count as a refusal.
    EXPECT_NE(text.find("SAVEGAME_BAD"), std::string::npos) << c.what << ": " << text;
    MemFile_Reset();
  }
}

}  // namespace
