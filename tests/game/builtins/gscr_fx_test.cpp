// The effect, rumble, shake and physics-impulse builtins called by id as a
// running script calls them, on a level in memory: the event entities and
// entity events they leave for the snapshot, the per-event blocks the
// client reads, the effect-tag and rumble configstrings, the refusals that
// leave nothing behind, and the server world's jitter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/anim_public.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_events.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "builtin_call.h"
#include "builtin_world_test.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/memory/hunk.h"
#include "core/memory/scratch_stack.h"
#include "effects/fx_standin.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_player.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_standin.h"
#include "physics/engine/phys_impulse.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_world.h"
#include "script/scr_const_strings.h"
#include "script/scr_vm_test.h"
#include "server/sv_client.h"
#include "server/sv_world.h"
#include "test_level.h"
#include "test_map_builder.h"
#include "weapon_def_builder.h"
#include "xmodel_builder.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;
// The entity is passed by number, not by pointer, so it has to be one that lives in the level's
// entity table.
A E(const GameEntity* ent) { return A::Entity(ent->number); }

// Names without a value take the previous id plus one, so order inside a run matters:
// PLAY_FX_ON_TAG is 0x14E, STOP_FX_ON_TAG 0x14F and KILL_FX_ON_TAG 0x150, and the next name needs
// its own value. Ids from 0x8000 up go through BuiltinCallMethod with an entity as self, the lower
// ones through BuiltinCall.
enum : uint32_t {
  PLAY_FX = 0x14D, PLAY_FX_ON_TAG, STOP_FX_ON_TAG, KILL_FX_ON_TAG, PLAY_FX_ON_TAG_FOR_CLIENTS = 0x154,
  PLAY_IMPACT_HEAD_FATAL_FX = 0x156,
  PHYSICS_EXPLOSION_SPHERE = 0x17A, PHYSICS_EXPLOSION_CYLINDER, PHYSICS_JOLT, PHYSICS_JITTER,
  EARTHQUAKE = 0x188, MAGIC_BULLET = 0x1BE, MAGIC_GRENADE = 0x71,
  PLAY_RUMBLE_ON_POSITION = 0x1C3, PLAY_RUMBLE_LOOP_ON_POSITION, STOP_ALL_RUMBLES,
  SCREEN_SHAKE = 0x234,
  PLAY_RUMBLE_ON_ENTITY = 0x80AD, PLAY_RUMBLE_LOOP_ON_ENTITY, STOP_RUMBLE,
  SET_MODEL = 0x80B1,
  SCREEN_SHAKE_ON_ENTITY = 0x83FE,
};

// The index counts four-byte words, so word 3 starts at byte 12. The copy through memcpy reads the
// raw bytes as a float without an aliasing or alignment problem.
float blockFloat(const GameEntity* e, int32_t word) {
  float v;
  std::memcpy(&v, e->s.typeData + 4 * word, sizeof(v));
  return v;
}
// Same word index as blockFloat, with the bytes taken as an integer; the test has to know which
// kind an event stores in each word.
int32_t blockInt(const GameEntity* e, int32_t word) {
  int32_t v;
  std::memcpy(&v, e->s.typeData + 4 * word, sizeof(v));
  return v;
}
// Unlike the two readers above, this one takes a byte offset, because shorts sit two to a word:
// bytes 8 and 10 are the two halves of word 2.
int16_t blockShort(const GameEntity* e, int32_t byteOffset) {
  int16_t v;
  std::memcpy(&v, e->s.typeData + byteOffset, sizeof(v));
  return v;
}

// The jitters the server's physics world recorded after the first `from`.
struct JitterCall {
  // serverJitters fills this by position, so the order of the fields here and of the values there
  // must change together.
  float origin[3];
  float inner, outer, minimum, maximum;
};
// Pass the jitterCount read before a call to get just what that call recorded. If the count has
// not moved, the loop does not run and the result is empty.
std::vector<JitterCall> serverJitters(int32_t from) {
  std::vector<JitterCall> out;
  const PhysWorld& w = g_phys.worlds[PHYS_ID_SERVER];
  for (int32_t i = from; i < w.jitterCount; ++i) {
    const PhysJitter& j = w.jitters[i];
    out.push_back({{j.origin[0], j.origin[1], j.origin[2]}, j.innerRadius, j.outerRadius, j.minDisplacement,
                   j.maxDisplacement});
  }
  return out;
}

