// Snapshots for the local client: the message's bytes and their parse, the
// entity list and the copies, the FX list, and the positional sound
// emitters (the builtin that registers them and their culling).
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "cgame/cg_glass.h"
#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_glass.h"
#include "core/math/math_pack.h"
#include "database/records/db_records.h"
#include "game/g_public.h"
#include "game/g_snapshot.h"
#include "game/g_snapshot_standin.h"
#include "net/net_msg.h"
#include "script/scr_vm_test.h"
#include "server/sv_client.h"
#include "server/sv_client_controls.h"
#include "server/sv_commands.h"
#include "server/sv_configstrings.h"
#include "server/sv_snapshot.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"
#include "support/expect_error.h"
#include "sound/snd_test_requests.h"

namespace {

constexpr int32_t SERVER_STATE_GAME = 2;

class SvSnapshotTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    G_InitEntities();
    SV_StandInResetClients();
    SV_StandInSetServerState(SERVER_STATE_GAME);
    SV_GetClient(0)->state = SV_CLIENT_ACTIVE;
    G_StandInResetSnapshotServices();
    CG_ShutdownGlass(0);
    CG_ClearServerCommandState();
    CG_StandInClearExecutedServerCommands();
    CL_StandInResetParser();
    CL_StandInResetServerData();
    SndTest_ClearAliasLists();
    SV_ClearCulledSounds();
    SV_SetSnapshotSequence(1);
    player = G_InitEntity(0);
    player->client = &playerClient;
    playerClient = GameClient{};
  }
  void TearDown() override {
    G_SetServerHooks(nullptr);
    if (SV_ConfigstringsActive()) SV_ClearConfigstrings();
    SV_ClearCulledSounds();
    SndTest_ClearAliasLists();
    G_StandInResetSnapshotServices();
    SV_StandInResetClients();
    G_InitEntities();
    ScrVmTest::TearDown();
  }
  // The game's sound alias indexes live in the server's configstrings.
  static void useGameConfigstrings() {
    SV_InitConfigstrings();
    GServerHooks hooks{};
    hooks.setConfigstring = SV_SetConfigstring;
    hooks.getConfigstring = SV_GetConfigstring;
    G_SetServerHooks(&hooks);
  }
  static GameEntity* linked(uint32_t number) {
    GameEntity* ent = G_InitEntity(number);
    ent->linkFlags |= ENT_LINKED;
    ent->s.eType = 5;
    ent->s.pos.trBase[0] = float(number);
    return ent;
  }
  static std::vector<int16_t> entityList() {
    std::vector<int16_t> out(SV_MAX_SNAPSHOT_ENTITIES);
    out.resize(size_t(SV_GetSnapshotEntityList(out.data())));
    return out;
  }
  static std::vector<int16_t> soundList() {
    std::vector<int16_t> out(SV_MAX_CULLED_SOUNDS);
    out.resize(size_t(SV_GetSnapshotSoundList(out.data())));
    return out;
  }
  // The snapshot item as SV_BuildClientSnapshot writes it, end byte included.
  static std::vector<uint8_t> messageBytes() {
    uint8_t data[SV_SNAPSHOT_MESSAGE_BYTES];
    MsgBuffer msg;
    MSG_Init(&msg, data, sizeof(data));
    SV_BuildSnapshotEntityList();
    SV_WriteSnapshot(&msg);
    MSG_WriteByte(&msg, SVC_END);
    EXPECT_FALSE(msg.overflowed);
    return std::vector<uint8_t>(data, data + msg.curSize);
  }
  static void parse(std::vector<uint8_t> bytes, uint32_t sequence = 7) {
    MsgBuffer msg;
    MSG_Init(&msg, bytes.data(), int32_t(bytes.size()));
    msg.curSize = int32_t(bytes.size());
    CL_ReceiveServerMessage(&msg, sequence);
  }
  const SoundAliasList* alias(const char* name, uint32_t flags, float minDistance, float maxDistance) {
    const SoundAliasList* list = SndTest_AddAliasList(name);
    SndTest_SetAliasDistances(list, flags, minDistance, maxDistance);
    return list;
  }
  static BuiltinResult addSound(std::initializer_list<BuiltinArg> args) {
    return BuiltinCall(SV_ADD_CULLED_SOUND_BUILTIN_ID, args);
  }

  GameEntity* player = nullptr;
  GameClient playerClient{};
};

