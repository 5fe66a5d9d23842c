// Local entities, lasers and the actors' head look on the movement tests'
// engine with the client game's stand-in services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj_pool.h"
#include "bgame_test_env.h"
#include "cgame/cg_actors.h"
#include "cgame/cg_actors_standin.h"
#include "cgame/cg_lasers.h"
#include "cgame/cg_local_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_weapon_fire.h"
#include "renderer/front/r_reactive_motion.h"
#include "cgame/cg_standin.h"
#include "collision/cm_public.h"
#include "core/calllog.h"
#include "core/memory/scratch_stack.h"
#include "effects/fx_public.h"
#include "effects/fx_standin.h"
#include "renderer/r_standin.h"
#include "script/scr_stringlist.h"
#include "sound/snd_standin.h"
#include "support/expect_error.h"
#include "cg_test_skel_scratch.h"
#include "xmodel_builder.h"
#include "sound/snd_test_requests.h"

namespace {

// Declared ahead because the test of a laser between two points uses it before the laser section
// defines it.
LaserDef testLaser();

// The loop-fire sounds of every weapon: start, loop and end.
SoundAliasList beamStart{};
// The loop list gets a name in SetUp because the recorded stop call is matched by name; the picks
// of all three lists are matched by address, through listText.
SoundAliasList beamLoop{};
SoundAliasList beamEnd{};
// Answers alike for any weapon number. The output is zeroed first, so slots other than 0 stay
// empty and no stray list can be played.
bool beamSounds(uint32_t, bool, CgLoopFireDef* out) {
  *out = CgLoopFireDef{};
  out->startSound[0] = &beamStart;
  out->loopSound[0] = &beamLoop;
  out->endSound[0] = &beamEnd;
  return true;
}
// Gives a list's address in the "%p" form in which the recorded SND_PickSoundAlias arguments
// start, so a pick can be tied to one list even if that list has no name.
std::string listText(const SoundAliasList* l) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", static_cast<const void*>(l));
  return text;
}
// Counts recorded calls of one function whose argument text begins with the prefix. A caller
// looking for an entity number should end it with a space: "5 " matches entity 5 but not entity
// 50.
size_t sounded(const std::string& call, const std::string& prefix) {
  size_t n = 0;
  for (const StandInCall& c : SND_StandInRecorder().calls())
    if (c.name == call && c.args.rfind(prefix, 0) == 0) ++n;
  return n;
}


class LocalEntities : public ::testing::Test {
 protected:
  // The order matters: the string table and the scratch stack come up before the DObj pool and the
  // client objects built on it. The client clock is set to 1000, and the start, end and update
  // times in the tests below are chosen around that value.
  void SetUp() override {
    BgTest_StartEngine();
    ownStrings_ = !ScrString_IsInitialized();
    if (ownStrings_) ScrString_Init();
    ScratchStack_Init();
    DObjInit();
    Com_InitDObjs();
    CgTestSkelScratch::install();
    CG_StandInResetWeaponServices();
    CG_ActorStandInReset();
    FX_ClearBeams();
    CG_SetClientGameTime(0, 1000);
    CallLog_Clear();
    CallLog_Enable(true);
    beamLoop.name = "beam_loop";
    CgWeaponFireDefQueries q{};
    q.loopFireDef = beamSounds;
    CG_SetWeaponFireDefQueries(&q);
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
  }
  void TearDown() override {
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    CG_SetWeaponFireDefQueries(nullptr);
    FX_StandInSetBoneWorldOrigin(-1, nullptr);
    CallLog_Enable(false);
    CG_SetLaserTrace(nullptr);
    CG_InitLocalEntities(0);
    CG_ClearActorHeadLooks(0);
    for (int32_t i = 0; i < CG_MAX_LASERS; ++i) CG_SetLaser(i, nullptr);
    CgTestSkelScratch::remove();
    Com_ShutdownDObjs();
    DObjShutdown();
    ScratchStack_Shutdown();
    if (ownStrings_) ScrString_Shutdown();
    BgTest_StopEngine();
  }
  // True if SetUp had to start the string table itself; TearDown then shuts it down, and otherwise
  // leaves it to whoever started it.
  bool ownStrings_ = false;
  // A null array with capacity 0 asks for the count alone.
  int32_t active() { return CG_GetActiveLocalEntities(0, nullptr, 0); }
};

// Fills the pool with a beam first, then asks for one record more. The allocation must succeed by
// reusing that beam's record, and without the sound stop that a beam released on the pass gets.
// Owner numbers 100 + i make the order readable: once the first record is reused, the oldest left
// is 101.
TEST_F(LocalEntities, TheOldestIsRecycledWithoutItsBeamCleanUp) {
  LocalEntity* first = CG_AllocLocalEntity(0);
  first->kind = LOCAL_ENTITY_BEAM;
  first->weapon = 3;
  first->ownerNum = 5;
  for (int32_t i = 1; i < MAX_LOCAL_ENTITIES; ++i) CG_AllocLocalEntity(0)->ownerNum = int16_t(100 + i);
  EXPECT_EQ(active(), MAX_LOCAL_ENTITIES);
  LocalEntity* extra = CG_AllocLocalEntity(0);
  EXPECT_EQ(extra, first) << "the oldest record comes back";
  EXPECT_EQ(extra->kind, 0) << "zeroed";
  EXPECT_EQ(active(), MAX_LOCAL_ENTITIES);
  EXPECT_EQ(sounded("SND_StopSoundsOnEnt", "5 "), 0u) << "no loop stopped";
  const LocalEntity* order[MAX_LOCAL_ENTITIES];
  CG_GetActiveLocalEntities(0, order, MAX_LOCAL_ENTITIES);
  EXPECT_EQ(order[0]->ownerNum, 101) << "oldest first";
  EXPECT_EQ(order[MAX_LOCAL_ENTITIES - 1], extra) << "newest last";
}

