// Virtual voices: which sounds may go virtual, the move into a virtual slot
// when the 3D voices are full, and the revival into a real voice.
#include <gtest/gtest.h>

#include <cstring>

#include "core/dvars/dvar.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "snd_test_aliases.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/frontend/snd_virtual.h"
#include "sound/frontend/snd_voice.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"

namespace {

// The listener sits at the world origin with identity axes and no velocity, so a sound's origin is
// also its offset from the listener: the point {10, 0, 0} used by play() is 10 units away. Every
// output is written on each call.
bool listenerView(int32_t, float* origin, float (*axis)[3], float* velocity) {
  for (int i = 0; i < 3; ++i) {
    origin[i] = 0.0f;
    velocity[i] = 0.0f;
    for (int j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
  }
  return true;
}

// The alias's sound lasts ms; it is heard at full level wherever it is
// (no smart-pan cut), so voices compete by priority and volume.
void setLengthMs(SoundAlias* alias, uint32_t ms) {
  alias->smartpanAttenuation3d = 1.0f;
  // The info is copied out of the raw sound bytes, changed and copied back with memcpy, so nothing
  // is assumed about the alignment of those bytes. The write goes to the loaded sound itself, so
  // an alias that shares this sound file gets the new length too.
  uint8_t* loaded = reinterpret_cast<uint8_t*>(alias->soundFile->loadedSound);
  SndSoundInfo info;
  std::memcpy(&info, loaded + LOADED_SOUND_INFO_OFFSET, sizeof(info));
  // 48 frames stand for one millisecond: 1000 ms becomes 48,000 frames.
  info.frames = 48 * ms;
  std::memcpy(loaded + LOADED_SOUND_INFO_OFFSET, &info, sizeof(info));
}

// The assertion returns from this helper only. An unknown name fails the test and skips the set,
// but the calling test runs on with the old value.
void setDvar(const char* name, const char* value) {
  dvar* d = Dvar_FindVar(name);
  ASSERT_NE(d, nullptr) << name;
  Dvar_SetFromStringByName(name, value);
}

// Each test drives a freshly started sound system by hand: play() asks for a sound, frame() moves
// time and runs one update, and slotOf() tells by handle where the sound now lives. Comparing that
// slot with SND_VOICES_VIRTUAL_FIRST is how the tests tell a real voice from a virtual one.
class SoundVirtual : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // Under the virtual clock time passes by the steps given to frame(), so an age of 50 or 70 ms
    // does not depend on how fast the machine runs.
    ShimClock_InstallVirtual(1000);
  }
  static void TearDownTestSuite() { ShimClock_UninstallVirtual(); }
  void SetUp() override {
    SndClientGameHooks hooks{};
    hooks.listenerView = listenerView;
    SND_SetClientGameHooks(&hooks);
    SND_StartForTest();
    SND_RegisterVirtualVoiceDvars();
    // Tests change these dvars and do not put them back, for example a minimum priority of 5 or
    // revival off. The reset gives the next test its starting values, and it follows the
    // registration because the dvars are looked up by name.
    for (const char* name : {"snd_virtualMinPri", "snd_virtualMinDur", "snd_virtualReviveVoices",
                             "snd_virtualWaitToReviveTime", "snd_virtualMinTimeLeftToRevive"})
      Dvar_Reset(Dvar_FindVar(name), DVAR_SOURCE_CODE);
    SND_LoadVolModGroupTable("default,1\n", "test");
    // Mixer starts recorded by an earlier test would otherwise count in this one.
    SND_StandInClearMixVoices();
    // The voices compete by level alone, not by a bus limit.
    if (DspBus* bus = SND_GetDspBus(0)) bus->voiceLimit = SND_VOICE_COUNT;
    frame(10);  // the listener follows the view
  }
  void TearDown() override {
    // The sound system goes down first, so the listener hook is not taken from under it while it
    // runs.
    SND_Shutdown();
    SND_SetClientGameHooks(nullptr);
    SND_StandInClearMixVoices();
  }
  static void frame(int32_t ms) {
    // The clock moves before the update, so the update sees the new time. A call such as
    // frame(520) is a single update with one large step.
    ShimClock_AdvanceMs(ms);
    SND_Update();
  }
  static int32_t play(const SoundAlias* a) {
    // All sounds played here share one entity and one point, so distance does not favour any of
    // them.
    const float origin[3] = {10.0f, 0.0f, 0.0f};
    return SND_PlaySoundAliasAtOrigin(a, 1, origin, 0, 0, 0);
  }
  // The 3D voices all taken by one-second sounds.
  SoundAlias* fill3D() {
    SoundAlias* a = aliases.make("fill", 1, 0)->head;
    setLengthMs(a, 1000);
    // Every request must get a positive handle. Afterwards no 3D slot is free, so the next 3D
    // sound must take a voice from another or go virtual.
    for (int32_t i = 0; i < SND_VOICES_3D_COUNT; ++i) EXPECT_GT(play(a), 0);
    return a;
  }
  // The result is -1 once no voice has the handle, so a check for a slot at or above
  // SND_VOICES_VIRTUAL_FIRST also fails when the sound was dropped.
  static int32_t slotOf(int32_t handle) { return SND_FindVoiceByHandle(handle); }
  SndTestAliases aliases;
};

