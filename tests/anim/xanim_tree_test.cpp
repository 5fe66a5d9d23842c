// Anim trees: building tables and their sync checks, the info pool and the
// linking of infos, goal weights, bone maps and variants, tree copies, and
// the save and load of a tree through a memory file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/xanim.h"
#include "anim_test_env.h"
#include "core/memory/immutable_pool.h"
#include "core/memory/memfile.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "xanim_builder.h"

namespace {

// The table every tree test plays:
//   0 root: 1 blend, 2 loopsync, 3 additive, 4 .. 9 leaves "a" .. "f"
//   1 blend: 10 "g", 11 "h"
//   2 loopsync: 12 "loop1" (1 s), 13 "loop2" (2 s)
//   3 additive: 14 "add"
constexpr uint32_t ROOT = 0, BLEND = 1, SYNC = 2, ADDITIVE = 3, LEAF_A = 4, LEAF_G = 10, LOOP1 = 12, LOOP2 = 13;

// Gives each test a fresh table, tree and DObj. The table is finished first, then the tree is made
// from it, then the DObj takes the tree. Tests reach infos through indices into a shared pool
// where 0 means no info, so a tree that a test makes itself has to be freed before TearDown counts
// the pool.
class XAnimTreeTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    XAnimInit();
    // The unary plus turns the lambda into a plain function pointer, which works because the
    // lambda captures nothing: levelTime is static.
    XAnimSetLevelTimeFunc(+[] { return levelTime; });
    table = ab.anims(15);
    XAnimSetNodeChildren(table, ROOT, 1, 9, 0);
    XAnimSetNodeChildren(table, BLEND, 10, 2, 0);
    XAnimSetNodeChildren(table, SYNC, 12, 2, XANIM_NODE_LOOPSYNC);
    XAnimSetNodeChildren(table, ADDITIVE, 14, 1, XANIM_NODE_ADDITIVE);
    const char* leaves = "abcdef";
    for (uint32_t i = 0; i < 6; ++i) XAnimSetLeafParts(table, LEAF_A + i, leaf(std::string(1, leaves[i])));
    XAnimSetLeafParts(table, 10, leaf("g"));
    XAnimSetLeafParts(table, 11, leaf("h"));
    XAnimSetLeafParts(table, LOOP1, ab.anim("loop1", 30, bones(), XANIM_FLAG_LOOPING));
    XAnimSetLeafParts(table, LOOP2, ab.anim("loop2", 60, bones(), XANIM_FLAG_LOOPING));
    XAnimSetLeafParts(table, 14, leaf("add"));
    // Comes after the flags and the leaf animations are in place, because the sync check compares
    // each group's flags with the looping flag of its leaves.
    XAnimSetupSync(table);
    body = b.model("body", {"tag_origin", "spine", "head"});
    tree = XAnimCreateTree(table, XAnimBuilder::allocate);
    DObjModelEntry entry{body, 0, 0};
    DObjCreate(&entry, 1, tree, &obj, 0);
  }
  void TearDown() override {
    XAnimFreeTree(tree, nullptr);
    // One less than the maximum because index 0 stands for no info and is never handed out. A tree
    // left unfreed by a test, or a record lost while linking, shows up here.
    EXPECT_EQ(XAnimGetFreeInfoCount(), XANIM_MAX_INFOS - 1) << "every info back on the free list";
    XAnimSetLevelTimeFunc(nullptr);
    XAnimShutdown();
    AnimTest::TearDown();
  }
  // The body model has a spine but no tail, so each leaf built from these parts has one bone that
  // is found and one that is missing.
  static std::vector<XAnimBuilder::Part> bones() {
    return {{"spine", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 2}, {"tail", XANIM_PART_NO_ROT, XANIM_PART_NO_TRANS}};
  }
  XAnim* leaf(const std::string& name) { return ab.anim(name, 30, bones()); }
  // Valid only while the anim has an info. With none, the index is 0 and the reference would not
  // belong to this tree. Where several infos share the anim, this is the first in link order,
  // which is the newest after a restart.
  XAnimInfo& info(uint32_t anim) { return *XAnimGetInfo(XAnimGetInfoIndex(tree, anim)); }
  // The anims indices of the children of an info, in link order.
  std::vector<uint32_t> children(uint32_t index) {
    std::vector<uint32_t> out;
    // Index 0 ends the sibling list, so an info without children gives an empty vector.
    for (uint16_t c = XAnimGetInfo(index)->firstChild; c; c = XAnimGetInfo(c)->next)
      out.push_back(XAnimGetInfo(c)->animIndex);
    return out;
  }

  // Static, so its value outlives a test. A test whose result depends on the time has to set it
  // first.
  static inline int32_t levelTime = 0;
  XAnimBuilder ab;
  XAnims* table = nullptr;
  XModel* body = nullptr;
  XAnimTree* tree = nullptr;
  DObj obj{};
};

// ======== tables ========

