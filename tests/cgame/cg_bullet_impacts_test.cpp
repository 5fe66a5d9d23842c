// Bullet impacts on the client: the effect and sound by impact kind and
// surface, the blood limit, culling of walls facing away, the tracer queue,
// the melee pattern, the pushes of client bodies by shots, swings and
// explosions, the path effects and the hits on scriptable entities.
#include "support/effects/fx_pending_requests.h"
#include "cgame/cg_bullet_impacts.h"

#include <gtest/gtest.h>

#include "cg_test_sound_plays.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame_test_env.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "cgame/cg_beam_impacts.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_world.h"
#include "core/dvars/dvar.h"
#include "database/records/db_records.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_standin.h"
#include "game/g_client_services_standin.h"
#include "support/effects/dynent_recording.h"

namespace {

constexpr uint32_t GUN = 1;

// Distinct stand-in pointers for effects and sounds: effect e of the table
// is &effectSlots[e], sound of table t and surface s is &soundSlots[t][s].
char effectSlots[CG_IMPACT_FX_ENTRIES];
// Rows 0 to 7 are the bullet tables and 8 to 11 the ones named by the enum below. Rows 12 and 13
// serve as a weapon's own sounds in the kind test.
char soundSlots[16][CG_SOUND_SURFACES];
// Slots 0 to 5 hold an ordinary and a fatal head sound for three flesh tables, 6 to 8 the
// exploding and spray ones. 9 to 11 are left for tests that set further sounds.
char fleshSlots[16];
char noBloodSlot;

// The tests compare these pointers or look for their printed address in recorded calls, so an
// address is all an effect needs here. An entry number is row * 60 + slot, for example 63 for
// surface 3 in row 1.
const FxEffectDef* fx(int32_t entry) { return reinterpret_cast<const FxEffectDef*>(&effectSlots[entry]); }
const SoundAliasList* snd(int32_t table, int32_t surface) {
  return reinterpret_cast<const SoundAliasList*>(&soundSlots[table][surface]);
}
const SoundAliasList* flesh(int32_t i) { return reinterpret_cast<const SoundAliasList*>(&fleshSlots[i]); }

// Sound tables by place: the eight bullet tables, then null 0, null 1,
// explode, beam.
enum { T_NULL0 = 8, T_NULL1, T_EXPLODE, T_BEAM };

// What the physics hooks recorded for one body. `centre` is what the mass hook reports back, so it
// must match the entity's position. Impulses add up over all pushes until the test clears the
// array.
struct Body {
  uint64_t handle;
  float centre[3];
  float impulse[3];
  float bulletForce;
  int pushes;
};
// Global because the hooks are plain function pointers and cannot carry the fixture with them.
Body bodies[4];
// Handles start at 1, since 0 means an entity has no body. Handle 1 is bodies[0], and anything
// outside 1 to 4 gives null.
Body* bodyOf(uint64_t h) { return h >= 1 && h <= 4 ? &bodies[h - 1] : nullptr; }

// Fixture that gives every table entry its own address, so a test can tell from a recorded pointer
// which row, surface or sound was picked. Calls into effects and sounds go to recorders, and
// pushes go through the hooks into `bodies`. Client 0 is the local player and 5 is used as another
// shooter. Both the view and the shots start at the world's origin in most tests.
class BulletImpacts : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    map.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    map.install();
    CG_RegisterDvars();
    CG_StandInResetWeaponServices();
    CG_EventStandInReset();
    CG_EventStandInRecorder().enable(true);
    CgTest_RecordSounds(true);
    FX_StandInRecorder().enable(true);
    FX_StandInRecorder().clear();
    FX_TestClearPlays();
    CG_ResetBulletImpacts();
    // Fixes the client's clock, so time-based rules such as the blood limit start from a known
    // value.
    CG_SetClientGameTime(0, 1000);
    rows.resize(CG_IMPACT_FX_ROWS);
    for (int32_t e = 0; e < CG_IMPACT_FX_ENTRIES; ++e) {
      // An entry splits into a row and one of its slots: the first 53 slots are the surfaces, the
      // rest go to a second array. Entry 53 is row 0, moreEffects[0], the first flesh slot, and
      // entry 123 is row 2, surface 3.
      ImpactFxRow& row = rows[size_t(e / CG_IMPACT_FX_ROW_ENTRIES)];
      const int32_t slot = e % CG_IMPACT_FX_ROW_ENTRIES;
      FxEffectDef* def = const_cast<FxEffectDef*>(fx(e));
      if (slot < 53)
        row.effects[slot] = def;
      else
        row.moreEffects[slot - 53] = def;
    }
    table.name = "";
    // The table borrows the vector's storage, so `rows` must not be resized after this.
    table.rows = rows.data();
    CgMedia* media = CG_GetMutableMedia();
    media->impactEffects = &table;
    // The bloodless effect, played for a flesh hit when blood is off or held back by the limit.
    media->fleshEffects[0] = reinterpret_cast<const FxEffectDef*>(&noBloodSlot);
    CgSoundMedia* m = const_cast<CgSoundMedia*>(CG_GetSoundMedia());
    // The sound media is shared by all tests and overwritten in place here, so a full copy is kept
    // for TearDown to put back.
    saved = *m;
    for (int32_t s = 0; s < CG_SOUND_SURFACES; ++s) {
      for (int32_t t = 0; t < CG_BULLET_IMPACT_COUNT; ++t) m->bulletImpacts[t][s] = snd(t, s);
      m->nullMaterial[0][s] = snd(T_NULL0, s);
      m->nullMaterial[1][s] = snd(T_NULL1, s);
      m->bulletExplode[s] = snd(T_EXPLODE, s);
      m->beamHit[s] = snd(T_BEAM, s);
    }
    // Table i gets slots 2i and 2i + 1: the second one has 2 for the ordinary hit and 3 for the
    // fatal head hit.
    for (int32_t i = 0; i < 3; ++i) {
      m->bulletFlesh[i].npc = flesh(i * 2);
      m->bulletFlesh[i].npcFatalHead = flesh(i * 2 + 1);
    }
    m->bulletExplodeNpc = flesh(6);
    m->bulletsprayFleshNpc = flesh(7);
    m->bulletsprayFleshNpcFatalHead = flesh(8);
    setKind(1);
    std::memset(bodies, 0, sizeof(bodies));
    CgEntityPhysicsHooks hooks{};
    // Adds direction times force to the body and keeps the force by itself, so tests can check its
    // size apart from its direction. A handle without a body is ignored.
    hooks.bulletImpact = [](int32_t, uint64_t h, const float*, const float* dir, float force) {
      if (Body* b = bodyOf(h)) {
        for (int i = 0; i < 3; ++i) b->impulse[i] += dir[i] * force;
        b->bulletForce = force;
        ++b->pushes;
      }
    };
    // Gives every body a mass and a scale of 1, so the recorded impulse equals the push force
    // without any conversion.
    hooks.bodyMass = [](uint64_t h, float* centre, float* scale) {
      std::memcpy(centre, bodyOf(h)->centre, 3 * sizeof(float));
      *scale = 1.0f;
      return 1.0f;
    };
    hooks.addImpulse = [](uint64_t h, const float*, const float* impulse) {
      if (Body* b = bodyOf(h)) {
        for (int i = 0; i < 3; ++i) b->impulse[i] += impulse[i];
        ++b->pushes;
      }
    };
    // The hooks are handed over by address, so they sit in a member that lasts as long as the
    // test. A test can also change one entry and set them again.
    physicsRow = hooks;
    CG_SetEntityPhysicsHooks(&physicsRow);
    DynEntTest_RecordCalls(true);
    ClientGameState* cgs = CG_GetClientGameState(0);
    // Puts the view at the origin, which the culling of walls facing away is measured from.
    std::memset(cgs->refdef.origin, 0, sizeof(cgs->refdef.origin));
  }
  void TearDown() override {
    DynEntTest_RecordCalls(false);
    CG_SetEntityPhysicsHooks(nullptr);
    *const_cast<CgSoundMedia*>(CG_GetSoundMedia()) = saved;
    // The media still points at this fixture's effect table, which goes away with it.
    CG_ClearMedia();
    CG_EventStandInRecorder().enable(false);
    CgTest_RecordSounds(false);
    FX_StandInRecorder().enable(false);
    CG_EventStandInReset();
    CG_StandInResetWeaponServices();
    CM_Shutdown();
    BgameTest::TearDown();
  }
  void setKind(int32_t kind) { BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_IMPACT_TYPE, kind); }
  // Asks for the effect and the sound of shooter 5 with the gun's main fire. The impact kind is
  // whatever setKind last wrote into the weapon.
  void get(int32_t surface, uint8_t hitFlags, const FxEffectDef** e, const SoundAliasList** s) {
    CG_GetImpactEffectAndSound(0, 5, GUN, false, surface, hitFlags, e, s);
  }
  // The argument texts of one recorded function, in call order. It returns a fresh vector at each
  // call, so take a copy before clearing the recorders.
  static std::vector<std::string> fxCalls(const char* name) {
    std::vector<std::string> out;
    for (const StandInCall& c : FX_TestRecordedCalls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  static size_t soundCount() {
    return CgTest_ListPicks().size();
  }
  // A hit 100 units ahead of the view on the world, entity 3998, by a shooter who is not the local
  // player. Tests change single fields from here.
  CgBulletHit wallHit(int32_t surface) const {
    CgBulletHit hit{};
    hit.attacker = 5;
    hit.hitEntity = 3998;
    hit.weapon = GUN;
    hit.position[0] = 100.0f;
    hit.normal[0] = -1.0f;  // facing the view at the origin
    hit.surface = surface;
    hit.event = 70;
    return hit;
  }
  // Sets up an entity and its recorded body together. The box reaches 8 units from the centre
  // along x, so one at 108 has its face at 100. Clearing `bodies` also clears the centre the mass
  // hook reports, so call this again after such a reset.
  ClientEntity* body(int32_t n, uint64_t handle, float x, float y, float z) {
    ClientEntity* cent = CG_GetEntity(n);
    cent->inUse = 1;
    cent->flags |= CG_ENT_IN_SNAPSHOT;
    cent->currentState.number = n;
    cent->currentState.eType = CG_ET_SCRIPTMOVER;
    cent->currentState.modelWord = 8 | 9 << 8 | 40 << 16;
    cent->lerpOrigin[0] = x;
    cent->lerpOrigin[1] = y;
    cent->lerpOrigin[2] = z;
    cent->physicsHandle = handle;
    Body* b = bodyOf(handle);
    b->handle = handle;
    b->centre[0] = x;
    b->centre[1] = y;
    b->centre[2] = z;
    // Linking comes last, once the position, the model and the handle are set.
    CG_LinkEntityForCollision(0, n);
    return cent;
  }

  TestMapBuilder map;
  std::vector<ImpactFxRow> rows;
  ImpactFx table{};
  CgSoundMedia saved{};
  CgEntityPhysicsHooks physicsRow{};
};

TEST_F(BulletImpacts, EachKindPicksItsRowAndSoundTable) {
  struct Case {
    int32_t kind;
    int32_t surface;
    uint8_t hitFlags;
    int32_t row;
    const SoundAliasList* sound;
  };
  // Leaving through the far side usually has its own row: kind 1 goes from row 0 to row 1, entry
  // 63 for surface 3. Kind 13 borrows kind 1's exit sound but has row 17, and kinds 4 and 7 keep
  // one sound whichever way the bullet goes. Kind 8 takes the weapon's sound for the surface,
  // while kind 11 takes its one custom sound on any surface.
  const Case cases[] = {
      {1, 3, 0, 0, snd(CG_IMPACT_BULLET_SMALL, 3)},
      {1, 3, CG_HIT_EXIT, 1, snd(CG_IMPACT_BULLET_SMALL_EXIT, 3)},
      {13, 3, CG_HIT_EXIT, 17, snd(CG_IMPACT_BULLET_SMALL_EXIT, 3)},
      {2, 4, 0, 2, snd(CG_IMPACT_BULLET_LARGE, 4)},
      {2, 4, CG_HIT_EXIT, 3, snd(CG_IMPACT_BULLET_LARGE_EXIT, 4)},
      {3, 5, 0, 9, snd(CG_IMPACT_BULLET_AP, 5)},
      {3, 5, CG_HIT_EXIT, 10, snd(CG_IMPACT_BULLET_AP_EXIT, 5)},
      {4, 6, CG_HIT_EXIT, 4, snd(T_EXPLODE, 6)},
      {5, 8, CG_HIT_EXIT, 6, snd(CG_IMPACT_BULLETSPRAY_SMALL_EXIT, 8)},
      {6, 9, 0, 7, snd(T_EXPLODE, 9)},
      {7, 9, CG_HIT_EXIT, 8, snd(CG_IMPACT_BULLETSPRAY_SMALL, 9)},
      {8, 9, 0, 11, snd(12, 9)},
      {8, 10, 0, 11, nullptr},  // the weapon's table has no sound for the surface
      {9, 10, 0, 13, snd(T_NULL0, 10)},
      {10, 10, 0, 14, snd(T_NULL1, 10)},
      {11, 10, 0, 15, snd(13, 0)},
      {11, 10, CG_HIT_EXIT, 15, snd(13, 0)},
      {12, 52, 0, 16, snd(T_BEAM, 52)},
  };
  // The weapon's own sounds: a table with surface 9 only, and a custom sound.
  CgEventWeaponInfo own{};
  // Surface 9 alone gets a sound, so the kind 8 case on surface 10 must come back with an effect
  // and a null sound.
  own.impactSounds[9] = snd(12, 9);
  own.customImpactSound = snd(13, 0);
  CG_EventStandInSetWeapon(GUN, own);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " flags " << int(c.hitFlags));
    setKind(c.kind);
    // Cleared for each case, so a result of the previous one cannot pass for this one's.
    const FxEffectDef* e = nullptr;
    const SoundAliasList* s = nullptr;
    get(c.surface, c.hitFlags, &e, &s);
    EXPECT_EQ(e, fx(c.row * 60 + c.surface));
    EXPECT_EQ(s, c.sound);
  }
}

