// Entity events against a small fake server: the fixture writes entity
// states into the captured snapshot records, the transitions take them and
// the walk's event check plays them through the recorders (the events'
// stand-in services, sound, effects and the real camera shake).
#include "support/effects/fx_pending_requests.h"
#include <gtest/gtest.h>

#include "cg_test_sound_cache.h"
#include "cg_test_sound_plays.h"
#include "cg_test_skel_scratch.h"
#include "cg_test_tag_models.h"

#include <cstdio>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anim/dobj_bones.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_events.h"
#include "bgame/bg_reliable_commands.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_effects_hooks.h"
#include "cgame/cg_beam_impacts.h"
#include "cgame/cg_weapon_select.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event.h"
#include "cgame/hud/cg_compass_actors.h"
#include "cgame/cg_event_fx.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_start.h"
#include "core/calllog.h"
#include "core/error.h"
#include "core/math/math_pack.h"
#include "core/math/math_vector.h"
#include "core/memory/scratch_stack.h"
#include "database/records/db_records.h"
#include "effects/fx_defs.h"
#include "effects/fx_standin.h"
#include "localchan/lchan.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "sound/snd_standin.h"
#include "weapon_def_builder.h"
#include "sound/snd_test_requests.h"
#include "support/effects/dynent_recording.h"

namespace {

// The server side of a snapshot, reduced to what fill() hands over: the time and the numbers of
// the entities that are present. A test assigns entities before frame(), and leaving a number out
// makes that entity depart, whatever its state record still holds.
struct FakeServer {
  uint32_t serverTime = 1000;
  std::vector<uint16_t> entities;
};
// The snapshot hook is a plain function without a context argument, so the fixture publishes its
// fake here. It is valid only between SetUp and TearDown.
FakeServer* server;

// Copies only the time and the entity numbers. The entity states take another path: tests write
// them through state(), straight into the records the capture reads.
void fill(ServerSnapshot* out) {
  out->serverTime = server->serverTime;
  out->entityCount = int32_t(server->entities.size());
  for (size_t i = 0; i < server->entities.size(); ++i) out->entities[i] = server->entities[i];
}

// The value-initialised struct leaves every other hook null, so the fill is the only service this
// server offers.
CgServerSnapshotHooks fakeHooks() {
  CgServerSnapshotHooks h{};
  h.fillServerSnapshot = fill;
  return h;
}
// Has static lifetime because the client game is given its address, not a copy made by the
// fixture.
const CgServerSnapshotHooks FAKE_HOOKS = fakeHooks();

// Following effects (FX_TestFollowingEffect), one per number.
const FxEffectDef* fx(int32_t n) {
  // A map's nodes don't move when others are added, so the returned address stays valid and unique
  // for its number. Tests can therefore compare effects by pointer, and asking twice for one
  // number gives the same definition.
  static std::map<int32_t, FxEffectDef> defs;
  FxEffectDef& def = defs.try_emplace(n, FX_TestFollowingEffect("event")).first->second;
  return &def;
}
// Distinct addresses stand for sounds.
const SoundAliasList* snd(int32_t n) { return reinterpret_cast<const SoundAliasList*>(uintptr_t(0x9000 + 16 * n)); }
// Expected texts match the recorders' only because both write a pointer in the %p form.
std::string ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

// Wires the client game to a fake server and to recorders. A test writes state(n), calls frame()
// to have it captured and taken, then either check(n) to play the entity's new events or
// CG_EntityEvent to dispatch one directly, and reads the result from the recorders. Setting
// nextState after frame() skips the capture, which is how most tables vary the event parameter.
class Events : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
  }
  void SetUp() override {
    DynEntTest_RecordCalls(true);
    // "cs" texts land in the client game's configstring table of script strings.
    ScrString_Init();
    // The fake must exist and be published through server before the hooks go in, since fill()
    // reads it without a null check.
    fake = new FakeServer{};
    LChan_Init();
    server = fake;
    CG_SetServerSnapshotHooks(&FAKE_HOOKS);
    CG_ResetSnapshotState();
    CG_ResetFrameState();
    CG_ClearServerCommandState();
    CG_EventStandInReset();
    CG_ClearMedia();
    // Set after CG_ClearMedia, so the clear can't take the table away again. The tests fill it
    // later through setImpactEffect.
    CG_GetMutableMedia()->impactEffects = &impacts;
    CG_EventStandInRecorder().enable(true);
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
    FX_StandInRecorder().clear();
    FX_TestClearPlays();
    FX_StandInRecorder().enable(true);
    FX_TestClearPlays();
    // The bolted plays go through the real spawn: the client game answers
    // the entities' bones.
    CG_InstallEffectsHooks();
    ScratchStack_Init();
    CgTestSkelScratch::install();
    CG_ClearShakeCamera(0);
    // Makes entity 0 the player's own, which the tests rely on when they contrast it with entities
    // such as 9 or 80.
    cgs().predictedPlayerState.clientNum = 0;
    CallLog_Clear();
    // The models of the entities whose tags carry effects: the view model
    // and an actor.
    tags = std::make_unique<CgTestTagModels>();
    // 4000 is the entity number the view effects are bolted to;
    // MoveViewEffectsAndTheirSuppressedForms expects "4000 tag_camera".
    tags->give(4000, {"tag_origin", "tag_camera"});
    tags->give(80, {"tag_origin", "tag_flash"});
    FX_ClearBeams();
    // The sounds of the map's sound cache the sound events play by index.
    soundCache = std::make_unique<CgTestSoundCache>();
  }
  // Undoes SetUp for the next test, as the client game's state is global. Weapon fields set
  // through BgTest_Weapons are not covered here; the tests that use them reset them themselves.
  void TearDown() override {
    DynEntTest_RecordCalls(false);
    SndTest_SetPickFirstAlias(false);
    soundCache.reset();
    CG_EventStandInRecorder().enable(false);
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    FX_StandInRecorder().enable(false);
    CG_EventStandInReset();
    CG_ClearMedia();
    // The hooks come out before fake is deleted, so nothing can call fill() on a freed server.
    CG_SetServerSnapshotHooks(nullptr);
    CG_ResetSnapshotState();
    // The configstrings are script strings, so they are released while the string table still
    // exists, ahead of ScrString_Shutdown.
    CG_ReleaseConfigstrings();
    tags.reset();
    FX_ClearBeams();
    CG_RemoveEffectsHooks();
    CgTestSkelScratch::remove();
    FX_TestDropPendingRequests();
    ScrString_Shutdown();
    delete fake;
  }
  ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  // Lives from SetUp to TearDown. Its plays() gives one text per sound started, "<entity> <x> <y>
  // <z> <index>", with " master" added for a master sound.
  std::unique_ptr<CgTestSoundCache> soundCache;
  // Sound indices that name loaded sounds, played through the sound system.
  void loadSounds(std::initializer_list<int32_t> indices) {
    for (int32_t index : indices) soundCache->give(index);
    // Stays on until TearDown or until a test turns it off. It must be off when a test uses snd()
    // addresses, because those point at no real list.
    SndTest_SetPickFirstAlias(true);
  }
  // The map's impact table, set by its entry in the run of 60 a row.
  ImpactFxRow impactRows[CG_IMPACT_FX_ROWS]{};
  // Refers to impactRows, so an entry set later is seen at once without installing the table
  // again.
  ImpactFx impacts{"", impactRows};
  // Splits a flat entry number into row and slot: 725 is row 12, slot 5, and 116 is row 1, slot
  // 56. The number isn't checked, so it must lie inside the table.
  void setImpactEffect(int32_t entry, const FxEffectDef* def) {
    ImpactFxRow& row = impactRows[entry / CG_IMPACT_FX_ROW_ENTRIES];
    // A row is stored as two arrays, 53 slots and then the rest, so slot 56 is moreEffects[3].
    const int32_t slot = entry % CG_IMPACT_FX_ROW_ENTRIES;
    (slot < 53 ? row.effects[slot] : row.moreEffects[slot - 53]) = const_cast<FxEffectDef*>(def);
  }
  // One server frame captured and taken by the main thread.
  void frame() {
    // The time moves before the capture, so each call delivers a newer snapshot, 50 ms on; the
    // first one is at 1050. The client's own time follows last, once the entities have been taken
    // and the departed ones freed.
    fake->serverTime += 50;
    CG_CaptureServerFrame(0.05f, 1);
    CG_TransitionEntities();
    CG_FreeDepartedEntities();
    cgs().time = int32_t(fake->serverTime);
  }
  // Plays whatever events entity n has gained since its lastEventSequence. It works on the state
  // that the last frame() took, not on the record state() writes.
  void check(int32_t n) { CG_CheckEntityEvents(0, n); }
  // The fake server fills the records the client game captures.
  EntityState& state(int32_t n) { return *LChan_WriteSnapshotEntityState(n); }
  // The calls of one name the events' stand-ins recorded, arguments only.
  std::vector<std::string> calls(const StandInRecorder& r, const std::string& name) { return callsOf(r.calls(), name); }
  // Keeps the order in which the calls were made, so tests can compare sequences and not just
  // counts.
  static std::vector<std::string> callsOf(const std::vector<StandInCall>& all, const std::string& name) {
    std::vector<std::string> out;
    for (const StandInCall& c : all)
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  std::vector<std::string> ev(const std::string& name) { return calls(CG_EventStandInRecorder(), name); }
  std::vector<std::string> sound(const std::string& name) { return calls(SND_StandInRecorder(), name); }
  // Reads the effect system's own list of recorded calls, not FX_StandInRecorder as a
  // DynEnt_ExplosionEvent lookup does.
  std::vector<std::string> effects(const std::string& name) { return callsOf(FX_TestRecordedCalls(), name); }
  // The effects bolted since the last clear, as "<effect> <entity> <tag>"
  // with the tag named by the entity's model.
  static std::vector<std::string> bolted() {
    std::vector<std::string> out;
    for (const FxTestBolt& r : FX_TestBoltedPlays()) {
      // The bone index is turned back into a name through the entity's model. An entity without a
      // model, or a bone without a name, shows up as "?" and fails the comparison instead of
      // crashing it.
      const DObj* obj = Com_GetClientDObj(int32_t(r.entityNum), 0);
      const char* tag = obj ? DObjGetBoneName(obj, int32_t(r.boneIndex)) : nullptr;
      out.push_back(ptr(r.def) + " " + std::to_string(r.entityNum) + " " + (tag ? tag : "?"));
    }
    return out;
  }
  std::unique_ptr<CgTestTagModels> tags;
  // Empties the recordings only. Entity states, media, camera shakes and loaded sounds stay, so a
  // test that needs a clean shake set clears it separately.
  void clearRecords() {
    CG_EventStandInRecorder().clear();
    SND_StandInRecorder().clear();
    FX_StandInRecorder().clear();
    FX_TestClearPlays();
    FX_TestClearPlays();
    FX_ClearBeams();
    CallLog_Clear();
  }
  // One event dispatched on entity n through its ring.
  void ring(int32_t n, uint32_t event, uint32_t parm) {
    EntityState& s = state(n);
    BG_AddEntityStateEvent(event, parm, &s);
    frame();
    check(n);
  }
  // Sends a configstring the way a server would, as a "cs <index> <text>" reliable command, so
  // that parsing and storing are the client game's real code.
  void setConfigString(int32_t index, const std::string& text) {
    ReliableCommandQueue* q = CG_GetReliableCopy(0);
    const std::string cmd = "cs " + std::to_string(index) + " " + text;
    // One past the acknowledged number makes this command the single new one for
    // CG_ExecuteNewServerCommands.
    q->sequence = q->acknowledge + 1;
    // The count includes the terminating zero, which the copy below takes along too.
    q->used = int32_t(cmd.size() + 1);
    std::memcpy(q->text, cmd.c_str(), cmd.size() + 1);
    // Each command is placed at the start of the text buffer. That works because it is executed
    // before this function returns, so the next call may overwrite it. The mask picks the ring
    // slot for the sequence number.
    q->offsets[q->sequence & (SV_MAX_RELIABLE_COMMANDS - 1)] = 0;
    CG_ExecuteNewServerCommands(0);
  }
  // Owned by the fixture; the global server points to the same object.
  FakeServer* fake;
};

