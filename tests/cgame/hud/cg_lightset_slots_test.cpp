// Light-set slots on the renderer's real dvars: the capture of the
// defaults, the switches and their transition times, the blend, the group
// switches, "r_disableLightSets", the view's values and the save's guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_view.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"

namespace {

// The lookup result is dereferenced unchecked here and in the two setters, so a name must already
// be registered; SetUp registers the renderer's dvars before a test uses them.
float dvarFloat(const char* name) { return Dvar_FindVar(name)->current.value; }
void setFloat(const char* name, float v) { Dvar_SetFloat(Dvar_FindVar(name), v); }
void setBool(const char* name, bool v) { Dvar_SetBool(Dvar_FindVar(name), v); }

// Runs the light-set code on a freshly registered set of dvars per test. Client 0's state outlives
// a test, so SetUp resets it, and TearDown shuts the dvars down again.
class LightSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();  // the error path tells the threads apart
    ScrString_Init();
    Dvar_Init();
    // Both registrations must precede the reset and the capture below, which take their starting
    // values from these dvars.
    R_RegisterDvars();
    R_RegisterPostEffectDvars();  // the device's and the backend's start-ups register these
    // Time 0 gives the blends a known start: an explicit time of 1000 then ends at 1000, as the
    // blend test expects.
    CG_GetClientGameState(0)->time = 0;
    CG_ResetLightSetState(0);
    // The pointer is fetched once and kept. Tests that call the reset again go on reading through
    // it.
    state = CG_GetLightSetState(0);
    // Two sets that differ from the renderer's defaults.
    CG_CaptureLightSetDefaults(&dusk);
    std::snprintf(dusk.name, sizeof(dusk.name), "dusk");
    dusk.tonemap = 1;
    dusk.sunEnable = 0;
    // The pair is a value and the set's own blend time in milliseconds, here 2.0 reached over 1000
    // ms.
    dusk.tonemapExposure = {2.0f, 1000};
    dusk.diffuseColorScale = {3.0f, 400};
    dusk.veilStrength = {0.5f, -1};  // never blends on its own time
    // The copy comes after dusk is filled in, so night shares its tone map, sun, colour scale and
    // veil values and differs in name and exposure alone.
    night = dusk;
    std::snprintf(night.name, sizeof(night.name), "night");
    night.tonemapExposure = {6.0f, 0};
  }
  void TearDown() override { Dvar_Shutdown(); }
  void update(int32_t now) { CG_UpdateLightSets(0, state, now); }
  LightSetState* state = nullptr;
  Lightset dusk{}, night{};
};

TEST_F(LightSetTest, TheDefaultsComeFromEveryDvarOfTheTable) {
  setFloat("r_tonemapAdaptSpeed", 0.5f);
  setFloat("r_tonemapLightEv", 11.0f);
  setBool("r_veil", true);
  setBool("r_mdao", false);
  Lightset r;
  // The pattern makes a field that the capture skips stand out. That is how the zero blend time,
  // the zero blur radius and the empty name below prove that they were written.
  std::memset(&r, 0x5A, sizeof(r));
  CG_CaptureLightSetDefaults(&r);
  EXPECT_FLOAT_EQ(r.tonemapAdaptSpeed.value, 0.5f);
  EXPECT_FLOAT_EQ(r.tonemapLightEv.value, 11.0f);
  EXPECT_EQ(r.veil, 1);
  EXPECT_EQ(r.mdao, 0);
  EXPECT_EQ(r.tonemap, 3) << "the enum's index";
  EXPECT_FLOAT_EQ(r.tonemapExposure.value, 10.0f);
  EXPECT_EQ(r.tonemapExposure.timeMs, 0);
  EXPECT_FLOAT_EQ(r.ssaoBlurRadius.value, 0.0f) << "no dvar";
  EXPECT_EQ(r.name[0], '\0');
}

