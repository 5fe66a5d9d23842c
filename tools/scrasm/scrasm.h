// A small assembler from a readable text form to script byte code, for
// tests and test content. It writes either a linked program image that the
// interpreter runs directly (labels, calls and far calls resolved here), or
// one script file per "file" block in the form the linker reads: the byte
// code with far references left for the linker and the zlib-compressed
// metadata stream.
//
// Text form, one item per line; ";" starts a comment:
//   file <name>                 starts a file (a default file "test" exists)
//   func <name>                 starts a function (a number below 42,973
//                               names it by that fixed canonical name)
//   <label>:                    a label, local to its function
//   <Opcode> <operands...>      an instruction (names as in scr_opcodes.h,
//                               without the OP_ prefix)
//   .byte <n> ...               raw bytes
// Operands by form: numbers (decimal, 0x hex, negative for i32); floats;
// "quoted strings" with \n \t \\ \" escapes; field names as a fixed number
// or an identifier (given a canonical id from 42,973 up); functions as
// <name> in the same file or <file>::<name>; jump targets as @<label>;
// a call with arguments as <function> <count>; a vector as three floats.
// PushAnimation takes a value, or (file mode) a "tree" ("" for the current
// one) and an "animation"; PushAnimTreeIndex a number, or (file mode) a
// "tree" name. A far call's file whose name is a number from 1 to 65535 is
// named by that number in the metadata.
// Switch tables:  SwitchCaseTable <case> @<label> ... [default @<label>]
// with integer or "string" cases. WaitTillMatch <m> writes
// WaitForNotifySkip2 with the match count and the marker opcode.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ScrAsmFunction {
  std::string file;
  std::string name;
  uint32_t offset;  // from the start of the image (or of its file)
  uint32_t size;
};

// A u32 in the code that holds a string: an operand of PushString or
// PushLocalizedString, or a string case of a switch table.
struct ScrAsmStringRef {
  uint32_t offset;
  std::string text;
};

struct ScrAsmImage {
  std::vector<uint8_t> code;
  std::vector<ScrAsmFunction> functions;
  std::vector<ScrAsmStringRef> strings;
  // Identifier field names and the canonical ids given to them.
  std::map<std::string, uint16_t> canonicalNames;

  // Offset of a function, or UINT32_MAX when there is none of that name.
  uint32_t functionOffset(const std::string& name, const std::string& file = "test") const;
};

// One script file as the linker reads it.
struct ScrAsmScriptFile {
  std::string name;
  std::vector<uint8_t> code;       // one leading byte, then the functions
  std::vector<uint8_t> metadata;   // inflated
  std::vector<uint8_t> compressed; // zlib
};

// The first canonical id given to a name by its text.
inline constexpr uint16_t SCRASM_FIRST_TEXT_NAME = 42973;

// Assembles all files into one image. Returns false with "line N: reason".
bool ScrAsm_Assemble(const std::string& source, ScrAsmImage* out, std::string* error);
// Writes the string ids into the image's string operands and cases.
void ScrAsm_PatchStrings(ScrAsmImage* image, const std::function<uint32_t(const std::string&)>& intern);
// Assembles every file in the linker's form.
bool ScrAsm_AssembleFiles(const std::string& source, std::vector<ScrAsmScriptFile>* out, std::string* error);

// Seed inputs of the interpreter's fuzz target (one byte giving the number
// of functions less one, then their byte code without the leading byte):
// small programs that reach loops, waits, notifications, endons, arrays,
// calls and switch tables.
std::vector<std::vector<uint8_t>> ScrAsm_FuzzSeeds();
// The program of the restore fuzz target and of its seeds (they must agree
// on every code position a save holds): "main" leaves threads waiting on
// the level's notifications "go", "ev" (matching "x") and "stop" (an
// endon), on time inside a call and in a loop, and fills level fields.
const char* ScrAsm_SaveFuzzProgram();