TEST_F(BulletImpacts, TheImpactTablesHoldAPlainHitOfEveryKindOnEverySurface) {
  // The tables are indexed by impact kind and surface, not by effect row: kind 1 is row 0 and kind
  // 12 is row 16. They do not depend on any weapon, so changing the gun's kind below leaves them
  // as they are.
  const FxImpactTables* t = CG_GetImpactTables();
  ASSERT_NE(t, nullptr);
  // Spot checks against the rows and sound tables themselves.
  EXPECT_EQ(t->effects[1][3], fx(0 * 60 + 3));
  EXPECT_EQ(t->sounds[1][3], snd(CG_IMPACT_BULLET_SMALL, 3));
  EXPECT_EQ(t->effects[12][52], fx(16 * 60 + 52));
  EXPECT_EQ(t->sounds[12][52], snd(T_BEAM, 52));
  EXPECT_EQ(t->sounds[4][6], snd(T_EXPLODE, 6));
  // Every entry is what a weapon of that kind would play for a plain hit;
  // the kinds that need the weapon's own sounds, and surfaces past the 53,
  // are empty.
  for (int32_t kind = 0; kind < FX_IMPACT_TYPE_COUNT; ++kind) {
    // These kinds stay empty whatever the surface. Kinds 8 and 11 take their sound from the
    // weapon, and a table without a weapon cannot supply one.
    const bool weaponOwn = kind == 0 || kind == 8 || kind == 11;
    // Turns the gun into a weapon of this kind, so the single lookup in get() serves as the
    // reference for the table entry.
    if (!weaponOwn) setKind(kind);
    for (int32_t surface = 0; surface < FX_IMPACT_SURFACE_COUNT; ++surface) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " surface " << surface);
      if (weaponOwn || surface >= CG_SOUND_SURFACES) {
        EXPECT_EQ(t->effects[kind][surface], nullptr);
        EXPECT_EQ(t->sounds[kind][surface], nullptr);
        continue;
      }
      const FxEffectDef* e = nullptr;
      const SoundAliasList* s = nullptr;
      get(surface, 0, &e, &s);
      EXPECT_EQ(t->effects[kind][surface], e);
      EXPECT_EQ(t->sounds[kind][surface], s);
    }
  }
}

