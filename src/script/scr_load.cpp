// Script file loading and linking, canonical names and the key-type table.
//
// Load-time tables (script objects, alive from the beginning to the end of
// a load):
//   loaded files     array: file name (file-name form) -> undefined while
//                    the file is linked, an integer once it is
//   function tables  array: file name -> struct: function name -> code
//                    position of the function
//   far references   array: file name -> struct: function name -> array:
//                    [0] count n, [1..n] operands waiting for the function
// A file's far calls name the callee's file and function. A call into a
// file already linked is patched at once; any other call waits in the
// callee's far-reference table until the callee is linked. Files a pass
// names that have no function table yet go on the precache list and are
// loaded right after the pass, so mutually calling files link in either
// order.
#include "script/scr_load.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/hunk.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_lookup.h"
#include "database/db_rawfile.h"
#include "database/records/db_records.h"
#include "script/scr_animtree.h"
#include "script/scr_load_local.h"
#include "script/scr_memorytree.h"
#include "script/scr_opcodes.h"
#include "script/scr_program.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

// The assertion ties the block to 1536 entries of 4 bytes, so a wider ScrString or another entry
// limit stops the build.
constexpr uint32_t PRECACHE_BLOCK_SIZE = SCR_MAX_PRECACHE_ENTRIES * sizeof(ScrString);
static_assert(PRECACHE_BLOCK_SIZE == 6144);
// Slots run from 1 to SCR_CANONICAL_SLOTS and entry 0 stays unused, hence one entry more than
// there are slots.
constexpr uint32_t CANONICAL_TABLE_ENTRIES = SCR_CANONICAL_SLOTS + 1;
// Metadata inflates at most this much per compressed byte (zlib's ratio
// bound), so a size beyond it cannot be the stream's.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;
// Room on top of the ratio for very short streams: 10 compressed bytes may claim up to 10 * 1032 +
// 64 = 10,384 bytes.
constexpr uint64_t INFLATE_SLACK = 64;

// The byte code of one linked file as a half-open range: end is the first byte after it, so files
// that merely touch do not overlap.
struct FileRange {
  const uint8_t* begin;
  const uint8_t* end;
};

// The one state shared by the linker, the canonical names and the key types. The hunk users
// outlast a load, the three table objects exist while a load is open, and the function and file
// lists stay until the next load begins or the scripts shut down.
struct LoadState {
  ScrLoadHooks hooks;
  HunkUser* programHunk;
  HunkUser* canonicalHunk;
  bool loading;
  // The program block the database loads byte code into.
  const uint8_t* programBase;
  uint32_t programSize;
  // Beginning a load does not reset this; Scr_ShutdownLoadedScripts does. Several loads in between
  // fold into the same value.
  uint32_t checksum;
  // Canonical-name storage (from the canonical-string hunk user).
  uint32_t* canonicalTable;
  // Zero-terminated texts packed one after another; canonicalFill is the offset of the first free
  // byte.
  char* canonicalText;
  uint32_t canonicalFill;
  // Load-time tables.
  uint32_t loadedFiles;
  uint32_t functionTables;
  uint32_t farRefTables;
  // The precache list of the running top-level load.
  ScrString* precache;
  // Index of the next free entry. Nested compiles use the list like a stack, each starting where
  // its caller's entries end.
  uint32_t precacheWrite;
  // Every function and file the open load (or the last one) linked.
  std::vector<ScrProgramFunction> functions;
  std::vector<FileRange> files;
  // The key-type table: 3-byte entries.
  const uint8_t* keyTypes;
  // Set to one less than the raw file's length.
  uint32_t keyTypesSize;
};

LoadState g_load;

ScrValue intValue(int32_t i) { return Scr_IntValue(i); }

// Clears the whole raw value before storing the pointer, so no bits of the union are left
// undefined.
ScrValue codePos(const void* p) {
  ScrValue v;
  v.u.raw = 0;
  v.u.codePosValue = static_cast<const char*>(p);
  v.type = VAR_CODEPOS;
  return v;
}

// The code position in parent's variable `name`, or null.
const uint8_t* findCodePos(uint32_t parent, ScrVariableName name) {
  const uint32_t v = Scr_FindVariable(parent, name);
  // A variable of another type counts as absent, so a caller does not read an integer or object id
  // as an address.
  if (v == 0 || Scr_GetVariableType(parent, v) != VAR_CODEPOS) return nullptr;
  return reinterpret_cast<const uint8_t*>(Scr_GetVariableValueAddress(parent, v)->codePosValue);
}

// The object in parent's variable `name`, or 0.
uint32_t findObject(uint32_t parent, ScrVariableName name) {
  // Accepting parent 0 lets a failed lookup be passed straight on to the next one.
  if (parent == 0) return 0;
  const uint32_t v = Scr_FindVariable(parent, name);
  if (v == 0 || Scr_GetVariableType(parent, v) != VAR_POINTER) return 0;
  return Scr_GetVariableValueAddress(parent, v)->pointerValue;
}

// Creates the variable and its object when absent, unlike findObject, which leaves the tables as
// they are.
uint32_t getStruct(uint32_t parent, ScrVariableName name) {
  return Scr_GetObjectInVariable(parent, Scr_GetVariable(parent, name));
}

