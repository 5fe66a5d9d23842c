// The command buffer, the argument stacks, command dispatch, "exec" and "wait".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/memory/scratch_stack.h"
#include "core/print.h"
#include "core/text/error_capture.h"
#include "platform/win/sys_threads.h"

namespace {

// What the fake neighbours saw, and what they offer.
struct World {
  std::vector<std::string> ran;        // commands run: name and arguments joined
  std::vector<std::string> forwarded;  // lines sent to the server
  std::map<std::string, std::string> dvars;
  std::map<std::string, std::string> files;     // loose files
  std::map<std::string, std::string> rawFiles;  // raw-file assets
  // Values given to setDvarPermit in call order, so a test can see that the permit was taken away
  // and given back.
  std::vector<int> permits;
  std::vector<std::string> filesRead;
  std::vector<std::string> rawFilesRead;
  int filesFreed = 0;
  int waitServerCalls = 0;
  int checkErrorCalls = 0;
  int bumpCalls = 0;
  std::vector<int> controllers;
  std::string printed;
  int nestDepth = 0;
  int maxNestDepth = 0;
};
// Set from SetUp to TearDown. The hooks and commands below reach the running test's World through
// it, so they must not run outside that span.
World* g_world;

// Rebuilds the line from its tokens with single spaces, so quotes that grouped an argument are
// gone: echo "a;b" c is recorded as echo a;b c.
std::string joinedArgs() {
  std::string line;
  for (int32_t i = 0; i < Cmd_Argc(); ++i) {
    if (i) line += ' ';
    line += Cmd_Argv(i);
  }
  return line;
}

void recordCommand() {
  g_world->ran.push_back(joinedArgs());
  g_world->controllers.push_back(Cmd_GetControllerIndex());
}

void argcCommand() { g_world->ran.push_back("argc " + std::to_string(Cmd_Argc())); }

// Calls itself through the executor and has no stop of its own; the recursion ends when the
// executor refuses another level. The long argument makes each level take text pool space, so a
// level that is not released shows up in the byte count.
void nestCommand() {
  ++g_world->nestDepth;
  if (g_world->nestDepth > g_world->maxNestDepth) g_world->maxNestDepth = g_world->nestDepth;
  Cmd_ExecuteSingleCommand(0, 0, ("nest " + std::string(1000, 'n')).c_str());
  --g_world->nestDepth;
}

void boomCommand() { Com_Error(ERR_DROP, "boom"); }

std::string g_serverSawArg;
// Reads the server's argument stack, not the main one, and copies the words because that stack is
// popped once the command returns.
void serverMapCommand() { g_serverSawArg = SV_Cmd_Argv(0) + std::string(" ") + SV_Cmd_Argv(1); }

CmdHooks FakeHooks() {
  CmdHooks hooks{};
  hooks.dvarCommand = [] {
    auto it = g_world->dvars.find(Cmd_Argv(0));
    // False tells the dispatcher that the name is no dvar, so the line can go on to the next
    // taker.
    if (it == g_world->dvars.end()) return false;
    // A bare name leaves the value alone but still counts as handled.
    if (Cmd_Argc() > 1) {
      char value[1024];
      // Joins everything from argument 1 on, so "sensitivity 7.5 extra" stores "7.5 extra".
      Cmd_ArgsBuffer(1, value, sizeof(value));
      it->second = value;
    }
    return true;
  };
  hooks.setDvarPermit = [](uint8_t permit) { g_world->permits.push_back(permit); };
  // Gives back the length and a heap copy that the caller must return through freeFile, or -1 and
  // a null buffer when the name is not in the map. Names are matched byte for byte.
  hooks.readFile = [](const char* name, void** buffer) -> int64_t {
    g_world->filesRead.emplace_back(name);
    auto it = g_world->files.find(name);
    if (it == g_world->files.end()) {
      *buffer = nullptr;
      return -1;
    }
    // One byte more than the length, for the terminator copied along with the text.
    char* copy = static_cast<char*>(std::malloc(it->second.size() + 1));
    std::memcpy(copy, it->second.c_str(), it->second.size() + 1);
    *buffer = copy;
    return static_cast<int64_t>(it->second.size());
  };
  hooks.freeFile = [](void* buffer) {
    ++g_world->filesFreed;
    std::free(buffer);
  };
  hooks.readRawFile = [](const char* name, char* destination, int32_t size) -> char* {
    g_world->rawFilesRead.emplace_back(name);
    auto it = g_world->rawFiles.find(name);
    // A file as long as the buffer is refused like a missing one, since its terminator would not
    // fit.
    if (it == g_world->rawFiles.end() || static_cast<int32_t>(it->second.size()) >= size) return nullptr;
    std::memcpy(destination, it->second.c_str(), it->second.size() + 1);
    return destination;
  };
  hooks.forwardUnknownCommand = [](int32_t, const char* line) { g_world->forwarded.emplace_back(line); };
  hooks.waitServer = [] { ++g_world->waitServerCalls; };
  hooks.checkError = [] { ++g_world->checkErrorCalls; };
  hooks.bumpExpressionCounter = [] { ++g_world->bumpCalls; };
  return hooks;
}

// Storage for the command records, at file scope so that it outlives the fixture objects. SetUp
// uses one slot for each name it registers.
CmdFunction g_records[16];

class CmdTest : public ::testing::Test {
 protected:
  // Threads, locks and the scratch stack are set up once for the suite; the command state is
  // rebuilt for each test in SetUp.
  static void SetUpTestSuite() {
    Sys_InitMainThread();
    Sys_InitCriticalSections();
    ScratchStack_Init();
  }
  void SetUp() override {
    // Comes first because the print sink and the hooks installed below go through this pointer.
    g_world = &world;
    Com_SetPrintSink([](int32_t, const char* text) { g_world->printed += text; });
    Cmd_ClearAll();
    Cmd_Init();
    Cbuf_Init();
    Cmd_SetHooks(FakeHooks());
    Cmd_AddCommand("echo", recordCommand, &g_records[0]);
    Cmd_AddCommand("seta", recordCommand, &g_records[1]);
    Cmd_AddCommand("bind", recordCommand, &g_records[2]);
    Cmd_AddCommand("unbindall", recordCommand, &g_records[3]);
    Cmd_AddCommand("argc", argcCommand, &g_records[4]);
    Cmd_AddCommand("nest", nestCommand, &g_records[5]);
    Cmd_AddCommand("boom", boomCommand, &g_records[6]);
    // Count down any "wait" an earlier test left behind.
    while (Cmd_GetWaitCount() > 0) {
      Cbuf_AddText(0, "\n");
      Cbuf_Execute(0, 0);
    }
    // Drops what the countdown may have left queued, so the test begins with an empty buffer.
    Cbuf_Init();
  }
  // The sink and the hooks use g_world, so they are taken out before it is cleared.
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    Cmd_SetHooks({});
    Cmd_ClearAll();
    g_world = nullptr;
  }
  std::string queued() const {
    // Static storage keeps a copy of the whole buffer off the stack. The next call overwrites it,
    // so the text is returned as a string of its own.
    static char text[CMD_BUFFER_SIZE];
    const int32_t length = Cbuf_GetText(0, text, sizeof(text));
    EXPECT_EQ(length, Cbuf_GetTextSize(0));
    return std::string(text, static_cast<size_t>(length));
  }