TEST_F(BulletImpacts, FleshPicksItsSlotsAndTheHeadFatalSoundFirst) {
  struct Case {
    uint8_t hitFlags;
    int32_t slot;
    const SoundAliasList* sound;
  };
  // The slot is 53, plus 1 for flag B and plus 2 for flag A, so both together give 56. The fatal
  // head sound needs both flags: either one alone keeps the ordinary sound.
  const Case cases[] = {
      {0, 53, flesh(0)},
      {CG_HIT_FLESH_B, 54, flesh(0)},
      {CG_HIT_FLESH_A, 55, flesh(0)},
      {CG_HIT_FLESH_A | CG_HIT_FLESH_B, 56, flesh(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.hitFlags));
    const FxEffectDef* e = nullptr;
    const SoundAliasList* s = nullptr;
    get(CG_SURFACE_FLESH, c.hitFlags, &e, &s);
    EXPECT_EQ(e, fx(c.slot));
    EXPECT_EQ(s, c.sound);
  }
}

TEST_F(BulletImpacts, SilentHitsUnknownKindsAndBadWeaponsPlayNothing) {
  // Both start as valid pointers, so a null afterwards shows that the lookup wrote it.
  const FxEffectDef* e = fx(0);
  const SoundAliasList* s = snd(0, 0);
  for (uint8_t silent : {CG_HIT_SILENT_A, CG_HIT_SILENT_B}) {
    get(3, silent, &e, &s);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(s, nullptr);
  }
  // One past 13, the highest kind that the kind test has a row for.
  setKind(14);
  get(3, 0, &e, &s);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(s, nullptr);
  // Goes back to a valid kind, so that the weapon number alone can be the reason for the next
  // null. The count itself is the first number out of range.
  setKind(1);
  CG_GetImpactEffectAndSound(0, 5, BG_GetNumWeapons(), false, 3, 0, &e, &s);
  EXPECT_EQ(e, nullptr) << "a weapon past the count";
}

TEST_F(BulletImpacts, AnEntryPastTheLoadedTableGivesNoEffect) {
  // The last entry is still valid, and the two calls below step just outside either end.
  EXPECT_EQ(CG_GetImpactTableEffect(CG_IMPACT_FX_ENTRIES - 1), fx(CG_IMPACT_FX_ENTRIES - 1));
  EXPECT_EQ(CG_GetImpactTableEffect(CG_IMPACT_FX_ENTRIES), nullptr);
  EXPECT_EQ(CG_GetImpactTableEffect(-1), nullptr);
  // A table without its rows: the sound still comes, the effect does not.
  table.rows = nullptr;
  const FxEffectDef* e = fx(0);
  const SoundAliasList* s = nullptr;
  get(3, 0, &e, &s);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(s, snd(CG_IMPACT_BULLET_SMALL, 3));
}

TEST_F(BulletImpacts, TheSecondFleshImpactWithinTheBloodLimitHasNoBlood) {
  Dvar_SetBoolByName("cg_bloodLimit", true);
  Dvar_SetIntByName("cg_bloodLimitMsec", 330);
  CgBulletHit hit = wallHit(CG_SURFACE_FLESH);
  hit.hitEntity = 3998;
  // Moves the clock before the hit, as the limit compares the current time with that of the last
  // blood.
  auto play = [&](int32_t now) {
    CG_SetClientGameTime(0, now);
    CG_BulletHitEffects(0, &hit);
  };
  play(1000);
  play(1200);  // within 330 ms
  // 1400 is 400 ms after the blood at 1000 but just 200 ms after the bloodless hit at 1200. Blood
  // here shows that a hit held back does not restart the 330 ms.
  play(1400);  // 400 ms after the last blood
  const std::vector<std::string> plays = fxCalls("FX_PlayOrientedEffectWithMarks");
  ASSERT_EQ(plays.size(), 3u);
  char blood[32], noBlood[32];
  // Formatted like the recorder's pointers, so that the effect can be found in the argument text.
  std::snprintf(blood, sizeof(blood), "%p", static_cast<const void*>(fx(53)));
  std::snprintf(noBlood, sizeof(noBlood), "%p", static_cast<const void*>(&noBloodSlot));
  EXPECT_NE(plays[0].find(blood), std::string::npos);
  EXPECT_NE(plays[1].find(noBlood), std::string::npos);
  EXPECT_NE(plays[2].find(blood), std::string::npos);
  // Blood off: never blood.
  Dvar_SetBoolByName("cg_blood", false);
  FX_StandInRecorder().clear();
  FX_TestClearPlays();
  // Far beyond the limit's 330 ms, so the missing blood comes from the switch and not from the
  // limit.
  play(5000);
  ASSERT_EQ(fxCalls("FX_PlayOrientedEffectWithMarks").size(), 1u);
  EXPECT_NE(fxCalls("FX_PlayOrientedEffectWithMarks")[0].find(noBlood), std::string::npos);
  Dvar_SetBoolByName("cg_blood", true);
  Dvar_SetBoolByName("cg_bloodLimit", false);
}

TEST_F(BulletImpacts, AWallFacingAwayPlaysItsSoundButNoEffect) {
  // The hit is at x = 100 with its normal along -x, back towards the view, so the first call plays
  // both the effect and the sound.
  CgBulletHit hit = wallHit(3);
  CG_BulletHitEffects(0, &hit);
  EXPECT_EQ(fxCalls("FX_PlayOrientedEffectWithMarks").size(), 1u);
  EXPECT_EQ(soundCount(), 1u);
  FX_StandInRecorder().clear();
  FX_TestClearPlays();
  // Sounds are counted from the start of the recording, so these are cleared as well, or the first
  // hit's sound would be counted again.
  CG_EventStandInRecorder().clear();
  SND_StandInRecorder().clear();
  hit.normal[0] = 1.0f;  // the view sees its back
  CG_BulletHitEffects(0, &hit);
  EXPECT_TRUE(fxCalls("FX_PlayOrientedEffectWithMarks").empty());
  EXPECT_EQ(soundCount(), 1u);
  // Culling off: it plays.
  Dvar_SetBoolByName("cg_weapHitCullEnable", false);
  CG_BulletHitEffects(0, &hit);
  EXPECT_EQ(fxCalls("FX_PlayOrientedEffectWithMarks").size(), 1u);
  Dvar_SetBoolByName("cg_weapHitCullEnable", true);
}

