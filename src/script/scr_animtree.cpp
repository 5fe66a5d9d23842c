// Anim trees for scripts: registration while linking, parsing the tree
// texts, numbering the nodes, binding leaves, the transition tables and the
// patching of the chained animation operands.
//
// Registry (a script array, alive from the beginning of a load to
// Scr_FreeAnimTrees): tree name -> array: [0] the referenced names (array:
// animation name -> code position of the first chained operand; each
// operand holds the address of the next, the last 0; a name whose chain
// was patched keeps a null position), [1] once built, the animation set.
// Parse tree (while one tree is built): a level is an array: animation
// name -> undefined (a leaf) or an array (a block, whose integer key 0 holds
// its property flags).
#include "script/scr_animtree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/hook_records.h"
#include "core/stringtable.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "database/db_rawfile.h"
#include "database/records/db_records.h"
#include "script/scr_anim_table.h"
#include "script/scr_load.h"
#include "script/scr_load_local.h"
#include "script/scr_memorytree.h"
#include "script/scr_variable.h"

namespace {
// Empty until an animation system installs its builders. createAnims is checked when a tree is
// built. The other three are called without a check, so a set that fills createAnims has to fill
// them too.
ScrAnimTreeHooks g_treeHooks;
}  // namespace

void Scr_SetAnimTreeHooks(const ScrAnimTreeHooks* hooks) { g_treeHooks = hooks ? *hooks : ScrAnimTreeHooks{}; }

namespace {
const HookRecordRegistration SCR_ANIM_TREE_HOOKS_RECORD{
    "ScrAnimTreeHooks", [] { return hookRecord(&g_treeHooks); },
    HOOK_MEMBERS(ScrAnimTreeHooks,
                 HOOK_NEEDED(createAnims),
                 HOOK_NEEDED(setNodeChildren),
                 HOOK_NEEDED(setLeafAnim),
                 HOOK_NEEDED(setupSync))};
}  // namespace

namespace {

// Memory type of the parse tree's names.
constexpr int32_t MT_TYPE_ANIM_TREE_NAME = 5;
constexpr uint32_t NO_NODE = 65535;
constexpr float FRAMES_PER_SECOND = 30.0f;
// Blocks nest at most this deep: the parse and the numbering recurse once
// per level, and a tree text is outside input.
constexpr uint32_t MAX_TREE_DEPTH = 64;

// The trees one user registered, in order of registration. Slots 1 to count are in use and slot 0
// stays empty, because a tree index of 0 means no tree. Each name holds a string reference, and a
// set stays null until its tree is built.
struct TreeUser {
  uint32_t count;
  ScrString names[SCR_MAX_ANIM_TREES + 1];
  XAnims* sets[SCR_MAX_ANIM_TREES + 1];
};

struct AnimTrees {
  TreeUser users[SCR_ANIM_TREE_USERS];
  uint32_t registry;
  // The tree that Scr_AnimLink chains operands to: its index and its array of referenced names.
  // The array belongs to the registry, so this pair has to be cleared whenever the registry goes.
  ScrCurrentAnimTree current;
  // While set, unreferenced animations stay in every tree parsed. Neither the start of a load nor
  // a shutdown resets it, only Scr_SetKeepAllAnims.
  bool keepAll;
};

AnimTrees g_trees;

ScrValue codePos(const void* p) {
  ScrValue v;
  v.u.raw = 0;
  v.u.codePosValue = static_cast<const char*>(p);
  v.type = VAR_CODEPOS;
  return v;
}

// Gives the array stored under a key. The answer is 0 when the parent is 0, the key is missing or
// the value is not an array, so lookups can be chained with one test at the end.
uint32_t findObject(uint32_t parent, ScrVariableName name) {
  if (parent == 0) return 0;
  const uint32_t v = Scr_FindVariable(parent, name);
  if (v == 0 || Scr_GetVariableType(parent, v) != VAR_POINTER) return 0;
  return Scr_GetVariableValueAddress(parent, v)->pointerValue;
}

// Operands lie in script code at any alignment, so the stored address is copied out bytewise
// rather than read through a typed pointer.
void* readPointer(const void* at) {
  void* p;
  std::memcpy(&p, at, sizeof(p));
  return p;
}

// Gives back the string reference of each registered name before the list is emptied. The sets are
// only forgotten here: their memory came from the caller's allocator.
void clearUsers() {
  for (TreeUser& u : g_trees.users) {
    for (uint32_t i = 1; i <= u.count; ++i)
      if (u.names[i]) ScrString_RemoveRefToString(u.names[i]);
    u = TreeUser{};
  }
}

void freeRegistry() {
  if (g_trees.registry) Scr_RemoveRefToObject(g_trees.registry);
  g_trees.registry = 0;
  g_trees.current = ScrCurrentAnimTree{0, 0};
}

// Chains the 8-byte operand in front of the name's chain.
void linkToTree(uint32_t names, void* operand, ScrString anim) {
  // The operand's own 8 bytes serve as the link, so no extra memory is needed. After A and then B
  // are linked, the name holds B, B holds A and A holds 0. An operand must therefore stay at its
  // address until patchReferences has overwritten it.
  const uint32_t v = Scr_GetVariable(names, anim);
  void* head = nullptr;
  if (Scr_GetVariableType(names, v) == VAR_CODEPOS)
    head = const_cast<char*>(Scr_GetVariableValueAddress(names, v)->codePosValue);
  std::memcpy(operand, &head, sizeof(head));
  Scr_SetVariableValue(names, v, codePos(operand));
}

// Separates animation names from the integer key 0 that holds a block's flags. Walks over a level
// need this test, or the flags would be taken for a child.
bool isNamedKey(ScrVariableName name) { return name < SCR_OBJECT_KEY_BASE; }

bool hasNamedChildren(uint32_t level) {
  for (uint32_t e = Scr_FindFirstChild(level); e != 0; e = Scr_FindNextSibling(level, e))
    if (isNamedKey(Scr_GetVariableName(level, e))) return true;
  return false;
}

// ---- parsing ----

class Parser {
 public:
  Parser(const char* text, const char* tree, uint32_t names) : text_(text), tree_(tree), names_(names) {}