  // Googletest builds a new fixture object for each test, so these records start empty.
  World world;
};

// ---------------------------------------------------------------------------
// Queuing
// ---------------------------------------------------------------------------

TEST_F(CmdTest, AddTextDropsTextThatWouldFillTheBuffer) {
  // Text of the full buffer size leaves no room for the terminator and is dropped whole, not cut;
  // one character less is the longest that fits.
  const std::string exact(CMD_BUFFER_SIZE, 'a');
  Cbuf_AddText(0, exact.c_str());
  EXPECT_EQ(Cbuf_GetTextSize(0), 0);
  const std::string oneLess(CMD_BUFFER_SIZE - 1, 'a');
  Cbuf_AddText(0, oneLess.c_str());
  EXPECT_EQ(Cbuf_GetTextSize(0), CMD_BUFFER_SIZE - 1);
  Cbuf_AddText(0, "x");
  EXPECT_EQ(Cbuf_GetTextSize(0), CMD_BUFFER_SIZE - 1);
  // The drop is silent: nothing reaches the print sink.
  EXPECT_TRUE(world.printed.empty());
}

TEST_F(CmdTest, AddTextLocalClientPrefix) {
  // A p0 prefix in either case is removed with the spaces after it when the text is for client 0.
  // The p1 line names another client, so it stays as typed.
  Cbuf_AddText(0, "p0   echo one\n");
  Cbuf_AddText(0, "P0echo two\n");
  Cbuf_AddText(0, "p1 echo three\n");
  EXPECT_EQ(queued(), "echo one\necho two\np1 echo three\n");
}

TEST_F(CmdTest, InsertTextGoesFirstWithALineFeed) {
  Cbuf_AddText(0, "echo second\n");
  Cbuf_InsertText(0, "echo first");
  EXPECT_EQ(queued(), "echo first\necho second\n");
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"echo first", "echo second"}));

  // The inserted text and its line feed must leave room for the terminator.
  Cbuf_Init();
  // With the added line feed this makes CMD_BUFFER_SIZE - 1 characters, the most the buffer takes.
  const std::string fits(CMD_BUFFER_SIZE - 2, 'i');
  Cbuf_InsertText(0, fits.c_str());
  EXPECT_EQ(Cbuf_GetTextSize(0), CMD_BUFFER_SIZE - 1);
  EXPECT_EQ(queued(), fits + "\n");
  Cbuf_Init();
  const std::string fillsAll(CMD_BUFFER_SIZE - 1, 'i');
  Cbuf_InsertText(0, fillsAll.c_str());
  EXPECT_EQ(Cbuf_GetTextSize(0), 0);
  Cbuf_AddText(0, "echo queued\n");
  // The queued line is 12 characters and the insertion with its line feed is CMD_BUFFER_SIZE - 12.
  // Together they fill the buffer exactly, one too many, so the insertion is dropped and the
  // queued text stays intact.
  Cbuf_InsertText(0, std::string(CMD_BUFFER_SIZE - 13, 'i').c_str());
  EXPECT_EQ(queued(), "echo queued\n");
}