TEST_F(LightSetTest, AnExplicitTimeBlendsFloatsLinearlyAndTakesIntegersAtOnce) {
  // The exposure goes from the dvar's 10 to 6 over 1000 ms.
  CG_SetLightSetSlot(0, 0, 0, &night, 1000);
  // The 1000 passed in wins over night's own time of 0. What the record holds is the clock time at
  // which the blend ends.
  EXPECT_EQ(state->current.tonemapExposure.timeMs, 1000);
  EXPECT_EQ(Dvar_FindVar("r_tonemap")->current.integer, 1) << "at once";
  EXPECT_FALSE(Dvar_FindVar("sm_sunEnable")->current.enabled) << "at once";
  struct Step {
    int32_t now;
    float exposure;
  } steps[] = {{250, 9.0f}, {500, 8.0f}, {900, 6.4f}, {1000, 6.0f}, {1200, 6.0f}};
  // The expected values lie on one straight line: at 250 a quarter of the way from 10 to 6 is 9,
  // at 900 it is 10 - 3.6 = 6.4, and past the end the value stays at 6.
  for (const Step& st : steps) {
    update(st.now);
    EXPECT_NEAR(state->current.tonemapExposure.value, st.exposure, 1e-5f) << st.now;
    // The tolerance is wider than the record's because a dvar is left alone while it is very close
    // to the record, so it may trail slightly behind.
    EXPECT_NEAR(dvarFloat("r_tonemapExposure"), st.exposure, 2e-3f) << st.now;
  }
}

TEST_F(LightSetTest, OwnTimesStartAtTheClockAndANegativeOneNeverBlends) {
  // Moves the clock to 100 first, so that dusk's 400 ms for the colour scale must end at 500 and
  // not at 400.
  update(100);
  CG_SetBaseLightSet(0, &dusk);
  EXPECT_EQ(state->current.diffuseColorScale.timeMs, 500);
  EXPECT_EQ(state->current.veilStrength.timeMs, -1);
  const float veil = state->current.veilStrength.value;
  update(300);
  // At 300 the blend from 100 to 500 is half done: 1 + 2 * 0.5 = 2.
  EXPECT_FLOAT_EQ(state->current.diffuseColorScale.value, 1.0f + (3.0f - 1.0f) * 0.5f);
  update(5000);
  EXPECT_FLOAT_EQ(state->current.diffuseColorScale.value, 3.0f);
  EXPECT_FLOAT_EQ(state->current.veilStrength.value, veil) << "keeps its value";
  // An explicit time of 0 or more moves it too.
  CG_SetLightSetSlot(0, 1, 1, &night, 0);
  update(5050);
  EXPECT_FLOAT_EQ(state->current.veilStrength.value, 0.5f);
}

// The explicit 0 overrides all of dusk's own times: the 1000 ms exposure, the 400 ms colour scale
// and the veil strength whose -1 would otherwise keep it still.
TEST_F(LightSetTest, TimeZeroReachesEveryValueOnTheNextUpdate) {
  CG_SetLightSetSlot(0, 0, 0, &dusk, 0);
  update(1);
  EXPECT_FLOAT_EQ(state->current.tonemapExposure.value, 2.0f);
  EXPECT_FLOAT_EQ(state->current.diffuseColorScale.value, 3.0f);
  EXPECT_FLOAT_EQ(state->current.veilStrength.value, 0.5f);
}

TEST_F(LightSetTest, AGroupSwitchFreezesItsDvarsWhileTheOthersFollow) {
  // The switch is turned on before the set is chosen, so the 7.0 and the default tone map index 3
  // must survive an update that would write 2.0 and 1.
  setBool("r_tonemapUseTweaks", true);
  setFloat("r_tonemapExposure", 7.0f);
  CG_SetLightSetSlot(0, 0, 0, &dusk, 0);
  update(10);
  EXPECT_FLOAT_EQ(dvarFloat("r_tonemapExposure"), 7.0f) << "manual";
  EXPECT_EQ(Dvar_FindVar("r_tonemap")->current.integer, 3) << "manual";
  EXPECT_FLOAT_EQ(dvarFloat("r_diffuseColorScale"), 3.0f) << "follows the set";
  EXPECT_FALSE(Dvar_FindVar("sm_sunEnable")->current.enabled) << "follows the set";
}

TEST_F(LightSetTest, FloatsWithinTheThresholdOfTheirDvarAreNotWritten) {
  struct Case {
    float delta;
    bool written;
  } cases[] = {{0.0005f, false}, {0.002f, true}, {-0.002f, true}};
  for (const Case& c : cases) {
    // Put back for each case, since a case that writes leaves the dvar away from 1. The exact
    // comparison below relies on an untouched dvar being exactly 1.
    setFloat("r_specularColorScale", 1.0f);
    Lightset r;
    // Capturing first makes the other fields equal to their dvars, so the changed colour scale is
    // the one difference to apply.
    CG_CaptureLightSetDefaults(&r);
    r.specularColorScale.value = 1.0f + c.delta;
    CG_ApplyLightSetToDvars(&r);
    EXPECT_EQ(dvarFloat("r_specularColorScale") != 1.0f, c.written) << c.delta;
  }
}

