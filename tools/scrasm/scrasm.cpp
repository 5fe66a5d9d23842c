// The script assembler: parse, lay out, encode. Layout is fixed by the
// opcodes and operand counts alone, so one pass places every function and
// label and a second writes the bytes.
#include "scrasm.h"

#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "script/scr_opcodes.h"

namespace {

// Ties a mnemonic to the opcode byte that is written into the code.
struct OpcodeName {
  const char* name;
  uint8_t op;
};
// parse() turns this table into its lookup map, and a name that is absent here is reported as an
// unknown opcode. The numbers have to agree with script/scr_opcodes.h, because the same byte is
// passed to Scr_OperandForm and compared with the OP_ constants.
constexpr OpcodeName OPCODES[] = {
    {"DeclareLocalStore", 23}, {"LoadSelfField", 24}, {"ReturnValue", 25}, {"InvokeBuiltin0", 26},
    {"InvokeBuiltin1", 27}, {"InvokeBuiltin2", 28}, {"InvokeBuiltin3", 29}, {"InvokeBuiltin4", 30},
    {"InvokeBuiltin5", 31}, {"InvokeBuiltinN", 32}, {"LogicalNot", 33}, {"SpawnMethodThreadFar", 34},
    {"ShortCircuitOr", 35}, {"StoreLevelField", 36}, {"ToBoolean", 37}, {"DeclareLocalArraySlot", 38},
    {"InvokeBuiltinValue", 39}, {"CompareNotEqual", 40}, {"PushCurrentThread", 41}, {"DeleteField", 42},
    {"PushF32", 43}, {"DeclareParameter", 44}, {"InvokeFarNoArgs", 45}, {"InvokeFar", 46},
    {"SpawnChildThreadFar", 47}, {"UndefineLocal0", 48}, {"UndefineLocal", 49}, {"CheckArgumentCount", 50},
    {"SelectObjectFromTop", 51}, {"ReturnNothing", 52}, {"SizeOf", 53}, {"PushNewArray", 54}, {"IntAnd", 55},
    {"CompareLessEqual", 56}, {"MarkArguments", 57}, {"SpawnMethodThreadValue", 58}, {"SwitchCaseTable", 59},
    {"Nop60", 60}, {"Div", 61}, {"SpawnMethodChildThreadFar", 62}, {"PushU16", 63}, {"BranchIfTrue", 64},
    {"PushSelf", 65}, {"SpawnThreadFar", 66}, {"SpawnThread", 67}, {"StoreLocal0", 68}, {"StoreLocal", 69},
    {"Add", 70}, {"IntComplement", 71}, {"InvokeMethodValue", 72}, {"IncrementSelected", 73},
    {"DropLocals", 74}, {"ShortCircuitAnd", 75}, {"SwitchJump", 76}, {"DropArguments", 77},
    {"SelectLocal0", 78}, {"SelectLocal", 79}, {"InvokeMethod", 80}, {"LoadField", 81}, {"SelectField", 82},
    {"PushString", 83}, {"InvokeValue", 84}, {"LoadLevelField", 85}, {"PushVectorConstant", 86},
    {"RegisterEndon", 87}, {"CompareGreaterEqual", 88}, {"SelectSelf", 89}, {"StoreGlobalField", 90},
    {"StoreSelected", 91}, {"InvokeLocalNoArgs", 92}, {"InvokeLocal", 93}, {"SelectLocal0Element", 94},
    {"SelectLocalElement", 95}, {"PushFarFunction", 96}, {"CompareLess", 97}, {"SelectPersistentArray", 98},
    {"WaitForStepEnd", 99}, {"WaitOneTick", 100}, {"StoreParameter0", 101}, {"StoreParameter", 102},
    {"SpawnMethodChildThreadValue", 103}, {"PushLevel", 104}, {"SendNotify", 105}, {"PopTop", 106},
    {"IntShiftLeft", 107}, {"SpawnMethodThread", 108}, {"SpawnMethodChildThread", 109},
    {"CompareGreater", 110}, {"LoadLocal0", 111}, {"LoadLocal1", 112}, {"LoadLocal2", 113},
    {"LoadLocal3", 114}, {"LoadLocal4", 115}, {"LoadLocal5", 116}, {"LoadLocal", 117},
    {"StoreOrUndefineLocal", 118}, {"BranchLong", 119}, {"SpawnThreadValue", 120}, {"PushZero", 121},
    {"WaitSeconds", 122}, {"Sub", 123}, {"StoreSelfField", 124}, {"Nop125", 125}, {"Mul", 126},
    {"DeclareLocal", 127}, {"SpawnChildThread", 128}, {"PushI32", 129}, {"IntRemainder", 130},
    {"SelectGlobalField", 131}, {"PushBuiltinFunctionValue", 132}, {"LoadPersistentArray", 133},
    {"WaitForNotify", 134}, {"DecrementSelected", 135}, {"SelectLocalObject", 136}, {"MarkArguments2", 137},
    {"PushGlobalStruct", 138}, {"PushUndefined", 139}, {"SelectLevelField", 140}, {"SelectGlobalStruct", 141},
    {"SelectLevel", 142}, {"IntXor", 143}, {"CompareEqual", 144}, {"DeleteElement", 145}, {"BranchBack", 146},
    {"PushAnimation", 147}, {"LoadGlobalField", 148}, {"PushAnimTreeIndex", 149},
    {"PushLocalizedString", 150}, {"SelectElement", 151}, {"SelectSelfField", 152}, {"PushNegU8", 153},
    {"PushBuiltinMethodValue", 154}, {"InvokeBuiltinMethodValue", 155}, {"LoadElement", 156},
    {"BuildVector", 157}, {"InvokeMethodFar", 158}, {"LoadLocalElement", 159}, {"PushU8", 160},
    {"SpawnChildThreadValue", 161}, {"IntOr", 162}, {"AppendElement", 163}, {"WaitMatchMarker", 164},
    {"WaitForNotifySkip2", 165}, {"PushFunction", 166}, {"PushNegU16", 167}, {"IntShiftRight", 168},
    {"InvokeBuiltinMethod0", 169}, {"InvokeBuiltinMethod1", 170}, {"InvokeBuiltinMethod2", 171},
    {"InvokeBuiltinMethod3", 172}, {"InvokeBuiltinMethod4", 173}, {"InvokeBuiltinMethod5", 174},
    {"InvokeBuiltinMethodN", 175}, {"BranchIfFalse", 176},
};

// The extra mnemonic for a waittill with match values.
constexpr const char* WAIT_TILL_MATCH = "WaitTillMatch";
// A placeholder for operands the linker fills (strings, text names).
constexpr uint32_t STRING_PLACEHOLDER = 1;

// The quoted flag keeps "5" the string apart from 5 the number once the quotes are gone. An empty
// string "" is still a token, with empty text.
struct Token {
  std::string text;
  bool quoted = false;
};

// One statement of a function. A label keeps its name in args[0], a .byte line uses only bytes,
// and an instruction keeps its raw operand tokens until the encoder reads them. The source line is
// stored because layout and encoding still raise errors long after the text has been read.
struct Item {
  enum Kind { INSTRUCTION, LABEL, BYTES };
  Item(Kind k, int l) : kind(k), line(l) {}
  Kind kind;
  int line;
  uint8_t op = 0;
  // WaitTillMatch and WaitForNotifySkip2 share one opcode. This flag tells the encoder that only
  // one operand was given and that it must write the marker byte itself.
  bool waitMatch = false;
  std::vector<Token> args;
  std::vector<uint8_t> bytes;
  uint32_t offset = 0;  // from the start of the image or file
  uint32_t padding = 0; // no-op bytes before the opcode
};

// Labels belong to their function, so two functions may both have a label "top". Parsing fills the
// name and items; offset, size and labels have no meaning until layout() has run. The size
// includes padding bytes.
struct Function {
  std::string name;
  int line;
  std::vector<Item> items;
  std::map<std::string, uint32_t> labels;
  uint32_t offset = 0;
  uint32_t size = 0;
};

struct File {
  std::string name;
  std::vector<Function> functions;
  uint32_t offset = 0;  // of its leading byte
  uint32_t size = 0;
};

// Carries an error out of any depth of the passes. ScrAsm_Assemble and ScrAsm_AssembleFiles catch
// it by this type and turn it into a false result with a message, so it must not be thrown outside
// those two calls.
class Failure {
 public:
  Failure(int line, std::string what) : line(line), what(std::move(what)) {}
  int line;
  std::string what;
};

// The noreturn mark lets a value-returning function such as findFunction end in a call to this
// without a return statement after it.
[[noreturn]] void fail(int line, const std::string& what) { throw Failure(line, what); }

// Splits one line into words and strings. Commas count as blanks, and a semicolon starts a comment
// except inside quotes: PushString "a;b" ; note gives the two tokens PushString and a;b. An empty
// result means a blank or comment-only line.
std::vector<Token> tokenize(const std::string& line, int lineNo) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ';') break;
    if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
      ++i;
      continue;
    }
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      while (i < line.size() && line[i] != '"') {
        char ch = line[i++];
        // The character after a backslash is consumed here, so an escaped quote does not end the
        // string. Only n and t have a special meaning; any other character stands for itself.
        if (ch == '\\' && i < line.size()) {
          const char e = line[i++];
          ch = e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
        t.text.push_back(ch);
      }
      // Reaching the end of the line means that no closing quote was found, as a string cannot run
      // on to the next line.
      if (i >= line.size()) fail(lineNo, "unterminated string");
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != ';' &&
             line[i] != '\r')
        t.text.push_back(line[i++]);
    }
    out.push_back(t);
  }
  return out;
}

