// What the client game's mix commands drive: submix slots and their levels
// per volume-mod group, the mute device, focus and zoom, and the active
// sound context.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_context.h"
#include "sound/frontend/snd_focus_zoom.h"
#include "sound/frontend/snd_frontend.h"
#include "sound/frontend/snd_mute_device.h"
#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_submix.h"
#include "sound/frontend/snd_voice.h"
#include "sound/frontend/snd_volume.h"
#include "sound/snd_public.h"

namespace {

// Runs the mix-command front end with no audio device and checks the numbers it computes. Asset
// lookups go through hooks into two maps filled for each test, so a name is found or missing as
// the test needs. A command starts a fade or changes a slot, and the level is read after an update
// that is handed its milliseconds by the test, which puts fades at exact points. Slots, devices
// and hooks are global to the front end, so they are set up before a test and reset after it.
constexpr int32_t DEFAULT_GROUP = 0, MUSIC = 1, UI = 2;

std::map<std::string, SoundSubmix> g_submixes;
// The active context is compared by address with an entry of this map, so entries must stay in
// place while a test runs.
std::map<std::string, SndContext> g_contexts;
// Read through the origin hook, and not reset by SetUp: a test that moves it has to put it back.
float g_entityOrigin[3];

SoundSubmixEntry g_duckEntries[1] = {{"duck", MUSIC, {}, 0.5f, 0, 100}};
// The last two numbers are this entry's own fade times in ms. They apply when a command passes -1
// as its time.
SoundSubmixEntry g_slowEntries[1] = {{"slow", MUSIC, {}, 0.5f, 100, 100}};
SoundSubmixEntry g_everyEntries[2] = {{"every", SND_SUBMIX_ALL_GROUPS, {}, 0.5f, 0, 0},
                                      {"every", DEFAULT_GROUP, {}, 0.8f, 0, 0}};

class SoundMixCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // Another suite in the same process may have started the string table already.
    if (!ScrString_IsInitialized()) ScrString_Init();
  }
  void SetUp() override {
    SND_StartFrontEndForTest();
    // A row's position is its group index, matching the constants above. The last column is the
    // mix category: ui has 2 where the others have 0, which is why submixes leave it at 1.
    SND_LoadVolModGroupTable("default,1,1,0\nmusic,1,1,0\nui,1,1,2\n", "groups.def");
    // duck, duck2 and mute_device share one entry array, so each lowers music to 0.5 and just the
    // name tells them apart.
    g_submixes = {{"duck", SoundSubmix{"duck", g_duckEntries, 1, {}}},
                  {"duck2", SoundSubmix{"duck2", g_duckEntries, 1, {}}},
                  {"slow", SoundSubmix{"slow", g_slowEntries, 1, {}}},
                  {"every", SoundSubmix{"every", g_everyEntries, 2, {}}},
                  {"mute_device", SoundSubmix{"mute_device", g_duckEntries, 1, {}}}};
    g_contexts = {{"ctx_a", SndContext{"ctx_a", {}}}};
    SndClientGameHooks hooks{};
    // A name outside the map gives null, the case behind "no_asset" and "ctx_missing".
    hooks.findSubmix = [](const char* name) -> const SoundSubmix* {
      auto it = g_submixes.find(name);
      return it == g_submixes.end() ? nullptr : &it->second;
    };
    hooks.findContext = [](const char* name) -> const SndContext* {
      auto it = g_contexts.find(name);
      return it == g_contexts.end() ? nullptr : &it->second;
    };
    // The entity number is ignored and the axis is left unwritten: whatever entity is asked for
    // stands at g_entityOrigin.
    hooks.entityOriginAndAxis = [](int32_t, int32_t, float* origin, float (*)[3]) {
      for (int i = 0; i < 3; ++i) origin[i] = g_entityOrigin[i];
    };
    SND_SetClientGameHooks(&hooks);
    SND_InitSubmixes();
    SND_InitMuteDevices();
    SND_InitFocusZoom();
    SND_InitContexts();
  }
  void TearDown() override {
    // Slots and devices are emptied while the hooks and the front end are still in place.
    SND_InitSubmixes();
    SND_InitMuteDevices();
    SND_SetClientGameHooks(nullptr);
    SND_ShutdownFrontEnd();
  }
  static uint32_t name(const char* text) {
    // The test holds one reference of its own while it runs.
    const ScrString n = ScrString_Intern(text, 0);
    held_.push_back(n);
    return n;
  }
  // Reads the goal, which already holds the submix fades: halfway through the slow entry's fade it
  // is 0.75.
  static float level(int32_t group) { return SND_GetVolModLevel(group)->goal; }
  static void update(int32_t ms) { SND_UpdateSubmixes(ms, false); }
  static inline std::vector<ScrString> held_;
};