TEST_F(CmdTest, GetTextCopiesATerminatedTextUnderTheLock) {
  Cbuf_AddText(0, "echo one\necho two\n");
  // Room for eight characters and the terminator, so the copy ends after "echo one".
  char small[9];
  // Filled with a visible character so that a missing terminator would fail the string comparison.
  std::memset(small, 'z', sizeof(small));
  EXPECT_EQ(Cbuf_GetText(0, small, sizeof(small)), 8);
  EXPECT_STREQ(small, "echo one");

  // While another thread holds the buffer, the copy waits for it.
  std::atomic<bool> locked{false}, release{false};
  std::thread holder([&] {
    Sys_EnterCriticalSection(CRITSECT_CBUF);
    locked = true;
    while (!release) std::this_thread::yield();
    // Queued while this thread already owns the lock, which works because a critical section can
    // be entered again by its owner.
    Cbuf_AddText(0, "echo three\n");
    Sys_LeaveCriticalSection(CRITSECT_CBUF);
  });
  while (!locked) std::this_thread::yield();
  std::atomic<bool> copied{false};
  std::string seen;
  std::thread reader([&] {
    char text[64];
    Cbuf_GetText(0, text, sizeof(text));
    seen = text;
    copied = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(copied.load());
  release = true;
  holder.join();
  reader.join();
  // The third line was queued before the lock was released, so a copy that waited must contain it.
  EXPECT_EQ(seen, "echo one\necho two\necho three\n");
}

TEST_F(CmdTest, TextQueuedFromOtherThreadsArrivesWhole) {
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Four threads queue 50 lines of 8 characters, 1600 in all, which must fit together because
      // text that does not fit is dropped.
      for (int32_t i = 0; i < 50; ++i) Cbuf_AddText(0, ("echo t" + std::to_string(t) + "\n").c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  Cbuf_Execute(0, 0);
  ASSERT_EQ(world.ran.size(), 200u);
  // Only the order between threads is open. A line torn by another thread's text would not begin
  // with "echo t".
  for (const std::string& line : world.ran) EXPECT_EQ(line.substr(0, 6), "echo t");
}

// ---------------------------------------------------------------------------
// Splitting into lines
// ---------------------------------------------------------------------------

struct SplitCase {
  const char* text;
  std::vector<std::string> ran;
  std::vector<std::string> forwarded;
};

TEST_F(CmdTest, LinesSplitAtSemicolonsOutsideQuotesAndAtLineBreaks) {
  // Quotes protect a semicolon but not a line break. In the third case the line feed ends the
  // command inside the quotes, and the leftover b" is an unknown command, forwarded with its
  // quote.
  const SplitCase cases[] = {
      {"echo a;echo b\n", {"echo a", "echo b"}, {}},
      {"echo \"a;b\" c\n", {"echo a;b c"}, {}},
      {"echo \"a\nb\"\n", {"echo a"}, {"b\""}},
      {"echo a\recho b\r\n", {"echo a", "echo b"}, {}},
      {"echo \"x\";echo y", {"echo x", "echo y"}, {}},
      {";;\n\n", {}, {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    world.ran.clear();
    world.forwarded.clear();
    Cbuf_AddText(0, c.text);
    Cbuf_Execute(0, 0);
    EXPECT_EQ(world.ran, c.ran);
    EXPECT_EQ(world.forwarded, c.forwarded);
    EXPECT_EQ(Cbuf_GetTextSize(0), 0);

    // The direct executor splits the same way.
    world.ran.clear();
    world.forwarded.clear();
    Cbuf_ExecuteText(0, 0, c.text);
    EXPECT_EQ(world.ran, c.ran);
    EXPECT_EQ(world.forwarded, c.forwarded);
  }
}

// Both the buffer and the direct executor: an over-long line keeps its first
// CMD_MAX_LINE_CHARS characters and its rest is dropped up to the line's own
// separator, so the tail of a long quoted value never runs as a command.
TEST_F(CmdTest, OverlongLineDropsItsRestUpToItsSeparator) {
  const std::string word(5000, 'x');
  // Eight characters stand before the a's, so CMD_MAX_LINE_CHARS - 8 of them are kept. Skipping
  // the rest must still follow the quotes: the inner semicolon is passed over, and the one after
  // the closing quote ends the line.
  const std::string quoted = "seta v \"" + std::string(4200, 'a') + ";echo smuggled\";echo after";
  struct Case {
    std::string text;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"echo " + word + "\necho next\n", {"echo " + std::string(CMD_MAX_LINE_CHARS - 5, 'x'), "echo next"}},
      {"echo " + word + ";echo next", {"echo " + std::string(CMD_MAX_LINE_CHARS - 5, 'x'), "echo next"}},
      // The cut falls inside the quotes: the ";" there is no separator.
      {quoted + "\n", {"seta v " + std::string(CMD_MAX_LINE_CHARS - 8, 'a'), "echo after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12));
    world.ran.clear();
    world.forwarded.clear();
    Cbuf_AddText(0, c.text.c_str());
    Cbuf_Execute(0, 0);
    EXPECT_EQ(world.ran, c.ran);
    EXPECT_TRUE(world.forwarded.empty());

    world.ran.clear();
    Cbuf_ExecuteText(0, 0, c.text.c_str());
    EXPECT_EQ(world.ran, c.ran);
    EXPECT_TRUE(world.forwarded.empty());
  }
}

// The line handler is a plain function without a context argument, so it finds the running test's
// list here.
std::vector<std::string>* g_lines;
void recordLine(int32_t, int32_t, const char* line) { g_lines->emplace_back(line); }

TEST_F(CmdTest, LineOfExactlyTheLimitConsumesItsSeparator) {
  // A line that just reaches the limit has no rest to drop. Its separator must still be consumed,
  // so that no empty line follows and "echo b" is not swallowed as a rest.
  const std::string full(CMD_MAX_LINE_CHARS, 'y');
  for (const char* separator : {"\n", ";", "\r"}) {
    SCOPED_TRACE(static_cast<int>(separator[0]));
    std::vector<std::string> lines;
    g_lines = &lines;
    Cbuf_ExecuteTextLines(0, 0, (full + separator + "echo b").c_str(), recordLine);
    EXPECT_EQ(lines, (std::vector<std::string>{full, "echo b"}));
    lines.clear();
    // One character over the limit: the extra y is dropped and the same two lines come out.
    Cbuf_ExecuteTextLines(0, 0, (full + "y" + separator + "echo b").c_str(), recordLine);
    EXPECT_EQ(lines, (std::vector<std::string>{full, "echo b"}));
    g_lines = nullptr;
  }
}

// The counter moves once for each call, not for each command: two commands raise it by one, and so
// does an empty text.
TEST_F(CmdTest, ExecuteTextLinesBumpsMenuExpressionsOnce) {
  Cbuf_ExecuteText(0, 0, "echo a;echo b");
  EXPECT_EQ(world.bumpCalls, 1);
  Cbuf_ExecuteText(0, 0, "");
  EXPECT_EQ(world.bumpCalls, 2);
  EXPECT_TRUE(world.ran.size() == 2);
}

// ---------------------------------------------------------------------------
// Tokenizing
// ---------------------------------------------------------------------------

struct TokenizeCase {
  const char* text;
  // With 0 the limit is MAX_STRING_TOKENS. With 2 the last argument takes the raw remainder, so
  // one "two" // three keeps its quotes and its comment.
  int32_t maxArgs;
  std::vector<std::string> args;
};

TEST_F(CmdTest, TokenizeForms) {
  // Byte 0x14 stays inside a word while 0x1b separates words. The literals are split after these
  // escapes because the letter that follows would otherwise be read as another hex digit.
  const TokenizeCase cases[] = {
      {"word// comment", 0, {"word"}},
      {"\"quoted\"word", 0, {"quoted", "word"}},
      {"a/*c*/b", 0, {"a", "b"}},
      {"\"say \\\"hi\\\"\" x", 0, {"say \"hi\"", "x"}},
      {"a\x14" "b c", 0, {"a\x14" "b", "c"}},
      {"a\tb\x1b" "c", 0, {"a", "b", "c"}},
      {"one two three", 2, {"one", "two three"}},
      {"one \"two\" // three", 2, {"one", "\"two\" // three"}},
      {"a /* never closed", 0, {"a"}},
      {"back\\slash \"in\\side\"", 0, {"back\\slash", "in\\side"}},
      {"\"open quote", 0, {"open quote"}},
      {"   ", 0, {}},
      {"\"\"", 0, {""}},
  };
  for (const TokenizeCase& c : cases) {
    SCOPED_TRACE(c.text);
    Cmd_TokenizeString(c.text, c.maxArgs);
    std::vector<std::string> args;
    for (int32_t i = 0; i < Cmd_Argc(); ++i) args.emplace_back(Cmd_Argv(i));
    EXPECT_EQ(args, c.args);
    // Reading one past the last argument, or at -1, gives an empty string and not a null pointer.
    EXPECT_STREQ(Cmd_Argv(Cmd_Argc()), "");
    EXPECT_STREQ(Cmd_Argv(-1), "");
    // Each tokenize call pushes a level and needs its own end call; the counters after the loop
    // would show one left over.
    Cmd_EndTokenizedString();
  }
  // A nesting of -1 means that no level is open.
  EXPECT_EQ(Cmd_GetNesting(), -1);
  EXPECT_EQ(Cmd_GetArgEntriesInUse(), 0);
  EXPECT_EQ(Cmd_GetTextBytesInUse(), 0);
}

TEST_F(CmdTest, SixHundredArgumentsKeepTheRestInTheLast) {
  std::string line = "argc";
  // The line is the command and w1 to w599, 600 words. With 512 entries, the last one, index 511,
  // holds everything from w511 to w599.
  for (int32_t i = 1; i < 600; ++i) line += " w" + std::to_string(i);
  Cbuf_AddText(0, (line + "\n").c_str());
  Cbuf_Execute(0, 0);
  ASSERT_EQ(world.ran.size(), 1u);
  EXPECT_EQ(world.ran[0], "argc 512");

  Cmd_TokenizeString(line.c_str(), 0);
  ASSERT_EQ(Cmd_Argc(), MAX_STRING_TOKENS);
  std::string rest = "w511";
  for (int32_t i = 512; i < 600; ++i) rest += " w" + std::to_string(i);
  EXPECT_EQ(Cmd_Argv(MAX_STRING_TOKENS - 1), rest);
  // A nested level gets only the entries that are left: none here.
  Cmd_TokenizeString("a b c", 0);
  EXPECT_EQ(Cmd_Argc(), 0);
  Cmd_EndTokenizedString();
  Cmd_EndTokenizedString();
  EXPECT_EQ(Cmd_GetArgEntriesInUse(), 0);
}

TEST_F(CmdTest, ArgsBufferAndServerArgvBuffer) {
  Cmd_TokenizeString("cmd alpha beta gamma", 0);
  // Ten characters and the terminator: "alpha beta" fits exactly, and the rest is cut off.
  char buffer[11];
  Cmd_ArgsBuffer(1, buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "alpha beta");
  Cmd_ArgsBuffer(3, buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "gamma");
  // A start past the last argument gives an empty string, not stale text from the call before.
  Cmd_ArgsBuffer(4, buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "");
  Cmd_EndTokenizedString();

  SV_Cmd_TokenizeString("n 12345");
  char small[4];
  SV_Cmd_ArgvBuffer(1, small, sizeof(small));
  EXPECT_STREQ(small, "123");
  SV_Cmd_ArgvBuffer(5, small, sizeof(small));
  EXPECT_STREQ(small, "");
  EXPECT_EQ(SV_Cmd_Argc(), 2);
  // The two stacks are separate.
  EXPECT_EQ(Cmd_Argc(), 0);
  SV_Cmd_EndTokenizedString();
  EXPECT_EQ(SV_Cmd_GetNesting(), -1);
}

// nestCommand never stops by itself, so this ends only because the executor refuses a level. The
// counters afterwards show that the refused call left nothing on the stacks.
TEST_F(CmdTest, NestingDeeperThanTheStackIsRefused) {
  Cbuf_AddText(0, "nest\n");
  Cbuf_Execute(0, 0);
  // The first level is the buffer's own line; seven more run nested.
  EXPECT_EQ(world.maxNestDepth, CMD_MAX_NESTING);
  EXPECT_EQ(Cmd_GetNesting(), -1);
  EXPECT_EQ(Cmd_GetArgEntriesInUse(), 0);
  EXPECT_EQ(Cmd_GetTextBytesInUse(), 0);
  EXPECT_NE(world.printed.find("nested deeper"), std::string::npos);
}

TEST_F(CmdTest, FullTextPoolNeverWritesPastItsEnd) {
  // Eight levels of 3000-byte arguments need more than the pool holds.
  for (int32_t level = 0; level < CMD_MAX_NESTING; ++level)
    Cmd_TokenizeString(("w " + std::string(3000, static_cast<char>('a' + level))).c_str(), 0);
  // Use stops exactly at the pool's last position, however much more text is asked for.
  EXPECT_EQ(Cmd_GetTextBytesInUse(), CMD_TEXT_POOL_LAST);
  EXPECT_EQ(Cmd_Argc(), 2);
  // The last level still has both arguments, but the second may be shortened; it must still be
  // terminated inside the pool.
  EXPECT_LE(std::strlen(Cmd_Argv(1)), 3000u);
  for (int32_t level = 0; level < CMD_MAX_NESTING; ++level) Cmd_EndTokenizedString();
  EXPECT_EQ(Cmd_GetTextBytesInUse(), 0);
  EXPECT_EQ(Cmd_GetNesting(), -1);
}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

TEST_F(CmdTest, DispatchToCommandsDvarsOrTheServer) {
  world.dvars["sensitivity"] = "5";
  // Commands are found without regard to case, and the arguments keep theirs. The bare
  // "sensitivity" is handled as a dvar and leaves the value just set, so only the last line is
  // forwarded.
  Cbuf_AddText(0, "ECHO Mixed Case\nsensitivity 7.5 extra\nsensitivity\nunknown_cmd arg\n");
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"ECHO Mixed Case"}));
  EXPECT_EQ(world.dvars["sensitivity"], "7.5 extra");
  EXPECT_EQ(world.forwarded, (std::vector<std::string>{"unknown_cmd arg"}));
  EXPECT_TRUE(world.printed.empty());
}

TEST_F(CmdTest, ServerPlaceholderRunsTheServerCommand) {
  // Static because TearDown clears the command list after this body has returned, when local
  // records would already be gone.
  static CmdFunction mainRecord, serverRecord;
  // The same name is in two lists. The main entry only hands the line on, and the server list
  // holds the function that does the work.
  Cmd_AddCommand("map", Cmd_ServerPlaceholder, &mainRecord);
  Cmd_AddServerCommand("map", serverMapCommand, &serverRecord);
  g_serverSawArg.clear();
  Cbuf_AddText(0, "map testmap\n");
  Cbuf_Execute(0, 0);
  EXPECT_EQ(g_serverSawArg, "map testmap");
  // Running a command on the server's behalf waits for the server once and checks for an error
  // once.
  EXPECT_EQ(world.waitServerCalls, 1);
  EXPECT_EQ(world.checkErrorCalls, 1);
  EXPECT_EQ(SV_Cmd_GetNesting(), -1);
  // The server list has no dvar or forwarding fallback.
  Cmd_ExecuteServerCommand("nothing_here 1");
  EXPECT_TRUE(world.forwarded.empty());
}

TEST_F(CmdTest, RegistrationKeepsTheFirstRecordOfAName) {
  static CmdFunction duplicate;
  // The name is taken, so this registration is ignored and "echo x" still runs the first function.
  Cmd_AddCommand("echo", argcCommand, &duplicate);
  Cbuf_ExecuteText(0, 0, "echo x");
  EXPECT_EQ(world.ran, (std::vector<std::string>{"echo x"}));

  Cmd_RemoveCommand("ECHO");  // byte-for-byte names only
  EXPECT_NE(Cmd_FindCommand("echo"), nullptr);
  Cmd_RemoveCommand("echo");
  EXPECT_EQ(Cmd_FindCommand("echo"), nullptr);
  // Removing a name that is not registered does nothing.
  Cmd_RemoveCommand("never_there");
  Cbuf_ExecuteText(0, 0, "echo y");
  EXPECT_EQ(world.forwarded, (std::vector<std::string>{"echo y"}));

  // With the name free again, the record refused above can be used.
  Cmd_AddCommand("echo", argcCommand, &duplicate);
  Cbuf_ExecuteText(0, 0, "echo y z");
  EXPECT_EQ(world.ran.back(), "argc 3");

  // Commands registered without a record of their own.
  Cmd_AddCommand("pooled", recordCommand);
  Cbuf_ExecuteText(0, 0, "pooled 1");
  EXPECT_EQ(world.ran.back(), "pooled 1");
}

TEST_F(CmdTest, CallbacksRunFirstAndAreCapped) {
  // Static so that the callback can reach the test's list without capturing anything.
  static std::vector<int32_t>* order;
  std::vector<int32_t> seen;
  order = &seen;
  // One callback more than the limit; the extra one is dropped and the earlier ones are kept.
  for (int32_t i = 0; i < CMD_MAX_CALLBACKS + 1; ++i)
    Cbuf_AddCallback(0, [](int32_t localClientNum) { order->push_back(localClientNum); });
  EXPECT_EQ(Cbuf_GetCallbackCount(0), CMD_MAX_CALLBACKS);
  Cbuf_AddText(0, "echo after\n");
  Cbuf_Execute(0, 0);
  EXPECT_EQ(seen.size(), static_cast<size_t>(CMD_MAX_CALLBACKS));
  // The server is waited for once before each callback, and the queued text adds no wait.
  EXPECT_EQ(world.waitServerCalls, CMD_MAX_CALLBACKS);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"echo after"}));
  EXPECT_EQ(Cbuf_GetCallbackCount(0), 0);
}

