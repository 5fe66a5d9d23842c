// The cinematic level list: "video/cin_levels.txt" is a small program for a
// stack machine that looks at the map name and dvars and names the loading
// movie. Every value is a text of at most 63 characters; numbers are texts
// read as decimal integers and written with "%i", their arithmetic wrapping
// in 32 bits.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_cinematic.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_parse.h"
#include "database/db_public.h"

namespace {

// Runs a small postfix program over a fixed stack of text slots until a word writes a movie name
// to the output, then starts that movie. The run loop takes one token at a time, looks it up in
// the word table and checks the stack against the word's pop and push counts before running it.
// Words address slots relative to the depth but leave the depth itself alone; the loop adjusts it
// afterwards. A token not in the table is pushed as a literal.
inline constexpr int32_t STACK_DEPTH = 7;
inline constexpr int32_t VALUE_SIZE = 64;

struct Machine {
  char stack[STACK_DEPTH][VALUE_SIZE];
  // Slots in use: the top value is at depth - 1 and the next free slot is at depth.
  int32_t depth;
  const char* mapName;
  char* output;
};

// Cuts the text to what a slot holds; source and slot may be one value.
void setValue(char* slot, const char* text) {
  const size_t n = strnlen(text, VALUE_SIZE - 1);
  // The ranges can overlap when a value is written back to its own slot, so this must be a move
  // and not a copy.
  std::memmove(slot, text, n);
  slot[n] = '\0';
}

int32_t number(const char* text) {
  // Leading digits (with a sign), 0 when there are none; wider values wrap.
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text, nullptr, 10)));
}

void setNumber(char* slot, int32_t value) { std::snprintf(slot, VALUE_SIZE, "%i", value); }

// Needs at least one value on the stack; the loop's underflow check guarantees it through the
// word's pop count.
char* top(Machine& m) { return m.stack[m.depth - 1]; }
char* second(Machine& m) { return m.stack[m.depth - 2]; }

// Binary words leave their result where a was.
void wordAdd(Machine& m) {
  setNumber(second(m),
            static_cast<int32_t>(static_cast<uint32_t>(number(second(m))) + static_cast<uint32_t>(number(top(m)))));
}
// The top is taken from the value below it: "10 3 -" leaves 7.
void wordSub(Machine& m) {
  setNumber(second(m),
            static_cast<int32_t>(static_cast<uint32_t>(number(second(m))) - static_cast<uint32_t>(number(top(m)))));
}
void wordMul(Machine& m) {
  setNumber(second(m),
            static_cast<int32_t>(static_cast<uint32_t>(number(second(m))) * static_cast<uint32_t>(number(top(m)))));
}
void wordGreater(Machine& m) { setNumber(second(m), number(second(m)) > number(top(m)) ? 1 : 0); }
void wordLess(Machine& m) { setNumber(second(m), number(second(m)) < number(top(m)) ? 1 : 0); }
void wordEqual(Machine& m) { setNumber(second(m), number(second(m)) == number(top(m)) ? 1 : 0); }
void wordStrcmp(Machine& m) {
  const int c = std::strcmp(second(m), top(m));  // compares as unsigned bytes
  // Only the sign of strcmp's result is specified, so it is reduced to -1, 0 or 1; equal texts
  // give 0, which "!" turns into 1.
  setNumber(second(m), c < 0 ? -1 : (c > 0 ? 1 : 0));
}
void wordStrcat(Machine& m) {
  // Two texts of 63 characters and the terminator need 127 bytes; the joined text is then cut back
  // to 63 for the slot.
  char joined[2 * VALUE_SIZE];
  std::snprintf(joined, sizeof(joined), "%s%s", second(m), top(m));
  setValue(second(m), joined);
}
void wordNot(Machine& m) { setNumber(top(m), number(top(m)) == 0 ? 1 : 0); }
// Writes to the free slot above the top. With 7 values held, 7 - 1 + 2 = 8 exceeds the stack, so
// the loop stops before this runs.
void wordDup(Machine& m) { setValue(m.stack[m.depth], top(m)); }
// The loop lowers the depth after the call, and that alone discards the value.
void wordDrop(Machine&) {}
void wordSwap(Machine& m) {
  char held[VALUE_SIZE];
  setValue(held, top(m));
  setValue(top(m), second(m));
  setValue(second(m), held);
}
void wordGetDvar(Machine& m) {
  char value[VALUE_SIZE];
  Dvar_GetValueStringByNameBuffer(top(m), value, sizeof(value));
  setValue(top(m), value);
}
void wordGetMapName(Machine& m) { setValue(m.stack[m.depth], m.mapName); }
void wordPlay(Machine& m) { std::snprintf(m.output, CINLEVELS_OUTPUT_SIZE, "%s", top(m)); }
// "if" and "then" act through the skip counter in the loop.
void wordNothing(Machine&) {}