// Reads a whole token as an integer in lo..hi, both ends included. Callers cast the result to a
// narrower type, so the range they pass is what keeps the cast from dropping bits unnoticed.
int64_t parseInt(const Token& t, int line, int64_t lo, int64_t hi) {
  if (t.quoted) fail(line, "expected a number, got a string");
  errno = 0;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: 0x10 is 16 and 010 is 8. The check after it needs errno
  // cleared beforehand, and it also refuses trailing text such as 12abc.
  const long long v = std::strtoll(t.text.c_str(), &end, 0);
  if (errno != 0 || end == t.text.c_str() || *end != 0) fail(line, "bad number '" + t.text + "'");
  if (v < lo || v > hi) fail(line, "number " + t.text + " out of range");
  return v;
}

float parseFloat(const Token& t, int line) {
  if (t.quoted) fail(line, "expected a number, got a string");
  char* end = nullptr;
  const float v = std::strtof(t.text.c_str(), &end);
  if (end == t.text.c_str() || *end != 0) fail(line, "bad number '" + t.text + "'");
  return v;
}

// The colon is refused, so a function name can never contain the "::" that separates file from
// function in a call operand. Names made only of digits pass, and encodeFile gives those a meaning
// of their own.
bool isIdentifier(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/' || c == '.')) return false;
  return true;
}