// The count is the low 16 bits of refWord, so the upper bits are masked off before comparing.
uint32_t refCount(uint32_t n) { return ScrString_GetRecord(n)->refWord & 0xFFFFu; }

TEST_F(SoundMixCommands, SubmixesOnOneGroupMultiplyAndSkipOtherMixCategories) {
  SND_AddSubmix(name("duck"), 0, 1.0f, 0, nullptr, nullptr);
  SND_AddSubmix(name("duck2"), 0, 1.0f, 0, nullptr, nullptr);
  update(25);
  EXPECT_FLOAT_EQ(level(MUSIC), 0.25f) << "0.5 x 0.5";
  EXPECT_FLOAT_EQ(level(DEFAULT_GROUP), 1.0f);
  const int32_t groups[] = {UI};
  const float levels[] = {0.1f};
  // This adds to the slot duck already has. Music keeps two factors of 0.5, not three, as the last
  // check of this test depends on.
  SND_AddSubmix(name("duck"), 0, 1.0f, 1, groups, levels);
  update(25);
  EXPECT_FLOAT_EQ(level(UI), 1.0f) << "a group of another mix category takes no submix level";
  // The command's 0.5 scales the entries. Default takes its own entry in place of the every-group
  // one: 0.8 x 0.5 = 0.4, where multiplying both would give 0.2. Music has just the every-group
  // entry: 0.5 x 0.5 = 0.25, times the 0.25 from the two ducks = 0.0625.
  SND_AddSubmix(name("every"), 0, 0.5f, 0, nullptr, nullptr);
  update(25);
  EXPECT_FLOAT_EQ(level(DEFAULT_GROUP), 0.4f) << "the every-group entry, then the group's own, scaled";
  EXPECT_FLOAT_EQ(level(MUSIC), 0.0625f);
}

TEST_F(SoundMixCommands, APairForEveryGroupComesOnceAndSingleGroupsOverrideIt) {
  // Here -2 means every group. Its first pair, 0.5, holds and the later 0.9 is ignored. Music's
  // own 0.2 replaces the 0.5 instead of multiplying with it, which would give 0.1.
  const int32_t groups[] = {-2, MUSIC, -2};
  const float levels[] = {0.5f, 0.2f, 0.9f};
  SND_AddSubmix(name("no_asset"), 0, 1.0f, 3, groups, levels);
  update(25);
  EXPECT_FLOAT_EQ(level(DEFAULT_GROUP), 0.5f);
  EXPECT_FLOAT_EQ(level(MUSIC), 0.2f);
  EXPECT_FLOAT_EQ(level(UI), 1.0f);
  SND_AddSubmix(name("nothing_at_all"), -1, 1.0f, 0, nullptr, nullptr);
  for (int32_t i = 0; i < SND_MAX_SUBMIXES; ++i) {
    const SndSubmixSlot* s = SND_GetSubmixSlot(i);
    if (s->state != SND_SUBMIX_FREE) {
      EXPECT_STREQ(ScrString_GetText(s->name), "no_asset") << "no asset, no pairs, no fade: nothing";
    }
  }
}

TEST_F(SoundMixCommands, FadesFollowTheEntryTimesAndClearsReturnToOne) {
  const uint32_t slow = name("slow");
  // With -1 the level moves from 1 to 0.5 over the entry's 100 ms, so 50 ms gives 1 - 0.5 x 50/100
  // = 0.75. The next 60 ms run past the end and the level stops at 0.5.
  SND_AddSubmix(slow, -1, 1.0f, 0, nullptr, nullptr);
  update(50);
  EXPECT_NEAR(level(MUSIC), 0.75f, 1e-5f) << "half of the entry's 100 ms fade-in";
  update(60);
  EXPECT_FLOAT_EQ(level(MUSIC), 0.5f);
  SND_ClearSubmix(slow, -1);
  update(50);
  EXPECT_NEAR(level(MUSIC), 0.75f, 1e-5f) << "the entry's fade-out";
  update(60);
  EXPECT_FLOAT_EQ(level(MUSIC), 1.0f) << "the group's own level once the record is idle again";
  EXPECT_EQ(SND_GetSubmixSlot(0)->state, SND_SUBMIX_FREE) << "no record in use: the slot is free";
}

