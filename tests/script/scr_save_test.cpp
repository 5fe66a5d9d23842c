// Script save and restore: a saved and restored game goes on as if it had
// never been saved (waiting threads resume on their notifications, times
// and calls), the bytes of a small save against a buffer written by hand,
// and saves whose numbers, kinds, counts or offsets do not hold together
// refused without a trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "scr_asm_fixture.h"
#include "script/scr_save.h"
#include "script/scr_variable_local.h"
#include "support/expect_error.h"
#include "support/test_paths.h"

namespace {

// Plays assembler scripts, writes their live state through a memory file into a buffer, and reads
// it back to compare logs, bytes or error texts. The ScrSave fixture carries the flow: save()
// fills buffer_ and returns the size, restore() reads that many bytes, and play() drives one fixed
// schedule of frames and notifications with or without such a break. The refusal tests damage
// either the live state before the save or the finished bytes, then check that the counts of
// objects and free memory units are back at their earlier values.
constexpr const char* GAME = R"(
func main
  CheckArgumentCount
  PushVectorConstant 1 2 3
  StoreLevelField vec
  PushF32 2.5
  StoreLevelField f
  PushString "text"
  StoreLevelField s
  PushNewArray
  DeclareLocalStore 0
  PushU8 3
  PushZero
  SelectLocal0Element
  StoreSelected
  PushString "neg"
  PushI32 -40000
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
  PushF32 0.15
  WaitSeconds
  InvokeBuiltin0 4
  LoadLocal0
  InvokeBuiltin2 1
  PopTop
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
  InvokeBuiltin0 4
  LoadLocal0
  InvokeBuiltin2 1
  PopTop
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
  PushString "matched"
  InvokeBuiltin1 1
  PopTop
  PushString "never"
  PushLevel
  WaitForNotify
  PushString "not reached"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
)";

class ScrSave : public ScrAsmTest {
 protected:
  void TearDown() override {
    // A refused load leaves restore() by an error, before its MemFile_MoveToSegment, so the memory
    // file may still be open for reading here.
    MemFile_Reset();
    ScrVarPub& pub = Scr_GetVarPub();
    // The persistent variable is freed apart from the rest and its id set to 0, so that the base
    // teardown finds no id of a freed variable.
    if (pub.persistentVariable) Scr_FreeFreeVariable(pub.persistentVariable);
    pub.persistentVariable = 0;
    ScrAsmTest::TearDown();
  }

  ScrString str(const char* text) {
    const ScrString s = ScrString_Intern(text, 0);
    strings_.push_back(s);
    return s;
  }

  // Writes the state into a memory file (its bytes in buffer_).
  uint64_t save(bool full, bool compressed = false) {
    // Assigning afresh wipes the bytes of an earlier save, so two saves in one test cannot mix.
    buffer_.assign(1 << 20, 0);
    MemFile f;
    MemFile_InitForWriting(&f, buffer_.size(), buffer_.data(), true, compressed);
    // The state is prepared, then the root queues are numbered, then everything is written. All
    // three calls must get the same value of full.
    Scr_PrepareSave(full);
    Scr_NumberRootQueues(full);
    Scr_SaveVariables(&f, full);
    // Comes before f.size is read, so that the returned size covers the finished data; restore()
    // ends by moving to the same segment -1.
    MemFile_StartSegment(&f, -1);
    return f.size;
  }
  // Reads the save back as the level load does.
  void restore(uint64_t size, bool full, bool compressed = false) {
    MemFile f;
    MemFile_InitForReading(&f, size, buffer_.data(), compressed);
    Scr_LoadVariables(&f, full);
    // Between the load and this call, save numbers can be turned into objects with
    // Scr_GetSavedObject, as OtherSubsystemsNameObjectsBySaveNumber does.
    Scr_FinishLoadVariables();
    MemFile_MoveToSegment(&f, -1);
  }
  // The bytes the save wrote, as the memory file gives them back.
  std::vector<uint8_t> logicalBytes(uint64_t size, size_t count) {
    MemFile f;
    MemFile_InitForReading(&f, size, buffer_.data(), false);
    std::vector<uint8_t> bytes(count);
    MemFile_ReadData(&f, int32_t(count), bytes.data());
    uint8_t more;
    // Comparing count bytes would miss a tail written after them. One more read has to fail, which
    // proves that the save is exactly count bytes long.
    EXPECT_EQ(ExpectComError([&] { MemFile_ReadData(&f, 1, &more); }), ERR_DROP) << "the save has more bytes";
    MemFile_Reset();
    return bytes;
  }

  void notifyLevel(const char* name, const std::vector<std::function<void()>>& args = {}) {
    // The arguments must be on the script stack before the notification, which takes them by their
    // number. They are pushed in list order, and waitGo logs them in that order: "five" and 5 give
    // "string five int 5".
    for (const auto& push : args) push();
    Scr_NotifyLevel(str(name), uint32_t(args.size()));
  }