// Operand count the form takes, and the instruction's size.
size_t argCount(ScrOperandForm form) {
  // SIZE_MAX is no real count. parse() handles the optional, switch and animation forms before it
  // compares against this result, so a new form with a variable count needs a branch there too.
  switch (form) {
    case OPND_NONE: return 0;
    case OPND_CALL: case OPND_U8_U16: return 2;
    case OPND_VECTOR: return 3;
    case OPND_SKIP1: return 0;  // optional
    case OPND_SKIP2: return 2;
    case OPND_SWITCH: case OPND_ANIMATION: return SIZE_MAX;  // checked by the encoder
    default: return 1;
  }
}

// Bytes from the opcode to the end of the operands, without the padding in front. A switch adds
// one entry per case: the encoder writes a 2-byte count and 4 + 3 bytes for each case, so three
// cases take 1 + 2 + 21 = 24 bytes. Both passes use this function, which is what keeps label
// addresses in step with the bytes.
uint32_t instructionSize(const Item& it) {
  if (it.kind == Item::LABEL) return 0;
  if (it.kind == Item::BYTES) return uint32_t(it.bytes.size());
  const ScrOperandForm form = Scr_OperandForm(it.op);
  uint32_t n = 1 + SCR_OPERAND_SIZE[form];
  if (form == OPND_SWITCH) n += uint32_t(it.args.size() / 2) * SCR_SWITCH_ENTRY_SIZE;
  return n;
}

// Reads the text line by line into files, functions and items, and checks opcode names and operand
// counts. Operand values and label references are mostly left as tokens, because a label or
// function may be defined further down.
std::vector<File> parse(const std::string& source) {
  std::vector<File> files;
  // A source without a "file" line gets this implicit file, so plain "func" programs assemble and
  // their functions are found under "test".
  files.push_back(File{"test", {}, 0, 0});
  std::map<std::string, uint8_t> names;
  for (const OpcodeName& o : OPCODES) names[o.name] = o.op;
  std::istringstream in(source);
  std::string line;
  int lineNo = 0;
  Function* fn = nullptr;
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<Token> tokens = tokenize(line, lineNo);
    if (tokens.empty()) continue;
    const std::string head = tokens[0].text;
    if (!tokens[0].quoted && head == "file") {
      if (tokens.size() != 2) fail(lineNo, "file takes one name");
      // The implicit file gives way when the first "file" line comes before any function. If
      // functions came first, it stays as a file of its own.
      if (files.size() == 1 && files[0].functions.empty()) files.clear();
      for (const File& f : files)
        if (f.name == tokens[1].text) fail(lineNo, "file " + tokens[1].text + " given twice");
      files.push_back(File{tokens[1].text, {}, 0, 0});
      // Code that follows a "file" line without a new "func" must fail at the null check below
      // instead of joining the last function of the previous file.
      fn = nullptr;
      continue;
    }
    if (!tokens[0].quoted && head == "func") {
      if (tokens.size() != 2 || !isIdentifier(tokens[1].text)) fail(lineNo, "func takes one name");
      for (const Function& f : files.back().functions)
        if (f.name == tokens[1].text) fail(lineNo, "function " + tokens[1].text + " given twice");
      files.back().functions.push_back(Function{tokens[1].text, lineNo, {}, {}, 0, 0});
      // Taken anew after each push_back, which may move the functions and leave an older pointer
      // dangling.
      fn = &files.back().functions.back();
      continue;
    }
    if (fn == nullptr) fail(lineNo, "code outside a function");
    // A label has to stand alone on its line. "top: LoadLocal0" has two tokens, so it falls
    // through to the opcode lookup and fails there. The name is stored without its colon, the form
    // that labelAt looks up after dropping the @.
    if (tokens.size() == 1 && head.size() > 1 && head.back() == ':' && !tokens[0].quoted) {
      Item it{Item::LABEL, lineNo};
      it.args.push_back(Token{head.substr(0, head.size() - 1), false});
      fn->items.push_back(it);
      continue;
    }
    if (head == ".byte") {
      Item it{Item::BYTES, lineNo};
      // The range takes signed and unsigned spellings of a byte: -1 and 255 both give 0xFF.
      for (size_t i = 1; i < tokens.size(); ++i) it.bytes.push_back(uint8_t(parseInt(tokens[i], lineNo, -128, 255)));
      fn->items.push_back(it);
      continue;
    }
    Item it{Item::INSTRUCTION, lineNo};
    it.args.assign(tokens.begin() + 1, tokens.end());
    // This mnemonic is not in the opcode table. It takes a single operand where the plain
    // WaitForNotifySkip2 takes two, since the encoder supplies the second byte.
    if (head == WAIT_TILL_MATCH) {
      if (it.args.size() != 1) fail(lineNo, "WaitTillMatch takes the number of match values");
      it.op = OP_WaitForNotifySkip2;
      it.waitMatch = true;
    } else {
      const auto found = names.find(head);
      if (found == names.end()) fail(lineNo, "unknown opcode '" + head + "'");
      it.op = found->second;
      const ScrOperandForm form = Scr_OperandForm(it.op);
      const size_t want = argCount(form);
      // The forms whose operand count varies come first; the last branch compares with a fixed
      // count.
      if (form == OPND_SKIP1) {
        if (it.args.size() > 1) fail(lineNo, head + " takes at most one byte");
      } else if (form == OPND_SWITCH) {
        if (it.args.size() % 2 != 0) fail(lineNo, "switch cases come in pairs of value and @label");
      } else if (form == OPND_ANIMATION) {
        if (it.args.size() != 1 && it.args.size() != 2) fail(lineNo, "PushAnimation takes a value or two names");
      } else if (it.args.size() != want) {
        fail(lineNo, head + " takes " + std::to_string(want) + " operand(s)");
      }
    }
    fn->items.push_back(it);
  }
  // An empty source fails here as well, since the implicit file has no function. The line reported
  // is the last one read.
  for (const File& f : files)
    if (f.functions.empty()) fail(lineNo, "file " + f.name + " has no function");
  return files;
}