// Checks the catch-up rule of the event ring: it holds four events, so a larger jump loses the
// oldest ones, and a sequence lower than the last one seen counts as a restart from 0.
TEST_F(Events, TheRingPlaysAtMostTheFourNewestOldestFirstAndRestartsWhenItGoesBack) {
  struct Case {
    const char* what;
    int32_t before;  // the sequence the entity was checked at
    int32_t after;
    std::vector<int32_t> played;  // the sequence numbers, in play order
    uint32_t lastAfter;
  };
  // From 2 to 8 there are six new events, 2 to 7, of which the ring still holds 4 to 7. From 20
  // back to 7 the count restarts at 0, leaving seven events, of which 3 to 6 remain.
  const Case cases[] = {
      {"one new", 3, 4, {3}, 4},
      {"a jump by 6 plays the last four", 2, 8, {4, 5, 6, 7}, 8},
      {"backwards restarts at 0", 9, 2, {0, 1}, 2},
      {"backwards far still plays four", 20, 7, {3, 4, 5, 6}, 7},
      {"sequence 0 resets and plays nothing", 5, 0, {}, 0},
      {"unchanged plays nothing", 6, 6, {}, 6},
  };
  // The sounds used are 100 plus a sequence number, at most 107 here, so each index names the ring
  // event that played it.
  for (int32_t index = 100; index < 120; ++index) soundCache->give(index);
  SndTest_SetPickFirstAlias(true);
  for (const Case& c : cases) {
    fake->entities = {12};
    EntityState& s = state(12);
    s.eType = 0;
    s.eventSequence = c.after;
    // Each slot carries the sequence number that last wrote it as a sound
    // index.
    for (int32_t n = c.after - 4; n < c.after; ++n) {
      // A sequence below 4 hasn't filled the ring: for after = 2 the loop begins at -2, and only 0
      // and 1 were ever written.
      if (n < 0) continue;
      // The low two bits choose the slot, so for after = 8 the events 4 to 7 land in slots 0 to 3.
      s.events[n & 3] = uint8_t(EV_SOUND_ALIAS);
      s.eventParms[n & 3] = uint32_t(100 + n);
    }
    // A marker for the state's own parameter. Each ring event is dispatched with its own parameter
    // in that field, so 77 must be put back afterwards.
    s.eventParm = 77;
    frame();
    // Set after frame(), so this value and nothing from the transition is what check() compares
    // the new sequence with.
    CG_GetTransitionState(12)->lastEventSequence = uint32_t(c.before);
    clearRecords();
    check(12);
    std::vector<std::string> expected;
    for (int32_t n : c.played) expected.push_back(std::to_string(100 + n));
    std::vector<std::string> got;
    // The sound index is the last word of a play's text, and it is all that matters for the order.
    for (const std::string& a : soundCache->plays()) got.push_back(a.substr(a.rfind(' ') + 1));
    EXPECT_EQ(got, expected) << c.what;
    EXPECT_EQ(CG_GetTransitionState(12)->lastEventSequence, c.lastAfter) << c.what;
    EXPECT_EQ(CG_GetTransitionState(12)->nextState.eventParm, 77) << c.what << ": the state's parameter comes back";
  }
}

