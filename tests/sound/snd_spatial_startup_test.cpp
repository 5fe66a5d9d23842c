// The voice update through the engine's real start-up: on the test level
// the sound frame of each main-loop pass follows the player's view as the
// listener; "test_beep3d" 200 units to the player's right is loudest on the
// right, falls off linearly to its maximum distance (it has no falloff
// curve), and behind the level's wall its occlusion rises to full within
// the occlusion delay and lerp time.
#include <gtest/gtest.h>

#include "platform/win/sys_threads.h"

#include <cmath>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_asset_types.h"
#include "database/db_lookup.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/snd_public.h"
#include "test_level_content.h"

namespace {

void frames(int count, int32_t ms = 50) {
  for (int i = 0; i < count; ++i) {
    ShimClock_AdvanceMs(ms);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

TEST(SoundSpatialStartup, TheTestLevelsListenerHearsABeepOnTheRightAndBehindTheWall) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // The code zone's doppler preset carries the doppler settings' defaults.
    ASSERT_TRUE(DB_AssetExists(ASSET_TYPE_DOPPLERPRESET, "default"));
    const auto* preset =
        static_cast<const DopplerPreset*>(DB_FindAssetHeader(ASSET_TYPE_DOPPLERPRESET, "default", false).data);
    ASSERT_NE(preset, nullptr);
    EXPECT_FLOAT_EQ(preset->speedOfSound, Dvar_GetFloatByName("snd_dopplerBaseSpeedOfSound"));
    EXPECT_FLOAT_EQ(preset->smoothing, 6.0f);

    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    frames(5);
    ASSERT_TRUE(SND_AnyListenerActive()) << "the sound frame follows the player's view";
    const SndListener* l = SND_GetListener();
    EXPECT_NEAR(l->origin[0], 0.0f, 1.0f);
    EXPECT_NEAR(l->origin[1], 0.0f, 1.0f);
    EXPECT_NEAR(l->axis[0][0], 1.0f, 1e-3f) << "facing +x";

    // A level's scripts fade its sounds in once it runs; the test level's
    // do not, so the test does.
    EXPECT_FLOAT_EQ(SND_GetLevelFade()->value, 0.0f) << "the map's load faded the level out";
    SND_FadeLevelSounds(1.0f, 0);
    // 200 units to the right (-y), level with the eye, on the world entity.
    Dvar_SetBoolByName("snd_useOldPanning", true);
    const SoundAlias* beep = SND_PickSoundAliasByName(TEST_LEVEL_BEEP_3D, 0);
    ASSERT_NE(beep, nullptr);
    // The mixer plays the 100-ms sound in real time while the frames here
    // advance a virtual clock: the mix thread is held at the cinematic
    // tracks' lock (it takes it once per period) so that the sound lasts
    // through the frames below.
    CriticalSectionScope holdMixer(CRITSECT_SOUND_CINEMATIC_AUDIO);
    const float right[3] = {l->origin[0], l->origin[1] - 200.0f, l->origin[2]};
    int32_t slot = -1;
    SndPlayRequest r{};
    r.alias = r.alias2 = beep;
    r.volumeScale = r.pitchScale = r.timescaleScale = 1.0f;
    r.entityNum = SND_ID_WORLD;
    r.updateFlags = SND_UPDATE_VOLUME;
    for (int i = 0; i < 3; ++i) r.origin[i] = right[i];
    const int32_t handle = SND_PlaySoundAliasRequest(&r, &slot, 0, 0);
    ASSERT_GT(handle, 0);
    ASSERT_GE(slot, SND_VOICES_3D_FIRST);
    SND_UpdateNewVoices();
    SoundVoice* v = SND_GetVoice(slot);
    ASSERT_TRUE(SND_MixVoiceHasParams(slot));
    frames(1, 10);
    ASSERT_FALSE(SND_IsVoiceFree(slot)) << "100 ms long: still playing";
    const SndMixVoiceParams* p = SND_GetVoiceMixParams(slot);
    // The output is two channels: the right one takes front and surround
    // right, the left one nothing.
    EXPECT_GT(p->dryGains[1], 0.0f);
    EXPECT_FLOAT_EQ(p->dryGains[0], 0.0f);
    // Linear falloff to the alias's 2000 units (the listener's own height
    // sets the distance).
    const float d = std::sqrt(SND_DistanceSqToListener(v->origin));
    EXPECT_NEAR(d, 200.0f, 1.0f);
    EXPECT_NEAR(v->falloff, 1.0f - d / beep->distMax, 1e-4f);
    EXPECT_FLOAT_EQ(SND_GetVoiceOcclusion(slot), 0.0f);

    // Behind the wall at y = -512: the next trace occludes it and the
    // occlusion reaches 1 within the delay and the lerp time.
    for (int i = 0; i < 3; ++i) v->entityOffset[i] = right[i];
    v->entityOffset[1] = l->origin[1] - 700.0f;
    const int32_t delay = Dvar_GetIntByName("snd_occlusionDelay");
    const int32_t lerp = Dvar_GetIntByName("snd_occlusionLerpTime");
    float previous = 0.0f;
    bool rose = false;
    // Frames of 10 ms; a frame that traces again holds the fade.
    for (int32_t ms = 0; ms <= delay + lerp + 100; ms += 10) {
      frames(1, 10);
      if (SND_IsVoiceFree(slot)) break;
      const float o = SND_GetVoiceOcclusion(slot);
      EXPECT_GE(o, previous);
      rose |= o > 0.0f && o < 1.0f;
      previous = o;
    }
    EXPECT_TRUE(rose) << "the occlusion fades in";
    EXPECT_FLOAT_EQ(previous, 1.0f);
    EXPECT_FLOAT_EQ(p->eq.stageWeight[0], 1.0f) << "the mixer takes the occlusion in its occlusion stage";
    EXPECT_NEAR(v->falloff, 1.0f - 700.0f / beep->distMax, 1e-3f);
  });
}

}  // namespace