TEST_F(CmdTest, ErrorInACommandUnwindsCleanly) {
  // The error strikes in the middle of the file, so its remaining lines are given up, while the
  // line queued behind the exec must survive.
  world.rawFiles["crash.cfg"] = "echo before\nboom\necho never\n";
  // The level before the run. An error leaves the exec early, and the scratch memory it took must
  // still be given back.
  const uint64_t scratchTop = ScratchStack_GetTop();
  Cbuf_AddText(0, "exec crash\necho queued\n");
  auto error = CaptureComError([] { Cbuf_Execute(0, 0); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ERR_DROP);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"echo before"}));
  EXPECT_EQ(ScratchStack_GetTop(), scratchTop);
  EXPECT_EQ(Cmd_GetNesting(), -1);
  // The buffer lock was given back: another thread can queue.
  bool locked = false;
  // Tried from another thread because the owner can enter a critical section again, so a lock
  // still held here would go unnoticed on this thread.
  std::thread([&] {
    locked = Sys_TryEnterCriticalSection(CRITSECT_CBUF);
    if (locked) Sys_LeaveCriticalSection(CRITSECT_CBUF);
  }).join();
  EXPECT_TRUE(locked);
  // The failed exec line has already left the buffer, so the next run goes straight on to "echo
  // queued".
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran.back(), "echo queued");
}