// An event entity has no ring; its type itself holds the event, as CG_EVENT_ENTITY_TYPE plus the
// event number. It can stay in several snapshots, so having played it must be remembered.
TEST_F(Events, AnEventEntityPlaysOnceThoughItStaysInSeveralSnapshots) {
  fake->entities = {40};
  EntityState& s = state(40);
  s.eType = uint8_t(CG_EVENT_ENTITY_TYPE + EV_SOUND_ALIAS);
  s.eventParm = 9;
  s.pos.trBase[0] = 64.0f;
  loadSounds({9});
  // Three snapshots with the same entity, checked each time: a missing "already played" mark would
  // give three plays.
  for (int32_t i = 0; i < 3; ++i) {
    frame();
    check(40);
  }
  const std::vector<std::string> plays = soundCache->plays();
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0], "3998 64 0 0 9") << "world-owned at the event entity's place";
}

// The sound events play the cached sound of their index through the sound
// system: at the entity, raised by the player's view height, or as a
// master sound; an index whose sound did not load plays nothing.
TEST_F(Events, SoundEventsPlayTheirCachedSoundPlainRaisedOrAsMaster) {
  fake->entities = {80};
  frame();
  ClientEntity* cent = CG_GetEntity(80);
  // Set after frame(), as these are the interpolated values the sounds are placed by. With a view
  // height of 60, the raised sound is expected at 30 + 60 = 90.
  cent->lerpOrigin[0] = 10.0f;
  cent->lerpOrigin[1] = 20.0f;
  cent->lerpOrigin[2] = 30.0f;
  cgs().predictedPlayerState.viewHeightCurrent = 60.0f;
  loadSounds({5});
  SndTest_SetNextVoice(77);
  struct Case {
    uint32_t event;
    int32_t index;
    std::vector<std::string> plays;
  };
  // Index 6 is a valid number whose sound was never loaded, so it tests the missing sound and not
  // the range check.
  const Case cases[] = {
      {EV_SOUND_ALIAS, 5, {"80 10 20 30 5"}},
      {EV_SOUND_ALIAS_AT_VIEWHEIGHT, 5, {"80 10 20 90 5"}},
      {EV_SOUND_ALIAS_AS_MASTER, 5, {"80 10 20 30 5 master"}},
      {EV_SOUND_ALIAS, 6, {}},
      {EV_SOUND_ALIAS_AS_MASTER, 6, {}},
  };
  for (const Case& c : cases) {
    clearRecords();
    // Gives the next sound a voice number, so the start counts as successful and the subtitle is
    // asked for. It is set afresh for each case.
    SndTest_SetNextVoice(77);
    CG_GetTransitionState(80)->nextState.eventParm = c.index;
    CG_EntityEvent(0, cent, c.event, CG_EVENT_FLAGS_WALK);
    EXPECT_EQ(soundCache->plays(), c.plays) << c.event << " " << c.index;
    // A started voice asks for its subtitle with the sound index.
    EXPECT_EQ(sound("SND_ShowSubtitleForVoice").size(), c.plays.size()) << c.event << " " << c.index;
  }
  // Puts the default back, so that sounds in later tests report no voice again.
  SndTest_SetNextVoice(SND_NO_VOICE);
}

TEST_F(Events, EventNumbersPastTheTableAndTheBulletEventAreUnknown) {
  struct Case {
    uint32_t event;
    const char* text;
  };
  // EV_BULLET has a name but no handling, so its error shows the name, while numbers past the last
  // named event, 179, show "unknown". The escape ends before the U, which is not a hexadecimal
  // digit.
  const Case cases[] = {{EV_BULLET, "\x1fUnknown event: 'EV_BULLET'"},
                        {180, "\x1fUnknown event: 'unknown'"},
                        {255, "\x1fUnknown event: 'unknown'"}};
  for (const Case& c : cases) {
    fake->entities = {5};
    frame();
    // Starts at a value other than ERR_DROP, so an event that raises no error fails the checks
    // below.
    int32_t code = 0;
    std::string text;
    // A drop error leaves CG_EntityEvent as a C++ exception here, so the loop can go on to the
    // next number.
    try {
      CG_EntityEvent(0, CG_GetEntity(5), c.event, CG_EVENT_FLAGS_WALK);
    } catch (const ComErrorUnwind& e) {
      code = e.code;
      text = Com_GetErrorText();
      // Comes after the text has been copied, and lets the next case start without a pending
      // error.
      Com_ResetErrorState();
    }
    EXPECT_EQ(code, ERR_DROP) << c.event;
    EXPECT_EQ(text, c.text) << c.event;
  }
  // The last named event is known.
  EXPECT_STREQ(CG_GetEventName(179), "EV_VEHICLE_DAMAGE_SCRIPTABLE");
  EXPECT_STREQ(CG_GetEventName(EV_FOOTSTEP_WALK), "EV_FOOTSTEP_WALK");
}

// Each landing has up to two sounds: a named one, which needs the effects bit and differs between
// player and others, and a movement sound. Both the event and its packed parameter decide which of
// them play.
TEST_F(Events, HeavyLandingsPlayTheLightBoostPairAndPainfulOnesTheirOwn) {
  struct Case {
    uint32_t event;
    uint32_t parm;
    bool effectsBit;
    bool player;
    std::vector<std::string> named;  // the named sounds, in order
    std::string movementEvent;
  };
  // The landing's strength starts at bit 6, so this is strength 40 plus bit 13. That bit makes a
  // painful landing use the heavy named sound and movement event 160 in place of 161.
  const uint32_t heavyPain = (40u << 6) | (1u << 13);
  // The third row shows that a heavy landing keeps its movement sound without the effects bit, and
  // the last that a painful one plays nothing at all without it.
  const Case cases[] = {
      {EV_LANDING_HEAVY, 3u | (12u << 6), true, true, {"0 pc_boost_land_lt"}, "160"},
      {EV_LANDING_HEAVY, 3u | (12u << 6), true, false, {"0 npc_boost_land_lt"}, "160"},
      {EV_LANDING_HEAVY, 3u, false, true, {}, "160"},
      {EV_LANDING_PAIN, heavyPain, true, true, {"0 pc_boost_land_hvy"}, "160"},
      {EV_LANDING_PAIN, 40u << 6, true, false, {"0 npc_boost_land_dmg"}, "161"},
      {EV_LANDING_PAIN, 40u << 6, false, true, {}, ""},
  };
  for (const Case& c : cases) {
    fake->entities = {0};
    state(0).typeWord = c.effectsBit ? CG_MOVEMENT_EFFECTS_BIT : 0;
    frame();
    clearRecords();
    CallLog_Enable(true);
    // The two calls are different overloads. An entity number means the player's own event with
    // its parameter passed in, and a plain 0 picks it because int is the exact match. An entity
    // pointer means an event from the entity walk, whose parameter is read from nextState.
    if (c.player)
      CG_EntityEvent(0, 0, c.event, c.parm);
    else {
      CG_GetTransitionState(0)->nextState.eventParm = int32_t(c.parm);
      CG_EntityEvent(0, CG_GetEntity(0), c.event, CG_EVENT_FLAGS_WALK);
    }
    CallLog_Enable(false);
    EXPECT_EQ(CgTest_AssetPlays(), c.named) << c.event << " " << c.parm;
    const std::vector<std::string> moves = sound("SND_PlayMovementSound");
    if (c.movementEvent.empty()) {
      EXPECT_TRUE(moves.empty());
    } else {
      ASSERT_EQ(moves.size(), 1u) << c.event;
      // The first two words fill four characters, so searching from position 4 finds the end of
      // the third word. Only the event number is compared; the surface and the rest are left open.
      EXPECT_EQ(moves[0].substr(0, moves[0].find(' ', 4)), "0 0 " + c.movementEvent) << c.event;
    }
  }
  // The heavy landing's dip is its strength, for the player only.
  CG_EntityEvent(0, 0, EV_LANDING_HEAVY, 3u | (12u << 6));
  // Strength 12 from bits 6 and up gives a dip of 12 units downward, hence the sign.
  EXPECT_FLOAT_EQ(CG_GetEventState()->landingDipAmount, -12.0f);
}