  // The root level; whether the text declared any animation at all.
  bool parseRoot(uint32_t root) {
    parseLevel(root, true, false, false, false);
    return sawAnimation_;
  }

 private:
  // The line number comes from the parse session, so this may only be called while a ParseSession
  // is alive.
  [[noreturn]] void fatal(const char* what) {
    Sys_Error("\x1f%s (anim tree '%s', line %d)", what, tree_, Com_GetCurrentParseLine());
  }

  void parseLevel(uint32_t level, bool addPlaceholder, bool loop, bool keepAll, bool nested);
  uint32_t depth_ = 0;
  void openBlock(uint32_t level, ScrString name, bool dropped, uint32_t flags, bool keepAll);
  // The rest of the line after a token that must stand alone.
  void expectLineEnd(const char* what) {
    if (*Com_ParseOnLine(&text_)) fatal(what);
  }

  const char* text_;
  const char* tree_;
  uint32_t names_;
  bool sawAnimation_ = false;
};

uint32_t propertyFlag(const char* word) {
  // Flag 0 is the answer for an unknown word, so no property may be given the value 0.
  struct Property {
    const char* name;
    uint32_t flag;
  };
  static constexpr Property PROPERTIES[] = {{"loopsync", XANIM_NODE_LOOPSYNC},
                                            {"nonloopsync", XANIM_NODE_NONLOOPSYNC},
                                            {"complete", XANIM_NODE_COMPLETE},
                                            {"additive", XANIM_NODE_ADDITIVE}};
  for (const Property& p : PROPERTIES)
    if (std::strcmp(word, p.name) == 0) return p.flag;
  return 0;
}

void Parser::openBlock(uint32_t level, ScrString name, bool dropped, uint32_t flags, bool keepAll) {
  // The first block opens at depth 0, so 64 nested blocks are accepted and the 65th is an error.
  if (depth_ == MAX_TREE_DEPTH) fatal("blocks nested too deeply");
  const uint32_t v = Scr_FindVariable(level, name);
  const uint32_t child = Scr_GetArrayInVariable(level, v);
  ++depth_;
  // A referenced block asks for a placeholder, so it survives even when all its leaves are
  // dropped. An unreferenced one does not, and is removed below if nothing in it was kept. The
  // complete property counts only on a block that is itself kept, and then reaches every level
  // beneath it.
  parseLevel(child, !dropped, (flags & XANIM_NODE_LOOPSYNC) != 0,
             keepAll || (!dropped && (flags & XANIM_NODE_COMPLETE) != 0), true);
  --depth_;
  if (hasNamedChildren(child)) {
    // Written for every block that stays, even with flags 0. The integer key cannot collide with
    // an animation name.
    Scr_SetVariableValue(child, Scr_GetArrayVariable(child, 0), Scr_IntValue(int32_t(flags)));
  } else {
    Scr_RemoveVariable(level, name);
  }
}

void Parser::parseLevel(uint32_t level, bool addPlaceholder, bool loop, bool keepAll, bool nested) {
  // The level's last animation while it may still become a block; a leaf
  // nothing references is dropped once the next token shows it stays one.
  ScrString last = 0;
  bool lastDropped = false;
  // Decides the fate of the pending name. It has to run before the next name is read and again at
  // the end of the level; an unreferenced leaf would otherwise stay in the tree and be numbered.
  auto settleLast = [&] {
    if (last && lastDropped) Scr_RemoveVariable(level, last);
    last = 0;
  };
  for (;;) {
    const std::string token = Com_Parse(&text_);
    // An empty token alone is not the end of the text: the text pointer must be null as well. An
    // empty token in the middle of the text falls through to the bad token error.
    if (token.empty() && text_ == nullptr) {
      if (nested) fatal("unexpected end of file");
      break;
    }
    if (token == "}") {
      expectLineEnd("token not allowed after '}'");
      break;
    }
    if (token == "{") {
      expectLineEnd("token not allowed after '{'");
      if (!last) fatal("no animation specified for this block");
      const ScrString name = last;
      // Cleared before the block opens, since the name is now a block. From here openBlock decides
      // whether it stays, and settleLast must not remove it.
      last = 0;
      openBlock(level, name, lastDropped, 0, keepAll);
      continue;
    }
    if (token.empty() || !Scr_IsIdentifier(token.c_str())) fatal("bad token");
    settleLast();
    sawAnimation_ = true;
    const ScrString name = ScrString_InternWithType(token.c_str(), 0, MT_TYPE_ANIM_TREE_NAME);
    if (Scr_FindVariable(level, name) != 0) {
      ScrString_RemoveRefToString(name);
      fatal("duplicate animation");
    }
    Scr_GetNewVariable(level, name);
    ScrString_RemoveRefToString(name);  // the level's key keeps it
    // Only a decision so far: the name stays in the level until it is known whether a block
    // follows. An unreferenced block may still hold referenced animations and is then kept as
    // their parent.
    const bool dropped = !(keepAll || g_trees.keepAll) && Scr_FindVariable(names_, name) == 0;
    const std::string next = Com_ParseOnLine(&text_);
    if (next.empty()) {
      // The name stood alone on its line, so a '{' on the next line can still turn it into a
      // block. A name with properties never gets here: its block must follow at once.
      last = name;
      lastDropped = dropped;
      continue;
    }
    if (Scr_IsIdentifier(next.c_str())) fatal("FIXME: aliases not yet implemented");
    if (next != ":") fatal("bad token");
    uint32_t flags = 0;
    for (;;) {
      const char* word = Com_ParseOnLine(&text_);
      if (!*word) break;
      const uint32_t flag = propertyFlag(word);
      if (flag == 0) fatal("unknown anim property");
      flags |= flag;
    }
    if (std::strcmp(Com_Parse(&text_), "{") != 0) fatal("properties cannot be applied to primitive animations");
    expectLineEnd("token not allowed after '{'");
    openBlock(level, name, dropped, flags, keepAll);
  }
  settleLast();
  // A kept block must not end up without children, as it would then count as no node at all. The
  // filler's name depends only on the loopsync property of the block directly around it.
  if (addPlaceholder && !hasNamedChildren(level)) {
    const ScrString name = ScrString_InternWithType(loop ? "void_loop" : "void", 0, MT_TYPE_ANIM_TREE_NAME);
    Scr_GetNewVariable(level, name);
    ScrString_RemoveRefToString(name);
  }
}

// Ends the parse session however the parse ends.
struct ParseSession {
  ParseSession() { Com_BeginParseSession("Scr_AnimTreeParse"); }
  ~ParseSession() { Com_EndParseSession(); }
  ParseSession(const ParseSession&) = delete;
  ParseSession& operator=(const ParseSession&) = delete;
};

// ---- numbering ----

uint32_t countNodes(uint32_t level) {
  uint32_t n = 0;
  for (uint32_t e = Scr_FindFirstChild(level); e != 0; e = Scr_FindNextSibling(level, e)) {
    if (!isNamedKey(Scr_GetVariableName(level, e))) continue;
    n += Scr_GetVariableType(level, e) == VAR_POINTER ? countNodes(Scr_GetVariableValueAddress(level, e)->pointerValue)
                                                      : 1;
  }
  return n > 0 ? n + 1 : 0;
}

// The table's names are the parser's own copies: scripts show them.
const char* copyName(XAnimAllocator allocator, const char* name) {
  // The copy comes from the tree's allocator, so it lives as long as the table and does not depend
  // on a string reference. The length includes the terminator.
  const size_t n = std::strlen(name) + 1;
  char* copy = static_cast<char*>(allocator(int32_t(n)));
  std::memcpy(copy, name, n);
  return copy;
}

// A table whose entries are unnamed leaves without an animation until the
// nodes are set up.
XAnims* createAnims(const char* tree, uint32_t size, XAnimAllocator allocator) {
  // Entries are numbered by u16 links.
  if (size > 0x10000) Com_Error(ERR_DROP, "\x1f" "%u animations in anim tree '%s'", size, tree);
  if (!g_treeHooks.createAnims) Com_Error(ERR_DROP, "\x1f" "no animation system to build anim tree '%s'", tree);
  XAnims* set = g_treeHooks.createAnims(copyName(allocator, tree), size, allocator);
  for (uint32_t i = 0; i < size; ++i) {
    XAnimEntry& e = set->entries[i];
    // Entries are cleared whatever the builder left in them. The transition index then needs -1,
    // since 0 would name the first record.
    e = XAnimEntry{};
    e.firstTransition = -1;
  }
  return set;
}

uint32_t blockFlags(uint32_t block) {
  const uint32_t v = Scr_FindArrayVariable(block, 0);
  return v && Scr_GetVariableType(block, v) == VAR_INTEGER ? uint32_t(Scr_GetVariableValueAddress(block, v)->intValue)
                                                          : 0;
}

// What one build passes down its recursion. The next index starts at 1 because the root is entry
// 0, and it only grows, so each range of children handed out is unique.
struct TreeBuild {
  XAnims* set;
  XAnimAllocator allocator;
  uint32_t names;
  const char* tree;
  uint32_t treeIndex;
  uint32_t user;
  uint32_t next;  // the first index not handed out yet
};

// Writes the animation value into every operand chained to the name and
// empties its chain.
void patchReferences(const TreeBuild& b, ScrString name, uint32_t node) {
  const uint32_t v = Scr_FindVariable(b.names, name);
  if (v == 0) return;
  const char* head =
      Scr_GetVariableType(b.names, v) == VAR_CODEPOS ? Scr_GetVariableValueAddress(b.names, v)->codePosValue : nullptr;
  // The name has no operand left to patch, so it was already patched: the tree defines a
  // referenced name twice, possibly on different levels. Names nobody references returned above
  // and may repeat between levels.
  if (head == nullptr)
    Com_Error(ERR_DROP, "\x1f" "duplicate animation '%s' in 'animtrees/%s.atr'", ScrString_GetText(name), b.tree);
  // The tree index goes in the high half and the node in the low half: tree 2, node 5 gives
  // 0x20005. Scr_GetAnimName splits it the same way, and the transition records read only the low
  // 16 bits.
  const uint32_t value = (b.treeIndex << 16) | node;
  for (void* p = const_cast<char*>(head); p != nullptr;) {
    // The link has to be read first, because the value overwrites the same 8 bytes.
    void* next = readPointer(p);
    const uint32_t words[2] = {value, 0};
    std::memcpy(p, words, sizeof(words));
    p = next;
  }
  // The name stays with a null position instead of being removed. That is how a second definition
  // is noticed and how checkReferences tells a defined name from a missing one.
  Scr_SetVariableValue(b.names, v, codePos(nullptr));
}

void createNodes(TreeBuild& b, uint32_t level, uint32_t node, const char* name, uint32_t flags) {
  std::vector<uint32_t> children;
  for (uint32_t e = Scr_FindFirstChild(level); e != 0; e = Scr_FindNextSibling(level, e))
    if (isNamedKey(Scr_GetVariableName(level, e))) children.push_back(e);
  // The whole range is reserved before any child is visited, so siblings stay consecutive while
  // grandchildren are numbered behind them. With root children a and b, these take 1 and 2, and
  // the two children of b take 3 and 4.
  const uint32_t first = b.next;
  b.next += uint32_t(children.size());
  g_treeHooks.setNodeChildren(b.set, node, first, uint32_t(children.size()), flags);
  b.set->entries[node].name = copyName(b.allocator, name);
  if (b.user == SCR_ANIM_USER_SCRIPT) {
    Scr_FoldLinkChecksum(uint32_t(children.size()));
    Scr_FoldLinkChecksum(node);
    Scr_FoldLinkChecksum(flags);
  }
  uint32_t index = first;
  // Two passes put additive blocks after all other children of the node. A leaf has no flags of
  // its own and always falls in the first pass.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t e : children) {
      const bool block = Scr_GetVariableType(level, e) == VAR_POINTER;
      const uint32_t child = block ? Scr_GetVariableValueAddress(level, e)->pointerValue : 0;
      const uint32_t childFlags = block ? blockFlags(child) : 0;
      const bool additive = block && (childFlags & XANIM_NODE_ADDITIVE) != 0;
      if (additive != (pass == 1)) continue;
      const ScrString childName = Scr_GetVariableName(level, e);
      const uint32_t childIndex = index++;
      patchReferences(b, childName, childIndex);
      if (block) {
        createNodes(b, child, childIndex, ScrString_GetText(childName), childFlags);
      } else {
        g_treeHooks.setLeafAnim(b.set, childIndex, ScrString_GetText(childName));
        b.set->entries[childIndex].name = copyName(b.allocator, ScrString_GetText(childName));
      }
    }
  }
}