// A level of eight panes along x, 100 units apart.
struct EightPanes {
  uint8_t origins[8 * 12]{};
  GlassMapData data{};
  GlassMap map{};
  EightPanes() {
    for (int32_t i = 0; i < 8; ++i) {
      const float o[3] = {100.0f * float(i), 0.0f, 50.0f};
      std::memcpy(origins + 12 * i, o, sizeof(o));
    }
    data.pieces = origins;
    data.pieceCount = 8;
    map.name = "mp_eight";
    map.data = &data;
    Glass_InitLevel(&map);
  }
  ~EightPanes() { Glass_ShutdownLevel(); }
};

TEST_F(SvSnapshotTest, TheMessageIsCommandTimeFlagsGlassBitsAndEnd) {
  G_SetTime(0x01020304);
  // Without glass changes the glass byte holds the present bit 0.
  EXPECT_EQ(messageBytes(), (std::vector<uint8_t>{0, 0x04, 0x03, 0x02, 0x01, 0, 0, 1}));
  // Pane 5 broken this frame: present, delta form, index 5 (11 bits),
  // state 2 (2), no impact (1), the end marker 1536 (11), first bit lowest;
  // the end byte follows in a byte of its own.
  EightPanes panes;
  G_StandInSetPreviousTime(0x01020304 - 50);
  ASSERT_TRUE(Glass_DestroyPiece(5, nullptr));
  const uint32_t bits = 1u | 1u << 1 | 5u << 2 | 2u << 13 | 0u << 15 | 1536u << 16;
  EXPECT_EQ(messageBytes(), (std::vector<uint8_t>{0, 0x04, 0x03, 0x02, 0x01, 0, uint8_t(bits), uint8_t(bits >> 8),
                                                  uint8_t(bits >> 16), uint8_t(bits >> 24), 1}));
}

TEST_F(SvSnapshotTest, TheClientParsesEachSnapshotWithItsSequence) {
  EightPanes panes;
  G_SetTime(1000);
  G_StandInSetPreviousTime(950);
  // Pane 5 cracked in this frame, pane 2 broken by a hit from -y.
  ASSERT_TRUE(Glass_DamagePiece(5, Glass_GetDamagedThreshold(), nullptr, nullptr));
  const float hit[3] = {200.0f + 1.0f, 0.0f, 50.0f + 3.0f * CG_GLASS_IMPACT_UNIT};
  const float from[3] = {0.0f, 1.0f, 0.0f};
  ASSERT_TRUE(Glass_DamagePiece(2, Glass_GetDestroyedThreshold(), hit, from));
  SV_SendClientSnapshots();
  EXPECT_EQ(CG_GetGlassUpdate(5).state, CG_GLASS_CRACKED) << "the client read the glass states";
  const CgGlassUpdate broken = CG_GetGlassUpdate(2);
  EXPECT_EQ(broken.state, CG_GLASS_SHATTERED);
  EXPECT_EQ(broken.impactDir, DirToNormalIndex(from));
  // The point's place on the pane: along its rows 1 and 2 (the world's y
  // and z) from its centre, in the reader's units.
  EXPECT_EQ(broken.impactU, 32);
  EXPECT_EQ(broken.impactV, 35);
  G_SetTime(1050);
  G_StandInSetPreviousTime(1000);
  SV_SendClientSnapshots();
  EXPECT_EQ(CL_StandInGetSnapshotsParsed(), 2);
  const ClientSnapshotRecord last = CL_StandInGetLastSnapshot();
  EXPECT_EQ(last.serverTime, 1050);
  EXPECT_EQ(last.flags, 0) << "the flags byte is 0 in every snapshot";
  EXPECT_EQ(last.sequence, 2u);
  EXPECT_EQ(SV_GetSnapshotSequence(), 3u);
}