TEST_F(Events, PickupsNameAWeaponFrom1To359) {
  CgEventWeaponInfo weapon{};
  // The second index is 1 for the player's variant and 0 for everyone else's; the different
  // addresses show which was picked.
  weapon.sounds[CG_WSND_ITEM_PICKUP][1] = snd(1);
  weapon.sounds[CG_WSND_ITEM_PICKUP][0] = snd(2);
  // The refused numbers get weapon data too, 4000 under 4000 & 0x1ff = 416. A silent pickup is
  // then due to the range check and not to missing data.
  for (uint32_t w : {0u, 5u, 359u, 360u, 4000u}) CG_EventStandInSetWeapon(w & 0x1ff, weapon);
  struct Case {
    uint32_t weapon;
    bool played;
  };
  const Case cases[] = {{0, false}, {5, true}, {359, true}, {360, false}, {4000, false}};
  fake->entities = {0};
  frame();
  for (const Case& c : cases) {
    clearRecords();
    CG_EntityEvent(0, 0, EV_ITEM_PICKUP, c.weapon);
    const std::vector<std::string> plays = CgTest_ListPicks();
    EXPECT_EQ(plays.size(), c.played ? 1u : 0u) << c.weapon;
    if (c.played) {
      EXPECT_EQ(plays[0], ptr(snd(1)) + " 0") << "the player variant";
    }
    // Not an offhand: the offhand item stays as it was.
    EXPECT_EQ(CG_GetOffhandItem(0), 0u);
  }
}