// The lower bound is tested before the subtraction, and the sum is 64-bit so a large size cannot
// wrap. In a block of 149 bytes, 50 bytes at offset 100 fail because 150 > 149.
bool inProgramBlock(const uint8_t* p, uint64_t size) {
  return g_load.programBase != nullptr && p >= g_load.programBase &&
         uint64_t(p - g_load.programBase) + size <= g_load.programSize;
}

// The distance is measured from the operand's own address, not from its opcode: an operand at
// offset 100 calling a function at offset 40 gets -60.
void patchCall(uint8_t* operand, const uint8_t* target) {
  Scr_WriteTargetDelta(operand, int32_t(target - operand));
}

// ---- the metadata ----

// Reads the inflated metadata front to back; every read is checked against
// its end (the buffer holds one zero byte more, which ends a last text).
class MetaReader {
 public:
  // Keeps the caller's pointers without copying; data must hold size + 1 bytes and outlive both
  // the reader and the texts it returns.
  MetaReader(const uint8_t* data, uint32_t size, const char* file) : data_(data), size_(size), file_(file) {}

  uint16_t u16() {
    need(2, "a 2-byte item");
    uint16_t v;
    // Items follow texts of any length and so may lie at odd addresses; memcpy reads them without
    // needing alignment.
    std::memcpy(&v, data_ + pos_, 2);
    pos_ += 2;
    return v;
  }
  int32_t i32() {
    need(4, "a function size");
    int32_t v;
    std::memcpy(&v, data_ + pos_, 4);
    pos_ += 4;
    return v;
  }
  const char* text() {
    // A position equal to size_ is still allowed and yields the empty text made by the extra zero
    // byte. Reading that byte moves pos_ to size_ + 1, after which any further read fails. With
    // size 5 and an unended text at 3, the text ends at 5, pos_ becomes 6, and the next read is an
    // error.
    if (pos_ > size_) fail("a text");
    const void* nul = std::memchr(data_ + pos_, 0, size_ + 1 - pos_);
    const char* t = reinterpret_cast<const char*>(data_ + pos_);
    pos_ = uint32_t(static_cast<const uint8_t*>(nul) - data_) + 1;
    return t;
  }
  uint32_t canonicalName() {
    const uint16_t v = u16();
    // A nonzero item is the id itself; zero announces that the name follows as text and gets its
    // id from the table of this load.
    if (v != 0) return v;
    return Scr_GetCanonicalName(text());
  }
  // A file name in its file-name form, with one reference for the caller.
  ScrString fileName() {
    const uint16_t v = u16();
    if (v != 0) {
      char number[16];
      // A nonzero item stands for a file whose name is that number in decimal, so 123 becomes
      // "123". The largest, 65535, fits the buffer easily.
      std::snprintf(number, sizeof(number), "%d", int(v));
      return ScrString_InternFilename(number);
    }
    return ScrString_InternFilename(text());
  }

 private:
  void need(uint32_t n, const char* what) {
    // The first test must come first: with pos_ beyond size_ the unsigned subtraction would wrap
    // to a huge count and let the read through.
    if (pos_ > size_ || size_ - pos_ < n) fail(what);
  }
  [[noreturn]] void fail(const char* what) {
    Com_Error(ERR_DROP, "\x1fScriptCompile: bad metadata in '%s' (it ends before %s at byte %u)", file_, what, pos_);
  }

  const uint8_t* data_;
  uint32_t size_;
  uint32_t pos_ = 0;
  const char* file_;
};

// ---- far references ----

// Takes over the caller's reference to the file name.
void addFarReference(ScrString file, uint32_t function, uint8_t* operand) {
  // Drops the name's reference on each way out, error unwinding included, unless the precache list
  // has taken it over and s was cleared.
  struct Release {
    ScrString s;
    ~Release() {
      if (s) ScrString_RemoveRefToString(s);
    }
  } release{file};
  // No function table means that no file has named this callee before, so it has to be queued for
  // loading.
  if (Scr_FindVariable(g_load.functionTables, file) == 0) {
    if (g_load.precacheWrite >= SCR_MAX_PRECACHE_ENTRIES)
      Com_Error(ERR_DROP, "\x1fScriptCompile: MAX_PRECACHE_ENTRIES exceeded when adding far_function_count");
    g_load.precache[g_load.precacheWrite++] = file;  // the list keeps the reference
    release.s = 0;
  }
  // Creates the callee's table right away, even though the callee is not loaded yet. That is what
  // keeps a second call to the same file from queueing it twice.
  const uint32_t table = getStruct(g_load.functionTables, file);
  const uint32_t loaded = Scr_FindVariable(g_load.loadedFiles, file);
  // An integer marks a file that is fully linked, so its function table is complete and a missing
  // name is an error now. A file still being linked falls through to the waiting list, as its
  // function may simply not have been registered yet.
  if (loaded != 0 && Scr_GetVariableType(g_load.loadedFiles, loaded) == VAR_INTEGER) {
    const uint8_t* target = findCodePos(table, function);
    if (target == nullptr) Com_Error(ERR_DROP, "\x1funknown function");
    patchCall(operand, target);
    return;
  }
  const uint32_t far = getStruct(g_load.farRefTables, file);
  const uint32_t waiting = Scr_GetArrayInVariable(far, Scr_GetVariable(far, function));
  const uint32_t countVar = Scr_GetArrayVariable(waiting, 0);
  // A new array has no integer at index 0 and counts as empty. With two operands waiting, the next
  // one goes to index 3 and the count becomes 3.
  const int32_t count = Scr_GetVariableType(waiting, countVar) == VAR_INTEGER
                            ? Scr_GetVariableValueAddress(waiting, countVar)->intValue
                            : 0;
  Scr_SetVariableValue(waiting, Scr_GetArrayVariable(waiting, count + 1), codePos(operand));
  Scr_SetVariableValue(waiting, countVar, intValue(count + 1));
}

