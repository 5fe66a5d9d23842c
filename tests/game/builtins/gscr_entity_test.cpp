// The entity builtins called by id as a running script calls them, on a
// level in memory with models made in memory: spawning, deleting and
// finding entities, links to parents and tags, the models hung on a
// player's view, damage, the script-set properties, the geometric queries,
// and the model, attachment, tag and part builtins over the entities'
// skeletal objects.
#include "game/builtins/gscr_player.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_material.h"
#include "anim/dobj_pool.h"
#include "anim/anim_public.h"
#include "bgame/bg_events.h"
#include "bgame/bg_weapon_states.h"
#include "builtin_call.h"
#include "builtin_world_test.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "core/memory/hunk.h"
#include "core/memory/scratch_stack.h"
#include "server/sv_world.h"
#include "effects/fx_standin.h"
#include "game/ai/actor.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_standin.h"
#include "script/scr_const_strings.h"
#include "script/scr_variable.h"
#include "script/scr_vm_local.h"
#include "script/scr_vm_test.h"
#include "support/expect_error.h"
#include "test_level.h"
#include "test_map_builder.h"
#include "weapon_def_builder.h"
#include "xmodel_builder.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;
// Passes the entity by its number alone, with no class given. The delete test builds its reference
// of class 5 through A::Entity directly for that reason.
A E(const GameEntity* ent) { return A::Entity(ent->number); }

// An enumerator without a value takes the one before it plus 1, so the order within a line sets
// the ids: DETACH = 0x802A makes DETACH_ALL 0x802B, GET_ATTACH_SIZE 0x802C and
// GET_ATTACH_MODEL_NAME 0x802D. A name put in the middle shifts those after it up to the next
// explicit value. Ids from 0x8000 up are methods and go through BuiltinCallMethod with an entity;
// the lower ones are functions and go through BuiltinCall.
enum : uint32_t {
  GET_TRACKED_ENTITIES = 0x2, SPAWN_TURRET = 0x18, GET_ENT_BY_NUM = 0x40, RADIUS_DAMAGE = 0x185, SPAWN = 0x66, GET_ARRAY_WITHIN_RADIUS = 0x283,
  ATTACH = 0x801D, DETACH = 0x802A, DETACH_ALL, GET_ATTACH_SIZE, GET_ATTACH_MODEL_NAME, GET_ATTACH_TAG_NAME,
  GET_LIGHT_COLOR = 0x8043, SET_LIGHT_COLOR,
  HIDE_PART = 0x8048, HIDE_ALL_PARTS = 0x804A, SHOW_PART, SHOW_ALL_PARTS, LINK_TO, LINK_TO_BLEND, UNLINK,
  DO_DAMAGE = 0x8051,
  IS_LINKED = 0x8068, ENABLE_LINK_TO,
  LINK_MODEL_TO_PLAYER = 0x80A6, UNLINK_MODEL_FROM_PLAYER,
  DELETE = 0x80B0, SET_MODEL,
  GET_TAG_ORIGIN = 0x8180, GET_TAG_ANGLES,
  LOCAL_TO_WORLD_COORDS = 0x81B0, GET_ENT_NUM,
  RADIUS_DAMAGE_METHOD = 0x81D5,
  GET_LIGHT_INTENSITY = 0x81DE, SET_LIGHT_INTENSITY,
  GET_POINT_IN_BOUNDS = 0x8216,
  GET_MODEL_NAME = 0x83B8,
  GET_LINKED_PARENT = 0x83EC,
  GET_LINKED_CHILDREN = 0x8436,
  GET_TAG_INDEX = 0x8442,
  LINK_TO_ALTERNATE = 0x8446,
  GET_LINKED_TAG_NAME = 0x8531,
  HIDE_PART_ALL_INSTANCES = 0x8049, IS_TOUCHING = 0x80A9, GET_TOUCHING_ENTITIES,
  OVERRIDE_MATERIAL = 0x846C, CLEAR_MATERIAL_OVERRIDES, OVERRIDE_MATERIAL_IMAGE,
  HIDE_WEAPON_PARTS = 0x8509,
  MOVE_TO_RELATIVE_FRAME = 0x8203, SET_WEAPON_MODEL = 0x8483, SET_USE_ENABLED = 0x84FB, GET_USE_ENABLED,
  UPDATE_CARRIED_WEAPON_MODELS = 0x84C6, SET_MISSILE_FLAG_A = 0x8505, SET_MISSILE_FLAG_B = 0x851C,
  GLASS_RADIUS_DAMAGE = 0x187, DROP_WEAPON_AT = 0x29D, MOVE_LINKED_MISSILES = 0x2CD, DETONATE = 0x81D6,
};

// Tolerance for positions that went through a rotation or a tag matrix: the sine and cosine of 90
// degrees in floats do not give an exact 0 and 1, so an exact comparison could fail on a correct
// result.
constexpr float EPS = 1e-3f;

// A method call with up to three arguments from a list.
BuiltinResult methodWith(uint32_t id, const A& self, const std::vector<A>& a) {
  // The size picks a call with that many arguments, so a table row with a short list really tests
  // the short call. The default branch reads a[0] to a[2]; a list must not hold more than three,
  // since a fourth would be dropped without notice.
  switch (a.size()) {
    case 0: return BuiltinCallMethod(id, self);
    case 1: return BuiltinCallMethod(id, self, {a[0]});
    case 2: return BuiltinCallMethod(id, self, {a[0], a[1]});
    default: return BuiltinCallMethod(id, self, {a[0], a[1], a[2]});
  }
}

// The stack the interpreter would drop when an error ends the map inside a
// builtin.
void dropScriptStack() {
  // The value is copied out and the top lowered before its reference is released, so the stack at
  // no time holds an entry whose reference is already gone. The loop ends at depth 0, and an empty
  // stack is left as it is.
  while (Scr_GetStackDepth() > 0) {
    const ScrValue v = *scrVmPub.top;
    --scrVmPub.top;
    Scr_RemoveRefToValue(v);
  }
  // The counters still describe the call that was cut short. Left as they are, the next builtin
  // call would start with the argument count of the broken one.
  scrVmPub.argCount = 0;
  scrVmPub.pushedCount = 0;
}

class EntityBuiltins : public BuiltinWorldTest {
 protected:
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    // A body with a hand 10 forward and 20 up of its root, a crate with
    // one tag, a prop with none (their bone names stay for the test).
    body_ = models_.model("mdl_body", {"tag_origin", "tag_hand", "tag_head"}, 1, {1, 2});
    // Both offsets are relative to the root bone, not to each other: an entity at x 100 has its
    // hand at (110, 0, 20) and its head at (100, 0, 60). The link and tag tests take their
    // expected numbers from these two poses.
    const float hand[3] = {10.0f, 0.0f, 20.0f};
    const float head[3] = {0.0f, 0.0f, 60.0f};
    XModelBuilder::setLocalPose(body_, 1, hand);
    XModelBuilder::setLocalPose(body_, 2, head);
    // Comes after both local poses are set, because the base pose is worked out from them; a pose
    // changed later would need this call again.
    XModelBuilder::computeBasePose(body_);
    crate_ = models_.model("mdl_crate", {"tag_origin", "tag_lid"});
    // The material has a folder in its name here, while the override test names it as "mtl_crate"
    // without the folder. Without this level of detail the crate would have no material for that
    // test to replace.
    models_.addLod(crate_, 1000.0f, {models_.material("wood/mtl_crate", {"colorMap"})});
    prop_ = models_.model("mdl_prop", {"tag_prop"});
    startWorld(true);
    registerBuiltins();
    startLevel();
    GScr_ResetEntityBuiltins();
    GScr_ClearTagCache();
    G_StandInReset();
    FX_StandInReset();
    G_RegisterModel("mdl_body", body_);
    G_RegisterModel("mdl_crate", crate_);
    G_RegisterModel("mdl_prop", prop_);
  }
  // The builtins' state goes first, then the world, and the leak check follows once the world has
  // let go of what it held. The base method called is that of ScrVmTest, passing over
  // BuiltinWorldTest, because the world is already stopped by hand here.
  void TearDown() override {
    GScr_ClearTagCache();
    GScr_ResetEntityBuiltins();
    stopWorld();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }

  // Spawns through the level fixture and not through the Spawn builtin, so a failure in that
  // builtin shows in its own test and not in the others.
  GameEntity* spawnAt(const char* classname, float x, float y, float z) {
    const float at[3] = {x, y, z};
    return level_->spawn(classname, at);
  }
  GameEntity* scriptModel(const char* model, float x = 0, float y = 0, float z = 0) {
    GameEntity* ent = spawnAt("script_model", x, y, z);
    // The type is set by hand to the one the Spawn builtin gives a script_model, as this entity
    // does not come from that builtin. SetModel then gives it the model and, with it, the skeletal
    // object the tag and part builtins work on.
    ent->eType = ET_SCRIPTMOVER;
    EXPECT_FALSE(BuiltinCallMethod(SET_MODEL, E(ent), {S(model)}).scriptError);
    return ent;
  }
  static void expectVector(const BuiltinResult& r, float x, float y, float z) {
    // An ASSERT in a helper returns from the helper alone: the calling test goes on after it. It
    // is needed here so that the vector is not read from a result that holds an error or another
    // type.
    ASSERT_FALSE(r.scriptError);
    ASSERT_EQ(r.type, VAR_VECTOR);
    EXPECT_NEAR(r.vector[0], x, EPS);
    EXPECT_NEAR(r.vector[1], y, EPS);
    EXPECT_NEAR(r.vector[2], z, EPS);
  }

  XModelBuilder models_;
  XModel* body_ = nullptr;
  XModel* crate_ = nullptr;
  XModel* prop_ = nullptr;
};

