// Linking script files from writer-made zones: far calls both ways, load
// orders, the link errors with their messages, canonical names, strings,
// hostile metadata and byte code, key types and the link checksum.
#include <cstring>
#include <string>
#include <vector>

#include "scr_zone_fixture.h"

namespace {

// Two files that call each other: a's main calls b's twice, which calls
// back into a's add; b's spawn starts a thread in a.
constexpr const char* MUTUAL = R"(
file a
func main
  CheckArgumentCount
  MarkArguments
  PushU8 5
  InvokeFar b::twice
  ReturnValue
func add
  DeclareParameter 0
  DeclareParameter 1
  CheckArgumentCount
  LoadLocal0
  LoadLocal1
  Add
  ReturnValue
func note
  DeclareParameter 0
  CheckArgumentCount
  LoadLocal0
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
file b
func twice
  DeclareParameter 0
  CheckArgumentCount
  MarkArguments
  LoadLocal0
  LoadLocal0
  InvokeFar a::add
  DeclareLocalStore 1
  PushString "from b"
  SpawnThreadFar a::note 1
  PopTop
  LoadLocal0
  ReturnValue
)";

class ScrLoad : public ScrZoneTest {};

// One order of Scr_LoadScript calls. CallerFirst names only a, so b gets linked solely because a
// calls into it. CalleeFirst starts with b, whose own far calls reach back into a before a is
// named. The name becomes part of the test name, so googletest needs it unique and made of
// letters, digits or underscores.
struct LoadOrder {
  const char* name;
  std::vector<std::string> files;
};

class ScrLoadOrder : public ScrZoneTest, public ::testing::WithParamInterface<LoadOrder> {};

TEST_P(ScrLoadOrder, MutuallyCallingFilesLinkAndRunInEitherOrder) {
  loadScripts(MUTUAL);
  link(GetParam().files);
  // Handles are fetched while the load is still open, between link and endLink, and the number is
  // kept for the run afterwards. A zero handle means the file or function was not found, which is
  // why running on with a zero main is stopped by an assertion.
  const uint32_t main = handle("a", "main");
  ASSERT_NE(main, 0u);
  EXPECT_NE(handle("b", "twice"), 0u);
  EXPECT_EQ(handle("a", "missing"), 0u);
  EXPECT_EQ(handle("c", "main"), 0u);
  endLink();
  // main passes 5 to twice, which calls add with 5 and 5. The sum goes into a newly declared
  // local, and from then on LoadLocal0 reads that newest local instead of the parameter, so 10
  // comes back rather than 5.
  EXPECT_EQ(run(main), "int 10");
  // The text is logged by note, the thread that b starts in a, so this also proves the far thread
  // call was linked.
  EXPECT_EQ(log(), std::vector<std::string>{"string from b"});
}