TEST_F(LocalEntities, FreeingTwiceIsTheRecoverableError) {
  LocalEntity* le = CG_AllocLocalEntity(0);
  CG_FreeLocalEntity(0, le);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { CG_FreeLocalEntity(0, le); }, &text), ERR_DROP);
  // The literal is split after the escape because a hex escape takes in all hex digits that
  // follow: joined, the C of the function name would become part of the character.
  EXPECT_EQ(text, "\x1f" "CG_FreeLocalEntity: not active");
  EXPECT_EQ(active(), 0);
}

TEST_F(LocalEntities, ASearchNeverReturnsTheHead) {
  // The head record is zeroed: kind 0, owner 0.
  for (int32_t kind : {LOCAL_ENTITY_TRACER, LOCAL_ENTITY_BEAM}) {
    // The pool is empty here, so the only record a search could meet is the list's head. Owner 0
    // is the dangerous value, as it equals the head's own owner number.
    for (int32_t owner : {0, 7}) EXPECT_EQ(CG_FindLocalEntity(0, owner, kind), nullptr);
  }
  LocalEntity* a = CG_AllocLocalEntity(0);
  a->kind = LOCAL_ENTITY_BEAM;
  a->ownerNum = 7;
  LocalEntity* b = CG_AllocLocalEntity(0);
  b->kind = LOCAL_ENTITY_BEAM;
  b->ownerNum = 7;
  EXPECT_EQ(CG_FindLocalEntity(0, 7, LOCAL_ENTITY_BEAM), b) << "newest first";
  EXPECT_EQ(CG_FindLocalEntity(0, 0, LOCAL_ENTITY_TRACER), nullptr);
  // Freed newest first, with the list searched again afterwards: freed records must no longer be
  // found, although both had matched before.
  CG_FreeLocalEntity(0, b);
  CG_FreeLocalEntity(0, a);
  EXPECT_EQ(CG_FindLocalEntity(0, 7, LOCAL_ENTITY_BEAM), nullptr);
}

TEST_F(LocalEntities, ABeamWhoseOwnerLeftIsReleasedOnThePass) {
  ClientEntity* owner = CG_GetEntity(9);
  // Sets bits that releasing the beam must clear. The check after the pass uses 0x80c, that is
  // these bits and 0x8 as well.
  owner->flags |= 0x804;
  LocalEntity* le = CG_AllocLocalEntity(0);
  le->kind = LOCAL_ENTITY_BEAM;
  le->ownerNum = 9;
  le->weapon = 2;
  // Far beyond the clock of 1000, so the beam can't go because of its age; the missing owner is
  // the one reason left. The tracer has the same end time and stays, since it doesn't depend on an
  // owner.
  le->endTime = 5000;
  LocalEntity* tracer = CG_AllocLocalEntity(0);
  tracer->kind = LOCAL_ENTITY_TRACER;
  tracer->endTime = 5000;
  CG_AddLocalEntities(0, 0);  // entity 9 is in no snapshot
  EXPECT_EQ(active(), 1) << "the tracer stays";
  EXPECT_EQ(sounded("SND_StopSoundsOnEnt", "9 beam_loop"), 1u) << "the loop stops";
  EXPECT_EQ(sounded("SND_PickSoundAlias", listText(&beamEnd)), 1u) << "and its end sounds";
  EXPECT_EQ(owner->flags & 0x80c, 0u);
  // Client entities outlive the test, so the flags are put back by hand.
  owner->flags = 0;
}