TEST_F(XAnimTreeTest, NodesAndLeavesAnswerTheTableQueries) {
  EXPECT_EQ(table->entries[LOOP1].parent, SYNC);
  // The root has no parent of its own and answers 0, which is also its own index, so a walk up the
  // parents cannot use the value 0 alone to tell root from child of root.
  EXPECT_EQ(table->entries[ROOT].parent, 0);
  EXPECT_TRUE(XAnimIsLeaf(table, LEAF_A));
  EXPECT_FALSE(XAnimIsLeaf(table, BLEND));
  EXPECT_TRUE(XAnimIsLooped(table, SYNC));
  EXPECT_TRUE(XAnimIsLooped(table, LOOP1));
  EXPECT_FALSE(XAnimIsLooped(table, LEAF_A));
  EXPECT_TRUE(XAnimIsLeafOrSync(table, SYNC));
  EXPECT_FALSE(XAnimIsLeafOrSync(table, BLEND));
  EXPECT_EQ(XAnimGetChildIndex(table, BLEND, 1), 11u);
  EXPECT_EQ(XAnimGetChild(table, BLEND, 1), 11u);
  // SetUp passed only the loopsync flag for this node. The sync root flag is added while the table
  // is built.
  EXPECT_EQ(table->entries[SYNC].u.animParent.flags, XANIM_NODE_LOOPSYNC | XANIM_NODE_SYNC_ROOT);
  // 60 frames last 2 seconds and 30 frames last 1000 ms, so the builder's animations run at 30
  // frames per second.
  EXPECT_FLOAT_EQ(XAnimGetLength(table, LOOP2), 2.0f);
  EXPECT_EQ(XAnimGetLengthMsec(table, LOOP1), 1000u);
  struct Case {
    const XAnims* anims;
    uint32_t index;
    const char* name;
  };
  XAnims* empty = ab.anims(0);
  // A node has no animation name and answers its index as text, a leaf answers its animation's
  // name. Index 15 is one past the last entry, 14, and gives "error" where an empty table gives
  // "no anims".
  for (const Case& c : {Case{empty, 0, "no anims"}, Case{table, 15, "error"}, Case{table, BLEND, "1"},
                        Case{table, ROOT, "0"}, Case{table, LOOP2, "loop2"}})
    EXPECT_STREQ(XAnimGetAnimName(c.anims, c.index), c.name) << c.index;
  EXPECT_STREQ(XAnimGetChildName(table, LOOP2), "loop2");
  EXPECT_STREQ(XAnimGetChildName(table, BLEND), "1");
}

TEST_F(XAnimTreeTest, ClearingATreeBlendsEverythingUnderTheNodeOutAndKeepsTheNode) {
  XAnimClearTree(tree);
  for (uint32_t anim : {LEAF_G, LEAF_G + 1u}) XAnimSetGoalWeight(&obj, anim, 1.0f, 0.0f, 1.0f, 0, 0, false);
  // Creating the leaves made this node at weight 0, so it needs a goal of its own for the check
  // below to tell kept from cleared.
  XAnimSetGoalWeight(&obj, BLEND, 1.0f, 0.0f, 1.0f, 0, 0, false);
  // Reaches the infos below the node and leaves the node alone. The later call on the root
  // therefore clears this node, as it then lies below the one named.
  XAnimClearTreeGoalWeights(tree, BLEND, 0.5f);
  EXPECT_EQ(XAnimGetGoalWeight(tree, LEAF_G), 0.0f);
  EXPECT_EQ(XAnimGetGoalWeight(tree, LEAF_G + 1), 0.0f);
  EXPECT_NEAR(XAnimGetGoalTime(tree, LEAF_G), 0.5f, 1e-6f);
  EXPECT_EQ(XAnimGetGoalWeight(tree, BLEND), 1.0f) << "the node keeps its own";
  XAnimClearTreeGoalWeights(tree, ROOT, 0.0f);
  EXPECT_EQ(XAnimGetGoalWeight(tree, BLEND), 0.0f);
  XAnimClearTree(tree);
}

TEST_F(XAnimTreeTest, ALeafAnswersItsAnimationAndItsScriptByteANodeAnEmptyRecord) {
  XAnim* loop = table->entries[LOOP1].u.parts;
  // The value has its top bit set, so a getter that went through a signed byte would return a
  // negative number and fail the comparison.
  loop->scriptByte = 0xA7;
  EXPECT_EQ(XAnimGetEntryAnim(table, LOOP1), loop);
  EXPECT_EQ(XAnimGetEntryByte(tree, LOOP1), 0xA7) << "returned unchanged";
  EXPECT_EQ(XAnimGetEntryByte(tree, LEAF_A), 0);
  for (uint32_t node : {ROOT, BLEND, SYNC}) {
    // A node answers a real record with an empty name and zero counts instead of null, so callers
    // can read its fields without a null check.
    const XAnim* none = XAnimGetEntryAnim(table, node);
    ASSERT_NE(none, nullptr) << node;
    EXPECT_STREQ(none->name, "") << node;
    EXPECT_EQ(none->numframes, 0) << node;
    EXPECT_EQ(none->notifyCount, 0) << node;
    EXPECT_EQ(XAnimGetEntryByte(tree, node), 0) << node;
  }
}

TEST_F(XAnimTreeTest, AdditivesDoNotNest) {
  XAnims* t = ab.anims(4);
  XAnimSetNodeChildren(t, 0, 1, 1, 0);
  // The outer additive has to be in place first: the error is expected from the call that adds the
  // inner one, not from a later pass over the table.
  XAnimSetNodeChildren(t, 1, 2, 1, XANIM_NODE_ADDITIVE);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { XAnimSetNodeChildren(t, 2, 3, 1, XANIM_NODE_ADDITIVE); }, &text), ERR_DROP);
  EXPECT_NE(text.find("Do not nest additives"), std::string::npos) << text;
}