// ======== spawning, deleting, finding ========

TEST_F(EntityBuiltins, SpawnMakesTheClassnamesKindAndRefusesAClassnameWithoutASpawnFunction) {
  const BuiltinResult made = BuiltinCall(SPAWN, {S("script_model"), V(1, 2, 3), I(4), I(1)});
  ASSERT_FALSE(made.scriptError);
  ASSERT_EQ(made.objectType, VAR_ENTITY);
  const GameEntity* ent = G_GetEntity(made.entnum);
  EXPECT_EQ(ent->eType, ET_SCRIPTMOVER);
  EXPECT_EQ(ent->spawnflags, 4u);
  EXPECT_EQ(ent->contents, 0u);
  EXPECT_FLOAT_EQ(ent->currentOrigin[2], 3.0f);
  EXPECT_STREQ(ScrString_GetText(ent->classname), "script_model");

  // The refused spawn took a number and gave it back.
  const BuiltinResult refused = BuiltinCall(SPAWN, {S("no_such_class"), V(0, 0, 0)});
  EXPECT_TRUE(refused.scriptError);
  // The script_model from the first call is the one entity that may still be in use. Had the
  // refused spawn kept its entity, the count would be 2.
  uint32_t inUse = 0;
  for (uint32_t n = 0; n < G_GetEntityCount(); ++n) inUse += G_GetEntity(n)->inUse;
  EXPECT_EQ(inUse, 1u);
}

TEST_F(EntityBuiltins, SpawnTurretMakesATurretEntityOfTheInfoWithBothClassnames) {
  const BuiltinResult r = BuiltinCall(SPAWN_TURRET, {S("misc_turret"), V(4, 5, 6), S("turret_info")});
  ASSERT_FALSE(r.scriptError);
  ASSERT_EQ(r.objectType, VAR_ENTITY);
  const GameEntity* turret = G_GetEntity(r.entnum);
  EXPECT_EQ(turret->eType, ET_TURRET);
  EXPECT_STREQ(ScrString_GetText(turret->classname), "misc_turret");
  EXPECT_EQ(turret->codeClassname, turret->classname);
  EXPECT_FLOAT_EQ(turret->currentOrigin[1], 5.0f);
  const std::vector<CombatCallRecord> calls = G_StandInCombatCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].routine, "G_SpawnTurret");
  EXPECT_EQ(calls[0].entityNum, turret->number);
  EXPECT_TRUE(BuiltinCall(SPAWN_TURRET, {S("misc_turret"), V(4, 5, 6)}).scriptError);
}

TEST_F(EntityBuiltins, DeleteFreesAnEntityButNeverAPlayerAndHandsEffectEntitiesOn) {
  GameEntity* player = level_->addPlayer(0);
  GameEntity* crate = spawnAt("script_origin", 0, 0, 0);
  EXPECT_TRUE(BuiltinCallMethod(DELETE, E(player)).scriptError);
  EXPECT_TRUE(player->inUse);
  EXPECT_FALSE(BuiltinCallMethod(DELETE, E(crate)).scriptError);
  EXPECT_FALSE(crate->inUse);
  // An effect entity's reference goes to the effects code whole.
  Scr_AllocClassArrays(5);
  // A delete of an entity of another class must not be taken for game entity 7. The effects side
  // gets class and number packed in one value, the class in the upper 16 bits: 5 * 65536 + 7 =
  // 327687.
  EXPECT_FALSE(BuiltinCallMethod(DELETE, A::Entity(7, 5)).scriptError);
  EXPECT_EQ(FX_StandInDeletedEffectEntities(), std::vector<uint32_t>{(5u << 16) | 7u});
  // Undone in the reverse order of use: first the entity number of class 5, then the entities left
  // dead by that, and last the arrays of the class they were kept in.
  Scr_FreeEntityNum(7, 5);
  Scr_FreeDeadEntities();
  Scr_FreeClassArrays(5);
}