// Each test calls builtins by id and then looks at the level for what they left. The event helpers
// scan the whole level, so a test that makes several calls must clear the event entities between
// them.
class FxBuiltins : public BuiltinWorldTest {
 protected:
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    // A body whose first bone is "tag_root" and a crate with "tag_origin".
    body_ = models_.model("mdl_body", {"tag_root", "tag_hand"}, 1, {1});
    XModelBuilder::computeBasePose(body_);
    crate_ = models_.model("mdl_crate", {"tag_origin", "tag_lid"});
    startWorld(true);
    registerBuiltins();
    G_RegisterFxDvars();
    startLevel();
    G_StandInReset();
    FX_StandInReset();
    G_RegisterModel("mdl_body", body_);
    G_RegisterModel("mdl_crate", crate_);
    player_ = level_->addPlayer(0);
  }
  // The client slot taken by addPlayer(0) is given back by hand before the world stops. The last
  // call names ScrVmTest and so passes over any teardown of BuiltinWorldTest; that is why
  // stopWorld and expectNothingLeft are called here.
  void TearDown() override {
    SV_GetClient(0)->state = SV_CLIENT_FREE;
    stopWorld();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }

  GameEntity* scriptModel(const char* model) {
    GameEntity* ent = level_->spawn("script_model");
    // A mover's type keeps this entity out of eventEntities, so a test can hold script models and
    // still expect no events.
    ent->eType = ET_SCRIPTMOVER;
    // The model is set through the builtin, as a script would do it, under the name registered in
    // SetUp. EXPECT is used because gtest's ASSERT macros need a function that returns void.
    EXPECT_FALSE(BuiltinCallMethod(SET_MODEL, E(ent), {S(model)}).scriptError);
    return ent;
  }

  // The event entities in use (type ET_EVENTS + event), oldest number first.
  static std::vector<GameEntity*> eventEntities() {
    std::vector<GameEntity*> out;
    for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
      GameEntity* e = G_GetEntity(i);
      // An event entity's type is ET_EVENTS plus its event number, so one comparison catches every
      // kind. The inUse test keeps out a freed slot, whatever type it still holds.
      if (e && e->inUse && e->eType >= ET_EVENTS) out.push_back(e);
    }
    return out;
  }
  // The one event entity of that event a call made, or null (and a failure).
  static GameEntity* onlyEvent(uint32_t event) {
    // The count covers events of all kinds, so a stray second event of another kind fails here
    // too.
    const std::vector<GameEntity*> all = eventEntities();
    EXPECT_EQ(all.size(), 1u);
    if (all.size() != 1) return nullptr;
    // A wrong kind records a failure but the entity is still returned; a null result means that
    // the count was not one.
    EXPECT_EQ(all[0]->eType, ET_EVENTS + event);
    return all[0];
  }
  static void freeEvents() {
    // The range expression is evaluated once, so the loop walks a finished list and freeing
    // entities does not disturb the scan.
    for (GameEntity* e : eventEntities()) G_FreeEntity(e);
  }
  // The newest event on an entity's ring.
  static std::pair<uint32_t, uint32_t> lastEvent(const GameEntity* e) {
    // eventSequence is the position of the next event, so the newest lies one before it, wrapped
    // by the mask, which needs ES_EVENT_COUNT to be a power of two. With a ring of 4, a sequence
    // of 6 gives 5 & 3 = slot 1. The result means something only once the entity has had an event.
    const int32_t at = (e->s.eventSequence - 1) & (ES_EVENT_COUNT - 1);
    return {e->s.events[at], e->s.eventParms[at]};
  }

  XModelBuilder models_;
  XModel* body_ = nullptr;
  XModel* crate_ = nullptr;
  GameEntity* player_ = nullptr;
};