// An explosion can be networked relative to another entity, with a world position stored beside
// it. The cases cover both ways of placing it, and both the drawn effect and the physics push must
// follow.
TEST_F(Events, AnExplosionWhoseRelativeEntityLeftIsDrawnAtTheStoredWorldPosition) {
  constexpr int32_t kDirection = 37;
  CgEventWeaponInfo grenade{};
  grenade.effects[CG_WFX_PROJECTILE_EXPLOSION] = fx(1);
  grenade.explosionRadius = 256.0f;
  CG_EventStandInSetWeapon(7, grenade);
  struct Case {
    bool otherPresent;
    const char* call;
    float expected[3];
  };
  const Case cases[] = {
      {false, "FX_PlayOrientedEffect", {500.0f, 600.0f, 700.0f}},
      // Local (10, 0, 0) on an entity at (100, 0, 0) turned by yaw 90.
      {true, "FX_PlayEntityEffect", {100.0f, 10.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    // Only the list decides whether entity 31 is present; its state is written in both cases.
    fake->entities = c.otherPresent ? std::vector<uint16_t>{30, 31} : std::vector<uint16_t>{30};
    EntityState& other = state(31);
    other.pos.trBase[0] = 100.0f;
    other.apos.trBase[1] = 90.0f;
    EntityState& s = state(30);
    s = EntityState{};
    s.eType = uint8_t(CG_EVENT_ENTITY_TYPE + EV_GRENADE_EXPLODE);
    s.eventParm = kDirection;
    s.weapon = 7;
    s.otherEntityNum = 31;
    // While the relative flag is set, the base is an offset in the other entity's space and the
    // delta holds the stored world position, not a velocity. Turned by yaw 90, (10, 0, 0) becomes
    // (0, 10, 0), which added to (100, 0, 0) gives the expected (100, 10, 0).
    s.pos.trBase[0] = 10.0f;
    s.pos.trDelta[0] = 500.0f;
    s.pos.trDelta[1] = 600.0f;
    s.pos.trDelta[2] = 700.0f;
    // The flag is a 16-bit value at byte 28 of the type's data block. It is copied bytewise
    // because the block is untyped.
    const uint16_t relative = 1;
    std::memcpy(s.typeData + 28, &relative, sizeof(relative));
    frame();
    // Both cases reuse entity 30, and an event entity plays once, so the mark is cleared to let
    // the second case play.
    CG_GetTransitionState(30)->lastEventSequence = 0;
    clearRecords();
    check(30);
    std::vector<std::string> plays;
    for (const StandInCall& call : FX_TestRecordedCalls())
      if (call.name == c.call) plays.push_back(call.args);
    ASSERT_EQ(plays.size(), 1u) << c.call;
    const std::vector<std::string> physics = calls(FX_StandInRecorder(), "DynEnt_ExplosionEvent");
    ASSERT_EQ(physics.size(), 1u);
    if (!c.otherPresent) {
      // The effect's axis: the direction byte's vector, then right and up.
      const std::vector<FxTestPlay> oriented = FX_TestPlays();
      ASSERT_EQ(oriented.size(), 1u);
      const float (*axis)[3] = oriented[0].axis;
      for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(axis[0][i], NormalIndexTable()[kDirection][i], 1e-5f);
      // The played frame is a rotation (forward, left, up).
      float up[3];
      Vec3Cross(axis[0], axis[1], up);
      for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(axis[2][i], up[i], 1e-5f);
      EXPECT_NEAR(Vec3Dot(axis[0], axis[1]), 0.0f, 1e-5f);
    }
    char origin[64];
    // The spaces on both sides keep the position from matching part of a longer number.
    std::snprintf(origin, sizeof(origin), " %g %g %g ", c.expected[0], c.expected[1], c.expected[2]);
    EXPECT_NE(physics[0].find(origin), std::string::npos) << physics[0] << " wanted" << origin;
  }
}

// Which impact entry plays depends on the weapon's class, the event and the surface, and where it
// plays depends on the event: a stick uses the networked base, a bounce the entity's interpolated
// origin.
TEST_F(Events, AStickPlaysItsEffectAtTheNetworkedPosition) {
  CgEventWeaponInfo knife{};
  knife.weaponClass = 9;
  CgEventWeaponInfo grenade{};
  CG_EventStandInSetWeapon(3, knife);
  CG_EventStandInSetWeapon(4, grenade);
  // The first number is the start of a row (720 is row 12, 1080 row 18, 660 row 11) and the second
  // the surface's slot in it. The last line fills slot 0 of the bounce row, the default surface;
  // 6600 is just another distinct effect number.
  setImpactEffect(720 + 5, fx(720));
  setImpactEffect(1080 + 5, fx(1080));
  setImpactEffect(660 + 5, fx(660));
  setImpactEffect(660 + 0, fx(6600));
  struct Case {
    uint32_t weapon;
    uint8_t surface;
    uint32_t event;
    const FxEffectDef* expected;
    float x;  // where it plays
  };
  const Case cases[] = {
      {3, 5, EV_GRENADE_STICK, fx(720), 32.0f},     // knives have their own stick effect
      {4, 5, EV_GRENADE_STICK, fx(1080), 32.0f},
      {4, 9, EV_GRENADE_STICK, nullptr, 0.0f},       // no entry for 9: the bounce's, also none
      {4, 5, EV_GRENADE_BOUNCE, fx(660), 8.0f},      // a bounce plays at the event position
      {4, 200, EV_GRENADE_BOUNCE, fx(6600), 8.0f},   // a surface past 52 counts as the default
  };
  for (const Case& c : cases) {
    fake->entities = {50};
    EntityState& s = state(50);
    s = EntityState{};
    s.eType = 3;
    s.weapon = c.weapon;
    // For these events this byte carries the surface type.
    s.clientByte = c.surface;
    s.pos.trType = TR_STATIONARY;
    s.pos.trBase[0] = 32.0f;
    frame();
    // The entity's interpolated origin differs from its networked base.
    CG_GetEntity(50)->lerpOrigin[0] = 8.0f;
    clearRecords();
    CG_GetTransitionState(50)->nextState.eventParm = 0;
    CG_EntityEvent(0, CG_GetEntity(50), c.event, CG_EVENT_FLAGS_WALK);
    const std::vector<FxTestPlay> plays = FX_TestPlays();
    if (!c.expected) {
      EXPECT_TRUE(plays.empty()) << c.surface;
      continue;
    }
    ASSERT_EQ(plays.size(), 1u) << c.surface;
    EXPECT_EQ(plays[0].def, c.expected) << c.surface;
    EXPECT_FLOAT_EQ(plays[0].origin[0], c.x) << c.surface;
    if (c.event == EV_GRENADE_STICK) {
      // A stick also marks the entity itself, which a bounce isn't checked for.
      EXPECT_TRUE(CG_GetEntity(50)->flags & 0x10u) << "landed";
    }
  }
}

// The impact table's entries run across its rows of 60: the head-shot
// effect sits past the first row's surface slots, the last surface's dud
// in row 15. Without a table nothing plays.
TEST_F(Events, HeadShotsAndDudsReadTheMapsImpactTableAcrossItsRows) {
  // Entry 116 is row 1, slot 56, beyond the 53 surface slots, and 952 is row 15, slot 52, the last
  // surface. Both would be missed if an entry were taken as a surface slot of a single row.
  setImpactEffect(116, fx(116));
  setImpactEffect(900 + 52, fx(952));
  setImpactEffect(900 + 0, fx(900));
  struct Case {
    uint32_t event;
    uint8_t surface;
    bool table;
    const FxEffectDef* expected;  // null: nothing plays
  };
  const Case cases[] = {
      {EV_PLAY_IMPACT_HEAD_FATAL_FX, 0, true, fx(116)},
      {EV_DUD_IMPACT, 52, true, fx(952)},
      {EV_DUD_IMPACT, 53, true, fx(900)},  // past the surfaces: the default's
      {EV_PLAY_IMPACT_HEAD_FATAL_FX, 0, false, nullptr},
      {EV_DUD_IMPACT, 52, false, nullptr},
  };
  fake->entities = {55};
  for (const Case& c : cases) {
    EntityState& s = state(55);
    s = EntityState{};
    s.eType = 3;
    s.clientByte = c.surface;
    s.effectClientMask = ~0u;
    frame();
    // Swapped on every pass, so a case without a table leaves nothing behind for the next one.
    CG_GetMutableMedia()->impactEffects = c.table ? &impacts : nullptr;
    clearRecords();
    CG_EntityEvent(0, CG_GetEntity(55), c.event, CG_EVENT_FLAGS_WALK);
    const std::vector<FxTestPlay> plays = FX_TestPlays();
    if (!c.expected) {
      EXPECT_TRUE(plays.empty()) << c.event;
      continue;
    }
    ASSERT_EQ(plays.size(), 1u) << c.event;
    EXPECT_EQ(plays[0].def, c.expected) << c.event << " " << int32_t(c.surface);
  }
}

TEST_F(Events, MoveViewEffectsAndTheirSuppressedForms) {
  // The map's movement effects, each by its place in the registration.
  struct Named {
    const char* name;
    CgMovementEffect place;
  };
  for (const Named& n : {Named{"vfx/code/dodge_left_view", CG_MOVEFX_DODGE_LEFT_VIEW},
                         Named{"vfx/code/dodge_left_view_suppressed", CG_MOVEFX_DODGE_LEFT_VIEW_SUPPRESSED},
                         Named{"vfx/code/high_jump_view_air", CG_MOVEFX_HIGH_JUMP_VIEW_AIR},
                         Named{"vfx/code/slide_view_suppressed", CG_MOVEFX_SLIDE_VIEW_SUPPRESSED},
                         Named{"vfx/code/dodge_back_view", CG_MOVEFX_DODGE_BACK_VIEW}})
    CG_GetMutableMedia()->movementEffects[n.place] = fx(int32_t(std::strlen(n.name)));
  struct Case {
    uint32_t event;
    uint32_t parm;
    bool suppressed;
    const char* effect;  // null: none
  };
  // The dodge direction sits from bit 15 up: 2 there means left and 1 back. A suppressed high jump
  // has no view effect of its own, so nothing is bolted, yet the camera still shakes.
  const Case cases[] = {
      {EV_DODGE, 2u << 15, true, "vfx/code/dodge_left_view_suppressed"},
      {EV_DODGE, 2u << 15, false, "vfx/code/dodge_left_view"},
      {EV_DODGE, 1u << 15, false, "vfx/code/dodge_back_view"},
      {EV_HIGHJUMP, 0, true, nullptr},
      {EV_HIGHJUMP, 0, false, "vfx/code/high_jump_view_air"},
      {EV_POWER_SLIDE, 0, true, "vfx/code/slide_view_suppressed"},
  };
  fake->entities = {0};
  frame();
  cgs().predictedPlayerState.weapon = 2;
  for (const Case& c : cases) {
    clearRecords();
    // An empty set puts this case's shake in slot 0, where it is read below.
    CG_ClearShakeCamera(0);
    CG_GetTransitionState(0)->nextState.eventParm = int32_t(c.parm);
    CG_MoveViewEffect(0, CG_GetEntity(0), c.event, c.suppressed);
    const std::vector<std::string> played = bolted();
    if (c.effect) {
      ASSERT_EQ(played.size(), 1u) << c.effect;
      EXPECT_EQ(played[0], ptr(fx(int32_t(std::strlen(c.effect)))) + " 4000 tag_camera") << c.effect;
    } else {
      EXPECT_TRUE(played.empty());
    }
    // Every form shakes the camera: 0.2 for 750 ms within 300 units.
    const CameraShake& shake = CG_GetCameraShakeSet(0)->shakes[0];
    EXPECT_FLOAT_EQ(shake.duration, 750.0f) << c.event;
    EXPECT_FLOAT_EQ(shake.radius, 300.0f) << c.event;
  }
}

TEST_F(Events, PlayFxNamesAnEffectFrom1To511AndHonoursTheClientMask) {
  // Effect index n is the effect of configstring 4095 + n.
  CG_GetMutableMedia()->configstringEffects[0] = fx(1);
  // Effect numbers start at 1 and the array at 0, so number 511 is the last slot, 510.
  CG_GetMutableMedia()->configstringEffects[510] = fx(511);
  struct Case {
    uint32_t parm;
    uint32_t mask;
    bool played;
  };
  // Bit n of the mask stands for client n. Client 0 therefore sees the effect with mask 1 and not
  // with mask 2, although the parameter is the same.
  const Case cases[] = {{0, ~0u, false},  {1, ~0u, true}, {511, ~0u, true},
                        {512, ~0u, false}, {1, 0x2u, false}, {1, 0x1u, true}};
  fake->entities = {60};
  for (const Case& c : cases) {
    EntityState& s = state(60);
    s.effectClientMask = c.mask;
    frame();
    clearRecords();
    CG_GetTransitionState(60)->nextState.eventParm = int32_t(c.parm);
    CG_EntityEvent(0, CG_GetEntity(60), EV_PLAY_FX, CG_EVENT_FLAGS_WALK);
    EXPECT_EQ(FX_TestPlays().size(), c.played ? 1u : 0u) << c.parm << " " << c.mask;
  }
}

TEST_F(Events, AFourthLiveImpulseIsRefusedButItsExplosionStillPushes) {
  CgEventWeaponInfo rocket{};
  rocket.explosionRadius = 300.0f;
  // Keeps the impulses alive for the whole test, so the fourth finds all the places taken.
  rocket.reactive[4] = 5000.0f;  // long-lived impulses
  CG_EventStandInSetWeapon(8, rocket);
  fake->entities = {70};
  EntityState& s = state(70);
  s.weapon = 8;
  frame();
  // The same explosion four times without time passing. Refusing the last impulse must not cut the
  // event short: the physics push and the scriptables' explosion are still expected four times.
  for (int32_t i = 0; i < 4; ++i) CG_EntityEvent(0, CG_GetEntity(70), EV_ROCKET_EXPLODE, CG_EVENT_FLAGS_WALK);
  EXPECT_EQ(calls(FX_StandInRecorder(), "DynEnt_ExplosionEvent").size(), 4u);
  EXPECT_EQ(ev("CG_ScriptableExplosion").size(), 4u);
  // The fourth impulse is refused: three stay live.
  EXPECT_EQ(CG_EventStandInLiveImpulses(), 3);
  // A rocket's inner radius is its radius; a grenade's is 0.
  EXPECT_NE(calls(FX_StandInRecorder(), "DynEnt_ExplosionEvent")[0].find(" 300 300 "), std::string::npos);
  clearRecords();
  CG_EntityEvent(0, CG_GetEntity(70), EV_GRENADE_EXPLODE, CG_EVENT_FLAGS_WALK);
  ASSERT_EQ(calls(FX_StandInRecorder(), "DynEnt_ExplosionEvent").size(), 1u);
  EXPECT_NE(calls(FX_StandInRecorder(), "DynEnt_ExplosionEvent")[0].find(" 0 300 "), std::string::npos);
}

// Goes over the edges of each event's parameter range, including 0, the last valid value, the
// first invalid one and values that are negative as a signed number.
TEST_F(Events, ParametersOutsideTheirTablesDoNothing) {
  fake->entities = {80};
  frame();
  // An effect-on-tag string is three digits of effect number followed by the tag name, so this is
  // effect 12 on tag_origin. The ones after it break that form in turn: number 0, number 512, too
  // few digits, and no tag name.
  setConfigString(4607 + 3, "012tag_origin");
  setConfigString(4607 + 4, "000tag_origin");
  setConfigString(4607 + 5, "512tag_origin");
  setConfigString(4607 + 6, "01");
  setConfigString(4607 + 7, "012");
  setConfigString(2389 + 2, "damage_heavy");
  // 2389 + 31 = 2420 is the last rumble string, so parameter 31 still plays and 32 doesn't.
  setConfigString(2389 + 31, "damage_light");
  // Effect 12 lives in slot 11, as the numbers start at 1.
  CG_GetMutableMedia()->configstringEffects[11] = fx(12);
  CG_EventStandInSetBoneCount(80, 4);
  struct Case {
    const char* what;
    uint32_t event;
    uint32_t parm;
    const char* call;
    size_t calls;
  };
  // The stop event carries its index plus one, because 0 means all sounds: 512 stops index 511,
  // and 513 would be index 512, which is out of range.
  const Case cases[] = {
      {"sound index 511", EV_SOUND_ALIAS, 511, "SND_PlaySoundAliasAtOrigin", 1},
      {"sound index 512", EV_SOUND_ALIAS, 512, "SND_PlaySoundAliasAtOrigin", 0},
      {"sound index 0", EV_SOUND_ALIAS, 0, "SND_PlaySoundAliasAtOrigin", 0},
      {"stop index 511", EV_STOPSOUNDS, 512, "SND_StopSoundsOnEntByIndex", 1},
      {"stop index 512", EV_STOPSOUNDS, 513, "SND_StopSoundsOnEntByIndex", 0},
      {"stop a huge index", EV_STOPSOUNDS, 0x80000000u, "SND_StopSoundsOnEntByIndex", 0},
      {"stop all", EV_STOPSOUNDS, 0, "SND_StopAllSoundsOnEnt", 1},
      {"effect on tag", EV_PLAY_FX_ON_TAG, 3, "FX_PlayBoltedEffect", 1},
      {"effect index 0", EV_PLAY_FX_ON_TAG, 4, "FX_PlayBoltedEffect", 0},
      {"effect index 512", EV_PLAY_FX_ON_TAG, 5, "FX_PlayBoltedEffect", 0},
      {"too short", EV_PLAY_FX_ON_TAG, 6, "FX_PlayBoltedEffect", 0},
      {"no tag", EV_KILL_FX_ON_TAG, 7, "FX_KillBoltedEffect", 0},
      {"past the table", EV_PLAY_FX_ON_TAG, 600, "FX_PlayBoltedEffect", 0},
      {"huge parameter", EV_PLAY_FX_ON_TAG, 0xffffffffu, "FX_PlayBoltedEffect", 0},
      {"rumble", EV_PLAY_RUMBLE_ON_ENT, 2, "CG_RumbleOp", 1},
      {"rumble past 2420", EV_PLAY_RUMBLE_ON_ENT, 32, "CG_RumbleOp", 0},
      {"rumble at 2420", EV_PLAY_RUMBLE_ON_ENT, 31, "CG_RumbleOp", 1},
      {"rumble 0", EV_PLAY_RUMBLE_ON_ENT, 0, "CG_RumbleOp", 0},
      {"stop all needs no name", EV_STOP_ALL_RUMBLES, 0, "CG_RumbleOp", 1},
  };
  loadSounds({511});
  for (const Case& c : cases) {
    clearRecords();
    CG_GetTransitionState(80)->nextState.eventParm = int32_t(c.parm);
    CG_EntityEvent(0, CG_GetEntity(80), c.event, CG_EVENT_FLAGS_WALK);
    // A call name turns up in one of the three recordings, so the sum lets a single table cover
    // events from all of them.
    EXPECT_EQ(ev(c.call).size() + sound(c.call).size() + effects(c.call).size(), c.calls) << c.what;
  }
  // The weapon sounds below are stand-in addresses, not lists to pick from.
  SndTest_SetPickFirstAlias(false);
  // A fire event's parameter names the weapon that fires (its flash shows
  // which); a bone past the model's bones, or one without a name, fires
  // from the default tag.
  BgTest_Weapons().set(7, WEAPON_FIELD_WORLD_FLASH, fx(40));
  BgTest_Weapons().set(9, WEAPON_FIELD_WORLD_FLASH, fx(41));
  // The type and weapon go into both the next and the current state, so it doesn't matter which of
  // them the firing code reads.
  CG_GetTransitionState(80)->nextState.eType = ET_ACTOR;
  CG_GetTransitionState(80)->nextState.weapon = 7;
  CG_GetTransitionState(80)->currentState.eType = ET_ACTOR;
  CG_GetTransitionState(80)->currentState.weapon = 7;
  CG_GetTransitionState(80)->currentState.number = 80;
  struct Fire {
    uint32_t parm;
    std::string expected;  // the flash played: effect, entity, tag
  };
  // The weapon is in the high 16 bits and the bone in the low ones. With 0 the entity's own weapon
  // 7 fires; 9 << 16 names weapon 9 instead, first with bone 4 and then with 5, past the four-bone
  // count set above.
  const Fire fires[] = {{0, ptr(fx(40)) + " 80 tag_flash"},
                        {(9u << 16) | 4u, ptr(fx(41)) + " 80 tag_flash"},
                        {(9u << 16) | 5u, ptr(fx(41)) + " 80 tag_flash"}};
  for (const Fire& f : fires) {
    clearRecords();
    CG_GetTransitionState(80)->nextState.eventParm = int32_t(f.parm);
    CG_EntityEvent(0, CG_GetEntity(80), EV_FIRE_WEAPON, CG_EVENT_FLAGS_WALK);
    EXPECT_EQ(bolted(), std::vector<std::string>{f.expected}) << f.parm;
  }
  // The weapon table outlives the test and TearDown doesn't clear it.
  BgTest_ResetWeapons();
}

TEST_F(Events, SoundParameterEventsMapTheirValueIntoTheirRange) {
  struct Case {
    uint32_t event;
    uint32_t parm;
    // A pointer to member lets each row name the one override field its event should change.
    float SndEntityOverride::*member;  // the entity's value set; null: none
    float value;
  };
  // The high 16 bits hold the value and the low 16 the sound index. The full 65535 maps to volume
  // 1 or to scale 4, and a pitch value of 0 to 0.001, so the pitch never becomes 0. Index 0 and
  // index 512 are out of range and set nothing.
  const Case cases[] = {
      {EV_SOUND_ALIAS_SET_VOLUME, (65535u << 16) | 5u, &SndEntityOverride::volume, 1.0f},
      {EV_SOUND_ALIAS_SCALE_VOLUME, (65535u << 16) | 5u, &SndEntityOverride::volumeScale, 4.0f},
      {EV_SOUND_ALIAS_SET_PITCH, 0u | 5u, &SndEntityOverride::pitch, 0.001f},
      {EV_SOUND_ALIAS_SCALE_PITCH, 0, nullptr, 0.0f},  // the pitch events ignore 0
      {EV_SOUND_ALIAS_SET_PITCH, (65535u << 16) | 512u, nullptr, 0.0f},
      {EV_SOUND_ALIAS_SET_VOLUME, 65535u << 16, nullptr, 0.0f},
  };
  fake->entities = {80};
  frame();
  SND_StartFrontEndForTest();
  for (const Case& c : cases) {
    // Without this, an override from an earlier case would still be found, and the cases that
    // expect none would fail.
    SND_ClearEntityOverrides();
    CG_GetTransitionState(80)->nextState.eventParm = int32_t(c.parm);
    CG_EntityEvent(0, CG_GetEntity(80), c.event, CG_EVENT_FLAGS_WALK);
    const SndEntityOverride* o = SND_FindEntityOverride(80);
    if (c.member) {
      ASSERT_NE(o, nullptr) << c.event;
      EXPECT_FLOAT_EQ(o->*c.member, c.value) << c.event;
    } else {
      EXPECT_EQ(o, nullptr) << c.event << " " << c.parm;
    }
  }
  SND_ShutdownFrontEnd();
}

TEST_F(Events, SurfacesPastTheTableCountAsTheDefault) {
  struct Case {
    uint32_t parm;
    int32_t surface;
  };
  // The surface is the low six bits, so up to 63 can arrive while the table ends at 52. In the
  // last row the parameter is 127; the bit above the surface must be masked off before the range
  // check.
  const Case cases[] = {{7, 7}, {52, 52}, {53, 0}, {63, 0}, {(1u << 6) | 63, 0}};
  fake->entities = {0};
  frame();
  for (const Case& c : cases) {
    clearRecords();
    CG_EntityEvent(0, 0, EV_FOOTSTEP_WALK, c.parm);
    const std::vector<std::string> moves = sound("SND_PlayMovementSound");
    ASSERT_EQ(moves.size(), 1u);
    // "0 0 151 " is eight characters, so the search from 8 finds the end of the surface, the
    // fourth word.
    EXPECT_EQ(moves[0].substr(0, moves[0].find(' ', 8)), "0 0 151 " + std::to_string(c.surface)) << c.parm;
  }
  EXPECT_EQ(CG_UnpackMantleParm(63u << 20).surface, 0);
  // The surface starts at bit 20 and the fraction at bit 4, with 16384 as its one: 8192 / 16384 =
  // 0.5. The 3 in the low four bits must not leak into either.
  EXPECT_EQ(CG_UnpackMantleParm(12u << 20 | (8192u << 4) | 3u).surface, 12);
  EXPECT_FLOAT_EQ(CG_UnpackMantleParm(8192u << 4).fraction, 0.5f);
}

TEST_F(Events, PlayerOnlyAndOwnOnlyRows) {
  fake->entities = {0, 9};
  frame();
  struct Case {
    int32_t entity;
    bool player;
    uint32_t event;
    const char* call;
    size_t calls;
  };
  // Being the player's own entity and being the player's own event are separate conditions.
  // Resetting the aim needs the second, while a forced stance is accepted from the entity walk as
  // long as the entity is the player's.
  const Case cases[] = {
      {0, true, EV_RESET_ADS, "CG_ClearClientAdsToggle", 1},
      {9, false, EV_RESET_ADS, "CG_ClearClientAdsToggle", 0},
      {0, false, EV_RESET_ADS, "CG_ClearClientAdsToggle", 0},  // own, but not the player's event
      {0, false, EV_STANCE_FORCE_CROUCH, "CG_SetClientStance", 1},
      {9, false, EV_STANCE_FORCE_CROUCH, "CG_SetClientStance", 0},
      {9, false, EV_DEPLOY_RIOTSHIELD, "CG_SetClientStance", 0},
  };
  for (const Case& c : cases) {
    clearRecords();
    if (c.player)
      CG_EntityEvent(0, c.entity, c.event, 0);
    else
      CG_EntityEvent(0, CG_GetEntity(c.entity), c.event, CG_EVENT_FLAGS_WALK);
    EXPECT_EQ(ev(c.call).size(), c.calls) << c.event << " on " << c.entity;
  }
  // Running dry holds the automatic switches off, for the player only (the
  // selection works while a snapshot is in).
  ServerSnapshot snap{};
  // Put back below, because snap is a local object and the global state must not keep a pointer to
  // it.
  const ServerSnapshot* savedSnap = cgs().snap;
  cgs().snap = &snap;
  CG_ResetWeaponSelect();
  // Tried on another entity first, while the hold time is still 0, so the later non-zero time can
  // come only from the player's event.
  CG_EntityEvent(0, CG_GetEntity(9), EV_NOAMMO, CG_EVENT_FLAGS_WALK);
  EXPECT_EQ(CG_GetWeaponSelectState(0)->outOfAmmoSwitchTime, 0);
  CG_EntityEvent(0, 0, EV_NOAMMO, 0);
  EXPECT_EQ(CG_GetWeaponSelectState(0)->outOfAmmoSwitchTime, cgs().time + CG_OUT_OF_AMMO_SWITCH_HOLD_MSEC);
  cgs().snap = savedSnap;
  // Stance feedback: parameter 1 to 3 selects 3 to 5 and is not restarted.
  CG_EntityEvent(0, 0, EV_STANCE_INVALID, 2);
  // Parameter 2 selects 2 + 2 = 4.
  EXPECT_EQ(CG_GetEventState()->stanceFeedback, 4);
  const int32_t started = CG_GetEventState()->stanceFeedbackTime;
  // Time moves on so that a restarted feedback would show a different start time.
  cgs().time += 500;
  CG_EntityEvent(0, 0, EV_STANCE_INVALID, 2);
  EXPECT_EQ(CG_GetEventState()->stanceFeedbackTime, started);
}

// The shake's numbers are packed in the type's data block: a float radius at byte 0, an integer
// duration at 4, six 16-bit values from 8 to 19 and two 32-bit fades at 20.
TEST_F(Events, ScreenShakesTakeTheirShapeFromTheBlock) {
  fake->entities = {90};
  EntityState& s = state(90);
  const float radius = 500.0f;
  const int32_t duration = 2000;
  // All six differ, so a value read from the wrong place shows: the second, 60, must come out as
  // scale2 and the fourth, 110, as freq1.
  const int16_t shorts[6] = {50, 60, 70, 110, 120, 130};
  const int32_t fades[2] = {100, 300};
  std::memcpy(s.typeData, &radius, 4);
  std::memcpy(s.typeData + 4, &duration, 4);
  std::memcpy(s.typeData + 8, shorts, sizeof(shorts));
  std::memcpy(s.typeData + 20, fades, sizeof(fades));
  s.pos.trBase[0] = 40.0f;
  frame();
  struct Case {
    uint32_t event;
    int32_t entity;
    int16_t freq;
    uint8_t simple;
  };
  // Only the on-entity form keeps the entity number; the others use -1. The earthquake ignores the
  // block's frequency for a fixed 100 and sets the simple flag.
  const Case cases[] = {{EV_SCREEN_SHAKE_ON_ENT, 90, 110, 0},
                        {EV_SCREEN_SHAKE_ON_POINT, -1, 110, 0},
                        {EV_EARTHQUAKE, -1, 100, 1}};
  for (const Case& c : cases) {
    CG_ClearShakeCamera(0);
    // The exponent travels in the event parameter and not in the block.
    CG_GetTransitionState(90)->nextState.eventParm = 150;
    CG_EntityEvent(0, CG_GetEntity(90), c.event, CG_EVENT_FLAGS_WALK);
    const CameraShake& shake = CG_GetCameraShakeSet(0)->shakes[0];
    EXPECT_FLOAT_EQ(shake.duration, 2000.0f) << c.event;
    EXPECT_EQ(shake.entityNum, c.entity) << c.event;
    EXPECT_EQ(shake.scale2, 60) << c.event;
    EXPECT_EQ(shake.freq1, c.freq) << c.event;
    EXPECT_EQ(shake.exponent, 150) << c.event;
    EXPECT_EQ(shake.simple, c.simple) << c.event;
  }
}

// A turret entity takes its barrel mode from the weapon and a vehicle from the vehicle itself. The
// weapon here is always twin-barrelled, so the single shot of type 9 in mode 0 proves that the
// vehicle's mode wins.
TEST_F(Events, TurretsFireByBarrelMode) {
  CgEventWeaponInfo twin{};
  twin.barrelMode = 1;
  CG_EventStandInSetWeapon(11, twin);
  BgTest_Weapons().set(11, WEAPON_FIELD_WORLD_FLASH, fx(42));
  BgTest_Weapons().set(11, WEAPON_FIELD_FIRE_SOUND, snd(50));
  struct Case {
    uint8_t type;
    int32_t vehicleMode;
    std::vector<std::string> shots;  // tag and whether with sounds, per shot
  };
  const Case cases[] = {
      {8, 0, {"tag_flash 1", "tag_flash_2 0"}},  // a twin-barrel turret: the second without sounds
      {9, 0, {"tag_flash 1"}},
      {9, 1, {"tag_flash 1", "tag_flash_2 1"}},
      {9, 2, {"tag_flash_2 1", "tag_flash 1", "tag_flash_2 1"}},  // alternating over three shots
      {9, 3, {}},
  };
  for (const Case& c : cases) {
    fake->entities = {95};
    EntityState& s = state(95);
    s.number = 95;
    s.eType = c.type;
    s.weapon = 11;
    // Two frames: the entity's current state takes the case's type too.
    frame();
    frame();
    // The turret's model, with its two barrels' tags.
    tags->give(95, {"tag_origin", "tag_flash", "tag_flash_2"});
    CG_EventStandInSetVehicleBarrelMode(c.vehicleMode);
    clearRecords();
    // Alternating barrels show only over several shots; three are enough to see the first barrel
    // come round again.
    const int32_t events = c.vehicleMode == 2 ? 3 : 1;
    // Different for every case, for example 4321 + 80 + 0 = 4401 for the turret and 4411 for the
    // first vehicle, so a compass record can't match a time from another case.
    const int32_t shotTime = 4321 + int32_t(c.type) * 10 + c.vehicleMode;
    CG_GetClientGameState(0)->frameTime = shotTime;
    for (int32_t i = 0; i < events; ++i) CG_EntityEvent(0, CG_GetEntity(95), EV_FIRE_VEH_TURRET, CG_EVENT_FLAGS_WALK);
    // The flashes give the barrels in order; the fire sounds, how many of
    // the shots sounded.
    std::vector<std::string> tags;
    // Takes the tag, the last word of each bolted flash. The local list hides the fixture's tags
    // member from here to the end of the pass.
    for (const std::string& a : bolted()) tags.push_back(a.substr(a.rfind(' ') + 1));
    std::vector<std::string> expectedTags;
    size_t expectedSounds = 0;
    for (const std::string& shot : c.shots) {
      expectedTags.push_back(shot.substr(0, shot.find(' ')));
      // The last character of a shot's text tells whether it is heard; each "1" adds one expected
      // fire sound.
      if (shot.back() == '1') ++expectedSounds;
    }
    EXPECT_EQ(tags, expectedTags) << int(c.type) << " mode " << c.vehicleMode;
    size_t sounds = 0;
    for (const std::string& a : sound("SND_PickSoundAlias"))
      if (a.find(ptr(snd(50))) == 0) ++sounds;
    EXPECT_EQ(sounds, expectedSounds) << int(c.type) << " mode " << c.vehicleMode;
    // A turret's compass record takes the shot's time; a vehicle keeps none.
    bool marked = false;
    for (int32_t i = 0; i < 4; ++i)
      if (const CgCompassTurretRecord* t = CG_GetCompassTurret(0, i); t && t->entityKey == 95 && t->eventTime == shotTime)
        marked = true;
    EXPECT_EQ(marked, c.type == 8) << int(c.type) << " mode " << c.vehicleMode;
    // Wipes the compass records so that the next case starts without this one's mark.
    for (int32_t i = 0; i < 4; ++i)
      if (CgCompassTurretRecord* t = CG_GetCompassTurret(0, i)) *t = CgCompassTurretRecord{};
  }
  // As above, the weapon table isn't reset by the fixture.
  BgTest_ResetWeapons();
}

TEST_F(Events, CharacterHitsFromATurretStartAtItsFlashTags) {
  CgEventWeaponInfo twin{};
  twin.barrelMode = 1;
  CG_EventStandInSetWeapon(12, twin);
  const float flash[3] = {10.0f, 20.0f, 30.0f};
  const float flash2[3] = {11.0f, 21.0f, 31.0f};
  // The two tags differ in every coordinate from each other and from the start stored in the hit,
  // so the recorded path shows which one it came from.
  CG_EventStandInSetTag(96, "tag_flash", flash);
  CG_EventStandInSetTag(96, "tag_flash_2", flash2);
  struct Case {
    uint32_t shooterFlags;
    std::vector<std::string> starts;
  };
  // With flag 0x1000 the shooter counts as a turret and the hit is traced from both flash tags,
  // the weapon being twin-barrelled. Without it the start (1, 2, 3) from the event's data block is
  // used.
  const Case cases[] = {{0x1000, {"10 20 30", "11 21 31"}}, {0, {"1 2 3"}}};
  for (const Case& c : cases) {
    fake->entities = {96, 97};
    state(96).eFlags = c.shooterFlags;
    EntityState& hit = state(97);
    hit.eType = uint8_t(CG_EVENT_ENTITY_TYPE + EV_BULLET_HIT_CLIENT_SMALL);
    hit.otherEntityNum = 96;
    hit.weapon = 12;
    const float start[3] = {1.0f, 2.0f, 3.0f};
    std::memcpy(hit.typeData, start, sizeof(start));
    frame();
    // Entity 97 is reused by the second case, so its played mark has to be cleared for the hit to
    // play again.
    CG_GetTransitionState(97)->lastEventSequence = 0;
    clearRecords();
    CG_ResetBeamImpacts();
    check(97);
    // Each hit records its path twice (the sound step and the bullet path),
    // both from the shot's start.
    std::vector<std::string> starts;
    // Read from the highest index down, which gives the first barrel's path before the second's.
    for (int32_t i = CG_GetBulletPathCount() - 1; i >= 0; --i) {
      const CgBulletPathRecord* r = CG_GetBulletPathRecord(i);
      ASSERT_NE(r, nullptr);
      char text[64];
      std::snprintf(text, sizeof(text), "%g %g %g", r->start[0], r->start[1], r->start[2]);
      // Drops a start equal to the one before it, which folds the two records of each hit into one
      // entry.
      if (starts.empty() || starts.back() != text) starts.push_back(text);
    }
    EXPECT_EQ(starts, c.starts) << c.shooterFlags;
  }
}

}  // namespace