TEST_F(BulletImpacts, ARicochetWithoutASoundStillLeavesItsMark) {
  // Weapons that bring their own impact sounds but have none for this hit.
  CgEventWeaponInfo silent{};
  for (int32_t kind : {8, 11}) {
    SCOPED_TRACE(kind);
    setKind(kind);
    // Two ways to have no sound: a weapon that nothing is known about, and a known one whose sound
    // entries are all null.
    for (bool known : {false, true}) {
      // Forgets the weapon entered in the previous round, and the recorder has to be switched on
      // again afterwards.
      CG_EventStandInReset();
      if (known) CG_EventStandInSetWeapon(GUN, silent);
      CG_EventStandInRecorder().enable(true);
      FX_StandInRecorder().clear();
      FX_TestClearPlays();
      CgBulletHit hit = wallHit(3);
      CG_BulletHitEffects(0, &hit);
      const std::vector<std::string> plays = fxCalls("FX_PlayOrientedEffectWithMarks");
      ASSERT_EQ(plays.size(), 1u) << "the effect plays";
      char expected[32];
      // Kind 8 uses row 11 and kind 11 uses row 15, so surface 3 is entry 663 or 903.
      std::snprintf(expected, sizeof(expected), "%p", static_cast<const void*>(fx((kind == 8 ? 11 : 15) * 60 + 3)));
      EXPECT_NE(plays[0].find(expected), std::string::npos);
      EXPECT_EQ(soundCount(), 0u) << "and no sound";
    }
  }
}

TEST_F(BulletImpacts, OnlyAScriptableHitByABulletOrAnExplodingBulletTakesTheScriptableHit) {
  // Both entities get a body and a link, so that the scriptable entry made for 30 is the one
  // difference between them.
  body(30, 1, 100.0f, 0.0f, 0.0f);
  body(31, 2, 100.0f, 50.0f, 0.0f);  // valid, but no scriptable
  Scriptable_StandInSetClientScriptable(30, 4, 0, nullptr);
  Scriptable_StandInRecorder().enable(true);
  struct Case {
    int32_t hitEntity;
    uint32_t event;
    uint8_t hitFlags;
    bool reaches;
  };
  // A hit reaches the parts when the entity is a scriptable in use, the event is a plain or an
  // exploding bullet hit, and the bullet is not leaving. The other rows break one of these at a
  // time. 3998 is the world and 3999 means no entity.
  const Case cases[] = {
      {30, EV_BULLET_HIT, 0, true},          {30, EV_BULLET_HIT_EXPLODE, 0, true},
      {30, EV_BULLET_HIT_SHIELD, 0, false},  {30, EV_BULLET_HIT, CG_HIT_EXIT, false},
      {31, EV_BULLET_HIT, 0, false},         {3998, EV_BULLET_HIT, 0, false},
      {3999, EV_BULLET_HIT, 0, false},       {45, EV_BULLET_HIT, 0, false},  // not in use
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hitEntity << " event " << c.event << " flags " << int(c.hitFlags));
    Scriptable_StandInRecorder().clear();
    CgBulletHit hit = wallHit(3);
    hit.hitEntity = c.hitEntity;
    hit.event = c.event;
    hit.hitFlags = c.hitFlags;
    hit.start[0] = 10.0f;
    // Two different numbers, so the argument text shows which of the two values ended up where.
    hit.shotValue = 2;
    hit.scriptableValue = 9;
    CG_BulletHitEffects(0, &hit);
    std::vector<std::string> hits;
    for (const StandInCall& call : Scriptable_StandInRecorder().calls())
      if (call.name == "Scriptable_ClientBulletHit") hits.push_back(call.args);
    ASSERT_EQ(hits.size(), c.reaches ? 1u : 0u);
    if (!c.reaches) continue;
    // Client, entity, attacker, start and end, then the bullet type, weapon,
    // alternate, shot value and scriptable value.
    EXPECT_EQ(hits[0].rfind("0 30 5 (10 0 0) (100 0 0) ", 0), 0u) << hits[0];
    // Weapon 1, no alternate fire, then the shot value 2 and the scriptable value 9.
    EXPECT_NE(hits[0].find(" 1 0 2 9"), std::string::npos) << hits[0];
  }
  Scriptable_StandInRecorder().enable(false);
  Scriptable_StandInReset();
}

TEST_F(BulletImpacts, AWeaponWithPathEffectsStirsTheEffectVolumesAlongTheShot) {
  const float start[3] = {0.0f, 0.0f, 0.0f};
  const float end[3] = {500.0f, 0.0f, 0.0f};
  CG_BulletPath(0, 9, 3998, GUN, false, 0, start, end, 3, EV_BULLET_HIT);
  EXPECT_TRUE(fxCalls("FX_BulletPathEffects").empty()) << "a weapon without path effects";
  CgEventWeaponInfo info{};
  info.bulletPathEffects = 1;
  CG_EventStandInSetWeapon(GUN, info);
  CG_BulletPath(0, 9, 3998, GUN, false, 0, start, end, 3, EV_BULLET_HIT);
  const std::vector<std::string> calls = fxCalls("FX_BulletPathEffects");
  ASSERT_EQ(calls.size(), 1u);
  // The local client, then the start and the end of the shot as three numbers each.
  EXPECT_EQ(calls[0].rfind("0 0 0 0 500 0 0 ", 0), 0u) << calls[0];
}

TEST_F(BulletImpacts, AMeleeSwingIntoABodyPlaysTheMeleeSoundAndPushesIt) {
  CgSoundMedia* m = const_cast<CgSoundMedia*>(CG_GetSoundMedia());
  // A sound of its own, so the melee sound can be told from a flesh or a surface sound.
  m->melee[1] = flesh(9);
  ClientGameState* cgs = CG_GetClientGameState(0);
  // The swing is tried with a snapshot seen. The client state outlives this test, so the flag is
  // taken back after the call.
  cgs->snapshotSeen = true;
  std::memset(cgs->viewAngles, 0, sizeof(cgs->viewAngles));
  cgs->predictedPlayerState.weapon = GUN;
  // The near face is at 40 - 8 = 32, inside the reach of 57 units that the swing has from the eye.
  body(20, 1, 40.0f, 0.0f, 0.0f);  // straight ahead of the eye, within reach
  CG_MeleeTraceEffectsFor(0, 0, false);
  cgs->snapshotSeen = false;
  ASSERT_GE(bodies[0].pushes, 1);
  EXPECT_FLOAT_EQ(bodies[0].bulletForce, CG_BULLET_PUSH_FORCE);
  EXPECT_GT(bodies[0].impulse[0], 0.0f);
  size_t meleeSounds = 0;
  const std::string sound = CgTest_Pointer(flesh(9)) + " ";
  // Other picks are skipped by their pointer. The text of a melee pick must be the sound followed
  // by entity 3998, so the sound belongs to the world and not to the body that was hit.
  for (const std::string& args : CgTest_ListPicks()) {
    if (args.rfind(sound, 0) != 0) continue;
    EXPECT_EQ(args, sound + "3998") << "a world sound";
    ++meleeSounds;
  }
  // More than one of the swing's traces may strike, so the sounds are compared with the pushes and
  // not with a fixed number.
  EXPECT_EQ(meleeSounds, size_t(bodies[0].pushes)) << "one melee sound per hit";
  EXPECT_TRUE(fxCalls("DynEnt_PlayImpactEffects").empty()) << "a swing leaves no bullet impact";
  // A shot at the same body does leave one, and no melee sound.
  CG_EventStandInRecorder().clear();
  SND_StandInRecorder().clear();
  const float start[3] = {0.0f, 0.0f, 0.0f};
  const float end[3] = {200.0f, 0.0f, 0.0f};
  CG_BulletPhysicsTrace(0, 0, start, end, false, false);
  // The effects recorder was not cleared, but the check above found no such call in it, so this
  // one comes from the shot.
  EXPECT_EQ(fxCalls("DynEnt_PlayImpactEffects").size(), 1u);
  EXPECT_EQ(soundCount(), 0u);
}

