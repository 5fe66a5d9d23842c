// Tracers (how often, how far, how long they fly, their beams), the spin
// sound ladder and the overheat sound and effects of the client game.
#include "support/effects/fx_pending_requests.h"
#include <gtest/gtest.h>

#include "cg_test_sound_plays.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_weapon_sounds.h"
#include "bgame_test_env.h"
#include "cg_test_skel_scratch.h"
#include "cg_test_tag_models.h"
#include "cgame/cg_effects_hooks.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_tracers.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/memory/scratch_stack.h"
#include "effects/fx_defs.h"
#include "effects/fx_public.h"
#include "effects/fx_standin.h"
#include "sound/snd_standin.h"
#include "sound/snd_test_requests.h"

namespace {

// Each test works on this weapon index and this entity; SetUp puts the weapon into the entity's
// state, so the fields a test sets on GUN belong to the weapon the shooter holds.
constexpr uint32_t GUN = 1;
constexpr int32_t SHOOTER = 7;

// A tracer record with the values the client reads, at their positions.
struct TestTracer {
  // Zero-filled, so a value a test leaves out reads as 0 or null. The alignment is needed because
  // get() hands these bytes out as a record with a pointer at 0x10.
  alignas(8) uint8_t bytes[128] = {};
  template <typename T>
  TestTracer& put(uint32_t offset, T value) {
    // Copies exactly sizeof(T) bytes, so T decides how much of the record changes; offset plus
    // that size has to stay within the 128 bytes.
    std::memcpy(bytes + offset, &value, sizeof(value));
    return *this;
  }
  TestTracer& frequency(uint8_t f) { return put<uint8_t>(0x18, f); }
  TestTracer& speed(float s) { return put<float>(0x1C, s); }
  TestTracer& width(float w) { return put<float>(0x24, w); }
  TestTracer& textureLength(float l) { return put<float>(0x28, l); }
  TestTracer& effect(const FxEffectDef* e) { return put<const FxEffectDef*>(0x10, e); }
  // Points into this object instead of copying it: a later put() shows through the pointer, and
  // the TestTracer has to outlive its use by the weapon.
  const TracerDef* get() const { return reinterpret_cast<const TracerDef*>(bytes); }
};

// The address of a static byte: non-null and the same at each call, but with no effect data behind
// it.
const FxEffectDef* fakeEffect() {
  static char slot;
  return reinterpret_cast<const FxEffectDef*>(&slot);
}

class ClientWeaponFx : public ::testing::Test {
 protected:
  void SetUp() override {
    BgTest_StartEngine();
    CG_StandInResetWeaponServices();
    CgTest_RecordSounds(true);
    FX_ClearBeams();
    FX_TestClearPlays();
    SndTest_ClearAliasLists();
    // The spawn times expected below count from this clock: a tracer without a delay starts at
    // 1000.
    CG_SetClientGameTime(0, 1000);
    // The delay is a random number modulo the frame time, and anything modulo 1 is 0.
    CG_StandInSetFrameTime(1);  // no random start delay
    cent_ = CG_GetEntity(SHOOTER);
    cent_->currentState.weapon = GUN;
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
  }
  void TearDown() override {
    // The effect hooks and the skeleton scratch are installed by the overheat test alone. Removing
    // them here covers a test that a failed ASSERT ends early, and does no harm to the others.
    CG_RemoveEffectsHooks();
    CgTestSkelScratch::remove();
    FX_TestDropPendingRequests();
    CgTest_RecordSounds(false);
    CG_StandInResetWeaponServices();
    FX_ClearBeams();
    SndTest_ClearAliasLists();
    CG_SetClientGameTime(0, 0);
    BgTest_StopEngine();
  }
  // The weapon gets a pointer to the record's own bytes, so the record must be one that lasts
  // through the test, as the member tracer_ does.
  void useTracer(const TestTracer& tracer) { BgTest_Weapons().set(GUN, WEAPON_FIELD_TRACER_A, tracer.get()); }
  // Start and end differ in x alone, so the tracer's length equals the distance and its direction
  // is +x; the checks on trDelta[0] and axis[0][0] rely on this.
  void spawn(float distance) {
    const float start[3] = {10.0f, 20.0f, 30.0f};
    const float end[3] = {10.0f + distance, 20.0f, 30.0f};
    CG_SpawnTracer(0, start, end, cent_, GUN, false, false);
  }