// Patches each operand that waited for functions of one file, then empties the waiting table. It
// needs a complete function table, so it runs once the file's own pass and the loads of its
// callees are done.
void resolveFarReferences(uint32_t table, uint32_t far) {
  for (uint32_t e = Scr_FindLastChild(far); e != 0; e = Scr_FindPrevSibling(far, e)) {
    const ScrVariableName function = Scr_GetVariableName(far, e);
    if (Scr_GetVariableType(far, e) != VAR_POINTER) continue;
    const uint32_t waiting = Scr_GetVariableValueAddress(far, e)->pointerValue;
    const uint32_t countVar = Scr_FindArrayVariable(waiting, 0);
    const int32_t count = countVar && Scr_GetVariableType(waiting, countVar) == VAR_INTEGER
                              ? Scr_GetVariableValueAddress(waiting, countVar)->intValue
                              : 0;
    // The function is looked up after this test, so an entry with nothing waiting raises no error
    // for a missing function.
    if (count <= 0) continue;
    const uint8_t* target = findCodePos(table, function);
    if (target == nullptr) Sys_Error("\x1funknown function");
    for (int32_t i = 1; i <= count; ++i) {
      const uint32_t v = Scr_FindArrayVariable(waiting, i);
      if (v == 0 || Scr_GetVariableType(waiting, v) != VAR_CODEPOS) continue;
      // The stored position is the writable operand that addFarReference recorded; the value type
      // merely holds it as const.
      patchCall(reinterpret_cast<uint8_t*>(const_cast<char*>(Scr_GetVariableValueAddress(waiting, v)->codePosValue)),
                target);
    }
  }
  Scr_FreeObjectChildren(far);
}

// ---- the link pass ----

[[noreturn]] void badByteCode(const char* file, const char* what, uint32_t at) {
  Com_Error(ERR_DROP, "\x1fScriptCompile: bad byte code in '%s' (%s at offset %u)", file, what, at);
}

// An aligned copy of the asset record's fields. The two pointers still refer to the asset's own
// memory, and bytecode is changed in place by the linker.
struct ScriptFileFields {
  const char* name;
  int32_t compressedLen;
  int32_t len;
  int32_t bytecodeLen;
  const uint8_t* buffer;
  uint8_t* bytecode;
};

// Records lie at 4-byte alignment: their pointer members are copied out.
ScriptFileFields readScriptFile(const void* header) {
  const uint8_t* p = static_cast<const uint8_t*>(header);
  ScriptFileFields f;
  std::memcpy(&f.name, p + offsetof(ScriptFile, name), sizeof(f.name));
  std::memcpy(&f.compressedLen, p + offsetof(ScriptFile, compressedLen), 4);
  std::memcpy(&f.len, p + offsetof(ScriptFile, len), 4);
  std::memcpy(&f.bytecodeLen, p + offsetof(ScriptFile, bytecodeLen), 4);
  std::memcpy(&f.buffer, p + offsetof(ScriptFile, buffer), sizeof(f.buffer));
  std::memcpy(&f.bytecode, p + offsetof(ScriptFile, bytecode), sizeof(f.bytecode));
  return f;
}

// The result depends on order as well as on values: from 0, folding 2 then 3 gives 65, while 3
// then 2 gives 95. Moving a fold therefore changes the checksum of the same scripts.
void fold(uint32_t v) { g_load.checksum = g_load.checksum * 31 + v; }

void foldBytes(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) fold(p[i]);
}

// These strings belong to SCR_USER_CONST, which endLoad does not release, so the installed program
// can use them until the scripts shut down.
ScrString internLinkerString(const char* text) {
  return ScrString_InternWithType(text, SCR_USER_CONST, MT_TYPE_LINKER_STRING);
}

void writeU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// For these opcodes the callee is named in the metadata and the operand is filled at link time.
// Other target operands already hold their value in the byte code.
bool isFarOperand(uint8_t op) {
  switch (op) {
    case OP_SpawnMethodThreadFar: case OP_SpawnChildThreadFar: case OP_SpawnMethodChildThreadFar:
    case OP_SpawnThreadFar: case OP_InvokeFarNoArgs: case OP_InvokeFar: case OP_PushFarFunction:
    case OP_InvokeMethodFar:
      return true;
    default:
      return false;
  }
}

