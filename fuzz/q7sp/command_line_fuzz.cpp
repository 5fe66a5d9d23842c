// Input: a process command line (at most 8191 bytes, cut at a zero).
//
// Start-up splits it in place at "+" and line feeds into at most 32
// commands and keeps only those that begin with an allowed prefix, each cut
// at its first line's end. Whatever the text: every command lies inside the
// text, a kept one begins with "connect_lobby " and carries no second
// command (no ";", carriage return or line feed), the others are empty, and
// a kept command split again is the same single command.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/text/com_string.h"
#include "fuzz_engine.h"
#include "q7sp/startup.h"

namespace {

constexpr const char* PREFIX = "connect_lobby ";
constexpr int32_t MAX_COMMANDS = 32;

std::vector<std::string> commands() {
  std::vector<std::string> out;
  for (int32_t i = 0; i < Com_GetCommandLineCount(); ++i) out.emplace_back(Com_GetCommandLineEntry(i));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size > 8191) return 0;
  const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  // The text in a block of exactly its size and terminator.
  std::vector<char> text(data, data + length);
  text.push_back('\0');
  Com_ParseCommandLine(text.data());
  const int32_t count = Com_GetCommandLineCount();
  FuzzCheck(count >= 1 && count <= MAX_COMMANDS);
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  for (int32_t i = 0; i < count; ++i) {
    const char* c = Com_GetCommandLineEntry(i);
    FuzzCheck(c >= begin && c < end);
    const size_t n = std::strlen(c);
    FuzzCheck(c + n < end);
    if (n == 0) continue;
    FuzzCheck(I_strnicmp(c, PREFIX, static_cast<int32_t>(std::strlen(PREFIX))) == 0);
    FuzzCheck(std::strpbrk(c, ";\r\n") == nullptr);
  }
  // The commands as they are split once more: the same commands.
  for (const std::string& c : commands()) {
    if (c.empty() || c.find('+') != std::string::npos) continue;
    std::vector<char> copy(c.begin(), c.end());
    copy.push_back('\0');
    Com_ParseCommandLine(copy.data());
    FuzzCheck(Com_GetCommandLineCount() == 1 && c == Com_GetCommandLineEntry(0));
  }
  return 0;
}