TEST_F(XAnimTreeTest, SyncGroupsAreChecked) {
  struct Case {
    uint16_t flags;
    uint8_t leafFlags;
    const char* message;
  };
  // The first case is a contradiction in the node's own flags. The other two have a valid node
  // whose leaf disagrees with it, and there the message names the leaf's animation.
  for (const Case& c : {Case{XANIM_NODE_LOOPSYNC | XANIM_NODE_NONLOOPSYNC, XANIM_FLAG_LOOPING,
                             "animation cannot be sync looping and sync nonlooping"},
                        Case{XANIM_NODE_LOOPSYNC, 0, "animation 'x' cannot be sync looping and nonlooping"},
                        Case{XANIM_NODE_NONLOOPSYNC, XANIM_FLAG_LOOPING,
                             "animation 'x' cannot be sync nonlooping and looping"}}) {
    XAnims* t = ab.anims(3);
    XAnimSetNodeChildren(t, 0, 1, 1, 0);
    XAnimSetNodeChildren(t, 1, 2, 1, c.flags);
    XAnimSetLeafParts(t, 2, ab.anim("x", 30, {}, c.leafFlags));
    std::string text;
    EXPECT_EQ(ExpectComError([&] { XAnimSetupSync(t); }, &text), ERR_DROP);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  // A sync node inside a sync group names how deep its leaves lie.
  XAnims* t = ab.anims(4);
  // The chain is 0, 1, 2, 3 with sync on both 0 and 1. Leaf 3 lies two steps below node 1, by way
  // of node 2, which is the 2 in the message.
  XAnimSetNodeChildren(t, 0, 1, 1, XANIM_NODE_LOOPSYNC);
  XAnimSetNodeChildren(t, 1, 2, 1, XANIM_NODE_LOOPSYNC);
  XAnimSetNodeChildren(t, 2, 3, 1, 0);
  XAnimSetLeafParts(t, 3, ab.anim("y", 30, {}, XANIM_FLAG_LOOPING));
  std::string text;
  EXPECT_EQ(ExpectComError([&] { XAnimSetupSync(t); }, &text), ERR_DROP);
  EXPECT_NE(text.find("duplicate specification of animation sync, 2 nodes above '1'"), std::string::npos) << text;
}

// A sync leaf that is only its type's default under the name is refused;
// one whose name the database lists as a transient asset not yet loaded
// (a placeholder without a zone, flagged transient), or does not know at
// all, is not.
TEST_F(XAnimTreeTest, ASyncLeafThatIsOnlyADefaultIsRefused) {
  // Starts from empty asset pools, so the names linked below are the only ones of this test the
  // database can know. The same call at the end drops them again for later tests.
  DB_InitPools();
  {
    // Held for linking the entries only. The inner braces end it before the sync checks run.
    DBExclusiveScope exclusive;
    for (const char* name : {"sync_default", "sync_transient"}) {
      XAssetEntry* e = DB_AllocXAssetEntry(ASSET_TYPE_XANIM, 0);
      DB_SetAssetEntryName(e, name);
      DB_LinkEntryIntoBucket(e);
      // The prefix "sync_" is five characters long, so index 5 is the first letter after it: 'd'
      // for the default, 't' for the transient one.
      if (name[5] == 't') e->flags |= XASSET_FLAG_TRANSIENT;
    }
  }
  struct Case {
    const char* leaf;
    bool refused;
  };
  for (const Case& c : {Case{"sync_default", true}, Case{"sync_transient", false}, Case{"sync_unknown", false}}) {
    SCOPED_TRACE(c.leaf);
    XAnims* t = ab.anims(3);
    XAnimSetNodeChildren(t, 0, 1, 1, 0);
    XAnimSetNodeChildren(t, 1, 2, 1, XANIM_NODE_LOOPSYNC);
    XAnimSetLeafParts(t, 2, ab.anim(c.leaf, 30, {}, XANIM_FLAG_LOOPING));
    std::string text;
    if (c.refused) {
      EXPECT_EQ(ExpectComError([&] { XAnimSetupSync(t); }, &text), ERR_DROP);
      EXPECT_NE(text.find(std::string("Cannot find 'xanim/") + c.leaf + "'."), std::string::npos) << text;
    } else {
      // Nothing is compared here: the case passes when the call returns without raising an error.
      XAnimSetupSync(t);
    }
  }
  DB_InitPools();
}

// ======== infos ========

TEST_F(XAnimTreeTest, InfosLinkInAnimOrderAndTheNewestEqualComesFirst) {
  const uint32_t root = XAnimEnsureInfo(&obj, ROOT);
  EXPECT_EQ(root, 1u) << "the first info handed out";
  // Created in the order 9, 7, 8 so that the sorted list 7, 8, 9 cannot come from creation order.
  for (uint32_t a : {LEAF_A + 5, LEAF_A + 3, LEAF_A + 4}) XAnimCreateInfo(&obj, a, 0, false);
  EXPECT_EQ(children(root), (std::vector<uint32_t>{LEAF_A + 3, LEAF_A + 4, LEAF_A + 5}));
  const uint32_t old4 = XAnimGetInfoIndex(tree, LEAF_A + 4);
  const uint32_t new4 = XAnimCreateInfo(&obj, LEAF_A + 4, 0, false);
  EXPECT_EQ(XAnimGetInfo(new4)->next, old4);
  // A lookup by anim stops at the first match in link order, so putting the newest equal in front
  // is what makes it the one that later calls act on.
  EXPECT_EQ(XAnimGetInfoIndex(tree, LEAF_A + 4), new4);
  // The children now run 7, new 8, old 8, this 8, 9. Lookups still find the new one, since this
  // info is behind both equals.
  const uint32_t after = XAnimCreateInfo(&obj, LEAF_A + 4, 0, true);
  EXPECT_EQ(XAnimGetInfo(old4)->next, after) << "afterEquals goes behind its equals";
  EXPECT_NE(XAnimGetInfo(new4)->boneMapHandle, 0) << "a leaf holds a bone map";
}

TEST_F(XAnimTreeTest, EnsureCreatesAncestorsAtWeightZeroUnderAFullRoot) {
  // No info exists before this call, so one request for leaf 10 has to create the leaf, node 1 and
  // the root.
  const uint32_t g = XAnimCreateInfo(&obj, LEAF_G, 0, false);
  const uint32_t blend = XAnimGetInfoIndex(tree, BLEND);
  ASSERT_NE(blend, 0u);
  EXPECT_EQ(XAnimGetInfo(g)->parent, blend);
  EXPECT_EQ(XAnimGetInfo(blend)->parent, tree->infoRoot);
  EXPECT_EQ(XAnimGetInfo(blend)->state.weight, 0.0f);
  EXPECT_EQ(XAnimGetInfo(blend)->state.goalWeight, 0.0f);
  EXPECT_EQ(XAnimGetInfo(blend)->notetrackCursor, -1);
  EXPECT_EQ(info(ROOT).state.weight, 1.0f);
  EXPECT_EQ(info(ROOT).state.rate, 1.0f);
  // Ensuring an info that exists returns its index and does not add a second one.
  EXPECT_EQ(XAnimEnsureInfo(&obj, BLEND), blend);
}

TEST_F(XAnimTreeTest, FreeingASubtreeReturnsItsRecordsLastFreedFirst) {
  XAnimCreateInfo(&obj, LEAF_G, 0, false);
  XAnimCreateInfo(&obj, LEAF_G + 1, 0, false);
  const int32_t free = XAnimGetFreeInfoCount();
  const uint32_t blend = XAnimGetInfoIndex(tree, BLEND);
  XAnimFreeInfo(tree, blend);
  // Three records come back: the node and its two leaves. The root stays.
  EXPECT_EQ(XAnimGetFreeInfoCount(), free + 3);
  EXPECT_EQ(XAnimGetInfoIndex(tree, LEAF_G), 0u);
  // The free list hands out the record freed last. The root still exists, so this call takes a
  // single record, and getting the node's old index shows that the children were freed before
  // their parent.
  EXPECT_EQ(XAnimCreateInfo(&obj, LEAF_A, 0, false), blend) << "the node went last";
}

TEST_F(XAnimTreeTest, ThePoolHoldsFourThousandNinetyFiveInfos) {
  XAnimEnsureInfo(&obj, ROOT);
  // The root already holds one record and the loop takes XANIM_MAX_INFOS - 2 more, which uses up
  // all that can be handed out. They are linked under the root, so freeing the tree in TearDown
  // returns them.
  for (int32_t i = 1; i < XANIM_MAX_INFOS - 1; ++i) XAnimAllocInfo(tree, 0, 0, BLEND, 0, tree->infoRoot, true);
  EXPECT_EQ(XAnimGetFreeInfoCount(), 0);
  // Running out is a fatal error, not a drop. The failed call must leave the tree and the pool as
  // they were, because TearDown still counts every record.
  EXPECT_EQ(ExpectFatalError([&] { XAnimAllocInfo(tree, 0, 0, BLEND, 0, tree->infoRoot, true); }),
            "exceeded maximum number of anim info");
}

// ======== goal weights ========

struct GoalCase {
  const char* name;
  uint32_t anim;
  bool existing;  // an info with this state first
  // Written straight into the info's state before the call under test. Without existing they are
  // ignored.
  float weight, goalWeight, goalTime;
  // The goal weight and the blend time passed to the call under test.
  float w, t;
  ScrString notify;  // 1: a notify name
  bool expectInfo;
  // Compared only when an info is expected.
  float expectWeight, expectGoalWeight, expectGoalTime;
};

TEST_F(XAnimTreeTest, GoalWeightLaw) {
  // The floor is 0.001. A request of 0.0005 creates nothing by itself, but a notify needs an info
  // to live on, so the goal is raised to 0.001. A new blend starts at a thousandth of its goal:
  // 0.001 * 0.001 in that case, 0.001 for a goal of 1. An info that already exists starts from its
  // current weight, and a blend time of 0 sets the weight at once.
  const GoalCase cases[] = {
      {"below the floor, no notify", LEAF_A, false, 0, 0, 0, 0.0005f, 0.2f, 0, false, 0, 0, 0},
      {"below the floor with a notify", LEAF_A, false, 0, 0, 0, 0.0005f, 0.2f, 1, true, 0.001f * 0.001f, 0.001f,
       0.2f},
      {"blend in over 0.2", LEAF_A, false, 0, 0, 0, 1.0f, 0.2f, 0, true, 0.001f, 1.0f, 0.2f},
      {"lowering 1 to 0.5 over 0.4", LEAF_A, true, 1.0f, 1.0f, 0, 0.5f, 0.4f, 0, true, 1.0f, 0.5f, 0.4f},
      {"re-aiming a running blend", LEAF_A, true, 0.2f, 1.0f, 0.5f, 0.8f, 1.0f, 0, true, 0.2f, 0.8f, 0.75f},
      {"immediate", LEAF_A, true, 0.3f, 0.3f, 0, 0.6f, 0.0f, 0, true, 0.6f, 0.6f, 0},
      {"the root is always full", ROOT, true, 1.0f, 1.0f, 0, 0.2f, 0.5f, 0, true, 1.0f, 1.0f, 0},
  };
  const ScrString note = ScrString_Intern("note", 0);
  for (const GoalCase& c : cases) {
    SCOPED_TRACE(c.name);
    XAnimClearTree(tree);
    if (c.existing) {
      // This call only creates the info, with its ancestors. The state it leaves is replaced by
      // the case's values.
      XAnimSetGoalWeight(&obj, c.anim, 1.0f, 0.0f, 1.0f, 0, 0, false);
      XAnimInfo& in = info(c.anim);
      in.state.weight = c.weight;
      in.state.goalWeight = c.goalWeight;
      in.state.goalTime = c.goalTime;
    }
    EXPECT_EQ(XAnimSetGoalWeight(&obj, c.anim, c.w, c.t, 1.0f, c.notify ? note : 0, 0, false), XANIM_RESULT_OK);
    const uint32_t index = XAnimGetInfoIndex(tree, c.anim);
    ASSERT_EQ(index != 0, c.expectInfo);
    if (!index) continue;
    // The tolerance has to stay well below 1e-6, the smallest weight expected here, or a weight of
    // 0 would pass for it.
    EXPECT_NEAR(XAnimGetWeight(tree, c.anim), c.expectWeight, 1e-7f);
    EXPECT_FLOAT_EQ(XAnimGetGoalWeight(tree, c.anim), c.expectGoalWeight);
    EXPECT_NEAR(XAnimGetGoalTime(tree, c.anim), c.expectGoalTime, 1e-6f);
  }
  // Frees the infos before the test gives up its own reference to the note.
  XAnimClearTree(tree);
  ScrString_RemoveRefToString(note);
}

TEST_F(XAnimTreeTest, RestartForksAPlayingAnimationAndFadesTheOldCopy) {
  XAnimSetGoalWeight(&obj, LEAF_A, 0.6f, 0.0f, 1.0f, 0, 0, false);
  const uint32_t old = XAnimGetInfoIndex(tree, LEAF_A);
  XAnimGetInfo(old)->state.currentAnimTime = 0.5f;
  XAnimGetInfo(old)->state.oldTime = 0.45f;
  // With a blend time the old pose has to fade while the new one starts, so a second info is
  // created for the same anim. The old one keeps its time of 0.5 and gets goal 0 over the same 0.3
  // seconds.
  XAnimSetGoalWeight(&obj, LEAF_A, 1.0f, 0.3f, 1.0f, 0, 0, true);
  const uint32_t copy = XAnimGetInfoIndex(tree, LEAF_A);
  ASSERT_NE(copy, old);
  EXPECT_EQ(XAnimGetInfo(copy)->next, old) << "linked before the old one";
  EXPECT_EQ(XAnimGetTime(tree, LEAF_A), 0.0f);
  EXPECT_EQ(XAnimGetInfo(copy)->boneMapHandle, XAnimGetInfo(old)->boneMapHandle);
  // The two infos share one bone map entry and each holds a reference, so freeing either leaves
  // the map valid for the other.
  EXPECT_EQ(ImmutablePool_GetRefCount(XAnimGetInfo(old)->boneMapHandle), 2u);
  EXPECT_EQ(XAnimGetInfo(old)->state.goalWeight, 0.0f);
  EXPECT_FLOAT_EQ(XAnimGetInfo(old)->state.goalTime, 0.3f);
  EXPECT_EQ(XAnimGetInfo(old)->state.currentAnimTime, 0.5f);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(tree, LEAF_A), 1.0f);

  // Blend time 0 resets in place.
  XAnimGetInfo(copy)->state.currentAnimTime = 0.25f;
  // Nothing fades with a blend time of 0, so no second info is needed: the index stays and the
  // time goes back to 0.
  XAnimSetGoalWeight(&obj, LEAF_A, 1.0f, 0.0f, 1.0f, 0, 0, true);
  EXPECT_EQ(XAnimGetInfoIndex(tree, LEAF_A), copy);
  EXPECT_EQ(XAnimGetTime(tree, LEAF_A), 0.0f);
}