TEST_F(FxBuiltins, PlayFXChecksTheEffectIdAndOrientsTheEventEntity) {
  struct Case {
    const char* what;
    std::vector<A> args;
    bool refused;
    // Pitch, yaw and roll in degrees; not looked at in refused rows.
    float angles[3];
  };
  // Ids 1 to 511 pass, and the rows sit on both edges. The length of a direction does not count:
  // (5, 0, 0) gives the same angles as a unit vector. An up vector counts only by its part across
  // forward: (1, 0, 1) against (1, 0, 0) leaves (0, 0, 1), hence no roll, while (1, 0, 0) against
  // (2, 0, 0) leaves nothing and is refused.
  const Case cases[] = {
      {"no direction: straight up", {I(3), V(1, 2, 3)}, false, {270, 0, 0}},
      {"a forward along x", {I(3), V(1, 2, 3), V(5, 0, 0)}, false, {0, 0, 0}},
      {"a forward along y", {I(511), V(1, 2, 3), V(0, 2, 0)}, false, {0, 90, 0}},
      {"forward x, up tilted toward forward", {I(3), V(1, 2, 3), V(1, 0, 0), V(1, 0, 1)}, false, {0, 0, 0}},
      {"forward x, up along -y: rolled", {I(3), V(1, 2, 3), V(1, 0, 0), V(0, -1, 0)}, false, {0, 0, 90}},
      {"effect id 0", {I(0), V(1, 2, 3)}, true, {}},
      {"effect id 512", {I(512), V(1, 2, 3)}, true, {}},
      {"a negative effect id", {I(-1), V(1, 2, 3)}, true, {}},
      {"a zero forward", {I(3), V(1, 2, 3), V(0, 0, 0)}, true, {}},
      {"a zero up", {I(3), V(1, 2, 3), V(1, 0, 0), V(0, 0, 0)}, true, {}},
      {"up along forward", {I(3), V(1, 2, 3), V(2, 0, 0), V(1, 0, 0)}, true, {}},
      {"one argument", {I(3)}, true, {}},
      {"five arguments", {I(3), V(1, 2, 3), V(1, 0, 0), V(0, 0, 1), I(1)}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BuiltinResult r = BuiltinCall(PLAY_FX, c.args);
    EXPECT_EQ(r.scriptError, c.refused);
    if (c.refused) {
      EXPECT_TRUE(eventEntities().empty());
      continue;
    }
    GameEntity* e = onlyEvent(EV_PLAY_FX);
    ASSERT_NE(e, nullptr);
    // The script gets the event entity itself back, so the returned number must match the one
    // found in the level.
    EXPECT_EQ(r.type, VAR_POINTER);
    EXPECT_EQ(r.entnum, e->number);
    EXPECT_EQ(e->s.eventParm, c.args[0].intValue);
    EXPECT_FLOAT_EQ(e->s.pos.trBase[2], 3.0f);
    // Angles a whole turn apart are the same. std::remainder brings the difference into -180..180,
    // so a stored -90 against 270 gives -360 and then 0.
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(std::remainder(e->s.apos.trBase[i] - c.angles[i], 360.0f), 0, 1e-3f);
    EXPECT_EQ(e->cursorHint, 0xff);
    // Without this the next row's onlyEvent would count two entities, and a refused row would find
    // one left over.
    freeEvents();
  }
}

TEST_F(FxBuiltins, NoDirectionAndAnUpwardForwardGiveTheClientTheSameAxis) {
  // The literal (270, 0, 0) and the angles of (0, 0, 1) differ by a turn.
  ASSERT_FALSE(BuiltinCall(PLAY_FX, {I(1), V(0, 0, 0)}).scriptError);
  float literal[3];
  // The angles are copied out because the entity is freed before the second call.
  std::memcpy(literal, onlyEvent(EV_PLAY_FX)->s.apos.trBase, sizeof(literal));
  freeEvents();
  ASSERT_FALSE(BuiltinCall(PLAY_FX, {I(1), V(0, 0, 0), V(0, 0, 1)}).scriptError);
  float up[3];
  std::memcpy(up, onlyEvent(EV_PLAY_FX)->s.apos.trBase, sizeof(up));
  EXPECT_FLOAT_EQ(literal[0], 270.0f);
  Axis a, b;
  // Comparing the axes instead of the angles lets 270 and -90 degrees of pitch count as equal,
  // which is what matters to a reader that turns the angles into an axis.
  AnglesToAxis(literal, a);
  AnglesToAxis(up, b);
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-5f) << i << " " << j;
  EXPECT_NEAR(a[0][2], 1.0f, 1e-5f) << "forward points up";
}

