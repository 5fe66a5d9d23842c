// The test assembler: the bytes and metadata it writes (checked against
// hand-written bytes), far references left for the linker, the zlib
// stream, and errors that name their line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "scrasm.h"

namespace {

// Assembles short script sources and compares the results with byte vectors written out by hand.
// The small helpers append little-endian numbers and terminated strings, so the expected code and
// metadata are built without going through the assembler. Some tests look at a linked image, one
// at separate script files with their compressed metadata, and a table of bad sources covers the
// error texts.
std::vector<uint8_t> bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(uint8_t(x));
  return v;
}

void text(std::vector<uint8_t>& v, const char* s) { v.insert(v.end(), s, s + std::strlen(s) + 1); }
void u16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void u32(std::vector<uint8_t>& v, uint32_t x) {
  u16(v, uint16_t(x));
  u16(v, uint16_t(x >> 16));
}

TEST(ScrAsm, WritesOperandsLittleEndianAndLabelsAsOffsets) {
  ScrAsmImage image;
  std::string error;
  ASSERT_TRUE(ScrAsm_Assemble(R"(
func main
  PushI32 -2
  PushF32 1.5
top:
  SelectField 742
  SelectField foo
  LoadField foo
  BranchIfFalse @out
  BranchBack @top
out:
  SwitchJump @tbl
tbl:
  SwitchCaseTable 3 @out default @top
  WaitTillMatch 2
  ReturnNothing
)", &image, &error)) << error;
  // Branch distances count from the byte after the operand: BranchIfFalse at 20 ends at 23, and 23
  // + 3 = 26; BranchBack ends at 26, and 26 - 15 = 11. The case table differs: its three-byte
  // fields count from their own first byte and hold the distance times 4, so (26 - 38) * 4 = -48
  // is stored as D0 FF FF.
  const std::vector<uint8_t> want = bytes({
      0,
      129, 0xFE, 0xFF, 0xFF, 0xFF,       // 1
      43, 0x00, 0x00, 0xC0, 0x3F,        // 6: 1.5f
      82, 0xE6, 0x02,                    // 11: top, fixed name 742
      82, 0xDD, 0xA7,                    // 14: foo -> 42973
      81, 0xDD, 0xA7,                    // 17: the same id again
      176, 3, 0,                         // 20: to 26
      146, 15, 0,                        // 23: back to 11
      76, 1, 0, 0, 0,                    // 26: out: table at 31 + 1 = 32
      59, 2, 0,                          // 31: tbl
      0x03, 0x00, 0x80, 0x00, 0xD0, 0xFF, 0xFF,  // case 3 -> field 38: (26 - 38) * 4
      0x00, 0x00, 0x00, 0x00, 0x78, 0xFF, 0xFF,  // default -> field 45: (11 - 45) * 4
      165, 2, 164,                       // 48
      52,                                // 51
  });
  EXPECT_EQ(image.code, want);
  EXPECT_EQ(image.canonicalNames.at("foo"), SCRASM_FIRST_TEXT_NAME);
  ASSERT_EQ(image.functions.size(), 1u);
  EXPECT_EQ(image.functions[0].offset, 1u);
  EXPECT_EQ(image.functions[0].size, 51u);
}

TEST(ScrAsm, ScriptFilesLeaveFarCallsAndNamesToTheLinker) {
  std::vector<ScrAsmScriptFile> files;
  std::string error;
  ASSERT_TRUE(ScrAsm_AssembleFiles(R"(
file maps/a
func main
  InvokeFarNoArgs maps/b::f
  PushString "hi"
  StoreLevelField count
  ReturnNothing
file maps/b
func f
  ReturnNothing
)", &files, &error)) << error;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].code, bytes({0, 45, 0, 0, 0, 83, 1, 0, 0, 0, 36, 0xDD, 0xA7, 52}));
  std::vector<uint8_t> meta;
  // The size 13 is the 14 code bytes without the leading zero. The references follow in the order
  // the code uses them: a name has a zero u16 before its text, while the literal "hi" is text
  // alone.
  u32(meta, 13);
  u16(meta, 0);
  text(meta, "main");
  u16(meta, 0);
  text(meta, "maps/b");
  u16(meta, 0);
  text(meta, "f");
  text(meta, "hi");
  u16(meta, 0);
  text(meta, "count");
  EXPECT_EQ(files[0].metadata, meta);
  // With one spare byte, a stream that inflates one byte too long shows up as a size difference
  // after the resize; a longer one already fails in uncompress.
  std::vector<uint8_t> inflated(meta.size() + 1);
  uLongf size = uLongf(inflated.size());
  ASSERT_EQ(uncompress(inflated.data(), &size, files[0].compressed.data(), uLong(files[0].compressed.size())), Z_OK);
  inflated.resize(size);
  EXPECT_EQ(inflated, meta);
  EXPECT_EQ(files[1].code, bytes({0, 52}));
}

TEST(ScrAsm, AnImageResolvesFarCallsAndAlignsVectorConstants) {
  ScrAsmImage image;
  std::string error;
  ASSERT_TRUE(ScrAsm_Assemble(R"(
file a
func main
  PushZero
  PushVectorConstant 1 2 3
  InvokeFar b::f
  ReturnNothing
file b
func f
  ReturnNothing
)", &image, &error)) << error;
  const uint32_t v = 3;  // main at 1, PushZero at 1, no-op padding at 2, vector opcode at 3
  EXPECT_EQ(image.code[2], 0);
  EXPECT_EQ(image.code[v], 86);
  EXPECT_EQ((v + 1) % 4, 0u) << "the floats start on a 4-byte boundary";
  EXPECT_EQ(image.functionOffset("f", "b"), 22u);
  // 13 is the vector opcode plus three 4-byte floats, and 1 skips the call opcode, so the field is
  // at 17.
  const uint32_t field = v + 13 + 1;
  // The three bytes go to the top of a 32-bit word so that the signed shift extends the sign;
  // shifting by 10 also drops the field's low two bits. From 17 to 22 the distance is 5.
  const int32_t delta = int32_t(((uint32_t(image.code[field]) | (uint32_t(image.code[field + 1]) << 8) |
                                  (uint32_t(image.code[field + 2]) << 16)) << 8)) >> 10;
  EXPECT_EQ(field + delta, 22u);
}

TEST(ScrAsm, EveryFuzzSeedAssembles) {
  // A seed that failed to assemble would silently be missing.
  EXPECT_EQ(ScrAsm_FuzzSeeds().size(), 6u);
}

struct BadSource {
  const char* source;
  const char* error;
};

// Lines count from 1. The texts are matched as substrings, so an entry may leave out the line
// number, as the last one does. In the forward-jump entry the label stands before the branch,
// which would need a negative distance.
const BadSource BAD[] = {
    {"func main\n  Frobnicate\n", "line 2: unknown opcode 'Frobnicate'"},
    {"func main\n  BranchBack @nowhere\n", "line 2: unknown label @nowhere"},
    {"func main\n  PushU8 256\n", "line 2: number 256 out of range"},
    {"func main\n  PushU8\n", "line 2: PushU8 takes 1 operand(s)"},
    {"func main\n  InvokeLocal missing\n", "line 2: unknown function 'missing'"},
    {"  PushZero\n", "line 1: code outside a function"},
    {"func main\n  PushString \"open\n", "line 2: unterminated string"},
    {"func main\nx:\n  BranchIfFalse @x\n", "line 3: forward jump out of range"},
    {"func main\n  SwitchCaseTable default @a 1 @a\na:\n", "default must be the last case"},
};

TEST(ScrAsm, ErrorsNameTheirLine) {
  for (const BadSource& b : BAD) {
    ScrAsmImage image;
    std::string error;
    EXPECT_FALSE(ScrAsm_Assemble(b.source, &image, &error)) << b.source;
    EXPECT_NE(error.find(b.error), std::string::npos) << b.source << " -> " << error;
  }
}

}  // namespace
