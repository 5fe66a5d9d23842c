// Program installation and byte-code validation.
//
// Validation runs in two passes per function. The first decodes the
// function front to back, marking every instruction start and refusing an
// operand that runs past the function's end. The second follows every path
// through the function (fall-through, jumps, switch cases) carrying the
// number of locals declared so far: that number must be the same on every
// path that reaches an instruction, no local index may reach past it, and
// no path may run off the function's end. What it proves is what the
// interpreter's dispatch loop relies on without checking.
#include "script/scr_program.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/error.h"
#include "script/scr_memorytree.h"
#include "script/scr_opcodes.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"

namespace {

// One bit for each byte offset of the largest program, eight offsets to a map byte.
constexpr uint32_t BITMAP_BYTES = SCR_PROGRAM_MAX_SIZE / 8;

// Both maps are indexed by byte offset from the program's base. A function start is normally
// marked in both, since decoding a function begins by marking its first instruction.
struct Bitmaps {
  uint8_t functionStarts[BITMAP_BYTES];
  uint8_t instructionStarts[BITMAP_BYTES];
};

// Clears the bits of offsets 0 to size, rounded up to whole bytes: a size of 20 clears 20 / 8 + 1
// = 3 bytes, offsets 0 to 23. The minimum matters at the largest size, where the extra byte would
// lie past the end of the map.
void clearMaps(Bitmaps* maps, uint32_t size) {
  const size_t bytes = std::min<size_t>(BITMAP_BYTES, size / 8 + 1);
  std::memset(maps->functionStarts, 0, bytes);
  std::memset(maps->instructionStarts, 0, bytes);
}

// Bits count from the least significant end, unlike the memory tree's bitmap: offset 19 is bit 3
// of byte 2, mask 0x08. There is no range check, so callers compare the offset with the program
// size first.
bool testBit(const uint8_t* map, uint32_t i) { return (map[i >> 3] >> (i & 7)) & 1; }
void setBit(uint8_t* map, uint32_t i) { map[i >> 3] |= uint8_t(1u << (i & 7)); }

// The one installed program. `base` points at the caller's buffer, which is not copied and so has
// to outlive the installation. A null base and a size of 0 mean that none is installed, and the
// queries below then answer false.
struct Program {
  const uint8_t* base = nullptr;
  uint32_t size = 0;
  Bitmaps maps;
  // The validated functions, by offset (for the locals query).
  std::vector<ScrProgramFunction> functions;
};

Program g_program;

constexpr uint8_t RETURN_NOTHING_CODE[1] = {OP_ReturnNothing};

// ---- validation ----

class Validator {
 public:
  Validator(const uint8_t* code, uint32_t size, Bitmaps* maps, char* error, size_t errorSize)
      : code_(code), size_(size), maps_(maps), error_(error), errorSize_(errorSize) {}

  bool run(const ScrProgramFunction* functions, uint32_t count, std::vector<ScrProgramFunction>* sortedOut = nullptr);
  // Over a function of a program validated before: the locals declared on
  // entry to each of its instructions (-1 where none is reached).
  bool locals(const ScrProgramFunction& f, std::vector<int16_t>* out) { return flow(f, out); }