TEST_F(BulletImpacts, TheShotPushesTheBodyItEndsOnThroughTheViewsReaction) {
  // The shot's end lies on the body's face: the trace runs on past it.
  body(20, 1, 108.0f, 0.0f, 0.0f);
  const float start[3] = {0.0f, 0.0f, 0.0f};
  const float face[3] = {100.0f, 0.0f, 0.0f};
  // Going by the end point alone, the shot would stop at x = 100, exactly on the face, without
  // entering the box. The push shows that the trace is carried further.
  CG_BulletPath(0, 0, 20, GUN, false, 0, start, face, 3, EV_BULLET_HIT);
  EXPECT_EQ(bodies[0].pushes, 1);
  EXPECT_GT(bodies[0].impulse[0], 0.0f);
  // Another shooter's shot leaves it.
  CG_BulletPath(0, 5, 20, GUN, false, 0, start, face, 3, EV_BULLET_HIT);
  // The count stays at 1: shots of other players do not push bodies through this path.
  EXPECT_EQ(bodies[0].pushes, 1);
}

TEST_F(BulletImpacts, ATrajectoryHitDamagesAlongItsPathAndReachesTheScriptableItHit) {
  body(30, 1, 100.0f, 0.0f, 0.0f);
  Scriptable_StandInSetClientScriptable(30, 4, 0, nullptr);
  Scriptable_StandInRecorder().enable(true);
  Scriptable_StandInRecorder().clear();
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_DAMAGE, 40);
  ClientEntity* event = CG_GetEntity(50);
  event->currentState.weapon = GUN;
  event->currentState.otherEntityNum = 5;
  // For this event the type word names the entity that was hit, and otherEntityNum the shooter.
  event->currentState.typeWord = 30;
  const float start[3] = {0.0f, 0.0f, 0.0f};
  const float end[3] = {92.0f, 0.0f, 0.0f};
  std::memcpy(event->currentState.pos.trBase, start, sizeof(start));
  // The second vector is used as the end point itself, not as a velocity. x = 92 is the near face
  // of the body at 100.
  std::memcpy(event->currentState.pos.trDelta, end, sizeof(end));
  auto scriptableHits = [] {
    size_t n = 0;
    for (const StandInCall& c : Scriptable_StandInRecorder().calls()) n += c.name == "Scriptable_ClientBulletHit";
    return n;
  };
  // The count is taken beforehand, so the checks below look at what this event adds.
  const int32_t paths = CG_GetBulletPathCount();
  CG_BulletTraceEvent(0, event);
  const std::vector<std::string> traces = fxCalls("DynEnt_BulletHit");
  ASSERT_EQ(traces.size(), 1u);
  // The client, shooter 5, the start, the end at 92, and then the weapon's damage of 40.
  EXPECT_EQ(traces[0], "0 5 0 0 0 92 0 0 40 0 0") << "the weapon's bullet damage";
  EXPECT_EQ(scriptableHits(), 1u);
  EXPECT_EQ(CG_GetBulletPathCount(), paths) << "no path effects: no path";
  // A weapon with path effects records the path, with the world as hit.
  CgEventWeaponInfo info{};
  info.bulletPathEffects = 1;
  CG_EventStandInSetWeapon(GUN, info);
  // The recorder is not cleared here, so the total of 1 below means that the second event added no
  // scriptable hit.
  event->currentState.typeWord = 3998;
  CG_BulletTraceEvent(0, event);
  EXPECT_EQ(scriptableHits(), 1u) << "the world has no scriptable parts";
  ASSERT_EQ(CG_GetBulletPathCount(), paths + 1);
  EXPECT_EQ(CG_GetBulletPathRecord(0)->hitEntity, 3998);
  EXPECT_EQ(CG_GetBulletPathRecord(0)->end[0], 92.0f);
  Scriptable_StandInRecorder().enable(false);
  Scriptable_StandInReset();
}

TEST_F(BulletImpacts, TheLocalAttackersTracersWaitForTheViewModelFourAtATime) {
  ClientEntity* shooter = CG_GetEntity(0);
  // With the type of a vehicle and the local player moved to number 1, shooter 0 does not count as
  // the player's own body.
  shooter->currentState.eType = ET_VEHICLE;  // not the player's own body
  shooter->currentState.weapon = GUN;
  CG_StandInSetLocalPlayerEntityNum(1);
  // Static, because the weapon's table gets its address and not a copy, and aligned to 8 bytes
  // because it is read as a TracerDef.
  alignas(8) static uint8_t tracer[128] = {};
  tracer[0x18] = 1;  // every shot
  const float speed = 5000.0f;
  std::memcpy(tracer + 0x1C, &speed, sizeof(speed));
  BgTest_Weapons().set(GUN, WEAPON_FIELD_TRACER_A, reinterpret_cast<const TracerDef*>(tracer));
  const float start[3] = {0, 0, 0};
  const float end[3] = {500, 0, 0};
  // Six shots for four places: the queue does not grow and does not replace older entries. Nothing
  // is drawn until the flush.
  for (int32_t i = 0; i < 6; ++i) CG_BulletPath(0, 0, 3998, GUN, false, 0, start, end, 3, 70);
  EXPECT_EQ(CG_GetQueuedTracerCount(0), CG_MAX_QUEUED_TRACERS) << "the fifth and sixth are dropped";
  EXPECT_TRUE(CG_StandInLocalEntities().empty());
  CG_FlushQueuedTracers(0);
  EXPECT_EQ(CG_GetQueuedTracerCount(0), 0);
  // The flush turns the queue into local entities and empties it, so a second flush would not draw
  // these again.
  EXPECT_EQ(CG_StandInLocalEntities().size(), 4u);
  // Another attacker's tracer flies at once.
  ClientEntity* other = CG_GetEntity(9);
  other->currentState.eType = ET_ACTOR;
  other->currentState.weapon = GUN;
  // Shooter 9 is not the local attacker, so there is no view model to wait for: the queue stays
  // empty and the fifth tracer appears directly.
  CG_BulletPath(0, 9, 3998, GUN, false, 0, start, end, 3, 70);
  EXPECT_EQ(CG_GetQueuedTracerCount(0), 0);
  EXPECT_EQ(CG_StandInLocalEntities().size(), 5u);
  // The client-hit events draw none here.
  CG_BulletPath(0, 9, 3998, GUN, false, 0, start, end, 3, 73);
  EXPECT_EQ(CG_StandInLocalEntities().size(), 5u);
}