// Which snapshots tell of a change: the first built after it, whenever it
// was made, and every client's of that frame; a change lost from the ring
// before any snapshot told of it makes the next one list every pane.
TEST_F(SvSnapshotTest, AGlassChangeGoesOutOnceFromTheFirstSnapshotAfterIt) {
  EightPanes panes;
  G_SetTime(1000);
  G_StandInSetPreviousTime(950);
  auto glassBits = [] {
    uint8_t data[64];
    MsgBuffer msg;
    MSG_Init(&msg, data, sizeof(data));
    G_WriteGlassChanges(&msg, G_GetPreviousTime());
    return std::vector<uint8_t>(data, data + msg.curSize);
  };
  const std::vector<uint8_t> none{0};
  EXPECT_EQ(glassBits(), none);
  // Made between frames: its time is the last frame's, yet it goes out in
  // the next frame's snapshots.
  ASSERT_TRUE(Glass_DeletePiece(3));
  G_SetTime(1050);
  G_StandInSetPreviousTime(1000);
  const std::vector<uint8_t> first = glassBits();
  EXPECT_NE(first, none);
  EXPECT_EQ(glassBits(), first) << "another client's snapshot of the same frame";
  G_SetTime(1100);
  G_StandInSetPreviousTime(1050);
  EXPECT_EQ(glassBits(), none) << "told once";
  // More changes than the ring keeps, none told: the full form.
  for (int32_t i = 0; i < GLASS_MAX_STATE_CHANGES + 1; ++i) Glass_ApplyStateChange(i % 8, 0, nullptr, nullptr);
  const std::vector<uint8_t> full = glassBits();
  ASSERT_GE(full.size(), 2u);
  EXPECT_EQ(full[0] & 3, 1) << "present, not the delta form";
  EXPECT_EQ(((full[0] >> 2) | (full[1] << 6)) & 0x7ff, 8) << "every pane's state";
}