// Places files, functions, labels and instructions from `start`; in image
// mode files follow each other, in file mode each starts at 0.
void layout(std::vector<File>& files, bool image) {
  uint32_t at = 0;
  for (File& file : files) {
    if (!image) at = 0;
    file.offset = at;
    const uint32_t fileStart = at;
    // Because of this byte the first function of a file starts at offset 1 in file mode, and no
    // function ever has offset 0.
    ++at;  // the leading byte
    for (Function& fn : file.functions) {
      fn.offset = at;
      for (Item& it : fn.items) {
        if (it.kind == Item::LABEL) {
          // A label takes the address before any padding of the instruction that follows it, so a
          // jump to it lands on the no-op bytes and not directly on the opcode.
          if (!fn.labels.emplace(it.args[0].text, at).second) fail(it.line, "label " + it.args[0].text + " given twice");
          continue;
        }
        // The opcode has to end up one byte before the boundary. At position 5 of the file two
        // padding bytes are added, the opcode goes to 7 and the first float to 8.
        if (it.kind == Item::INSTRUCTION && it.op == OP_PushVectorConstant) {
          // Floats on a 4-byte boundary of the file, so that a program
          // placed on such a boundary reads them in place.
          while ((at - fileStart + 1) % 4 != 0) {
            ++it.padding;
            ++at;
          }
        }
        // Set after the padding, so it is the position of the opcode itself. encodeFile checks its
        // own position against it.
        it.offset = at;
        at += instructionSize(it);
      }
      fn.size = at - fn.offset;
      // Reached by a function that holds nothing, only labels, or a .byte line without values.
      if (fn.size == 0) fail(fn.line, "function " + fn.name + " is empty");
    }
    file.size = at - fileStart;
  }
}

// Second pass: writes the bytes from the positions that layout() stored, so layout() must have run
// on the same files with the same image flag. One encoder serves a whole run and its files are
// encoded in order; that way the field names of an image share one set of ids.
class Encoder {
 public:
  Encoder(std::vector<File>& files, bool image) : files_(files), image_(image) {}

  void encodeFile(File& file, std::vector<uint8_t>& code, std::vector<uint8_t>* metadata, ScrAsmImage* img);

  // Ids given to text field names. It is filled in image mode only, and ScrAsm_Assemble copies it
  // into the image after the last file.
  std::map<std::string, uint16_t> canonical;

 private:
  const Function* findFunction(const File& from, const Token& t, int line, const File** inFile) const;
  void put8(uint8_t v) { code_->push_back(v); }
  // Low byte first: 0x1234 is written as 34 12. put32 builds on this, and the metadata writers use
  // the same order.
  void put16(uint16_t v) {
    put8(uint8_t(v));
    put8(uint8_t(v >> 8));
  }
  void put32(uint32_t v) {
    put16(uint16_t(v));
    put16(uint16_t(v >> 16));
  }
  // An image has no metadata, so the pointer is null there and the write is dropped. The encoding
  // code can therefore make its metadata calls without asking for the mode.
  void meta8(uint8_t v) {
    if (meta_) meta_->push_back(v);
  }
  void meta16(uint16_t v) {
    meta8(uint8_t(v));
    meta8(uint8_t(v >> 8));
  }
  void meta32(uint32_t v) {
    meta16(uint16_t(v));
    meta16(uint16_t(v >> 16));
  }
  void metaText(const std::string& s) {
    for (char c : s) meta8(uint8_t(c));
    meta8(0);
  }
  // A file-name item: a name that is a number from 1 to 65535 goes as that
  // number, any other as 0 and the text.
  void metaFileName(const std::string& name) {
    // A leading zero sends "007" down the text path, since the number 7 could not give the name
    // back. The length limit keeps stoul in range; "70000" passes this test, exceeds 0xFFFF at the
    // next one and goes as text.
    if (!name.empty() && name.size() <= 5 && name.find_first_not_of("0123456789") == std::string::npos &&
        name[0] != '0') {
      const unsigned long v = std::stoul(name);
      if (v <= 0xFFFF) {
        meta16(uint16_t(v));
        return;
      }
    }
    meta16(0);
    metaText(name);
  }
  // A canonical-name item: a fixed number, or 0 and the text.
  void metaName(const std::string& text) {
    meta16(0);
    metaText(text);
  }
  uint16_t nameId(const Token& t, int line);
  void target(const Item& it, const Token& t, uint32_t fieldAt, const File& file, bool far);
  uint32_t labelAt(const Function& fn, const Token& t, int line) const;
  // The position of the next byte in the image or file, in the same units as the offsets from
  // layout().
  uint32_t here() const { return base_ + uint32_t(code_->size()); }