// ---------------------------------------------------------------------------
// "wait"
// ---------------------------------------------------------------------------

TEST_F(CmdTest, WaitHoldsTheRestOfTheBuffer) {
  Cbuf_AddText(0, "wait 3;echo x\n");
  Cbuf_Execute(0, 0);
  // The call that runs the wait uses up one count itself. Two more calls take it from 2 to 0, and
  // the fourth runs the rest.
  EXPECT_EQ(Cmd_GetWaitCount(), 2);
  Cbuf_Execute(0, 0);
  Cbuf_Execute(0, 0);
  EXPECT_TRUE(world.ran.empty());
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"echo x"}));

  world.ran.clear();
  // Without a number the wait is 1: this call uses it up and the next one runs the rest.
  Cbuf_AddText(0, "wait;echo y\n");
  Cbuf_Execute(0, 0);
  EXPECT_TRUE(world.ran.empty());
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"echo y"}));
}

// A negative count is treated as no wait, so the rest of the line runs in the same call.
TEST_F(CmdTest, NegativeWaitDoesNotStallTheBuffer) {
  Cbuf_AddText(0, "wait -5;echo z\n");
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"echo z"}));
  EXPECT_EQ(Cmd_GetWaitCount(), 0);
}

TEST_F(CmdTest, WaitInsideAnExecFileDelaysOnlyTheBuffer) {
  // The lines of a file run directly, so "echo 2" does not wait. The count holds back only "echo
  // 3", which is still in the buffer and runs on the third call.
  world.rawFiles["a.cfg"] = "echo 1\nwait 2\necho 2\n";
  Cbuf_AddText(0, "exec a\necho 3\n");
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"echo 1", "echo 2"}));
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran.size(), 2u);
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"echo 1", "echo 2", "echo 3"}));
}