INSTANTIATE_TEST_SUITE_P(Orders, ScrLoadOrder,
                         ::testing::Values(LoadOrder{"CallerFirst", {"a"}}, LoadOrder{"CalleeFirst", {"b", "a"}},
                                           LoadOrder{"Both", {"a", "b"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrLoad, LinkingAFileAgainReturnsItsFirstTableWithoutLinkingAgain) {
  loadScripts(MUTUAL);
  Scr_BeginLoadScripts();
  const uint32_t first = Scr_LoadScript("a");
  ASSERT_NE(first, 0u);
  // Both counters are taken after the first link, so any relinking or newly interned string in the
  // calls below would show up as a difference.
  const uint32_t checksum = Scr_GetLinkChecksum();
  const uint32_t strings = ScrString_GetCount();
  EXPECT_EQ(Scr_LoadScript("a"), first);
  EXPECT_EQ(Scr_LoadScript("A"), first) << "names are file-name forms";
  // b was already linked through a's far call. Asking for it by name finds its table, and the
  // checksum stays as it was.
  EXPECT_NE(Scr_LoadScript("b"), 0u);
  EXPECT_EQ(Scr_GetLinkChecksum(), checksum);
  EXPECT_EQ(ScrString_GetCount(), strings);
  EXPECT_EQ(Scr_LoadScript("nothing"), 0u) << "no such asset";
  Scr_EndLoadScripts();
}

TEST_F(ScrLoad, ALaterLoadLinksTheSameFilesAgainInPlace) {
  loadScripts(MUTUAL);
  // The zone is loaded once and stays in memory, so the second pass links byte code that the first
  // pass has already been through. The result must not depend on that.
  for (int load = 0; load < 2; ++load) {
    ASSERT_NO_FATAL_FAILURE(link({"a"}));
    const uint32_t main = handle("a", "main");
    endLink();
    EXPECT_EQ(run(main), "int 10") << "load " << load;
  }
  // The log is not emptied between the two runs, so it holds one entry for each.
  EXPECT_EQ(log(), (std::vector<std::string>{"string from b", "string from b"}));
}

TEST_F(ScrLoad, TheChecksumFollowsTheByteCode) {
  // Each source gets a zone named after its file and is shut down and unloaded before the next, so
  // no checksum carries over. The lambda returns a value, which rules out ASSERT macros inside it
  // and leaves EXPECT.
  auto checksumOf = [&](const std::string& source, const std::string& zone) {
    loadScripts(source, nullptr, zone);
    Scr_BeginLoadScripts();
    EXPECT_NE(Scr_LoadScript(zone.c_str()), 0u);
    // Must be read before the shutdown, which sets the checksum back to 0 as the last check shows.
    const uint32_t c = Scr_GetLinkChecksum();
    Scr_ShutdownLoadedScripts();
    unloadZones();
    return c;
  };
  const uint32_t a = checksumOf("file s1\nfunc main\n PushU8 1\n ReturnValue\n", "s1");
  const uint32_t same = checksumOf("file s2\nfunc main\n PushU8 1\n ReturnValue\n", "s2");
  const uint32_t other = checksumOf("file s3\nfunc main\n PushU8 2\n ReturnValue\n", "s3");
  // s1 and s2 differ only in file name, s3 only in the pushed number. Equal and unequal results
  // together show that the operand counts and the name does not.
  EXPECT_EQ(a, same);
  EXPECT_NE(a, other);
  EXPECT_EQ(Scr_GetLinkChecksum(), 0u) << "shut down";
}

// A source, the files to load in order, and the start of the expected message. The order matters:
// the two missing-function cases share one source, and only whether a is linked before b or pulled
// in by b decides if the message carries the "fatal: " prefix.
struct LinkError {
  const char* name;
  const char* source;
  std::vector<std::string> files;
  const char* error;
};

class ScrLinkError : public ScrZoneTest, public ::testing::WithParamInterface<LinkError> {};

TEST_P(ScrLinkError, FiresWithItsMessage) {
  const LinkError& c = GetParam();
  loadScripts(c.source);
  checkLeaks_ = false;  // an error leaves the load for the shutdown
  // The whole load runs inside errorOf, so an error counts whether it is raised while a file is
  // loaded or when the load ends.
  const std::string error = errorOf([&] {
    Scr_BeginLoadScripts();
    for (const std::string& f : c.files) Scr_LoadScript(f.c_str());
    Scr_EndLoadScripts();
  });
  // Only the beginning is compared, so a case can leave out a varying tail such as the byte
  // offset. With no error at all the string is empty and the comparison fails.
  EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ScrLinkError,
    ::testing::Values(
        LinkError{"MissingFile", "file a\nfunc main\n InvokeFarNoArgs gone::f\n ReturnNothing\n", {"a"},
                  "Could not find script 'gone'"},
        LinkError{"MissingFunctionInALinkedFile",
                  "file a\nfunc main\n ReturnNothing\nfile b\nfunc main\n InvokeFarNoArgs a::absent\n ReturnNothing\n",
                  {"a", "b"}, "unknown function"},
        LinkError{"MissingFunctionInAFileLinkedLater",
                  "file a\nfunc main\n ReturnNothing\nfile b\nfunc main\n InvokeFarNoArgs a::absent\n ReturnNothing\n",
                  {"b"}, "fatal: unknown function"},
        LinkError{"AnimationWithoutTree", "file a\nfunc main\n PushAnimation \"\" \"walk\"\n ReturnValue\n", {"a"},
                  "fatal: #using_animtree was not specified"},
        LinkError{"BadTreeName", "file a\nfunc main\n PushAnimTreeIndex \"no-name\"\n ReturnValue\n", {"a"},
                  "fatal: bad anim tree name: no-name"},
        LinkError{"ProgramFailsValidation", "file a\nfunc main\n LoadLocal0\n ReturnValue\n", {"a"},
                  "Scr_SetProgram: local 0 of opcode 111, with 0 locals declared at offset"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrLoad, MoreFarFilesThanThePrecacheListHoldsIsTheLimitError) {
  std::string source = "file a\nfunc main\n";
  // The bound is inclusive, giving one file more than the list holds, each with a different name.
  // None of these files exists, so the limit has to be reported before a missing file is.
  for (uint32_t i = 0; i <= SCR_MAX_PRECACHE_ENTRIES; ++i) source += " InvokeFarNoArgs f" + std::to_string(i) + "::f\n";
  source += " ReturnNothing\n";
  loadScripts(source);
  Scr_BeginLoadScripts();
  EXPECT_EQ(errorOf([] { Scr_LoadScript("a"); }),
            "ScriptCompile: MAX_PRECACHE_ENTRIES exceeded when adding far_function_count");
  // After an error the load is still open, so it is closed by the shutdown instead of
  // Scr_EndLoadScripts.
  Scr_ShutdownLoadedScripts();
}

TEST_F(ScrLoad, AFileNamedByANumberIsLookedUpByItsText) {
  loadScripts("file a\nfunc main\n InvokeFarNoArgs 1341::f\n ReturnValue\nfile 1341\nfunc f\n PushU8 9\n ReturnValue\n");
  ASSERT_NO_FATAL_FAILURE(link({"a"}));
  const uint32_t main = handle("a", "main");
  EXPECT_NE(handle("1341", "f"), 0u);
  endLink();
  EXPECT_EQ(run(main), "int 9");
}

TEST_F(ScrLoad, CanonicalNamesAreGivenOnceFromTheFirstTextId) {
  EXPECT_EQ(Scr_GetCanonicalName("before"), 0u) << "no storage outside a load";
  Scr_BeginLoadScripts();
  const uint32_t a = Scr_GetCanonicalName("alpha");
  const uint32_t b = Scr_GetCanonicalName("beta");
  EXPECT_GE(a, SCR_FIRST_TEXT_CANONICAL_NAME);
  EXPECT_GE(b, SCR_FIRST_TEXT_CANONICAL_NAME);
  EXPECT_NE(a, b);
  EXPECT_EQ(Scr_GetCanonicalName("alpha"), a);
  EXPECT_STREQ(Scr_GetCanonicalNameText(a), "alpha");
  // Ids below SCR_FIRST_TEXT_CANONICAL_NAME are fixed numbers, so there is no text to give back
  // for 100.
  EXPECT_EQ(Scr_GetCanonicalNameText(100), nullptr) << "fixed names keep no text";
  Scr_EndLoadScripts();
  EXPECT_EQ(Scr_GetCanonicalName("alpha"), a) << "names last until the scripts are shut down";
}

TEST_F(ScrLoad, FieldNamesLinkToCanonicalNamesTheGameSees) {
  loadScripts(R"(
file a
func main
  CheckArgumentCount
  PushU8 3
  StoreLevelField counter
  PushU8 4
  StoreLevelField 207
  PushString "text"
  ReturnValue
)");
  ASSERT_NO_FATAL_FAILURE(link({"a"}));
  const uint32_t main = handle("a", "main");
  // Asked for after linking, so this returns the id the link gave to the field. If the linker used
  // another id, the lookup after the run would not find 3.
  const uint32_t counter = Scr_GetCanonicalName("counter");
  endLink();
  EXPECT_EQ(run(main), "string text");
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, counter);
  EXPECT_EQ(ScrTest_Render(v), "int 3");
  // A field written as a number in the source is used as the id itself, without going through the
  // name table.
  const ScrValue fixed = Scr_EvalFieldValue(Scr_GetVarPub().levelId, 207);
  EXPECT_EQ(ScrTest_Render(fixed), "int 4");
}

TEST_F(ScrLoad, SwitchCasesOnStringsAreInternedAndTheDefaultStaysAlone) {
  loadScripts(R"(
file a
func pick
  DeclareParameter 0
  CheckArgumentCount
  LoadLocal0
  SwitchJump @table
one:
  PushU8 1
  ReturnValue
two:
  PushU8 2
  ReturnValue
other:
  PushU8 9
  ReturnValue
table:
  SwitchCaseTable "one" @one 2 @two default @other
)");
  ASSERT_NO_FATAL_FAILURE(link({"a"}));
  const uint32_t pick = handle("a", "pick");
  endLink();
  // Arguments are pushed before the call, and the 1 given to run is their count. The three calls
  // take a string case, an integer case from the same table, and the default.
  Scr_AddString("one");
  EXPECT_EQ(run(pick, 1), "int 1");
  Scr_AddInt(2);
  EXPECT_EQ(run(pick, 1), "int 2");
  Scr_AddString("zzz");
  EXPECT_EQ(run(pick, 1), "int 9");
}

// Hostile assets: the metadata and byte code of a file are damaged after
// the assembler wrote them.
struct Damage {
  const char* name;
  // Changes the assembled file before it goes into a zone, so the damage reaches the linker
  // exactly as written. The error is again only the start of the message.
  std::function<void(ScrAsmScriptFile&)> apply;
  const char* error;
};

class ScrHostileFile : public ScrZoneTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(ScrHostileFile, IsRefusedWithTheRecoverableError) {
  std::vector<ScrAsmScriptFile> files;
  std::string error;
  // Assembled by hand instead of through loadScripts, because the test needs the metadata and code
  // bytes before they are packed into the zone.
  ASSERT_TRUE(ScrAsm_AssembleFiles(R"(
file a
func main
  CheckArgumentCount
  PushString "a long enough string"
  StoreLevelField field
  InvokeFarNoArgs a::other
  ReturnNothing
func other
  ReturnNothing
)",
                                   &files, &error))
      << error;
  GetParam().apply(files[0]);
  FFZone zone("hostile");
  ScrAsm_AddToZone(zone, files);
  loadZone(zone);
  checkLeaks_ = false;
  Scr_BeginLoadScripts();
  const std::string e = errorOf([] { Scr_LoadScript("a"); });
  EXPECT_EQ(e.substr(0, std::strlen(GetParam().error)), GetParam().error) << e;
  Scr_ShutdownLoadedScripts();
}

INSTANTIATE_TEST_SUITE_P(
    Damages, ScrHostileFile,
    ::testing::Values(
        Damage{"MetadataCutShort", [](ScrAsmScriptFile& f) { f.metadata.resize(f.metadata.size() / 2); },
               "ScriptCompile: bad metadata in 'a' (it ends before"},
        Damage{"NoMetadata", [](ScrAsmScriptFile& f) { f.metadata.clear(); },
               "ScriptCompile: bad metadata in 'a' (it ends before a function size"},
        Damage{"FunctionLargerThanItsFile",
               [](ScrAsmScriptFile& f) {
                 // The metadata starts with the first function's size as a 4-byte integer, so
                 // overwriting those bytes changes main's size. The value is far larger than the
                 // code of this small file.
                 const int32_t size = 100000;
                 std::memcpy(f.metadata.data(), &size, 4);
               },
               "ScriptCompile: bad byte code in 'a' (function size out of the file"},
        Damage{"OperandPastItsFunction",
               [](ScrAsmScriptFile& f) {
                 // The first function ends right after its first opcode.
                 const int32_t size = 1;
                 std::memcpy(f.metadata.data(), &size, 4);
                 // code[0] is the file's leading byte, so main's first opcode sits at index 1.
                 // With the size set to 1, the operand of OP_PushI32 lies outside the function.
                 f.code[1] = OP_PushI32;
               },
               "ScriptCompile: bad byte code in 'a' (operand past the end of its function"},
        Damage{"NoByteCode", [](ScrAsmScriptFile& f) { f.code.clear(); },
               "ScriptCompile: bad byte code in 'a' (no leading byte"}),
    [](const auto& info) { return std::string(info.param.name); });

// The zone's stored metadata size promising more than the stream holds.
TEST_F(ScrLoad, AMetadataSizeTheStreamCannotHoldIsRefused) {
  std::vector<ScrAsmScriptFile> files;
  std::string error;
  ASSERT_TRUE(ScrAsm_AssembleFiles("file a\nfunc main\n ReturnNothing\n", &files, &error)) << error;
  FFZone zone("sizes");
  ScriptFile* sf = zone.addScriptFile("a", std::string(files[0].metadata.begin(), files[0].metadata.end()), files[0].code);
  // The real metadata is stored, then only its recorded length is raised to 2147483632. That
  // number opens the detail in the message, hence the "21" at the end of the 38 compared
  // characters.
  sf->len = 0x7FFFFFF0;
  loadZone(zone);
  Scr_BeginLoadScripts();
  EXPECT_EQ(errorOf([] { Scr_LoadScript("a"); }).substr(0, 38), "ScriptCompile: bad metadata in 'a' (21");
  Scr_ShutdownLoadedScripts();
}

TEST_F(ScrLoad, KeyTypesComeFromTheStarRawFile) {
  EXPECT_EQ(errorOf([] { Scr_LoadKeyTypes(); }), "cannot find '*'");
  const uint8_t table[] = {0x10, 0x00, VAR_INTEGER, 0x20, 0x01, VAR_STRING, 0x00, 0x00, 0x30, 0x00, VAR_FLOAT};
  FFZone zone("keys");
  // The length is passed explicitly because the table contains zero bytes. A string built from the
  // pointer alone would stop at the first of them.
  zone.addRawFile("*", std::string(reinterpret_cast<const char*>(table), sizeof(table)));
  loadZone(zone);
  Scr_BeginLoadScripts();
  Scr_LoadKeyTypes();
  ScrValueType type = VAR_UNDEFINED;
  EXPECT_EQ(Scr_FindKeyType(0x10, &type), 0x10u);
  EXPECT_EQ(type, VAR_INTEGER);
  EXPECT_EQ(Scr_FindKeyType(0x120, &type), 0x120u);
  EXPECT_EQ(type, VAR_STRING);
  EXPECT_EQ(Scr_FindKeyType(0x30, &type), 0u) << "past the end marker";
  EXPECT_EQ(Scr_FindKeyType(0x99, &type), 0u);
  Scr_EndLoadScripts();
}

TEST_F(ScrLoad, IdentifiersAreLettersDigitsAndUnderscores) {
  EXPECT_TRUE(Scr_IsIdentifier(""));
  EXPECT_TRUE(Scr_IsIdentifier("walk_2"));
  EXPECT_FALSE(Scr_IsIdentifier("walk-2"));
  EXPECT_FALSE(Scr_IsIdentifier("a b"));
}

using ScrCanonicalLimitDeathTest = ScrLoad;

TEST_F(ScrCanonicalLimitDeathTest, TheTableAndTheTextBufferEndTheProgramWhenFull) {
  checkLeaks_ = false;
  Scr_BeginLoadScripts();
  std::string fatal;
  // Up to SCR_CANONICAL_SLOTS + 1 different names are added, stopping at the first error. If none
  // comes, the loop still ends and the comparison fails on an empty string.
  for (uint32_t i = 0; i <= SCR_CANONICAL_SLOTS && fatal.empty(); ++i)
    fatal = errorOf([&] { Scr_GetCanonicalName(("n" + std::to_string(i)).c_str()); });
  EXPECT_EQ(fatal, "fatal: MAX_CANONICAL_STRING exceeded");
  // The shutdown drops the names, so the second half starts with an empty table and cannot hit the
  // slot limit left over from the first.
  Scr_ShutdownLoadedScripts();

  Scr_BeginLoadScripts();
  fatal.clear();
  // Long names use up the text buffer after few entries, so that limit is reached before the table
  // fills. The appended number keeps each name new, since a repeated name returns its existing id.
  // At most 100 names add about 400,000 characters.
  const std::string longText(4000, 'x');
  for (uint32_t i = 0; i < 100 && fatal.empty(); ++i)
    fatal = errorOf([&] { Scr_GetCanonicalName((longText + std::to_string(i)).c_str()); });
  EXPECT_EQ(fatal, "fatal: CANONICAL_STRING_BUFFER_SIZE exceeded");
  Scr_ShutdownLoadedScripts();
}

}  // namespace