  ClientEntity* cent_ = nullptr;
  TestTracer tracer_;
};

TEST_F(ClientWeaponFx, EveryThirdShotDrawsATracer) {
  // Has to come before useTracer(), while the weapon still has no tracer.
  EXPECT_FALSE(CG_ShouldDrawTracer(0, GUN, false, false, cent_)) << "no tracer asset";
  useTracer(tracer_.frequency(3).speed(5000.0f));
  // With a frequency of 3 a count of 3 skips, 2 skips and 1 draws, then it starts over. 0 and 200
  // lie outside that range and are expected to behave like 3 instead of drawing at once or
  // skipping 199 shots.
  for (uint8_t start : {uint8_t{3}, uint8_t{0}, uint8_t{200}}) {
    SCOPED_TRACE(static_cast<int>(start));
    cent_->tracerCountdown = start;
    std::string drawn;
    // Nine shots make three full rounds, so the restart after a drawn shot is tested as well as
    // the first countdown.
    for (int shot = 1; shot <= 9; ++shot) drawn += CG_ShouldDrawTracer(0, GUN, false, false, cent_) ? 'x' : '.';
    EXPECT_EQ(drawn, "..x..x..x");
  }
  cent_->tracerCountdown = 1;
  EXPECT_TRUE(CG_ShouldDrawTracer(0, GUN, false, false, cent_)) << "a count at 1 draws the first shot";
}

TEST_F(ClientWeaponFx, ATracerFliesFromStartToEndAtItsSpeed) {
  useTracer(tracer_.speed(5000.0f).width(1.5f).effect(fakeEffect()));
  spawn(5.0f);
  EXPECT_TRUE(CG_StandInLocalEntities().empty()) << "an impact 5 units away spawns none";
  // 1000 units at 5000 units a second take 0.2 seconds, so a tracer started at 1000 ends at 1200.
  spawn(1000.0f);
  const auto tracers = CG_StandInLocalEntities();
  ASSERT_EQ(tracers.size(), 1u);
  const LocalEntity* le = tracers[0];
  EXPECT_EQ(le->kind, LOCAL_ENTITY_TRACER);
  EXPECT_EQ(le->pos.trType, TR_LINEAR);
  EXPECT_EQ(le->pos.trTime, 1000);
  EXPECT_EQ(le->endTime, 1200);
  EXPECT_FLOAT_EQ(le->length, 1000.0f);
  EXPECT_FLOAT_EQ(le->pos.trDelta[0], 5000.0f);
  EXPECT_FLOAT_EQ(le->pos.trBase[1], 20.0f);
  EXPECT_FLOAT_EQ(le->width, 1.5f);
  // The shooter is not yet the local player here; the second half of the test makes it so and
  // expects the opposite.
  EXPECT_FALSE(le->firstPerson);
  // The tracer's effect rides its trajectory until the tracer ends.
  const auto effects = FX_TestPlays();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].startTime, 1000);
  EXPECT_EQ(effects[0].request.trajectoryEndTime, 1200u);
  EXPECT_NE(effects[0].flags & FX_EFFECT_TRAJECTORY, 0);
  // The first word of the effect's trajectory is its type, which has to match the tracer's own.
  EXPECT_EQ(effects[0].request.trajectory[0], uint32_t{TR_LINEAR});
  EXPECT_NEAR(effects[0].axis[0][0], 1.0f, 1e-5f);

  // The start time goes back by half a random part of the frame.
  CG_StandInSetFrameTime(50);
  // A random value modulo 50 is 0 to 49, and half of it in whole milliseconds is 0 to 24; this
  // gives the lower bound of 976 below.
  CG_StandInSetLocalPlayerEntityNum(SHOOTER);
  spawn(1000.0f);
  // The first tracer is still in the list, so the new one is the last.
  const LocalEntity* late = CG_StandInLocalEntities().back();
  EXPECT_LE(late->pos.trTime, 1000);
  EXPECT_GE(late->pos.trTime, 1000 - 24);
  // The end moves back with the start, so the flight still lasts 200 ms.
  EXPECT_EQ(late->endTime, late->pos.trTime + 200);
  EXPECT_TRUE(late->firstPerson);
}