// ---------------------------------------------------------------------------
// "exec"
// ---------------------------------------------------------------------------

TEST_F(CmdTest, ExecOfConfigFilesRunsOnlyConfigurationLines) {
  // Lines pass by their first word: seta, bind and unbindall in either case. The indented seta,
  // setafoo, echo and the inner exec are skipped without being forwarded.
  world.files["config.cfg"] =
      "seta a 1\n  seta b 2\nbind x y\necho no\nunbindall\nSETA c 3\nsetafoo 4\nexec other\n";
  Cbuf_AddText(0, "exec config.cfg\n");
  Cbuf_Execute(0, 7);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"seta a 1", "bind x y", "unbindall", "SETA c 3"}));
  EXPECT_EQ(world.controllers, (std::vector<int>{7, 7, 7, 7}));
  // The permit is taken away before the first line and given back after the last.
  EXPECT_EQ(world.permits, (std::vector<int>{0, 1}));
  EXPECT_EQ(world.filesFreed, 1);
  EXPECT_TRUE(world.rawFilesRead.empty());
  EXPECT_TRUE(world.forwarded.empty());
}

TEST_F(CmdTest, ErrorInAConfigFileGivesThePermitAndTheFileBack) {
  static CmdFunction throwingSeta;
  // The name has to be freed first, because a second registration of it would be ignored.
  Cmd_RemoveCommand("seta");
  Cmd_AddCommand("seta", boomCommand, &throwingSeta);
  world.files["config.cfg"] = "seta x 1\nseta y 2\n";
  Cbuf_AddText(0, "exec config.cfg\n");
  // The first seta throws, yet the permit must return to 1 and the file must be freed, or later
  // code would run with both still held.
  auto error = CaptureComError([] { Cbuf_Execute(0, 0); });
  ASSERT_TRUE(error);
  EXPECT_EQ(world.permits, (std::vector<int>{0, 1}));
  EXPECT_EQ(world.filesFreed, 1);
  EXPECT_EQ(Cmd_GetNesting(), -1);
}