// Walks the byte code and the metadata in step: each opcode decides which items are read from the
// metadata. Reading one item too many or too few would shift the meaning of everything after it,
// so the order of the reads below is part of the file format.
void linkPass(ScrString file, uint32_t table) {
  const char* fileName = ScrString_GetText(file);
  const XAssetHeader header = DB_FindAssetHeader(ASSET_TYPE_SCRIPTFILE, fileName, false);
  if (header.data == nullptr || DB_IsAssetDefault(ASSET_TYPE_SCRIPTFILE, fileName)) return;
  const ScriptFileFields sf = readScriptFile(header.data);
  // Byte 0 belongs to no function; the walk starts at offset 1.
  if (sf.bytecodeLen < 1 || sf.bytecode == nullptr) badByteCode(fileName, "no leading byte", 0);
  const uint32_t codeSize = uint32_t(sf.bytecodeLen);
  if (!inProgramBlock(sf.bytecode, codeSize)) badByteCode(fileName, "byte code outside the program block", 0);
  // Linking overwrites operands in place, so a second pass over the same bytes would take ids and
  // distances already written for raw input.
  for (const FileRange& r : g_load.files)
    if (sf.bytecode < r.end && sf.bytecode + codeSize > r.begin)
      badByteCode(fileName, "byte code shared with a file linked before", 0);
  // Checked before len is used to size the buffer, so a wrong length is an error rather than a
  // huge allocation.
  if (sf.len < 0 || sf.compressedLen < 0 || (sf.compressedLen > 0 && sf.buffer == nullptr) ||
      uint64_t(sf.len) > uint64_t(sf.compressedLen) * MAX_INFLATE_RATIO + INFLATE_SLACK)
    Com_Error(ERR_DROP, "\x1fScriptCompile: bad metadata in '%s' (%d bytes from %d)", fileName, sf.len,
              sf.compressedLen);

  // The metadata, one zero byte longer than its size.
  std::vector<uint8_t> meta(size_t(sf.len) + 1, 0);
  if (sf.len > 0) {
    uLongf out = uLongf(sf.len);
    // A stream shorter than promised also returns Z_OK, so the size written back to out is
    // compared as well.
    if (uncompress(meta.data(), &out, sf.buffer, uLong(sf.compressedLen)) != Z_OK || out != uLongf(sf.len))
      Com_Error(ERR_DROP, "\x1fScriptCompile: bad metadata in '%s' (the stream does not inflate to %d bytes)",
                fileName, sf.len);
  }
  MetaReader m(meta.data(), uint32_t(sf.len), fileName);
  g_load.files.push_back(FileRange{sf.bytecode, sf.bytecode + codeSize});

  uint8_t* code = sf.bytecode;
  const uint32_t base = uint32_t(code - g_load.programBase);
  uint32_t at = 1;
  // Functions lie back to back: the first starts at 1 and each next one where the last ended,
  // until the sizes fill the byte code exactly.
  while (at < codeSize) {
    // A function starts: its size and name.
    const int32_t size = m.i32();
    // The unsigned comparison is valid because size is already known to be positive. At offset 90
    // of 100 bytes, a size of 10 passes and 11 fails.
    if (size <= 0 || uint32_t(size) > codeSize - at) badByteCode(fileName, "function size out of the file", at);
    const uint32_t name = m.canonicalName();
    fold(uint32_t(size));
    fold(name);
    Scr_SetVariableValue(table, Scr_GetVariable(table, name), codePos(code + at));
    // Offsets are kept relative to the program block, not to the file, because Scr_SetProgram gets
    // the functions of all files as one list.
    g_load.functions.push_back(ScrProgramFunction{base + at, uint32_t(size)});
    const uint32_t end = at + uint32_t(size);

    while (at < end) {
      const uint8_t op = code[at];
      fold(op);
      uint8_t* operand = code + at + 1;
      const ScrOperandForm form = Scr_OperandForm(op);
      // The byte after an increment is the linker's next instruction.
      uint32_t n = form == OPND_SKIP1 ? 0 : SCR_OPERAND_SIZE[form];
      // The opcode itself takes one byte. With at = 10 and end = 13 two bytes are left, so a
      // 3-byte operand is refused before anything touches it.
      if (n > end - at - 1) badByteCode(fileName, "operand past the end of its function", at);
      switch (form) {
        case OPND_NAME: {
          const uint16_t v = Scr_ReadU16(operand);
          // Ids in the text range are placeholders: the real id comes from the metadata and
          // replaces them. Fixed ids are the same in each load, so they stay and go into the
          // checksum.
          if (v >= SCR_FIRST_TEXT_CANONICAL_NAME) {
            const uint16_t id = uint16_t(m.canonicalName());
            std::memcpy(operand, &id, 2);
          } else {
            fold(v);
          }
          break;
        }
        case OPND_STRING:
          writeU32(operand, internLinkerString(m.text()));
          break;
        case OPND_TARGET:
        case OPND_CALL:
          if (isFarOperand(op)) {
            // The file name precedes the function name in the metadata, so these two reads must
            // keep their order.
            const ScrString callee = m.fileName();
            uint32_t function;
            // The callee's reference has no owner until addFarReference takes it, and reading the
            // function name can raise an error in between.
            try {
              function = m.canonicalName();
            } catch (...) {
              ScrString_RemoveRefToString(callee);
              throw;
            }
            addFarReference(callee, function, operand);
          } else {
            // A call within the file already has its distance in the byte code; it is folded and
            // left unchanged.
            foldBytes(operand, 3);
          }
          if (form == OPND_CALL) fold(operand[3]);
          break;
        case OPND_SWITCH: {
          const uint32_t cases = Scr_ReadU16(operand);
          fold(cases);
          // Done in 64 bits before the loop, so the whole table is known to lie inside the
          // function before the first entry is read or written.
          if (uint64_t(cases) * SCR_SWITCH_ENTRY_SIZE > end - at - 1 - n)
            badByteCode(fileName, "switch table past the end of its function", at);
          for (uint32_t i = 0; i < cases; ++i) {
            uint8_t* entry = operand + 2 + i * SCR_SWITCH_ENTRY_SIZE;
            const uint32_t value = Scr_ReadU32(entry);
            // Small values mark string cases, whose text comes from the metadata. Larger values
            // are complete as they stand and take no metadata.
            if (value < SCR_SWITCH_STRING_LIMIT) {
              const char* text = m.text();
              // A text starting with byte 1 leaves the entry's value as it is, but it has still
              // been read, which keeps the metadata in step.
              if (static_cast<uint8_t>(text[0]) != 1) writeU32(entry, internLinkerString(text));
            } else {
              fold(value);
            }
            foldBytes(entry + 4, 3);
          }
          // Adds the table to the operand size so that the next opcode is read after the last
          // case.
          n += cases * SCR_SWITCH_ENTRY_SIZE;
          break;
        }
        case OPND_ANIMATION: {
          const char* tree = m.text();
          // An empty tree name keeps the tree chosen by an earlier operand of the same file.
          if (*tree) Scr_UsingAnimTree(tree);
          // Unlike the string constants, this name belongs to SCR_USER_PROGRAM and is released
          // when the load ends.
          const ScrString anim = ScrString_InternWithType(m.text(), SCR_USER_PROGRAM, MT_TYPE_LINKER_STRING);
          // Must precede Scr_AnimLink, which works on the same operand; filling it afterwards
          // would wipe what the link stored there.
          std::memset(operand, 0xFF, 8);
          Scr_AnimLink(operand, anim);
          break;
        }
        default:
          if (op == OP_PushAnimTreeIndex) {
            const char* tree = m.text();
            if (*tree) Scr_UsingAnimTree(tree);
            // The index is known at link time, so it is written into the one operand byte; it is
            // not folded here.
            operand[0] = uint8_t(Scr_GetCurrentAnimTree().index);
          } else {
            foldBytes(operand, n);
          }
          break;
      }
      at += 1 + n;
    }
  }
}