TEST_F(XAnimTreeTest, UpToANonAncestorRaisesEveryAncestorAndAnswersOne) {
  // SYNC is not above leaf 10, so the walk up never meets it and runs through BLEND to the root.
  // The result reports this, but the weights have been changed all the same: it does not mean that
  // nothing happened.
  EXPECT_EQ(XAnimSetGoalWeightUpTo(&obj, LEAF_G, SYNC, 1.0f, 0.2f, 1.0f, 0, false), XANIM_RESULT_NOT_ANCESTOR);
  EXPECT_EQ(XAnimGetGoalWeight(tree, BLEND), 1.0f);
  EXPECT_EQ(XAnimGetGoalWeight(tree, ROOT), 1.0f);
  EXPECT_EQ(XAnimSetGoalWeightUpTo(&obj, LEAF_G, BLEND, 1.0f, 0.2f, 1.0f, 0, false), XANIM_RESULT_OK);
}

TEST_F(XAnimTreeTest, ClearSiblingsParentsNotifyLeafAndFinished) {
  XAnimSetGoalWeight(&obj, LEAF_A, 0.5f, 0.0f, 1.0f, 0, 0, false);
  XAnimSetGoalWeight(&obj, LEAF_A + 1, 0.25f, 0.0f, 1.0f, 0, 0, false);
  // With a blend time of 0 the siblings lose their weight and their goal in the same call.
  XAnimSetGoalWeightClearSiblings(&obj, LEAF_A + 2, 1.0f, 0.0f, 1.0f, 0, false);
  EXPECT_EQ(XAnimGetWeight(tree, LEAF_A), 0.0f);
  EXPECT_EQ(XAnimGetGoalWeight(tree, LEAF_A + 1), 0.0f);
  EXPECT_EQ(XAnimGetWeight(tree, LEAF_A + 2), 1.0f);

  const ScrString note = ScrString_Intern("step", 0);
  EXPECT_EQ(XAnimSetGoalWeightAndParents(&obj, SYNC, 1.0f, 0.2f, 1.0f, note, 0, false),
            XANIM_RESULT_NO_NOTIFY_LEAF) << "no leaf of the group has a goal yet";
  // LOOP2 has the larger goal, the higher index and the earlier call, so the check below shows
  // that the notify follows the heaviest leaf, not the first child or the one set last.
  XAnimSetGoalWeight(&obj, LOOP2, 0.7f, 0.0f, 1.0f, 0, 0, false);
  XAnimSetGoalWeight(&obj, LOOP1, 0.3f, 0.0f, 1.0f, 0, 0, false);
  EXPECT_EQ(XAnimSetGoalWeight(&obj, SYNC, 1.0f, 0.2f, 1.0f, note, 0, false), XANIM_RESULT_OK);
  EXPECT_EQ(info(SYNC).notifyAnim, LOOP2);
  ScrString_RemoveRefToString(note);

  EXPECT_TRUE(XAnimIsFinished(tree, LEAF_A + 5)) << "no info";
  XAnimInfo& a = info(LEAF_A + 2);
  a.state.oldTime = 0.2f;
  a.state.currentAnimTime = 0.4f;
  EXPECT_FALSE(XAnimIsFinished(tree, LEAF_A + 2));
  // The times stay as they were, so the changed answer comes from the cycle count alone.
  a.state.cycleCount = 1;
  EXPECT_TRUE(XAnimIsFinished(tree, LEAF_A + 2));
  // Clearing a node's goal also reaches the infos below it, here leaf 6 under the root.
  XAnimClearGoalWeight(tree, ROOT, 0.0f);
  EXPECT_EQ(XAnimGetWeight(tree, LEAF_A + 2), 0.0f);
}