  std::vector<File>& files_;
  bool image_;
  std::vector<uint8_t>* code_ = nullptr;
  std::vector<uint8_t>* meta_ = nullptr;
  ScrAsmImage* img_ = nullptr;
  uint32_t base_ = 0;
};

// A token that starts with a digit is a fixed id and is used as it stands. Other names get ids in
// order of first use in image mode: the first gets SCRASM_FIRST_TEXT_NAME, the second one more,
// and a repeated name gets its earlier id.
uint16_t Encoder::nameId(const Token& t, int line) {
  if (!t.quoted && !t.text.empty() && std::isdigit(static_cast<unsigned char>(t.text[0]))) {
    const int64_t v = parseInt(t, line, 1, 0xFFFF);
    if (v >= SCRASM_FIRST_TEXT_NAME) meta16(uint16_t(v));  // the linker reads every high name
    return uint16_t(v);
  }
  if (!isIdentifier(t.text)) fail(line, "bad field name '" + t.text + "'");
  metaName(t.text);
  // In file mode the code holds this same value for any text name, and only the text just written
  // to the metadata tells them apart.
  if (!image_) return SCRASM_FIRST_TEXT_NAME;
  auto found = canonical.find(t.text);
  if (found != canonical.end()) return found->second;
  const uint32_t id = SCRASM_FIRST_TEXT_NAME + uint32_t(canonical.size());
  if (id > 0xFFFF) fail(line, "too many field names");
  canonical[t.text] = uint16_t(id);
  return uint16_t(id);
}

// Resolves "name" in the calling file and "file::name" in the named one. A null result is possible
// only in file mode and only for a function of another file; an unknown name in the caller's own
// file is an error in both modes.
const Function* Encoder::findFunction(const File& from, const Token& t, int line, const File** inFile) const {
  std::string fileName = from.name, name = t.text;
  const size_t sep = t.text.find("::");
  if (sep != std::string::npos) {
    fileName = t.text.substr(0, sep);
    name = t.text.substr(sep + 2);
  }
  for (const File& f : files_) {
    if (f.name != fileName) continue;
    for (const Function& fn : f.functions)
      if (fn.name == name) {
        *inFile = &f;
        return &fn;
      }
  }
  if (!image_ && fileName != from.name) {
    *inFile = nullptr;
    return nullptr;  // another file: the linker resolves it
  }
  fail(line, "unknown function '" + t.text + "'");
}

// Writes the 3-byte distance to a function, measured from the field itself and not from the end of
// the instruction: a field at 20 that calls a function at 5 holds -15.
void Encoder::target(const Item& it, const Token& t, uint32_t fieldAt, const File& file, bool far) {
  const File* inFile = nullptr;
  const Function* fn = findFunction(file, t, it.line, &inFile);
  // In an image the files lie in one address space, so far targets get a real distance below. In
  // separate files the distance is unknown and the three bytes stay zero.
  if (!image_ && far) {
    // Left for the linker: the file and the function by name.
    const std::string fileName = inFile ? inFile->name : t.text.substr(0, t.text.find("::"));
    // With inFile null the operand surely holds "::", because findFunction returns null only for a
    // file name that differs from the caller's own.
    metaFileName(fileName);
    metaName(fn ? fn->name : t.text.substr(t.text.find("::") + 2));
    put8(0);
    put8(0);
    put8(0);
    return;
  }
  // This has to come before fn is used. An unresolved function has both pointers null, so it stops
  // here instead of being dereferenced.
  if (inFile != &file && !image_) fail(it.line, "a near call must stay in its file");
  const int64_t delta = int64_t(fn->offset) - int64_t(fieldAt);
  if (delta < -SCR_TARGET_RANGE || delta >= SCR_TARGET_RANGE) fail(it.line, "call target out of range");
  uint8_t field[3];
  Scr_WriteTargetDelta(field, int32_t(delta));
  put8(field[0]);
  put8(field[1]);
  put8(field[2]);
}

// Looks only in the given function, so a jump cannot name a label of another one. The result is an
// absolute offset; the callers turn it into a distance.
uint32_t Encoder::labelAt(const Function& fn, const Token& t, int line) const {
  if (t.text.size() < 2 || t.text[0] != '@') fail(line, "expected @label, got '" + t.text + "'");
  const auto found = fn.labels.find(t.text.substr(1));
  if (found == fn.labels.end()) fail(line, "unknown label " + t.text);
  return found->second;
}

// Near and far calls share their operand forms, so the opcode has to decide. A far opcode that is
// not listed here would be held to the calling file in file mode.
bool isFar(uint8_t op) {
  switch (op) {
    case OP_SpawnMethodThreadFar: case OP_InvokeFarNoArgs: case OP_InvokeFar: case OP_SpawnChildThreadFar:
    case OP_SpawnMethodChildThreadFar: case OP_SpawnThreadFar: case OP_PushFarFunction: case OP_InvokeMethodFar:
      return true;
    default: return false;
  }
}