TEST_F(SoundVirtual, OnlyLoadedNonLoopingSoundsWithEnoughLeftMayGoVirtual) {
  // The time left is the length less the started fraction: 1000 ms from 0.6 leaves 400 ms. Exactly
  // 500 ms is refused and 600 ms accepted, so the limit itself is not enough. The looping and
  // streamed cases have 10 seconds left, so their refusal cannot come from the length.
  struct Case {
    const char* what;
    uint32_t flags;
    uint8_t priority;
    uint32_t lengthMs;
    float startFraction;
    bool may;
  } cases[] = {
      {"one second from the start", 0, 1, 1000, 0.0f, true},
      {"400 ms left", 0, 1, 1000, 0.6f, false},
      {"exactly 500 ms left", 0, 1, 1000, 0.5f, false},
      {"600 ms left", 0, 1, 1000, 0.4f, true},
      {"looping", SND_FLAG_LOOPING, 255, 10000, 0.0f, false},
      {"streamed", SND_LOAD_TYPE_STREAMED << SND_FLAG_LOAD_TYPE_SHIFT, 1, 10000, 0.0f, false},
      {"priority 0 under a minimum of 0", 0, 0, 1000, 0.0f, true},
  };
  for (const Case& c : cases) {
    SoundAlias* a = aliases.make(c.what, 1, c.flags)->head;
    a->priority = c.priority;
    setLengthMs(a, c.lengthMs);
    SndPlayRequest r{};
    // Both alias fields name the same sound, as for a play that blends nothing.
    r.alias = r.alias2 = a;
    r.startFraction = c.startFraction;
    EXPECT_EQ(SND_MayStartVirtual(&r), c.may) << c.what;
  }
  // This comes after the table because the higher minimum would refuse the cases of priority 0 and
  // 1 as well.
  setDvar("snd_virtualMinPri", "5");
  SoundAlias* low = aliases.make("low priority", 1, 0)->head;
  setLengthMs(low, 1000);
  SndPlayRequest r{};
  r.alias = r.alias2 = low;
  EXPECT_FALSE(SND_MayStartVirtual(&r)) << "priority 1 under a minimum of 5";
}

TEST_F(SoundVirtual, ALoopingVoiceIsNeverVirtualisedWhateverItsPriority) {
  for (uint8_t priority : {1, 100, 254}) {
    SoundAlias* loop = aliases.make("loop", 1, SND_FLAG_2D | SND_FLAG_LOOPING)->head;
    loop->priority = priority;
    setLengthMs(loop, 5000);
    // A looping voice answers handle 0, which cannot identify it, so the checks below address slot
    // 0 directly.
    EXPECT_EQ(SND_PlaySoundAliasAtOrigin(loop, 1, nullptr, 0, 0, 0), 0);
    EXPECT_FALSE(SND_MayVirtualizeVoice(0)) << int(priority);
    // Slot 0 must be free again, or the next priority's sound would land elsewhere and the check
    // would look at the old voice.
    SND_StopVoiceNow(0);
  }
}

