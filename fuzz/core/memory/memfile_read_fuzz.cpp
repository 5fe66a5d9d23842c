// Memory files from untrusted save data: every corruption must end in the
// engine's error, never in a crash, an overrun or a canonical string left
// behind; and whatever the writer stores, the reader gives back unchanged.
//
// Input: one control byte, then
//  - bit 7 clear: a memory file's bytes, read back (bit 0: compressed;
//    bits 1-2: how the reader walks the file);
//  - bit 7 set: a script of writes (bit 0: compressed), which are written to
//    a memory file and read back in the same order.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

// Canonical strings the round trip may write; interned once, for good.
const char* const kCanonical[] = {"weapon_name", "origin", "targetname", "script_noteworthy"};
const char* g_canonical[4];

void checkText(const char* text) {
  if (text && strnlen(text, MEMFILE_COLLECT_SIZE) >= MEMFILE_COLLECT_SIZE) __builtin_trap();
}

void readFile(const uint8_t control, std::vector<uint8_t>& file) {
  MemFile f;
  MemFile_InitForReading(&f, file.size(), file.data(), control & 1);
  uint8_t bytes[300];
  for (int step = 0; step < 64; ++step) {
    switch (((control >> 1) + step) & 3) {
      case 0: checkText(MemFile_ReadString(&f)); break;
      case 1: MemFile_ReadData(&f, 1 + step * 37 % 300, bytes); break;
      case 2: MemFile_MoveToSegment(&f, step % 5); break;
      default: checkText(MemFile_ReadString(&f)); break;
    }
  }
  MemFile_MoveToSegment(&f, -1);
}

// One write of the round trip, and what reading it must give.
struct Op {
  enum Kind : uint8_t { DATA, TEXT, CANONICAL, NULL_TEXT, SEGMENT } kind;
  std::vector<uint8_t> bytes;  // DATA: the bytes; TEXT: the text without its zero
  int32_t index;               // CANONICAL: which string; SEGMENT: the segment
};

// The script: a head byte per write, its low 3 bits the kind
// and its high 5 bits a length n:
//   0 n bytes of data follow; 1 n + 1 zero bytes (save data is mostly
//   zeros); 2 a text of the n bytes that follow (zero bytes dropped);
//   3 canonical string n % 4; 4 a null text; 5 the next segment; 6 an empty
//   text; 7 as 0.
std::vector<Op> scriptOf(const uint8_t* data, size_t size) {
  std::vector<Op> ops;
  int32_t segment = 0;
  size_t at = 0;
  while (at < size && ops.size() < 256) {
    const uint8_t head = data[at++];
    const size_t n = head >> 3;
    const size_t length = std::min(n, size - at);
    Op op{Op::DATA, {}, 0};
    switch (head & 7) {
      case 1: op.bytes.assign(n + 1, 0); break;
      case 2:
        op.kind = Op::TEXT;
        for (size_t i = 0; i < length; ++i)
          if (data[at + i]) op.bytes.push_back(data[at + i]);
        at += length;
        break;
      case 3: op.kind = Op::CANONICAL; op.index = static_cast<int32_t>(n % 4); break;
      case 4: op.kind = Op::NULL_TEXT; break;
      case 5: op.kind = Op::SEGMENT; op.index = ++segment; break;
      case 6: op.kind = Op::TEXT; break;
      default:
        op.bytes.assign(data + at, data + at + length);
        at += length;
        if (op.bytes.empty()) continue;
        break;
    }
    ops.push_back(std::move(op));
  }
  return ops;
}

void roundTrip(const uint8_t control, const uint8_t* data, size_t size) {
  const std::vector<Op> ops = scriptOf(data, size);
  const bool compressed = control & 1;
  std::vector<uint8_t> buffer(64 * 1024);
  MemFile out;
  MemFile_InitForWriting(&out, buffer.size(), buffer.data(), false, compressed);
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::DATA: MemFile_WriteData(&out, static_cast<int32_t>(op.bytes.size()), op.bytes.data()); break;
      case Op::TEXT: MemFile_WriteString(&out, std::string(op.bytes.begin(), op.bytes.end()).c_str()); break;
      case Op::CANONICAL: MemFile_WriteString(&out, g_canonical[op.index]); break;
      case Op::NULL_TEXT: MemFile_WriteString(&out, nullptr); break;
      case Op::SEGMENT: MemFile_StartSegment(&out, op.index); break;
    }
  }
  MemFile_StartSegment(&out, -1);
  if (out.failed) return;  // the script did not fit: nothing to read back
  if (out.size > buffer.size()) __builtin_trap();
  buffer.resize(out.size);

  MemFile in;
  MemFile_InitForReading(&in, buffer.size(), buffer.data(), compressed);
  std::vector<uint8_t> back;
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::DATA:
        back.resize(op.bytes.size());
        MemFile_ReadData(&in, static_cast<int32_t>(back.size()), back.data());
        if (back != op.bytes) __builtin_trap();
        break;
      case Op::TEXT: {
        const char* text = MemFile_ReadString(&in);
        if (!text || std::string(text) != std::string(op.bytes.begin(), op.bytes.end())) __builtin_trap();
        break;
      }
      case Op::CANONICAL: {
        const char* text = MemFile_ReadString(&in);
        if (!text || std::strcmp(text, kCanonical[op.index]) != 0) __builtin_trap();
        break;
      }
      case Op::NULL_TEXT:
        if (MemFile_ReadString(&in) != nullptr) __builtin_trap();
        break;
      case Op::SEGMENT: MemFile_MoveToSegment(&in, op.index); break;
    }
  }
  MemFile_MoveToSegment(&in, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The script strings are set up once; each input gives back exactly what
  // it interned, so the table is never rebuilt.
  static const uint32_t baseline = [] {
    FuzzEngine_Start();
    ScrString_Init();
    for (int i = 0; i < 4; ++i) g_canonical[i] = ScrString_GetText(ScrString_Intern(kCanonical[i], SCR_USER_CONST));
    return ScrString_GetCount();
  }();
  if (size < 1) return 0;
  const uint8_t control = data[0];
  // The reader needs a writable buffer of exactly the file's size, so
  // overruns show up under the address sanitizer.
  std::vector<uint8_t> file(data + 1, data + size);
  try {
    if (control & 0x80)
      roundTrip(control, file.data(), file.size());
    else
      readFile(control, file);
  } catch (const ComErrorUnwind&) {
    // The engine's verdict on corrupt data; forget it before the next input.
    if (control & 0x80) __builtin_trap();  // what the writer wrote must read back
    Com_ResetErrorState();
  }
  MemFile_Reset();
  if (ScrString_GetCount() != baseline) ScrString_ReleaseUser(MEMFILE_SCR_STRING_USER);
  if (ScrString_GetCount() != baseline) __builtin_trap();  // a string outlived its file
  return 0;
}