  // The game of GAME, saved and restored after two frames when asked.
  std::vector<std::string> play(bool saveInTheMiddle, bool compressed) {
    // After two frames the threads are stopped in different ways: waitGo on a notification, nested
    // inside a called function with a timed wait, ticker in its loop, and guarded on a match with
    // an endon registered. That is the state the save has to carry.
    start("main");
    frame();
    frame();
    if (saveInTheMiddle) {
      const uint64_t size = save(true, compressed);
      // The whole game is freed before the load, so whatever runs afterwards can come only from
      // the saved bytes.
      Scr_FreeGameVariables();
      EXPECT_FALSE(Scr_IsSystemActive());
      restore(size, true, compressed);
    }
    frame();
    // guarded waits for "ev" with the argument "x", so this "y" must leave it waiting; the "x"
    // below wakes it and it logs "matched".
    notifyLevel("ev", {[] { Scr_AddString("y"); }});
    frame();
    notifyLevel("ev", {[] { Scr_AddString("x"); }});
    notifyLevel("go", {[] { Scr_AddString("five"); }, [] { Scr_AddInt(5); }});
    for (int i = 0; i < 6; ++i) frame();
    // Ends guarded through its endon. The "never" sent afterwards would otherwise wake it and log
    // "not reached".
    notifyLevel("stop");
    frame();
    notifyLevel("never");
    frame();
    std::vector<std::string> out = log();
    for (const char* field : {"vec", "f", "s"}) out.push_back(std::string(field) + " " + levelField(field));
    const ScrValue arr = Scr_EvalFieldValue(Scr_GetVarPub().levelId, name("arr"));
    EXPECT_EQ(arr.type, VAR_POINTER);
    // Other kinds keep something else in the union, so the value is used as an object id only
    // after this check.
    if (arr.type == VAR_POINTER) {
      for (int32_t key : {0, -40000}) {
        // Gives 0 for a missing key, which is then logged as "none". The entry index belongs to
        // one child block, the one picked by the low two bits of the array's id, so the id has to
        // go along with the index.
        const uint32_t e = Scr_FindArrayVariable(arr.u.pointerValue, key);
        out.push_back("arr " + std::to_string(key) + " " +
                      (e ? ScrTest_Render(Scr_ChildValue(Scr_GetChildEntries(arr.u.pointerValue & 3)[e])) : "none"));
      }
      // The evaluated field value carries a reference of its own, given back here so that the
      // array is not kept alive by the test.
      Scr_RemoveRefToValue(arr);
    }
    // Script time is compared as well, so a clock that jumped over the save shows even if the log
    // matches.
    out.push_back("time " + std::to_string(Scr_GetTime()));
    return out;
  }

  // Holds the bytes between save and restore. Tests with hand-written or fixture bytes fill it
  // themselves and then call restore().
  std::vector<uint8_t> buffer_;
};

struct Compression {
  const char* name;
  bool compressed;
};

class ScrSaveRoundTrip : public ScrSave, public ::testing::WithParamInterface<Compression> {};

TEST_P(ScrSaveRoundTrip, ARestoredGameGoesOnAsIfItHadNeverBeenSaved) {
  load(GAME);
  // The compression flag has no effect on this run, since nothing is saved in it.
  const std::vector<std::string> unsaved = play(false, GetParam().compressed);
  // The run did what the game says, or the comparison proves little.
  ASSERT_GE(unsaved.size(), 10u);
  EXPECT_EQ(std::count(unsaved.begin(), unsaved.end(), "string matched"), 1);
  EXPECT_EQ(std::count(unsaved.begin(), unsaved.end(), "string not reached"), 0);
  EXPECT_NE(std::find(unsaved.begin(), unsaved.end(), "string five int 5"), unsaved.end());

  // Brings the second run to the same starting point: no variables, an empty log and a newly
  // initialised system. The program loaded above stays installed and is used again.
  Scr_FreeGameVariables();
  log().clear();
  Scr_InitSystem();
  const std::vector<std::string> saved = play(true, GetParam().compressed);
  EXPECT_EQ(saved, unsaved);
}