// ---- compiling one file ----

// Gives back the precache entries a compile added but did not load, when
// an error unwinds through it.
struct PrecacheRelease {
  // Entries from next up to the end are still owed a release. During the pass that end is the live
  // write index. Afterwards nested loads move that index, so the frozen end is used instead.
  uint32_t next;
  uint32_t end = 0;
  bool passDone = false;
  ~PrecacheRelease() {
    const uint32_t last = passDone ? end : g_load.precacheWrite;
    for (; next < last; ++next) ScrString_RemoveRefToString(g_load.precache[next]);
  }
};

uint32_t loadScriptInternal(const char* name, uint32_t count);

// The order is fixed: link this file's own code, load the files it named, patch the calls that
// waited for it, then mark it linked.
void scriptCompile(uint32_t table, uint32_t far, uint32_t loadedVar, uint32_t count, ScrString file) {
  // Each file starts without an anim tree, so a file cannot inherit the one its caller had
  // selected.
  Scr_SetCurrentAnimTree(ScrCurrentAnimTree{0, 0});
  // This file's entries begin after those of its callers. If a top-level file adds three, its
  // callees start writing at 3, and each callee reuses the slots the previous one left.
  g_load.precacheWrite = count;
  PrecacheRelease release{count};
  linkPass(file, table);
  release.end = g_load.precacheWrite;
  release.passDone = true;
  if (release.end > SCR_MAX_PRECACHE_ENTRIES)
    Com_Error(ERR_DROP, "\x1fScriptCompile: MAX_PRECACHE_ENTRIES exceeded when adding far_function_count");
  while (release.next < release.end) {
    const ScrString callee = g_load.precache[release.next];
    // Passing release.end keeps the callee's own entries behind the ones still waiting here.
    if (loadScriptInternal(ScrString_GetText(callee), release.end) == 0)
      Com_Error(ERR_DROP, "\x1f" "Could not find script '%s'", ScrString_GetText(callee));
    // Advancing before the release takes the entry out of the guard's range, so it is not released
    // twice. If the load fails, next still points at it and the guard releases it.
    ++release.next;
    ScrString_RemoveRefToString(callee);
  }
  // Comes after the callees because they may call back: when A calls B and B calls A, B's operand
  // waits in A's table until this line runs for A.
  resolveFarReferences(table, far);
  // From here on calls into this file are patched at once. Setting it before the waiting calls
  // were resolved would claim a finished link too early.
  Scr_SetVariableValue(g_load.loadedFiles, loadedVar, intValue(1));
}