TEST_F(ClientWeaponFx, ATracerThatDoesNotMoveIsNotSpawned) {
  // The tiny speed is above zero, yet 1000 units would take 1e36 ms, far more than an int32_t time
  // can hold. A bare test for a positive speed would let it through.
  for (float speed : {0.0f, -100.0f, 1e-30f}) {
    SCOPED_TRACE(speed);
    useTracer(tracer_.speed(speed));
    spawn(1000.0f);
    EXPECT_TRUE(CG_StandInLocalEntities().empty());
  }
}

TEST_F(ClientWeaponFx, AFrameOfNoLengthGivesNoStartDelay) {
  useTracer(tracer_.speed(5000.0f));
  // An integer modulo by zero is undefined, so this frame length needs a path of its own, with the
  // start left at 1000.
  CG_StandInSetFrameTime(0);  // the random delay is taken modulo the frame time
  spawn(1000.0f);
  const auto tracers = CG_StandInLocalEntities();
  ASSERT_EQ(tracers.size(), 1u);
  EXPECT_EQ(tracers[0]->pos.trTime, 1000);
  EXPECT_EQ(tracers[0]->endTime, 1200);
}

TEST_F(ClientWeaponFx, BeamsHaveEightSegmentsPerTextureLengthAndOneWithoutATextureLength) {
  LocalEntity le{};
  le.width = 3.0f;
  // Differs from the width, so a mix-up of the two values in the beam would show.
  le.scroll = 0.75f;
  // Each key gets its own value, the last 0.1 * 5 = 0.5; checking key 4 shows that the copy
  // reaches the end.
  for (int32_t k = 0; k < 5; ++k) le.colors[k][0] = 0.1f * float(k + 1);
  const float start[3] = {0.0f, 0.0f, 0.0f};
  // The count is 8 * length / textureLength, cut to a whole number and held within 1 to 255. 4.9
  // over 10 gives 3.92 and so 3; 2.375 gives 1.9 and so 1; 318.75 gives exactly 255 and 319 stays
  // there. A texture length of zero or less gives 1, while 1e-30 gives a quotient far beyond an
  // integer's range, so the limit has to apply before the conversion.
  const struct {
    float length;
    float textureLength;
    int32_t segments;
  } cases[] = {{100.0f, 10.0f, 80},   {100.0f, 0.0f, 1},    {0.5f, 10.0f, 1}, {10000.0f, 10.0f, 255},
               {100.0f, 1e-30f, 255}, {100.0f, -5.0f, 1},   {2.375f, 10.0f, 1}, {2.5f, 10.0f, 2},
               {4.9f, 10.0f, 3},      {318.75f, 10.0f, 255}, {319.0f, 10.0f, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.textureLength);
    // Without this beams.beams[0] would stay the first case's beam.
    FX_ClearBeams();
    le.textureLength = c.textureLength;
    const float end[3] = {c.length, 0.0f, 0.0f};
    CG_DrawTracerBeam(start, end, &le, false);
    const FxBeamList& beams = *FX_GetBeams();
    ASSERT_EQ(size_t(beams.count), 1u);
    EXPECT_EQ(int32_t(beams.beams[0].segmentCount), int32_t(c.segments));
    EXPECT_FLOAT_EQ(beams.beams[0].width, 3.0f);
    EXPECT_EQ(beams.beams[0].kind, FX_BEAM_KIND_TRACER);
    EXPECT_FLOAT_EQ(beams.beams[0].endWidth, 0.75f) << "the tracer's third value is the wiggle";
    EXPECT_FLOAT_EQ(beams.beams[0].colors[4][0], 0.5f) << "all five colour keys";
  }
  // Thermal view widens it; a first-person tracer stays thin.
  FX_ClearBeams();
  le.textureLength = 10.0f;
  const float end[3] = {100.0f, 0.0f, 0.0f};
  // Both calls ask for the thermal view and differ only in firstPerson: the width of 3 becomes 6
  // for the first beam and 4 for the second.
  CG_DrawTracerBeam(start, end, &le, true);
  le.firstPerson = 1;
  CG_DrawTracerBeam(start, end, &le, true);
  const FxBeamList& beams = *FX_GetBeams();
  ASSERT_EQ(size_t(beams.count), 2u);
  EXPECT_FLOAT_EQ(beams.beams[0].width, 6.0f);
  EXPECT_FLOAT_EQ(beams.beams[1].width, 4.0f);
}