// Each case starts one beam for the same owner and runs the pass twice if the beam is kept. The
// cases differ from "firing" in as little as needed, so that a failure points at one condition.
// With the clock at 1000, an end time of 1000 already counts as past, an update time of 1001 as
// the future, and owner flag 0x8 holds a beam despite an end time of 500 and no firing bit.
TEST_F(LocalEntities, TheBeamPassKeepsABeamWhileItsOwnerFires) {
  constexpr int32_t OWNER = 9;
  constexpr int32_t VIEW_MODEL = 4000;  // hand 0 of local client 0
  constexpr uint32_t FIRING = 1u << 22;
  const struct {
    const char* what;
    uint32_t ownerFlags;  // ClientEntity::flags beside the snapshot bit
    uint8_t type;
    uint32_t eFlags;
    int32_t endTime;
    int32_t lastUpdate;
    bool localView;  // the beam's trace runs only from the player's own view
    bool kept;
  } cases[] = {
      {"firing", 0, 0, FIRING, 5000, 900, true, true},
      {"stopped firing", 0, 0, 0, 5000, 900, true, false},
      {"a turret needs no firing bit", 0, 8, 0, 5000, 900, true, true},
      {"past its end time", 0, 0, FIRING, 1000, 900, true, false},
      {"held by the owner's flags", 0x8, 0, 0, 500, 900, true, true},
      {"an update time in the future", 0, 0, FIRING, 5000, 1001, true, false},
      {"refused by the weapon: not the player's view", 0, 0, FIRING, 5000, 900, false, false},
  };
  // The view model carries the flash tag, which the effects place at (1, 2, 3).
  XModelBuilder b;
  // The 1 in the braces is the flash tag's parent, given as a distance back in the bone list: bone
  // 1 less 1 is tag_origin.
  XModel* m = b.model("beam_view_model", {"tag_origin", "tag_flash"}, 1, {1});
  XModelBuilder::computeBasePose(m);
  DObjModelEntry entry{m, 0, 0};
  ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, VIEW_MODEL), nullptr);
  const float tagAt[3] = {1, 2, 3};
  FX_StandInSetBoneWorldOrigin(VIEW_MODEL, tagAt);
  ClientEntity* owner = CG_GetEntity(OWNER);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the beam of the case before; clearing the recorder as well lets the sound counts below
    // start from 0.
    CG_InitLocalEntities(0);
    SND_StandInRecorder().clear();
    // The snapshot bit is set in all cases. Without it the beam would be released for its absent
    // owner, and the conditions in the table would not be reached.
    owner->flags = CG_ENT_IN_SNAPSHOT | c.ownerFlags;
    owner->nextState.eType = c.type;
    owner->nextState.eFlags = c.eFlags;
    owner->currentState.number = OWNER;
    LocalEntity* le = CG_AllocLocalEntity(0);
    le->kind = LOCAL_ENTITY_BEAM;
    le->ownerNum = OWNER;
    le->weapon = 2;
    le->endTime = c.endTime;
    // For a beam, pos.trTime holds the time of its last update, which the pass moves to the
    // current clock if it keeps the beam.
    le->pos.trTime = c.lastUpdate;
    le->localView = c.localView ? 1 : 0;
    le->effectTag = ScrString_InternConst("tag_flash");
    CG_AddLocalEntities(0, 1);
    EXPECT_EQ(active(), c.kept ? 1 : 0);
    // A released beam has no position or start sound left to check; what counts is that its loop
    // was silenced.
    if (!c.kept) {
      EXPECT_EQ(sounded("SND_StopSoundsOnEnt", "9 beam_loop"), 1u) << "a released beam stops its loop";
      continue;
    }
    EXPECT_EQ(le->pos.trTime, 1000) << "updated now";
    EXPECT_FLOAT_EQ(le->pos.trBase[2], 3.0f) << "the beam starts at the flash tag";
    EXPECT_EQ(sounded("SND_PickSoundAlias", listText(&beamStart)), 1u);
    EXPECT_EQ(sounded("SND_PickSoundAlias", listText(&beamLoop)), 1u);
    // A second pass with nothing changed. The counts must stay at 1, since restarting the start
    // and loop sounds on each pass would stack them.
    CG_AddLocalEntities(0, 0);
    EXPECT_EQ(sounded("SND_PickSoundAlias", listText(&beamStart)), 1u) << "started once";
    EXPECT_EQ(sounded("SND_PickSoundAlias", listText(&beamLoop)), 1u);
  }
  Com_SafeClientDObjFree(VIEW_MODEL);
  *owner = ClientEntity{};
}