// Appends one file to code and, in file mode, its metadata. The metadata carries no code offsets:
// it is a plain sequence of each function's size and name followed by the items of its
// instructions in code order, so the order of the meta calls is part of the format.
void Encoder::encodeFile(File& file, std::vector<uint8_t>& code, std::vector<uint8_t>* metadata, ScrAsmImage* img) {
  code_ = &code;
  meta_ = metadata;
  img_ = img;
  // Comes to 0 in both modes: in an image the earlier files have filled code exactly up to
  // file.offset, and in file mode both values are 0.
  base_ = file.offset - uint32_t(code.size());
  put8(0);  // the leading byte
  for (Function& fn : file.functions) {
    meta32(fn.size);
    // A function named by a number takes that fixed canonical name (the
    // labels the engine looks up by id).
    if (!fn.name.empty() && fn.name.find_first_not_of("0123456789") == std::string::npos && fn.name.size() <= 5 &&
        std::stoul(fn.name) >= 1 && std::stoul(fn.name) < SCRASM_FIRST_TEXT_NAME)
      meta16(uint16_t(std::stoul(fn.name)));
    else
      metaName(fn.name);
    if (img) img->functions.push_back(ScrAsmFunction{file.name, fn.name, fn.offset, fn.size});
    for (const Item& it : fn.items) {
      if (it.kind == Item::LABEL) continue;
      if (it.kind == Item::BYTES) {
        for (uint8_t b : it.bytes) put8(b);
        continue;
      }
      for (uint32_t i = 0; i < it.padding; ++i) put8(0);
      // Labels and calls were resolved from the offsets of layout(). If the two passes disagreed,
      // earlier jumps would already point to wrong places, so assembly stops.
      if (here() != it.offset) fail(it.line, "internal layout mismatch");
      put8(it.op);
      // The end of this instruction. Jump distances count from here, unlike call and switch-case
      // distances, which count from their own field.
      const uint32_t next = it.offset + instructionSize(it);
      const std::vector<Token>& a = it.args;
      switch (Scr_OperandForm(it.op)) {
        case OPND_NONE: break;
        case OPND_U8:
          if (it.op == OP_PushAnimTreeIndex) {
            // The linker reads a tree name ("" keeps the current tree) and
            // writes the tree's index; an image takes the index itself.
            if (a[0].quoted) {
              if (image_) fail(it.line, "an anim tree name needs the linker (file mode)");
              metaText(a[0].text);
              put8(0);
            } else {
              metaText("");
              put8(uint8_t(parseInt(a[0], it.line, 0, 255)));
            }
            break;
          }
          put8(uint8_t(parseInt(a[0], it.line, -128, 255)));
          break;
        case OPND_U16: put16(uint16_t(parseInt(a[0], it.line, 0, 0xFFFF))); break;
        case OPND_NAME: put16(nameId(a[0], it.line)); break;
        // The wide range accepts both spellings of a 32-bit pattern: -1 and 4294967295 give the
        // same four bytes.
        case OPND_I32: put32(uint32_t(parseInt(a[0], it.line, INT32_MIN, UINT32_MAX))); break;
        case OPND_F32: {
          const float f = parseFloat(a[0], it.line);
          uint32_t bits;
          std::memcpy(&bits, &f, 4);
          put32(bits);
          break;
        }
        case OPND_STRING:
          if (!a[0].quoted) fail(it.line, "expected a \"string\"");
          metaText(a[0].text);
          // The position has to be taken before put32 moves on, because ScrAsm_PatchStrings later
          // overwrites exactly these four bytes.
          if (img) img->strings.push_back(ScrAsmStringRef{here(), a[0].text});
          put32(STRING_PLACEHOLDER);
          break;
        // The opcode is already written, so here() is the address of the operand field, which
        // target() needs as its origin.
        case OPND_TARGET: target(it, a[0], here(), file, isFar(it.op)); break;
        case OPND_CALL:
          target(it, a[0], here(), file, isFar(it.op));
          put8(uint8_t(parseInt(a[1], it.line, 0, 255)));
          break;
        case OPND_U8_U16:
          put8(uint8_t(parseInt(a[0], it.line, 0, 255)));
          put16(uint16_t(parseInt(a[1], it.line, 0, 0xFFFF)));
          break;
        case OPND_VECTOR:
          for (int i = 0; i < 3; ++i) {
            const float f = parseFloat(a[size_t(i)], it.line);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put32(bits);
          }
          break;
        case OPND_ANIMATION:
          // Two names go to the metadata and leave zeros in the code; a number goes into the code
          // and leaves no metadata. Either way the operand is eight bytes long.
          if (a.size() == 2) {
            metaText(a[0].text);
            metaText(a[1].text);
            put32(0);
          } else {
            put32(uint32_t(parseInt(a[0], it.line, 0, UINT32_MAX)));
          }
          put32(0);
          break;
        case OPND_JUMP_FWD16: {
          // With the next instruction at 30 and the label at 42 the field holds 12. A label right
          // behind the jump gives 0, and one that lies before it is refused.
          const int64_t d = int64_t(labelAt(fn, a[0], it.line)) - int64_t(next);
          if (d < 0 || d > 0xFFFF) fail(it.line, "forward jump out of range");
          put16(uint16_t(d));
          break;
        }
        case OPND_JUMP_BACK16: {
          // The distance includes the jump itself: with the next instruction at 30 and the label
          // at 10 the field holds 20.
          const int64_t d = int64_t(next) - int64_t(labelAt(fn, a[0], it.line));
          if (d < 0 || d > 0xFFFF) fail(it.line, "backward jump out of range");
          put16(uint16_t(d));
          break;
        }
        case OPND_JUMP32: {
          // A switch jump names the table's instruction and points at the
          // table itself, right after its opcode.
          const uint32_t to = labelAt(fn, a[0], it.line) + (it.op == OP_SwitchJump ? 1 : 0);
          // The distance is signed and stored as two's complement, so this form reaches both ways.
          // For a table instruction at 50 and a next instruction at 40 the target is 51 and the
          // field holds 11.
          put32(uint32_t(int32_t(int64_t(to) - int64_t(next))));
          break;
        }
        case OPND_SWITCH: {
          const size_t cases = a.size() / 2;
          put16(uint16_t(cases));
          for (size_t i = 0; i < cases; ++i) {
            const Token& v = a[2 * i];
            if (!v.quoted && v.text == "default") {
              if (i + 1 != cases) fail(it.line, "default must be the last case");
              // Its value reads as a string case to the linker, which
              // leaves it alone when the text starts with byte 1.
              metaText("\x01");
              put32(0);
            } else if (v.quoted) {
              metaText(v.text);
              if (img) img->strings.push_back(ScrAsmStringRef{here(), v.text});
              put32(STRING_PLACEHOLDER);
            } else {
              put32(Scr_SwitchIntCase(int32_t(parseInt(v, it.line, INT32_MIN, INT32_MAX))));
            }
            // Measured from this entry's own 3-byte field, after the value has been written: a
            // field at 46 with its label at 12 holds -34.
            const int64_t d = int64_t(labelAt(fn, a[2 * i + 1], it.line)) - int64_t(here());
            uint8_t field[3];
            Scr_WriteTargetDelta(field, int32_t(d));
            put8(field[0]);
            put8(field[1]);
            put8(field[2]);
          }
          break;
        }
        case OPND_SKIP1: put8(a.empty() ? 0 : uint8_t(parseInt(a[0], it.line, 0, 255))); break;
        case OPND_SKIP2:
          // "WaitTillMatch 1" writes the byte 1 and then the marker opcode as the second skipped
          // byte.
          if (it.waitMatch) {
            put8(uint8_t(parseInt(a[0], it.line, 0, 255)));
            put8(OP_WaitMatchMarker);
          } else {
            put8(uint8_t(parseInt(a[0], it.line, 0, 255)));
            put8(uint8_t(parseInt(a[1], it.line, 0, 255)));
          }
          break;
      }
      // Catches a form whose written bytes do not add up to its entry in SCR_OPERAND_SIZE, which
      // would shift whatever follows.
      if (here() != next) fail(it.line, "internal size mismatch");
    }
  }
}

}  // namespace