TEST_F(SoundMixCommands, AddingAClearingSubmixRevivesItWithItsReturningRecords) {
  const uint32_t n = name("revived");
  const int32_t music[] = {MUSIC};
  const float half[] = {0.5f};
  SND_AddSubmix(n, 0, 1.0f, 1, music, half);
  update(25);
  SND_ClearSubmix(n, 100);
  // Half of the 100 ms clear has passed, so the slot is still in use and music is on its way back
  // to 1.
  update(50);
  ASSERT_EQ(SND_GetSubmixSlot(0)->state, SND_SUBMIX_CLEARING);
  const int32_t other[] = {DEFAULT_GROUP};
  const float low[] = {0.4f};
  SND_AddSubmix(n, 0, 1.0f, 1, other, low);
  const SndSubmixSlot* s = SND_GetSubmixSlot(0);
  EXPECT_EQ(s->state, SND_SUBMIX_ACTIVE);
  EXPECT_EQ(s->groups[MUSIC].state, SND_SUBMIX_GROUP_RETURNING) << "not set again: still on its way back";
  EXPECT_EQ(SND_GetSubmixSlot(1)->state, SND_SUBMIX_FREE) << "the same slot, not a second one";
  // Music's return was not restarted by the second add: 50 + 60 ms is past its 100 ms.
  update(60);
  EXPECT_FLOAT_EQ(level(MUSIC), 1.0f);
  EXPECT_FLOAT_EQ(level(DEFAULT_GROUP), 0.4f);
}

TEST_F(SoundMixCommands, StickySubmixesIgnoreClearsAndBlendZeroHasNoEffect) {
  const uint32_t duck = name("duck");
  SND_AddSubmix(duck, 0, 1.0f, 0, nullptr, nullptr);
  SND_SetSubmixSticky(duck, true);
  SND_ClearSubmix(duck, 0);
  SND_ClearAllSubmixes(0);
  update(25);
  EXPECT_FLOAT_EQ(level(MUSIC), 0.5f) << "sticky: both clears ignored";
  SND_BlendSubmix(duck, 0.0f, 10);
  update(25);
  EXPECT_FLOAT_EQ(level(MUSIC), 1.0f) << "blend 0: no effect";
  EXPECT_EQ(SND_GetSubmixSlot(0)->state, SND_SUBMIX_ACTIVE) << "while it stays allocated";
  // The first blend must leave the earlier 0 alone and the second is cut to 1, so the 0.5 below
  // comes from the second call.
  SND_BlendSubmix(duck, NAN, 0);
  SND_BlendSubmix(duck, 3.0f, 0);
  update(25);
  EXPECT_FLOAT_EQ(level(MUSIC), 0.5f) << "a blend beyond 1 is 1; one that is not a number is dropped";
  // The slot has to stop being sticky first, or this clear would be ignored like the two above.
  SND_SetSubmixSticky(duck, false);
  SND_ClearSubmix(duck, 0);
  update(25);
  update(25);
  EXPECT_FLOAT_EQ(level(MUSIC), 1.0f);
  EXPECT_EQ(SND_GetSubmixSlot(0)->state, SND_SUBMIX_FREE);
}

TEST_F(SoundMixCommands, ASeventeenthSubmixIsDroppedAndNameReferencesReturnToTheirStart) {
  const int32_t music[] = {MUSIC};
  const float half[] = {0.5f};
  std::vector<uint32_t> names;
  // The <= makes one name more than there are slots.
  for (int i = 0; i <= SND_MAX_SUBMIXES; ++i) names.push_back(name(("mix" + std::to_string(i)).c_str()));
  // Counted after interning, so the test's own references are part of the base and a slot's
  // reference shows as +1.
  std::vector<uint32_t> before;
  for (uint32_t n : names) before.push_back(refCount(n));
  for (uint32_t n : names) SND_AddSubmix(n, 0, 1.0f, 1, music, half);
  for (int i = 0; i < SND_MAX_SUBMIXES; ++i) EXPECT_EQ(refCount(names[size_t(i)]), before[size_t(i)] + 1) << i;
  EXPECT_EQ(refCount(names.back()), before.back()) << "the seventeenth takes no slot and no reference";
  SND_AddSubmix(names[0], 0, 1.0f, 1, music, half);
  EXPECT_EQ(refCount(names[0]), before[0] + 1) << "adding again takes no second reference";
  SND_ClearAllSubmixes(0);
  update(25);
  update(25);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(refCount(names[i]), before[i]) << i;
  // A name only the slot held is freed with it.
  const ScrString only = ScrString_Intern("only_the_slot", 0);
  SND_AddSubmix(only, 0, 1.0f, 1, music, half);
  // Interned without name(), which would keep a reference in held_. After this line the slot's
  // reference is what keeps the string live.
  ScrString_RemoveRefToString(only);
  ASSERT_TRUE(ScrString_IsLive(only));
  SND_ClearSubmix(only, 0);
  update(25);
  update(25);
  EXPECT_FALSE(ScrString_IsLive(only));
}