// The end alpha falls off linearly with the range of 100: at 50 it is 1 - 50 / 100 = 0.5. A
// distance of 300 is cut to 100, where the alpha reaches 0, and a distance of 0 gives no beam at
// all.
TEST_F(LocalEntities, ALaserBetweenTwoPointsKeepsToItsRange) {
  const LaserDef laser = testLaser();  // range 100
  const struct {
    float distance;
    size_t beams;
    float endX, endAlpha;
  } cases[] = {{0.0f, 0, 0, 0}, {50.0f, 1, 50.0f, 0.5f}, {300.0f, 1, 100.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    FX_ClearBeams();
    const float start[3] = {0, 0, 0};
    const float end[3] = {c.distance, 0, 0};
    CG_DrawLaserBetween(0, start, end, 1, &laser, false);
    const FxBeamList& beams = *FX_GetBeams();
    ASSERT_EQ(size_t(beams.count), c.beams);
    if (!c.beams) continue;
    EXPECT_FLOAT_EQ(beams.beams[0].end[0], c.endX);
    EXPECT_FLOAT_EQ(beams.beams[0].colors[1][3], c.endAlpha);
  }
}

// At 1200 the tracer has flown 200 ms at 1000 units per second, so it spans 200 to 300. At 1450
// its tail is at 450 and its front would be at 550, but the path ends at 500. The record is a
// local one, since CG_TracerSegment works on the record it is given and needs none from the pool.
TEST_F(LocalEntities, ATracerRunsAheadByItsLengthOrWhatIsLeft) {
  LocalEntity le{};
  le.kind = LOCAL_ENTITY_TRACER;
  le.pos.trType = TR_LINEAR;
  le.pos.trTime = 1000;
  le.pos.trDelta[0] = 1000.0f;  // units per second along x
  le.length = 500.0f;
  le.tracerLength = 100.0f;
  const struct {
    int32_t time;
    float from, to;
  } cases[] = {{1000, 0.0f, 100.0f}, {1200, 200.0f, 300.0f}, {1450, 450.0f, 500.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    float from[3];
    float to[3];
    CG_TracerSegment(&le, c.time, from, to);
    EXPECT_NEAR(from[0], c.from, 1e-3f);
    EXPECT_NEAR(to[0], c.to, 1e-3f);
  }
  // A tracer without motion counts its direction as length 1.
  le.pos.trDelta[0] = 0.0f;
  float from[3];
  float to[3];
  CG_TracerSegment(&le, 1200, from, to);
  // Normalising a zero direction by its real length would divide 0 by 0 and give NaN, which would
  // spread into the beam's end point.
  EXPECT_TRUE(std::isfinite(to[0]));
}

TEST_F(LocalEntities, ExpiredTracersGoAndTheOthersDraw) {
  // With the clock at 1000, the end times lie before, at and after it. An end time equal to the
  // clock counts as expired, so one tracer of the three is left. At 1000 it has flown 100 of its
  // 1000 units and still has a stretch to draw.
  for (int32_t end : {900, 1000, 1500}) {
    LocalEntity* le = CG_AllocLocalEntity(0);
    le->kind = LOCAL_ENTITY_TRACER;
    le->pos.trTime = 900;
    le->pos.trDelta[0] = 1000.0f;
    le->endTime = end;
    le->length = 1000.0f;
    le->tracerLength = 50.0f;
    le->width = 1.0f;
  }
  CG_AddTracers(0);
  EXPECT_EQ(active(), 1);
  EXPECT_EQ(size_t(FX_GetBeams()->count), 1u);
}

// ---- lasers ----------------------------------------------------------------

struct TraceAnswer {
  // The first three fields are the answer the laser code gets from its trace; mask goes the other
  // way and keeps the contents mask that the code asked with.
  float fraction = 1.0f;
  bool startSolid = false;
  uint32_t contents = 0;
  uint32_t mask = 0;
};
TraceAnswer traceAnswer;
// Ignores the end points it is given, so where a beam ends follows from the set fraction and the
// laser's range alone.
void answerTrace(TraceResult* r, const float*, const float*, int32_t, uint32_t mask) {
  r->fraction = traceAnswer.fraction;
  r->startSolid = traceAnswer.startSolid;
  r->contents = traceAnswer.contents;
  traceAnswer.mask = mask;
}

// The numbers are picked for easy checking: a range of 100 turns a trace fraction straight into
// units, and a colour of 0.5 times its scale of 2 gives 1. Tests that need another value change a
// copy.
LaserDef testLaser() {
  LaserDef l{};
  l.range = 100.0f;
  l.beamWidth = 2.0f;
  l.widthGrowth = 1.0f;
  for (int32_t i = 0; i < 3; ++i) {
    l.color[i] = 0.5f;
    l.colorScale[i] = 2.0f;
    l.lightColor[i] = 1.0f;
    l.lightColorScale[i] = 1.0f;
  }
  l.lightWidthScale = 1.0f;
  l.lightStrip = 1;
  l.beamValue = 0.25f;
  l.beamFlags = 1;
  return l;
}

// The player state decides the mask: passing one makes it the view laser, passing null an entity's
// laser. A trace that starts in solid draws nothing, and one that hits nothing runs the full range
// and fades to 0.
TEST_F(LocalEntities, LaserTracesDecideTheBeam) {
  CG_SetLaserTrace(answerTrace);
  const LaserDef laser = testLaser();
  const float start[3] = {0.0f, 0.0f, 0.0f};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float view[3] = {0.0f, 0.0f, 0.0f};
  const struct {
    const char* what;
    TraceAnswer trace;
    bool view;
    size_t beams;
    float endX, endAlpha;
    uint32_t mask;
  } cases[] = {
      {"hit at its start", {0.0f, true, 0, 0}, false, 0, 0, 0, CG_LASER_MASK},
      {"hit nothing", {1.0f, false, 0, 0}, false, 1, 100.0f, 0.0f, CG_LASER_MASK},
      {"hit halfway, view laser", {0.5f, false, 0, 0}, true, 1, 50.0f, 0.5f, CG_LASER_VIEW_MASK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FX_ClearBeams();
    // The copy also sets the recorded mask back to 0, so a mask left by the case before can't pass
    // the check.
    traceAnswer = c.trace;
    PlayerState ps{};
    CG_DrawLaser(0, c.view ? &ps : nullptr, nullptr, start, axis, view, false, &laser, 0.0f);
    EXPECT_EQ(traceAnswer.mask, c.mask);
    const FxBeamList& beams = *FX_GetBeams();
    ASSERT_EQ(size_t(beams.count), c.beams);
    if (!c.beams) continue;
    EXPECT_FLOAT_EQ(beams.beams[0].end[0], c.endX);
    EXPECT_FLOAT_EQ(beams.beams[0].colors[0][3], 1.0f);
    EXPECT_FLOAT_EQ(beams.beams[0].colors[1][3], c.endAlpha);
    EXPECT_FLOAT_EQ(beams.beams[0].colors[0][0], 1.0f) << "colour times its scale";
    EXPECT_FLOAT_EQ(beams.beams[0].width, 2.0f);
    // The width grows by 0.01 per unit of length at growth 1: a beam of 50 units ends 2 * 1.5 = 3
    // wide, one of 100 units 4 wide.
    EXPECT_FLOAT_EQ(beams.beams[0].endWidth, 2.0f * (1.0f + c.endX * 0.01f));
    EXPECT_EQ(beams.beams[0].kind, FX_BEAM_KIND_BEAM);
    EXPECT_EQ(beams.beams[0].segmentCount, 1);
    EXPECT_FLOAT_EQ(beams.beams[0].texOffset, 0.25f) << "the laser's beam value";
    EXPECT_EQ(beams.beams[0].rounded, 1) << "the laser's beam flags";
  }
}

// The hit at 2 units gives a strip from 0 to 2 with its centre at 1. As it is shorter than 4
// units, it is widened by 2 to either side of that centre, from -1 to 3.
TEST_F(LocalEntities, AShortHitGetsAFourUnitLightStripAboutItsCentre) {
  CG_SetLaserTrace(answerTrace);
  CG_ClearEntityLasers();
  traceAnswer = {0.02f, false, 0, 0};  // 2 units of 100
  const LaserDef laser = testLaser();
  const float start[3] = {0.0f, 0.0f, 0.0f};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  CG_DrawLaser(0, nullptr, nullptr, start, axis, start, true, &laser, 0.0f);
  const CgLaserLightStrip* strips = nullptr;
  ASSERT_EQ(CG_GetFrameLightStrips(&strips), 1);
  EXPECT_FLOAT_EQ(strips[0].start[0], -1.0f);
  EXPECT_FLOAT_EQ(strips[0].end[0], 3.0f);
  // Surfaces of the extra contents lengthen a strip.
  CG_ClearEntityLasers();
  LaserDef longer = laser;
  longer.extraLightDistance = 10.0f;
  // The hit is at 50 units and its contents include 0x4000, so the extra distance of 10 is added
  // and the strip ends at 60.
  traceAnswer = {0.5f, false, 0x4000, 0};
  CG_DrawLaser(0, nullptr, nullptr, start, axis, start, true, &longer, 0.0f);
  ASSERT_EQ(CG_GetFrameLightStrips(&strips), 1);
  EXPECT_FLOAT_EQ(strips[0].end[0], 60.0f);
}

TEST_F(LocalEntities, LaserRequestsAndIndexesOutsideTheTable) {
  CG_ClearEntityLasers();
  // Asks for one laser more than the frame's list holds. The entity numbers differ, so the count
  // doesn't depend on how repeated requests are treated.
  for (int32_t i = 0; i < CG_MAX_FRAME_LASERS + 1; ++i) CG_RegisterEntityLaser(0, 10 + i);
  EXPECT_EQ(CG_GetFrameLaserCount(), CG_MAX_FRAME_LASERS) << "the 97th is dropped";
  CG_ClearEntityLasers();
  EXPECT_EQ(CG_GetFrameLaserCount(), 0);
  // The state's index is 16 bits; the table has 32 entries.
  for (uint32_t index : {32u, 33u, 65535u}) EXPECT_EQ(CG_GetLaserDef(0, CG_GetEntity(3), index), nullptr) << index;
  const LaserDef last = testLaser();
  // The last valid index must be found and the one after it refused, which fixes the bound from
  // both sides. The table keeps the pointer to this local definition until TearDown clears it.
  CG_SetLaser(CG_MAX_LASERS - 1, &last);
  EXPECT_EQ(CG_GetLaserDef(0, CG_GetEntity(3), CG_MAX_LASERS - 1), &last);
  EXPECT_EQ(CG_GetLaserDef(0, CG_GetEntity(3), CG_MAX_LASERS), nullptr);
}

// Of the teams 0 to 3, only 2 switches an actor to altLaser. The same team on an entity of type 5
// keeps the base laser, so the type is tested as well as the team.
TEST_F(LocalEntities, AFriendlyActorTakesTheAlternateLaser) {
  const LaserDef alt = testLaser();
  LaserDef base = testLaser();
  base.altLaser = &alt;
  CG_SetLaser(1, &base);
  ClientEntity* actor = CG_GetEntity(40);
  actor->nextState.eType = 13;
  const struct {
    int32_t team;
    bool alternate;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, false}};
  for (const auto& c : cases) {
    CG_ActorStandInSetTeam(40, c.team);
    EXPECT_EQ(CG_GetLaserDef(0, actor, 1) == &alt, c.alternate) << c.team;
  }
  actor->nextState.eType = 5;
  CG_ActorStandInSetTeam(40, 2);
  EXPECT_EQ(CG_GetLaserDef(0, actor, 1), &base) << "only players and actors";
  actor->nextState.eType = 0;
}

// ---- actors ----------------------------------------------------------------

TEST_F(LocalEntities, TheSixtyFifthLookingActorGetsNoSlot) {
  constexpr int32_t FIRST = 100;
  // Runs to CG_HEAD_LOOK_SLOTS inclusive, which is one actor more than there are slots. Slots are
  // handed out in the order of the requests, so actor 100 + i gets slot i and the last one keeps
  // the no-slot value.
  for (int32_t i = 0; i <= CG_HEAD_LOOK_SLOTS; ++i) {
    ClientEntity* cent = CG_GetEntity(FIRST + i);
    cent->actorSlot = CG_HEAD_LOOK_NO_SLOT;
    cent->nextState.eType = 13;
    const uint16_t target = 1;
    // The look-at number is 16 bits wide inside a plain byte array, so it is copied in with memcpy
    // instead of being written through a cast pointer.
    std::memcpy(cent->nextState.typeData + CG_ACTOR_LOOK_AT_OFFSET, &target, 2);
    CG_ActorUpdateHeadLook(0, cent);
  }
  for (int32_t i = 0; i < CG_HEAD_LOOK_SLOTS; ++i) {
    EXPECT_EQ(CG_GetEntity(FIRST + i)->actorSlot, i);
    EXPECT_EQ(CG_GetHeadLook(i)->entityNum, FIRST + i);
  }
  EXPECT_EQ(CG_GetEntity(FIRST + CG_HEAD_LOOK_SLOTS)->actorSlot, CG_HEAD_LOOK_NO_SLOT);
  // The entities are shared with other tests, so their slot numbers are taken back here. The slots
  // themselves are emptied by CG_ClearActorHeadLooks in TearDown.
  for (int32_t i = 0; i <= CG_HEAD_LOOK_SLOTS; ++i) {
    CG_GetEntity(FIRST + i)->actorSlot = CG_HEAD_LOOK_NO_SLOT;
    std::memset(CG_GetEntity(FIRST + i)->nextState.typeData, 0, ES_TYPE_DATA_SIZE);
    CG_GetEntity(FIRST + i)->nextState.eType = 0;
  }
}

// Updates of a head-look slot at 50 ms toward a target the actor faces.
void turn(CgHeadLook* look, const float* target, int32_t updates) {
  // The actor faces along zero angles, so the target angles are also the turn relative to its
  // body.
  const float facing[3] = {0.0f, 0.0f, 0.0f};
  std::memcpy(look->targetAngles, target, sizeof(look->targetAngles));
  for (int32_t i = 0; i < updates; ++i) CG_ActorHeadLookApply(look, facing, 50.0f);
}

// The quaternions need w = 1 to start as "no rotation"; the all-zero value left by the braces is
// not a rotation at all.
CgHeadLook freshLook() {
  CgHeadLook look{};
  look.state = CG_HEAD_LOOK_LOOKING;
  for (CgHeadLookBone& b : look.bones) b.quat[3] = 1.0f;
  return look;
}

// 200 updates of 50 ms are 10 seconds, meant to let the turn settle. The targets include a yaw of
// -170, far past what the actor may turn, to press the bones against their limits.
TEST_F(LocalEntities, BonesTurnWithinTheirLimitsAndBack) {
  const struct {
    float pitch, yaw;
  } targets[] = {{0.0f, 80.0f}, {0.0f, -170.0f}, {30.0f, 10.0f}, {-60.0f, 0.0f}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.yaw);
    CgHeadLook look = freshLook();
    const float target[3] = {t.pitch, t.yaw, 0.0f};
    turn(&look, target, 200);
    float parent[3] = {0.0f, 0.0f, 0.0f};
    // A bone's limit applies to its turn relative to the bone before it, so the loop carries the
    // last bone's angles along as the parent. The first bone is measured against zero, the actor's
    // own facing. The head may thus turn further than its own limit, by the turns of the bones
    // below it.
    for (int32_t i = 0; i < CG_HEAD_LOOK_BONES; ++i) {
      for (int32_t a = 0; a < 3; ++a)
        EXPECT_LE(std::fabs(look.bones[i].angles[a] - parent[a]), cg_headLookLimits[i].limit[a] + 1e-3f)
            << "bone " << i << " axis " << a;
      std::memcpy(parent, look.bones[i].angles, sizeof(parent));
      // The speed is stored per update, so the cap for 50 ms is 2.6179938 * 0.05, about 0.131.
      EXPECT_LE(look.bones[i].speed, 2.6179938f * 0.05f + 1e-6f);
    }
    EXPECT_LE(std::fabs(look.eyeAngles[0]), 8.0f);
    EXPECT_LE(std::fabs(look.eyeAngles[1]), 20.0f);
    // The head turned toward the target's side.
    const float headYaw = look.bones[CG_HEAD_LOOK_BONES - 1].angles[1];
    if (t.yaw != 0.0f) {
      // The product is positive only if both yaws have the same sign: a target at -170 must turn
      // the head to the negative side. Targets with yaw 0 have no side and are left out.
      EXPECT_GT(headYaw * t.yaw, 0.0f);
    }
    // Released, every bone goes back to rest.
    look.state = CG_HEAD_LOOK_RELEASING;
    // The same target is still passed in, so the bones can come to rest only because the releasing
    // state overrides it.
    turn(&look, target, 200);
    // A quaternion and its negative are the same rotation, so w may end at 1 or -1 at rest; hence
    // the absolute value.
    for (const CgHeadLookBone& b : look.bones) EXPECT_NEAR(std::fabs(b.quat[3]), 1.0f, 1e-4f);
  }
}

TEST_F(LocalEntities, TheTurnSpeedStartsAtTheAccelerationStep) {
  CgHeadLook look = freshLook();
  const float target[3] = {0.0f, 60.0f, 0.0f};
  // After a single update from rest the speed is one acceleration step, 0.031415924 * 0.05 or
  // about 0.00157, well below the cap that the test above checks.
  turn(&look, target, 1);
  // 50 ms at 0.031415924 rad/s per update.
  EXPECT_NEAR(look.bones[3].speed, 0.031415924f * 0.05f, 1e-6f);
}

TEST_F(LocalEntities, HeightStepsAndSnapshotTimes) {
  constexpr int32_t N = 60;
  ClientEntity* cent = CG_GetEntity(N);
  ASSERT_NE(Com_ClientDObjCreate(nullptr, 0, nullptr, N), nullptr);
  cent->nextState.eType = 13;
  cent->nextState.typeData[CG_ACTOR_SMOOTH_BYTE] = 1;
  cent->actorSlot = CG_HEAD_LOOK_NO_SLOT;
  // Entity number 3999 is used as "looks at nothing", which keeps the head look out of this test.
  const uint16_t none = 3999;
  std::memcpy(cent->nextState.typeData + CG_ACTOR_LOOK_AT_OFFSET, &none, 2);
  const struct {
    float step;
    float expected;
  } cases[] = {{12.0f, 112.0f}, {5.0f, 101.0f}, {1.0f, 101.0f}, {-11.0f, 89.0f}};
  // Large height changes are taken whole: 12 up gives 112 and 11 down gives 89. A change of 5 is
  // smoothed and moves the actor by 1 in this call, to 101. The result must be stored in
  // smoothedHeight too, as the next call starts from there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    cent->smoothedHeight = 100.0f;
    cent->lerpOrigin[2] = 100.0f + c.step;
    CG_Actor(0, cent, false);
    EXPECT_FLOAT_EQ(cent->lerpOrigin[2], c.expected);
    EXPECT_FLOAT_EQ(cent->smoothedHeight, c.expected);
  }
  // Two snapshots of one time: the reactive-motion velocity is zero.
  ClientGameState* cgs = CG_GetClientGameState(0);
  ServerSnapshot a{};
  ServerSnapshot b{};
  // Equal times make the elapsed time 0. Dividing a distance by it would give infinity or NaN, not
  // the zeros expected below.
  a.serverTime = b.serverTime = 2000;
  const ServerSnapshot* savedSnap = cgs->snap;
  const ServerSnapshot* savedPrev = cgs->prevSnap;
  cgs->snap = &b;
  cgs->prevSnap = &a;
  cent->nextState.pos.trType = TR_STATIONARY;
  cent->nextState.pos.trBase[0] = 50.0f;
  R_ClearReactiveEffectors();
  CG_Actor(0, cent, true);
  // The two snapshots live on this test's stack, so the state's own pointers go back before the
  // first assertion that can leave the function.
  cgs->snap = savedSnap;
  cgs->prevSnap = savedPrev;
  uint32_t actorCount = 0;
  const ReactiveActor* actors = R_GetReactiveActors(&actorCount);
  ASSERT_EQ(actorCount, 1u);
  EXPECT_EQ(actors[0].flags, 60u);
  EXPECT_FLOAT_EQ(actors[0].speedFactor, 0.0f);
  EXPECT_FLOAT_EQ(actors[0].direction[0], 0.0f);
  EXPECT_FLOAT_EQ(actors[0].direction[1], 0.0f);
  R_ClearReactiveEffectors();
  Com_SafeClientDObjFree(N);
  cent->nextState = EntityState{};
}

