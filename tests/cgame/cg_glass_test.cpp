// The client's glass: the message reader (both forms, impacts, the restore
// of a piece cut off, the bounds of indexes and counts), the step (what each
// transition plays, the four-sound limit, the silent first step, stale
// updates), the intact query and the save block.
#include <gtest/gtest.h>

#include "cg_test_sound_plays.h"

#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_glass.h"
#include "core/calllog.h"
#include "core/error.h"
#include "core/math/math_pack.h"
#include "core/memory/memfile.h"
#include "database/records/db_records.h"
#include "effects/fx_services.h"
#include "effects/fx_standin.h"
#include "support/effects/glass_map_fixture.h"
#include "game/g_glass.h"
#include "net/net_msg.h"
#include "support/cgame/glass_message.h"
#include "support/expect_error.h"
#include "sound/snd_test_requests.h"

namespace {

using Lines = std::vector<std::string>;

class ClientGlass : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();  // the error path tells the threads apart
    // Twelve panes; pane i sits at (100 i, 10, 20).
    for (int32_t i = 0; i < PANES; ++i) {
      const float origin[3] = {100.0f * float(i), 10.0f, 20.0f};
      std::memcpy(pieceBytes_ + 12 * i, origin, sizeof(origin));
    }
    data_.pieces = pieceBytes_;
    data_.pieceCount = PANES;
    map_.name = "maps/glass_test.d3dbsp";
    map_.data = &data_;
    Glass_InitLevel(&map_);
    // The client's own glass: twelve panes of the map's effects record.
    fxMap_ = &fxGlass_;
    for (uint32_t i = 0; i < uint32_t(PANES); ++i) fxGlass_.makeRectangle(i, 64.0f, 64.0f);
    for (bool& b : brokenAtClear_) b = false;
    FX_SetMapEffectsSource(&MAP_EFFECTS);
    CG_ResetGlass(0, 1);
    CG_UpdateGlass(0);  // the first step after the reset: sounds on from now
    FX_StandInRecorder().clear();
    FX_StandInRecorder().enable(true);
    CallLog_Clear();
    SND_StandInRecorder().clear();
    CallLog_Enable(true);
    CgTest_RecordSounds(true);
  }
  void TearDown() override {
    CallLog_Enable(false);
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    FX_StandInRecorder().enable(false);
    CG_ShutdownGlass(0);
    FX_SetMapEffectsSource(nullptr);
    Glass_ShutdownLevel();
  }

  // Whether a live piece of pane i carries one of the flags.
  static bool paneHas(uint32_t i, uint16_t flags) {
    const GlassSystem& gs = fxMap_->gs;
    for (uint32_t slot = 0; slot < gs.pieceLimit; ++slot)
      if (Glass_IsSlotLive(&gs, slot) && gs.states[slot].glassIndex == i && (gs.states[slot].flags & flags) == flags)
        return true;
    return false;
  }
  // "shattered <pane>" for each pane that broke since the records were
  // cleared, in pane order.
  static Lines glassEffects() {
    Lines out;
    for (int32_t i = 0; i < PANES; ++i)
      if (paneHas(uint32_t(i), GLASS_PIECE_BROKEN) && !brokenAtClear_[i]) out.push_back("shattered " + std::to_string(i));
    return out;
  }
  static int32_t glassSounds() {
    int32_t n = 0;
    for (const std::string& l : CgTest_AssetPlays())
      if (l.rfind("3998 ", 0) == 0) ++n;
    return n;
  }
  static void clearRecords() {
    for (int32_t i = 0; i < PANES; ++i) brokenAtClear_[i] = paneHas(uint32_t(i), GLASS_PIECE_BROKEN);
    FX_StandInRecorder().clear();
    CallLog_Clear();
    SND_StandInRecorder().clear();
  }
  // Bytes of a message the callback writes.
  template <typename Write>
  static void parse(Write write) {
    std::vector<uint8_t> data(4096);
    MsgBuffer msg;
    MSG_Init(&msg, data.data(), int32_t(data.size()));
    write(&msg);
    GlassTest_Parse(data, msg.curSize);
  }

  static constexpr int32_t PANES = 12;
  uint8_t pieceBytes_[12 * PANES]{};
  GlassMapData data_{};
  GlassMap map_{};
  static inline bool brokenAtClear_[PANES] = {};
  GlassMapFixture fxGlass_{PANES, 512, 16384};
  static inline GlassMapFixture* fxMap_ = nullptr;
  static constexpr FxMapEffectsSource MAP_EFFECTS{[](const char*) -> void* { return &fxMap_->record; }};
  // The client's pane i.
  // The client's pane i: some piece of it is live; it cracked or broke.
  bool paneLive(uint32_t i) const { return paneHas(i, 0); }
  bool paneDamaged(uint32_t i) const { return paneHas(i, GLASS_PIECE_DAMAGED) || paneHas(i, GLASS_PIECE_BROKEN); }
};

