// A save of the running test level, with the capture device, through the
// local server's save request and its "loadgame": twenty live effects,
// three playing voices (the level's music, a 3D loop and a 3D one-shot), a
// submix and a shattered pane. Read back over the running client game, and
// then through "loadgame": the effect system's pools are the saved ones
// region by region (definitions by name), the shards lie where they were
// (place, state, fall time and outline, piece for piece), the submix is
// back with its groups, the voices play again at their positions and the
// device hears them again within two periods of the sound frame that
// rebuilt them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cg_level_frames.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_start.h"
#include "client/cl_cinematic.h"
#include "client/cl_connection.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "effects/fx_glass_system.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/glass/fx_glass.h"
#include "game/g_save.h"
#include "platform/shim/audio/audio.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "sound/frontend/snd_alias.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/frontend/snd_music.h"
#include "sound/frontend/snd_save.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/frontend/snd_submix.h"
#include "sound/frontend/snd_voice.h"
#include "sound/frontend/snd_volume.h"
#include "sound/output/snd_output.h"
#include "sound/voice/snd_mix_voices.h"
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

int32_t voiceOf(const SoundAlias* alias) {
  for (int32_t s = 0; s < SND_VOICE_COUNT; ++s)
    if (SND_GetVoice(s)->state != SND_VOICE_FREE && SND_GetVoice(s)->alias == alias) return s;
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

// The effect pools as the save writes them, region by region; an effect's
// definition by its name (the zone that holds it may come back elsewhere),
// the spark fountains and the visibility pointers aside (rebuilt by the
// restore).
struct FxImage {
  std::vector<FxEffect> effects;
  std::vector<std::string> defNames;
  std::vector<std::vector<uint8_t>> regions;
};

template <typename T>
std::vector<uint8_t> bytesOf(const T& region) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&region);
  return std::vector<uint8_t>(b, b + sizeof(region));
}

FxImage fxImage() {
  const FxSystemBuffers* b = FX_GetSystemBuffers(0);
  FxImage image;
  for (const FxEffect& e : b->effects) {
    FxEffect copy = e;
    image.defNames.push_back(copy.def && copy.def->name ? copy.def->name : "");
    copy.def = nullptr;
    image.effects.push_back(copy);
  }
  image.regions = {bytesOf(b->elems),       bytesOf(b->effectRing), bytesOf(b->elemExtraHandles),
                   bytesOf(b->elemNext),    bytesOf(b->elemPrev),   bytesOf(b->trails),
                   bytesOf(b->trailElems),  bytesOf(b->bolts),      bytesOf(b->sparkCloudHistories),
                   bytesOf(b->physicsContacts), bytesOf(b->restartList)};
  return image;
}

void expectSameFxImage(const FxImage& want, const FxImage& got) {
  ASSERT_EQ(got.effects.size(), want.effects.size());
  for (size_t i = 0; i < want.effects.size(); ++i) {
    EXPECT_EQ(std::memcmp(&got.effects[i], &want.effects[i], sizeof(FxEffect)), 0) << "effect " << i;
    EXPECT_EQ(got.defNames[i], want.defNames[i]) << "definition of effect " << i;
  }
  ASSERT_EQ(got.regions.size(), want.regions.size());
  for (size_t r = 0; r < want.regions.size(); ++r) EXPECT_TRUE(got.regions[r] == want.regions[r]) << "region " << r;
}

// The client game's save as the server installs it, with the effect pools
// taken as the client game's restore leaves them, before any frame moves
// an effect on.
FxImage g_restoredFx;
int32_t g_restores = 0;
GClientGameSaveHooks g_saveHooks{};
void saveRestoreAndLook(MemFile* file) {
  CG_SaveRestore(file);
  if (!MemFile_IsWriting(file)) {
    g_restoredFx = fxImage();
    ++g_restores;
  }
}
void installSaveObserver() {
  g_saveHooks = GClientGameSaveHooks{
      .saveEntities = CG_SaveEntities,
      .loadEntities = CG_LoadEntities,
      .saveRestore = saveRestoreAndLook,
      .saveCinematic = R_Cinematic_SaveInfo,
      .loadCinematic = R_Cinematic_LoadInfo,
      .saveGlass = CG_SaveGlass,
      .loadGlass = CG_LoadGlass,
      .saveMech = CG_MechSaveState,
      .loadMech = CG_MechLoadState,
  };
  G_SetClientGameSaveHooks(&g_saveHooks);
}

// One 50-ms frame. The test level leaves the level sounds faded out after
// a load (its scripts never fade them in): the frame raises them. The 3D
// loop is asked for again, as its entity would each frame.
void frame(const SoundAlias* loop, const float* loopAt) {
  if (SND_GetLevelFade()->value < 1.0f) SND_FadeLevelSounds(1.0f, 0);
  if (loop) SND_PlaySoundAliasAtOrigin(loop, SND_ID_WORLD, loopAt, 0, 1, 0);
  ShimClock_AdvanceMs(50);
  Com_Frame();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  SV_WaitServer();
}