// ---- the head look on a model with the bones --------------------------------

class HeadLook : public LocalEntities {
 protected:
  static constexpr int32_t ACTOR = 70;
  static constexpr int32_t TARGET = 71;
  void SetUp() override {
    // The base fixture must run first: it starts the object pool that the actor's DObj is made
    // from.
    LocalEntities::SetUp();
    XModel* m = b_.model("actor_test", {"j_mainroot", "j_spinelower", "j_spineupper", "j_neck", "j_head",
                                         "j_eyeball_le", "j_eyeball_ri", "tag_eye"},
                         1, {1, 1, 1, 1, 1, 2, 3});
    const float poses[7][3] = {{0, 0, 40}, {0, 0, 10}, {0, 0, 10}, {0, 0, 6}, {2, 1, 2}, {2, -1, 2}, {3, 0, 2}};
    // Local positions are set from bone 1 on. By the parent distances 1, 1, 1, 1, 1, 2, 3 the
    // spine, neck and head form a chain, and both eyeballs and tag_eye hang from the head. The
    // chain stacks up to z = 40, 50, 60 and 66, near the target's height of 72.
    for (int32_t i = 0; i < 7; ++i) XModelBuilder::setLocalPose(m, i + 1, poses[i]);
    XModelBuilder::computeBasePose(m);
    DObjModelEntry entry{m, 0, 0};
    ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, ACTOR), nullptr);
    actor_ = CG_GetEntity(ACTOR);
    actor_->nextState.eType = 13;
    actor_->actorSlot = CG_HEAD_LOOK_NO_SLOT;
    CG_GetEntity(TARGET)->nextState.eType = 5;
  }
  // The object is freed while the pool still exists, and the entities are zeroed because they
  // would otherwise carry their slot and type into later tests.
  void TearDown() override {
    Com_SafeClientDObjFree(ACTOR);
    *actor_ = ClientEntity{};
    *CG_GetEntity(TARGET) = ClientEntity{};
    LocalEntities::TearDown();
  }
  void lookAt(uint16_t n) { std::memcpy(actor_->nextState.typeData + CG_ACTOR_LOOK_AT_OFFSET, &n, 2); }
  void place(float x, float y) {
    CG_GetEntity(TARGET)->lerpOrigin[0] = x;
    CG_GetEntity(TARGET)->lerpOrigin[1] = y;
    CG_GetEntity(TARGET)->lerpOrigin[2] = 72.0f;
  }
  // The elapsed time comes from the difference between the clock values of successive calls, so a
  // test steps time by passing a later value.
  void update(int32_t time) {
    CG_GetClientGameState(0)->time = time;
    CG_ActorUpdateHeadLook(0, actor_);
  }
  const CgHeadLook* look() { return CG_GetHeadLook(actor_->actorSlot); }
  XModelBuilder b_;
  ClientEntity* actor_ = nullptr;
};