// Both names have to match. UINT32_MAX means not found, so callers must test for it before they
// use the result as a position.
uint32_t ScrAsmImage::functionOffset(const std::string& name, const std::string& file) const {
  for (const ScrAsmFunction& f : functions)
    if (f.name == name && f.file == file) return f.offset;
  return UINT32_MAX;
}

// Puts the files of the source into one block of code. A parse or layout error leaves *out
// untouched, while an error during encoding leaves it partly filled. String operands hold only a
// placeholder until ScrAsm_PatchStrings has run.
bool ScrAsm_Assemble(const std::string& source, ScrAsmImage* out, std::string* error) {
  try {
    std::vector<File> files = parse(source);
    layout(files, true);
    *out = ScrAsmImage{};
    Encoder enc(files, true);
    for (File& f : files) enc.encodeFile(f, out->code, nullptr, out);
    out->canonicalNames = enc.canonical;
    return true;
  } catch (const Failure& f) {
    // The error pointer may be null, as ScrAsm_FuzzSeeds passes it.
    if (error) *error = "line " + std::to_string(f.line) + ": " + f.what;
    return false;
  }
}

// Calls intern once per reference, not once per distinct text, so it should return the same id for
// equal strings. The copy goes through memcpy because the operands may lie at any alignment. The
// reference list is kept, so an image can be patched again with other ids.
void ScrAsm_PatchStrings(ScrAsmImage* image, const std::function<uint32_t(const std::string&)>& intern) {
  for (const ScrAsmStringRef& s : image->strings) {
    const uint32_t id = intern(s.text);
    std::memcpy(image->code.data() + s.offset, &id, 4);
  }
}

bool ScrAsm_AssembleFiles(const std::string& source, std::vector<ScrAsmScriptFile>* out, std::string* error) {
  try {
    std::vector<File> files = parse(source);
    layout(files, false);
    // Cleared only after parsing and layout have succeeded. If a later file fails to encode, the
    // files finished before it remain in *out.
    out->clear();
    Encoder enc(files, false);
    for (File& f : files) {
      ScrAsmScriptFile sf;
      sf.name = f.name;
      enc.encodeFile(f, sf.code, &sf.metadata, nullptr);
      // compressBound gives the largest size the result can need. compress2 then replaces size
      // with the real length, and the resize after it cuts off the unused tail, which would
      // otherwise end up in the written file.
      uLongf size = compressBound(uLong(sf.metadata.size()));
      sf.compressed.resize(size);
      if (compress2(sf.compressed.data(), &size, sf.metadata.data(), uLong(sf.metadata.size()), Z_BEST_COMPRESSION) !=
          Z_OK)
        throw Failure(0, "zlib failed on the metadata of " + f.name);
      sf.compressed.resize(size);
      out->push_back(std::move(sf));
    }
    return true;
  } catch (const Failure& f) {
    if (error) *error = "line " + std::to_string(f.line) + ": " + f.what;
    return false;
  }
}