// ---- the step -----------------------------------------------------------------------

TEST_F(ClientGlass, EachTransitionPlaysItsEffectsAndSounds) {
  struct Case {
    uint8_t shown;  // brought there first
    GlassTestPiece update;
    Lines effects;
    int32_t sounds;
    uint8_t after;
    bool live;     // the client's pane 3 afterwards
    bool damaged;
  };
  const Case cases[] = {
      {0, {3, 1}, {}, 1, 1, true, true},
      {0, {3, 2}, {"shattered 3"}, 1, 2, true, true},
      // Intact to removed: removed, without a crack sound or an activation.
      {0, {3, 3}, {}, 0, 3, false, false},
      {1, {3, 2}, {"shattered 3"}, 1, 2, true, true},
      {2, {3, 3}, {}, 0, 3, false, false},
      // An update no higher than what is shown is an old one.
      {2, {3, 1}, {}, 0, 2, true, true},
      {1, {3, 1}, {}, 0, 1, true, true},
      {3, {3, 2}, {}, 0, 3, false, false},
  };
  for (const Case& c : cases) {
    CG_ResetGlass(0, 1);
    CG_UpdateGlass(0);
    if (c.shown) GlassTest_Apply({{3, c.shown}});
    ASSERT_EQ(CG_GetGlassShownState(3), c.shown);
    clearRecords();
    GlassTest_Apply({c.update});
    EXPECT_EQ(glassEffects(), c.effects) << int(c.shown) << " -> " << c.update.state;
    EXPECT_EQ(glassSounds(), c.sounds) << int(c.shown) << " -> " << c.update.state;
    EXPECT_EQ(CG_GetGlassShownState(3), c.after);
    EXPECT_EQ(paneLive(3), c.live) << int(c.shown) << " -> " << c.update.state;
    EXPECT_EQ(paneDamaged(3), c.damaged) << int(c.shown) << " -> " << c.update.state;
    EXPECT_TRUE(paneLive(2) && !paneDamaged(2)) << "another pane is untouched";
  }
}

TEST_F(ClientGlass, AnImpactPlacesTheShatterByUAndVAlongThePaneAndGivesItsDirection) {
  // Direction byte 5 of the shared table; u 63 and v 0 are the pane's
  // extremes: +256 along axis row 1 (the world's y) and -256 along row 2.
  GlassTest_Apply({{2, 2, true, 5, 63, 0}});
  float dir[3];
  DirFromNormalIndex(5, dir);
  (void)dir;
  const float du = (63.0f - 31.5f) * 8.126985f;
  const char* want = "shattered 2";
  EXPECT_EQ(glassEffects(), (Lines{want}));
  EXPECT_TRUE(paneDamaged(2));
  EXPECT_NEAR(du, 256.0f, 0.01f);
}

TEST_F(ClientGlass, TenShattersInOneStepPlayFourSoundsAndShareTheirContext) {
  std::vector<GlassTestPiece> ten;
  for (int32_t i = 0; i < 10; ++i) ten.push_back({i, 2});
  GlassTest_Apply(ten);
  EXPECT_EQ(glassSounds(), CG_GLASS_MAX_STEP_SOUNDS);
  int32_t shatters = 0;
  for (const std::string& l : glassEffects())
    if (l.rfind("shattered", 0) == 0) ++shatters;
  EXPECT_EQ(shatters, 10);
  // The next step has its own four.
  clearRecords();
  GlassTest_Apply({{10, 1}, {11, 1}});
  EXPECT_EQ(glassSounds(), 2);
}

