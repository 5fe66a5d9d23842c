// Anim trees built from writer-made zones: dropping, numbering, the void
// placeholders, complete and additive blocks, duplicate names, transitions,
// the tree limit, the grammar's errors and the values scripts get.
#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "anim/xanim.h"
#include "scr_animtree_fixture.h"

namespace {

// The text never names the root; the tests reach it as "root", the parent of walk, run, idle and
// unused here.
constexpr const char* HUMAN = R"(// a tree of a few animations
walk
run
idle : loopsync
{
  stand
  crouch
}
unused
)";

// A reference with an empty tree name stays in the tree named last, so all four belong to "human".
// idle is not referenced itself but is kept because stand hangs below it, while its other child
// crouch goes.
TEST_F(ScrAnimTree, NamedAnimationsAreNumberedUnreferencedOnesDroppedAndLeavesBound) {
  void* walkAsset = addAnimAsset("walk");
  for (const char* a : {"run", "crouch", "unused"}) addAnimAsset(a);
  addAnimAsset("stand", XANIM_FLAG_LOOPING);  // idle plays its animations in step: they loop
  // An ASSERT inside build only returns from build, so the wrapper is what ends this test before
  // it reads a tree that was not built.
  ASSERT_NO_FATAL_FAILURE(build({{"human", "walk"}, {"", "run"}, {"", "stand"}, {"", "root"}}, {{"human", HUMAN}}));
  const XAnims* s = set();
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "human");
  EXPECT_EQ(s->size, 5u) << "root, walk, run, idle and stand";
  EXPECT_EQ(node("unused"), -1);
  EXPECT_EQ(node("crouch"), -1);
  EXPECT_EQ(parentOf("stand"), "idle");
  EXPECT_EQ(parentOf("walk"), "root");
  EXPECT_EQ(s->entries[node("idle")].u.animParent.flags, XANIM_NODE_LOOPSYNC | XANIM_NODE_SYNC_ROOT);
  EXPECT_NE(s->entries[node("idle")].numChildren, 0);
  // The leaf holds the very header that addAnimAsset returned, not a copy of it.
  EXPECT_EQ(s->entries[node("walk")].u.parts, walkAsset);
  // Every value names its node in tree 1; "root" is node 0.
  const std::vector<const char*> names = {"walk", "run", "stand", "root"};
  for (size_t i = 0; i < names.size(); ++i) {
    const uint32_t v = value(i);
    // A value carries the tree's index in its high 16 bits and the node's in the low 16, so "root"
    // of tree 1 is 0x10000.
    EXPECT_EQ(v >> 16, 1u) << names[i];
    EXPECT_STREQ(Scr_GetAnimName(v), names[i]);
  }
  EXPECT_EQ(value(3) & 0xFFFF, 0u);
  EXPECT_EQ(Scr_FindAnimTree("human"), s);
  EXPECT_EQ(Scr_FindAnimTreeIndex(s, SCR_ANIM_USER_SCRIPT), 1u);
  EXPECT_EQ(Scr_GetAnimTreeCount(), 1u);
}

struct Placeholder {
  const char* name;
  const char* text;
  // The (tree, animation) pairs handed to build; they decide which names of the text survive.
  std::vector<std::pair<std::string, std::string>> refs;
  const char* placeholder;
  const char* parent;
};

class ScrAnimPlaceholder : public ScrAnimTree, public ::testing::WithParamInterface<Placeholder> {};

TEST_P(ScrAnimPlaceholder, ALevelLeftEmptyKeepsOneVoidAnimation) {
  ASSERT_NO_FATAL_FAILURE(build(GetParam().refs, {{"t", GetParam().text}}));
  EXPECT_EQ(parentOf(GetParam().placeholder), GetParam().parent);
  const XAnims* s = set();
  EXPECT_EQ(s->entries[node(GetParam().placeholder)].u.parts, DB_FindAssetHeader(ASSET_TYPE_XANIM, GetParam().placeholder, false).data);
}