// The counts must match what the function really does to the stack, since both the bounds checks
// and the depth change rely on them.
struct Word {
  const char* name;
  int32_t pops;
  int32_t pushes;
  void (*run)(Machine& m);
};

constexpr Word WORDS[] = {
    {"+", 2, 1, wordAdd},           {"-", 2, 1, wordSub},
    {"*", 2, 1, wordMul},           {">", 2, 1, wordGreater},
    {"<", 2, 1, wordLess},          {"==", 2, 1, wordEqual},
    {"strcmp", 2, 1, wordStrcmp},   {"strcat", 2, 1, wordStrcat},
    {"!", 1, 1, wordNot},           {"dup", 1, 2, wordDup},
    {"drop", 1, 0, wordDrop},       {"swap", 2, 2, wordSwap},
    {"getdvar", 1, 1, wordGetDvar}, {"getmapname", 0, 1, wordGetMapName},
    {"if", 1, 0, wordNothing},      {"then", 0, 0, wordNothing},
    {"play", 1, 0, wordPlay},
};

const Word* findWord(const char* token) {
  for (const Word& w : WORDS)
    if (std::strcmp(w.name, token) == 0) return &w;
  return nullptr;
}

}  // namespace

void CinLevels_Run(const char* text, const char* mapName, char* output) {
  Machine m{};
  m.mapName = mapName ? mapName : "";
  m.output = output;
  output[0] = '\0';
  // Counts the nested ifs being skipped. In "0 if a if b then c then d" it goes 1, 2 at the inner
  // if, 1, then 0, so only d is pushed.
  uint32_t skip = 0;
  Com_BeginParseSession(CINLEVELS_FILE_NAME);
  const char* cursor = text;
  for (;;) {
    const char* token = Com_Parse(&cursor);
    if (!token[0]) break;
    if (skip) {
      if (std::strcmp(token, "then") == 0)
        --skip;
      else if (std::strcmp(token, "if") == 0)
        ++skip;
      continue;
    }
    const Word* word = findWord(token);
    const int32_t pops = word ? word->pops : 0;
    const int32_t pushes = word ? word->pushes : 1;
    const char* action = word ? "do special command" : "push literal";
    if (m.depth < pops) {
      // The session is closed first because the error does not come back to the closing call at
      // the end.
      Com_EndParseSession();
      Com_Error(ERR_FATAL, "Stack underflow in %s, trying to %s '%s'.", CINLEVELS_FILE_NAME, action, token);
    }
    if (m.depth - pops + pushes > STACK_DEPTH) {
      Com_EndParseSession();
      Com_Error(ERR_FATAL, "Stack overflow in %s, trying to %s '%s'.", CINLEVELS_FILE_NAME, action, token);
    }
    if (!word) {
      // A longer token keeps its first 63 characters.
      setValue(m.stack[m.depth], token);
    } else if (std::strcmp(word->name, "if") == 0) {
      // A text without leading digits reads as 0 and so counts as false. The condition itself is
      // popped by the depth change below.
      if (number(top(m)) == 0) skip = 1;
    } else {
      word->run(m);
    }
    // Must follow the run, because the words find their operands and free slots through the old
    // depth.
    m.depth += pushes - pops;
    // The first "play" with a non-empty name ends the program; an empty name leaves the output
    // empty and the loop goes on.
    if (output[0]) break;
  }
  Com_EndParseSession();
  if (skip) Com_Error(ERR_FATAL, "Unterminated if in %s", CINLEVELS_FILE_NAME);
  if (!output[0]) Com_Error(ERR_FATAL, "No loading movie specified by %s", CINLEVELS_FILE_NAME);
}

void CL_PlayLoadingMovie(const char* mapName) {
  char movie[CINLEVELS_OUTPUT_SIZE];
  ScratchStackBlock block{};
  ScratchStack_Alloc(&block, CINLEVELS_SCRATCH_SIZE);
  char* text = static_cast<char*>(ScratchStack_GetPtr(&block));
  if (!DB_ReadRawFile(CINLEVELS_FILE_NAME, text, CINLEVELS_SCRATCH_SIZE)) {
    ScratchStack_Free(&block);
    Com_Error(ERR_FATAL, "Could not open %s\n", CINLEVELS_FILE_NAME);
  }
  // An error raised while the program runs unwinds through here, so the scratch block is given
  // back before the error travels on.
  try {
    CinLevels_Run(text, mapName, movie);
  } catch (...) {
    ScratchStack_Free(&block);
    throw;
  }
  // The movie name is in its own local buffer, so the program text can go before playback starts.
  ScratchStack_Free(&block);
  DB_SyncZoneLoads();
  R_Cinematic_StartPlayback(movie, 0, 0);
}