// ----- spin sounds and overheat ---------------------------------------------

class SpinSounds : public ClientWeaponFx {
 protected:
  void SetUp() override {
    // The base comes first because it starts the engine whose weapon fields are filled here.
    ClientWeaponFx::SetUp();
    BgTest_SetWeaponByteField(GUN, WEAPON_FIELD_SPIN_FLAG, 1);
    BgTest_SetWeaponFloatField(GUN, WEAPON_FIELD_SPIN_UP_TIME, 1.0f);
    BgTest_SetWeaponFloatField(GUN, WEAPON_FIELD_SPIN_DOWN_TIME, 1.0f);
    setSound(WEAPON_FIELD_SPIN_TOP_SOUND, "spin_top");
    // Builds a full ladder of four steps. The slots of each ladder are 8 bytes apart, one pointer
    // each.
    for (uint32_t i = 0; i < 4; ++i) {
      setSound(WEAPON_FIELD_SPIN_UP_SOUNDS + 8 * i, ("spin_up_" + std::to_string(i)).c_str());
      setSound(WEAPON_FIELD_SPIN_DOWN_SOUNDS + 8 * i, ("spin_down_" + std::to_string(i)).c_str());
    }
  }
  // A null name empties the slot, which is how the tests cut steps out of the ladder.
  void setSound(uint32_t field, const char* name) {
    BgTest_Weapons().set(GUN, field, name ? SndTest_AddAliasList(name) : nullptr);
  }
  // The names alone, in the order they were looked up: the owner in front of the first space is
  // cut off. The list grows until the recorder is cleared, so a test compares the whole sequence
  // so far.
  std::vector<std::string> played() {
    std::vector<std::string> out;
    for (const std::string& l : CgTest_AssetPlays()) out.push_back(l.substr(l.find(' ') + 1));
    return out;
  }
  void spinAt(float fraction, bool spinning) {
    // The fraction must be within 0 to 1 to fit 16 bits. 0.6 is stored as 39321; 0.5 rounds to
    // 32768 and reads back slightly above a half.
    cent_->weaponHeatSpin.spinFraction = static_cast<uint16_t>(std::lround(fraction * 65535.0f));
    // Starting at the current time leaves no elapsed time that would move the fraction away from
    // the one given.
    cent_->weaponHeatSpin.spinStartTime = CG_CurrentTime();
    cent_->weaponHeatSpin.spinning = spinning;
    cent_->spinningNow = spinning;
  }
};

TEST_F(SpinSounds, TheLadderHasTheLeadingStepsWithBothSounds) {
  EXPECT_EQ(BG_GetWeaponSpinSoundLevels(cent_), 4);
  // Step 3 still has both sounds but no longer counts, as the ladder ends at the first gap: steps
  // 0 and 1 remain.
  setSound(WEAPON_FIELD_SPIN_DOWN_SOUNDS + 8 * 2, nullptr);
  EXPECT_EQ(BG_GetWeaponSpinSoundLevels(cent_), 2);
  setSound(WEAPON_FIELD_SPIN_UP_SOUNDS, nullptr);
  EXPECT_EQ(BG_GetWeaponSpinSoundLevels(cent_), 0);
}