TEST_F(SvSnapshotTest, TheParserRefusesWhatIsNotASnapshotMessage) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* error;  // null: parses
  };
  const Case cases[] = {
      {{1}, nullptr},
      // Two snapshots: the second one's glass bit shares the first one's
      // glass byte, as the bit stream lays bits out.
      {{0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, nullptr},
      {{2}, "\x1f" "CL_ParseServerMessage: Illegible server message 2\n"},
      {{0, 1, 0, 0, 0, 0, 0, 255}, "\x1f" "CL_ParseServerMessage: Illegible server message 255\n"},
      {{}, "\x1f" "CL_ParseServerMessage: read past end of server message"},
      {{0, 1, 0}, "\x1f" "CL_ParseServerMessage: read past end of server message"},
      {{0, 1, 0, 0, 0, 0}, "\x1f" "CL_ParseServerMessage: read past end of server message"},
  };
  for (const Case& c : cases) {
    CL_StandInResetParser();
    if (!c.error) {
      parse(c.bytes);
      continue;
    }
    std::string text;
    EXPECT_EQ(ExpectComError([&] { parse(c.bytes); }, &text), 1) << c.error;
    EXPECT_EQ(text, c.error);
  }
  CL_StandInResetParser();
  parse({0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, 9);
  EXPECT_EQ(CL_StandInGetSnapshotsParsed(), 2);
  EXPECT_EQ(CL_StandInGetLastSnapshot().serverTime, 2);
  EXPECT_EQ(CL_StandInGetLastSnapshot().sequence, 9u);
}

TEST_F(SvSnapshotTest, ThePlayerIsAbsentFromTheListButPresentInTheCopies) {
  player->linkFlags |= ENT_LINKED;
  player->s.eType = ET_PLAYER;
  player->s.pos.trBase[2] = 64.0f;
  playerClient.ps.origin[0] = 123.0f;
  playerClient.ps.commandTime = 4567;
  linked(3);
  GameEntity* hidden = linked(4);
  hidden->svFlags |= SVF_NOCLIENT;
  G_InitEntity(5);  // in use but not linked
  SV_BuildClientSnapshot();
  EXPECT_EQ(entityList(), (std::vector<int16_t>{3}));
  EXPECT_EQ(SV_GetSnapshotEntityState(0)->eType, ET_PLAYER);
  EXPECT_FLOAT_EQ(SV_GetSnapshotEntityState(0)->pos.trBase[2], 64.0f);
  EXPECT_FLOAT_EQ(SV_GetSnapshotEntityState(3)->pos.trBase[0], 3.0f);
  EXPECT_EQ(SV_GetSnapshotEntityState(4)->eType, 0) << "not copied";
  const GameClient* taken = CL_StandInGetPlayerState(0);
  EXPECT_FLOAT_EQ(taken->ps.origin[0], 123.0f);
  EXPECT_EQ(taken->ps.commandTime, 4567);
  // Without an active local client the player's entity is an entity like others.
  SV_StandInSetLocalClientCount(0);
  SV_BuildClientSnapshot();
  EXPECT_EQ(entityList(), (std::vector<int16_t>{0, 3}));
}

// The game moves an entity through its own type and trajectories; what is
// sent is the state those were carried into before the snapshot, but a
// player's state is the client's to make and stays as it was.
TEST_F(SvSnapshotTest, TheSentStateCarriesTheTypeAndTrajectoriesTheGameMoved) {
  player->linkFlags |= ENT_LINKED;
  player->s.pos.trBase[2] = 64.0f;
  player->pos.trBase[2] = 1.0f;
  GameEntity* mover = G_InitEntity(7);
  mover->linkFlags |= ENT_LINKED;
  mover->eType = ET_SCRIPTMOVER;
  mover->pos.trType = TR_LINEAR_STOP;
  mover->pos.trTime = 1000;
  mover->pos.trDuration = 500;
  mover->pos.trBase[0] = 10.0f;
  mover->pos.trDelta[0] = 80.0f;
  mover->apos.trBase[1] = 90.0f;
  G_SetTime(1000);
  SV_SendClientSnapshots();
  const EntityState* sent = SV_GetSnapshotEntityState(7);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->eType, ET_SCRIPTMOVER);
  EXPECT_EQ(sent->number, 7);
  EXPECT_EQ(sent->pos.trType, uint32_t(TR_LINEAR_STOP));
  EXPECT_EQ(sent->pos.trTime, 1000);
  EXPECT_EQ(sent->pos.trDuration, 500);
  EXPECT_FLOAT_EQ(sent->pos.trBase[0], 10.0f);
  EXPECT_FLOAT_EQ(sent->pos.trDelta[0], 80.0f);
  EXPECT_FLOAT_EQ(sent->apos.trBase[1], 90.0f);
  // The mover stops; the next snapshot tells it.
  mover->pos.trType = TR_STATIONARY;
  mover->pos.trBase[0] = 50.0f;
  std::memset(mover->pos.trDelta, 0, sizeof(mover->pos.trDelta));
  G_SetTime(1050);
  SV_SendClientSnapshots();
  sent = SV_GetSnapshotEntityState(7);
  EXPECT_EQ(sent->pos.trType, uint32_t(TR_STATIONARY));
  EXPECT_FLOAT_EQ(sent->pos.trBase[0], 50.0f);
  EXPECT_FLOAT_EQ(sent->pos.trDelta[0], 0.0f);
  EXPECT_FLOAT_EQ(SV_GetSnapshotEntityState(0)->pos.trBase[2], 64.0f) << "the player's state untouched";
}