TEST_F(FxBuiltins, EffectsOnTagsNameTheirSlotAndOnlyPlayingSubstitutesTheFirstBone) {
  GameEntity* body = scriptModel("mdl_body");
  GameEntity* crate = scriptModel("mdl_crate");
  // The flag is set so that the first accepted row can show it being cleared. The crate does not
  // have it set in this test.
  body->svFlags |= SVF_NOCLIENT;
  struct Case {
    const char* what;
    uint32_t id;
    GameEntity* ent;
    // Arguments that follow the effect id, the entity and the tag; here just the client's entity.
    std::vector<A> extra;
    const char* tag;
    const char* text;  // null: refused
    uint32_t event;
  };
  // The expected text is the effect id in three digits followed by the lower-cased tag, so id 7 on
  // Tag_Hand gives 007tag_hand. The call for one client puts two digits of client number in front:
  // client 0 gives 00, then 007tag_lid. When playing, TAG_ORIGIN on the body becomes tag_root; the
  // same tag given to the stop call is refused.
  const Case cases[] = {
      {"tag_origin on a model without it plays on its first bone", PLAY_FX_ON_TAG, body, {}, "TAG_ORIGIN",
       "007tag_root", EV_PLAY_FX_ON_TAG},
      {"a tag the model has, lower-cased", PLAY_FX_ON_TAG, body, {}, "Tag_Hand", "007tag_hand", EV_PLAY_FX_ON_TAG},
      {"tag_origin where the model has it", PLAY_FX_ON_TAG, crate, {}, "tag_origin", "007tag_origin",
       EV_PLAY_FX_ON_TAG},
      {"stopping does not substitute", STOP_FX_ON_TAG, body, {}, "tag_origin", nullptr, 0},
      {"stopping a tag the model has", STOP_FX_ON_TAG, body, {}, "tag_hand", "007tag_hand", EV_STOP_FX_ON_TAG},
      {"killing", KILL_FX_ON_TAG, crate, {}, "tag_lid", "007tag_lid", EV_KILL_FX_ON_TAG},
      {"a tag the model lacks", PLAY_FX_ON_TAG, crate, {}, "tag_hand", nullptr, 0},
      {"a double quote in the tag", PLAY_FX_ON_TAG, crate, {}, "tag\"lid", nullptr, 0},
      {"for a client: the client number first", PLAY_FX_ON_TAG_FOR_CLIENTS, crate, {E(player_)}, "tag_lid",
       "00007tag_lid", EV_PLAY_FX_ON_TAG_FOR_CLIENTS},
      {"for an entity that is not a player", PLAY_FX_ON_TAG_FOR_CLIENTS, crate, {E(crate)}, "tag_lid", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<A> args = {I(7), E(c.ent), S(c.tag)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // The entities are shared by the rows and keep their earlier events, so a row is judged by how
    // far the sequence moves: one step when accepted, none when refused.
    const int32_t before = c.ent->s.eventSequence;
    const BuiltinResult r = BuiltinCall(c.id, args);
    EXPECT_EQ(r.scriptError, c.text == nullptr);
    if (!c.text) {
      EXPECT_EQ(c.ent->s.eventSequence, before);
      continue;
    }
    ASSERT_EQ(c.ent->s.eventSequence, before + 1);
    const auto [event, slot] = lastEvent(c.ent);
    EXPECT_EQ(event, c.event);
    // The event parameter is a slot counted from CS_EFFECT_TAGS, and a real entry has a slot of at
    // least 1.
    ASSERT_GE(slot, 1u);
    EXPECT_EQ(level_->configstring(CS_EFFECT_TAGS + int32_t(slot)), c.text);
    EXPECT_FALSE(c.ent->svFlags & SVF_NOCLIENT) << "an entity that carries an event is sent";
  }
  // The same effect on the same tag finds its slot again.
  const auto [event, slot] = lastEvent(body);
  // The body's last accepted row was the stop on tag_hand, so its newest event holds the slot of
  // 007tag_hand. Asking for the same pair must give that slot and not take a new one.
  ASSERT_FALSE(BuiltinCall(STOP_FX_ON_TAG, {I(7), E(body), S("tag_hand")}).scriptError);
  EXPECT_EQ(lastEvent(body).second, slot);
  (void)event;
  // Effect ids outside 1..511 are refused on tags too.
  for (int32_t id : {0, 512}) EXPECT_TRUE(BuiltinCall(PLAY_FX_ON_TAG, {I(id), E(crate), S("tag_lid")}).scriptError);
}

TEST_F(FxBuiltins, RumblesShareTheirSlotAndRefuseAnEmptyName) {
  GameEntity* crate = scriptModel("mdl_crate");
  // Set beforehand so the check after the call can tell that playing a rumble makes the entity
  // visible to clients again.
  crate->svFlags |= SVF_NOCLIENT;
  ASSERT_FALSE(BuiltinCallMethod(PLAY_RUMBLE_ON_ENTITY, E(crate), {S("damage_heavy")}).scriptError);
  const auto [event, slot] = lastEvent(crate);
  EXPECT_EQ(event, uint32_t(EV_PLAY_RUMBLE_ON_ENT));
  ASSERT_GE(slot, 1u);
  EXPECT_EQ(level_->configstring(CS_RUMBLES + int32_t(slot)), "damage_heavy");
  EXPECT_FALSE(crate->svFlags & SVF_NOCLIENT);
  // The name differs from the registered one in case alone and must still find the same slot.
  ASSERT_FALSE(BuiltinCallMethod(STOP_RUMBLE, E(crate), {S("DAMAGE_HEAVY")}).scriptError);
  EXPECT_EQ(lastEvent(crate), std::make_pair(uint32_t(EV_STOP_RUMBLE), slot));
  ASSERT_FALSE(BuiltinCall(PLAY_RUMBLE_LOOP_ON_POSITION, {S("damage_heavy"), V(4, 5, 6)}).scriptError);
  GameEntity* e = onlyEvent(EV_PLAY_RUMBLELOOP_ON_POS);
  ASSERT_NE(e, nullptr);
  // The position form carries the slot in the event entity's eventParm, whereas the entity form
  // puts it in the ring. Both point at the one configstring.
  EXPECT_EQ(uint32_t(e->s.eventParm), slot);
  EXPECT_FLOAT_EQ(e->s.pos.trBase[1], 5.0f);
  freeEvents();
  // Both refusals below, an empty name and an argument too many, must leave the crate's ring where
  // it is now.
  const int32_t before = crate->s.eventSequence;
  EXPECT_TRUE(BuiltinCallMethod(PLAY_RUMBLE_ON_ENTITY, E(crate), {S("")}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(PLAY_RUMBLE_ON_ENTITY, E(crate), {S("damage_heavy"), I(1)}).scriptError);
  EXPECT_EQ(crate->s.eventSequence, before);
  EXPECT_TRUE(BuiltinCall(PLAY_RUMBLE_ON_POSITION, {S(""), V(0, 0, 0)}).scriptError);
  EXPECT_TRUE(eventEntities().empty());
  // With no entity and no position given, this too leaves an event entity in the level.
  ASSERT_FALSE(BuiltinCall(STOP_ALL_RUMBLES, {}).scriptError);
  EXPECT_NE(onlyEvent(EV_STOP_ALL_RUMBLES), nullptr);
}

TEST_F(FxBuiltins, EarthquakeChecksItsArgumentsAndTheSwitch) {
  struct Case {
    const char* what;
    std::vector<A> args;
    bool refused;
  };
  // The arguments are scale, duration in seconds, origin and radius. The duration is judged after
  // it becomes whole milliseconds: 0.0004 s is 0.4 ms, which becomes 0 and is refused. A radius of
  // 0 passes, as the last row shows, while -1 does not.
  const Case cases[] = {
      {"0.0004 s is 0 ms", {F(0.5f), F(0.0004f), V(0, 0, 0), F(500)}, true},
      {"scale 0", {F(0), F(1), V(0, 0, 0), F(500)}, true},
      {"scale above 100", {F(100.5f), F(1), V(0, 0, 0), F(500)}, true},
      {"a negative radius", {F(1), F(1), V(0, 0, 0), F(-1)}, true},
      {"a huge duration saturates rather than wrapping", {F(1), F(1e30f), V(0, 0, 0), F(0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BuiltinCall(EARTHQUAKE, c.args).scriptError, c.refused);
    if (!c.refused) {
      // Word 1 holds the duration in milliseconds; 1e30 s is far beyond an int32, so the largest
      // value is expected there.
      EXPECT_EQ(blockInt(onlyEvent(EV_EARTHQUAKE), 1), INT32_MAX);
    }
    else EXPECT_TRUE(eventEntities().empty());
    freeEvents();
  }
  ASSERT_FALSE(BuiltinCall(EARTHQUAKE, {F(0.35f), F(1.5f), V(7, 8, 9), F(800)}).scriptError);
  const GameEntity* e = onlyEvent(EV_EARTHQUAKE);
  ASSERT_NE(e, nullptr);
  // The block starts with the radius and the duration: 800, then 1.5 s as 1500. The scale follows
  // at byte 8 as a short in hundredths, so 0.35 is stored as 35. An earthquake leaves the second
  // scale at byte 10 and the fade-in at word 5 at zero.
  EXPECT_FLOAT_EQ(blockFloat(e, 0), 800.0f);
  EXPECT_EQ(blockInt(e, 1), 1500);
  EXPECT_EQ(blockShort(e, 8), 35);
  EXPECT_EQ(blockShort(e, 10), 0);
  EXPECT_EQ(blockInt(e, 5), 0);
  freeEvents();
  // Switched off: the checks still run, nothing is spawned.
  Dvar_SetBool(Dvar_FindVar("g_earthquakeEnable"), false);
  EXPECT_FALSE(BuiltinCall(EARTHQUAKE, {F(0.35f), F(1.5f), V(7, 8, 9), F(800)}).scriptError);
  EXPECT_TRUE(BuiltinCall(EARTHQUAKE, {F(0.35f), F(0.0004f), V(7, 8, 9), F(800)}).scriptError);
  // The earthquake switch also covers screen shakes: the call is accepted, and the check below
  // finds no event for it.
  EXPECT_FALSE(BuiltinCall(SCREEN_SHAKE, {V(0, 0, 0), F(1), F(1), F(1), F(2)}).scriptError);
  EXPECT_TRUE(eventEntities().empty());
}

TEST_F(FxBuiltins, ScreenShakeSettlesItsFades) {
  struct Case {
    const char* what;
    std::vector<A> extra;  // after origin, scales 10 20 30 and duration 2 s
    int32_t fadeIn, fadeOut;  // -1: refused
  };
  // All rows last 2000 ms. With no fades, that is halved. One fade alone leaves the rest to the
  // other: 500 gives 1500, and a fade-in of 0 counts as not given, so a fade-out of 250 gives
  // 1750. Two that fit are kept, even if they leave a gap (500 + 1000). 1500 + 1000 = 2500 is more
  // than 2000 and is refused, as is 3000 alone.
  const Case cases[] = {
      {"no fades: the duration split", {}, 1000, 1000},
      {"only fade-in 0.5 s", {F(0.5f)}, 500, 1500},
      {"only fade-out 0.25 s", {F(0), F(0.25f)}, 1750, 250},
      {"both, fitting", {F(0.5f), F(1)}, 500, 1000},
      {"fade-in 1.5 s and fade-out 1 s outlast 2 s", {F(1.5f), F(1)}, -1, -1},
      {"a fade-in alone longer than the shake", {F(3)}, -1, -1},
      {"a negative fade", {F(-0.5f)}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<A> args = {V(1, 1, 1), F(10), F(20), F(30), F(2)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const BuiltinResult r = BuiltinCall(SCREEN_SHAKE, args);
    // A fade-in of -1 in the table marks the row as refused.
    EXPECT_EQ(r.scriptError, c.fadeIn < 0);
    if (c.fadeIn < 0) {
      EXPECT_TRUE(eventEntities().empty());
      continue;
    }
    const GameEntity* e = onlyEvent(EV_SCREEN_SHAKE_ON_POINT);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(blockInt(e, 5), c.fadeIn);
    EXPECT_EQ(blockInt(e, 6), c.fadeOut);
    EXPECT_EQ(blockInt(e, 1), 2000);
    // Scales are shorts in hundredths from byte 8 on: 10 gives 1000 and, two shorts further, 30
    // gives 3000. The second set of three begins at byte 14, where the default of 1 reads as 100.
    EXPECT_EQ(blockShort(e, 8), 1000);
    EXPECT_EQ(blockShort(e, 12), 3000);
    EXPECT_EQ(blockShort(e, 14), 100) << "second scales default to 1";
    EXPECT_EQ(e->s.eventParm, 100) << "the final value defaults to 1";
    freeEvents();
  }
  // Every optional argument, on an entity.
  GameEntity* crate = scriptModel("mdl_crate");
  crate->svFlags |= SVF_NOCLIENT;
  // The arguments are three scales, the duration, fade-in, fade-out, radius, three second scales
  // and the final value. No origin is passed, since the shake belongs to the entity.
  ASSERT_FALSE(BuiltinCallMethod(SCREEN_SHAKE_ON_ENTITY, E(crate),
                                 {F(1), F(2), F(3), F(1), F(0.2f), F(0.3f), F(250), F(0.5f), F(0.6f), F(0.7f), F(4)})
                   .scriptError);
  // The final value 4 travels as 400 in the event's parameter.
  EXPECT_EQ(lastEvent(crate), std::make_pair(uint32_t(EV_SCREEN_SHAKE_ON_ENT), 400u));
  // The block is written into the crate's own typeData, with the same layout as on an event
  // entity; byte 18 is the last of the second scales, 0.7 as 70.
  EXPECT_FLOAT_EQ(blockFloat(crate, 0), 250.0f);
  EXPECT_EQ(blockInt(crate, 5), 200);
  EXPECT_EQ(blockInt(crate, 6), 300);
  EXPECT_EQ(blockShort(crate, 18), 70);
  EXPECT_FALSE(crate->svFlags & SVF_NOCLIENT);
  // A scale above 100 and a final value of 0 are refused.
  EXPECT_TRUE(BuiltinCall(SCREEN_SHAKE, {V(1, 1, 1), F(101), F(20), F(30), F(2)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(SCREEN_SHAKE_ON_ENTITY, E(crate),
                                {F(1), F(2), F(3), F(1), F(0), F(0), F(0), F(1), F(1), F(1), F(0)})
                  .scriptError);
  // This also shows that the accepted shake on the crate made no event entity of its own.
  EXPECT_TRUE(eventEntities().empty());
}

TEST_F(FxBuiltins, PhysicsJitterReachesTheServerWorldAndOptionallyTheClients) {
  // The game calls physics directly: a started physics system with the
  // server's world records the jitter.
  Phys_Init();
  Phys_CreateServerWorld();
  ASSERT_TRUE(Phys_WorldExists(PHYS_ID_SERVER));
  // The destructor runs on every way out from here, including the early return of a failed ASSERT.
  // The server world is destroyed before the physics system that holds it is shut down.
  struct PhysicsStop {
    ~PhysicsStop() {
      Phys_DestroyServerWorld(false);
      Phys_Shutdown();
    }
  } physicsStop;
  // The command list keeps growing through the test, so the number already seen marks where a
  // row's own commands begin.
  size_t seen = level_->commands().size();
  struct Case {
    const char* what;
    std::vector<A> args;
    bool refused;
    const char* command;  // null: none sent
  };
  // The script passes the outer radius before the inner one, then the minimum and the maximum. In
  // the second row, 50 and 200 are therefore an outer radius of 50 around an inner of 200. The
  // command text and the event block put the inner radius first.
  const Case cases[] = {
      {"minimum above maximum", {V(1, 2, 3), F(200), F(50), F(4), F(3)}, true, nullptr},
      {"inner above outer", {V(1, 2, 3), F(50), F(200), F(1), F(3)}, true, nullptr},
      {"a negative inner radius", {V(1, 2, 3), F(50), F(-1), F(1), F(3)}, true, nullptr},
      {"a sixth argument 0 sends nothing", {V(1, 2, 3), F(200), F(50), F(1), F(3), I(0)}, false, nullptr},
      {"five arguments send nothing", {V(1, 2, 3), F(200), F(50), F(1), F(3)}, false, nullptr},
      {"a sixth argument 1 sends physjit", {V(1, 2, 3), F(200), F(50), F(1), F(3), I(1)}, false,
       "physjit 1.000000 2.000000 3.000000 50.000000 200.000000 1.000000 3.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t before = g_phys.worlds[PHYS_ID_SERVER].jitterCount;
    EXPECT_EQ(BuiltinCall(PHYSICS_JITTER, c.args).scriptError, c.refused);
    const std::vector<JitterCall> jitters = serverJitters(before);
    const std::vector<ServerCommandRecord> all = level_->commands();
    std::vector<ServerCommandRecord> sent(all.begin() + long(seen), all.end());
    seen = all.size();
    if (c.command) {
      ASSERT_EQ(sent.size(), 1u);
      // The command carries -1 in place of a player's number.
      EXPECT_EQ(sent[0].clientNum, -1);
      EXPECT_EQ(sent[0].text, c.command);
    } else {
      EXPECT_TRUE(sent.empty());
    }
    // A refused call must fail before either effect: no jitter in the server's world and no event
    // entity.
    if (c.refused) {
      EXPECT_TRUE(jitters.empty());
      EXPECT_TRUE(eventEntities().empty());
      continue;
    }
    // The server's world gets exactly one jitter whether or not the command was sent; the sixth
    // argument decides the command alone.
    ASSERT_EQ(jitters.size(), 1u);
    EXPECT_FLOAT_EQ(jitters[0].inner, 50);
    EXPECT_FLOAT_EQ(jitters[0].outer, 200);
    EXPECT_FLOAT_EQ(jitters[0].minimum, 1);
    EXPECT_FLOAT_EQ(jitters[0].maximum, 3);
    const GameEntity* e = onlyEvent(EV_PHYS_JITTER);
    ASSERT_NE(e, nullptr);
    // The client reads inner, outer, minimum, maximum.
    EXPECT_FLOAT_EQ(blockFloat(e, 0), 50);
    EXPECT_FLOAT_EQ(blockFloat(e, 1), 200);
    EXPECT_FLOAT_EQ(blockFloat(e, 2), 1);
    EXPECT_FLOAT_EQ(blockFloat(e, 3), 3);
    freeEvents();
  }
}

TEST_F(FxBuiltins, ExplosionsAndJoltsCarryTheirBlocks) {
  // As with the jitter, the call takes outer 300 and then inner 100, and the block holds 100 in
  // word 0 and 300 in word 1.
  ASSERT_FALSE(BuiltinCall(PHYSICS_EXPLOSION_SPHERE, {V(0, 0, 0), F(300), F(100), F(5), I(0)}).scriptError);
  const GameEntity* e = onlyEvent(EV_PHYS_EXPLOSION_SPHERE);
  ASSERT_NE(e, nullptr);
  EXPECT_FLOAT_EQ(blockFloat(e, 0), 100);
  EXPECT_FLOAT_EQ(blockFloat(e, 1), 300);
  EXPECT_FLOAT_EQ(blockFloat(e, 2), 5);
  freeEvents();
  ASSERT_FALSE(BuiltinCall(PHYSICS_JOLT, {V(0, 0, 0), F(300), F(100), V(0, 0, 0)}).scriptError);
  e = onlyEvent(EV_PHYS_EXPLOSION_JOLT);
  ASSERT_NE(e, nullptr);
  // The expected value is FLT_MIN, the smallest normal float, which is written in place of a zero
  // component.
  EXPECT_FLOAT_EQ(blockFloat(e, 3), 1.1754944e-38f) << "a zero force still has a direction";
  freeEvents();
  // Here the outer radius is 100 and the inner 300, so the cylinder is refused.
  EXPECT_TRUE(BuiltinCall(PHYSICS_EXPLOSION_CYLINDER, {V(0, 0, 0), F(100), F(300), F(5)}).scriptError);
  EXPECT_TRUE(eventEntities().empty());
}

TEST_F(FxBuiltins, EventEntitiesGoAfterTheFrameThatSentThem) {
  ASSERT_FALSE(BuiltinCall(PLAY_FX, {I(2), V(0, 0, 0)}).scriptError);
  ASSERT_EQ(eventEntities().size(), 1u);
  // One frame is enough to remove the event. The other tests run no frames between calls, which is
  // why they free their events by hand.
  level_->runFrames(1);
  EXPECT_TRUE(eventEntities().empty());
}

TEST_F(FxBuiltins, MagicFireGoesThroughTheWeaponFireCalls) {
  // The weapon table outlives a test, so it is reset both before these fields are set and at the
  // end.
  BgTest_ResetWeapons();
  BgTest_Weapons().set<int32_t>(1, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
  BgTest_Weapons().set<int32_t>(2, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
  // Projectiles: a launched grenade, a rocket and a class no fire path takes.
  BgTest_Weapons().set<int32_t>(3, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_PROJECTILE);
  BgTest_Weapons().set<int32_t>(3, WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_GRENADE);
  BgTest_Weapons().set<int32_t>(3, WEAPON_FIELD_PROJECTILE_SPEED, 800);
  BgTest_Weapons().set<int32_t>(3, WEAPON_FIELD_FUSE_TIME, 2500);
  BgTest_Weapons().set<int32_t>(4, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_PROJECTILE);
  BgTest_Weapons().set<int32_t>(4, WEAPON_FIELD_WEAPON_CLASS, 7);
  BgTest_Weapons().set<int32_t>(5, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_PROJECTILE);
  BgTest_Weapons().set<int32_t>(5, WEAPON_FIELD_WEAPON_CLASS, 8);
  G_StandInReset();
  // A bullet weapon: undefined back, the shot from the owner, and the fire
  // event still spawned at the start with the weapon.
  BuiltinResult r = BuiltinCall(MAGIC_BULLET, {S("test_weapon_1"), V(0, 0, 10), V(0, 100, 10), E(player_)});
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(r.type, VAR_UNDEFINED);
  const std::vector<BulletShotRecord> shots = G_StandInBulletShots();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].shooterNum, player_->number);
  EXPECT_FLOAT_EQ(shots[0].spread, 0.0f);
  // The direction is the unit vector from start to target: (0, 100, 0) becomes (0, 1, 0).
  EXPECT_NEAR(shots[0].dir[1], 1.0f, 1e-5f);
  const GameEntity* fire = onlyEvent(EV_FIRE_WEAPON);
  ASSERT_NE(fire, nullptr);
  EXPECT_NE(fire->s.weapon, 0u);
  EXPECT_FLOAT_EQ(fire->s.pos.trBase[2], 10.0f);
  freeEvents();
  // A launched grenade comes back with the owner; a rocket the stand-in
  // makes no missile for gives undefined; both still spawn the fire event.
  G_StandInReset();
  r = BuiltinCall(MAGIC_BULLET, {S("test_weapon_3"), V(0, 0, 10), V(0, 0, 110), E(player_)});
  ASSERT_FALSE(r.scriptError);
  ASSERT_EQ(r.type, VAR_POINTER);
  GameEntity* launched = G_GetEntity(r.entnum);
  EXPECT_EQ(launched->ownerNum, player_->number);
  // The velocity is the unit direction times the projectile speed: straight up at 800.
  EXPECT_FLOAT_EQ(launched->pos.trDelta[2], 800.0f);
  ASSERT_EQ(G_StandInCombatCalls().size(), 1u);
  EXPECT_FLOAT_EQ(G_StandInCombatCalls()[0].amount, 2500.0f);
  EXPECT_NE(onlyEvent(EV_FIRE_WEAPON), nullptr);
  // The grenade is not an event entity, so freeEvents would leave it in the level.
  G_FreeEntity(launched);
  freeEvents();
  r = BuiltinCall(MAGIC_BULLET, {S("test_weapon_4"), V(0, 0, 10), V(0, 0, 110)});
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(r.type, VAR_UNDEFINED);
  // The list still holds the grenade's call from before, as there was no reset in between; the
  // rocket's call is the last one.
  EXPECT_EQ(G_StandInCombatCalls().back().routine, "G_FireProjectile");
  EXPECT_NE(onlyEvent(EV_FIRE_WEAPON), nullptr);
  freeEvents();
  EXPECT_TRUE(BuiltinCall(MAGIC_BULLET, {S("test_weapon_5"), V(0, 0, 10), V(0, 0, 110)}).scriptError);
  // The refusal of the unusable class must come before the fire event is spawned.
  EXPECT_TRUE(eventEntities().empty());
  // Refusals: an unknown weapon, a grenade-type weapon, an owner that is not
  // a player; none fires or spawns.
  GameEntity* crate = scriptModel("mdl_crate");
  // The reset drops the earlier calls, so an empty list afterwards proves that none of the three
  // refusals fired.
  G_StandInReset();
  EXPECT_TRUE(BuiltinCall(MAGIC_BULLET, {S("no_such_gun"), V(0, 0, 0), V(1, 0, 0)}).scriptError);
  EXPECT_TRUE(BuiltinCall(MAGIC_BULLET, {S("test_weapon_2"), V(0, 0, 0), V(1, 0, 0)}).scriptError);
  EXPECT_TRUE(BuiltinCall(MAGIC_BULLET, {S("test_weapon_1"), V(0, 0, 0), V(1, 0, 0), E(crate)}).scriptError);
  EXPECT_TRUE(G_StandInCombatCalls().empty());
  EXPECT_TRUE(eventEntities().empty());
  // Grenades: the fuse defaults to 5 s and is truncated to whole ms.
  struct Case {
    const char* what;
    std::vector<A> extra;
    float fuseMs;
    uint32_t owner;
  };
  // The fuse is given in seconds and recorded in milliseconds: 1.2345 s is 1234.5 and loses its
  // fraction, giving 1234. Without an owner the world entity stands in for one.
  const Case cases[] = {
      {"defaults", {}, 5000, ENTITYNUM_WORLD},
      {"a fuse of 1.2345 s", {F(1.2345f)}, 1234, ENTITYNUM_WORLD},
      {"an owner and the keep flag", {F(2), E(player_), I(1)}, 2000, player_->number},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    G_StandInReset();
    std::vector<A> args = {S("test_weapon_2"), V(0, 0, 50), V(0, 0, 100)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    r = BuiltinCall(MAGIC_GRENADE, args);
    ASSERT_FALSE(r.scriptError);
    const std::vector<CombatCallRecord> calls = G_StandInCombatCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].routine, "G_FireGrenade");
    EXPECT_FLOAT_EQ(calls[0].amount, c.fuseMs);
    EXPECT_EQ(calls[0].otherNum, c.owner);
    ASSERT_EQ(r.type, VAR_POINTER);
    // The builtin hands the script the very entity that the fire call made.
    EXPECT_EQ(r.entnum, calls[0].entityNum);
    GameEntity* grenade = G_GetEntity(r.entnum);
    EXPECT_FALSE(grenade->flags & 0x4000000);
    // Each row fires a real entity into the level, so it is freed before the next one.
    G_FreeEntity(grenade);
  }
  EXPECT_TRUE(BuiltinCall(MAGIC_GRENADE, {S("test_weapon_2"), V(0, 0, 0)}).scriptError);
  EXPECT_TRUE(BuiltinCall(MAGIC_GRENADE, {S("test_weapon_2"), V(0, 0, 0), V(0, 0, 0), F(1), E(crate)}).scriptError);
  BgTest_ResetWeapons();
}

}  // namespace