TEST_F(HeadLook, TheFirstUpdateTakesSeventeenMilliseconds) {
  place(100.0f, 100.0f);
  lookAt(TARGET);
  update(1000);
  ASSERT_NE(look(), nullptr);
  // The first update has no earlier one to measure from, so it takes a fixed time. The second one,
  // at 1050, measures 1050 - 1000 = 50.
  EXPECT_EQ(look()->lastElapsed, CG_HEAD_LOOK_FIRST_ELAPSED_MS);
  EXPECT_EQ(look()->bones[0].parent, 0) << "the lower spine hangs from j_mainroot";
  EXPECT_EQ(look()->bones[3].parent, 3) << "the head from the neck";
  EXPECT_NEAR(look()->targetAngles[1], 45.0f, 1.0f);
  update(1050);
  EXPECT_EQ(look()->lastElapsed, 50);
}

TEST_F(HeadLook, ATargetStraightBehindKeepsTheLastTargetForThirtyUpdates) {
  place(100.0f, 100.0f);
  lookAt(TARGET);
  update(1000);
  ASSERT_NE(look(), nullptr);
  const float before = look()->targetAngles[1];
  // Directly behind an actor facing along x, the side to turn to is undecided. The last target
  // angle, about 45 degrees, is therefore held for CG_HEAD_LOOK_KEEP_UPDATES updates, and the next
  // one gives up and aims straight ahead.
  place(-200.0f, 0.0f);
  int32_t time = 1000;
  for (int32_t i = 0; i < CG_HEAD_LOOK_KEEP_UPDATES; ++i) {
    update(time += 50);
    ASSERT_FLOAT_EQ(look()->targetAngles[1], before) << "update " << i;
  }
  update(time += 50);
  EXPECT_FLOAT_EQ(look()->targetAngles[1], 0.0f) << "then the actor's own facing";
  EXPECT_EQ(look()->behind, 1);
}