// The programs cover loops, waits, threads, arrays, calls, a switch and match values, so a fuzzer
// starts from code that gets past the first instruction. Their strings keep the placeholder id.
std::vector<std::vector<uint8_t>> ScrAsm_FuzzSeeds() {
  static const char* const PROGRAMS[] = {
      "func main\n CheckArgumentCount\n PushZero\n DeclareLocalStore 0\ntop:\n LoadLocal0\n PushU8 10\n CompareLess\n"
      " BranchIfFalse @done\n LoadLocal0\n PushU8 1\n Add\n StoreLocal0\n BranchBack @top\ndone:\n LoadLocal0\n"
      " ReturnValue\n",
      "func main\n CheckArgumentCount\n PushString \"go\"\n PushLevel\n WaitForNotify\n PushU8 1\n WaitSeconds\n"
      " MarkArguments\n PushU8 5\n PushString \"a\"\n PushLevel\n SendNotify\n ReturnNothing\n",
      "func main\n CheckArgumentCount\n PushString \"stop\"\n PushLevel\n RegisterEndon\n SpawnChildThread main 0\n"
      " PopTop\n WaitOneTick\n WaitForStepEnd\n ReturnNothing\n",
      "func main\n CheckArgumentCount\n PushNewArray\n DeclareLocalStore 0\n PushU8 3\n PushZero\n"
      " SelectLocal0Element\n StoreSelected\n PushZero\n LoadLocalElement 0\n PushVectorConstant 1 2 3\n Mul\n"
      " StoreLevelField x\n InvokeLocalNoArgs main\n PopTop\n ReturnNothing\n",
      "func main\n CheckArgumentCount\n PushU8 2\n SwitchJump @t\na:\n PushString \"a\"\n ReturnValue\nb:\n PushU8 1\n"
      " InvokeBuiltin1 1\n ReturnValue\nt:\n SwitchCaseTable 1 @a \"go\" @b default @b\n",
      "func main\n CheckArgumentCount\n PushString \"x\"\n PushString \"go\"\n PushLevel\n WaitTillMatch 1\n PopTop\n"
      " PushLevel\n SelectObjectFromTop\n SelectField count\n PushU8 1\n StoreSelected\n ReturnNothing\n",
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* source : PROGRAMS) {
    ScrAsmImage image;
    // A program that does not assemble is left out silently, so the result may hold fewer seeds
    // than the table has programs.
    if (!ScrAsm_Assemble(source, &image, nullptr)) continue;
    // The seed's own first byte takes the place of the leading byte. The code behind it keeps its
    // positions, so jumps and float alignment still hold.
    std::vector<uint8_t> seed{0};
    seed.insert(seed.end(), image.code.begin() + 1, image.code.end());
    seeds.push_back(std::move(seed));
  }
  return seeds;
}

// Returns source text to be assembled by the caller; it is a string literal and must not be freed.
// main fills level fields with a vector, a string and an array, then starts four threads that wait
// in different ways: for a notify, for 0.3 seconds inside a nested call, for single ticks in a
// loop of four, and for a match value with an endon registered.
const char* ScrAsm_SaveFuzzProgram() {
  return R"(
func main
  CheckArgumentCount
  PushVectorConstant 1 2 3
  StoreLevelField vec
  PushString "text"
  StoreLevelField s
  PushNewArray
  DeclareLocalStore 0
  PushU8 3
  PushZero
  SelectLocal0Element
  StoreSelected
  LoadLocal0
  StoreLevelField arr
  SpawnThread waitGo 0
  PopTop
  SpawnThread nested 0
  PopTop
  SpawnThread ticker 0
  PopTop
  SpawnThread guarded 0
  PopTop
  ReturnNothing
func waitGo
  DeclareLocal 0
  DeclareLocal 1
  CheckArgumentCount
  PushString "go"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 1
  StoreOrUndefineLocal 0
  DropArguments
  LoadLocal1
  LoadLocal0
  InvokeBuiltin2 1
  PopTop
  ReturnNothing
func nested
  CheckArgumentCount
  PushU8 11
  DeclareLocalStore 0
  MarkArguments
  PushU8 4
  InvokeLocal inner
  LoadLocal0
  InvokeBuiltin2 1
  PopTop
  ReturnNothing
func inner
  DeclareParameter 0
  CheckArgumentCount
  PushF32 0.3
  WaitSeconds
  LoadLocal0
  PushU8 1
  Add
  ReturnValue
func ticker
  CheckArgumentCount
  PushZero
  DeclareLocalStore 0
top:
  LoadLocal0
  PushU8 4
  CompareLess
  BranchIfFalse @done
  WaitOneTick
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @top
done:
  ReturnNothing
func guarded
  CheckArgumentCount
  PushString "stop"
  PushLevel
  RegisterEndon
  PushString "x"
  PushString "ev"
  PushLevel
  WaitTillMatch 1
  PopTop
  PushString "never"
  PushLevel
  WaitForNotify
  ReturnNothing
)";
}