bool waitForPeriods(uint32_t periods) {
  const uint32_t start = SND_GetMixPeriodCount();
  for (int i = 0; i < 300; ++i) {
    if (SND_GetMixPeriodCount() - start >= periods) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool audible(const ShimAudioCapturePeriod& p) {
  for (float s : p.samples)
    if (s != 0.0f) return true;
  return false;
}

void expectAt(int32_t slot, const float* at) {
  ASSERT_GE(slot, 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(SND_GetVoice(slot)->origin[i], at[i]) << i;
}

// The restore's frame started the saved 3D loop in the mixer, in one of
// the 3D voices (the loop lives on only while its owner asks for it each
// frame, which no entity of the test level does).
void expectRestarted(size_t startsBefore, const SoundAlias* loop) {
  const std::vector<SndMixVoiceStart> starts = SND_StandInMixVoiceStarts();
  ASSERT_GE(starts.size(), startsBefore);
  int32_t found = 0;
  for (size_t i = startsBefore; i < starts.size(); ++i)
    if (starts[i].alias == loop) {
      ++found;
      EXPECT_GE(starts[i].slot, SND_VOICES_3D_FIRST) << "a 3D voice";
      EXPECT_LT(starts[i].slot, SND_VOICES_STREAM_FIRST) << "a 3D voice";
    }
  EXPECT_EQ(found, 1) << "the saved loop started once";
}

TEST(ClientGameSaveStartup, TheRunningLevelPlaysOnFromItsSaveAfterLoadgame) {
  ShimAudioCaptureScript script = ShimAudioCapture_DefaultScript();
  script.rate = 48000;
  script.channels = 2;
  script.bitsPerSample = 32;
  script.isFloat = true;
  script.logLimit = 100000;
  ShimAudioCapture_Install(script);

  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    installSaveObserver();
    GlassSystem* gs = Glass_GetSystem();
    ASSERT_NE(gs, nullptr);

    // The music in the second slot (both were free), a 3D loop and a 3D
    // one-shot of two seconds, a submix on the first group, and pane 0
    // broken; the shards fall for three seconds.
    const SoundAlias* music = SND_PickSoundAliasByName(TEST_LEVEL_MUSIC, 0);
    const SoundAliasList* loopList = SND_FindLoadedAliasList(TEST_LEVEL_LOOP_3D);
    const SoundAliasList* toneList = SND_FindLoadedAliasList(TEST_LEVEL_TONE_3D_LONG);
    ASSERT_NE(music, nullptr);
    ASSERT_NE(loopList, nullptr);
    ASSERT_NE(toneList, nullptr);
    const SoundAlias* loop = loopList->head;
    const SoundAlias* tone = toneList->head;
    const float loopAt[3] = {-96.0f, 48.0f, 16.0f};
    const float toneAt[3] = {128.0f, 32.0f, 0.0f};
    SND_PlayMusic(0, music, 1.0f, 0, 0, 1);
    ASSERT_EQ(musicSlotOf(music), 1);
    const ScrString duck = ScrString_Intern("test_save_duck", 0);
    const int32_t groups[1] = {0};
    const float levels[1] = {0.5f};
    SND_AddSubmix(duck, 0, 1.0f, 1, groups, levels);
    ASSERT_NO_FATAL_FAILURE(CgTest_ServerBreaksGlass(0));
    for (int32_t i = 0; i < 50; ++i) ASSERT_NO_FATAL_FAILURE(frame(loop, loopAt));
    SND_PlaySoundAliasAtOrigin(tone, SND_ID_WORLD, toneAt, 0, 1, 0);
    // Twenty effects, made by the frame that follows or by the save's flush.
    const FxEffectDef* sprite = FX_Register(TEST_LEVEL_FX_SPRITE);
    ASSERT_NE(sprite, nullptr);
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int32_t i = 0; i < 20; ++i) {
      const float at[3] = {float(i * 8), 64.0f, 16.0f};
      FX_PlayOrientedEffect(0, sprite, CG_CurrentTime(), at, axis);
    }
    for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(frame(loop, loopAt));
    ASSERT_NO_FATAL_FAILURE(expectSubmix(duck));
    ASSERT_EQ(musicSlotOf(music), 1) << "the music plays on by itself";
    ASSERT_NO_FATAL_FAILURE(expectAt(voiceOf(loop), loopAt));
    ASSERT_NO_FATAL_FAILURE(expectAt(voiceOf(tone), toneAt));
    const float toneFraction = SND_GetVoicePlayFraction(voiceOf(tone), false);
    EXPECT_GT(toneFraction, 0.05f) << "the one-shot played for a fifth of a second";

    ASSERT_GE(SV_QueueSaveRequest("cg_save_music_glass", "Client Game", "", 1, 0, true), 0);
    ASSERT_TRUE(SV_ProcessSaveRequests());
    EXPECT_GE(FX_LiveEffectCount(FX_GetSystem(0)), 20) << "the effects live in the save";
    const FxImage savedFx = fxImage();
    const std::vector<SavedPiece> saved = livePieces(gs);
    size_t shards = 0;
    for (const SavedPiece& p : saved) shards += p.state.glassIndex == 0;
    ASSERT_GT(shards, 2u) << "the pane broke";

    // The save's bytes read back over the running client game, before any
    // frame moves an effect or a shard.
    SND_ClearAllSubmixes(0);
    SND_StopMusic(0);
    FX_KillAllEffects(0);
    SaveGameRecord* save = SaveGame_GetCurrent();
    MemFile reading{};
    MemFile_InitForReading(&reading, save->header.bodySize, save->memFile.buffer, save->header.compressed != 0);
    CG_SaveRestore(&reading);
    MemFile_MoveToSegment(&reading, -1);
    expectSameFxImage(savedFx, fxImage());
    expectSamePieces(saved, gs, false);
    EXPECT_LT(voiceOf(tone), 0) << "the load stopped the one-shot";
    const size_t startsBefore = SND_StandInMixVoiceStarts().size();
    ASSERT_NO_FATAL_FAILURE(frame(nullptr, nullptr));
    ASSERT_NO_FATAL_FAILURE(expectRestarted(startsBefore, loop));
    EXPECT_EQ(musicSlotOf(music), 1) << "the music is back in its slot";
    ASSERT_NO_FATAL_FAILURE(expectAt(voiceOf(tone), toneAt));
    expectSubmix(duck);

    // Through "loadgame": the level restarts from the save. The sound
    // frame that rebuilds the voices runs after the load; until then the
    // loop's entity does not ask for it.
    ASSERT_TRUE(SaveGame_Commit());
    const uint32_t restores = SND_GetRestoreCount();
    g_restores = 0;
    const size_t startsAtLoad = SND_StandInMixVoiceStarts().size();
    Cbuf_ExecuteText(0, 0, "loadgame cg_save_music_glass\n");
    uint64_t before = 0;
    for (int32_t i = 0; i < 40 && SND_GetRestoreCount() == restores; ++i) {
      before = ShimAudioCapture_GetStats().writes;
      ASSERT_NO_FATAL_FAILURE(frame(nullptr, nullptr));
    }
    ASSERT_GT(SND_GetRestoreCount(), restores) << "no sound frame rebuilt the saved state";
    EXPECT_STREQ(Com_GetErrorText(), "");
    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    ASSERT_EQ(g_restores, 1) << "the load read the client game's segments once";
    expectSameFxImage(savedFx, g_restoredFx);
    EXPECT_EQ(musicSlotOf(music), 1) << "the music plays again after the load";
    ASSERT_NO_FATAL_FAILURE(expectRestarted(startsAtLoad, loop));
    const int32_t toneSlot = voiceOf(tone);
    ASSERT_NO_FATAL_FAILURE(expectAt(toneSlot, toneAt));
    // Its place is a time, and the engine's threads move the virtual clock
    // by a load-dependent amount between the save, the restore and this
    // read: it plays on, but its exact place is not compared.
    EXPECT_LT(SND_GetVoicePlayFraction(toneSlot, false), 1.0f) << "the one-shot plays on after the load";
    EXPECT_NE(SND_GetFrontEndMixVoice(toneSlot), nullptr);
    expectSubmix(duck);
    gs = Glass_GetSystem();
    ASSERT_NE(gs, nullptr);
    expectSamePieces(saved, gs, true);

    // Within two periods of the frame that rebuilt it, the one-shot's mixer
    // voice hands the mixer its samples, and the device hears them.
    const uint32_t restoredAt = SND_GetMixPeriodCount();
    const SndMixVoice* toneVoice = SND_GetFrontEndMixVoice(toneSlot);
    ASSERT_NE(toneVoice, nullptr);
    uint32_t heardAt = restoredAt + 1000;
    for (int32_t i = 0; i < 2000; ++i) {
      if (toneVoice->audible.load()) {
        heardAt = SND_GetMixPeriodCount();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(heardAt - restoredAt, 2u) << "periods from the restore to the one-shot's first samples";
    ASSERT_TRUE(waitForPeriods(4));
    ASSERT_EQ(ShimAudioCapture_GetStats().opens, 1u) << "the device stayed open through the load";
    bool heard = false;
    for (const ShimAudioCapturePeriod& p : ShimAudioCapture_TakeLog()) heard = heard || (p.index >= before && audible(p));
    EXPECT_TRUE(heard) << "nothing reached the device after the load";
    for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(frame(loop, loopAt));
    ASSERT_NO_FATAL_FAILURE(expectAt(voiceOf(loop), loopAt));
    EXPECT_EQ(musicSlotOf(music), 1);
  });
  ShimAudioCapture_Uninstall();
}

}  // namespace