TEST_F(HeadLook, AReleasedLookTurnsBackAndFreesTheSlot) {
  place(0.0f, 300.0f);
  lookAt(TARGET);
  int32_t time = 1000;
  // Three seconds toward a target at the actor's side turn the head clearly away from rest, so the
  // release below has something to undo.
  for (int32_t i = 0; i < 60; ++i) update(time += 50);
  ASSERT_NE(look(), nullptr);
  const float yaw = look()->bones[3].angles[1];
  EXPECT_GT(yaw, 10.0f);
  lookAt(3999);
  // The slot is kept while the bones turn back, so its release is awaited instead of being
  // expected at once. The limit of 200 updates ends the loop if it never comes.
  for (int32_t i = 0; i < 200 && actor_->actorSlot != CG_HEAD_LOOK_NO_SLOT; ++i) update(time += 50);
  EXPECT_EQ(actor_->actorSlot, CG_HEAD_LOOK_NO_SLOT);
  // A new look takes a slot again.
  lookAt(TARGET);
  update(time += 50);
  ASSERT_NE(actor_->actorSlot, CG_HEAD_LOOK_NO_SLOT);
}

// ---- where a laser starts ---------------------------------------------------

class LaserOrigin : public LocalEntities {
 protected:
  static constexpr int32_t OWNER = 80;
  // Builds the owner anew with the given tags, all directly under tag_origin, at heights 10, 20,
  // 30 in the order listed. The height of a laser's origin thus tells which tag was chosen.
  DObj* make(const std::vector<std::string>& tags) {
    std::vector<std::string> bones = {"tag_origin"};
    bones.insert(bones.end(), tags.begin(), tags.end());
    std::vector<uint8_t> parents(tags.size(), 0);
    // Parents are distances back in the bone list: tag i is bone i + 1, so going back i + 1
    // reaches bone 0.
    for (size_t i = 0; i < tags.size(); ++i) parents[i] = uint8_t(i + 1);
    XModel* m = b_.model("laser_owner_" + std::to_string(++made_), bones, 1, parents);
    for (size_t i = 0; i < tags.size(); ++i) {
      const float at[3] = {0.0f, 0.0f, 10.0f * float(i + 1)};
      XModelBuilder::setLocalPose(m, int32_t(i + 1), at);
    }
    XModelBuilder::computeBasePose(m);
    // The handle may still hold the object of the case before, which has to go before a new one is
    // made for the same owner.
    Com_SafeClientDObjFree(OWNER);
    DObjModelEntry entry{m, 0, 0};
    return Com_ClientDObjCreate(&entry, 1, nullptr, OWNER);
  }
  void TearDown() override {
    Com_SafeClientDObjFree(OWNER);
    *CG_GetEntity(OWNER) = ClientEntity{};
    LocalEntities::TearDown();
  }
  XModelBuilder b_;
  int32_t made_ = 0;
};