// ======== maps, variants, copies ========

TEST_F(XAnimTreeTest, NameHashKeepsTheFirstModelsBoneAndMissingBonesMapTo253) {
  // Bones are numbered across the models in order: body takes 0 to 2, gun takes 3 and 4. The gun's
  // tag_origin repeats a name, and the hash keeps bone 0 for it.
  XModel* gun = b.model("gun", {"tag_origin", "spine_gun"});
  XModel* models[] = {body, gun};
  std::vector<XAnimModelNameSlot> hash(XANIM_NAME_HASH_SIZE);
  XAnimBuildModelNameHash(models, 2, hash.data());
  XAnim* a = ab.anim("aim", 30,
                     {{"tag_origin", XANIM_PART_NO_ROT, XANIM_PART_NO_TRANS},
                      {"spine_gun", XANIM_PART_NO_ROT, XANIM_PART_NO_TRANS},
                      {"tail", XANIM_PART_NO_ROT, XANIM_PART_NO_TRANS}});
  // The handle comes with a reference that belongs to the caller, which is why the test releases
  // it at the end.
  uint16_t handle = XAnimGetBoneMap(a, hash.data());
  const auto* map = static_cast<const uint8_t*>(ImmutablePool_GetEntry(handle));
  ASSERT_EQ(ImmutablePool_GetLength(handle), XANIM_BONE_MAP_HEADER + 3);
  // The map starts with 32 bytes of bone bits, then the number of parts, then one bone index for
  // each part in the animation's order.
  EXPECT_EQ(map[32], 3);
  EXPECT_EQ(map[33], 0) << "the first model's tag_origin";
  EXPECT_EQ(map[34], 4) << "the second tag_origin still took bone 3";
  EXPECT_EQ(map[35], DOBJ_BONE_ABSENT);
  uint32_t word0;
  // Copied out because the map is a plain byte array, which cannot be read through a uint32_t
  // pointer without breaking alignment and aliasing rules.
  std::memcpy(&word0, map, 4);
  // Bone n is bit n counted from the top of the word. Bones 0 and 4 give 0x88000000, and the
  // missing tail sets no bit.
  EXPECT_EQ(word0, 0x80000000u | (0x80000000u >> 4));
  ImmutablePool_Release(&handle);
}