TEST_F(SvSnapshotTest, AllEntitiesLinkedFillTheListInNumberOrderUpToItsLimit) {
  SV_StandInSetLocalClientCount(0);
  for (uint32_t n = 0; n < MAX_GENTITIES; ++n) linked(n);
  SV_BuildClientSnapshot();
  const std::vector<int16_t> list = entityList();
  // The walk covers the game's entity count, which stops short of the
  // world's and the none record; the list's limit still holds.
  ASSERT_EQ(list.size(), size_t(std::min<uint32_t>(G_GetEntityCount(), SV_MAX_SNAPSHOT_ENTITIES)));
  ASSERT_LE(list.size(), size_t(SV_MAX_SNAPSHOT_ENTITIES));
  for (size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i], int16_t(i));
  const int16_t last = list.back();
  EXPECT_FLOAT_EQ(SV_GetSnapshotEntityState(last)->pos.trBase[0], float(last));
  // A dead server lists nothing.
  SV_StandInSetServerState(0);
  SV_BuildClientSnapshot();
  EXPECT_TRUE(entityList().empty());
}

TEST_F(SvSnapshotTest, FxEntitiesInUseAreListedAndCopied) {
  G_StandInGetFxEntity(2)->inUse = 1;
  G_StandInGetFxEntity(2)->effectIndex = 17;
  G_StandInGetFxEntity(1023)->inUse = 1;
  G_StandInGetScriptableState()[10] = 0xAB;
  SV_BuildClientSnapshot();
  std::vector<int16_t> fx(SV_MAX_SNAPSHOT_FX);
  fx.resize(size_t(SV_GetSnapshotFxList(fx.data())));
  EXPECT_EQ(fx, (std::vector<int16_t>{2, 1023}));
  EXPECT_EQ(SV_GetSnapshotFxEntity(2)->effectIndex, 17);
  EXPECT_EQ(static_cast<const uint8_t*>(SV_GetSnapshotScriptableState())[10], 0xAB);
  EXPECT_EQ(SV_GetSnapshotFxEntity(1024), nullptr);
}

TEST_F(SvSnapshotTest, ConfigstringChangesReachTheClientWithTheNextSnapshot) {
  SV_InitConfigstrings();
  SV_SetConfigstring(700, "the_value");
  SV_SendClientSnapshots();
  CG_ExecuteNewServerCommands(0);
  EXPECT_STREQ(CG_GetConfigString(700), "the_value");
  EXPECT_EQ(CG_StandInExecutedServerCommands(), (std::vector<std::string>{"cs 700 the_value"}));
  SV_ClearConfigstrings();
}

// ---- emitters --------------------------------------------------------------

TEST_F(SvSnapshotTest, TheAliasFlagsGiveTheNearAndFarDistances) {
  G_StandInSetLevelSpawning(true);
  useGameConfigstrings();
  GScr_RegisterBuiltinFunctions();
  SV_InstallSnapshotBuiltins();
  struct Case {
    const char* name;
    uint32_t flags;
    float nearSq;
    float farSq;  // INFINITY: heard at any distance
  };
  const Case cases[] = {
      {"plain", 0x1, 0.0f, 400.0f * 400.0f},
      {"near", 0x41, 100.0f * 100.0f, 400.0f * 400.0f},
      {"anywhere", 0x81, 0.0f, INFINITY},
      {"near_wins", 0xC1, 100.0f * 100.0f, 400.0f * 400.0f},
  };
  for (const Case& c : cases) {
    alias(c.name, c.flags, 100.0f, 400.0f);
    const BuiltinResult r = addSound({BuiltinArg::String(c.name), BuiltinArg::Vector(1, 2, 3)});
    ASSERT_FALSE(r.scriptError) << c.name;
    const ServerCulledSound* e = SV_GetCulledSound(SV_GetCulledSoundCount() - 1);
    EXPECT_FLOAT_EQ(e->nearDistSq, c.nearSq) << c.name;
    if (std::isinf(c.farSq))
      EXPECT_TRUE(std::isinf(e->farDistSq) || e->farDistSq >= 1e30f) << c.name;
    else
      EXPECT_FLOAT_EQ(e->farDistSq, c.farSq) << c.name;
    EXPECT_FLOAT_EQ(e->origin[2], 3.0f);
    EXPECT_FLOAT_EQ(e->origin2[0], 0.0f) << "no second vector";
  }
  EXPECT_EQ(SV_GetCulledSound(0)->aliasIndex, SV_GetCulledSound(0)->aliasIndex);
  EXPECT_NE(SV_GetCulledSound(0)->aliasIndex, SV_GetCulledSound(1)->aliasIndex) << "each alias its own index";
  // A second vector, and a fourth argument accepted and ignored.
  ASSERT_FALSE(addSound({BuiltinArg::String("plain"), BuiltinArg::Vector(0, 0, 0), BuiltinArg::Vector(7, 8, 9),
                         BuiltinArg::Int(5)})
                   .scriptError);
  EXPECT_FLOAT_EQ(SV_GetCulledSound(4)->origin2[1], 8.0f);
  GScr_SetServerBuiltins(nullptr);
}