TEST_F(SoundMixCommands, TheMuteAmountFollowsSquaredDistances) {
  SndMuteDevice dev{};
  dev.innerRadiusSq = 100.0f;
  dev.outerRadiusSq = 400.0f;
  SND_SetFadeImmediate(&dev.amount, 0.8f);
  // The fall-off is linear in squared distance. At 15 it is (225 - 100) / (400 - 100) = 125/300 of
  // the way out, leaving about 0.467; plain distance would give 0.4. The inner edge still has the
  // full amount and the outer edge has none.
  struct Case {
    float distance, amount;
  } cases[] = {{0.0f, 0.8f}, {5.0f, 0.8f}, {10.0f, 0.8f}, {15.0f, 0.8f * (1.0f - 125.0f / 300.0f)},
               {20.0f, 0.0f}, {25.0f, 0.0f}};
  for (const Case& c : cases)
    EXPECT_NEAR(SND_MuteDeviceContribution(dev, c.distance * c.distance), c.amount, 1e-5f) << c.distance;
}

TEST_F(SoundMixCommands, AMuteDeviceDucksAndFollowsItsEntityUntilRemoved) {
  g_entityOrigin[0] = 100.0f;
  SND_AddMuteDevice(7, 100.0f, 400.0f, 100);
  SND_AddMuteDevice(8, 100.0f, 400.0f, 100);
  ASSERT_EQ(SND_GetMuteDevices()->count, 1u) << "a second device is dropped";
  EXPECT_EQ(SND_GetMuteDevices()->devices[0].entityNum, 7);
  // 200 ms is past the 100 ms fade-in, so the amount has settled at 1.
  SND_UpdateMuteDevices(200);
  EXPECT_FLOAT_EQ(SND_GetMuteDevices()->devices[0].amount.value, 1.0f);

  SoundAlias alias{};
  alias.volModIndex = MUSIC;
  SoundVoice* v = SND_GetVoice(40);
  v->alias = &alias;
  // Five units from the device at 100, inside the radius where the amount is full.
  v->origin[0] = 105.0f;
  SND_ClearListener(0);
  SND_UpdateVoiceMuteAmount(40);
  EXPECT_FLOAT_EQ(SND_GetVoiceMuteAmount(40), 1.0f);
  EXPECT_FLOAT_EQ(SND_GetMuteVolumeScale(v), 0.5f) << "the mute_device submix's music level";
  alias.flags = SND_FLAG_2D;
  SND_UpdateVoiceMuteAmount(40);
  EXPECT_EQ(SND_GetVoiceMuteAmount(40), 0.0f) << "a 2D voice is as far as the listener; without one, none";
  EXPECT_EQ(SND_GetMuteVolumeScale(v), 1.0f);
  alias.flags = 0;

  g_entityOrigin[0] = 500.0f;
  SND_UpdateMuteDevices(10);
  SND_UpdateVoiceMuteAmount(40);
  EXPECT_EQ(SND_GetVoiceMuteAmount(40), 0.0f) << "the device moved with its entity";
  // The device for entity 8 was dropped above, so there is nothing to remove and entity 7 keeps
  // its own.
  SND_RemoveMuteDevice(8, 0);
  EXPECT_EQ(SND_GetMuteDevices()->devices[0].entityNum, 7) << "no device of entity 8";
  SND_RemoveMuteDevice(7, 100);
  // The entity moves after the removal. The update below must not follow it, while the device
  // still exists for the rest of its 100 ms fade.
  g_entityOrigin[0] = 0.0f;
  SND_UpdateMuteDevices(50);
  ASSERT_EQ(SND_GetMuteDevices()->count, 1u);
  EXPECT_EQ(SND_GetMuteDevices()->devices[0].origin[0], 500.0f) << "removed: it stays where it was";
  SND_UpdateMuteDevices(60);
  EXPECT_EQ(SND_GetMuteDevices()->count, 0u) << "deleted once its fade settles at 0";
  SND_AddMuteDevice(8, 100.0f, 400.0f, 100);
  EXPECT_EQ(SND_GetMuteDevices()->count, 1u) << "a new device once the old one is gone";
  // The alias is a local of this test, so the voice must let go of it before TearDown shuts the
  // front end down.
  v->alias = nullptr;
}