// In each case the block or root is referenced but none of its animations are, which empties the
// level. a and b get no assets, since they are dropped. A loopsync block takes the looping
// placeholder, as what it plays in step has to loop.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrAnimPlaceholder,
    ::testing::Values(Placeholder{"NothingReferenced", "a\nb\n", {{"t", "root"}}, "void", "root"},
                      Placeholder{"LoopsyncBlock", "cycle : loopsync\n{\n  a\n  b\n}\n", {{"t", "cycle"}}, "void_loop",
                                  "cycle"},
                      Placeholder{"PlainBlock", "group\n{\n  a\n}\n", {{"t", "group"}}, "void", "group"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both blocks are marked complete, but only group is referenced by name. Its b and c therefore
// stay beside a, whereas other is kept merely as the parent of d and loses e.
TEST_F(ScrAnimTree, ACompleteBlockKeepsEveryAnimationAndAnUnreferencedOneDoesNot) {
  for (const char* a : {"a", "b", "c", "d", "e"}) addAnimAsset(a);
  ASSERT_NO_FATAL_FAILURE(build({{"t", "group"}, {"", "a"}, {"", "d"}},
                                {{"t", "group : complete\n{\n  a\n  b\n  c\n}\nother : complete\n{\n  d\n  e\n}\n"}}));
  EXPECT_EQ(parentOf("b"), "group");
  EXPECT_EQ(parentOf("c"), "group");
  EXPECT_EQ(parentOf("d"), "other");
  EXPECT_EQ(node("e"), -1) << "the block itself is not referenced, so complete does not apply";
  Scr_ShutdownLoadedScripts();

  Scr_SetKeepAllAnims(true);
  // build appends its handles and value() counts from the front, so handles left from the first
  // build would shift every index.
  handles_.clear();
  unloadZones();
  // No block is complete and only a is referenced, so b and c can survive only through the
  // keep-all setting.
  ASSERT_NO_FATAL_FAILURE(build({{"t", "a"}}, {{"t", "a\nb\nc\n"}}));
  EXPECT_NE(node("b"), -1) << "keep-all keeps unreferenced animations";
  EXPECT_NE(node("c"), -1);
}

// add comes first in the text yet last in its level. With the root at 0, b and plain share 1 and
// 2, add gets 3, and the children a and c follow at 4 and 5.
TEST_F(ScrAnimTree, AdditiveBlocksAreNumberedAfterTheirSiblings) {
  for (const char* a : {"a", "b", "c"}) addAnimAsset(a);
  ASSERT_NO_FATAL_FAILURE(build({{"t", "add"}, {"", "a"}, {"", "b"}, {"", "c"}, {"", "plain"}},
                                {{"t", "add : additive\n{\n  a\n}\nb\nplain\n{\n  c\n}\n"}}));
  EXPECT_GT(node("add"), node("b"));
  EXPECT_GT(node("add"), node("plain"));
  EXPECT_EQ(set()->entries[node("add")].u.animParent.flags, XANIM_NODE_ADDITIVE);
  // Children come after every index their parent's level handed out.
  EXPECT_GT(node("c"), node("add"));
  EXPECT_GT(node("a"), node("add"));
}

// A reference names only a tree and an animation, never a block, so with a under both x and y it
// could not tell which node is meant.
TEST_F(ScrAnimTree, AReferencedNameInTwoBlocksIsTheDuplicateError) {
  addAnimAsset("a");
  // The expected error leaves build before its closing Scr_FreeAnimTrees and Scr_EndLoadScripts
  // calls, so the leak check is turned off.
  checkLeaks_ = false;
  const std::string error = errorOf([&] { build({{"t", "x"}, {"", "y"}, {"", "a"}}, {{"t", "x\n{\n a\n}\ny\n{\n a\n}\n"}}); });
  EXPECT_EQ(error, "duplicate animation 'a' in 'animtrees/t.atr'");
}

TEST_F(ScrAnimTree, ReferencesToAnimationsTheTreeLacksAreFatalWhenTheProgramHoldsThem) {
  checkLeaks_ = false;
  addAnimAsset("a");
  EXPECT_EQ(errorOf([&] { build({{"t", "a"}, {"", "nope"}}, {{"t", "a\n"}}); }),
            "fatal: animation 'nope' not defined in anim tree 't'");
}

// The script has no animation operands here; both references come from Scr_AnimLinkByName. The
// same kind of missing name that is fatal for a script reference gives a message without the
// "fatal: " prefix.
TEST_F(ScrAnimTree, GameCodeReferencesOutsideTheProgramAreRecoverable) {
  addAnimAsset("a");
  checkLeaks_ = false;
  loadScripts("file s\nfunc f\n ReturnNothing\n", [](FFZone& z) { z.addRawFile("animtrees/g.atr", "a\n"); });
  Scr_BeginLoadScripts();
  // All bits set is a start value that differs from a resolved animation, so the later check shows
  // that the record was written.
  uint64_t record[2] = {~0ull, ~0ull};
  Scr_AnimLinkByName("g", "a", &record[0], SCR_ANIM_USER_GAME);
  Scr_AnimLinkByName("g", "b", &record[1], SCR_ANIM_USER_GAME);
  EXPECT_EQ(errorOf([] { Scr_LoadAnimTrees(ScrTest_AnimAlloc, SCR_ANIM_USER_GAME); }),
            "animation 'b' not defined in anim tree 'g'");
  // a is resolved even though b fails in the same load: the low 32 bits become 0x10001.
  EXPECT_EQ(uint32_t(record[0]), (1u << 16) | 1u) << "a is node 1 of the game user's tree 1";
  Scr_ShutdownLoadedScripts();
}

TEST_F(ScrAnimTree, AMissingTreeTextIsTheUnknownTreeError) {
  checkLeaks_ = false;
  EXPECT_EQ(errorOf([&] { build({{"absent", "a"}}, {}); }), "unknown anim tree 'absent'");
}

// Neither tree has a text in the zone and Scr_LoadAnimTrees is not called, so the index is settled
// while the script loads, in the order the trees are first named.
TEST_F(ScrAnimTree, TheTreeIndexOperandTakesTheTreesIndex) {
  loadScripts(R"(
file s
func first
  CheckArgumentCount
  PushAnimTreeIndex "one"
  ReturnValue
func second
  CheckArgumentCount
  PushAnimTreeIndex "two"
  PushAnimTreeIndex ""
  ReturnValue
)");
  Scr_BeginLoadScripts();
  ASSERT_NE(Scr_LoadScript("s"), 0u);
  const uint32_t first = handle("s", "first");
  const uint32_t second = handle("s", "second");
  Scr_EndLoadScripts();
  EXPECT_EQ(run(first), "int 1");
  EXPECT_EQ(run(second), "int 2") << "an empty name keeps the current tree";
}

TEST_F(ScrAnimTree, A128thTreeIsRefusedWithTheRecoverableError) {
  checkLeaks_ = false;
  Scr_BeginLoadScripts();
  uint32_t index = 0;
  // Indices start at 1, so the last tree that fits has the index SCR_MAX_ANIM_TREES itself, 127.
  for (uint32_t i = 1; i <= SCR_MAX_ANIM_TREES; ++i) {
    Scr_UsingTree(("tree" + std::to_string(i)).c_str(), &index, SCR_ANIM_USER_SCRIPT);
    ASSERT_EQ(index, i);
  }
  // The list is full at this point, so a known name has to be looked up before the limit is
  // applied.
  Scr_UsingTree("tree5", &index, SCR_ANIM_USER_SCRIPT);
  EXPECT_EQ(index, 5u) << "a known tree keeps its index";
  EXPECT_EQ(errorOf([&] { Scr_UsingTree("one_more", &index, SCR_ANIM_USER_SCRIPT); }),
            "too many anim trees (127) adding 'one_more'");
  Scr_UsingTree("other_user", &index, SCR_ANIM_USER_GAME);
  EXPECT_EQ(index, 1u) << "each user has its own list";
  Scr_ShutdownLoadedScripts();
}

struct GrammarError {
  const char* name;
  const char* text;
  // The message without its "fatal: " prefix and without the " (anim tree" part that may follow.
  const char* error;
};

class ScrAnimGrammar : public ScrAnimTree, public ::testing::WithParamInterface<GrammarError> {};

TEST_P(ScrAnimGrammar, IsAFatalLinkError) {
  checkLeaks_ = false;
  const std::string error = errorOf([&] { build({{"t", "a"}}, {{"t", GetParam().text}}); });
  // Cuts the message at " (anim tree"; if that part is absent, find gives npos and substr keeps
  // the whole text.
  EXPECT_EQ(error.substr(0, error.find(" (anim tree")), std::string("fatal: ") + GetParam().error) << error;
}

// The grammar goes by lines: a name, '{' or '}' ends its line, and only a colon with properties
// may follow a name. Properties need a block after them, and a block needs a name before it.
INSTANTIATE_TEST_SUITE_P(
    Errors, ScrAnimGrammar,
    ::testing::Values(GrammarError{"SameNameTwice", "a\na\n", "duplicate animation"},
                      GrammarError{"Alias", "a b\n", "FIXME: aliases not yet implemented"},
                      GrammarError{"NotAColon", "a =\n", "bad token"},
                      GrammarError{"NoIdentifier", "a-b\n", "bad token"},
                      GrammarError{"UnknownProperty", "a : fast\n{\n b\n}\n", "unknown anim property"},
                      GrammarError{"PropertiesOnALeaf", "a : loopsync\nb\n",
                                   "properties cannot be applied to primitive animations"},
                      GrammarError{"TokenAfterOpen", "a\n{ b\n}\n", "token not allowed after '{'"},
                      GrammarError{"TokenAfterClose", "a\n{\n b\n} c\n", "token not allowed after '}'"},
                      GrammarError{"BlockWithoutAnimation", "{\n a\n}\n", "no animation specified for this block"},
                      GrammarError{"OpenAtTheEnd", "a\n{\n b\n", "unexpected end of file"},
                      GrammarError{"NestedTooDeeply", [] {
                                     // The string is static because the returned pointer must
                                     // outlive the lambda. It is appended to, so a second call
                                     // would double the text.
                                     static std::string text;
                                     // No block is ever closed, so the depth error has to come
                                     // before the end of the text, which would give "unexpected
                                     // end of file" instead.
                                     for (int i = 0; i < 100; ++i) text += "b" + std::to_string(i) + "\n{\n";
                                     return text.c_str();
                                   }(),
                                   "blocks nested too deeply"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- transitions ----

TEST_F(ScrAnimTree, TransitionTablesBecomeRecordsChainedPerSourceAndAncestor) {
  for (const char* a : {"walk", "run", "sprint"}) addAnimAsset(a);
  // Six rows follow the header, one record each, even for those that end up ignored. The mixed
  // case in the header and the padded "  RUN" show that names match without regard to case or
  // leading spaces.
  const std::vector<std::vector<std::string>> rows = {
      {"FROM", "To", "start", "delay", "duration", "rate", "blendInType", "ignore"},
      {"walk", "run", "31", "15", "30", "2", "Hold", ""},
      {"  RUN", "walk", "50%", "", "", "", "", ""},
      {"walk", "missing", "", "", "", "", "", ""},
      {"move", "walk", "%", "", "", "", "", ""},
      {"walk", "run", "", "", "", "", "", "x"},
      {"walk", "sprint", "0", "", "", "", "h", ""},
  };
  ASSERT_NO_FATAL_FAILURE(build({{"t", "walk"}, {"", "run"}, {"", "sprint"}, {"", "move"}},
                                {{"t", "move\n{\n  walk\n  run\n}\nsprint\n"}}, {{"t", rows}}));
  const XAnims* s = set();
  ASSERT_EQ(s->transitionCount, 6u);
  const uint32_t walk = uint32_t(node("walk")), run = uint32_t(node("run")), move = uint32_t(node("move")),
                 sprint = uint32_t(node("sprint"));
  // Ignored records go last; the others by source.
  uint32_t valid = 0;
  for (uint32_t i = 0; i < s->transitionCount; ++i) {
    const ScrAnimTransition& r = s->transitions[i];
    if (r.flags & SCR_ANIM_TRANSITION_IGNORED) {
      EXPECT_EQ(r.next, -1);
      continue;
    }
    // valid only advances on records that are not ignored, so one ignored record ahead of a valid
    // one makes the two counts differ.
    EXPECT_EQ(i, valid++) << "valid records come first";
    if (i > 0) {
      EXPECT_LE(s->transitions[i - 1].from & 0xFFFF, r.from & 0xFFFF);
    }
  }
  EXPECT_EQ(valid, 4u) << "the missing name and the ignore cell leave four";
  // Ignored records must be skipped, as the row with the "x" has the same ends as the first walk
  // to run row.
  auto find = [&](uint32_t from, uint32_t to) -> const ScrAnimTransition* {
    for (uint32_t i = 0; i < s->transitionCount; ++i)
      if (!(s->transitions[i].flags & SCR_ANIM_TRANSITION_IGNORED) && (s->transitions[i].from & 0xFFFF) == from &&
          (s->transitions[i].to & 0xFFFF) == to)
        return &s->transitions[i];
    return nullptr;
  };
  const ScrAnimTransition* walkRun = find(walk, run);
  ASSERT_NE(walkRun, nullptr);
  EXPECT_EQ(walkRun->flags, SCR_ANIM_TRANSITION_START | SCR_ANIM_TRANSITION_DELAY | SCR_ANIM_TRANSITION_DURATION |
                                SCR_ANIM_TRANSITION_RATE | SCR_ANIM_TRANSITION_HOLD);
  // Start frames count from 1, so (31 - 1) / 30 is 1 second. Delay and duration are plain frame
  // counts: 15 / 30 is 0.5 and 30 / 30 is 1.
  EXPECT_FLOAT_EQ(walkRun->start, 1.0f) << "frame 31 at 30 frames per second";
  EXPECT_FLOAT_EQ(walkRun->delay, 0.5f);
  EXPECT_FLOAT_EQ(walkRun->duration, 1.0f);
  EXPECT_FLOAT_EQ(walkRun->rate, 2.0f);
  const ScrAnimTransition* runWalk = find(run, walk);
  ASSERT_NE(runWalk, nullptr);
  // "50%" is stored as the fraction 0.5, while a bare "%" sets a different flag and leaves start
  // at 0.
  EXPECT_EQ(runWalk->flags, SCR_ANIM_TRANSITION_START | SCR_ANIM_TRANSITION_FRACTION);
  EXPECT_FLOAT_EQ(runWalk->start, 0.5f);
  const ScrAnimTransition* moveWalk = find(move, walk);
  ASSERT_NE(moveWalk, nullptr);
  EXPECT_EQ(moveWalk->flags, SCR_ANIM_TRANSITION_START | SCR_ANIM_TRANSITION_PERCENT);
  EXPECT_EQ(moveWalk->start, 0.0f);
  const ScrAnimTransition* walkSprint = find(walk, sprint);
  ASSERT_NE(walkSprint, nullptr);
  // A single "h" is enough for hold. Start frame 0 gives 0 rather than the -1/30 that counting
  // from 1 would yield.
  EXPECT_EQ(walkSprint->flags, SCR_ANIM_TRANSITION_START | SCR_ANIM_TRANSITION_HOLD);
  EXPECT_EQ(walkSprint->start, 0.0f);

  // Following a node's candidates visits all of its own records, then its
  // nearest ancestor's: walk's two, then move's one.
  auto candidates = [&](uint32_t n) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // The cap of 16 ends the walk if the chain loops, so a bad link fails the size checks instead
    // of hanging the test.
    for (int32_t i = s->entries[n].firstTransition; i >= 0 && out.size() < 16; i = s->transitions[i].next)
      out.emplace_back(uint32_t(s->transitions[i].from & 0xFFFF), uint32_t(s->transitions[i].to & 0xFFFF));
    return out;
  };
  const auto walkList = candidates(walk);
  ASSERT_EQ(walkList.size(), 3u);
  // Only the third place is checked, since the order of walk's own two records is left open. The
  // chains of walk and run end in the same move record, which exists once in the table.
  EXPECT_EQ(walkList[2], std::make_pair(move, walk));
  EXPECT_EQ(candidates(run), (std::vector<std::pair<uint32_t, uint32_t>>{{run, walk}, {move, walk}}));
  EXPECT_EQ(candidates(move), (std::vector<std::pair<uint32_t, uint32_t>>{{move, walk}}));
  EXPECT_TRUE(candidates(sprint).empty()) << "neither sprint nor the root has records";
}

// The single row is taken as the header, which leaves no records, and -1 marks a node without
// candidates.
TEST_F(ScrAnimTree, ATableOfOneRowHasNoTransitions) {
  addAnimAsset("a");
  ASSERT_NO_FATAL_FAILURE(build({{"t", "a"}}, {{"t", "a\n"}}, {{"t", {{"from", "to"}}}}));
  EXPECT_EQ(set()->transitionCount, 0u);
  EXPECT_EQ(set()->entries[node("a")].firstTransition, -1);
}

}  // namespace