TEST_F(LightSetTest, AnOverrideTheTableLacksEmptiesSlotOneAndTheValuesStay) {
  CG_SetLightSetSlot(0, 0, 0, &dusk, 0);
  update(10);
  // Taken after dusk is reached but before the override, so that a change made by the switch
  // itself would show as well as one made by the later updates.
  const Lightset before = state->current;
  CG_UseOverrideLightSet(0, "no_such_set", 0);
  EXPECT_EQ(state->activeSlot, 1);
  EXPECT_EQ(state->slots[1], nullptr);
  update(20);
  update(2000);
  // Comparing the bytes covers the name, the integers and the blend times along with the float
  // values.
  EXPECT_EQ(std::memcmp(&before, &state->current, sizeof(before)), 0);
  // Back to the base: nothing to blend, dusk is already reached.
  CG_UseBaseLightSet(0, 100);
  EXPECT_EQ(state->activeSlot, 0);
}

// With the switch on, the update runs the other way and copies the dvars into the record. The
// clock still advances.
TEST_F(LightSetTest, WithLightSetsDisabledSwitchesAreIgnoredAndTheRecordFollowsTheDvars) {
  setBool("r_disableLightSets", true);
  CG_SetLightSetSlot(0, 1, 1, &dusk, 0);
  EXPECT_EQ(state->slots[1], nullptr);
  EXPECT_EQ(state->activeSlot, 0);
  setFloat("r_tonemapExposure", 5.0f);
  update(10);
  EXPECT_FLOAT_EQ(state->current.tonemapExposure.value, 5.0f);
  EXPECT_EQ(state->clock, 10);
}

TEST_F(LightSetTest, WithoutABaseSetTheRecordFollowsTheDvarsOfFreeGroupsOnly) {
  setBool("r_veilUseTweaks", true);
  // The record gets 9 while the dvar gets 1, so a copy that ignored the manual group would be seen
  // as a 1.
  state->current.veilStrength.value = 9.0f;
  setFloat("r_veilStrength", 1.0f);
  setFloat("r_ssaoPower", 4.0f);
  update(10);
  EXPECT_FLOAT_EQ(state->current.ssaoPower.value, 4.0f);
  EXPECT_FLOAT_EQ(state->current.veilStrength.value, 9.0f) << "its group is manual";
}

TEST_F(LightSetTest, TheViewTakesTheCurrentRecord) {
  Lightset& r = state->current;
  r.mdao = 1;
  r.ssaoMinStrengthDepth.value = 10.0f;
  r.ssaoMaxStrengthDepth.value = 30.0f;
  r.tonemapAdaptSpeed.value = 0.25f;
  r.tonemapLightEv.value = 12.5f;
  r.veil = 1;
  r.spotLimit = 3;
  RefDef view{};
  // The record's mdao of 1 arrives as 2 in the view, and the depth range 30 - 10 = 20 is stored as
  // its inverse, 0.05.
  CG_ApplyLightSetToView(0, &view, state);
  EXPECT_EQ(view.ambientOcclusion.mdao, 2);
  EXPECT_FLOAT_EQ(view.ambientOcclusion.ssaoDepthRangeInverse, 1.0f / 20.0f);
  EXPECT_FLOAT_EQ(view.post.tonemap[8], 0.25f) << "adapt speed";
  EXPECT_FLOAT_EQ(view.post.tonemap[16], 12.5f) << "light EV";
  EXPECT_EQ(view.post.veilOn, 1);
  EXPECT_EQ(view.shadowTweaks.spotShadowLimit, 3);
  // An empty or inverted depth range takes the 0.001 floor.
  r.mdao = 0;
  // The minimum depth is still 10, so the range is -5. The floor turns it into 1 / 0.001 = 1000
  // instead of a negative factor.
  r.ssaoMaxStrengthDepth.value = 5.0f;
  CG_ApplyLightSetToView(0, &view, state);
  EXPECT_EQ(view.ambientOcclusion.mdao, 0);
  EXPECT_FLOAT_EQ(view.ambientOcclusion.ssaoDepthRangeInverse, 1000.0f);
}