// A turret, type 8, takes the tag named by the laser, third in its list and so at 30. Other owners
// take tag_laser at 20 and, if it is missing, tag_flash. With tag_custom alone a non-turret finds
// no origin, so the laser's own tag is no last resort for it.
TEST_F(LaserOrigin, TheTagsAreTriedInOrder) {
  ClientEntity* cent = CG_GetEntity(OWNER);
  const struct {
    std::vector<std::string> tags;
    uint8_t type;
    float height;  // 0: no origin
  } cases[] = {
      {{"tag_flash", "tag_laser", "tag_custom"}, 8, 30.0f},  // a turret: the laser's own tag
      {{"tag_flash", "tag_laser", "tag_custom"}, 0, 20.0f},  // others: "tag_laser"
      {{"tag_custom", "tag_flash"}, 0, 20.0f},
      {{"tag_custom"}, 0, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags.size());
    DObj* obj = make(c.tags);
    ASSERT_NE(obj, nullptr);
    cent->nextState.eType = c.type;
    float origin[3];
    float axis[3][3];
    const bool found = CG_GetLaserOrigin(nullptr, cent, obj, "tag_custom", origin, axis);
    EXPECT_EQ(found, c.height != 0.0f);
    if (found) {
      EXPECT_FLOAT_EQ(origin[2], c.height);
    }
  }
}

TEST_F(LaserOrigin, TheViewLaserIsNotDrawnFromBelowThePlayer) {
  CG_SetLaserTrace(answerTrace);
  traceAnswer = {1.0f, false, 0, 0};
  const LaserDef laser = testLaser();
  CG_SetLaser(1, &laser);
  DObj* obj = make({"tag_laser"});
  ClientEntity* cent = CG_GetEntity(OWNER);
  const float view[3] = {0.0f, 0.0f, 0.0f};
  // tag_laser sits at height 10. A player at 5 is below it and the beam is drawn; a player at 15
  // is above it and nothing may be drawn.
  for (float playerHeight : {5.0f, 15.0f}) {
    SCOPED_TRACE(playerHeight);
    FX_ClearBeams();
    PlayerState ps{};
    ps.origin[2] = playerHeight;
    CG_DrawViewLaser(0, &ps, cent, obj, view, 1, 0.0f);
    EXPECT_EQ(size_t(FX_GetBeams()->count), playerHeight > 10.0f ? 0u : 1u);
  }
  // The mask was 0 before the loop, so this value can only come from a trace made for the beam
  // that was drawn.
  EXPECT_EQ(traceAnswer.mask, CG_LASER_VIEW_MASK);
}

}  // namespace
