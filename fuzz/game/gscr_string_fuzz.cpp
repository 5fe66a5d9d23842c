// Input: a sequence of calls. Each call is a byte choosing a string or
// string-table builtin, a byte giving its argument count (0 to 7), then per
// argument a kind byte and its payload: an integer (4 bytes), a float (4
// bytes), a vector (12 bytes), a text or localized text (a 2-byte length,
// up to 4095, then that many bytes, cut at the first zero), or undefined.
// The seeds (tools/mkcorpus) call each builtin with sound arguments.
//
// Each call runs as a running script does: it returns one result, or a
// script error, or (a column outside a table) the engine's recoverable
// error with the table module's message; the stack is back where it was.
// Results keep the builtins' rules: GetSubStr gives exactly the characters
// from its start, ToLower the same length with no upper case, StrTok
// non-empty tokens without delimiters whose concatenation is the text with
// its delimiters removed, and no built text reaches 1024 characters. After
// the input no object, variable or string is left.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/com_assets.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/stringtable.h"
#include "fuzz_builtin_args.h"
#include "fuzz_engine.h"
#include "game/builtins/gscr_pure.h"
#include "game/g_configstrings.h"
#include "game/g_level.h"
#include "game/builtins/scr_builtins.h"
#include "script/scr_const_strings.h"
#include "script/scr_memorytree.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "script/scr_vm_local.h"

