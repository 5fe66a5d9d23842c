// A save of the running test level with the level's music playing (a
// streamed voice in the second music slot), a submix set and a shattered
// pane: read back over the running client game, and then through
// "loadgame", the shards lie where they were (place, state, fall time and
// outline, piece for piece), the submix is back with its groups, and the
// music plays again from its slot.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cg_level_frames.h"
#include "cgame/cg_public.h"
#include "cgame/cg_start.h"
#include "client/cl_connection.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "effects/fx_glass_system.h"
#include "effects/glass/fx_glass.h"
#include "game/g_save.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_music.h"
#include "sound/frontend/snd_save.h"
#include "sound/frontend/snd_submix.h"
#include "sound/frontend/snd_voice.h"
#include "sound/snd_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

struct SavedPiece {
  uint32_t slot;
  GlassPiecePlace place;
  GlassPieceState state;
  uint32_t fallTime;
  bool physics;
  std::vector<uint32_t> outline;
};

std::vector<SavedPiece> livePieces(const GlassSystem* gs) {
  std::vector<SavedPiece> out;
  for (uint32_t slot = 0; slot < gs->pieceLimit; ++slot) {
    if (!Glass_IsSlotLive(gs, slot)) continue;
    SavedPiece p{slot, gs->places[slot], gs->states[slot], gs->motions[slot].fallTime,
                 gs->motions[slot].physicsObject != 0, {}};
    if (const uint32_t* o = Glass_PieceOutline(gs, slot)) p.outline.assign(o, o + gs->states[slot].outlineCount);
    out.push_back(std::move(p));
  }
  return out;
}

// Pieces that stay where they are between frames: no body, not falling.
bool resting(const SavedPiece& p) {
  return !p.physics && !(p.state.flags & (GLASS_PIECE_FALLING | GLASS_PIECE_SIMPLE_FALL));
}

// The restore packs the pieces into the first slots in the saved slots'
// order: the live pieces, in order, are the saved ones.
void expectSamePieces(const std::vector<SavedPiece>& saved, const GlassSystem* gs, bool restingOnly) {
  std::vector<SavedPiece> want, got;
  for (const SavedPiece& p : saved)
    if (!restingOnly || resting(p)) want.push_back(p);
  for (const SavedPiece& p : livePieces(gs))
    if (!restingOnly || resting(p)) got.push_back(p);
  ASSERT_GT(want.size(), 0u);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const SavedPiece& w = want[i];
    const SavedPiece& g = got[i];
    EXPECT_EQ(std::memcmp(&g.place, &w.place, sizeof(w.place)), 0) << "place of piece " << i;
    GlassPieceState state = g.state;
    GlassPieceState wanted = w.state;
    // The geometry is compacted: where a block starts may move.
    state.geoDataStart = wanted.geoDataStart = 0;
    EXPECT_EQ(std::memcmp(&state, &wanted, sizeof(state)), 0) << "state of piece " << i;
    EXPECT_EQ(g.fallTime, w.fallTime) << i;
    EXPECT_EQ(g.physics, w.physics) << i;
    EXPECT_EQ(gs->motions[g.slot].hingeJoint, 0u) << "no hinge comes back: " << i;
    EXPECT_EQ(g.outline, w.outline) << "outline of piece " << i;
  }
}

int32_t musicSlotOf(const SoundAlias* alias) {
  for (int32_t s = 0; s < 2; ++s) {
    const int32_t v = SND_GetSlotVoice(s);
    if (v >= 0 && SND_GetVoice(v)->state != SND_VOICE_FREE && SND_GetVoice(v)->alias == alias) return s;
  }
  return -1;
}

void expectSubmix(ScrString name) {
  const SndSubmixSlot* s = SND_GetSubmixSlot(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name, name);
  EXPECT_EQ(s->state, static_cast<uint32_t>(SND_SUBMIX_ACTIVE));
  EXPECT_EQ(s->groups[0].state, static_cast<uint32_t>(SND_SUBMIX_GROUP_SET));
  EXPECT_FLOAT_EQ(s->groups[0].target, 0.5f);
}

TEST(ClientGameSaveStartup, MusicSubmixAndShatteredPaneComeBackFromTheSave) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    GlassSystem* gs = Glass_GetSystem();
    ASSERT_NE(gs, nullptr);

    // The music in the second slot (both were free), a submix on the
    // first group, and pane 0 broken; the shards fall for three seconds.
    const SoundAlias* music = SND_PickSoundAliasByName(TEST_LEVEL_MUSIC, 0);
    ASSERT_NE(music, nullptr);
    SND_PlayMusic(0, music, 1.0f, 0, 0, 1);
    ASSERT_EQ(musicSlotOf(music), 1);
    const ScrString duck = ScrString_Intern("test_save_duck", 0);
    const int32_t groups[1] = {0};
    const float levels[1] = {0.5f};
    SND_AddSubmix(duck, 0, 1.0f, 1, groups, levels);
    ASSERT_NO_FATAL_FAILURE(CgTest_ServerBreaksGlass(0));
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(60));
    ASSERT_NO_FATAL_FAILURE(expectSubmix(duck));
    ASSERT_EQ(musicSlotOf(music), 1) << "the music plays on by itself";

    ASSERT_GE(SV_QueueSaveRequest("cg_save_music_glass", "Client Game", "", 1, 0, true), 0);
    ASSERT_TRUE(SV_ProcessSaveRequests());
    const std::vector<SavedPiece> saved = livePieces(gs);
    size_t shards = 0;
    for (const SavedPiece& p : saved) shards += p.state.glassIndex == 0;
    ASSERT_GT(shards, 2u) << "the pane broke";

    // The save's bytes read back over the running client game, before any
    // frame moves a shard.
    SND_ClearAllSubmixes(0);
    SND_StopMusic(0);
    SaveGameRecord* save = SaveGame_GetCurrent();
    MemFile reading{};
    MemFile_InitForReading(&reading, save->header.bodySize, save->memFile.buffer, save->header.compressed != 0);
    CG_SaveRestore(&reading);
    MemFile_MoveToSegment(&reading, -1);
    expectSamePieces(saved, gs, false);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    EXPECT_EQ(musicSlotOf(music), 1) << "the music is back in its slot";
    expectSubmix(duck);

    // Through "loadgame": the level restarts from the save.
    ASSERT_TRUE(SaveGame_Commit());
    Cbuf_ExecuteText(0, 0, "loadgame cg_save_music_glass\n");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));
    EXPECT_STREQ(Com_GetErrorText(), "");
    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    gs = Glass_GetSystem();
    ASSERT_NE(gs, nullptr);
    expectSamePieces(saved, gs, true);
    EXPECT_EQ(musicSlotOf(music), 1) << "the music plays again after the load";
    expectSubmix(duck);
  });
}

}  // namespace