TEST_F(XAnimTreeTest, SameModelsShareOneBoneMapWithACount) {
  DObj other{};
  DObjModelEntry entry{body, 0, 0};
  XAnimTree* second = XAnimCreateTree(table, XAnimBuilder::allocate);
  DObjCreate(&entry, 1, second, &other, 0);
  XAnimSetGoalWeight(&obj, LEAF_A, 1.0f, 0.0f, 1.0f, 0, 0, false);
  const uint16_t handle = info(LEAF_A).boneMapHandle;
  // Taken as a starting point, so the test depends on the change in the count and not on who else
  // holds the map.
  const uint32_t count = ImmutablePool_GetRefCount(handle);
  XAnimSetGoalWeight(&other, LEAF_A, 1.0f, 0.0f, 1.0f, 0, 0, false);
  EXPECT_EQ(XAnimGetInfo(XAnimGetInfoIndex(second, LEAF_A))->boneMapHandle, handle);
  EXPECT_EQ(ImmutablePool_GetRefCount(handle), count + 1);
  XAnimFreeTree(second, nullptr);
  EXPECT_EQ(ImmutablePool_GetRefCount(handle), count);
}

TEST_F(XAnimTreeTest, VariantPicksFollowTheirWeights) {
  XAnim* first = ab.anim("idle", 30);
  ab.variants(first, {1, 1, 2});
  for (int32_t t = 0; t < 2000; t += 7) {
    levelTime = t;
    // The low 16 bits are scaled by the total weight, 1 + 1 + 2 = 4, which gives r from 0 to 3. At
    // t = 0 they are 40643, and 40643 * 4 >> 16 is 2. One value each goes to variants 0 and 1, two
    // go to variant 2. The arithmetic is unsigned so that the subtraction wraps.
    const uint32_t r = ((uint32_t(t) * 17405u - 24893u) & 0xFFFF) * 4 >> 16;
    const uint8_t expected = r == 0 ? 0 : r == 1 ? 1 : 2;
    ASSERT_EQ(XAnimPickVariant(first), expected) << "r " << r;
  }
  EXPECT_EQ(XAnimGetVariant(first, 2)->variantWeight, 2);
}

TEST_F(XAnimTreeTest, RepickOnlyAfterAWrap) {
  XAnim* first = ab.anim("cycle", 30, bones(), XANIM_FLAG_LOOPING);
  const std::vector<XAnim*> chain = ab.variants(first, {1, 1, 2});
  XAnimSetLeafParts(table, LEAF_A, first);
  // A time that picks variant 0; time 0 picks 2 (r = (-24893 mod 65536) * 4 >> 16).
  int32_t t = 1;
  while ((((uint32_t(t) * 17405u - 24893u) & 0xFFFF) * 4 >> 16) != 0) ++t;
  levelTime = t;
  // A variant of -1 leaves the choice to the pick at the current level time, where the other tests
  // pass a fixed 0.
  const uint32_t index = XAnimCreateInfo(&obj, LEAF_A, -1, false);
  XAnimInfo* in = XAnimGetInfo(index);
  EXPECT_EQ(in->state.variant, 0);
  EXPECT_EQ(in->u.parts, first);
  // At this time a pick would give variant 2, so a variant that stays 0 proves that no pick was
  // made.
  levelTime = 0;
  XAnimRepickVariant(&obj, index, in);
  EXPECT_EQ(in->state.variant, 0) << "no wrap, no pick";
  // A cycle count above 0 is the sign of a wrap that the repick looks for.
  in->state.cycleCount = 1;
  XAnimRepickVariant(&obj, index, in);
  EXPECT_EQ(in->state.variant, 2);
  // The info must change its animation along with the variant number, and still hold a bone map
  // afterwards.
  EXPECT_EQ(in->u.parts, chain[2]);
  EXPECT_NE(in->boneMapHandle, 0);
}