TEST_F(SvSnapshotTest, EmittersAreCulledByTheListenersDistance) {
  G_StandInSetLevelSpawning(true);
  useGameConfigstrings();
  GScr_RegisterBuiltinFunctions();
  SV_InstallSnapshotBuiltins();
  alias("near_one", 0x1, 0.0f, 100.0f);
  alias("everywhere", 0x81, 0.0f, 100.0f);
  ASSERT_FALSE(addSound({BuiltinArg::String("near_one"), BuiltinArg::Vector(50, 0, 60)}).scriptError);
  ASSERT_FALSE(addSound({BuiltinArg::String("everywhere"), BuiltinArg::Vector(5000, 0, 0)}).scriptError);
  ASSERT_FALSE(addSound({BuiltinArg::String("near_one"), BuiltinArg::Vector(500, 0, 0)}).scriptError);
  // The player hears from its eye: origin plus view height.
  playerClient.ps.viewHeightCurrent = 60.0f;
  SV_BuildClientSnapshot();
  EXPECT_EQ(soundList(), (std::vector<int16_t>{0, 1}));
  EXPECT_FLOAT_EQ(SV_GetSnapshotSound(0)->origin[0], 50.0f);
  // No active player: only what is heard at any distance.
  SV_GetClient(0)->state = SV_CLIENT_FREE;
  SV_BuildClientSnapshot();
  EXPECT_EQ(soundList(), (std::vector<int16_t>{1}));
  GScr_SetServerBuiltins(nullptr);
}

TEST_F(SvSnapshotTest, TheBuiltinRefusesMisuseWithAScriptError) {
  GScr_RegisterBuiltinFunctions();
  SV_InstallSnapshotBuiltins();
  alias("good", 0x1, 0.0f, 100.0f);
  alias("not_an_emitter", 0x80, 0.0f, 100.0f);
  const BuiltinArg name = BuiltinArg::String("good");
  const BuiltinArg at = BuiltinArg::Vector(0, 0, 0);
  EXPECT_TRUE(addSound({name, at}).scriptError) << "outside the level's spawn";
  G_StandInSetLevelSpawning(true);
  useGameConfigstrings();
  EXPECT_TRUE(addSound({name}).scriptError);
  EXPECT_TRUE(addSound({name, at, at, at, at}).scriptError);
  EXPECT_TRUE(addSound({BuiltinArg::String("missing"), at}).scriptError);
  EXPECT_TRUE(addSound({BuiltinArg::String("not_an_emitter"), at}).scriptError);
  EXPECT_EQ(SV_GetCulledSoundCount(), 0);
  for (int32_t i = 0; i < SV_MAX_CULLED_SOUNDS; ++i) ASSERT_FALSE(addSound({name, at}).scriptError) << i;
  EXPECT_TRUE(addSound({name, at}).scriptError) << "1024 registered";
  EXPECT_EQ(SV_GetCulledSoundCount(), SV_MAX_CULLED_SOUNDS);
  SV_ClearCulledSounds();
  EXPECT_EQ(SV_GetCulledSoundCount(), 0);
  GScr_SetServerBuiltins(nullptr);
  EXPECT_TRUE(addSound({name, at}).scriptError) << "without the server's row the row is not built";
}

}  // namespace