uint32_t loadScriptInternal(const char* name, uint32_t count) {
  const ScrString file = ScrString_InternFilename(name);
  struct NameRef {
    ScrString s;
    ~NameRef() { ScrString_RemoveRefToString(s); }
  } nameRef{file};
  const char* text = ScrString_GetText(file);
  // The entry exists from the moment linking starts, so this also stops the recursion between
  // files that call each other; the table returned then may still be incomplete.
  if (Scr_FindVariable(g_load.loadedFiles, file) != 0) return findObject(g_load.functionTables, file);
  if (DB_FindAssetHeader(ASSET_TYPE_SCRIPTFILE, text, false).data == nullptr ||
      DB_IsAssetDefault(ASSET_TYPE_SCRIPTFILE, text))
    return 0;
  // Left undefined, which means linking is in progress, until scriptCompile sets the integer.
  const uint32_t loadedVar = Scr_GetNewVariable(g_load.loadedFiles, file);
  const uint32_t table = getStruct(g_load.functionTables, file);
  const uint32_t far = getStruct(g_load.farRefTables, file);
  const ScrCurrentAnimTree saved = Scr_GetCurrentAnimTree();
  scriptCompile(table, far, loadedVar, count, file);
  Scr_SetCurrentAnimTree(saved);
  // Nothing can wait for this file any more. Its function table stays, since later calls and
  // Scr_GetFunctionHandle look functions up there.
  Scr_SafeRemoveVariable(g_load.farRefTables, file);
  return table;
}

// The precache list of one top-level load, given back however the load
// ends.
struct PrecacheBlock {
  ScratchStackBlock block{};
  ScrString* previous;
  uint32_t previousWrite;
  // The outer list and its write index are saved before the fields are overwritten, so a load
  // started inside another one hands the outer list back intact.
  PrecacheBlock() : previous(g_load.precache), previousWrite(g_load.precacheWrite) {
    ScratchStack_Alloc(&block, PRECACHE_BLOCK_SIZE);
    g_load.precache = static_cast<ScrString*>(ScratchStack_GetPtr(&block));
  }
  ~PrecacheBlock() {
    ScratchStack_Free(&block);
    g_load.precache = previous;
    g_load.precacheWrite = previousWrite;
  }
};

void freeLoadTables() {
  const uint32_t tables[] = {g_load.loadedFiles, g_load.functionTables, g_load.farRefTables};
  // The fields are zeroed before the objects are released, so the state does not refer to freed
  // objects meanwhile.
  g_load.loadedFiles = g_load.functionTables = g_load.farRefTables = 0;
  for (uint32_t t : tables)
    if (t) Scr_RemoveRefToObject(t);
}

// Closes a load with or without making its functions the running program. Restarting or shutting
// down passes false.
void endLoad(bool install) {
  ScrString_ReleaseUser(SCR_USER_PROGRAM);
  g_load.loading = false;
  Scr_SetLoading(false);
  freeLoadTables();
  MT_ResetHints();
  if (!install) return;
  if (g_load.functions.empty()) {
    Scr_ClearProgram();
    return;
  }
  uint32_t size = 0;
  // The program reaches to the end of the furthest function, not of the block: functions at 1 with
  // size 20 and at 21 with size 30 give 51.
  for (const ScrProgramFunction& f : g_load.functions) size = std::max(size, f.offset + f.size);
  Scr_SetProgram(g_load.programBase, size, g_load.functions.data(), uint32_t(g_load.functions.size()));
}

// ---- canonical names ----

uint32_t canonicalSlot(const char* text) {
  uint32_t h = 0;
  // The casts make bytes above 127 negative on every platform, so 0xE9 adds -23 whether or not
  // char is signed. "ab" hashes to 97 * 31 + 98 = 3105, which is slot 3106 and, if that slot is
  // free, id 46078.
  for (const char* p = text; *p; ++p) h = h * 31 + uint32_t(int32_t(static_cast<signed char>(*p)));
  return h % SCR_CANONICAL_SLOTS + 1;
}

}  // namespace

// ======== hunk users ========

void Scr_InitHunkUsers() {
  if (!g_load.programHunk)
    g_load.programHunk = Hunk_UserCreate(SCR_PROGRAM_HUNK_SIZE, SCR_PROGRAM_HUNK_NAME, false, SCR_HUNK_USER_TYPE);
  if (!g_load.canonicalHunk)
    g_load.canonicalHunk =
        Hunk_UserCreate(SCR_CANONICAL_STRING_HUNK_SIZE, SCR_CANONICAL_STRING_HUNK_NAME, false, SCR_HUNK_USER_TYPE);
}