TEST_F(BulletImpacts, AnExplosionWithEqualRadiiPushesEveryBodyInsideFully) {
  body(20, 1, 50.0f, 0.0f, 0.0f);
  body(21, 2, 0.0f, 150.0f, 0.0f);
  body(22, 3, 0.0f, 0.0f, 400.0f);  // outside
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  // With the inner radius equal to the outer one there is no falloff zone, so the bodies at 50 and
  // 150 get the same push and the one at 400 none.
  CG_PhysicsExplosionPush(0, false, origin, 200.0f, 200.0f, nullptr, 1.0f, false);
  for (int32_t b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    const float* imp = bodies[b].impulse;
    // The length is checked and not the components, because the lift tilts the push away from the
    // straight line to the body. The force is 500 at strength 1.
    EXPECT_NEAR(std::sqrt(imp[0] * imp[0] + imp[1] * imp[1] + imp[2] * imp[2]), 500.0f, 0.01f)
        << "strength 1 at any distance inside";
    EXPECT_GT(imp[2], 0.0f) << "the push lifts";
  }
  EXPECT_EQ(bodies[2].pushes, 0);
  // A falloff: half way between inner 0 and outer 100 gives half.
  std::memset(bodies, 0, sizeof(bodies));
  // The clearing above also wiped the body's centre, so it is set up again before the next blast.
  body(20, 1, 50.0f, 0.0f, 0.0f);
  CG_PhysicsExplosionPush(0, false, origin, 0.0f, 100.0f, nullptr, 1.0f, false);
  const float* imp = bodies[0].impulse;
  // The strength is (100 - 50) / (100 - 0) = 0.5, so the push is 0.5 * 500 = 250.
  EXPECT_NEAR(std::sqrt(imp[0] * imp[0] + imp[1] * imp[1] + imp[2] * imp[2]), 250.0f, 0.01f);
  // An outer radius of 0 does nothing.
  std::memset(bodies, 0, sizeof(bodies));
  // Placed exactly at the origin, at distance 0, so even a body that is not outside a zero radius
  // stays untouched.
  body(20, 1, 0.0f, 0.0f, 0.0f);
  CG_PhysicsExplosionPush(0, false, origin, 0.0f, 0.0f, nullptr, 1.0f, false);
  EXPECT_EQ(bodies[0].pushes, 0);
}

TEST_F(BulletImpacts, AJoltPushesAlongItsDirectionWithTheFullForceAndACylinderIgnoresHeight) {
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  const float up[3] = {0.0f, 0.0f, 1.0f};
  body(20, 1, 50.0f, 0.0f, 0.0f);
  // The second argument picks the shape, 1 for a cylinder and 0 for a sphere. With a direction
  // given, the push goes along it and not away from the origin, so x stays 0.
  CG_PhysicsExplosion(0, 1, origin, 0.0f, 100.0f, up, 1.0f);
  EXPECT_NEAR(bodies[0].impulse[0], 0.0f, 1e-4f);
  EXPECT_NEAR(bodies[0].impulse[2], 250.0f, 0.01f) << "half way out, at the force of 500";
  // A cylinder measures across only: a body straight above is at the centre.
  std::memset(bodies, 0, sizeof(bodies));
  body(20, 1, 0.0f, 0.0f, 90.0f);
  CG_PhysicsExplosion(0, 1, origin, 0.0f, 100.0f, up, 1.0f);
  // Across, the body is 0 units from the axis, so its height of 90 costs nothing and the full 500
  // arrives.
  EXPECT_NEAR(bodies[0].impulse[2], 500.0f, 0.01f);
  std::memset(bodies, 0, sizeof(bodies));
  body(20, 1, 0.0f, 0.0f, 90.0f);
  CG_PhysicsExplosion(0, 0, origin, 0.0f, 100.0f, up, 1.0f);
  // The same body in a sphere is 90 units out: (100 - 90) / 100 = 0.1 of 500.
  EXPECT_NEAR(bodies[0].impulse[2], 50.0f, 0.01f) << "a sphere measures the height too";
}

TEST_F(BulletImpacts, AnExplosionReachesThePhysicsPartsOfTheModelsInReach) {
  struct ModelPush {
    int calls;
    bool flat;
    float inner, outer, direction[3], strength, force, upBias, jitter, minimum;
  };
  // Static, because a hook without captures can write only to something with static storage. It
  // keeps its value between runs, so it is cleared at once.
  static ModelPush pushed;
  pushed = {};
  physicsRow.modelExplosion = [](DObj*, bool flat, const float*, float inner, float outer, const float* direction,
                                 float strength, float force, float upBias, float jitter, float minimum) {
    pushed = {pushed.calls + 1, flat, inner, outer, {direction[0], direction[1], direction[2]}, strength, force,
              upBias, jitter, minimum};
  };
  // Hands the changed hooks over again, so that the new entry is sure to be in use.
  CG_SetEntityPhysicsHooks(&physicsRow);
  constexpr int32_t RAGGED = 26;
  DObjInit();
  Com_InitDObjs();
  ClientEntity* cent = body(RAGGED, 1, 50.0f, 0.0f, 0.0f);
  // Without a body handle the entity can be reached only through its model, so a push recorded in
  // `bodies` would mean the wrong path was taken.
  cent->physicsHandle = 0;  // the parts alone
  DObj* obj = Com_ClientDObjCreate(nullptr, 0, nullptr, RAGGED);
  ASSERT_NE(obj, nullptr);
  static char partsStandIn;
  // A non-null pointer is what marks the model as having physics parts. The hook above ignores the
  // model, so nothing reads what it points at.
  obj->physBones = reinterpret_cast<DObjPhysBones*>(&partsStandIn);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  CG_PhysicsExplosion(0, 1, origin, 10.0f, 100.0f, nullptr, 2.0f);
  EXPECT_EQ(pushed.calls, 1);
  EXPECT_TRUE(pushed.flat);
  EXPECT_EQ(pushed.inner, 10.0f);
  EXPECT_EQ(pushed.outer, 100.0f);
  // A missing direction reaches the hook as a zero vector and not as null, so a hook may read it
  // without checking.
  EXPECT_EQ(pushed.direction[0], 0.0f) << "no direction: away from the origin";
  EXPECT_EQ(pushed.direction[2], 0.0f);
  EXPECT_EQ(pushed.strength, 2.0f);
  EXPECT_EQ(pushed.force, 500.0f);
  EXPECT_EQ(pushed.upBias, 0.5f);
  EXPECT_EQ(pushed.jitter, 3.0f);
  EXPECT_EQ(pushed.minimum, 40.0f);
  EXPECT_EQ(bodies[0].pushes, 0);
  // An exploding bullet's is the small push.
  CG_PhysicsExplosionPush(0, false, origin, 0.0f, 100.0f, nullptr, 1.0f, true);
  // The last argument asks for the small push. The force falls from 500 to 150, the jitter from 3
  // to 1 and the minimum from 40 to 5.
  EXPECT_EQ(pushed.calls, 2);
  EXPECT_EQ(pushed.force, 150.0f);
  EXPECT_EQ(pushed.jitter, 1.0f);
  EXPECT_EQ(pushed.minimum, 5.0f);
  // The pointer refers to a static byte and not to real parts, so it is taken out before the
  // object is freed. The shutdown then runs in the reverse order of the start.
  obj->physBones = nullptr;
  Com_SafeClientDObjFree(RAGGED);
  Com_ShutdownDObjs();
  DObjShutdown();
}