TEST_F(SoundMixCommands, TheFocusConeScalesByAngleAndLevelOneIgnoresIt) {
  const float at[3] = {0, 0, 0};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  SND_SetListener(0, 0, at, axis, nullptr);
  const float ahead[3] = {100, 0, 0}, behind[3] = {-100, 0, 0}, side[3] = {100, 100, 0};
  // A level of 1 makes the scale 1 in any direction, whatever the cone's angles.
  SND_EnableFocus(0, 10.0f, 20.0f, 1.0f, 0);
  SND_UpdateFocusZoom(1);
  for (const float* p : {ahead, behind, side}) EXPECT_EQ(SND_GetFocusScale(p, 1.0f), 1.0f);
  SND_EnableFocus(0, 30.0f, 60.0f, 0.2f, 0);
  SND_UpdateFocusZoom(1);
  EXPECT_FLOAT_EQ(SND_GetFocusScale(ahead, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(SND_GetFocusScale(behind, 1.0f), 0.2f);
  // The second argument is how strongly the voice takes the focus: 1 - 0.5 x (1 - 0.2) = 0.6.
  EXPECT_FLOAT_EQ(SND_GetFocusScale(behind, 0.5f), 0.6f);
  // 45 lies midway between the angles 30 and 60, so the weight is one half: 0.2 + 0.8 x 0.5 = 0.6.
  // Interpolating between the cosines of the two angles would give about 0.65 and fail.
  EXPECT_NEAR(SND_GetFocusScale(side, 1.0f), 0.6f, 1e-4f) << "45 degrees: half way round the cosine";
  SND_EnableFocus(0, NAN, NAN, NAN, 0);
  SND_UpdateFocusZoom(1);
  EXPECT_EQ(SND_GetFocusScale(behind, 1.0f), 1.0f) << "values that are not numbers open the cone";
  SND_EnableFocus(0, 30.0f, 60.0f, 0.2f, 0);
  SND_UpdateFocusZoom(1);
  SND_DisableFocus(0, 100);
  // Halfway through the 100 ms the level is midway between 0.2 and 1.
  SND_UpdateFocusZoom(50);
  EXPECT_NEAR(SND_GetFocusZoom(0)->focusLevel.value, 0.6f, 1e-5f) << "the level fades back";
  SND_UpdateFocusZoom(60);
  EXPECT_EQ(SND_GetFocusScale(behind, 1.0f), 1.0f);
  SND_ClearListener(0);
}

TEST_F(SoundMixCommands, ZoomFadesWithinItsRangeOnTheNamedClient) {
  struct Case {
    float in, out;
  } cases[] = {{4.0f, 4.0f}, {0.0f, 0.01f}, {1000.0f, 100.0f}};
  for (const Case& c : cases) {
    SND_EnableZoom(0, c.in, 10);
    SND_UpdateFocusZoom(11);
    EXPECT_FLOAT_EQ(SND_GetZoom(0), c.out) << c.in;
  }
  // Even with a fade time of 0 the new value arrives through an update, and the updates do not
  // reach client 1.
  SND_EnableZoom(1, 3.0f, 0);
  SND_UpdateFocusZoom(5);
  EXPECT_EQ(SND_GetZoom(1), 1.0f) << "only client 0's fades advance";
  SND_DisableZoom(0, 0);
  SND_UpdateFocusZoom(1);
  EXPECT_EQ(SND_GetZoom(0), 1.0f);
  EXPECT_EQ(SND_GetZoom(5), 1.0f);
}

TEST_F(SoundMixCommands, AContextNameWithoutAnAssetKeepsTheActiveContext) {
  SND_EnableContext("ctx_a");
  EXPECT_EQ(SND_GetActiveContext(), &g_contexts["ctx_a"]);
  // A failed lookup is not a disable: the pointer from the first call must survive it.
  SND_EnableContext("ctx_missing");
  EXPECT_EQ(SND_GetActiveContext(), &g_contexts["ctx_a"]);
  SND_DisableContext();
  EXPECT_EQ(SND_GetActiveContext(), nullptr);
}

}  // namespace