void Scr_FreeHunkUsers() {
  if (g_load.programHunk) Hunk_UserDestroy(g_load.programHunk);
  if (g_load.canonicalHunk) Hunk_UserDestroy(g_load.canonicalHunk);
  g_load.programHunk = nullptr;
  g_load.canonicalHunk = nullptr;
  // The table, the texts and the key types lie inside the hunk users just destroyed, so their
  // pointers must go too.
  g_load.canonicalTable = nullptr;
  g_load.canonicalText = nullptr;
  g_load.keyTypes = nullptr;
  g_load.keyTypesSize = 0;
}

HunkUser* Scr_GetProgramHunkUser() { return g_load.programHunk; }
HunkUser* Scr_GetCanonicalStringHunkUser() { return g_load.canonicalHunk; }

// ======== a load ========

void Scr_SetLoadHooks(const ScrLoadHooks& hooks) { g_load.hooks = hooks; }

namespace {
const HookRecordRegistration SCR_LOAD_HOOKS_RECORD{
    "ScrLoadHooks", [] { return hookRecord(&g_load.hooks); },
    HOOK_MEMBERS(ScrLoadHooks,
                 HOOK_NEEDED(registerFunctions),
                 HOOK_NEEDED(registerMethods),
                 HOOK_NEEDED(registerClassFields))};
}  // namespace

void Scr_BeginLoadScripts() {
  if (!g_load.programHunk || !g_load.canonicalHunk) Scr_InitHunkUsers();
  // A load still open is dropped without being installed, and its table objects are released
  // before new ones replace them.
  if (g_load.loading) endLoad(false);
  ScratchStack_Trim();
  MT_ResetHints();
  g_load.loading = true;
  Scr_SetLoading(true);
  g_load.loadedFiles = Scr_AllocArray();
  g_load.functionTables = Scr_AllocArray();
  g_load.farRefTables = Scr_AllocArray();
  uint64_t size = 0;
  g_load.programBase = PMem_GetSecondaryRegion(&size);
  // Capped while still 64-bit, so narrowing cannot turn a huge region into a small one.
  g_load.programSize = uint32_t(std::min<uint64_t>(size, SCR_PROGRAM_MAX_SIZE));
  // The table and the text as two blocks: one of 196,608 bytes would not
  // fit a chunk of the user's own size beside the chunk's header.
  constexpr uint32_t TABLE_BYTES = CANONICAL_TABLE_ENTRIES * sizeof(uint32_t);
  g_load.canonicalTable = static_cast<uint32_t*>(Hunk_UserAlloc(g_load.canonicalHunk, int32_t(TABLE_BYTES), 4));
  // Zero means an empty slot, so names could not be looked up or added without this.
  std::memset(g_load.canonicalTable, 0, TABLE_BYTES);
  g_load.canonicalText = static_cast<char*>(Hunk_UserAlloc(g_load.canonicalHunk, int32_t(SCR_CANONICAL_TEXT_SIZE), 4));
  g_load.canonicalFill = 0;
  g_load.keyTypes = nullptr;
  g_load.keyTypesSize = 0;
  // A load makes a program of its own: canonical names start over, so the
  // files of an earlier load are linked again if asked for.
  g_load.functions.clear();
  g_load.files.clear();
  Scr_AnimTreesBeginLoad();
  Scr_ClearBuiltins();
  // The hooks run after the canonical storage is ready; before that Scr_GetCanonicalName would
  // return 0 for each name they register.
  if (g_load.hooks.registerFunctions) g_load.hooks.registerFunctions();
  if (g_load.hooks.registerMethods) g_load.hooks.registerMethods();
  if (g_load.hooks.registerClassFields) g_load.hooks.registerClassFields();
}

uint32_t Scr_LoadScript(const char* name) {
  if (!g_load.loading) Com_Error(ERR_DROP, "\x1fScr_LoadScript: no script load is open (loading '%s')", name);
  PrecacheBlock list;
  return loadScriptInternal(name, 0);
}

uint32_t Scr_GetFunctionHandle(const char* fileName, uint32_t canonicalName) {
  if (!g_load.loading || canonicalName == 0 || fileName == nullptr) return 0;
  const ScrString file = ScrString_InternFilename(fileName);
  const uint32_t table = findObject(g_load.functionTables, file);
  // The reference was needed just for the lookup and is given back before any return that depends
  // on its result.
  ScrString_RemoveRefToString(file);
  if (table == 0) return 0;
  const uint8_t* pos = findCodePos(table, canonicalName);
  if (pos == nullptr || !inProgramBlock(pos, 1)) return 0;
  // Functions start at offset 1 of their file at the earliest, so a valid handle is not 0 and 0 is
  // free to mean failure.
  return uint32_t(pos - g_load.programBase);
}

void Scr_EndLoadScripts() {
  if (g_load.loading) endLoad(true);
}

void Scr_ShutdownLoadedScripts() {
  // Must come before the resets below, as closing the load still uses the state they clear.
  if (g_load.loading) endLoad(false);
  Scr_AnimTreesShutdown();
  ScrString_ReleaseUser(SCR_USER_CONST);
  if (g_load.programHunk) Hunk_UserReset(g_load.programHunk);
  if (g_load.canonicalHunk) Hunk_UserReset(g_load.canonicalHunk);
  Scr_ClearProgram();
  g_load.programBase = nullptr;
  g_load.programSize = 0;
  g_load.canonicalTable = nullptr;
  g_load.canonicalText = nullptr;
  g_load.canonicalFill = 0;
  g_load.checksum = 0;
  g_load.keyTypes = nullptr;
  g_load.keyTypesSize = 0;
  g_load.functions.clear();
  // clear() alone would keep the vector's memory between games.
  g_load.functions.shrink_to_fit();
  g_load.files.clear();
  g_load.files.shrink_to_fit();
}