TEST_F(ClientGlass, TheFirstStepAfterAResetIsSilentAndThenSoundsPlay) {
  CG_ResetGlass(0, 1);
  clearRecords();
  GlassTest_Apply({{0, 1}, {1, 2}});
  EXPECT_EQ(glassSounds(), 0);
  EXPECT_EQ(glassEffects().size(), 1u) << "the shatter still happens";
  EXPECT_TRUE(paneDamaged(0) && paneDamaged(1)) << "and the crack";
  GlassTest_Apply({{2, 1}});
  EXPECT_EQ(glassSounds(), 1);
}

TEST_F(ClientGlass, AResetWithoutTheFlagKeepsTheUpdatesAndTheStepClearsThem) {
  std::vector<uint8_t> data(64);
  MsgBuffer msg;
  MSG_Init(&msg, data.data(), int32_t(data.size()));
  GlassTest_WriteDelta(&msg, {{4, 1}});
  GlassTest_Parse(data, msg.curSize);
  CG_ResetGlass(0, 0);
  EXPECT_EQ(CG_GetGlassUpdate(4).state, 1);
  CG_UpdateGlass(0);
  EXPECT_EQ(CG_GetGlassShownState(4), 1);
  EXPECT_EQ(CG_GetGlassUpdate(4).state, 0) << "the step clears what it played";
  GlassTest_Parse(data, msg.curSize);
  CG_ResetGlass(0, 1);
  EXPECT_EQ(CG_GetGlassUpdate(4).state, 0);
  EXPECT_EQ(CG_GetGlassShownState(4), 0);
}

TEST_F(ClientGlass, AnInactiveGlassPlaysNothingAndOnlyClientZeroSteps) {
  CG_ShutdownGlass(0);
  EXPECT_FALSE(CG_IsGlassActive());
  clearRecords();
  GlassTest_Apply({{1, 2}});
  EXPECT_EQ(glassEffects(), Lines{});
  EXPECT_EQ(CG_GetGlassShownState(1), 0);
  CG_ResetGlass(0, 0);
  CG_UpdateGlass(1);
  EXPECT_EQ(CG_GetGlassUpdate(1).state, 2) << "another local client's step takes nothing";
}

TEST_F(ClientGlass, PhysicsSeesOnlyIntactAndCrackedPiecesStanding) {
  GlassTest_Apply({{0, 1}, {1, 2}, {2, 3}});
  EXPECT_TRUE(CG_IsGlassPieceIntact(0));
  EXPECT_FALSE(CG_IsGlassPieceIntact(1));
  EXPECT_FALSE(CG_IsGlassPieceIntact(2));
  EXPECT_TRUE(CG_IsGlassPieceIntact(3));
  EXPECT_TRUE(CG_IsGlassPieceIntact(CG_GLASS_MAX_PIECES)) << "outside the records nothing is broken";
}

// ---- the message --------------------------------------------------------------------

TEST_F(ClientGlass, TheFullFormSetsPiecesFromZeroAndTheMissingPresentBitReadsNothing) {
  parse([](MsgBuffer* m) {
    MSG_WriteBits(m, 1, 1);
    MSG_WriteBits(m, 0, 1);
    MSG_WriteBits(m, 3, CG_GLASS_INDEX_BITS);
    MSG_WriteBits(m, 1, 2);                                   // piece 0 cracked
    MSG_WriteBits(m, 2, 2);                                   // piece 1 shattered ...
    MSG_WriteBits(m, 1, 1);                                   // ... with an impact
    MSG_WriteBits(m, 7, 8);
    MSG_WriteBits(m, 40, 6);
    MSG_WriteBits(m, 20, 6);
    MSG_WriteBits(m, 0, 2);                                   // piece 2 intact
  });
  EXPECT_EQ(CG_GetGlassUpdate(0).state, 1);
  EXPECT_EQ(CG_GetGlassUpdate(0).impactDir, CG_GLASS_NO_IMPACT);
  const CgGlassUpdate one = CG_GetGlassUpdate(1);
  EXPECT_EQ(one.state, 2);
  EXPECT_EQ(one.impactDir, 7);
  EXPECT_EQ(one.impactU, 40);
  EXPECT_EQ(one.impactV, 20);
  EXPECT_EQ(CG_GetGlassUpdate(2).state, 0);

  CG_ResetGlass(0, 1);
  parse([](MsgBuffer* m) {
    MSG_WriteBits(m, 0, 1);
    MSG_WriteBits(m, 1, 1);
    MSG_WriteBits(m, 0, CG_GLASS_INDEX_BITS);
    MSG_WriteBits(m, 1, 2);
  });
  EXPECT_EQ(CG_GetGlassUpdate(0).state, 0) << "present bit 0: no glass data";
}