namespace {

enum : uint32_t {
  IS_SUB_STR = 0x11C, STR_ENDS_WITH, GET_SUB_STR, TO_LOWER, STR_TOK, STR_ICMP,
  TABLE_LOOKUP = 0x1B7, TABLE_LOOKUP_ISTRING = 0x1B9, TABLE_LOOKUP_ROW_NUM = 0x1BB,
  TABLE_LOOKUP_IN_SECTION = 0x28E, TABLE_GET_SECTION_ROWS, TABLE_LOOKUP_IN_RANGE,
  INT = 0xB9, FLOAT = 0xBA,
  TABLE_GET_ROW_COUNT = 0x295, TABLE_GET_COLUMN_COUNT, TABLE_LOOKUP_BY_ROW = 0x1B8,
  TABLE_LOOKUP_ISTRING_BY_ROW = 0x1BA, TABLE_EXISTS = 0x1BC,
  GET_DVAR = 0x39, GET_DVAR_INT, GET_DVAR_FLOAT, GET_DVAR_VECTOR,
  PRECACHE_STRING = 0x147, LOAD_FX = 0x14C,
};
const uint32_t IDS[] = {IS_SUB_STR,   STR_ENDS_WITH,        GET_SUB_STR,          TO_LOWER,
                        STR_TOK,      STR_ICMP,             TABLE_LOOKUP,         TABLE_LOOKUP_ISTRING,
                        TABLE_LOOKUP_ROW_NUM, TABLE_LOOKUP_IN_SECTION, TABLE_GET_SECTION_ROWS,
                        TABLE_LOOKUP_IN_RANGE, INT, FLOAT,
                        TABLE_GET_ROW_COUNT, TABLE_GET_COLUMN_COUNT, TABLE_LOOKUP_BY_ROW, TABLE_LOOKUP_ISTRING_BY_ROW,
                        TABLE_EXISTS, GET_DVAR, GET_DVAR_INT, GET_DVAR_FLOAT, GET_DVAR_VECTOR, PRECACHE_STRING,
                        LOAD_FX};
constexpr size_t ID_COUNT = sizeof(IDS) / sizeof(IDS[0]);

// The one table the hooks find by name ("fz/t.csv"); other names find the
// empty default.
const char* const CELLS[] = {"sec_a", "", "k", "1", "x", "2", "grp_b", "", "k", "3", "x", "4", nullptr, "5"};
StringTableCell cells[sizeof(CELLS) / sizeof(CELLS[0])];
StringTable table{"fz/t.csv", 2, int32_t(sizeof(CELLS) / sizeof(CELLS[0])) / 2, cells};
StringTable fallback{"default", 0, 0, nullptr};
const StringTable* findTable(const char* name) { return std::strcmp(name, "fz/t.csv") == 0 ? &table : &fallback; }
bool isDefault(const char* name) { return findTable(name) == &fallback; }

using fuzzargs::Arg;
using fuzzargs::dropTo;
using fuzzargs::push;

std::string textOf(const ScrValue& v) { return ScrString_GetText(v.u.stringValue); }

bool isText(const std::vector<Arg>& args, size_t i) { return args.size() > i && args[i].kind == fuzzargs::TEXT; }

// The rules of a result, checked against the arguments that produced it.
void checkResult(uint32_t id, const std::vector<Arg>& args, const ScrValue& v) {
  if ((v.type == VAR_STRING || v.type == VAR_ISTRING) && id != TABLE_LOOKUP && id != TABLE_LOOKUP_ISTRING &&
      id != TABLE_LOOKUP_IN_RANGE && id != TABLE_LOOKUP_IN_SECTION && textOf(v).size() >= GSCR_MAX_STRING_RESULT)
    std::abort();
  if (id == GET_SUB_STR && isText(args, 0) && args.size() >= 2 && args[1].kind == fuzzargs::INT) {
    if (v.type != VAR_STRING) std::abort();
    const std::string& text = args[0].text;
    const int64_t start = args[1].i;
    const int64_t end = args.size() > 2 && args[2].kind == fuzzargs::INT ? args[2].i : INT32_MAX;
    std::string expected;
    for (int64_t p = start; p < int64_t(text.size()) && p < end; ++p) expected += text[size_t(p)];
    if (start < 0 || textOf(v) != expected) std::abort();
  }
  if (id == TO_LOWER && isText(args, 0)) {
    const std::string out = textOf(v);
    if (v.type != VAR_STRING || out.size() != args[0].text.size()) std::abort();
    for (size_t k = 0; k < out.size(); ++k)
      if (out[k] != char(std::tolower(static_cast<unsigned char>(args[0].text[k])))) std::abort();
  }
  if (id == STR_TOK && isText(args, 0) && isText(args, 1)) {
    if (v.type != VAR_POINTER || Scr_GetObjectType(v.u.pointerValue) != VAR_ARRAY) std::abort();
    const std::string& delims = args[1].text;
    std::string joined, expected;
    for (char c : args[0].text)
      if (delims.find(c) == std::string::npos) expected += c;
    const uint32_t array = v.u.pointerValue;
    for (uint32_t e = Scr_FindLastChild(array); e; e = Scr_FindPrevSibling(array, e)) {
      if (Scr_GetVariableType(array, e) != VAR_STRING) std::abort();
      const std::string token = ScrString_GetText(Scr_GetVariableValueAddress(array, e)->stringValue);
      if (token.empty() || token.size() >= GSCR_MAX_STRING_RESULT) std::abort();
      for (char c : token)
        if (delims.find(c) != std::string::npos) std::abort();
      joined += token;
    }
    if (joined != expected) std::abort();
  }
  if (id == TABLE_LOOKUP_ROW_NUM && v.type == VAR_INTEGER && (v.u.intValue < -1 || v.u.intValue >= table.rowCount))
    std::abort();
  // Counts are the one table's or 0; a cell by row is one of its cells or "".
  if (id == TABLE_GET_ROW_COUNT && (v.type != VAR_INTEGER || (v.u.intValue != 0 && v.u.intValue != table.rowCount)))
    std::abort();
  if (id == TABLE_GET_COLUMN_COUNT &&
      (v.type != VAR_INTEGER || (v.u.intValue != 0 && v.u.intValue != table.columnCount)))
    std::abort();
  if (id == TABLE_EXISTS && (v.type != VAR_INTEGER || v.u.intValue != (isText(args, 0) && args[0].text == "fz/t.csv")))
    std::abort();
  if (id == TABLE_LOOKUP_BY_ROW || id == TABLE_LOOKUP_ISTRING_BY_ROW) {
    if (v.type != (id == TABLE_LOOKUP_BY_ROW ? VAR_STRING : VAR_ISTRING)) std::abort();
    const std::string cell = textOf(v);
    bool found = cell.empty();
    for (const char* c : CELLS) found = found || (c && cell == c);
    if (!found) std::abort();
  }
  // Dvar reads give a number, a text shorter than the join limit, or a
  // vector; LoadFX an index of the effect list.
  if ((id == GET_DVAR_INT && v.type != VAR_INTEGER) || (id == GET_DVAR_FLOAT && v.type != VAR_FLOAT) ||
      (id == GET_DVAR_VECTOR && v.type != VAR_VECTOR) || (id == GET_DVAR && v.type != VAR_STRING))
    std::abort();
  if (id == LOAD_FX && (v.type != VAR_INTEGER || v.u.intValue < 1 || v.u.intValue > MAX_EFFECTS)) std::abort();
}

void call(uint32_t id, const std::vector<Arg>& args) {
  const uint32_t base = Scr_GetStackDepth();
  for (auto it = args.rbegin(); it != args.rend(); ++it) push(*it);
  bool failed = false;
  {
    ++scrVmPub.callDepth;
    ScrErrorRecoveryPoint point;
    try {
      Scr_CallBuiltin(id, uint32_t(args.size()));
    } catch (const ScrErrorUnwind&) {
      failed = true;
    } catch (const ComErrorUnwind& e) {
      const std::string text = Com_GetErrorText();
      Com_ResetErrorState();
      if (e.code != ERR_DROP || text.rfind("Unable to compare against column number", 0) != 0) std::abort();
      failed = true;
    }
    --scrVmPub.callDepth;
  }
  if (!failed) {
    if (Scr_GetStackDepth() != base + 1) std::abort();
    checkResult(id, args, *scrVmPub.top);
  }
  dropTo(base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    Dvar_Init();
    for (size_t i = 0; i < sizeof(CELLS) / sizeof(CELLS[0]); ++i)
      cells[i] = {CELLS[i], StringTable_HashString(CELLS[i] ? CELLS[i] : ""), {}};
    ComAssetHooks hooks{};
    hooks.findStringTable = findTable;
    hooks.isStringTableDefault = isDefault;
    Com_SetAssetHooks(hooks);
    // A dvar the reads can find, and the spawning flag the precache
    // builtins ask for (with no server, their lists stay empty).
    Dvar_RegisterString("fz_vec", "(1, 2, 3)", DVAR_EXTERNAL);
    G_GetLevel()->spawning = 1;
    started = true;
  }
  Scr_InitVariables();
  Scr_Init();
  Scr_MakeConstStrings();
  const uint32_t freeUnits = MT_GetFreeUnitCount();
  Scr_ClearBuiltins();
  GScr_RegisterBuiltinFunctions();

  fuzzargs::Reader r{data, size};
  uint8_t which, count;
  while (r.byte(&which) && r.byte(&count)) {
    std::vector<Arg> args(count % 8);
    bool complete = true;
    for (Arg& a : args) complete = complete && fuzzargs::readArg(r, &a, 0);
    if (!complete) break;
    call(IDS[which % ID_COUNT], args);
  }

  Scr_ClearBuiltins();
  if (Scr_GetObjectCount() != 0 || Scr_GetStackDepth() != 0 || MT_GetFreeUnitCount() != freeUnits) std::abort();
  Scr_Shutdown();
  return 0;
}