TEST_F(SpinSounds, TheFirstSoundAtSixTenthsStartsOnTheLadderStepOfTheFraction) {
  // 0.6 of four steps is 2.4. Spinning up starts on the step above, 3, and spinning down starts
  // with the down sound 1. An up sound n leaves the level at n + 1 and a down sound n leaves it at
  // n, hence levels 4 and 1.
  spinAt(0.6f, true);
  CG_UpdateWeaponSpinSounds(0, cent_);
  EXPECT_EQ(played(), std::vector<std::string>{"spin_up_3"});
  EXPECT_EQ(cent_->spinLevel, 4);
  EXPECT_EQ(SND_StandInSubtitles().size(), 1u);

  // Clears the services, the clock and the entity's weapon state, so that the next sound is a
  // first one again; otherwise it would follow from level 4.
  CG_StandInResetWeaponServices();
  CG_SetClientGameTime(0, 1000);
  CG_ResetClientEntityWeaponState(0, SHOOTER);
  spinAt(0.6f, false);
  CG_UpdateWeaponSpinSounds(0, cent_);
  EXPECT_EQ(played(), std::vector<std::string>{"spin_down_1"});
  EXPECT_EQ(cent_->spinLevel, 1);
}

TEST_F(SpinSounds, TheLadderClimbsOnlyWhenTheStateChangesOrADelayRunsOut) {
  spinAt(0.0f, true);
  CG_UpdateWeaponSpinSounds(0, cent_);  // spin_up_0
  CG_UpdateWeaponSpinSounds(0, cent_);  // same state, no delay: nothing
  EXPECT_EQ(played(), std::vector<std::string>{"spin_up_0"});
  // Counted from 1000, the delay ends at 1100. At 1050 nothing may play, and at 1100 exactly the
  // next step does.
  CG_DelayWeaponSpinSounds(cent_, 100);
  CG_SetClientGameTime(0, 1050);
  CG_UpdateWeaponSpinSounds(0, cent_);  // the delay still runs
  CG_SetClientGameTime(0, 1100);
  CG_UpdateWeaponSpinSounds(0, cent_);
  EXPECT_EQ(played(), (std::vector<std::string>{"spin_up_0", "spin_up_1"}));
  // Spinning down from level 2: down 1, down 0, then the top sound stops.
  cent_->spinningNow = 0;
  CG_UpdateWeaponSpinSounds(0, cent_);
  // A change of direction played spin_down_1 at once, but further steps need a delay to run out.
  // The first pass plays spin_down_0; the second finds no step left and records a stop instead.
  for (int i = 0; i < 2; ++i) {
    CG_DelayWeaponSpinSounds(cent_, 10);
    CG_SetClientGameTime(0, CG_CurrentTime() + 10);
    CG_UpdateWeaponSpinSounds(0, cent_);
  }
  EXPECT_EQ(played(), (std::vector<std::string>{"spin_up_0", "spin_up_1", "spin_down_1", "spin_down_0"}));
  const auto sounds = CG_StandInClientSounds();
  ASSERT_FALSE(sounds.empty());
  EXPECT_EQ(sounds.back().kind, 's');
  EXPECT_EQ(sounds.back().entityNum, SHOOTER);
}

TEST_F(SpinSounds, TheSpinLoopPlaysForTheMountedLocalPlayerWhileTheBarrelTurns) {
  // Registers the dvar that is set through com_dvars further down.
  Com_RegisterDvars();  // cl_paused
  setSound(WEAPON_FIELD_SPIN_LOOP_SOUND, "spin_loop");
  // Reads the records anew at each call, so the counts below cover the whole test up to that
  // point.
  auto loops = [] {
    std::vector<float> fractions;
    for (const ClientSoundRecord& r : CG_StandInClientSounds())
      if (r.kind == 'l') fractions.push_back(r.fraction);
    return fractions;
  };
  spinAt(0.5f, true);
  CG_UpdateWeaponSpinLoop(0, cent_);
  EXPECT_TRUE(loops().empty()) << "not the local player";
  // The conditions are met one at a time, so each empty result is down to the one still missing.
  CG_StandInSetLocalPlayerEntityNum(SHOOTER);
  CG_UpdateWeaponSpinLoop(0, cent_);
  EXPECT_TRUE(loops().empty()) << "not mounted";
  cent_->currentState.eFlags = 0x1000;
  CG_UpdateWeaponSpinLoop(0, cent_);
  ASSERT_EQ(loops().size(), 1u);
  EXPECT_NEAR(loops()[0], 0.5f, 1e-4f);
  Dvar_SetInt(com_dvars.cl_paused, 1);
  CG_UpdateWeaponSpinLoop(0, cent_);
  // Unpaused again before the next check, so that the silence there is due to the stopped barrel
  // and not to the pause.
  Dvar_SetInt(com_dvars.cl_paused, 0);
  spinAt(0.0f, false);
  CG_UpdateWeaponSpinLoop(0, cent_);
  EXPECT_EQ(loops().size(), 1u) << "paused, then stopped";
}