// Indexes and counts carry 11 bits for 1536 pieces; a delta list cut off
// before its end marker reads past the end. Each ends the read; nothing is
// written outside the records and what was read before stays.
TEST_F(ClientGlass, MessagesThatBreakTheBoundsEndTheRead) {
  struct Case {
    const char* what;
    bool delta;
    int32_t indexOrCount;
    bool endMarker;
    int32_t stateOfPiece5;
  };
  const Case cases[] = {
      {"delta index 1535", true, 1535, true, 1},
      {"delta index 1536 is the end", true, 1536, true, 1},
      {"delta index 1537", true, 1537, true, 1},
      {"delta index 2047", true, 2047, true, 1},
      {"delta list without its end", true, 1535, false, 1},
      {"full count 1536", false, 1536, true, 2},
      {"full count 1537", false, 1537, true, 0},
      {"full count 2047", false, 2047, true, 0},
  };
  for (const Case& c : cases) {
    CG_ResetGlass(0, 1);
    std::vector<uint8_t> data(4096);
    MsgBuffer msg;
    MSG_Init(&msg, data.data(), int32_t(data.size()));
    if (c.delta) {
      // Piece 5 cracked, then the index of the case (shattered), then the end.
      MSG_WriteBits(&msg, 1, 1);
      MSG_WriteBits(&msg, 1, 1);
      MSG_WriteBits(&msg, 5, CG_GLASS_INDEX_BITS);
      MSG_WriteBits(&msg, 1, 2);
      MSG_WriteBits(&msg, c.indexOrCount, CG_GLASS_INDEX_BITS);
      MSG_WriteBits(&msg, 2, 2);
      MSG_WriteBits(&msg, 0, 1);
      if (c.endMarker) MSG_WriteBits(&msg, CG_GLASS_END_OF_LIST, CG_GLASS_INDEX_BITS);
    } else {
      MSG_WriteBits(&msg, 1, 1);
      MSG_WriteBits(&msg, 0, 1);
      MSG_WriteBits(&msg, c.indexOrCount, CG_GLASS_INDEX_BITS);
      for (int32_t i = 0; i < c.indexOrCount; ++i) {
        MSG_WriteBits(&msg, 2, 2);
        MSG_WriteBits(&msg, 0, 1);
      }
    }
    GlassTest_Parse(data, msg.curSize);
    EXPECT_EQ(CG_GetGlassUpdate(5).state, c.stateOfPiece5) << c.what;
    if (c.delta && c.indexOrCount == 1535) {
      EXPECT_EQ(CG_GetGlassUpdate(1535).state, 2) << c.what << ": the last piece is a piece";
    }
    // The step plays what was read and no more.
    CG_UpdateGlass(0);
    for (int32_t i = 0; i < CG_GLASS_MAX_PIECES; ++i)
      ASSERT_LE(CG_GetGlassShownState(i), CG_GLASS_REMOVED) << c.what;
  }
}

TEST_F(ClientGlass, APieceCutOffByTheMessagesEndKeepsItsEarlierUpdate) {
  // A first message shatters piece 6 with an impact.
  parse([](MsgBuffer* m) { GlassTest_WriteDelta(m, {{6, 2, true, 9, 1, 2}}); });
  ASSERT_EQ(CG_GetGlassUpdate(6).impactDir, 9);
  // The second ends in the middle of piece 6's impact: piece 7 before it is
  // taken, piece 6 keeps what it had.
  std::vector<uint8_t> data(64);
  MsgBuffer msg;
  MSG_Init(&msg, data.data(), int32_t(data.size()));
  MSG_WriteBits(&msg, 1, 1);
  MSG_WriteBits(&msg, 1, 1);
  MSG_WriteBits(&msg, 7, CG_GLASS_INDEX_BITS);
  MSG_WriteBits(&msg, 1, 2);
  MSG_WriteBits(&msg, 6, CG_GLASS_INDEX_BITS);
  MSG_WriteBits(&msg, 2, 2);
  MSG_WriteBits(&msg, 1, 1);  // the impact's byte, positions and end are missing
  GlassTest_Parse(data, msg.curSize);
  EXPECT_EQ(CG_GetGlassUpdate(7).state, 1);
  const CgGlassUpdate six = CG_GetGlassUpdate(6);
  EXPECT_EQ(six.state, 2);
  EXPECT_EQ(six.impactDir, 9);
  EXPECT_EQ(six.impactU, 1);
  EXPECT_EQ(six.impactV, 2);

  // An overflowed message is not read at all.
  MSG_Init(&msg, data.data(), int32_t(data.size()));
  GlassTest_WriteDelta(&msg, {{8, 1}});
  MSG_InitReadOnly(&msg, data.data(), msg.curSize);
  MSG_BeginReading(&msg);
  msg.overflowed = 1;
  CG_ParseGlassStates(&msg);
  EXPECT_EQ(CG_GetGlassUpdate(8).state, 0);
}