TEST_F(XAnimTreeTest, CloneIntoReusesMatchingInfosAndReplacesTheRest) {
  XAnimTree* target = XAnimCreateTree(table, XAnimBuilder::allocate);
  DObj other{};
  DObjModelEntry entry{body, 0, 0};
  DObjCreate(&entry, 1, target, &other, 0);
  // The target starts with anims 7 and 9, the source has 7 and 8. Cloning keeps the record of 7
  // and overwrites its state, adds 8 and frees 9.
  XAnimSetGoalWeight(&other, LEAF_A + 3, 1.0f, 0.0f, 1.0f, 0, 0, false);
  XAnimSetGoalWeight(&other, LEAF_A + 5, 1.0f, 0.0f, 1.0f, 0, 0, false);
  const uint32_t kept = XAnimGetInfoIndex(target, LEAF_A + 3);
  XAnimSetGoalWeight(&obj, LEAF_A + 3, 0.5f, 0.0f, 1.0f, 0, 0, false);
  XAnimSetGoalWeight(&obj, LEAF_A + 4, 0.25f, 0.0f, 1.0f, 0, 0, false);
  XAnimCloneIntoTree(tree, target);
  EXPECT_EQ(children(target->infoRoot), (std::vector<uint32_t>{LEAF_A + 3, LEAF_A + 4}));
  EXPECT_EQ(XAnimGetInfoIndex(target, LEAF_A + 3), kept);
  EXPECT_EQ(XAnimGetWeight(target, LEAF_A + 3), 0.5f);
  EXPECT_EQ(XAnimGetWeight(target, LEAF_A + 4), 0.25f);

  // This tree is empty and belongs to no DObj, so the clone has to create every info from the
  // source tree alone.
  XAnimTree* copy = XAnimCreateTree(table, XAnimBuilder::allocate);
  XAnimCloneTree(tree, copy);
  EXPECT_EQ(children(copy->infoRoot), children(tree->infoRoot));
  XAnimFreeTree(target, nullptr);
  XAnimFreeTree(copy, nullptr);
}

// ======== save and load ========

class XAnimSaveTest : public XAnimTreeTest {
 protected:
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16);
  MemFile file{};

  // The size of the finished save. It is kept outside the file object because that same object is
  // set up again for reading, and it limits reads to what was really written.
  uint64_t written = 0;

  void beginWrite() { MemFile_InitForWriting(&file, buffer.size(), buffer.data(), true, false); }
  void endWrite() {
    // The last segment has to be closed before the size is taken, since the size is what openRead
    // later relies on.
    MemFile_StartSegment(&file, -1);
    written = file.size;
  }
  // Can be called again on the same buffer, which lets a test check the bytes by hand and then
  // load them from the start.
  void openRead() { MemFile_InitForReading(&file, written, buffer.data(), false); }
  void beginRead() {
    endWrite();
    openRead();
  }
  // Ends a read that went through. After a load that raised an error the tests call MemFile_Reset
  // instead.
  void endRead() { MemFile_MoveToSegment(&file, -1); }
  template <typename T>
  T read() {
    T v{};
    MemFile_ReadData(&file, sizeof(T), &v);
    return v;
  }
  // A tree of the same table on the same models, for loading into.
  XAnimTree* fresh(DObj* into) {
    XAnimTree* t = XAnimCreateTree(table, XAnimBuilder::allocate);
    DObjModelEntry entry{body, 0, 0};
    DObjCreate(&entry, 1, t, into, 0);
    return t;
  }
};

TEST_F(XAnimSaveTest, ARootOnlyTreeIsOneRecordAndTheTerminator) {
  XAnimEnsureInfo(&obj, ROOT);
  info(ROOT).state.currentAnimTime = 0.25f;
  beginWrite();
  XAnimSaveTree(&obj, &file);
  beginRead();
  // A record is written in this order: anim index, variant, notetrack cursor, two more 16-bit
  // values, the notify name and the raw playback state. Reading with other types or in another
  // order would shift everything after it.
  EXPECT_EQ(read<uint16_t>(), ROOT);
  EXPECT_EQ(read<uint8_t>(), 0);
  EXPECT_EQ(read<int16_t>(), -1);
  EXPECT_EQ(read<uint16_t>(), 0);
  EXPECT_EQ(read<uint16_t>(), 0);
  // An info without a notify name reads back as a null string, not an empty one.
  EXPECT_EQ(MemFile_ReadString(&file), nullptr);
  XAnimPlayback block;
  MemFile_ReadData(&file, sizeof(block), &block);
  EXPECT_EQ(std::memcmp(&block, &info(ROOT).state, sizeof(block)), 0);
  // The terminator sits where the next record's anim index would be, so its value can never be
  // used as an index.
  EXPECT_EQ(read<uint16_t>(), XANIM_SAVE_END);
  endRead();

  DObj other{};
  XAnimTree* t = fresh(&other);
  openRead();
  XAnimLoadTree(&other, &file);
  endRead();
  ASSERT_NE(t->infoRoot, 0);
  EXPECT_EQ(XAnimGetTime(t, ROOT), 0.25f);
  EXPECT_EQ(XAnimGetWeight(t, ROOT), 1.0f);
  XAnimFreeTree(t, nullptr);
}