TEST_F(SpinSounds, OverheatingPlaysItsSoundAndEffectsOnceAtTheChange) {
  BgTest_SetWeaponFloatField(GUN, WEAPON_FIELD_HEAT_RATE, 0.5f);
  BgTest_SetWeaponFloatField(GUN, WEAPON_FIELD_COOL_RATE, 0.25f);
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_FIRE_TAG_MODE, 1);
  setSound(WEAPON_FIELD_OVERHEAT_SOUND, "overheat");
  // A small effect of one element in the effect's frame: its plays follow
  // the bone they are bolted to.
  FxElemDef elem{};
  elem.flags = FX_ELEM_RUN_RELATIVE_TO_EFFECT;
  elem.visualCount = 1;
  FxEffectDef overheat{};
  overheat.name = "overheat";
  overheat.elemDefCountOneShot = 1;
  overheat.elemDefs = &elem;
  BgTest_Weapons().set(GUN, WEAPON_FIELD_OVERHEAT_EFFECT, static_cast<const FxEffectDef*>(&overheat));
  ScrString_InternConst("tag_flash");
  ScrString_InternConst("tag_flash_2");
  // The shooter's model carries both fire tags (bones 1 and 2); the client
  // game answers where they stand.
  struct Scratch {
    // Tied to a scope so that the stack is shut down even when an ASSERT leaves the test early.
    // Declared ahead of models, it is destroyed after them.
    Scratch() { ScratchStack_Init(); }
    ~Scratch() { ScratchStack_Shutdown(); }
  } scratch;
  CgTestTagModels models;
  ASSERT_NE(models.give(SHOOTER, {"tag_origin", "tag_flash", "tag_flash_2"}), nullptr);
  cent_->flags |= CG_ENT_IN_SNAPSHOT;
  CgTestSkelScratch::install();
  CG_InstallEffectsHooks();
  CG_UpdateWeaponOverheat(0, cent_);
  EXPECT_TRUE(played().empty());

  // A hold time after the current 1000 makes the weapon overheated. The second update finds the
  // same state and must add neither a sound nor an effect.
  cent_->overheatHoldTime = 1500;
  CG_UpdateWeaponOverheat(0, cent_);
  CG_UpdateWeaponOverheat(0, cent_);
  EXPECT_EQ(played(), std::vector<std::string>{"overheat"});
  const std::vector<FxSpawnRequest> bolted = FX_TestQueuedRequests();
  ASSERT_EQ(bolted.size(), 2u) << "both fire tags";
  EXPECT_EQ(bolted[0].def, &overheat);
  EXPECT_EQ(bolted[0].entityNum, uint32_t{SHOOTER});
  EXPECT_EQ(bolted[0].boneIndex, 1u) << "tag_flash's bone, not its name";
  EXPECT_EQ(bolted[1].boneIndex, 2u);

  // Cooled down and hot again: once more.
  CG_SetClientGameTime(0, 1501);
  CG_UpdateWeaponOverheat(0, cent_);
  // 1501 is just past the hold time of 1500, so the overheated state has ended and a new change
  // can be noticed.
  EXPECT_FALSE(cent_->overheated);
  cent_->weaponHeatSpin.heating = 1;
  // Heating from 1501 to 3501 at 0.5 a second adds up to 1.0, full heat. This time the overheating
  // comes from the heat itself, as the hold time already lies in the past.
  cent_->weaponHeatSpin.heatStartTime = 1501;
  CG_SetClientGameTime(0, 3501);  // two seconds of firing at half a heat per second
  CG_UpdateWeaponOverheat(0, cent_);
  EXPECT_EQ(played().size(), 2u);
}

}  // namespace