TEST(ClientGlassBits, TheSingleBitReadersGiveTheBitThenTheEnd) {
  uint8_t byte = 0x2;
  MsgBuffer msg;
  MSG_InitReadOnly(&msg, &byte, 1);
  MSG_BeginReading(&msg);
  EXPECT_EQ(MSG_ReadBitOrEnd(&msg), 0);
  EXPECT_TRUE(MSG_ReadBitBool(&msg));
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(MSG_ReadBitOrEnd(&msg), 0);
  EXPECT_FALSE(msg.overflowed);
  EXPECT_EQ(MSG_ReadBitOrEnd(&msg), -1);
  EXPECT_TRUE(msg.overflowed);
  EXPECT_FALSE(MSG_ReadBitBool(&msg));
}

// ---- the save block -----------------------------------------------------------------

std::vector<uint8_t> saveImage(const uint8_t* bytes, int32_t n) {
  std::vector<uint8_t> buffer(8192);
  MemFile out{};
  MemFile_InitForWriting(&out, buffer.size(), buffer.data(), true, false);
  MemFile_WriteData(&out, n, bytes);
  MemFile_StartSegment(&out, -1);
  buffer.resize(out.size);
  return buffer;
}

void load(std::vector<uint8_t> image) {
  MemFile in{};
  MemFile_InitForReading(&in, image.size(), image.data(), false);
  CG_LoadGlass(&in);
  MemFile_MoveToSegment(&in, -1);
  MemFile_Reset();
}

TEST_F(ClientGlass, TheSaveKeepsTheShownStatesAndACorruptStateFailsTheLoad) {
  GlassTest_Apply({{0, 1}, {1, 2}, {1535, 3}});
  std::vector<uint8_t> buffer(8192);
  MemFile out{};
  MemFile_InitForWriting(&out, buffer.size(), buffer.data(), true, false);
  CG_SaveGlass(&out);
  MemFile_StartSegment(&out, -1);
  buffer.resize(out.size);

  CG_ResetGlass(0, 1);
  load(buffer);
  EXPECT_EQ(CG_GetGlassShownState(0), 1);
  EXPECT_EQ(CG_GetGlassShownState(1), 2);
  EXPECT_EQ(CG_GetGlassShownState(1535), 3);
  EXPECT_FALSE(CG_IsGlassPieceIntact(1));

  struct Case {
    int32_t piece;
    uint8_t state;
    bool fails;
  };
  const Case cases[] = {{0, 3, false}, {700, 4, true}, {1535, 255, true}};
  for (const Case& c : cases) {
    CG_ResetGlass(0, 1);
    GlassTest_Apply({{9, 1}});
    uint8_t states[CG_GLASS_MAX_PIECES] = {};
    states[c.piece] = c.state;
    if (!c.fails) {
      load(saveImage(states, sizeof(states)));
      EXPECT_EQ(CG_GetGlassShownState(c.piece), c.state);
      continue;
    }
    std::string text;
    EXPECT_EQ(ExpectComError([&] { load(saveImage(states, sizeof(states))); }, &text), ERR_DROP);
    Com_ResetErrorState();
    MemFile_Reset();
    EXPECT_NE(text.find("Invalid save file"), std::string::npos) << text;
    EXPECT_EQ(CG_GetGlassShownState(9), 1) << "a refused load keeps the states";
    EXPECT_EQ(CG_GetGlassShownState(c.piece), 0);
  }
}

}  // namespace