TEST_F(XAnimSaveTest, ARestartedPairComesBackInOrderWithItsNotify) {
  const ScrString note = ScrString_Intern("footstep", 0);
  XAnimSetGoalWeight(&obj, LEAF_A, 1.0f, 0.0f, 1.0f, note, 7, false);
  info(LEAF_A).state.currentAnimTime = 0.5f;
  // Restarting with a blend time forks the info, so the tree now holds two records for this anim.
  // The next line reaches the new one, which gives the pair different times, 0.1 and 0.5, to tell
  // them apart by.
  XAnimSetGoalWeight(&obj, LEAF_A, 1.0f, 0.3f, 1.0f, note, 7, true);
  info(LEAF_A).state.currentAnimTime = 0.1f;
  // The infos hold their own reference to the string, so the name is still there to be saved after
  // the test lets go.
  ScrString_RemoveRefToString(note);
  beginWrite();
  XAnimSaveTree(&obj, &file);
  endWrite();

  DObj other{};
  XAnimTree* t = fresh(&other);
  openRead();
  XAnimLoadTree(&other, &file);
  endRead();
  // Both records have the same anim index, so the loader has to keep their saved order. If the
  // fading copy came first, lookups would find it instead of the playing one.
  const uint32_t first = XAnimGetInfoIndex(t, LEAF_A);
  ASSERT_NE(first, 0u);
  const uint32_t second = XAnimGetInfo(first)->next;
  ASSERT_NE(second, 0u);
  EXPECT_EQ(XAnimGetInfo(second)->animIndex, LEAF_A);
  EXPECT_EQ(XAnimGetInfo(first)->state.currentAnimTime, 0.1f);
  EXPECT_EQ(XAnimGetInfo(second)->state.currentAnimTime, 0.5f);
  EXPECT_STREQ(ScrString_GetText(XAnimGetInfo(first)->notifyName), "footstep") << "the restarted copy plays the notify";
  EXPECT_EQ(XAnimGetInfo(second)->notifyName, 0u) << "the fading copy released it";
  EXPECT_EQ(XAnimGetInfo(first)->notifyId, 7);
  XAnimFreeTree(t, nullptr);
}

TEST_F(XAnimSaveTest, ADObjWithoutATreeWritesAndReadsNothing) {
  DObj bare{};
  DObjModelEntry entry{body, 0, 0};
  DObjCreate(&entry, 1, nullptr, &bare, 0);
  beginWrite();
  // Marks around the tree's place in the file. A single byte written by the save or consumed by
  // the load would make the second mark read wrong.
  const uint32_t marks[2] = {0x11223344, 0x55667788};
  MemFile_WriteData(&file, 4, &marks[0]);
  XAnimSaveTree(&bare, &file);
  MemFile_WriteData(&file, 4, &marks[1]);
  beginRead();
  EXPECT_EQ(read<uint32_t>(), marks[0]);
  XAnimLoadTree(&bare, &file);
  EXPECT_EQ(read<uint32_t>(), marks[1]);
  endRead();
}

// The load trusts nothing of the save it reads.
TEST_F(XAnimSaveTest, RecordsOutsideTheTableAreACorruptFile) {
  XAnim* first = ab.anim("pick", 30, bones());
  // Two weights make variants 0 and 1, so 2 in the last case is the first variant that does not
  // exist. Likewise 15 is the first index past the table.
  ab.variants(first, {1, 1});
  XAnimSetLeafParts(table, LEAF_A, first);
  struct Case {
    uint16_t anim;
    uint8_t variant;
  };
  for (const Case c : {Case{15, 0}, Case{0xFFFE, 0}, Case{uint16_t(LEAF_A), 2}}) {
    SCOPED_TRACE(c.anim);
    beginWrite();
    MemFile_WriteData(&file, 2, &c.anim);
    MemFile_WriteData(&file, 1, &c.variant);
    endWrite();
    DObj other{};
    XAnimTree* t = fresh(&other);
    openRead();
    std::string text;
    EXPECT_EQ(ExpectComError([&] { XAnimLoadTree(&other, &file); }, &text), ERR_DROP);
    EXPECT_EQ(text, "Trying to read corrupted file");
    // The error leaves the load in the middle of the file, so the file is reset here before the
    // next case writes to it.
    MemFile_Reset();
    XAnimFreeTree(t, nullptr);
  }
}

TEST_F(XAnimSaveTest, ARecordCutShortLeavesAFreshInfo) {
  beginWrite();
  const uint16_t anim = LEAF_A;
  const uint8_t variant = 0;
  const int16_t cursor = 125;
  MemFile_WriteData(&file, 2, &anim);
  MemFile_WriteData(&file, 1, &variant);
  // The file ends after the cursor, so the load has the start of a record but none of its playback
  // state.
  MemFile_WriteData(&file, 2, &cursor);
  endWrite();
  DObj other{};
  XAnimTree* t = fresh(&other);
  openRead();
  std::string text;
  EXPECT_EQ(ExpectComError([&] { XAnimLoadTree(&other, &file); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Trying to read corrupted file");
  MemFile_Reset();
  const uint32_t index = XAnimGetInfoIndex(t, LEAF_A);
  ASSERT_NE(index, 0u);
  // The info was created before the read failed, but the cursor of 125 from the save must not have
  // reached it. It keeps the values of a new info, so the tree can still be used and freed.
  EXPECT_EQ(XAnimGetInfo(index)->notetrackCursor, -1);
  EXPECT_EQ(XAnimGetInfo(index)->state.weight, 0.0f);
  XAnimFreeTree(t, nullptr);
}

TEST_F(XAnimSaveTest, ANotetrackCursorOutOfRangeIsSearchedAgain) {
  XAnim* a = ab.anim("steps", 30, bones());
  ab.notetracks(a, {{"l", 0.25f}, {"r", 0.75f}});
  XAnimSetLeafParts(table, LEAF_A, a);
  XAnimSetGoalWeight(&obj, LEAF_A, 1.0f, 0.0f, 1.0f, 0, 0, false);
  // Covers both ends of the valid range, the values just outside it, and 300, which does not fit
  // in a byte.
  for (const int16_t cursor : {int16_t(-1), int16_t(0), int16_t(2), int16_t(3), int16_t(-2), int16_t(300)}) {
    SCOPED_TRACE(cursor);
    info(LEAF_A).notetrackCursor = cursor;
    beginWrite();
    XAnimSaveTree(&obj, &file);
    endWrite();
    DObj other{};
    XAnimTree* t = fresh(&other);
    openRead();
    XAnimLoadTree(&other, &file);
    endRead();
    // With two notetracks a cursor from 0 to 2 is kept, 2 being past the last one, and -1 means
    // not yet searched. Thus 3, -2 and 300 all load as -1.
    const int16_t expected = cursor >= -1 && cursor <= 2 ? cursor : -1;
    EXPECT_EQ(XAnimGetInfo(XAnimGetInfoIndex(t, LEAF_A))->notetrackCursor, expected);
    XAnimFreeTree(t, nullptr);
  }
}

}  // namespace