TEST_F(BulletImpacts, TheLocalPlayersShotPushesTheBodyItHits) {
  body(20, 1, 200.0f, 0.0f, 20.0f);
  const float start[3] = {0.0f, 0.0f, 20.0f};
  const float end[3] = {400.0f, 0.0f, 20.0f};
  // The line runs from x = 0 to 400 at the height of the box's centre, so it passes through the
  // body at 200. Entity 0 is the local player here.
  CG_BulletPhysicsTrace(0, 0, start, end, false, false);
  EXPECT_EQ(bodies[0].pushes, 1);
  EXPECT_FLOAT_EQ(bodies[0].bulletForce, CG_BULLET_PUSH_FORCE);
  EXPECT_GT(bodies[0].impulse[0], 0.0f);
  // Someone else's shot does not.
  CG_BulletPhysicsTrace(0, 5, start, end, false, false);
  EXPECT_EQ(bodies[0].pushes, 1);
}

TEST_F(BulletImpacts, TheFifthMeleeTraceRunsOnlyWhenTheFirstFourHitNothing) {
  ClientGameState* cgs = CG_GetClientGameState(0);
  cgs->snapshotSeen = true;
  std::memset(cgs->viewAngles, 0, sizeof(cgs->viewAngles));
  cgs->predictedPlayerState.weapon = GUN;
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_MELEE_DAMAGE, 135);
  CG_MeleeTraceEffectsFor(0, 0, false);
  // From 10 units behind the eye, the reach ahead (the dvars' 67 by 12 by
  // 12 for a weapon without its own) at the centre, then the four corners.
  const std::vector<std::string> swings = fxCalls("DynEnt_BulletHit");
  ASSERT_EQ(swings.size(), 5u) << "nothing hit: all five run";
  // The start is 10 behind the eye and the reach 67, so the traces end at 67 - 10 = 57. The
  // corners lie 12 to the side and 12 up or down, the upper two first.
  const char* ends[5] = {"57 0 0", "57 -12 12", "57 12 12", "57 -12 -12", "57 12 -12"};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(swings[i], std::string("0 0 -10 0 0 ") + ends[i] + " 135 1 0") << i << ": the weapon's melee damage";
  FX_StandInRecorder().clear();
  FX_TestClearPlays();
  // Makes the recorded trace report a hit, so the centre trace succeeds and the four corners are
  // not tried. It is switched off right after the call, so that later tests miss again.
  DynEntTest_SetHits(true);
  CG_MeleeTraceEffectsFor(0, 0, false);
  DynEntTest_SetHits(false);
  EXPECT_EQ(fxCalls("DynEnt_BulletHit").size(), 1u) << "the first hit ends the swing";
  cgs->snapshotSeen = false;
}

// ---- beam impacts, character hits and the view's bullet reaction ----------------------

CgBeamHit beamHit(int32_t attacker, int32_t hitEntity, uint32_t event) {
  CgBeamHit hit{};
  hit.attacker = attacker;
  hit.hitEntity = hitEntity;
  hit.weapon = GUN;
  hit.position[0] = 100.0f;
  hit.normal[0] = -1.0f;
  hit.surface = 3;
  hit.event = event;
  return hit;
}

TEST_F(BulletImpacts, ABeamImpactWithAZeroNormalSoundsButPlaysNoEffect) {
  CgBeamHit hit = beamHit(5, 3998, EV_BEAM_HIT);
  // A zero normal gives the effect no direction to face, so the effect is dropped while the sound,
  // which needs a position, still plays.
  hit.normal[0] = 0.0f;
  CG_BeamImpactEffects(&hit);
  EXPECT_EQ(soundCount(), 1u);
  EXPECT_TRUE(fxCalls("FX_PlayOrientedEffectWithMarks").empty());
  EXPECT_TRUE(fxCalls("FX_PlayEntityEffect").empty());
  // With a normal the effect plays on the hit entity as its mark.
  hit.normal[0] = -1.0f;
  CG_BeamImpactEffects(&hit);
  ASSERT_EQ(fxCalls("FX_PlayOrientedEffectWithMarks").size(), 1u);
  // The entity that carries the mark is the last word of the recorded arguments, so everything
  // after the last space is compared.
  EXPECT_EQ(fxCalls("FX_PlayOrientedEffectWithMarks")[0].substr(fxCalls("FX_PlayOrientedEffectWithMarks")[0].rfind(' ') + 1),
            "3998");
  // No impact at all for the extra flag 0x800 or no hit entity.
  hit.extraFlags = CG_HIT_EXTRA_NO_IMPACT;
  CG_BeamImpactEffects(&hit);
  // Built afresh, which also drops the extra flag, so that the missing entity is the one reason
  // left for silence.
  hit = beamHit(5, 3999, EV_BEAM_HIT);
  CG_BeamImpactEffects(&hit);
  // One sound from each of the first two calls, so the flagged hit and the one without an entity
  // added none.
  EXPECT_EQ(soundCount(), 2u);
}

TEST_F(BulletImpacts, ABeamTraceImpactRidesAMoverOnlyInTheFrameItMoved) {
  struct Case {
    const char* what;
    uint8_t type;
    bool moved;
    bool inSnapshot;
    bool attached;
  };
  // Riding needs all three: a script mover or a vehicle, movement in this frame, and a place in
  // the snapshot. When one is missing, the effect is played in the world and names the entity just
  // as the carrier of its mark.
  const Case cases[] = {
      {"a moving script mover", CG_ET_SCRIPTMOVER, true, true, true},
      {"a moving vehicle", ET_VEHICLE, true, true, true},
      {"a resting script mover", CG_ET_SCRIPTMOVER, false, true, false},
      {"a mover out of the snapshot", CG_ET_SCRIPTMOVER, true, false, false},
      {"a moving actor", ET_ACTOR, true, true, false},
  };
  const float at[3] = {100.0f, 0.0f, 0.0f};
  const float normal[3] = {-1.0f, 0.0f, 0.0f};
  for (const Case& c : cases) {
    FX_StandInRecorder().clear();
    FX_TestClearPlays();
    ClientEntity* cent = CG_GetEntity(40);
    cent->currentState.eType = c.type;
    // Assigned and not added with |=, so flags from the previous case are gone.
    cent->flags = (c.inSnapshot ? CG_ENT_IN_SNAPSHOT : 0u) | (c.moved ? CG_ENT_MOVED_THIS_FRAME : 0u);
    CG_BeamTraceImpact(0, 5, 40, GUN, false, at, normal, 3, 0, 0);
    const std::vector<std::string> bolted = fxCalls("FX_PlayEntityEffect");
    const std::vector<std::string> world = fxCalls("FX_PlayOrientedEffectWithMarks");
    EXPECT_EQ(bolted.size(), c.attached ? 1u : 0u) << c.what;
    EXPECT_EQ(world.size(), c.attached ? 0u : 1u) << c.what;
    if (!world.empty()) {
      EXPECT_EQ(world[0].substr(world[0].rfind(' ') + 1), "40") << c.what;
    }
  }
  CG_GetEntity(40)->flags = 0;
}