TEST_F(SoundVirtual, StreamedAndVirtualSlotsAreNeverVirtualised) {
  SoundAlias* a = aliases.make("long", 1, SND_FLAG_2D)->head;
  setLengthMs(a, 5000);
  // The voices are written into their slots by hand. They are playing with 5000 ms left, so the
  // kind of slot is what must refuse them.
  for (int32_t slot : {SND_VOICES_STREAM_FIRST, SND_VOICES_STREAM_FIRST + 13, SND_VOICES_VIRTUAL_FIRST}) {
    SoundVoice* v = SND_GetVoice(slot);
    v->state = SND_VOICE_PLAYING;
    v->alias = v->alias2 = a;
    v->startTime = SND_GetSoundTime();
    v->lengthMs = 5000;
    EXPECT_FALSE(SND_MayVirtualizeVoice(slot)) << slot;
    SND_StopVoiceNow(slot);
  }
  // This is the counter-check: the same alias is accepted in slot 0, so the refusals above do not
  // come from the sound.
  ASSERT_GT(SND_PlaySoundAliasAtOrigin(a, 1, nullptr, 0, 0, 0), 0);
  EXPECT_TRUE(SND_MayVirtualizeVoice(0)) << "the same sound in a loaded slot may";
}

TEST_F(SoundVirtual, AThirtyThirdSoundGoesVirtualAndComesBackWithItsHandle) {
  fill3D();
  SoundAlias* extra = aliases.make("extra", 1, 0)->head;
  setLengthMs(extra, 1000);
  // The extra sound is made like the ones that fill the voices and has no advantage over them, so
  // it takes none of their slots.
  const int32_t handle = play(extra);
  ASSERT_GT(handle, 0) << "not dropped: it plays on virtually";
  const int32_t slot = slotOf(handle);
  EXPECT_GE(slot, SND_VOICES_VIRTUAL_FIRST);
  EXPECT_EQ(SND_CountVirtualVoices(), 1);
  // The count is taken after the virtual start, so a later rise can come only from the revival.
  const size_t starts = SND_StandInMixVoiceStarts().size();
  // A real voice frees: not yet 60 ms since the virtual start.
  SND_StopVoiceNow(SND_VOICES_3D_FIRST);
  frame(50);
  EXPECT_EQ(slotOf(handle), slot) << "50 ms old: not revived";
  // The sound is now 50 + 20 = 70 ms old, past the 60 ms wait, and the freed slot is the one place
  // it can go.
  frame(20);
  const int32_t real = slotOf(handle);
  EXPECT_EQ(real, SND_VOICES_3D_FIRST) << "revived into the freed voice with its handle";
  EXPECT_EQ(SND_CountVirtualVoices(), 0);
  const auto after = SND_StandInMixVoiceStarts();
  ASSERT_GT(after.size(), starts);
  // The newest start must be for the revived slot. Its start time near 70 ms, not 0, shows that
  // the sound resumes instead of beginning again.
  EXPECT_EQ(after.back().slot, real);
  EXPECT_NEAR(static_cast<float>(after.back().startTimeMs), 70.0f, 12.0f)
      << "the mixer starts where the sound had got to";
  EXPECT_TRUE(SND_StopSoundByHandle(handle)) << "the game's handle still reaches it";
}

