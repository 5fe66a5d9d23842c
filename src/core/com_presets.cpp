// The preset table "configure.csv": three sections of comma-separated lines,
// each a header naming dvars and lines of values for them.
//   processor:    cpu ghz, sys mb, cpu cores, gpuIsNVIDIA, dvars...
//   video memory: vidmem, dvars...
//   graphics:     gpu, dvars...
// Processor lines qualify by minimums and the best one wins; the video-memory
// line with the largest minimum that fits wins; the first graphics line
// whose find string names the card wins. Every format error is fatal: a
// machine must never run on half a preset.
#include "core/com_presets.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/hunk.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"
#include "platform/win/sys_hardware.h"

namespace {

ComPresetHooks g_hooks;

// Loosened machine facts: a processor just under a line's speed, or memory
// a few megabytes short of a round size (some is reserved by the firmware),
// still gets that line.
constexpr double CONFIGURE_GHZ_SLACK = 1.02;
constexpr int32_t SYSTEM_MB_SLACK = 8;
constexpr int32_t MIN_SYSTEM_MB = 128;
constexpr uint32_t CHECKSUM_MULTIPLIER = 31337;
// A text that begins with this byte is shown as it stands.
#define PLAIN "\x1f"

struct PresetColumns {
  int32_t count;
  char names[PRESET_MAX_DVARS][PRESET_MAX_TEXT + 1];
};

struct PresetValues {
  char values[PRESET_MAX_DVARS][PRESET_MAX_TEXT + 1];
};

[[noreturn]] void presetError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void presetError(const char* fmt, ...) {
  char text[ERROR_TEXT_SIZE];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  Com_Error(ERR_FATAL, "%s", text);
}

// The table's text in temporary hunk memory for the life of the object.
class PresetTableText {
 public:
  PresetTableText() {
    const int32_t size = g_hooks.rawFileSize ? g_hooks.rawFileSize(PRESET_TABLE_NAME) : 0;
    if (size <= 0 || !g_hooks.readRawFile) presetError(PLAIN "configure.csv not found");
    text_ = static_cast<char*>(Hunk_AllocateTempMemory(size));
    g_hooks.readRawFile(PRESET_TABLE_NAME, text_, size);
  }
  ~PresetTableText() { Hunk_FreeTempMemory(text_); }
  PresetTableText(const PresetTableText&) = delete;
  PresetTableText& operator=(const PresetTableText&) = delete;
  const char* text() const { return text_; }