bool Scr_IsLoadingScripts() { return g_load.loading; }

// ======== canonical names ========

uint32_t Scr_GetCanonicalName(const char* text) {
  // 0 is not the id of any text, so callers can tell it from a real result.
  if (g_load.canonicalTable == nullptr || text == nullptr) return 0;
  const uint32_t first = canonicalSlot(text);
  uint32_t slot = first;
  for (;;) {
    const uint32_t entry = g_load.canonicalTable[slot];
    // Entries are not removed during a load, so the first empty slot proves the text is new, and
    // it is where the text will go.
    if (entry == 0) break;
    if (std::strcmp(g_load.canonicalText + entry - 1, text) == 0) return slot + SCR_FIRST_TEXT_CANONICAL_NAME - 1;
    // Probing wraps from the last slot to 1, skipping the unused entry 0. Coming back to the first
    // slot means the table is full.
    slot = slot == SCR_CANONICAL_SLOTS ? 1 : slot + 1;
    if (slot == first) Sys_Error("\x1fMAX_CANONICAL_STRING exceeded");
  }
  const size_t length = std::strlen(text) + 1;
  // Comparing with the space left avoids a sum that could overflow; length includes the
  // terminating zero.
  if (length > SCR_CANONICAL_TEXT_SIZE - g_load.canonicalFill) Sys_Error("\x1f" "CANONICAL_STRING_BUFFER_SIZE exceeded");
  std::memcpy(g_load.canonicalText + g_load.canonicalFill, text, length);
  // The offset is stored plus one, so the first text, at offset 0, is not mistaken for an empty
  // slot.
  g_load.canonicalTable[slot] = g_load.canonicalFill + 1;
  g_load.canonicalFill += uint32_t(length);
  return slot + SCR_FIRST_TEXT_CANONICAL_NAME - 1;
}

const char* Scr_GetCanonicalNameText(uint32_t id) {
  if (g_load.canonicalTable == nullptr || id < SCR_FIRST_TEXT_CANONICAL_NAME) return nullptr;
  const uint32_t slot = id - (SCR_FIRST_TEXT_CANONICAL_NAME - 1);
  // The lower end needs no test, since the smallest id accepted above gives slot 1.
  if (slot > SCR_CANONICAL_SLOTS || g_load.canonicalTable[slot] == 0) return nullptr;
  return g_load.canonicalText + g_load.canonicalTable[slot] - 1;
}

// ======== key types ========

void Scr_LoadKeyTypes() {
  const char* name = "*";
  const XAssetHeader h = DB_FindAssetHeader(ASSET_TYPE_RAWFILE, name, false);
  // The database's default asset counts as missing too.
  if (h.data == nullptr || DB_IsAssetDefault(ASSET_TYPE_RAWFILE, name)) Com_Error(ERR_DROP, "\x1f" "cannot find '%s'", name);
  if (!g_load.programHunk) Scr_InitHunkUsers();
  const RawFile* raw = static_cast<const RawFile*>(h.data);
  const int32_t size = DB_GetRawFileLen(raw);
  char* table = static_cast<char*>(Hunk_UserAlloc(g_load.programHunk, size, 4));
  DB_GetRawFileBuffer(raw, table, size);
  g_load.keyTypes = reinterpret_cast<const uint8_t*>(table);
  g_load.keyTypesSize = uint32_t(size - 1);
}

uint32_t Scr_FindKeyType(uint32_t canonicalName, ScrValueType* type) {
  if (g_load.keyTypes == nullptr || canonicalName == 0) return 0;
  // Reads whole entries and ignores a remainder: with 7 bytes it looks at offsets 0 and 3 and
  // stops at 6.
  for (uint32_t at = 0; at + 3 <= g_load.keyTypesSize; at += 3) {
    const uint16_t name = Scr_ReadU16(g_load.keyTypes + at);
    if (name == 0) break;
    if (name == canonicalName) {
      // The kind is a signed byte, so 0xFF becomes -1 rather than 255.
      if (type) *type = static_cast<ScrValueType>(static_cast<int8_t>(g_load.keyTypes[at + 2]));
      return name;
    }
  }
  return 0;
}

// ======== program facts ========

uint32_t Scr_GetLinkChecksum() { return g_load.checksum; }

bool Scr_IsInProgramBlock(const void* address) { return inProgramBlock(static_cast<const uint8_t*>(address), 1); }

// Lets other parts add to the same checksum; as folding depends on order, the moment of the call
// matters.
void Scr_FoldLinkChecksum(uint32_t value) { fold(value); }

bool Scr_IsIdentifier(const char* text) {
  for (const char* p = text; *p; ++p) {
    // Plain range tests keep the result independent of the locale. A leading digit is accepted, so
    // "3d" passes.
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}