INSTANTIATE_TEST_SUITE_P(Files, ScrSaveRoundTrip,
                         ::testing::Values(Compression{"Plain", false}, Compression{"Compressed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrSave, ARestoredThreadResumesOnTheNotificationItWaitedFor) {
  load(GAME);
  start("waitGo");
  const uint64_t size = save(true);
  Scr_FreeGameVariables();
  restore(size, true);
  // A different name must not wake the thread. An empty log after a full frame shows that the wait
  // came back with its own name and not as a wait for whatever is sent next.
  notifyLevel("other", {[] { Scr_AddInt(1); }});
  frame();
  EXPECT_TRUE(log().empty());
  notifyLevel("go", {[] { Scr_AddInt(2); }, [] { Scr_AddInt(1); }});
  frame();
  EXPECT_EQ(log(), std::vector<std::string>{"int 2 int 1"});
}

// A persistent array of a few keys and two structs, saved without the
// game: the bytes the format gives, written out by hand.
TEST_F(ScrSave, ThePersistentArraySavesToTheBytesOfTheFormat) {
  Scr_AllocPersistentArray();
  // The persistent variable is a child of object 0, and its value is the id of the array that the
  // test fills.
  const uint32_t p = Scr_GetVariableValueAddress(0, Scr_GetVarPub().persistentVariable)->pointerValue;
  const uint32_t s = Scr_AllocObject();
  const uint32_t t = Scr_AllocObject();
  Scr_SetVariableValue(p, Scr_GetArrayVariable(p, 0), Scr_IntValue(5));
  Scr_SetVariableValue(p, Scr_GetArrayVariable(p, 200), Scr_FloatValue(1.5f));
  // The keys cover three widths of the format: 0 is written as the single byte 00, 200 as 02 and a
  // 16-bit C8 00, and -40000 as 03 and the 32-bit C0 63 FF FF.
  Scr_SetVariableValue(p, Scr_GetArrayVariable(p, -40000), ScrTest_String("hi"));
  const ScrString nameKey = str("name");
  Scr_SetVariableValue(p, Scr_GetVariable(p, nameKey), ScrTest_Pointer(s));
  // Makes an element whose key is the struct itself and gives it no value, so the save has to
  // write an undefined entry with an object key.
  Scr_GetObjectVariable(p, s);
  Scr_SetVariableValue(s, Scr_GetVariable(s, 0x1234), ScrTest_Vector(1, 2, 3));
  // This name does not fit in 16 bits; it shows that field names are written as three bytes, low
  // byte first: 05 00 01.
  Scr_SetVariableValue(s, Scr_GetVariable(s, 0x10005), Scr_IntValue(-1));
  Scr_SetVariableValue(s, Scr_GetVariable(s, 0x20), ScrTest_Pointer(t));

  const uint64_t size = save(false);
  // The kind of an object or value stands above the low three bits of its first byte: 0xB0 is 22 *
  // 8, an array, 0x98 is 19 * 8, a struct, and 0x30 is 6 * 8, an integer. Counts, object numbers
  // and values have their low byte first.
  const std::vector<uint8_t> expected = {
      0x03, 0x00, 0x03, 0x00,  // three objects, all numbered before the root queues
      // 1: the persistent array, its five elements oldest first
      0xB0, 0x05, 0x00,
      0x30, 0x05, 0x00, 0x00, 0x00, 0x00,                          // [0] = 5
      0x28, 0x00, 0x00, 0xC0, 0x3F, 0x02, 0xC8, 0x00,              // [200] = 1.5
      0x10, 0x02, 0x00, 'h', 'i', 0x00, 0x03, 0xC0, 0x63, 0xFF, 0xFF,  // [-40000] = "hi"
      0x01, 0x02, 0x00, 0x04, 0x02, 0x00, 'n', 'a', 'm', 'e', 0x00,  // ["name"] = object 2 (not in the ring)
      0x00, 0x15,                                                  // [object 2] = undefined: the newest entry
      // 2: a struct of three fields
      0x98, 0x03, 0x00,
      0x20, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 0x34, 0x12, 0x00,
      0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x01,
      0x09, 0x20, 0x00, 0x00,  // object 3: one past the newest entry
      // 3: an empty struct
      0x98, 0x00, 0x00,
      // the persistent array is present: object 1, one past the fourth newest entry
      0x01, 0x39,
  };
  EXPECT_EQ(logicalBytes(size, expected.size()), expected);
}

TEST_F(ScrSave, ANonFullLoadRestoresThePersistentArrayAndLeavesTheGameAlone) {
  Scr_AllocPersistentArray();
  const uint32_t p = Scr_GetVariableValueAddress(0, Scr_GetVarPub().persistentVariable)->pointerValue;
  Scr_SetVariableValue(p, Scr_GetArrayVariable(p, 7), ScrTest_String("kept"));
  const uint64_t size = save(false);
  // Empties the live array after the save, so that key 7 can be found later only if the load
  // brought it back.
  Scr_ClearObject(p);
  const uint32_t level = Scr_GetVarPub().levelId;
  restore(size, false);
  EXPECT_EQ(Scr_GetVarPub().levelId, level);
  // The id is read again because the load may have put another array in the variable; p must not
  // be used from here on.
  const uint32_t q = Scr_GetVariableValueAddress(0, Scr_GetVarPub().persistentVariable)->pointerValue;
  const uint32_t e = Scr_FindArrayVariable(q, 7);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(ScrTest_Render(Scr_ChildValue(Scr_GetChildEntries(q & 3)[e])), "string kept");
}

TEST_F(ScrSave, OtherSubsystemsNameObjectsBySaveNumber) {
  load(GAME);
  const uint32_t thread = Scr_ExecThread(fn("waitGo"), 0);
  Scr_PrepareSave(true);
  Scr_NumberRootQueues(true);
  // The number is asked for after the root queues are numbered and before the variables are
  // written, so that the thread is part of the save. Asking again gives the same number, and
  // object 0 has number 0.
  const uint32_t number = Scr_GetObjectSaveNumber(thread);
  EXPECT_NE(number, 0u);
  EXPECT_EQ(Scr_GetObjectSaveNumber(thread), number);
  EXPECT_EQ(Scr_GetObjectSaveNumber(0), 0u);
  buffer_.assign(1 << 20, 0);
  MemFile f;
  MemFile_InitForWriting(&f, buffer_.size(), buffer_.data(), true, false);
  Scr_SaveVariables(&f, true);
  MemFile_StartSegment(&f, -1);
  // The handle from Scr_ExecThread belongs to the test, so the thread is released by hand before
  // the game is freed.
  Scr_FreeThread(thread);
  Scr_FreeGameVariables();
  MemFile r;
  MemFile_InitForReading(&r, f.size, buffer_.data(), false);
  Scr_LoadVariables(&r, true);
  // Has to happen before Scr_FinishLoadVariables, while the table from save numbers to objects is
  // still in use.
  const uint32_t restored = Scr_GetSavedObject(number);
  ASSERT_NE(restored, 0u);
  EXPECT_EQ(Scr_GetObjectType(restored), VAR_NOTIFY_THREAD);
  EXPECT_EQ(Scr_GetSavedObject(0), 0u);
  Scr_FinishLoadVariables();
  MemFile_MoveToSegment(&r, -1);
  // The object taken by its number is released by the test, just like the thread it was saved
  // from.
  Scr_FreeThread(restored);
}

// ---- a save written before locals lived in call frames ----

// Threads whose waiting frames hold every kind of local: a string, a
// counted vector, an array, an object, parameters, waittill arguments,
// fields of the running thread between its locals, and an endon that a
// child thread inherited from a called function.
constexpr const char* FRAMES_GAME = R"(
func main
  CheckArgumentCount
  SpawnThread deep 0
  PopTop
  SpawnThread tagged 0
  PopTop
  SpawnThread listen 0
  PopTop
  ReturnNothing
func deep
  CheckArgumentCount
  PushString "outer"
  DeclareLocalStore 0
  PushU8 1
  PushU8 2
  PushU8 3
  BuildVector
  DeclareLocalStore 1
  MarkArguments
  PushU8 2
  InvokeLocal middle
  LoadLocal1
  LoadLocal0
  InvokeBuiltin3 1
  PopTop
  ReturnNothing
func middle
  DeclareParameter 0
  CheckArgumentCount
  PushNewArray
  DeclareLocalStore 1
  PushString "e0"
  PushZero
  SelectLocal0Element
  StoreSelected
  PushU8 7
  DeclareLocalStore 2
  DropLocals 1
  MarkArguments
  LoadLocal1
  InvokeLocal inner
  PushZero
  LoadLocalElement 0
  InvokeBuiltin2 1
  PopTop
  LoadLocal0
  ReturnValue
func inner
  DeclareParameter 0
  CheckArgumentCount
  PushGlobalStruct
  DeclareLocalStore 1
  PushF32 0.15
  WaitSeconds
  LoadLocal1
  LoadLocal0
  InvokeBuiltin2 1
  PopTop
  LoadLocal1
  PushU8 10
  Add
  ReturnValue
func tagged
  CheckArgumentCount
  PushU8 1
  DeclareLocalStore 0
  PushCurrentThread
  SelectObjectFromTop
  SelectField tag
  PushString "mark"
  StoreSelected
  PushU8 2
  DeclareLocalStore 1
  PushString "go"
  PushLevel
  WaitForNotify
  DropArguments
  PushCurrentThread
  SelectObjectFromTop
  LoadField tag
  LoadLocal0
  LoadLocal1
  InvokeBuiltin3 1
  PopTop
  ReturnNothing
func listen
  CheckArgumentCount
  InvokeLocalNoArgs guard
  PushString "listen back"
  InvokeBuiltin2 1
  PopTop
  ReturnNothing
func guard
  DeclareLocal 0
  DeclareLocal 1
  CheckArgumentCount
  PushU8 3
  DeclareLocalStore 2
  PushString "stop"
  PushLevel
  RegisterEndon
  SpawnChildThread ward 0
  PopTop
  PushString "go"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 2
  StoreOrUndefineLocal 1
  DropArguments
  LoadLocal2
  LoadLocal1
  LoadLocal0
  InvokeBuiltin3 1
  PopTop
  PushU8 9
  ReturnValue
func ward
  CheckArgumentCount
  PushU8 2
  WaitSeconds
  PushString "ward"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
)";

// The save of FRAMES_GAME after two frames, as the engine wrote it while
// every local was a variable of its thread; kept as hex bytes.
const std::string FRAMES_FIXTURE = Q7Test_SourceDir() + "/tests/script/fixtures/frames_save.hex";

// Reads hex words separated by any white space, so line lengths do not matter. A file that cannot
// be opened gives an empty vector, which both callers catch with an assertion that names the path.
std::vector<uint8_t> readHexFile(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return bytes;
  char word[8];
  while (std::fscanf(f, " %7s", word) == 1) bytes.push_back(uint8_t(std::strtoul(word, nullptr, 16)));
  std::fclose(f);
  return bytes;
}

class ScrSaveFixture : public ScrSave {
 protected:
  // Stops at the moment the fixture was written: two frames after main started. One frame more or
  // less would change times and waits, and with them the bytes.
  void begin() {
    load(FRAMES_GAME);
    start("main");
    frame();
    frame();
  }
  // The rest of the game, and what the scripts logged on the way.
  std::vector<std::string> finish() {
    // Both the untouched and the restored game go through this same schedule, so their logs can be
    // compared line by line.
    frame();
    notifyLevel("go", {[] { Scr_AddString("five"); }, [] { Scr_AddInt(5); }});
    for (int i = 0; i < 6; ++i) frame();
    notifyLevel("stop");
    // ward waits two seconds before it logs, hence the long run after "stop". The expected log has
    // no "ward" line, because the endon inherited from guard ends the thread first.
    for (int i = 0; i < 60; ++i) frame();
    return log();
  }
};

TEST_F(ScrSaveFixture, TheSameStateSavesToTheBytesWrittenBeforeLocalsMovedIntoFrames) {
  begin();
  const uint64_t size = save(true);
  // buffer_ is a whole megabyte; only its first size bytes are the save.
  const std::vector<uint8_t> written(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(size));
  // The variable names the directory to write to. The comparison below still reads FRAMES_FIXTURE,
  // wherever this copy went.
  if (const char* out = std::getenv("Q7_WRITE_SCRIPT_FIXTURES")) {
    // Regenerates the fixture (only for a deliberate change of the format).
    FILE* f = std::fopen((std::string(out) + "/frames_save.hex").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Breaks the line after every sixteenth byte, which is only for the reader's eye, since
    // readHexFile skips spaces and line ends alike.
    for (size_t i = 0; i < written.size(); ++i) std::fprintf(f, "%02x%c", written[i], i % 16 == 15 ? '\n' : ' ');
    std::fprintf(f, "\n");
    std::fclose(f);
  }
  const std::vector<uint8_t> fixture = readHexFile(FRAMES_FIXTURE.c_str());
  ASSERT_FALSE(fixture.empty()) << FRAMES_FIXTURE;
  EXPECT_EQ(written, fixture);
  finish();
}

TEST_F(ScrSaveFixture, ASaveWrittenBeforeLocalsMovedIntoFramesLoadsAndPlaysOn) {
  begin();
  const std::vector<std::string> unsaved = finish();
  // The log proves that the locals of nested calls are right: deep passes 2 to middle, which
  // passes it on to inner, and inner returns 2 + 10, logged by middle as 12 next to its array
  // element "e0". The vector reads (3, 2, 1) because the value pushed last becomes the first
  // component.
  EXPECT_EQ(unsaved, (std::vector<std::string>{"int 3 string five int 5", "string listen back int 9",
                                               "int 1 int 2 string mark", "object kind 19 int 2", "string e0 int 12",
                                               "vector (3, 2, 1) string outer object kind 22"}));
  Scr_FreeGameVariables();
  log().clear();
  Scr_InitSystem();
  // The waiting stacks hold positions in the byte code, so the same script text has to be
  // installed before its save is loaded.
  load(FRAMES_GAME);
  buffer_ = readHexFile(FRAMES_FIXTURE.c_str());
  ASSERT_FALSE(buffer_.empty()) << FRAMES_FIXTURE;
  const uint64_t size = buffer_.size();
  // The size was taken first, as the padding makes the buffer larger but is no part of the save.
  buffer_.resize(1 << 20, 0);
  Scr_FreeGameVariables();
  restore(size, true);
  EXPECT_EQ(finish(), unsaved);
}

// ---- refused saves ----

// Damages made to a valid state before it is saved, so that the writer
// itself produces the hostile bytes.
struct Tamper {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters and
  // digits.
  const char* name;
  // Runs on the live game just before it is saved, with the variable functions of the engine.
  std::function<void(ScrSave&)> apply;
  const char* reason;  // the start of the refusal's reason
};

// Finds a thread that waits for a time. The time array maps each time to a list, and the list maps
// thread objects to their saved stacks; the first stack met is returned, with its list and entry
// if asked for. Without such a thread the result is null and the outputs stay unset. The callers
// use the result unchecked, so they must have a timed wait running, here the one in inner.
ScrSavedStack* firstTimeStack(uint32_t* list = nullptr, uint32_t* entry = nullptr) {
  const uint32_t time = Scr_GetVarPub().timeArrayId;
  for (uint32_t e = Scr_FindFirstChild(time); e != 0; e = Scr_FindNextSibling(time, e)) {
    const uint32_t l = Scr_GetVariableValueAddress(time, e)->pointerValue;
    for (uint32_t t = Scr_FindFirstChild(l); t != 0; t = Scr_FindNextSibling(l, t))
      if (Scr_GetVariableType(l, t) == VAR_STACK) {
        if (list) *list = l;
        if (entry) *entry = t;
        return Scr_GetVariableValueAddress(l, t)->stackValue;
      }
  }
  return nullptr;
}

class ScrSaveRefused : public ScrSave, public ::testing::WithParamInterface<Tamper> {};

TEST_P(ScrSaveRefused, IsTheCorruptFileErrorAndLeavesNothingBehind) {
  load(GAME);
  // nested supplies a stack with a timed wait and a call marker, waitGo one that waits for a
  // notification. The damages in the table count on both.
  start("nested");
  start("waitGo");
  Scr_AllocPersistentArray();
  const uint32_t p = Scr_GetVariableValueAddress(0, Scr_GetVarPub().persistentVariable)->pointerValue;
  Scr_SetVariableValue(p, Scr_GetArrayVariable(p, 1), ScrTest_Vector(1, 2, 3));
  GetParam().apply(*this);
  const uint64_t size = save(true);
  Scr_FreeGameVariables();
  // Counted after the game is freed and before the load, so the refusal has to give back whatever
  // the load had built up to that point.
  const uint32_t objects = Scr_GetObjectCount();
  const uint32_t units = MT_GetFreeUnitCount();
  std::string text;
  EXPECT_EQ(ExpectComError([&] { restore(size, true); }, &text), ERR_DROP);
  // The error text is the same for every damage; the exact cause has to be asked for with
  // Scr_GetSaveLoadFailure.
  EXPECT_EQ(text, "Trying to read corrupted file");
  const std::string reason = Scr_GetSaveLoadFailure();
  EXPECT_EQ(reason.substr(0, std::strlen(GetParam().reason)), GetParam().reason) << reason;
  EXPECT_EQ(Scr_GetObjectCount(), objects);
  EXPECT_EQ(MT_GetFreeUnitCount(), units);
  EXPECT_FALSE(Scr_IsSystemActive());
}

// Each entry breaks one rule that ties parts of a save together, while the writer still produces a
// well-formed stream. The refusal must therefore come from the load's checks on meaning, and the
// expected prefix tells which check it was.
const Tamper TAMPERS[] = {
    {"ResumeMidInstruction", [](ScrSave&) { firstTimeStack()->pos += 1; }, "code position"},
    {"AnExtraLocal",
     [](ScrSave&) {
       const uint32_t locals = firstTimeStack()->thread;
       // Gives the thread a local that none of its frames accounts for.
       Scr_GetNewVariable(locals, SCR_LOCAL_NAME_BASE + 77);
     },
     "frame of thread"},
    {"AWaitForAnotherTime",
     [](ScrSave&) {
       uint32_t list = 0, entry = 0;
       firstTimeStack(&list, &entry);
       // The list's keys are object ids shifted up by SCR_OBJECT_KEY_BASE, so the base is
       // subtracted to get the thread.
       const uint32_t thread = Scr_GetVariableName(list, entry) - SCR_OBJECT_KEY_BASE;
       // The wait time is kept above the low eight bits of the kind word. Adding 5 << 8 makes the
       // thread claim a time 5 later than that of the list it stands in.
       Scr_SetObjectKindWord(thread, Scr_GetObjectKindWord(thread) + (5u << 8));
     },
     "thread"},
    {"AStackInAField",
     [](ScrSave& t) {
       ScrValue v;
       // Clears the whole union first, so that no stale bytes remain beside a member narrower than
       // it.
       v.u.raw = 0;
       v.u.stackValue = firstTimeStack();
       v.type = VAR_STACK;
       const uint32_t level = Scr_GetVarPub().levelId;
       // Two threads wait, so two stacks are expected. The level field repeats one of them, and
       // the load counts three.
       Scr_SetVariableValue(level, Scr_GetVariable(level, 999), v);
       (void)t;
     },
     "3 saved stacks"},
    {"ACodePositionInAField",
     [](ScrSave&) {
       ScrValue v;
       v.u.raw = 0;
       // The position itself lies in the program; what is refused is its place, since a code
       // position may stand only inside a saved stack.
       v.u.codePosValue = reinterpret_cast<const char*>(Scr_GetProgramBase() + 1);
       v.type = VAR_CODEPOS;
       const uint32_t level = Scr_GetVarPub().levelId;
       Scr_SetVariableValue(level, Scr_GetVariable(level, 998), v);
     },
     "code position outside a saved stack"},
    {"AFunctionValueMidFunction",
     [](ScrSave&) {
       ScrValue v;
       v.u.raw = 0;
       v.u.codePosValue = reinterpret_cast<const char*>(Scr_GetProgramBase() + 2);
       v.type = VAR_FUNCTION;
       const uint32_t level = Scr_GetVarPub().levelId;
       Scr_SetVariableValue(level, Scr_GetVariable(level, 997), v);
     },
     "function value"},
    {"ALostCallMarker",
     [](ScrSave&) {
       // nested waits inside inner: its stack holds one call marker.
       const uint32_t time = Scr_GetVarPub().timeArrayId;
       for (uint32_t e = Scr_FindFirstChild(time); e != 0; e = Scr_FindNextSibling(time, e)) {
         const uint32_t l = Scr_GetVariableValueAddress(time, e)->pointerValue;
         for (uint32_t t = Scr_FindFirstChild(l); t != 0; t = Scr_FindNextSibling(l, t)) {
           if (Scr_GetVariableType(l, t) != VAR_STACK) continue;
           ScrSavedStack* s = Scr_GetVariableValueAddress(l, t)->stackValue;
           // Turns the call markers into plain integers. The number of stack values stays the
           // same, but the frame of nested below inner can no longer be found.
           for (uint32_t i = 0; i < s->count; ++i)
             if (Scr_GetSavedValue(s, i).type == VAR_CODEPOS) Scr_SetSavedValue(s, i, Scr_IntValue(0));
         }
       }
     },
     "saved stack of thread"},
    {"ABuiltinOutOfRange",
     [](ScrSave&) {
       ScrValue v;
       v.u.raw = 0;
       v.u.idValue = SCR_BUILTIN_FUNCTION_COUNT + 1;
       v.type = VAR_BUILTIN_FUNCTION;
       const uint32_t level = Scr_GetVarPub().levelId;
       Scr_SetVariableValue(level, Scr_GetVariable(level, 996), v);
     },
     "builtin function"},
    {"AnEntityArrayHoldingAStruct",
     [](ScrSave&) {
       const uint32_t array = Scr_GetClassEntityArrayId(SCR_CLASS_ENTITY);
       // The array accepts any value while the game runs, so the struct in place of an entity is
       // not noticed before the load.
       Scr_SetVariableValue(array, Scr_GetArrayVariable(array, 3), ScrTest_Pointer(Scr_AllocObject()));
     },
     "entity-class 0 array entry"},
    {"ARootTwice",
     [](ScrSave&) {
       // The global struct becomes the level object.
       ScrVarPub& pub = Scr_GetVarPub();
       // Two roots now hold the level object, so it gets a second reference, and the old global
       // struct loses the one it had. Its id is read before the field is overwritten, and the
       // counts stay balanced when the game is freed.
       Scr_AddRefToObject(pub.levelId);
       const uint32_t global = pub.globalId;
       pub.globalId = pub.levelId;
       Scr_RemoveRefToObject(global);
     },
     "two roots"},
};

INSTANTIATE_TEST_SUITE_P(Damages, ScrSaveRefused, ::testing::ValuesIn(TAMPERS),
                         [](const auto& info) { return std::string(info.param.name); });

// A save checked while the game runs: the check reads and checks it whole
// beside the game's own objects, a refusal is the load's error, and the
// discard leaves the game as it was, which plays on; the same bytes then
// load as usual.
TEST_F(ScrSave, ACheckedSaveLeavesTheRunningGameAsItWas) {
  load(GAME);
  start("nested");
  start("waitGo");
  const uint64_t good = save(true);
  const std::vector<uint8_t> goodBytes(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(good));
  // The position is moved for the second save and put back right after it, so the running game
  // itself is never resumed at the wrong place.
  firstTimeStack()->pos += 1;
  const uint64_t badSize = save(true);
  const std::vector<uint8_t> badBytes(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(badSize));
  firstTimeStack()->pos -= 1;
  const uint32_t objects = Scr_GetObjectCount();
  const uint32_t units = MT_GetFreeUnitCount();
  const uint32_t level = Scr_GetVarPub().levelId;

  // Takes the bytes by value because the memory file wants a writable pointer; goodBytes is thus
  // still whole for the load at the end.
  auto check = [&](std::vector<uint8_t> bytes) {
    MemFile f;
    MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
    Scr_CheckVariables(&f, true);
    MemFile_MoveToSegment(&f, -1);
  };
  std::string text;
  EXPECT_EQ(ExpectComError([&] { check(badBytes); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Trying to read corrupted file");
  EXPECT_NE(std::string(Scr_GetSaveLoadFailure()).find("code position"), std::string::npos)
      << Scr_GetSaveLoadFailure();
  // The baseline includes the running game, so equal counts mean that the refused check removed
  // its own objects and none of the game's.
  EXPECT_EQ(Scr_GetObjectCount(), objects);
  EXPECT_EQ(MT_GetFreeUnitCount(), units);

  // A passed check keeps its objects until Scr_DiscardCheckedVariables, so the counts are expected
  // to return only after that call.
  check(goodBytes);
  EXPECT_GT(Scr_GetObjectCount(), objects) << "the checked objects live beside the game's";
  // Number 0 and a number beyond the saved objects give VAR_UNDEFINED and no error.
  EXPECT_EQ(Scr_GetSavedObjectType(0), VAR_UNDEFINED);
  EXPECT_EQ(Scr_GetSavedObjectType(0xFFFF), VAR_UNDEFINED);
  Scr_DiscardCheckedVariables();
  EXPECT_EQ(Scr_GetSavedObjectType(1), VAR_UNDEFINED) << "nothing is held after the discard";
  EXPECT_EQ(Scr_GetObjectCount(), objects);
  EXPECT_EQ(MT_GetFreeUnitCount(), units);
  EXPECT_TRUE(Scr_IsSystemActive());
  EXPECT_EQ(Scr_GetVarPub().levelId, level);

  // The running game's thread still waits, and so does the loaded one.
  notifyLevel("go", {[] { Scr_AddInt(2); }, [] { Scr_AddInt(1); }});
  frame();
  // One frame is not enough for the 0.15 second wait of nested, so the line of waitGo stands
  // alone.
  EXPECT_EQ(log(), std::vector<std::string>{"int 2 int 1"});
  log().clear();
  buffer_ = goodBytes;
  Scr_FreeGameVariables();
  restore(good, true);
  notifyLevel("go", {[] { Scr_AddInt(3); }, [] { Scr_AddInt(1); }});
  frame();
  EXPECT_EQ(log(), std::vector<std::string>{"int 3 int 1"});
}

// Damaged bytes of the small save above.
struct ByteDamage {
  const char* name;
  // An offset into the byte stream of the test below. The replacement overwrites and never
  // inserts, so at plus the number of bytes must stay within the 31 bytes there.
  size_t at;
  std::vector<uint8_t> bytes;
  const char* reason;
};

class ScrSaveBytesRefused : public ScrSave, public ::testing::WithParamInterface<ByteDamage> {};

TEST_P(ScrSaveBytesRefused, IsTheCorruptFileError) {
  // Two objects: an array with [0] = 5 and [7] = object 2, and a struct with one float field. The
  // damages use these offsets: 0 and 2 for the two counts, 7 for the first element, 13 for the
  // second, 18 for the struct's header and 29 for the byte that says a persistent array is
  // present.
  std::vector<uint8_t> stream = {
      0x02, 0x00, 0x02, 0x00,
      0xB0, 0x02, 0x00,
      0x30, 0x05, 0x00, 0x00, 0x00, 0x00,
      0x01, 0x02, 0x00, 0x01, 0x07,
      0x98, 0x01, 0x00,
      0x28, 0x00, 0x00, 0xC0, 0x3F, 0x34, 0x12, 0x00,
      0x01, 0x19,
  };
  for (size_t i = 0; i < GetParam().bytes.size(); ++i) stream[GetParam().at + i] = GetParam().bytes[i];
  buffer_.assign(1 << 16, 0);
  MemFile w;
  MemFile_InitForWriting(&w, buffer_.size(), buffer_.data(), true, false);
  // The damaged bytes are written through a real memory file, so its own framing is sound and the
  // refusal has to come from the script load.
  MemFile_WriteData(&w, int32_t(stream.size()), stream.data());
  MemFile_StartSegment(&w, -1);
  const uint32_t objects = Scr_GetObjectCount();
  const uint32_t units = MT_GetFreeUnitCount();
  std::string text;
  EXPECT_EQ(ExpectComError([&] { restore(w.size, false); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Trying to read corrupted file");
  const std::string reason = Scr_GetSaveLoadFailure();
  EXPECT_EQ(reason.substr(0, std::strlen(GetParam().reason)), GetParam().reason) << reason;
  EXPECT_EQ(Scr_GetObjectCount(), objects);
  EXPECT_EQ(MT_GetFreeUnitCount(), units);
}

// Some damages traced: 0x98 at 7 is 19 * 8, an object kind where a value belongs; 0x30 at 18 is 6
// * 8, a value kind where an object starts. A 0 at 17 turns key 7 into key 0, which the first
// element already has. A 3 at 2 claims three objects before the queues out of two in all.
INSTANTIATE_TEST_SUITE_P(
    Damages, ScrSaveBytesRefused,
    ::testing::Values(ByteDamage{"ReferenceBeyondTheCount", 14, {0x09}, "reference to object 9"},
                      ByteDamage{"ValueOfAnObjectKind", 7, {0x98}, "value of kind 19"},
                      ByteDamage{"HeaderOfAValueKind", 18, {0x30}, "object 2 of kind 6"},
                      ByteDamage{"HeaderWithAnUnknownTag", 18, {0x06}, "object header byte"},
                      ByteDamage{"TheSameKeyTwice", 17, {0x00}, "object 1 names variable"},
                      ByteDamage{"AnIndexOutsideArrays", 16, {0x03, 0x00, 0x00, 0x00, 0x80}, "array index"},
                      ByteDamage{"MoreObjectsThanTheTableHolds", 0, {0xFF, 0xFF}, "65535 objects"},
                      ByteDamage{"ACountBeforeTheQueuesAboveTheCount", 2, {0x03}, "3 objects before"},
                      ByteDamage{"APersistentByteOfTwo", 29, {0x02}, "persistent array byte"},
                      ByteDamage{"AnObjectNeverWritten", 0, {0x03, 0x00, 0x02}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A save that is not full whose object 1 is an entity and whose file ends
// inside object 2, just after that object's header took a reference to the
// entity: the refusal gives the reference back first. The entity number
// must never be taken for an object id: not an id no object has, nor the
// id of a live array (which would be freed under its holder).
struct EntityNumberCase {
  const char* name;
  bool liveArray;  // the entity number is a live array's id
};

class ScrSaveEntityRefused : public ScrSave, public ::testing::WithParamInterface<EntityNumberCase> {};

TEST_P(ScrSaveEntityRefused, LeavesEveryObjectAsItWas) {
  // The test's own reference keeps this array alive in both cases; its contents are checked after
  // the refusal.
  const uint32_t array = Scr_AllocArray();
  Scr_SetVariableValue(array, Scr_GetArrayVariable(array, 4), ScrTest_String("held"));
  const uint32_t number = GetParam().liveArray ? array : 0x3F1E;
  if (!GetParam().liveArray) {
    // Makes sure that the number really names no object, or both cases would test the same thing.
    ASSERT_FALSE(Scr_IsLiveObject(number));
  }
  // The entity number goes in as two bytes, low byte first, so it has to fit in 16 bits. The
  // stream announces 28 objects but stops after the first byte of the second.
  const std::vector<uint8_t> stream = {
      0x1C, 0x00, 0x10, 0x00,                                  // 28 objects, 16 before the queues
      0xA8, uint8_t(number), uint8_t(number >> 8), 0x02, 0x00,  // 1: entity of that number, class 2
      0x00, 0x00,                                              //    no children
      0x1C,                                                    // 2: child thread of object 1...
  };
  buffer_.assign(1 << 16, 0);
  MemFile w;
  MemFile_InitForWriting(&w, buffer_.size(), buffer_.data(), true, false);
  MemFile_WriteData(&w, int32_t(stream.size()), stream.data());
  MemFile_StartSegment(&w, -1);
  const uint32_t objects = Scr_GetObjectCount();
  std::vector<uint32_t> variables;
  // Variables are counted per child block, so a leak in one block cannot be hidden by a loss in
  // another.
  for (uint32_t b = 0; b < SCR_CHILD_BLOCK_COUNT; ++b) variables.push_back(Scr_GetVariableCount(b));
  const uint32_t units = MT_GetFreeUnitCount();
  std::string text;
  EXPECT_EQ(ExpectComError([&] { restore(w.size, false); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Trying to read corrupted file");
  EXPECT_EQ(Scr_GetObjectCount(), objects);
  for (uint32_t b = 0; b < SCR_CHILD_BLOCK_COUNT; ++b) EXPECT_EQ(Scr_GetVariableCount(b), variables[b]) << b;
  EXPECT_EQ(MT_GetFreeUnitCount(), units);
  // Asserted before the type and the elements are read, since a freed id must not be looked into.
  ASSERT_TRUE(Scr_IsLiveObject(array));
  EXPECT_EQ(Scr_GetObjectType(array), VAR_ARRAY);
  const uint32_t e = Scr_FindArrayVariable(array, 4);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(ScrTest_Render(Scr_ChildValue(Scr_GetChildEntries(array & 3)[e])), "string held");
  // Gives back the reference from Scr_AllocArray, after the last look at the array.
  Scr_RemoveRefToObject(array);
}

INSTANTIATE_TEST_SUITE_P(Numbers, ScrSaveEntityRefused,
                         ::testing::Values(EntityNumberCase{"AnIdNoObjectHas", false},
                                           EntityNumberCase{"ALiveArraysId", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