 private:
  // The result is always false, so a check can report and leave in one return statement. In the
  // attribute the format is argument 3 because the implicit `this` counts as argument 1.
  bool fail(uint32_t at, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  bool decode(const ScrProgramFunction& f);
  bool flow(const ScrProgramFunction& f, std::vector<int16_t>* localsOut = nullptr);
  // Length of the instruction at `at` (opcode included), or 0 when its
  // operand runs past `end`.
  uint32_t length(uint32_t at, uint32_t end) const;
  // Jumps have to stay inside their own function, so a marked start in a neighbouring function
  // does not count.
  bool isInstruction(uint32_t at, const ScrProgramFunction& f) const {
    return at >= f.offset && at < f.offset + f.size && testBit(maps_->instructionStarts, at);
  }

  const uint8_t* code_;
  uint32_t size_;
  Bitmaps* maps_;
  char* error_;
  size_t errorSize_;
};

bool Validator::fail(uint32_t at, const char* fmt, ...) {
  // A null buffer is allowed: the locals query passes none and uses only the result.
  if (error_ && errorSize_ > 0) {
    char reason[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(reason, sizeof(reason), fmt, args);
    va_end(args);
    std::snprintf(error_, errorSize_, "%s at offset %u", reason, at);
  }
  return false;
}

uint32_t Validator::length(uint32_t at, uint32_t end) const {
  const ScrOperandForm form = Scr_OperandForm(code_[at]);
  // The fixed part has to fit before anything is read from it, because the switch count itself
  // sits in the operand. A table of 2 cases is 1 + 2 + 2 * 7 = 17 bytes long.
  uint32_t n = 1 + SCR_OPERAND_SIZE[form];
  if (at + n > end) return 0;
  if (form == OPND_SWITCH) {
    n += uint32_t(Scr_ReadU16(code_ + at + 1)) * SCR_SWITCH_ENTRY_SIZE;
    if (at + n > end) return 0;
  }
  return n;
}

// Walks the function linearly, so code that no path reaches is decoded and marked too. An opcode
// outside the live range has no operand form and counts as a single byte.
bool Validator::decode(const ScrProgramFunction& f) {
  const uint32_t end = f.offset + f.size;
  for (uint32_t at = f.offset; at < end;) {
    const uint32_t n = length(at, end);
    if (n == 0) return fail(at, "operand of opcode %u runs past the end of its function", code_[at]);
    setBit(maps_->instructionStarts, at);
    // The linker reads the byte an increment skips as an instruction of
    // its own; only an opcode without operands keeps both views in step.
    if (Scr_OperandForm(code_[at]) == OPND_SKIP1 && Scr_OperandForm(code_[at + 1]) != OPND_NONE)
      return fail(at, "the byte after opcode %u is an opcode with operands", code_[at]);
    at += n;
  }
  return true;
}

// Accepts a number only if looking up its own text gives the same number back. The number comes
// from the byte code and may be arbitrary, so the text pointer is checked against the region and
// the search for the terminator stops at the region's end. The size handed to the lookup includes
// the terminator.
bool isLiveString(uint32_t n) {
  if (n == 0 || n >= MT_UNIT_COUNT) return false;
  const char* text = ScrString_GetText(n);
  const char* regionEnd = MT_GetBase() + MT_MEMORY_SIZE;
  if (text < MT_GetBase() || text >= regionEnd) return false;
  const void* nul = std::memchr(text, 0, size_t(regionEnd - text));
  if (nul == nullptr) return false;
  const uint32_t length = uint32_t(static_cast<const char*>(nul) - text) + 1;
  return ScrString_FindOfSize(text, length) == n;
}

// Works through a list of instructions still to be followed. An instruction enters the list only
// when its slot changes from -1 to a count, and counts never go negative, so each is handled at
// most once and loops in the byte code end. Needs the instruction marks of this function and the
// function marks of the whole program.
bool Validator::flow(const ScrProgramFunction& f, std::vector<int16_t>* localsOut) {
  const uint32_t end = f.offset + f.size;
  // Locals declared on entry to each instruction; -1 when not reached yet.
  std::vector<int16_t> ownLocals;
  std::vector<int16_t>& locals = localsOut ? *localsOut : ownLocals;
  locals.assign(f.size, -1);
  std::vector<uint32_t> work;
  // A function is entered with no locals; its parameters count only once OP_DeclareParameter has
  // run. The slot exists because `run` refuses empty functions.
  locals[0] = 0;
  work.push_back(f.offset);

  // Records the count with which control arrives at `to`, or compares it with the one recorded
  // earlier. A loop body that declares a local without dropping it fails here: its head is first
  // reached with, say, 1 local and then from the branch back with 2.
  auto reach = [&](uint32_t from, uint32_t to, int32_t count) -> bool {
    if (!isInstruction(to, f)) return fail(from, "jump to %u, which is no instruction of the function", to);
    int16_t& slot = locals[to - f.offset];
    if (slot < 0) {
      slot = int16_t(count);
      work.push_back(to);
    } else if (slot != count) {
      return fail(to, "reached with %d and with %d locals", int(slot), int(count));
    }
    return true;
  };
  // The delta counts from the target field itself, not from the next instruction as jumps do. The
  // sum is taken in 64 bits so that a target before the program shows up as negative.
  auto functionTarget = [&](uint32_t at, const uint8_t* field) -> bool {
    const int64_t target = int64_t(field - code_) + Scr_ReadTargetDelta(field);
    if (target < 0 || target >= int64_t(size_) || !testBit(maps_->functionStarts, uint32_t(target)))
      return fail(at, "call or function value of opcode %u names no function start", code_[at]);
    return true;
  };

  while (!work.empty()) {
    const uint32_t at = work.back();
    work.pop_back();
    const uint8_t op = code_[at];
    const uint8_t* operand = code_ + at + 1;
    // The length cannot be 0 here, since `decode` has already accepted every instruction that
    // carries a mark.
    const uint32_t next = at + length(at, end);
    int32_t count = locals[at - f.offset];
    bool fallsThrough = true;

    auto needLocal = [&](uint32_t index) -> bool {
      if (index >= uint32_t(count)) return fail(at, "local %u of opcode %u, with %d locals declared", index, op, count);
      return true;
    };

    // Checks that depend on the operand's form alone come first; the switch after it handles what
    // depends on the opcode.
    switch (Scr_OperandForm(op)) {
      case OPND_TARGET:
      case OPND_CALL:
        if (!functionTarget(at, operand)) return false;
        break;
      case OPND_STRING:
        if (!isLiveString(Scr_ReadU32(operand))) return fail(at, "string operand %u is no live string", Scr_ReadU32(operand));
        break;
      default: break;
    }

    switch (op) {
      case OP_DeclareLocalStore:
      case OP_DeclareLocalArraySlot:
      case OP_DeclareParameter:
      case OP_DeclareLocal:
        // Tested before the increment, so the count can reach SCR_MAX_LOCALS but not pass it.
        if (uint32_t(count) >= SCR_MAX_LOCALS) return fail(at, "more than %u locals", SCR_MAX_LOCALS);
        ++count;
        break;
      case OP_DropLocals:
        // Keeps the count from going below 0, which would read as "not reached" in the slots.
        if (operand[0] > count) return fail(at, "drops %u of %d locals", operand[0], count);
        count -= operand[0];
        break;
      case OP_UndefineLocal0: case OP_StoreLocal0: case OP_SelectLocal0: case OP_SelectLocal0Element:
      case OP_StoreParameter0: case OP_LoadLocal0:
        if (!needLocal(0)) return false;
        break;
      case OP_LoadLocal1: case OP_LoadLocal2: case OP_LoadLocal3: case OP_LoadLocal4: case OP_LoadLocal5:
        // The index is part of the opcode: OP_LoadLocal3 is 114 - 111 = 3 and needs at least 4
        // declared locals.
        if (!needLocal(uint32_t(op - OP_LoadLocal0))) return false;
        break;
      case OP_UndefineLocal: case OP_StoreLocal: case OP_SelectLocal: case OP_SelectLocalElement:
      case OP_StoreParameter: case OP_LoadLocal: case OP_StoreOrUndefineLocal: case OP_SelectLocalObject:
      case OP_LoadLocalElement:
        if (!needLocal(operand[0])) return false;
        break;
      case OP_InvokeBuiltin0: case OP_InvokeBuiltin1: case OP_InvokeBuiltin2: case OP_InvokeBuiltin3:
      case OP_InvokeBuiltin4: case OP_InvokeBuiltin5: case OP_PushBuiltinFunctionValue: {
        const uint32_t id = Scr_ReadU16(operand);
        // Builtin function ids start at 1, so 0 is refused and the count itself is still valid.
        if (id < 1 || id > SCR_BUILTIN_FUNCTION_COUNT) return fail(at, "builtin function id %u", id);
        break;
      }
      case OP_InvokeBuiltinN: {
        const uint32_t id = Scr_ReadU16(operand + 1);
        if (id < 1 || id > SCR_BUILTIN_FUNCTION_COUNT) return fail(at, "builtin function id %u", id);
        break;
      }
      case OP_InvokeBuiltinMethod0: case OP_InvokeBuiltinMethod1: case OP_InvokeBuiltinMethod2:
      case OP_InvokeBuiltinMethod3: case OP_InvokeBuiltinMethod4: case OP_InvokeBuiltinMethod5:
      case OP_PushBuiltinMethodValue: case OP_InvokeBuiltinMethodN: {
        // The N form has its u8 argument count before the id, which moves the id one byte on.
        const uint32_t id = Scr_ReadU16(operand + (op == OP_InvokeBuiltinMethodN ? 1 : 0));
        if (id < SCR_BUILTIN_METHOD_BASE || id >= SCR_BUILTIN_METHOD_BASE + SCR_BUILTIN_METHOD_COUNT)
          return fail(at, "builtin method id 0x%x", id);
        break;
      }
      case OP_ReturnValue:
      case OP_ReturnNothing:
        fallsThrough = false;
        break;
      case OP_BranchLong:
        // A target before the program turns into a very large unsigned offset, which
        // `isInstruction` refuses.
        if (!reach(at, uint32_t(int64_t(next) + Scr_ReadI32(operand)), count)) return false;
        fallsThrough = false;
        break;
      case OP_BranchBack:
        if (!reach(at, uint32_t(int64_t(next) - Scr_ReadU16(operand)), count)) return false;
        fallsThrough = false;
        break;
      // Both outcomes are followed: the jump here and the next instruction through the
      // fall-through below.
      case OP_ShortCircuitOr: case OP_ShortCircuitAnd: case OP_BranchIfTrue: case OP_BranchIfFalse:
        if (!reach(at, next + Scr_ReadU16(operand), count)) return false;
        break;
      case OP_SwitchJump: {
        // The jump lands on the table's case count, one byte after the OP_SwitchCaseTable opcode,
        // so the instruction to look for is at table - 1. Its entries need no bounds check of
        // their own, because `decode` has measured the whole table.
        const int64_t table = int64_t(next) + Scr_ReadI32(operand);
        if (table < 1 || !isInstruction(uint32_t(table - 1), f) || code_[table - 1] != OP_SwitchCaseTable)
          return fail(at, "switch jump to %lld, which is no switch table", static_cast<long long>(table));
        const uint8_t* t = code_ + table;
        const uint32_t cases = Scr_ReadU16(t);
        bool hasDefault = false;
        for (uint32_t i = 0; i < cases; ++i) {
          const uint8_t* entry = t + 2 + i * SCR_SWITCH_ENTRY_SIZE;
          const uint8_t* field = entry + 4;
          if (!reach(uint32_t(table), uint32_t(int64_t(field - code_) + Scr_ReadTargetDelta(field)), count)) return false;
          // Only a last entry with value 0 is the default; a 0 earlier in the table is an ordinary
          // case.
          if (i + 1 == cases && Scr_ReadU32(entry) == 0) hasDefault = true;
        }
        // With no default, execution continues after the table.
        if (!hasDefault && !reach(at, uint32_t(table - 1) + length(uint32_t(table - 1), end), count)) return false;
        fallsThrough = false;
        break;
      }
      default: break;
    }
    if (fallsThrough) {
      if (next >= end) return fail(at, "opcode %u runs off the end of its function", op);
      if (!reach(at, next, count)) return false;
    }
  }
  return true;
}

// The order matters: all function starts are marked before any flow is followed, so a call may
// name a function that lies further on. An empty function list passes.
bool Validator::run(const ScrProgramFunction* functions, uint32_t count, std::vector<ScrProgramFunction>* sortedOut) {
  if (code_ == nullptr || size_ == 0 || size_ > SCR_PROGRAM_MAX_SIZE)
    return fail(0, "program of %u bytes (at most %u)", size_, SCR_PROGRAM_MAX_SIZE);
  // Only the part of the maps the program covers is read.
  clearMaps(maps_, size_);
  std::vector<ScrProgramFunction> sorted(functions, functions + count);
  std::sort(sorted.begin(), sorted.end(),
            [](const ScrProgramFunction& a, const ScrProgramFunction& b) { return a.offset < b.offset; });
  uint32_t previousEnd = 0;
  for (const ScrProgramFunction& f : sorted) {
    // Compares with the room left instead of adding offset and size, a sum that could wrap around.
    // Two functions at the same offset are caught by the overlap test, as neither is empty.
    if (f.size == 0 || f.offset >= size_ || f.size > size_ - f.offset)
      return fail(f.offset, "function of %u bytes outside the program", f.size);
    if (f.offset < previousEnd) return fail(f.offset, "function overlaps the one before it");
    previousEnd = f.offset + f.size;
    setBit(maps_->functionStarts, f.offset);
  }
  for (const ScrProgramFunction& f : sorted)
    if (!decode(f)) return false;
  for (const ScrProgramFunction& f : sorted)
    if (!flow(f)) return false;
  // Written on success only, so a refused program leaves the caller's list as it was.
  if (sortedOut) *sortedOut = std::move(sorted);
  return true;
}

}  // namespace

bool Scr_ValidateProgram(const uint8_t* code, uint32_t size, const ScrProgramFunction* functions, uint32_t count,
                         char* error, size_t errorSize) {
  std::unique_ptr<Bitmaps> maps(new Bitmaps);  // cleared by the validator as far as the code reaches
  return Validator(code, size, maps.get(), error, errorSize).run(functions, count);
}

// The previous program goes first, even if the new one is then refused. The validator writes
// straight into the installed program's maps, which therefore become its lookup tables without a
// copy.
void Scr_SetProgram(const uint8_t* code, uint32_t size, const ScrProgramFunction* functions, uint32_t count) {
  Scr_ClearProgram();
  char error[320];
  if (!Validator(code, size, &g_program.maps, error, sizeof(error)).run(functions, count, &g_program.functions)) {
    // A refused program may have left marks behind, and Scr_ClearProgram would not remove them
    // because the base is still null.
    clearMaps(&g_program.maps, SCR_PROGRAM_MAX_SIZE);
    Com_Error(ERR_DROP, "\x1fScr_SetProgram: %s", error);
  }
  g_program.base = code;
  g_program.size = size;
  Scr_GetVarPub().programBuffer = reinterpret_cast<const char*>(code);
}

void Scr_ClearProgram() {
  // Has to run while the size is still known, since the size tells how much of the maps to clear.
  if (g_program.base != nullptr) clearMaps(&g_program.maps, g_program.size);
  g_program.base = nullptr;
  g_program.size = 0;
  g_program.functions.clear();
  g_program.functions.shrink_to_fit();
  Scr_GetVarPub().programBuffer = nullptr;
}

const uint8_t* Scr_GetProgramBase() { return g_program.base; }
uint32_t Scr_GetProgramSize() { return g_program.size; }

bool Scr_IsInProgram(const void* address) {
  const uint8_t* p = static_cast<const uint8_t*>(address);
  return g_program.base != nullptr && p >= g_program.base && p < g_program.base + g_program.size;
}

bool Scr_IsFunctionStart(uint32_t offset) {
  return offset < g_program.size && testBit(g_program.maps.functionStarts, offset);
}

bool Scr_IsInstructionStart(uint32_t offset) {
  return offset < g_program.size && testBit(g_program.maps.instructionStarts, offset);
}

const uint8_t* Scr_GetFunctionAddress(const char* where, uint32_t offset) {
  if (!Scr_IsFunctionStart(offset)) Com_Error(ERR_DROP, "\x1f%s: no script function at offset %u", where, offset);
  return g_program.base + offset;
}

// Counts are not stored at installation; each call follows the whole function again, which makes
// this costly for frequent use. `count` is written only when the result is true.
bool Scr_GetDeclaredLocals(uint32_t offset, uint32_t* count) {
  if (!Scr_IsInstructionStart(offset)) return false;
  const std::vector<ScrProgramFunction>& fs = g_program.functions;
  // Finds the first function that starts after the offset; the one before it is the candidate.
  // With functions at 0 and 40, offset 39 gives the first and offset 40 the second.
  auto after = std::upper_bound(fs.begin(), fs.end(), offset,
                                [](uint32_t o, const ScrProgramFunction& f) { return o < f.offset; });
  if (after == fs.begin()) return false;
  const ScrProgramFunction& f = *(after - 1);
  if (offset >= f.offset + f.size) return false;
  std::vector<int16_t> locals;
  if (!Validator(g_program.base, g_program.size, &g_program.maps, nullptr, 0).locals(f, &locals)) return false;
  const int16_t n = locals[offset - f.offset];
  // The instruction was decoded, but no path from the function's entry leads to it, so it has no
  // count.
  if (n < 0) return false;
  *count = uint32_t(n);
  return true;
}

// This one-instruction code lives outside the installed program, so it is there even when none is
// installed, and Scr_IsInProgram does not cover it.
const uint8_t* Scr_GetReturnNothingPosition() { return RETURN_NOTHING_CODE; }