// Names still chained were referenced but never defined.
void checkReferences(const TreeBuild& b) {
  for (uint32_t e = Scr_FindFirstChild(b.names); e != 0; e = Scr_FindNextSibling(b.names, e)) {
    if (Scr_GetVariableType(b.names, e) != VAR_CODEPOS) continue;
    const char* head = Scr_GetVariableValueAddress(b.names, e)->codePosValue;
    if (head == nullptr) continue;
    const char* anim = ScrString_GetText(Scr_GetVariableName(b.names, e));
    // The operand linked last decides the error: one inside the script program is a fatal link
    // error, one from elsewhere only drops the load.
    if (Scr_IsInProgramBlock(head)) Sys_Error("\x1f" "animation '%s' not defined in anim tree '%s'", anim, b.tree);
    Com_Error(ERR_DROP, "\x1f" "animation '%s' not defined in anim tree '%s'", anim, b.tree);
  }
}

// ---- transitions ----

const char* tableCell(const void* table, int32_t row, int32_t column) {
  return StringTable_GetColumnValueForRow(static_cast<const StringTable*>(table), row, column);
}

int32_t tableRows(const void* table) { return StringTable_GetRowCount(static_cast<const StringTable*>(table)); }

bool isBlank(const char* s) {
  for (; *s; ++s)
    if (!std::isspace(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Searches all levels of the parse tree after unreferenced leaves have been dropped. A transition
// therefore cannot bring back an animation that nothing else uses.
bool treeHas(uint32_t level, ScrString name) {
  if (Scr_FindVariable(level, name) != 0) return true;
  for (uint32_t e = Scr_FindFirstChild(level); e != 0; e = Scr_FindNextSibling(level, e))
    if (isNamedKey(Scr_GetVariableName(level, e)) && Scr_GetVariableType(level, e) == VAR_POINTER &&
        treeHas(Scr_GetVariableValueAddress(level, e)->pointerValue, name))
      return true;
  return false;
}

enum TransitionColumn { COL_IGNORE, COL_FROM, COL_TO, COL_START, COL_DELAY, COL_DURATION, COL_RATE, COL_BLEND, COL_COUNT };
constexpr const char* COLUMN_NAMES[COL_COUNT] = {"ignore", "from", "to", "start", "delay", "duration", "rate",
                                                 "blendInType"};

struct Transitions {
  ScrAnimTransition* records = nullptr;
  uint32_t count = 0;
};

// Chains a from/to field to its animation, or marks the record ignored.
void linkTransitionEnd(const TreeBuild& b, uint32_t root, const char* cell, uint64_t* field, ScrAnimTransition* r) {
  while (*cell && std::isspace(static_cast<unsigned char>(*cell))) ++cell;
  std::string name(cell);
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Only looks the string up and does not create it: a name that is not in the string table cannot
  // be a key of the tree. The size includes the terminator.
  const ScrString s = ScrString_FindOfSize(name.c_str(), uint32_t(name.size() + 1));
  if (s == 0 || !treeHas(root, s)) {
    *field = NO_NODE;
    r->flags |= SCR_ANIM_TRANSITION_IGNORED;
    return;
  }
  linkToTree(b.names, field, s);
}

Transitions loadTransitions(const TreeBuild& b, uint32_t root, XAnimAllocator allocator) {
  char name[320];
  std::snprintf(name, sizeof(name), "animtrees/%s_transitions.csv", b.tree);
  const XAssetHeader h = DB_FindAssetHeader(ASSET_TYPE_STRINGTABLE, name, false);
  Transitions t;
  // A tree without a transition table is normal. The empty result leaves the set with null
  // transitions and -1 in every entry.
  if (h.data == nullptr || DB_IsAssetDefault(ASSET_TYPE_STRINGTABLE, name)) return t;
  const int32_t rows = tableRows(h.data);
  if (rows < 2) return t;
  int32_t columns[COL_COUNT];
  std::fill(columns, columns + COL_COUNT, -1);
  // Columns are found by their heading, without regard to case or order, up to the first empty
  // heading. The first of two equal headings wins, and a column that is absent reads as an empty
  // cell.
  for (int32_t c = 0;; ++c) {
    const char* cell = tableCell(h.data, 0, c);
    if (!*cell) break;
    for (int32_t k = 0; k < COL_COUNT; ++k)
      if (columns[k] < 0 && I_stricmp(cell, COLUMN_NAMES[k]) == 0) columns[k] = c;
  }
  auto cell = [&](int32_t row, TransitionColumn k) { return columns[k] < 0 ? "" : tableCell(h.data, row, columns[k]); };
  t.count = uint32_t(rows - 1);
  // All records are allocated before any is linked, because the chains store the addresses of
  // their from and to fields.
  t.records = static_cast<ScrAnimTransition*>(allocator(int32_t(t.count * sizeof(ScrAnimTransition))));
  for (int32_t row = 1; row < rows; ++row) {
    ScrAnimTransition* r = &t.records[row - 1];
    *r = ScrAnimTransition{};
    r->next = -1;
    if (!isBlank(cell(row, COL_IGNORE))) {
      r->from = r->to = NO_NODE;
      r->flags = SCR_ANIM_TRANSITION_IGNORED;
      continue;
    }
    linkTransitionEnd(b, root, cell(row, COL_FROM), &r->from, r);
    linkTransitionEnd(b, root, cell(row, COL_TO), &r->to, r);
    if (r->flags & SCR_ANIM_TRANSITION_IGNORED) continue;
    if (const char* s = cell(row, COL_START); *s) {
      // The flag tells an empty cell from a written 0, as both leave the value at 0. The same
      // holds for delay, duration and rate.
      r->flags |= SCR_ANIM_TRANSITION_START;
      // Tested before the search for a percent sign anywhere in the cell, which would match this
      // form too. "25%" is stored as the fraction 0.25.
      if (s[0] == '%') {
        r->flags |= SCR_ANIM_TRANSITION_PERCENT;
        r->start = 0.0f;
      } else if (std::strchr(s, '%')) {
        r->flags |= SCR_ANIM_TRANSITION_FRACTION;
        r->start = float(std::atof(s) / 100.0);
      } else {
        float frame = float(std::atof(s));
        // Start frames count from 1: "16" becomes frame 15 and so 0.5 seconds, and "1" becomes 0.
        // Delay and duration are lengths and are not shifted, so "15" gives 0.5 seconds there.
        if (frame >= 1.0f) frame -= 1.0f;
        r->start = frame / FRAMES_PER_SECOND;
      }
    }
    if (const char* s = cell(row, COL_DELAY); *s) {
      r->flags |= SCR_ANIM_TRANSITION_DELAY;
      r->delay = float(std::atof(s)) / FRAMES_PER_SECOND;
    }
    if (const char* s = cell(row, COL_DURATION); *s) {
      r->flags |= SCR_ANIM_TRANSITION_DURATION;
      r->duration = float(std::atof(s)) / FRAMES_PER_SECOND;
    }
    if (const char* s = cell(row, COL_RATE); *s) {
      r->flags |= SCR_ANIM_TRANSITION_RATE;
      r->rate = float(std::atof(s));
    }
    if (const char* s = cell(row, COL_BLEND); s[0] == 'H' || s[0] == 'h') r->flags |= SCR_ANIM_TRANSITION_HOLD;
  }
  return t;
}

// Sorts the records by source and links each source's records into one
// candidate list that continues with the nearest ancestor's: a node's entry
// is its last record, whose next is the one before it of the same source,
// and so on down to its first, whose next is the nearest ancestor's entry.
void finishTransitions(XAnims* set, const Transitions& t) {
  auto ignored = [](const ScrAnimTransition& r) {
    return (r.flags & SCR_ANIM_TRANSITION_IGNORED) != 0;
  };
  auto source = [](const ScrAnimTransition& r) { return uint32_t(r.from & 0xFFFF); };
  // Sources index the table below, so one beyond its end is ignored before it can be used.
  for (uint32_t i = 0; i < t.count; ++i)
    if (!ignored(t.records[i]) && source(t.records[i]) >= set->size) t.records[i].flags |= SCR_ANIM_TRANSITION_IGNORED;
  // Ignored records go to the back and the rest are ordered by source. Stability keeps the rows of
  // one source in table order, which the links below turn into last row first.
  std::stable_sort(t.records, t.records + t.count, [&](const ScrAnimTransition& a, const ScrAnimTransition& b) {
    if (ignored(a) != ignored(b)) return !ignored(a);
    return source(a) < source(b);
  });
  std::vector<int32_t> entry(set->size, -1);
  auto ancestorEntry = [&](uint32_t node) {
    while (node != 0) {
      node = set->entries[node].parent;
      if (entry[node] >= 0) return entry[node];
    }
    return -1;
  };
  for (uint32_t i = 0; i < t.count; ++i) {
    ScrAnimTransition& r = t.records[i];
    if (ignored(r)) {
      r.next = -1;
      continue;
    }
    const uint32_t s = source(r);
    // Say node 3 is the parent of node 5, records 0 and 1 start from 3 and record 2 from 5. Record
    // 0 gets -1, record 1 gets 0 and record 2 gets 1, so node 5 tries 2, 1, 0. An ancestor has a
    // lower index and is sorted earlier, so its entry is already final.
    r.next = i > 0 && !ignored(t.records[i - 1]) && source(t.records[i - 1]) == s ? int32_t(i - 1) : ancestorEntry(s);
    entry[s] = int32_t(i);
  }
  // Parents come before their children, so one pass in index order sees
  // every ancestor's answer first.
  for (uint32_t n = 0; n < set->size; ++n) {
    const uint32_t p = set->entries[n].parent;
    // A node without records of its own takes over its parent's list. The root's parent is 0,
    // which is not below it, so it gets -1.
    set->entries[n].firstTransition = entry[n] >= 0 ? entry[n] : (p < n ? set->entries[p].firstTransition : -1);
  }
  set->transitions = t.records;
  set->transitionCount = t.count;
}

// ---- one tree ----

std::vector<char> readTreeText(const char* tree) {
  char name[320];
  std::snprintf(name, sizeof(name), "animtrees/%s.atr", tree);
  const XAssetHeader h = DB_FindAssetHeader(ASSET_TYPE_RAWFILE, name, false);
  if (h.data == nullptr || DB_IsAssetDefault(ASSET_TYPE_RAWFILE, name))
    Com_Error(ERR_DROP, "\x1f" "unknown anim tree '%s'", tree);
  const RawFile* raw = static_cast<const RawFile*>(h.data);
  std::vector<char> text(size_t(DB_GetRawFileLen(raw)));
  DB_GetRawFileBuffer(raw, text.data(), int32_t(text.size()));
  return text;
}

// Frees the parse tree however the build ends.
struct ParseTree {
  uint32_t root = Scr_AllocArray();
  ~ParseTree() { Scr_RemoveRefToObject(root); }
  ParseTree() = default;
  ParseTree(const ParseTree&) = delete;
  ParseTree& operator=(const ParseTree&) = delete;
};

void loadAnimTree(uint32_t index, XAnimAllocator allocator, uint32_t user) {
  TreeUser& u = g_trees.users[user];
  const ScrString treeName = u.names[index];
  const char* tree = ScrString_GetText(treeName);
  const uint32_t entry = findObject(g_trees.registry, treeName);
  if (entry == 0) return;
  const uint32_t built = Scr_FindArrayVariable(entry, 1);
  // Built before, for this user or another: the set is shared through slot 1 and the text is not
  // parsed again.
  if (built != 0) {
    u.sets[index] = reinterpret_cast<XAnims*>(const_cast<char*>(Scr_GetVariableValueAddress(entry, built)->codePosValue));
    return;
  }
  const uint32_t names = findObject(entry, Scr_IntegerKeyName(0));
  if (names == 0) {
    u.sets[index] = nullptr;
    return;
  }
  std::vector<char> text = readTreeText(tree);
  ParseTree parse;
  bool any;
  {
    ParseSession session;
    any = Parser(text.data(), tree, names).parseRoot(parse.root);
  }
  // The root level always receives a placeholder, so an empty text shows only through the parser's
  // answer that it saw no animation.
  if (!any || !hasNamedChildren(parse.root)) Com_Error(ERR_DROP, "\x1f" "unknown anim tree '%s'", tree);
  TreeBuild b{nullptr, allocator, names, tree, index, user, 1};
  b.set = createAnims(tree, countNodes(parse.root), allocator);
  // The root has no name in the parse tree, so createNodes never patches references to it. They
  // are given node 0 here.
  if (const ScrString root = ScrString_Find("root")) patchReferences(b, root, 0);
  // The order matters. The from and to fields must be chained before createNodes patches them with
  // node numbers, and finishTransitions may sort the records only afterwards, since moving them
  // would break the chains.
  const Transitions transitions = loadTransitions(b, parse.root, allocator);
  createNodes(b, parse.root, 0, "root", 0);
  finishTransitions(b.set, transitions);
  g_treeHooks.setupSync(b.set);
  u.sets[index] = b.set;
  checkReferences(b);
  Scr_SafeRemoveVariable(entry, Scr_IntegerKeyName(0));
  Scr_SetVariableValue(entry, Scr_GetArrayVariable(entry, 1), codePos(b.set));
}

}  // namespace

// ======== the linker's view ========

void Scr_AnimTreesBeginLoad() {
  clearUsers();
  freeRegistry();
  g_trees.registry = Scr_AllocArray();
}

void Scr_AnimTreesShutdown() {
  freeRegistry();
  clearUsers();
}

ScrCurrentAnimTree Scr_GetCurrentAnimTree() { return g_trees.current; }
void Scr_SetCurrentAnimTree(ScrCurrentAnimTree tree) { g_trees.current = tree; }

void Scr_UsingAnimTree(const char* treeName) {
  if (!Scr_IsIdentifier(treeName)) Sys_Error("\x1f" "bad anim tree name: %s", treeName);
  uint32_t index = 0;
  const uint32_t names = Scr_UsingTree(treeName, &index, SCR_ANIM_USER_SCRIPT);
  g_trees.current = ScrCurrentAnimTree{index, names};
}

void Scr_AnimLink(uint8_t* operand, ScrString animName) {
  if (g_trees.current.names == 0) Sys_Error("\x1f#using_animtree was not specified");
  linkToTree(g_trees.current.names, operand, animName);
}

// ======== registration ========

uint32_t Scr_UsingTree(const char* treeName, uint32_t* index, uint32_t user) {
  if (user >= SCR_ANIM_TREE_USERS) Sys_Error("\x1fScr_UsingTree: no anim-tree user %u", user);
  // A tree can also be named outside a load, for example after Scr_FreeAnimTrees, so the registry
  // is made on demand.
  if (g_trees.registry == 0) g_trees.registry = Scr_AllocArray();
  const ScrString name = ScrString_Intern(treeName, 0);
  TreeUser& u = g_trees.users[user];
  uint32_t i = 1;
  while (i <= u.count && u.names[i] != name) ++i;
  if (i > u.count) {
    if (u.count == SCR_MAX_ANIM_TREES) {
      ScrString_RemoveRefToString(name);
      Com_Error(ERR_DROP, "\x1ftoo many anim trees (%u) adding '%s'", SCR_MAX_ANIM_TREES, treeName);
    }
    u.names[++u.count] = name;  // the list keeps the reference
    u.sets[u.count] = nullptr;
  } else {
    ScrString_RemoveRefToString(name);
  }
  *index = i;
  // Naming a tree creates its registry entry and its array of names if needed. The array returned
  // belongs to the registry: it is valid until the tree is built or the registry is freed.
  const uint32_t entry = Scr_GetArrayInVariable(g_trees.registry, Scr_GetVariable(g_trees.registry, name));
  return Scr_GetArrayInVariable(entry, Scr_GetArrayVariable(entry, 0));
}

void Scr_AnimLinkByName(const char* treeName, const char* animName, void* operand, uint32_t user) {
  uint32_t index = 0;
  const uint32_t names = Scr_UsingTree(treeName, &index, user);
  const ScrString anim = ScrString_Intern(animName, 0);
  linkToTree(names, operand, anim);
  ScrString_RemoveRefToString(anim);
}

void Scr_SetKeepAllAnims(bool keepAll) { g_trees.keepAll = keepAll; }

// ======== building ========

void Scr_LoadAnimTrees(XAnimAllocator allocator, uint32_t user) {
  if (user >= SCR_ANIM_TREE_USERS) Sys_Error("\x1fScr_LoadAnimTrees: no anim-tree user %u", user);
  for (uint32_t i = 1; i <= g_trees.users[user].count; ++i) loadAnimTree(i, allocator, user);
}

void Scr_FreeAnimTrees() {
  // Only the registry goes. The users' names and sets remain, so built trees can still be found by
  // index or name until the next load or shutdown.
  freeRegistry();
  ScrString_ReleaseUser(SCR_USER_PROGRAM);
}

// ======== built trees ========

uint32_t Scr_GetAnimTreeCount() { return g_trees.users[SCR_ANIM_USER_SCRIPT].count; }

const XAnims* Scr_GetAnimTreeSet(uint32_t index) {
  const TreeUser& u = g_trees.users[SCR_ANIM_USER_SCRIPT];
  return index >= 1 && index <= u.count ? u.sets[index] : nullptr;
}

const XAnims* Scr_GetAnimsForTree(uint32_t index) { return Scr_GetAnimTreeSet(index); }

const XAnims* Scr_FindAnimTree(const char* treeName) {
  // A lookup without interning: a name that is no string yet cannot belong to a registered tree.
  const ScrString name = ScrString_Find(treeName);
  if (name == 0) return nullptr;
  for (const TreeUser& u : g_trees.users)
    for (uint32_t i = 1; i <= u.count; ++i)
      if (u.names[i] == name && u.sets[i]) return u.sets[i];
  return nullptr;
}

uint32_t Scr_FindAnimTreeIndex(const XAnims* set, uint32_t user) {
  if (set == nullptr || user >= SCR_ANIM_TREE_USERS) return 0;
  const TreeUser& u = g_trees.users[user];
  for (uint32_t i = 1; i <= u.count; ++i)
    if (u.sets[i] == set) return i;
  return 0;
}

const char* Scr_GetAnimName(uint32_t anim) {
  const XAnims* set = Scr_GetAnimTreeSet(anim >> 16);
  // Null for an unknown or unbuilt tree and for a node beyond the table. 0x20005 gives the name of
  // entry 5 in the script user's tree 2.
  return set && (anim & 0xFFFF) < set->size ? set->entries[anim & 0xFFFF].name : nullptr;
}