// A light-set archive as the save writes it, with the active slot given.
std::vector<uint8_t> archiveWith(int32_t active) {
  static uint8_t buffer[8192];
  MemFile out{};
  MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
  const int32_t indices[2] = {-1, -1};
  Lightset record{};
  const int32_t clock = 77;
  // The write order has to match the order in which CG_ArchiveLightSets reads: slot indices,
  // record, clock, active slot. The active slot comes last, so a bad one is met after the other
  // values have been read.
  MemFile_WriteData(&out, sizeof(indices), indices);
  MemFile_WriteData(&out, sizeof(record), &record);
  MemFile_WriteData(&out, sizeof(clock), &clock);
  MemFile_WriteData(&out, sizeof(active), &active);
  // Ends the written data before its size is taken; the vector then copies it out, so the next
  // call may reuse the static buffer.
  MemFile_StartSegment(&out, -1);
  return std::vector<uint8_t>(buffer, buffer + out.size);
}

bool readArchive(std::vector<uint8_t> bytes) {
  MemFile in{};
  MemFile_InitForReading(&in, bytes.size(), bytes.data(), false);
  bool failed = false;
  // A rejected archive leaves by exception. The error state is cleared before the next case, and
  // the reset after the block runs for loads and failures alike.
  try {
    CG_ArchiveLightSets(0, &in);
    MemFile_MoveToSegment(&in, -1);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    failed = true;
  }
  MemFile_Reset();
  return !failed;
}

// The exposure effects light with is the tone map's fixed one for the
// current record: 0.18 / 2^(ev - adjust - 2.84), held below the ceiling's.
TEST_F(LightSetTest, TheExposureScaleIsTheRecordsToneMapExposureBelowItsCeiling) {
  struct Case {
    float ev, adjust, ceiling;
    float want;
  } cases[] = {
      {10.0f, 0.0f, -10.0f, 0.18f / std::exp2(10.0f - 2.84f)},  // the defaults: no ceiling to speak of
      {2.84f, 0.0f, -10.0f, 0.18f},                           // the offset's own value
      {10.0f, 2.0f, -10.0f, 0.18f / std::exp2(8.0f - 2.84f)},   // the adjustment brightens
      {4.0f, 0.0f, 8.0f, 0.18f / std::exp2(8.0f - 2.84f)},      // held at the ceiling
      {1000.0f, 0.0f, -10.0f, 0.001f},                        // no positive scale: the floor
  };
  // The ceiling is an exposure value that bounds the scale from above: at ev 4 the scale would be
  // about 0.08, but a ceiling of 8 holds it to about 0.005. At ev 1000 the quotient is practically
  // 0, so 0.001 is returned.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ev << " " << c.adjust << " " << c.ceiling);
    state->current.tonemapExposure.value = c.ev;
    state->current.tonemapExposureAdjust.value = c.adjust;
    state->current.tonemapMaxExposure.value = c.ceiling;
    EXPECT_NEAR(CG_GetExposureScale(0), c.want, c.want * 1e-5f);
  }
  EXPECT_EQ(CG_GetExposureScale(-1), 0.001f);
  // A blend moves it with the record.
  CG_ResetLightSetState(0);
  const float before = CG_GetExposureScale(0);
  CG_SetLightSetSlot(0, 0, 0, &night, 0);
  update(1);
  EXPECT_NEAR(CG_GetExposureScale(0), 0.18f / std::exp2(6.0f - 2.84f), 1e-6f);
  EXPECT_NE(CG_GetExposureScale(0), before);
}

TEST_F(LightSetTest, ARestoredActiveSlotOtherThanZeroOrOneFailsTheLoad) {
  struct Case {
    int32_t active;
    bool loads;
  } cases[] = {{0, true}, {1, true}, {2, false}, {-1, false}, {1 << 30, false}};
  for (const Case& c : cases) {
    CG_ResetLightSetState(0);
    // Fills slot 0 so the two outcomes differ: a good load empties it through the archived -1, a
    // failed one must leave dusk there.
    CG_SetLightSetSlot(0, 0, 0, &dusk, 0);
    const int32_t clockBefore = state->clock;
    EXPECT_EQ(readArchive(archiveWith(c.active)), c.loads) << c.active;
    if (c.loads) {
      EXPECT_EQ(state->activeSlot, c.active);
      EXPECT_EQ(state->clock, 77);
      EXPECT_EQ(state->slots[0], nullptr) << "-1 is empty";
    } else {
      EXPECT_EQ(state->slots[0], &dusk) << "a failed load leaves the state";
      EXPECT_EQ(state->activeSlot, 0);
      EXPECT_EQ(state->clock, clockBefore);
    }
  }
}

}  // namespace