TEST_F(SoundVirtual, WithRevivalOffAVirtualVoicePlaysOutSilently) {
  setDvar("snd_virtualReviveVoices", "0");
  fill3D();
  SoundAlias* extra = aliases.make("extra", 1, 0)->head;
  setLengthMs(extra, 1000);
  const int32_t handle = play(extra);
  ASSERT_GE(slotOf(handle), SND_VOICES_VIRTUAL_FIRST);
  // A real voice is free from here on, so only the dvar keeps the sound virtual.
  SND_StopVoiceNow(SND_VOICES_3D_FIRST);
  for (int i = 0; i < 9; ++i) frame(100);
  EXPECT_GE(slotOf(handle), SND_VOICES_VIRTUAL_FIRST) << "900 ms: still virtual";
  // 900 + 150 = 1050 ms passes the sound's 1000 ms, so even a silent virtual voice ends and gives
  // up its handle.
  frame(150);
  EXPECT_EQ(slotOf(handle), -1) << "its time ran out";
  EXPECT_TRUE(SND_IsVoiceFree(SND_VOICES_3D_FIRST)) << "it never took the free real voice";
}

TEST_F(SoundVirtual, TooLittleLeftOrSilentVoicesAreNotRevived) {
  fill3D();
  SoundAlias* shortOne = aliases.make("short", 1, 0)->head;
  // 600 ms is just long enough to start virtually, which needs more than 500 ms left.
  setLengthMs(shortOne, 600);
  const int32_t handle = play(shortOne);
  ASSERT_GE(slotOf(handle), SND_VOICES_VIRTUAL_FIRST);
  SND_StopVoiceNow(SND_VOICES_3D_FIRST);
  // The long wait holds back revival during the big step. With the wait back at 60 ms the sound is
  // old enough at 530 ms, so the 600 - 530 = 70 ms left must be what refuses it.
  setDvar("snd_virtualWaitToReviveTime", "1000");
  frame(520);
  setDvar("snd_virtualWaitToReviveTime", "60");
  frame(10);
  EXPECT_GE(slotOf(handle), SND_VOICES_VIRTUAL_FIRST) << "70 ms left, fewer than 100";
}

TEST_F(SoundVirtual, AStolenVoiceMovesToAVirtualSlotWithItsQueueAndFades) {
  SoundAlias* quiet = fill3D();
  SoundAlias* loud = aliases.make("loud", 1, 0)->head;
  loud->priority = 50;
  setLengthMs(loud, 1000);
  // All voices are now 100 ms into their 1000 ms, which gives the play fraction of 0.1 checked at
  // the end.
  frame(100);
  // One of the quiet voices carries a notice and a fade.
  const int32_t victimHandle = static_cast<int32_t>(SND_GetVoice(SND_VOICES_3D_FIRST)->handle);
  SndSubtitleEntry notice{};
  notice.kind = 0;
  notice.payload = 77;
  notice.id = 3;
  ASSERT_EQ(SND_QueueVoiceSubtitle(SND_VOICES_3D_FIRST, notice), SND_QUEUE_ADDED);
  for (int32_t s = SND_VOICES_3D_FIRST + 1; s < SND_VOICES_3D_FIRST + SND_VOICES_3D_COUNT; ++s)
    SND_GetVoice(s)->protectTime = 1000;  // only the first may be taken
  // The fade is still running when the voice moves, so the test compares its goal, which stays
  // put, and not its value.
  SND_SetFadeLinear(&SND_GetVoice(SND_VOICES_3D_FIRST)->volumeFade, 0.25f, 0.0f, 1.0f, 400);
  const int32_t loudHandle = play(loud);
  ASSERT_EQ(slotOf(loudHandle), SND_VOICES_3D_FIRST) << "the louder sound takes the voice";
  // The old handle was read before the loud sound started, because its slot now belongs to that
  // sound. Only the handle still leads to the moved voice.
  const int32_t moved = slotOf(victimHandle);
  ASSERT_GE(moved, SND_VOICES_VIRTUAL_FIRST) << "the quiet sound lives on with its handle";
  const SoundVoice* v = SND_GetVoice(moved);
  EXPECT_EQ(v->alias, quiet);
  EXPECT_FLOAT_EQ(v->volumeFade.goal, 0.25f) << "its fade carries over";
  EXPECT_TRUE(SND_HasQueuedNotification(77, 3)) << "its notice waits in the virtual voice";
  EXPECT_NEAR(SND_GetVoicePlayFraction(moved, false), 0.1f, 0.02f) << "its position carries over";
}

}  // namespace