TEST_F(BulletImpacts, ThePlayersBeamMarksNoEntityWhileMarksAreForThePlayerOnly) {
  Dvar_SetBool(cg_dvars.cg_marks_ents_player_only, true);
  CgBeamHit hit = beamHit(0, 40, EV_BEAM_HIT);
  CG_BeamImpactEffects(&hit);
  const float at[3] = {100.0f, 0.0f, 0.0f};
  const float normal[3] = {-1.0f, 0.0f, 0.0f};
  CG_GetEntity(40)->currentState.eType = CG_ET_SCRIPTMOVER;
  // By type and flags this mover would carry the effect, as the test above shows, so the setting
  // and the local shooter are what prevent it.
  CG_GetEntity(40)->flags = CG_ENT_IN_SNAPSHOT | CG_ENT_MOVED_THIS_FRAME;
  CG_BeamTraceImpact(0, 0, 40, GUN, false, at, normal, 3, 0, 0);
  const std::vector<std::string> world = fxCalls("FX_PlayOrientedEffectWithMarks");
  ASSERT_EQ(world.size(), 2u);
  // 3999 stands for no entity: the effect is still played, but it leaves no mark on entity 40.
  for (const std::string& w : world) EXPECT_EQ(w.substr(w.rfind(' ') + 1), "3999");
  EXPECT_TRUE(fxCalls("FX_PlayEntityEffect").empty()) << "even a moving mover";
  // Another shooter's beam keeps its mark.
  hit = beamHit(5, 40, EV_BEAM_HIT);
  CG_BeamImpactEffects(&hit);
  EXPECT_EQ(fxCalls("FX_PlayOrientedEffectWithMarks").back().substr(fxCalls("FX_PlayOrientedEffectWithMarks").back().rfind(' ') + 1),
            "40");
  Dvar_SetBool(cg_dvars.cg_marks_ents_player_only, false);
  CG_GetEntity(40)->flags = 0;
}

TEST_F(BulletImpacts, ACharacterHitPlaysThePlayerFleshSoundOrRecordsThePath) {
  CgSoundMedia* m = const_cast<CgSoundMedia*>(CG_GetSoundMedia());
  // SetUp fills the npc sounds only, so the player variants used by character hits are set here.
  m->bulletFlesh[0].player = flesh(9);
  m->bulletFlesh[0].playerHead = flesh(10);
  m->bulletFlesh[2].playerFatalHead = flesh(11);
  struct Case {
    const char* what;
    uint32_t event;
    uint8_t hitFlags;
    size_t sounds;
    int32_t paths;
  };
  // Bit 7 decides the sound step: set, it plays a sound; clear, it records a path. Bit 2 decides
  // the second step: clear, it records a path of its own. So 0x80 gives one sound and one path,
  // 0x00 two paths, and 0x84 no path. Bit 0 in 0x85 adds the head.
  const Case cases[] = {
      {"bits 2 and 7: the flesh sound, no path at all", EV_BULLET_HIT_CLIENT_SMALL, 0x84, 1, 0},
      {"bit 2 alone: the sound step records the path", EV_BULLET_HIT_CLIENT_SMALL, 0x04, 0, 1},
      {"bit 7 alone: the sound, then the bullet path", EV_BULLET_HIT_CLIENT_SMALL, 0x80, 1, 1},
      {"neither: the path twice", EV_BULLET_HIT_CLIENT_SMALL, 0x00, 0, 2},
      {"fatal head hit of an explosive bullet", EV_BULLET_HIT_CLIENT_EXPLODE_FATAL, 0x85, 1, 0},
  };
  for (const Case& c : cases) {
    CG_EventStandInRecorder().clear();
    SND_StandInRecorder().clear();
    // Also empties the recorded paths, so that the count after the event belongs to this case
    // alone.
    CG_ResetBeamImpacts();
    CgImpactRequest r{};
    r.event = c.event;
    r.shooter = 5;
    r.hitEntity = 3998;
    r.weapon = GUN;
    r.position[0] = 100.0f;
    r.start[0] = 10.0f;
    r.surface = CG_SURFACE_FLESH;
    r.thirdByte = c.hitFlags;
    CG_CharacterHitEvent(0, &r);
    EXPECT_EQ(soundCount(), c.sounds) << c.what;
    EXPECT_EQ(CG_GetBulletPathCount(), c.paths) << c.what;
    if (c.paths > 0) {
      EXPECT_FLOAT_EQ(CG_GetBulletPathRecord(0)->start[0], 10.0f) << c.what;
      EXPECT_EQ(CG_GetBulletPathRecord(0)->hitEntity, 3998) << c.what;
    }
  }
  // The sound is the table's player variant, the head one for bit 0.
  CG_EventStandInRecorder().clear();
  SND_StandInRecorder().clear();
  const float start[3] = {10.0f, 0.0f, 0.0f};
  const float at[3] = {100.0f, 0.0f, 0.0f};
  CG_CharacterHitSound(0, start, at, CG_SURFACE_FLESH, EV_BULLET_HIT_CLIENT_SMALL, 0x81);
  // Bit 7 is set here too, so the event number is the one thing that keeps this call silent.
  CG_CharacterHitSound(0, start, at, CG_SURFACE_FLESH, 90, 0x80);
  EXPECT_EQ(soundCount(), 1u) << "another event number plays nothing";
}

TEST_F(BulletImpacts, AnExplosiveBulletWithRadiusZeroStillDamagesAndExplodesWithNothingPushed) {
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_DAMAGE, 40);
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_PLAYER_DAMAGE, 60);
  BgTest_SetWeaponFloatField(GUN, WEAPON_FIELD_EXPLOSIVE_BULLET_DAMAGE_SCALE, 0.5f);
  BgTest_SetWeaponFloatField(GUN, WEAPON_FIELD_EXPLOSIVE_BULLET_RADIUS_SCALE, 1.0f);
  // The blast radius becomes 0 through this setting. The weapon's radius scale of 1 stays, so the
  // explosion itself is not switched off.
  Dvar_SetFloat(bg_dvars.bg_bulletExplRadius, 0.0f);
  // At the very point where the shot ends, so it would be pushed if a radius of 0 still reached
  // its centre.
  body(41, 1, 100.0f, 0.0f, 0.0f);
  const float start[3] = {0.0f, 0.0f, 0.0f};
  const float end[3] = {100.0f, 0.0f, 0.0f};
  struct Case {
    bool explosive;
    int32_t shotValue;
    const char* damage;
  };
  // A shot value of 0 takes the damage of 40 and a shot value of 2 the player damage of 60. An
  // explosive bullet scales either by 0.5, to 20 and 30.
  const Case cases[] = {{true, 0, "20"}, {false, 0, "40"}, {false, 2, "60"}, {true, 2, "30"}};
  for (const Case& c : cases) {
    FX_StandInRecorder().clear();
    FX_TestClearPlays();
    CG_BulletViewReaction(0, 5, GUN, false, c.shotValue, c.explosive, 3998, start, end, nullptr);
    const std::vector<std::string> traces = fxCalls("DynEnt_BulletHit");
    ASSERT_EQ(traces.size(), 1u);
    // The damage is the third number from the end.
    std::string args = traces[0];
    // Cuts the last two numbers off, which leaves the damage as the last word of the text.
    for (int32_t k = 0; k < 2; ++k) args = args.substr(0, args.rfind(' '));
    EXPECT_EQ(args.substr(args.rfind(' ') + 1), c.damage) << c.explosive << " " << c.shotValue;
    const std::vector<std::string> blasts = fxCalls("DynEnt_ExplosionEvent");
    // The damage trace runs for both kinds of bullet, while the explosion event comes from
    // explosive ones alone, and it comes even with a radius of 0.
    ASSERT_EQ(blasts.size(), c.explosive ? 1u : 0u);
    if (c.explosive) {
      EXPECT_NE(blasts[0].find(" 0 0 0 0 0 1 "), std::string::npos) << "radius 0: " << blasts[0];
    }
  }
  EXPECT_EQ(bodies[0].pushes, 0) << "a radius of 0 pushes no body";
  Dvar_SetFloat(bg_dvars.bg_bulletExplRadius, 100.0f);
}

}  // namespace