 private:
  char* text_;
};

// A comma-separated parse session named after the table.
class PresetParseSession {
 public:
  PresetParseSession() {
    Com_BeginParseSession(PRESET_TABLE_NAME);
    Com_SetCSVMode(true);
  }
  ~PresetParseSession() { Com_EndParseSession(); }
  PresetParseSession(const PresetParseSession&) = delete;
  PresetParseSession& operator=(const PresetParseSession&) = delete;
};

// The tokenizer leaves the text at a line break (or its end) when a line
// ends; after an empty field it stands past the field's comma instead.
bool atLineEnd(const char* text) { return !text || !*text || *text == '\n' || *text == '\r'; }

// The first token of the next line that is neither empty nor a comment;
// empty with *text null at the end of the text.
const char* nextLineToken(const char** text) {
  for (;;) {
    const char* token = Com_Parse(text);
    if (token[0] != '#') return token;
    Com_SkipRestOfLine(text);
  }
}

// The next field of the current line; the end of the text there is an
// error.
const char* lineField(const char** text) {
  if (!*text) presetError(PLAIN "configure.csv: unexpected end-of-file");
  const char* token = Com_ParseOnLine(text);
  if (!*token && !*text) presetError(PLAIN "configure.csv: unexpected end-of-file");
  return token;
}

// The dvar names after a header's fixed columns, to the end of the line.
// Fields a spreadsheet pads the line with stay empty to its end.
void readColumnNames(const char** text, PresetColumns* columns) {
  columns->count = 0;
  for (;;) {
    const char* token = Com_ParseOnLine(text);
    if (!*token) break;
    if (static_cast<int32_t>(std::strlen(token)) > PRESET_MAX_TEXT)
      presetError(PLAIN "configure.csv: dvar name \"%s\" longer than %i\n", token, PRESET_MAX_TEXT);
    if (columns->count == PRESET_MAX_DVARS)
      presetError(PLAIN "configure.csv: more than %i dvars\n", PRESET_MAX_DVARS);
    I_strncpyz(columns->names[columns->count++], token, PRESET_MAX_TEXT + 1);
  }
  while (!atLineEnd(*text)) {
    const char* token = Com_ParseOnLine(text);
    if (*token) presetError(PLAIN "configure.csv: empty dvar name before \"%s\"\n", token);
  }
}

// One value per dvar name, then nothing but empty padding to the line's end.
void readValues(const char** text, const PresetColumns& columns, PresetValues* out) {
  for (int32_t i = 0; i < columns.count; ++i) {
    const char* token = lineField(text);
    if (!*token) presetError(PLAIN "configure.csv: missing entry in dvar value column %i\n", i + 1);
    if (static_cast<int32_t>(std::strlen(token)) > PRESET_MAX_TEXT) {
      presetError(PLAIN "configure.csv: entry '%s' in dvar value column %i is longer than %i\n", token, i + 1,
                  PRESET_MAX_TEXT);
    }
    I_strncpyz(out->values[i], token, PRESET_MAX_TEXT + 1);
  }
  while (!atLineEnd(*text)) {
    const char* token = Com_ParseOnLine(text);
    if (*token) presetError(PLAIN "configure.csv: extra dvar value column(s): value = %s\n", token);
  }
}

// Each value is set as the console would set it, and the dvar is saved from
// now on, so the next frame writes the choice to "config.cfg".
void applyValues(const PresetColumns& columns, const PresetValues& values) {
  for (int32_t i = 0; i < columns.count; ++i) {
    Dvar_SetFromStringByNameFromSource(columns.names[i], values.values[i], DVAR_SOURCE_CONSOLE);
    if (dvar* record = Dvar_FindVar(columns.names[i])) Dvar_AddFlags(record, DVAR_SAVED);
  }
}

[[noreturn]] void couldNotConfigureMachine(const HardwareInfo& hw) {
  presetError(PLAIN "configure.csv: " "\x1e" "EXE_ERR_COULDNT_CONFIGURE" PLAIN " %.0f GHz %i MB\n", hw.configureGHz,
              hw.systemMB);
}

[[noreturn]] void couldNotConfigureCard(const HardwareInfo& hw) {
  presetError(PLAIN "configure.csv: " "\x1e" "EXE_ERR_COULDNT_CONFIGURE" PLAIN " \"%s\"\n", hw.gpuDescription);
}

// Numbers of the table; out-of-range texts saturate.
int32_t parseInt(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

void expectColumn(const char* token, const char* name, const char* message) {
  if (std::strcmp(token, name) != 0) presetError("%s", message);
}

// The best processor line: the highest speed, then the most memory, then
// the most cores; the first of equal lines stays. Returns false when no
// line qualifies.
struct ProcessorLine {
  float ghz;
  int32_t mb;
  int32_t cores;
};

bool readProcessorSection(const char** text, const HardwareInfo& hw, PresetColumns* columns, PresetValues* best) {
  const bool nvidia = Com_PresetMatch("NVIDIA", hw.gpuDescription);
  expectColumn(nextLineToken(text), "cpu ghz", PLAIN "configure.csv: \"cpu ghz\" should be the first column\n");
  expectColumn(lineField(text), "sys mb", PLAIN "configure.csv: \"sys mb\" should be the second column\n");
  expectColumn(lineField(text), "cpu cores", PLAIN "configure.csv: \"cpu cores\" should be the third column\n");
  expectColumn(lineField(text), "gpuIsNVIDIA", PLAIN "configure.csv: \"gpuIsNVIDIA\" should be the fourth column\n");
  readColumnNames(text, columns);

  bool found = false;
  ProcessorLine bestLine{};
  PresetValues line;
  for (;;) {
    const char* token = nextLineToken(text);
    if (!*text && !*token) break;
    if (!std::strcmp(token, "gpu") || !std::strcmp(token, "vidmem")) {
      UngetToken();
      break;
    }
    ProcessorLine candidate;
    candidate.ghz = std::strtof(token, nullptr);
    if (candidate.ghz < 0.0f)
      presetError(PLAIN "configure.csv: cpu ghz %g not allowed to be less than 0\n", candidate.ghz);
    candidate.mb = parseInt(lineField(text));
    if (candidate.mb < MIN_SYSTEM_MB)
      presetError(PLAIN "configure.csv: sys mb %i not allowed to be less than 128\n", candidate.mb);
    candidate.cores = parseInt(lineField(text));
    if (candidate.cores < 1)
      presetError(PLAIN "configure.csv: cpu cores %i not allowed to be less than 1\n", candidate.cores);
    const bool wantsNvidia = parseInt(lineField(text)) != 0;
    readValues(text, *columns, &line);

    const bool qualifies = hw.configureGHz >= candidate.ghz && hw.systemMB >= candidate.mb &&
                           hw.physicalCores >= candidate.cores && nvidia == wantsNvidia;
    if (!qualifies) continue;
    const bool better = !found || candidate.ghz > bestLine.ghz ||
                        (candidate.ghz == bestLine.ghz &&
                         (candidate.mb > bestLine.mb || (candidate.mb == bestLine.mb && candidate.cores > bestLine.cores)));
    if (!better) continue;
    found = true;
    bestLine = candidate;
    *best = line;
  }
  return found;
}

// The video-memory line with the largest minimum the card has.
bool readVideoMemorySection(const char** text, const HardwareInfo& hw) {
  expectColumn(nextLineToken(text), "vidmem", PLAIN "configure.csv: \"vidmem\" should be the first column\n");
  PresetColumns columns;
  readColumnNames(text, &columns);

  bool found = false;
  int64_t bestMB = 0;
  PresetValues best;
  PresetValues line;
  for (;;) {
    const char* token = nextLineToken(text);
    if (!*text && !*token) break;
    if (!std::strcmp(token, "gpu")) {
      UngetToken();
      break;
    }
    const int64_t mb = std::strtoll(token, nullptr, 10);
    if (mb < 0) presetError(PLAIN "configure.csv: vidmem %lli not allowed to be less than 0\n", static_cast<long long>(mb));
    readValues(text, columns, &line);
    // Sizes beyond any card's address space never fit.
    const bool fits = static_cast<uint64_t>(mb) <= (UINT64_MAX >> 20) && (static_cast<uint64_t>(mb) << 20) <= hw.videoMemory;
    if (!fits || (found && mb <= bestMB)) continue;
    found = true;
    bestMB = mb;
    best = line;
  }
  if (found) applyValues(columns, best);
  return found;
}

// The first line whose find string names the card; later lines are only
// checked.
bool readGraphicsSection(const char** text, const HardwareInfo& hw) {
  if (std::strcmp(nextLineToken(text), "gpu") != 0) {
    UngetToken();
    return false;
  }
  PresetColumns columns;
  readColumnNames(text, &columns);

  bool found = false;
  PresetValues line;
  for (;;) {
    const char* token = nextLineToken(text);
    if (!*text && !*token) break;
    char find[MAX_TOKEN_CHARS];
    I_strncpyz(find, token, sizeof(find));
    readValues(text, columns, &line);
    if (found || !Com_PresetMatch(find, hw.gpuDescription)) continue;
    found = true;
    applyValues(columns, line);
  }
  return found;
}

// Applies the table for this machine.
void applyPresets(int32_t localClientNum, bool restart) {
  HardwareInfo machine;
  Sys_GetHardwareInfo(&machine);
  HardwareInfo hw = machine;
  hw.configureGHz *= CONFIGURE_GHZ_SLACK;
  hw.systemMB = hw.systemMB < MIN_SYSTEM_MB ? MIN_SYSTEM_MB : hw.systemMB + SYSTEM_MB_SLACK;

  int32_t checksum;
  {
    const PresetTableText table;
    const char* text = table.text();
    {
      const PresetParseSession session;
      PresetColumns columns;
      PresetValues best;
      if (!readProcessorSection(&text, hw, &columns, &best)) couldNotConfigureMachine(machine);
      // The installation's "configure.cfg" puts every preset dvar back to its
      // base value before the line's values go on top.
      Cbuf_AddText(localClientNum, "exec configure.cfg");
      Cbuf_Execute(localClientNum, localClientNum);
      applyValues(columns, best);
      if (!readVideoMemorySection(&text, hw)) couldNotConfigureCard(hw);
      if (!readGraphicsSection(&text, hw)) couldNotConfigureCard(hw);
    }
    checksum = Com_PresetTableChecksum(table.text());
  }
  Sys_SetConfiguredHardware(checksum);

  if (restart) {
    if (Dvar_AnyLatchedValues()) Cbuf_AddText(localClientNum, "snd_restart\n");
    Cbuf_AddText(localClientNum, "exec options_graphics.cfg\n");
  }
}

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The matcher tries a "*" or a blank as a longer run first, so its answer
// (and the order it reports on a miss) is that of a backtracking search;
// each (pattern, text) position is settled once so that a pattern full of
// runs cannot make it exponential.
class PresetMatcher {
 public:
  PresetMatcher(const char* pattern, const char* text)
      : pattern_(pattern),
        text_(text),
        patternLength_(std::strlen(pattern)),
        textLength_(std::strlen(text)),
        memo_((patternLength_ + 1) * (textLength_ + 1), UNSETTLED) {}

  int32_t match(size_t p, size_t t) {
    int8_t& settled = memo_[p * (textLength_ + 1) + t];
    if (settled == UNSETTLED) settled = static_cast<int8_t>(search(p, t));
    return settled;
  }

 private:
  static constexpr int8_t UNSETTLED = 2;

  int32_t search(size_t p, size_t t) {
    const char pc = pattern_[p];
    const char tc = text_[t];
    if (pc == '*') {
      if (!pattern_[p + 1]) return 0;
      if (tc && match(p, t + 1) == 0) return 0;
      return match(p + 1, t);
    }
    if (pc == ' ') {
      if (tc && !isDigit(tc) && match(p, t + 1) == 0) return 0;
      return match(p + 1, t);
    }
    if (!pc || !tc) {
      if (pc == tc) return 0;
      return !pc ? -1 : 1;
    }
    if (pc == '?' || foldCase(pc) == foldCase(tc)) return match(p + 1, t + 1);
    return foldCase(pc) < foldCase(tc) ? -1 : 1;
  }

  const char* pattern_;
  const char* text_;
  size_t patternLength_;
  size_t textLength_;
  std::vector<int8_t> memo_;
};

}  // namespace

void Com_SetPresetHooks(const ComPresetHooks& hooks) { g_hooks = hooks; }

namespace {
const HookRecordRegistration COM_PRESET_HOOKS_RECORD{
    "ComPresetHooks", [] { return hookRecord(&g_hooks); },
    HOOK_MEMBERS(ComPresetHooks,
                 HOOK_NEEDED(rawFileSize),
                 HOOK_NEEDED(readRawFile))};
}  // namespace

int32_t Com_PresetTableChecksum(const char* text) {
  uint32_t h = 0;
  for (const char* p = text; *p; ++p) h = h * CHECKSUM_MULTIPLIER + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return static_cast<int32_t>((h & 0x0FFFFFFFu) + 1);
}

int32_t Com_PresetMatchPattern(const char* pattern, const char* text) {
  PresetMatcher matcher(pattern, text);
  return matcher.match(0, 0);
}

bool Com_PresetMatch(const char* find, const char* text) {
  char pattern[PRESET_MAX_PATTERN + 1];
  int32_t length = 0;
  auto put = [&](char c) {
    if (length == PRESET_MAX_PATTERN) presetError(PLAIN "configure.csv: \"find\" string is too long\n");
    pattern[length++] = c;
  };
  put('*');
  for (const char* f = find; *f;) {
    if (isBlank(*f)) {
      while (isBlank(*f)) ++f;
      put(' ');
      continue;
    }
    put(*f++);
  }
  if (pattern[length - 1] != '*') put('*');
  pattern[length] = '\0';
  return Com_PresetMatchPattern(pattern, text) == 0;
}

void Com_ApplyHardwarePresets(int32_t localClientNum, bool restart) { applyPresets(localClientNum, restart); }

bool Com_CheckConfigureChecksum() {
  int32_t checksum;
  {
    const PresetTableText table;
    checksum = Com_PresetTableChecksum(table.text());
  }
  return Sys_CheckConfigureUpdated(checksum);
}

void Com_ApplyRecommendedSettings() {
  dvar* recommendedSet = Dvar_RegisterBool("com_recommendedSet", false, DVAR_SAVED);
  if (!recommendedSet->current.enabled || Com_CheckConfigureChecksum()) {
    Com_ApplyHardwarePresets(0, false);
    Dvar_SetBool(recommendedSet, true);
  }
  if (Sys_HardwareChanged()) Com_ApplyHardwarePresets(0, false);
}