TEST_F(CmdTest, ExecOfKeysFallsBackToKeysMp) {
  world.files["keys_mp.cfg"] = "bind k v\necho no\n";
  Cbuf_AddText(0, "exec keys\n");
  Cbuf_Execute(0, 0);
  // The missing extension is added first, then keys_mp.cfg is tried because keys.cfg is not there.
  EXPECT_EQ(world.filesRead, (std::vector<std::string>{"keys.cfg", "keys_mp.cfg"}));
  EXPECT_EQ(world.ran, (std::vector<std::string>{"bind k v"}));

  world.ran.clear();
  // The name is recognised without regard to case but is passed to readFile as typed, which is why
  // the map key is in capitals.
  world.files["KEYS.CFG"] = "unbindall\n";
  Cbuf_AddText(0, "exec KEYS.CFG\n");
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"unbindall"}));
}

TEST_F(CmdTest, ExecPathsAndMissingFiles) {
  world.files["players/config.cfg"] = "seta p 1\n";
  world.rawFiles["mp/setup.cfg"] = "echo raw";
  // A folder in front does not stop config.cfg from being read as a loose file. The missing files,
  // the exec with two arguments and the bare exec all end quietly.
  Cbuf_AddText(0,
               "exec players/config.cfg\nexec mp/setup\nexec missing\nexec config.cfg\nexec keys.cfg\n"
               "exec a b\nexec\n");
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"seta p 1", "echo raw"}));
  // A missing config.cfg or keys.cfg is not looked for among the raw files, so only the two other
  // names appear here.
  EXPECT_EQ(world.rawFilesRead, (std::vector<std::string>{"mp/setup.cfg", "missing.cfg"}));
  EXPECT_TRUE(world.forwarded.empty());
  EXPECT_TRUE(world.printed.empty());
}