TEST_F(EntityBuiltins, GetEntByNumFindsOnlyEntitiesInUseAndNeverLooksOutsideTheArray) {
  const GameEntity* ent = spawnAt("script_origin", 0, 0, 0);
  GameEntity* freed = spawnAt("script_origin", 0, 0, 0);
  G_FreeEntity(freed);
  struct Case {
    int32_t number;
    bool found;
  };
  // The numbers cover both ends and the inside: the freed entity has a number within the count but
  // is not in use, the count itself is one past the last number, and the negative values would
  // slip through a check of the upper bound alone. Each miss must give undefined and not a script
  // error.
  const Case cases[] = {{int32_t(ent->number), true}, {int32_t(freed->number), false}, {4000, false},
                        {-1, false},                   {-4000, false},                 {3999, false},
                        {int32_t(G_GetEntityCount()), false}, {0x7FFFFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const BuiltinResult r = BuiltinCall(GET_ENT_BY_NUM, {I(c.number)});
    ASSERT_FALSE(r.scriptError);
    // The answer for a missing entity must leave the script stack as balanced as a found one, so
    // this is checked for both kinds of case.
    EXPECT_EQ(r.stackFault, "");
    if (c.found) {
      EXPECT_EQ(r.objectType, VAR_ENTITY);
      EXPECT_EQ(r.entnum, uint32_t(c.number));
    } else {
      EXPECT_EQ(r.type, VAR_UNDEFINED);
    }
  }
}

TEST_F(EntityBuiltins, GetTrackedEntitiesListsTheLevelsEntriesInUseInListOrder) {
  LevelLocals* level = G_GetLevel();
  // An entry holds the entity number plus 1, so that 0 can mean an empty entry and entity 0 can
  // still be listed. The list belongs to the level, hence it is emptied before the test and again
  // at its end.
  for (EntHandle& h : level->trackedEntities) h = 0;
  EXPECT_EQ(BuiltinCall(GET_TRACKED_ENTITIES).elements.size(), 0u) << "an empty list: an empty array";
  GameEntity* a = spawnAt("script_origin", 0, 0, 0);
  GameEntity* b = spawnAt("script_origin", 0, 0, 0);
  GameEntity* c = spawnAt("script_origin", 0, 0, 0);
  GameEntity* d = spawnAt("script_origin", 0, 0, 0);
  GameEntity* idle = spawnAt("script_origin", 0, 0, 0);
  const uint32_t idleNum = idle->number;
  G_FreeEntity(idle);
  // Entries as a loaded level may hold them: a hole, an entity no longer
  // in use, the last entry used.
  level->trackedEntities[0] = EntHandle(c->number + 1);
  level->trackedEntities[2] = EntHandle(idleNum + 1);
  level->trackedEntities[3] = EntHandle(a->number + 1);
  level->trackedEntities[G_MAX_TRACKED_ENTITIES - 1] = EntHandle(b->number + 1);
  const auto listed = [] {
    std::vector<uint32_t> out;
    for (const BuiltinResult& e : BuiltinCall(GET_TRACKED_ENTITIES).elements) out.push_back(e.entnum);
    return out;
  };
  // Entries 0, 3 and the last one give c, a, b. This is the order of the entries and not of
  // spawning, which was a, b, c; the hole at 1 and the entity out of use at 2 are passed over
  // without ending the walk.
  EXPECT_EQ(listed(), (std::vector<uint32_t>{c->number, a->number, b->number}));
  // A delete takes the entity out; adding takes the first free entry and
  // never lists one twice.
  ASSERT_FALSE(BuiltinCallMethod(DELETE, E(a)).scriptError);
  // The entry is set to 0 in place and the later ones do not move up, so b stays in the last
  // entry.
  EXPECT_EQ(level->trackedEntities[3], 0);
  // Adding an entity that is already listed reports success and changes nothing. The next add, of
  // d, takes entry 1, the first that holds 0, so d comes between c and b in the list.
  EXPECT_TRUE(G_AddTrackedEntity(b));
  EXPECT_EQ(listed(), (std::vector<uint32_t>{c->number, b->number}));
  EXPECT_TRUE(G_AddTrackedEntity(d));
  EXPECT_EQ(level->trackedEntities[1], EntHandle(d->number + 1));
  EXPECT_EQ(listed(), (std::vector<uint32_t>{c->number, d->number, b->number}));
  for (EntHandle& h : level->trackedEntities) h = 0;
}

// ======== links ========

TEST_F(EntityBuiltins, EnableLinkToOnceThenLinkToFollowsTheParentsTag) {
  GameEntity* parent = scriptModel("mdl_body", 100, 0, 0);
  GameEntity* child = spawnAt("script_origin", 0, 0, 0);
  // A link needs two things: the child must have been enabled once, and the tag must exist on the
  // parent's model. The refusals come first so that the IsLinked check can show that a failed call
  // left no half-made link behind.
  EXPECT_TRUE(BuiltinCallMethod(LINK_TO, E(child), {E(parent)}).scriptError) << "not allowed before EnableLinkTo";
  EXPECT_FALSE(BuiltinCallMethod(ENABLE_LINK_TO, E(child)).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(ENABLE_LINK_TO, E(child)).scriptError);
  // Three arguments with blend 0: the angles offset is read too.
  EXPECT_TRUE(BuiltinCallMethod(LINK_TO, E(child), {E(parent), S("tag_hand"), V(1, 0, 0)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(LINK_TO, E(child), {E(parent), S("tag_nothing")}).scriptError);
  EXPECT_EQ(BuiltinCallMethod(IS_LINKED, E(child)).intValue, 0) << "a refused link leaves it unlinked";

  // The tag name is given in mixed case and read back in lower case below, so names are matched
  // without regard to case. With both offsets given, the child takes its place from them and not
  // from where it stood.
  ASSERT_FALSE(BuiltinCallMethod(LINK_TO, E(child), {E(parent), S("TAG_Hand"), V(0, 0, 5), V(0, 0, 0)}).scriptError);
  EXPECT_EQ(BuiltinCallMethod(IS_LINKED, E(child)).intValue, 1);
  EXPECT_EQ(BuiltinCallMethod(GET_LINKED_PARENT, E(child)).entnum, parent->number);
  EXPECT_EQ(BuiltinCallMethod(GET_LINKED_TAG_NAME, E(child)).text, "tag_hand");
  // The parent turns to yaw 90 and moves: the child rides its hand.
  const float moved[3] = {100.0f, 50.0f, 0.0f};
  const float turned[3] = {0.0f, 90.0f, 0.0f};
  G_SetOrigin(parent, moved);
  G_SetAngle(parent, turned);
  level_->runFrames(1);
  // The hand at (10, 0, 20) plus the offset (0, 0, 5) is (10, 0, 25) in the parent's frame. Yaw 90
  // turns that to (0, 10, 25), and the parent's origin (100, 50, 0) makes it (100, 60, 25). The
  // position changes when the frame runs, not when the parent is moved.
  EXPECT_NEAR(child->currentOrigin[0], 100.0f, EPS);
  EXPECT_NEAR(child->currentOrigin[1], 60.0f, EPS);
  EXPECT_NEAR(child->currentOrigin[2], 25.0f, EPS);
  EXPECT_FALSE(BuiltinCallMethod(UNLINK, E(child)).scriptError);
  EXPECT_EQ(BuiltinCallMethod(IS_LINKED, E(child)).intValue, 0);
  EXPECT_EQ(BuiltinCallMethod(GET_LINKED_PARENT, E(child)).type, VAR_UNDEFINED);
}

TEST_F(EntityBuiltins, LinkToWithoutOffsetsKeepsTheWorldPlacementAndBlendSetsItsBytes) {
  GameEntity* parent = scriptModel("mdl_body", 10, 0, 0);
  GameEntity* child = spawnAt("script_origin", 30, 5, 7);
  // The flag is set directly and EnableLinkTo is not called in this test; the links below are
  // accepted on the strength of it.
  child->flags2 |= 0x800;
  Actor actor{};
  child->actor = &actor;
  ASSERT_FALSE(BuiltinCallMethod(LINK_TO_BLEND, E(child), {E(parent)}).scriptError);
  ASSERT_NE(child->tagInfo, nullptr);
  EXPECT_EQ(child->tagInfo->blend, 1);
  EXPECT_EQ(child->tagInfo->linkOption1, 1);
  // With no options passed, the first is 1 and the second 0. The last call of this test passes 0
  // and 1 instead, which shows that each argument reaches its own field and is not stored the
  // other way round.
  EXPECT_EQ(child->tagInfo->linkOption2, 0);
  EXPECT_EQ(actor.animMode, GSCR_ANIM_MODE_LINKED_BLEND);
  EXPECT_EQ(BuiltinCallMethod(GET_LINKED_TAG_NAME, E(child)).type, VAR_UNDEFINED);
  // The actor is a bare object on the stack, there to receive the animation mode. It must be off
  // the entity before the frame runs, as frame code would otherwise work on an actor that was
  // never set up, and before it goes out of scope.
  child->actor = nullptr;
  // The parent turns about its origin: the child keeps its place relative to it.
  const float turned[3] = {0.0f, 90.0f, 0.0f};
  G_SetAngle(parent, turned);
  level_->runFrames(1);
  // Relative to the parent at (10, 0, 0) the child stood at (20, 5, 7). Yaw 90 turns this to (-5,
  // 20, 7), and adding the parent's origin gives (5, 20, 7).
  EXPECT_NEAR(child->currentOrigin[0], 5.0f, EPS);
  EXPECT_NEAR(child->currentOrigin[1], 20.0f, EPS);
  EXPECT_NEAR(child->currentOrigin[2], 7.0f, EPS);

  // LinkToAlternate behaves as LinkTo: blend 0, options 1 and 0.
  ASSERT_FALSE(BuiltinCallMethod(LINK_TO_ALTERNATE, E(child), {E(parent), S("tag_head")}).scriptError);
  EXPECT_EQ(child->tagInfo->blend, 0);
  EXPECT_EQ(child->tagInfo->linkOption1, 1);
  ASSERT_FALSE(BuiltinCallMethod(LINK_TO_BLEND, E(child), {E(parent), S(""), I(0), I(1)}).scriptError);
  EXPECT_EQ(child->tagInfo->linkOption1, 0);
  EXPECT_EQ(child->tagInfo->linkOption2, 1);
}

TEST_F(EntityBuiltins, LinkedChildrenComeInOrderWithGrandchildrenFirstWhenRecursive) {
  GameEntity* root = spawnAt("script_origin", 0, 0, 0);
  GameEntity* a = spawnAt("script_origin", 0, 0, 0);
  GameEntity* b = spawnAt("script_origin", 0, 0, 0);
  GameEntity* aa = spawnAt("script_origin", 0, 0, 0);
  ASSERT_TRUE(G_EntLinkToWithOffset(a, root, nullptr, nullptr, nullptr));
  ASSERT_TRUE(G_EntLinkToWithOffset(b, root, nullptr, nullptr, nullptr));
  ASSERT_TRUE(G_EntLinkToWithOffset(aa, a, nullptr, nullptr, nullptr));
  // The chain is aa under a under root, so putting root under aa would close a circle, and a walk
  // up the parents or down the children would not end. The link call must refuse it.
  EXPECT_FALSE(G_EntLinkToWithOffset(root, aa, nullptr, nullptr, nullptr)) << "a loop of links";
  auto numbers = [](const BuiltinResult& r) {
    std::vector<uint32_t> n;
    for (const BuiltinResult& e : r.elements) n.push_back(e.entnum);
    return n;
  };
  EXPECT_EQ(numbers(BuiltinCallMethod(GET_LINKED_CHILDREN, E(root))), (std::vector<uint32_t>{a->number, b->number}));
  // With the recursive flag a child's own children are listed just before that child: aa, then a,
  // then b. Without it aa is left out, since it hangs from a and not from root.
  EXPECT_EQ(numbers(BuiltinCallMethod(GET_LINKED_CHILDREN, E(root), {I(1)})),
            (std::vector<uint32_t>{aa->number, a->number, b->number}));
}

// ======== models linked to the player ========

TEST_F(EntityBuiltins, LinkedModelsKeepTheirOrderOnRemovalAndTheListHoldsFour) {
  GameEntity* player = level_->addPlayer(0);
  GameEntity* m[5];
  for (GameEntity*& e : m) e = scriptModel("mdl_crate");
  // Links a model with a tag, the offsets (1, 2, 3) and zero angles, and the flag argument 1,
  // which is expected back as PLM_FLAG_1. The tag in mixed case must come out as the constant
  // tag_origin.
  const auto link = [&](GameEntity* model) {
    return BuiltinCallMethod(LINK_MODEL_TO_PLAYER, E(model), {E(player), S("TAG_Origin"), V(1, 2, 3), V(0, 0, 0), I(1)});
  };
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(link(m[i]).scriptError) << i;
  EXPECT_TRUE(link(m[1]).scriptError) << "a model some list holds";
  EXPECT_TRUE(link(spawnAt("script_origin", 0, 0, 0)).scriptError) << "not a script model";
  const GameClient* client = player->client;
  EXPECT_EQ(client->linkedModels[0].tag, scr_const.tag_origin);
  EXPECT_EQ(client->linkedModels[0].flags, PLM_FLAG_1);
  ASSERT_FALSE(BuiltinCallMethod(UNLINK_MODEL_FROM_PLAYER, E(m[1]), {E(player)}).scriptError);
  // Removing the middle one of three moves the last down: m0, m1, m2 becomes m0, m2. The entries
  // past the count are checked for 0, so that nothing reading the full array finds a stale model
  // number or tag.
  ASSERT_EQ(client->linkedModelCount, 2);
  EXPECT_EQ(client->linkedModels[0].entityNum, m[0]->number);
  EXPECT_EQ(client->linkedModels[1].entityNum, m[2]->number);
  EXPECT_EQ(client->linkedModels[2].entityNum, 0);
  EXPECT_EQ(client->linkedModels[3].entityNum, 0);
  EXPECT_EQ(client->linkedModels[2].tag, 0u);
  EXPECT_TRUE(BuiltinCallMethod(UNLINK_MODEL_FROM_PLAYER, E(m[1]), {E(player)}).scriptError);
  // Two models are left, so m3 and m4 fill the list to its four. The refusal of m1 after that is
  // due to the full list alone, since it was taken out above and no list holds it.
  for (int i = 3; i < 5; ++i) ASSERT_FALSE(link(m[i]).scriptError) << i;
  EXPECT_TRUE(link(m[1]).scriptError) << "a fifth model";
  // Deleting a listed model takes it out of the list.
  ASSERT_FALSE(BuiltinCallMethod(DELETE, E(m[0])).scriptError);
  EXPECT_EQ(client->linkedModelCount, 3);
  EXPECT_EQ(client->linkedModels[0].entityNum, m[2]->number);

  // Each frame the models are placed from the player's view.
  player->client->ps.viewHeightCurrent = 60.0f;
  level_->runFrames(1);
  // The offset (1, 2, 3) is counted from the eye and not from the feet: x is the origin plus 1,
  // and z is the origin plus the view height 60 plus 3, which is 63.
  EXPECT_NEAR(m[2]->currentOrigin[0], player->client->ps.origin[0] + 1.0f, 0.01f);
  EXPECT_NEAR(m[2]->currentOrigin[2], player->client->ps.origin[2] + 63.0f, 0.01f);
}

// ======== damage and properties ========

TEST_F(EntityBuiltins, DoDamageTruncatesTheDamageAndChecksItsNames) {
  GameEntity* target = spawnAt("script_origin", 5, 5, 5);
  GameEntity* attacker = spawnAt("script_origin", 0, 0, 0);
  target->takeDamage = 1;
  target->health = 100;
  // At the target's own origin: no direction, still damage.
  const BuiltinResult r = BuiltinCallMethod(DO_DAMAGE, E(target), {F(12.9f), V(5, 5, 5), E(attacker)});
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(target->health, 88) << "12.9 is 12 points";
  EXPECT_TRUE(BuiltinCallMethod(DO_DAMAGE, E(target), {F(1), V(0, 0, 0), A(), A(), S("MOD_NOTHING")}).scriptError);
  EXPECT_FALSE(BuiltinCallMethod(DO_DAMAGE, E(target), {F(1), V(0, 0, 0), A(), A(), S("MOD_ENERGY")}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(DO_DAMAGE, E(target), {F(1)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(DO_DAMAGE, E(target), {F(1), V(NAN, 0, 0)}).scriptError);
  // From 88, the call with MOD_ENERGY takes 1 point and leaves 87. The unknown means of death, the
  // missing position and the position that is not a number must be refused before any health is
  // taken off.
  EXPECT_EQ(target->health, 87) << "only the call with a known means of death hurt";
}

TEST_F(EntityBuiltins, RadiusDamageChecksItsLimitsAndTheMethodsEntityInflicts) {
  GameEntity* bomb = spawnAt("script_origin", 0, 0, 0);
  GameEntity* attacker = spawnAt("script_origin", 0, 0, 0);
  const BuiltinResult r = BuiltinCall(RADIUS_DAMAGE, {V(1, 2, 3), F(256), F(100), F(10)});
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(r.stackFault, "") << "the level's notify takes its own arguments off again";
  ASSERT_FALSE(BuiltinCallMethod(RADIUS_DAMAGE_METHOD, E(bomb),
                                 {V(0, 0, 0), F(64), F(50), F(5), E(attacker), S("MOD_GRENADE")}).scriptError);
  struct Refusal {
    const char* what;
    std::vector<A> args;
  };
  // Each row breaks one rule and keeps the other arguments acceptable, so an error can be put down
  // to that rule. The large damage, 3e9, is above 2147483647 and would not fit a signed 32-bit
  // integer.
  const Refusal refusals[] = {
      {"negative range", {V(0, 0, 0), F(-1), F(1), F(1)}},
      {"damage too large", {V(0, 0, 0), F(1), F(3e9f), F(1)}},
      {"negative damage", {V(0, 0, 0), F(1), F(1), F(-1)}},
      {"unknown means of death", {V(0, 0, 0), F(1), F(1), F(1), A(), S("MOD_NOTHING")}},
      {"too few", {V(0, 0, 0), F(1), F(1)}},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(BuiltinCall(RADIUS_DAMAGE, c.args).scriptError);
  }
}

TEST_F(EntityBuiltins, LightIntensityAndColour) {
  GameEntity* light = spawnAt("light", 0, 0, 0);
  light->eType = ET_PRIMARY_LIGHT;
  // An arbitrary value for the fourth byte: setting the colour has to write three bytes and leave
  // this one at 77.
  light->lightRgba[3] = 77;
  struct Case {
    float value;
    bool error;
    float stored;
  };
  // A value just below 0, such as -0.0005, is taken as 0, while -0.01 is an error. The intensity
  // is put to 9 before each case, so a refused call can be seen to have stored nothing.
  const Case intensities[] = {{2.5f, false, 2.5f}, {-0.0005f, false, 0.0f}, {-0.01f, true, 0.0f}};
  for (const Case& c : intensities) {
    SCOPED_TRACE(c.value);
    light->lightIntensity = 9.0f;
    EXPECT_EQ(BuiltinCallMethod(SET_LIGHT_INTENSITY, E(light), {F(c.value)}).scriptError, c.error);
    if (!c.error) {
      EXPECT_FLOAT_EQ(BuiltinCallMethod(GET_LIGHT_INTENSITY, E(light)).floatValue, c.stored);
    }
    else EXPECT_FLOAT_EQ(light->lightIntensity, 9.0f);
  }
  // Components are clamped to the range 0 to 1 before they become bytes: 2 gives 255 and -1 gives
  // 0. Without the clamp, 2 * 255 = 510 would not fit the byte.
  ASSERT_FALSE(BuiltinCallMethod(SET_LIGHT_COLOR, E(light), {V(2, 0, -1)}).scriptError);
  EXPECT_EQ(light->lightRgba[0], 255);
  EXPECT_EQ(light->lightRgba[1], 0);
  EXPECT_EQ(light->lightRgba[2], 0);
  EXPECT_EQ(light->lightRgba[3], 77);
  // The bytes are rounded to the nearest: 0.5 * 255 = 127.5 is stored as 128 and 0.2 * 255 as 51.
  // The getter divides by 255, so it returns 128 / 255, about 0.502, and not the 0.5 that was set.
  ASSERT_FALSE(BuiltinCallMethod(SET_LIGHT_COLOR, E(light), {V(0.5f, 0.2f, 1)}).scriptError);
  expectVector(BuiltinCallMethod(GET_LIGHT_COLOR, E(light)), 128 / 255.0f, 51 / 255.0f, 1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Comparisons with a NaN are false, so a careless clamp would let it through to the conversion,
  // where the result is not defined. It is expected to end as 0 and is no script error.
  ASSERT_FALSE(BuiltinCallMethod(SET_LIGHT_COLOR, E(light), {V(nan, 1, 1)}).scriptError);
  EXPECT_EQ(light->lightRgba[0], 0);
  GameEntity* other = spawnAt("script_origin", 0, 0, 0);
  EXPECT_TRUE(BuiltinCallMethod(SET_LIGHT_INTENSITY, E(other), {F(1)}).scriptError);
}

// ======== queries ========

TEST_F(EntityBuiltins, PointsInBoundsAndLocalCoordinatesTurnWithTheEntity) {
  GameEntity* ent = spawnAt("script_origin", 100, 0, 0);
  ent->box.midPoint[2] = 36.0f;
  ent->box.halfSize[0] = 10.0f;
  ent->box.halfSize[1] = 5.0f;
  ent->box.halfSize[2] = 36.0f;
  const float yaw90[3] = {0.0f, 90.0f, 0.0f};
  G_SetAngle(ent, yaw90);
  // The centre offset carried to the world, faces at -1 and 1.
  expectVector(BuiltinCallMethod(GET_POINT_IN_BOUNDS, E(ent), {F(0), F(0), F(0)}), 100, 0, 36);
  // The half sizes scale the arguments: (1, -1, -1) is (10, -5, -36) from the centre at height 36,
  // so (10, -5, 0) from the origin. Yaw 90 turns it to (5, 10, 0), and the entity at x 100 makes
  // it (105, 10, 0).
  expectVector(BuiltinCallMethod(GET_POINT_IN_BOUNDS, E(ent), {F(1), F(-1), F(-1)}), 105, 10, 0);
  // A plain local point ignores the box: (1, 2, 3) turns to (-2, 1, 3), and with x 100 added it is
  // (98, 1, 3).
  expectVector(BuiltinCallMethod(LOCAL_TO_WORLD_COORDS, E(ent), {V(1, 2, 3)}), 98, 1, 3);
  EXPECT_EQ(BuiltinCallMethod(GET_ENT_NUM, E(ent)).intValue, int32_t(ent->number));
}

TEST_F(EntityBuiltins, ArrayWithinRadiusLeavesOutTheRadiusItself) {
  GameEntity* near = spawnAt("script_origin", 3, 0, 0);
  GameEntity* edge = spawnAt("script_origin", 10, 0, 0);
  GameEntity* far = spawnAt("script_origin", 0, 20, 0);
  // The distances are 20, 10, 3 and 9 against a radius of 10. The entity at exactly 10 is left
  // out, and the two that remain keep the order of the input array. The struct shows that anything
  // with an origin can be tested, not entities alone; a plain integer in the array is an error.
  const A array = A::ArrayOf({E(far), E(edge), E(near), A::StructAt(0, 0, 9)});
  const BuiltinResult r = BuiltinCall(GET_ARRAY_WITHIN_RADIUS, {array, V(0, 0, 0), F(10)});
  ASSERT_FALSE(r.scriptError);
  ASSERT_EQ(r.elements.size(), 2u);
  EXPECT_EQ(r.elements[0].entnum, near->number);
  EXPECT_EQ(r.elements[1].objectType, VAR_OBJECT);
  EXPECT_TRUE(BuiltinCall(GET_ARRAY_WITHIN_RADIUS, {array, V(0, 0, 0), F(0)}).elements.empty());
  EXPECT_TRUE(BuiltinCall(GET_ARRAY_WITHIN_RADIUS, {A::ArrayOf({I(3)}), V(0, 0, 0), F(5)}).scriptError);
  EXPECT_TRUE(BuiltinCall(GET_ARRAY_WITHIN_RADIUS, {I(3), V(0, 0, 0), F(5)}).scriptError);
}

// ======== models, attachments, tags, parts ========

TEST_F(EntityBuiltins, SetModelMakesTheSkeletalObjectAndAttachmentsJoinIt) {
  GameEntity* ent = scriptModel("mdl_body");
  EXPECT_EQ(BuiltinCallMethod(GET_MODEL_NAME, E(ent)).text, "mdl_body");
  const DObj* obj = Com_GetServerDObj(ent->number);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(DObjGetNumModels(obj), 1);
  ASSERT_FALSE(BuiltinCallMethod(ATTACH, E(ent), {S("mdl_crate"), S("tag_hand")}).scriptError);
  // The object is fetched again and the earlier pointer is not used, because a change of
  // attachments rebuilds the skeletal object. Its count of 2 is the entity's own model plus the
  // attached one, while GetAttachSize counts the attached one alone.
  EXPECT_EQ(DObjGetNumModels(Com_GetServerDObj(ent->number)), 2);
  EXPECT_EQ(BuiltinCallMethod(GET_ATTACH_SIZE, E(ent)).intValue, 1);
  EXPECT_EQ(BuiltinCallMethod(GET_ATTACH_MODEL_NAME, E(ent), {I(0)}).text, "mdl_crate");
  EXPECT_EQ(BuiltinCallMethod(GET_ATTACH_TAG_NAME, E(ent), {I(0)}).text, "tag_hand");
  EXPECT_TRUE(BuiltinCallMethod(GET_ATTACH_MODEL_NAME, E(ent), {I(1)}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(GET_ATTACH_MODEL_NAME, E(ent), {I(-1)}).scriptError);
  // The same model on the same tag again: taken off, and a script error.
  EXPECT_TRUE(BuiltinCallMethod(ATTACH, E(ent), {S("mdl_crate"), S("tag_hand")}).scriptError);
  // The second identical Attach has taken the first attachment off, so the model has to be
  // attached again for the steps below.
  EXPECT_EQ(BuiltinCallMethod(GET_ATTACH_SIZE, E(ent)).intValue, 0);
  ASSERT_FALSE(BuiltinCallMethod(ATTACH, E(ent), {S("mdl_crate"), S("tag_hand")}).scriptError);
  ASSERT_FALSE(BuiltinCallMethod(ATTACH, E(ent), {S("mdl_prop"), S("tag_head")}).scriptError);
  // A model not attached: 0, and an error only when asked for.
  const BuiltinResult quiet = BuiltinCallMethod(DETACH, E(ent), {S("mdl_prop"), S("tag_hand"), I(0)});
  // The prop is attached, but to tag_head: model and tag must both match for a detach. The third
  // argument 0 turns the script error off, and the returned 0 is then the one sign that nothing
  // was detached.
  EXPECT_FALSE(quiet.scriptError);
  EXPECT_EQ(quiet.intValue, 0);
  EXPECT_TRUE(BuiltinCallMethod(DETACH, E(ent), {S("mdl_prop"), S("tag_hand")}).scriptError);
  const BuiltinResult detached = BuiltinCallMethod(DETACH, E(ent), {S("mdl_crate"), S("tag_hand")});
  EXPECT_EQ(detached.intValue, 1);
  EXPECT_EQ(BuiltinCallMethod(GET_ATTACH_MODEL_NAME, E(ent), {I(0)}).text, "mdl_prop") << "later slots move down";
  EXPECT_FALSE(BuiltinCallMethod(DETACH_ALL, E(ent)).scriptError);
  EXPECT_EQ(BuiltinCallMethod(GET_ATTACH_SIZE, E(ent)).intValue, 0);
  // An empty name clears the model and its object.
  ASSERT_FALSE(BuiltinCallMethod(SET_MODEL, E(ent), {S("")}).scriptError);
  EXPECT_EQ(Com_GetServerDObj(ent->number), nullptr);
  EXPECT_EQ(BuiltinCallMethod(GET_MODEL_NAME, E(ent)).text, "");
}

TEST_F(EntityBuiltins, TagQueriesUseTheCacheWithinAFrameAndAskAgainInTheNext) {
  GameEntity* ent = scriptModel("mdl_body", 100, 0, 0);
  expectVector(BuiltinCallMethod(GET_TAG_ORIGIN, E(ent), {S("TAG_HAND")}), 110, 0, 20);
  // A starting count, since the counter is not reset by the test. Comparisons with it show whether
  // an answer was worked out or came from the cache, which the position alone would not tell.
  const int32_t queries = GScr_GetTagQueryCount();
  // Moved within the frame: the cached answer stands.
  const float moved[3] = {200.0f, 0.0f, 0.0f};
  G_SetOrigin(ent, moved);
  expectVector(BuiltinCallMethod(GET_TAG_ORIGIN, E(ent), {S("tag_hand")}), 110, 0, 20);
  // The first call spelled the tag in capitals and this one in lower case, and both met the same
  // cached entry. The answer is still x 110 although the entity now stands at 200.
  EXPECT_EQ(GScr_GetTagQueryCount(), queries);
  // Another tag asks again.
  expectVector(BuiltinCallMethod(GET_TAG_ORIGIN, E(ent), {S("tag_head")}), 200, 0, 60);
  EXPECT_EQ(GScr_GetTagQueryCount(), queries + 1);
  level_->runFrames(1);
  expectVector(BuiltinCallMethod(GET_TAG_ORIGIN, E(ent), {S("tag_hand")}), 210, 0, 20);
  // The new frame made the cached hand stale, so it was worked out again: 200 + 10 = 210. The two
  // queries since the start are the head within the old frame and the hand in the new one.
  EXPECT_EQ(GScr_GetTagQueryCount(), queries + 2);
  expectVector(BuiltinCallMethod(GET_TAG_ANGLES, E(ent), {S("tag_hand")}), 0, 0, 0);
  EXPECT_TRUE(BuiltinCallMethod(GET_TAG_ORIGIN, E(ent), {S("tag_missing")}).scriptError);
  EXPECT_EQ(BuiltinCallMethod(GET_TAG_INDEX, E(ent), {S("tag_head")}).intValue, 2);
  // GetTagIndex answers -1 for a bone the model lacks, where GetTagOrigin raises an error. Without
  // any model both are errors, as the bare entity below shows.
  EXPECT_EQ(BuiltinCallMethod(GET_TAG_INDEX, E(ent), {S("tag_missing")}).intValue, -1);
  GameEntity* bare = spawnAt("script_origin", 0, 0, 0);
  EXPECT_TRUE(BuiltinCallMethod(GET_TAG_ORIGIN, E(bare), {S("tag_hand")}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(GET_TAG_INDEX, E(bare), {S("tag_hand")}).scriptError);
}

TEST_F(EntityBuiltins, PartsHideByBoneAndAMissingBoneCannotBeHidden) {
  GameEntity* ent = scriptModel("mdl_body");
  const DObj* obj = Com_GetServerDObj(ent->number);
  uint32_t bits[DOBJ_BONE_MASK_WORDS];
  ASSERT_FALSE(BuiltinCallMethod(HIDE_PART, E(ent), {S("tag_head")}).scriptError);
  DObjGetHidePartBits(obj, bits);
  // Bone 0 is the highest bit of word 0, so bone n of the first 32 is 0x80000000 shifted right by
  // n: for bone 2 that is 0x20000000.
  EXPECT_EQ(bits[0], 0x20000000u) << "bone 2 is the third bit from the top";
  // No such bone: index 255.
  EXPECT_TRUE(BuiltinCallMethod(HIDE_PART, E(ent), {S("tag_missing")}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(HIDE_PART, E(ent), {S("tag_head"), S("mdl_crate")}).scriptError);
  ASSERT_FALSE(BuiltinCallMethod(HIDE_ALL_PARTS, E(ent)).scriptError);
  ASSERT_FALSE(BuiltinCallMethod(SHOW_PART, E(ent), {S("tag_hand"), S("mdl_body")}).scriptError);
  DObjGetHidePartBits(obj, bits);
  // Everything was hidden and bone 1 shown again, which clears 0x40000000 from a word of ones and
  // leaves 0xBFFFFFFF. HideAllParts sets the bits of the whole mask, also for bones this object of
  // three does not have, so the other words are all ones.
  EXPECT_EQ(bits[0], 0xBFFFFFFFu);
  for (int w = 1; w < DOBJ_BONE_MASK_WORDS; ++w) EXPECT_EQ(bits[w], 0xFFFFFFFFu) << w;
  // A rebuilt object keeps its hidden parts.
  ASSERT_FALSE(BuiltinCallMethod(ATTACH, E(ent), {S("mdl_prop")}).scriptError);
  DObjGetHidePartBits(Com_GetServerDObj(ent->number), bits);
  EXPECT_EQ(bits[0], 0xBFFFFFFFu);
  ASSERT_FALSE(BuiltinCallMethod(SHOW_ALL_PARTS, E(ent)).scriptError);
  DObjGetHidePartBits(Com_GetServerDObj(ent->number), bits);
  EXPECT_EQ(bits[0], 0u);
}

TEST_F(EntityBuiltins, TheOriginFieldRefusesNonFiniteComponentsAndActors) {
  GameEntity* ent = spawnAt("script_origin", 1, 2, 3);
  const float bad[3] = {1.0f, INFINITY, 0.0f};
  // The infinite component must be found before anything is written: the check after this reads
  // the old y of 2, not a position that was stored in part.
  EXPECT_TRUE(ScrTest_RaisesScriptError([&] { GScr_SetEntityOrigin(ent, bad); }));
  EXPECT_FLOAT_EQ(ent->currentOrigin[1], 2.0f);
  const float good[3] = {4.0f, 5.0f, 6.0f};
  EXPECT_TRUE(GScr_SetEntityOrigin(ent, good));
  EXPECT_FLOAT_EQ(ent->currentOrigin[1], 5.0f);
  Actor actor{};
  // Having an actor is what makes the entity refuse, so an empty one on the stack is enough. It is
  // taken off again at the end, before it goes out of scope and the fixture frees the level.
  ent->actor = &actor;
  EXPECT_TRUE(ScrTest_RaisesScriptError([&] { GScr_SetEntityOrigin(ent, good); }));
  EXPECT_TRUE(ScrTest_RaisesScriptError([&] { GScr_SetEntityAngles(ent, good); }));
  ent->actor = nullptr;
}

// ======== surroundings, frames, use, weapon models ========

TEST_F(EntityBuiltins, TouchesTakeTheBoxAsACubeOfItsLargestHalfSize) {
  // Contents and box are set before G_LinkEntity, because linking enters the entity in the world
  // with the values it has at that moment.
  const auto box = [&](float x, float hx, float hz) {
    GameEntity* ent = spawnAt("script_origin", x, 0, 0);
    ent->contents = CONTENTS_SOLID;
    ent->box.halfSize[0] = ent->box.halfSize[1] = hx;
    ent->box.halfSize[2] = hz;
    G_LinkEntity(ent);
    return ent;
  };
  // A thin, tall box: its cube reaches 30 units out.
  GameEntity* tall = box(0, 2, 30);
  GameEntity* near = box(40, 12, 12);
  GameEntity* far = box(80, 12, 12);
  // The tall box has half sizes 2, 2 and 30, so its cube reaches x 30. The near box begins at 40 -
  // 12 = 28 and is touched; the far one begins at 68 and is not. With the real half width of 2
  // neither would be.
  EXPECT_EQ(BuiltinCallMethod(IS_TOUCHING, E(tall), {E(near)}).intValue, 1);
  EXPECT_EQ(BuiltinCallMethod(IS_TOUCHING, E(tall), {E(far)}).intValue, 0);
  const BuiltinResult r = BuiltinCallMethod(GET_TOUCHING_ENTITIES, E(tall), {A::ArrayOf({E(far), E(near)})});
  ASSERT_FALSE(r.scriptError);
  ASSERT_EQ(r.elements.size(), 1u);
  EXPECT_EQ(r.elements[0].entnum, near->number);
  EXPECT_TRUE(BuiltinCallMethod(GET_TOUCHING_ENTITIES, E(tall), {A::ArrayOf({I(1)})}).scriptError);
  near->solid = SOLID_CYLINDER;
  tall->solid = SOLID_CYLINDER;
  EXPECT_TRUE(BuiltinCallMethod(IS_TOUCHING, E(tall), {E(near)}).scriptError) << "neither is a box";
}

TEST_F(EntityBuiltins, MoveToRelativeFrameKeepsThePlacementRelativeToTheFirstEntityNowToTheSecond) {
  GameEntity* from = spawnAt("script_origin", 100, 0, 0);
  GameEntity* to = spawnAt("script_origin", 0, 200, 0);
  const float yaw90[3] = {0.0f, 90.0f, 0.0f};
  G_SetAngle(to, yaw90);
  GameEntity* ent = spawnAt("script_origin", 110, 5, 0);
  ASSERT_FALSE(BuiltinCallMethod(MOVE_TO_RELATIVE_FRAME, E(ent), {E(from), E(to)}).scriptError);
  // 10 forward and 5 left of the first; the second faces +y.
  EXPECT_NEAR(ent->currentOrigin[0], -5.0f, EPS);
  // Relative to the first entity at (100, 0, 0) the placement is (10, 5, 0). In the frame of the
  // second, turned by 90 degrees, this becomes (-5, 10, 0), and its origin (0, 200, 0) makes it
  // (-5, 210, 0). The angles turn along, from yaw 0 to 90.
  EXPECT_NEAR(ent->currentOrigin[1], 210.0f, EPS);
  EXPECT_NEAR(ent->currentAngles[1], 90.0f, EPS);
  ASSERT_TRUE(G_EntLinkToWithOffset(ent, from, nullptr, nullptr, nullptr));
  EXPECT_TRUE(BuiltinCallMethod(MOVE_TO_RELATIVE_FRAME, E(ent), {E(from), E(to)}).scriptError) << "a linked entity";
}

TEST_F(EntityBuiltins, UseEnabledIsAPlayersOrAnActorsFlag) {
  GameEntity* player = level_->addPlayer(0);
  EXPECT_EQ(BuiltinCallMethod(GET_USE_ENABLED, E(player)).intValue, 1);
  ASSERT_FALSE(BuiltinCallMethod(SET_USE_ENABLED, E(player), {I(0)}).scriptError);
  EXPECT_EQ(BuiltinCallMethod(GET_USE_ENABLED, E(player)).intValue, 0);
  ASSERT_FALSE(BuiltinCallMethod(SET_USE_ENABLED, E(player), {I(1)}).scriptError);
  EXPECT_EQ(BuiltinCallMethod(GET_USE_ENABLED, E(player)).intValue, 1);
  EXPECT_TRUE(BuiltinCallMethod(SET_USE_ENABLED, E(player), {}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(SET_USE_ENABLED, E(spawnAt("script_origin", 0, 0, 0)), {I(1)}).scriptError);
}

TEST_F(EntityBuiltins, HidePartAllInstancesHidesEveryBoneOfTheName) {
  GameEntity* ent = scriptModel("mdl_body");
  // The crate repeats the body's "tag_origin".
  ASSERT_FALSE(BuiltinCallMethod(ATTACH, E(ent), {S("mdl_crate"), S("tag_hand")}).scriptError);
  const DObj* obj = Com_GetServerDObj(ent->number);
  ASSERT_FALSE(BuiltinCallMethod(HIDE_PART_ALL_INSTANCES, E(ent), {S("tag_lid")}).scriptError);
  uint32_t bits[DOBJ_BONE_MASK_WORDS];
  DObjGetHidePartBits(obj, bits);
  // Bones are numbered on through the models in the order they joined: three of the body, then
  // tag_origin as 3 and tag_lid as 4. The bit is therefore 0x08000000.
  const uint32_t lid = 0x80000000u >> 4;  // body bones 0-2, crate bones 3-4
  EXPECT_EQ(bits[0], lid);
  EXPECT_TRUE(BuiltinCallMethod(HIDE_PART_ALL_INSTANCES, E(ent), {S("tag_nothing")}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(HIDE_PART_ALL_INSTANCES, E(ent), {S("tag_lid"), S("mdl_prop")}).scriptError);
  ASSERT_FALSE(BuiltinCallMethod(HIDE_PART_ALL_INSTANCES, E(ent), {S("tag_hand"), S("mdl_body")}).scriptError);
  DObjGetHidePartBits(obj, bits);
  // Hiding adds to what is already hidden: the lid's bit stays and the hand, bone 1, adds
  // 0x40000000, which gives 0x48000000.
  EXPECT_EQ(bits[0], lid | (0x80000000u >> 1));
}

TEST_F(EntityBuiltins, AWeaponModelWithoutAWorldModelEndsTheLevelWithItsText) {
  GameEntity* ent = spawnAt("script_origin", 0, 0, 0);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { BuiltinCallMethod(SET_WEAPON_MODEL, E(ent), {S("no_such_weapon")}); }, &text), 1);
  EXPECT_EQ(text, "\x1f" "No world model loaded for entity " + std::to_string(ent->number) + " with model no_such_weapon");
  // The error left the builtin before it could take its arguments off, so they are still on the
  // script stack and hold references. They are dropped here, or the check for leftovers in
  // TearDown would find them.
  dropScriptStack();
}

TEST_F(EntityBuiltins, MaterialOverridesTakeNodesOfThePoolAndClearingGivesThemBack) {
  GameEntity* ent = scriptModel("mdl_crate");
  // The nodes come from a pool shared by all objects, so the test compares with the count it finds
  // and not with a fixed size.
  const int32_t free = DObjGetFreeMaterialOverrideCount();
  ASSERT_FALSE(BuiltinCallMethod(OVERRIDE_MATERIAL, E(ent), {S("mtl_crate"), S("mtl_crate_burnt")}).scriptError);
  EXPECT_EQ(DObjGetFreeMaterialOverrideCount(), free - 1);
  ASSERT_FALSE(
      BuiltinCallMethod(OVERRIDE_MATERIAL_IMAGE, E(ent), {S("mtl_crate"), S("colorMap"), S("img_char")}).scriptError);
  EXPECT_EQ(DObjGetFreeMaterialOverrideCount(), free - 1) << "the material's node is reused";
  // Overriding a material takes two names, overriding an image takes three, and clearing takes no
  // argument at all; a wrong count is an error in each case.
  EXPECT_TRUE(BuiltinCallMethod(OVERRIDE_MATERIAL, E(ent), {S("mtl_crate")}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(OVERRIDE_MATERIAL_IMAGE, E(ent), {S("a"), S("b")}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(CLEAR_MATERIAL_OVERRIDES, E(ent), {I(1)}).scriptError);
  ASSERT_FALSE(BuiltinCallMethod(CLEAR_MATERIAL_OVERRIDES, E(ent)).scriptError);
  EXPECT_EQ(DObjGetFreeMaterialOverrideCount(), free);
  EXPECT_TRUE(BuiltinCallMethod(CLEAR_MATERIAL_OVERRIDES, E(spawnAt("script_origin", 0, 0, 0))).scriptError);
}

TEST_F(EntityBuiltins, HideWeaponPartsWantsAModelAKnownWeaponAndAModelOfTheObject) {
  GameEntity* ent = scriptModel("mdl_body");
  ASSERT_FALSE(BuiltinCallMethod(ATTACH, E(ent), {S("mdl_crate"), S("tag_hand")}).scriptError);
  struct Case {
    const char* what;
    std::vector<A> args;
    bool error;
  };
  // An empty name and "none" both mean no weapon, and the call then succeeds with nothing to hide.
  // The model is still checked, as the fourth row shows. Instances count from 0, so with one crate
  // attached instance 1 is already past the end.
  const Case cases[] = {
      {"no weapon by an empty name", {S("")}, false},
      {"no weapon by name", {S("none"), S("mdl_crate")}, false},
      {"an unknown weapon", {S("no_such_weapon")}, true},
      {"a model the object lacks", {S("none"), S("mdl_prop")}, true},
      {"past the last instance", {S("none"), S("mdl_crate"), I(1)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(methodWith(HIDE_WEAPON_PARTS, E(ent), c.args).scriptError, c.error);
  }
  EXPECT_TRUE(BuiltinCallMethod(HIDE_WEAPON_PARTS, E(spawnAt("script_origin", 0, 0, 0)), {S("none")}).scriptError);
}

// ======== carried weapon models, missile flags ========

class CarriedWeaponModels : public EntityBuiltins {
 protected:
  void SetUp() override {
    EntityBuiltins::SetUp();
    BgTest_ResetWeapons();
    // Weapons 1 (a rifle) and 2 (a pistol) show world models; 3 is a riot
    // shield; 4 has no world model.
    for (int32_t i = 0; i < 3; ++i) {
      // The weapon field holds a pointer to an array of models, not the model itself. The arrays
      // are members of the fixture so that they outlive SetUp and stay valid as long as the
      // weapons refer to them.
      worldModels_[i][0] = models_.model(MODEL_NAMES[i], {"tag_origin"});
      G_RegisterModel(MODEL_NAMES[i], worldModels_[i][0]);
      BgTest_Weapons().set<XModel* const*>(uint32_t(i + 1), WEAPON_FIELD_WORLD_MODELS, worldModels_[i]);
    }
    BgTest_Weapons().set<int32_t>(3, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_RIOTSHIELD);
    // Asking for weapon 4 makes it exist without any field set, so it is a known weapon with no
    // world model to show.
    BgTest_Weapons().at(4);
    shieldModel_ = models_.model("npc_exo_riot_shield", {"tag_origin"});
    G_RegisterModel("npc_exo_riot_shield", shieldModel_);
    player_ = level_->addPlayer(0);
    PlayerState& ps = player_->client->ps;
    ps.weapon = 1;
    // The order is chosen so that a search for a weapon to show must pass one without a model and
    // a shield: 4 has no model, 1 is the current weapon, 3 is the shield, and 2 is the first that
    // is left.
    ps.heldWeapons[0] = 4;
    ps.heldWeapons[1] = 1;
    ps.heldWeapons[2] = 3;
    ps.heldWeapons[3] = 2;
  }
  void TearDown() override {
    // The weapons hold pointers into this fixture's model arrays, so they are reset before the
    // base takes the world down.
    BgTest_ResetWeapons();
    EntityBuiltins::TearDown();
  }
  // The player's attachments as "model@tag", in slot order.
  std::vector<std::string> worn() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < G_EntAttachCount(player_); ++i)
      out.push_back(std::string(ScrString_GetText(G_ModelName(player_->attachments[i].modelIndex))) + "@" +
                    ScrString_GetText(player_->attachments[i].tagName));
    return out;
  }
  bool update(const std::vector<A>& args = {}) {
    return !methodWith(UPDATE_CARRIED_WEAPON_MODELS, E(player_), args).scriptError;
  }

  static constexpr const char* MODEL_NAMES[3] = {"mdl_rifle", "mdl_pistol", "mdl_shield_world"};
  XModel* worldModels_[3][1] = {};
  XModel* shieldModel_ = nullptr;
  GameEntity* player_ = nullptr;
};

TEST_F(CarriedWeaponModels, TheCurrentWeaponIsSlungAndTheNextShownOneGoesOnTheBack) {
  ASSERT_TRUE(update());
  EXPECT_EQ(worn(), (std::vector<std::string>{"mdl_rifle@tag_weapon_left", "mdl_pistol@tag_shield_back"}))
      << "weapon 4 shows nothing, the shield is never slung";
  EXPECT_NE(player_->flags3 & 0x100u, 0u);
  // The client remembers the weapon shown in each slot. Later updates compare against these
  // numbers and not against the attached models, which is why a model detached by hand is not put
  // back by the next update.
  EXPECT_EQ(player_->client->carriedWeaponModels[0], 1u);
  EXPECT_EQ(player_->client->carriedWeaponModels[1], 2u);

  // Unchanged slots attach nothing again: a model taken off by hand stays off.
  ASSERT_FALSE(BuiltinCallMethod(DETACH, E(player_), {S("mdl_pistol"), S("tag_shield_back")}).scriptError);
  ASSERT_TRUE(update());
  EXPECT_EQ(worn(), (std::vector<std::string>{"mdl_rifle@tag_weapon_left"}));

  // "none" empties slot 0: the rifle is now the first held weapon besides it.
  ASSERT_TRUE(update({S("none")}));
  // With slot 0 empty the rifle is no longer taken, so the search through the held weapons 4, 1,
  // 3, 2 stops at 1. Slot 1 changes from the pistol to the rifle, and the pistol being already
  // detached is no error.
  EXPECT_EQ(worn(), (std::vector<std::string>{"mdl_rifle@tag_shield_back"}));

  EXPECT_TRUE(methodWith(UPDATE_CARRIED_WEAPON_MODELS, E(scriptModel("mdl_crate")), {}).scriptError);
}

TEST_F(CarriedWeaponModels, AnOffhandInUseIsWornInHandUntilThePlayerDies) {
  PlayerState& ps = player_->client->ps;
  ps.offhandWeapon = 3;
  ps.weaponHands[0].weaponState = WS_OFFHAND_PREPARE;
  ASSERT_TRUE(update());
  // The offhand is weapon 3, the riot shield, and it shows the model named npc_exo_riot_shield and
  // not the world model its weapon entry holds.
  EXPECT_EQ(worn(), (std::vector<std::string>{"mdl_rifle@tag_weapon_left", "mdl_pistol@tag_shield_back",
                                              "npc_exo_riot_shield@tag_inhand"}));
  // Past the release the offhand is no longer worn.
  ps.weaponHands[0].weaponState = WS_OFFHAND_FIRE;
  ASSERT_TRUE(update());
  EXPECT_EQ(worn(), (std::vector<std::string>{"mdl_rifle@tag_weapon_left", "mdl_pistol@tag_shield_back"}));
  // The state is put back to one in which an offhand could be worn, so that the player's death is
  // the reason slot 2 stays empty.
  ps.weaponHands[0].weaponState = WS_OFFHAND_INIT;
  player_->health = 0;
  ASSERT_TRUE(update());
  // A dead player has nothing in slot 0, so the rifle is free again for slot 1 and moves to the
  // back, as it does after "none" in the test before.
  EXPECT_EQ(worn(), (std::vector<std::string>{"mdl_rifle@tag_shield_back"})) << "slots 0 and 2 empty when dead";

  // DetachAll forgets the slots with the models.
  ASSERT_FALSE(BuiltinCallMethod(DETACH_ALL, E(player_)).scriptError);
  // If the remembered weapon stayed after the models were gone, the next update would see an
  // unchanged slot and attach nothing.
  EXPECT_EQ(player_->client->carriedWeaponModels[1], 0u);
  EXPECT_EQ(player_->flags3 & 0x100u, 0u);
}

TEST_F(EntityBuiltins, MissileFlagASetsTheGuidanceAndEntityBitsWithItsEvent) {
  GameEntity* missile = spawnAt("script_origin", 0, 0, 0);
  EXPECT_TRUE(BuiltinCallMethod(SET_MISSILE_FLAG_A, E(missile), {I(1)}).scriptError) << "not a missile";
  missile->eType = ET_MISSILE;
  const int32_t sequence = missile->s.eventSequence;
  ASSERT_FALSE(BuiltinCallMethod(SET_MISSILE_FLAG_A, E(missile), {I(1)}).scriptError);
  EXPECT_EQ(missile->missileGuidanceFlags, MISSILE_GUIDANCE_FLAG_A);
  EXPECT_EQ(missile->eFlags & 0x20u, 0x20u);
  ASSERT_EQ(missile->s.eventSequence - sequence, 1);
  // The events are a ring indexed by the sequence number, and the mask works as a remainder
  // because the count is a power of two. The new event sits at the old sequence value, as the
  // number goes up once per event.
  EXPECT_EQ(missile->s.events[sequence & (ES_EVENT_COUNT - 1)], uint8_t(EV_TRAIL_DESTROY));
  // Flag B is another word's bit: A's stay.
  ASSERT_FALSE(BuiltinCallMethod(SET_MISSILE_FLAG_B, E(missile), {I(1)}).scriptError);
  EXPECT_EQ(missile->missileGuidanceFlags, MISSILE_GUIDANCE_FLAG_A);
  ASSERT_FALSE(BuiltinCallMethod(SET_MISSILE_FLAG_A, E(missile), {I(0)}).scriptError);
  EXPECT_EQ(missile->missileGuidanceFlags, 0u);
  EXPECT_EQ(missile->eFlags & 0x20u, 0u);
  EXPECT_EQ(missile->s.eventSequence - sequence, 1) << "clearing adds no event";
  EXPECT_TRUE(BuiltinCallMethod(SET_MISSILE_FLAG_A, E(missile)).scriptError) << "the integer is needed";
}

TEST_F(EntityBuiltins, DetonateExplodesGrenadesAndProjectilesAsTheGivenPlayersOrTheWorlds) {
  BgTest_ResetWeapons();
  BgTest_Weapons().set<int32_t>(1, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
  BgTest_Weapons().set<int32_t>(2, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_PROJECTILE);
  BgTest_Weapons().set<int32_t>(3, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
  GameEntity* player = level_->addPlayer(0);
  GameEntity* other = spawnAt("script_origin", 0, 0, 0);
  GameEntity* missile = spawnAt("script_origin", 0, 0, 0);
  // The owner is a plain entity and not a player. It is accepted as the attacker when no argument
  // is given, although the same entity passed as an argument is refused.
  missile->ownerNum = static_cast<uint16_t>(other->number);
  missile->weapon = 1;
  EXPECT_TRUE(BuiltinCallMethod(DETONATE, E(missile)).scriptError) << "not a missile";
  missile->eType = ET_MISSILE;
  missile->weapon = 3;
  EXPECT_TRUE(BuiltinCallMethod(DETONATE, E(missile)).scriptError) << "a bullet weapon";
  // The refused calls must stop before the explosion routine, so nothing has been recorded yet.
  // The three accepted calls below are then the complete list.
  EXPECT_TRUE(G_StandInCombatCalls().empty());

  missile->weapon = 1;
  ASSERT_FALSE(BuiltinCallMethod(DETONATE, E(missile)).scriptError);
  missile->weapon = 2;
  ASSERT_FALSE(BuiltinCallMethod(DETONATE, E(missile), {E(player)}).scriptError);
  ASSERT_FALSE(BuiltinCallMethod(DETONATE, E(missile), {A::Undefined()}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(DETONATE, E(missile), {E(other)}).scriptError) << "the attacker must be a player";
  const std::vector<CombatCallRecord> calls = G_StandInCombatCalls();
  ASSERT_EQ(calls.size(), 3u);
  for (const CombatCallRecord& c : calls) {
    EXPECT_EQ(c.routine, "G_ExplodeMissile");
    EXPECT_EQ(c.entityNum, missile->number);
  }
  EXPECT_EQ(calls[0].otherNum, other->number) << "no argument keeps the owner";
  EXPECT_EQ(calls[1].otherNum, player->number);
  // An undefined argument is not the same as none: it makes the world the attacker, while leaving
  // the argument out keeps the missile's owner.
  EXPECT_EQ(calls[2].otherNum, ENTITYNUM_WORLD);
  // This fixture does not reset the weapons in its TearDown, so the test does it itself; the three
  // types would otherwise stay for later tests.
  BgTest_ResetWeapons();
}

TEST_F(EntityBuiltins, GlassRadiusDamageChecksItsLimitsAndReachesAtMost256) {
  struct Case {
    const char* what;
    std::vector<A> args;
    bool error;
  };
  // The damage of 2147483648 is the first value above the signed 32-bit range. The range has no
  // such upper refusal: 1000 is accepted and cut to 256. Five arguments are not among the rows; a
  // cone is given here by its cosine and direction together.
  const Case cases[] = {
      {"three arguments", {V(0, 0, 0), F(10), F(1)}, true},
      {"a negative range", {V(0, 0, 0), F(-1), F(1), F(2)}, true},
      {"a negative damage", {V(0, 0, 0), F(10), F(-1), F(2)}, true},
      {"a damage of 2^31", {V(0, 0, 0), F(10), F(1), F(2147483648.0f)}, true},
      {"a cone cosine above 1", {V(0, 0, 0), F(10), F(1), F(2), F(1.5f), V(1, 0, 0)}, true},
      {"a far range", {V(1, 2, 3), F(1000), F(5), F(50)}, false},
      {"a cone", {V(0, 0, 0), F(100), F(5), F(50), F(0.5f), V(0, 1, 0)}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuiltinCall(GLASS_RADIUS_DAMAGE, c.args).scriptError, c.error) << c.what;
  }
  const std::vector<GlassRadiusDamageRecord> done = G_StandInGlassRadiusDamage();
  // Two records for seven rows: the five refused ones reached no glass. The order follows the
  // table, so record 0 is the far range without a cone and record 1 the cone, whose range of 100
  // is below the limit and passes unchanged.
  ASSERT_EQ(done.size(), 2u);
  EXPECT_FLOAT_EQ(done[0].range, 256.0f);
  EXPECT_FLOAT_EQ(done[0].origin[2], 3.0f);
  EXPECT_FLOAT_EQ(done[0].minDamage, 5.0f);
  EXPECT_FLOAT_EQ(done[0].maxDamage, 50.0f);
  EXPECT_FALSE(done[0].cone);
  EXPECT_FLOAT_EQ(done[1].range, 100.0f);
  ASSERT_TRUE(done[1].cone);
  EXPECT_FLOAT_EQ(done[1].coneCos, 0.5f);
  EXPECT_FLOAT_EQ(done[1].coneDir[1], 1.0f);
}

TEST_F(EntityBuiltins, DroppedWeaponsAndMovedMissilesWantAPlayerOrActorHolder) {
  GameEntity* player = level_->addPlayer(0);
  GameEntity* crate = scriptModel("mdl_crate");
  for (uint32_t id : {DROP_WEAPON_AT, MOVE_LINKED_MISSILES}) {
    EXPECT_TRUE(BuiltinCall(id, {E(crate), E(player)}).scriptError) << "a script model holds no weapon";
    EXPECT_TRUE(BuiltinCall(id, {E(player), I(3)}).scriptError);
    EXPECT_TRUE(BuiltinCall(id, {E(player)}).scriptError);
  }
  EXPECT_TRUE(G_StandInCombatCalls().empty());
  const BuiltinResult dropped = BuiltinCall(DROP_WEAPON_AT, {E(player), E(crate)});
  ASSERT_FALSE(dropped.scriptError);
  EXPECT_EQ(dropped.type, VAR_UNDEFINED) << "no item made";
  ASSERT_FALSE(BuiltinCall(MOVE_LINKED_MISSILES, {E(player), E(crate)}).scriptError);
  const std::vector<CombatCallRecord> calls = G_StandInCombatCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].routine, "G_DropWeaponAt");
  EXPECT_EQ(calls[1].routine, "G_MoveLinkedMissiles");
  for (const CombatCallRecord& c : calls) {
    EXPECT_EQ(c.entityNum, player->number);
    EXPECT_EQ(c.otherNum, crate->number);
  }
}

}  // namespace