TEST_F(CmdTest, ExecOfItselfEndsAtTheNestingLimit) {
  world.rawFiles["loop.cfg"] = "echo again\nexec loop\n";
  Cbuf_AddText(0, "exec loop\n");
  Cbuf_Execute(0, 0);
  // The exec from the buffer holds the first level, and each echo needs one level above the exec
  // that read it. With eight levels that leaves seven echoes.
  EXPECT_EQ(world.ran.size(), static_cast<size_t>(CMD_MAX_NESTING - 1));
  EXPECT_EQ(Cmd_GetNesting(), -1);
}

// The result tells whether the file was found, and the filtered lines run before the call returns,
// without going through the buffer.
TEST_F(CmdTest, ExecFilteredFileReportsWhetherTheFileExisted) {
  world.files["x.cfg"] = "seta q 1";
  EXPECT_TRUE(Cmd_ExecFilteredFile(0, 0, "x.cfg"));
  EXPECT_FALSE(Cmd_ExecFilteredFile(0, 0, "y.cfg"));
  EXPECT_EQ(world.ran, (std::vector<std::string>{"seta q 1"}));
}

// ---------------------------------------------------------------------------
// Console lines
// ---------------------------------------------------------------------------

TEST_F(CmdTest, ConsoleLinesRunCommandsSetDvarsOrGoToTheServer) {
  world.dvars["name"] = "old";
  Cbuf_AddConsoleLine(0, "echo typed");
  // The quotes keep the two words in one argument and are not part of the stored value.
  Cbuf_AddConsoleLine(0, "name \"New Name\"");
  Cbuf_AddConsoleLine(0, "say hello there");
  Cbuf_AddConsoleLine(0, "echo a;echo b");
  Cbuf_Execute(0, 0);
  EXPECT_EQ(world.ran, (std::vector<std::string>{"echo typed", "echo a", "echo b"}));
  EXPECT_EQ(world.dvars["name"], "New Name");
  EXPECT_EQ(world.forwarded, (std::vector<std::string>{"say hello there"}));
}

TEST_F(CmdTest, ConsoleLineThatDoesNotFitIsDroppedWhole) {
  // Leaves nine characters. "echo 1234" with its line feed needs ten and is dropped; "echo 123"
  // needs nine and fits.
  const std::string filler(CMD_BUFFER_SIZE - 10, 'f');
  Cbuf_AddText(0, filler.c_str());
  Cbuf_AddConsoleLine(0, "echo 12345");  // 10 characters and its line feed
  EXPECT_EQ(Cbuf_GetTextSize(0), CMD_BUFFER_SIZE - 10);
  Cbuf_AddConsoleLine(0, "echo 1234");
  EXPECT_EQ(Cbuf_GetTextSize(0), CMD_BUFFER_SIZE - 10);
  Cbuf_AddConsoleLine(0, "echo 123");
  EXPECT_EQ(queued().substr(filler.size()), "echo 123\n");
}

TEST_F(CmdTest, ResetStateEmptiesTheStacks) {
  Cmd_TokenizeString("a b", 0);
  SV_Cmd_TokenizeString("c");
  // Closes the open levels of both stacks at once, without their end calls.
  Cmd_ResetState();
  EXPECT_EQ(Cmd_GetNesting(), -1);
  EXPECT_EQ(SV_Cmd_GetNesting(), -1);
  EXPECT_EQ(Cmd_GetArgEntriesInUse(), 0);
  EXPECT_EQ(Cmd_GetTextBytesInUse(), 0);
}

}  // namespace

// A line no list knows goes to the running game first; only what the game
// does not take goes on to the server as a client command.
TEST_F(CmdTest, AnUnknownLineIsOfferedToTheGameBeforeItIsForwarded) {
  static std::vector<std::string> offered;
  // A static list outlives the test, so entries from a repeated run in the same process have to be
  // removed.
  offered.clear();
  CmdHooks hooks = FakeHooks();
  // FakeHooks leaves this hook unset, so in the other tests an unknown line goes straight on to
  // forwarding.
  hooks.gameCommand = [] {
    offered.emplace_back(Cmd_Argv(0));
    // True claims the line and ends its way; false lets "other 2" go on to the server.
    return std::string(Cmd_Argv(0)) == "gamecmd";
  };
  Cmd_SetHooks(hooks);
  Cbuf_AddText(0, "gamecmd 1\nother 2\necho 3\n");
  Cbuf_Execute(0, 0);
  EXPECT_EQ(offered, (std::vector<std::string>{"gamecmd", "other"})) << "a known command is not offered";
  EXPECT_EQ(world.forwarded, (std::vector<std::string>{"other 2"}));
  EXPECT_EQ(world.ran, (std::vector<std::string>{"echo 3"}));
}
