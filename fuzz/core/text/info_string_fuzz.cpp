// Input: an info string, keys and values split from arbitrary bytes, and the edits to run on them.
//
// Reads and edits info strings the way server and client info from the
// network are handled: an over-long or malformed text must end in the
// engine's error or be ignored, never overrun the 1024-byte buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/print.h"
#include "core/text/info_string.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

namespace {

void discardPrint(int32_t, const char*) {}

// A heap copy of exactly the text's size, so reads past its end show.
std::vector<char> exactCopy(const std::string& s) {
  std::vector<char> v(s.begin(), s.end());
  v.push_back('\0');
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    Com_SetPrintSink(discardPrint);
    return true;
  }();
  (void)started;
  FuzzedDataProvider in(data, size);
  // Arbitrary info text of any length for the readers.
  const std::string raw = in.ConsumeRandomLengthString(3 * MAX_INFO_STRING);
  // The editable buffer is exactly MAX_INFO_STRING bytes.
  std::vector<char> info(MAX_INFO_STRING, '\0');
  std::memcpy(info.data(), raw.data(), std::min<size_t>(raw.size(), MAX_INFO_STRING - 1));
  for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
    const int op = in.ConsumeIntegralInRange<int>(0, 4);
    const std::vector<char> key = exactCopy(in.ConsumeRandomLengthString(MAX_INFO_VALUE + 16));
    try {
      switch (op) {
        case 0: {
          // The raw text, of any length, read-only.
          const std::vector<char> text = exactCopy(raw);
          (void)Info_ValueForKey(text.data(), key.data());
          break;
        }
        case 1:
          (void)Info_ValueForKey(info.data(), key.data());
          break;
        case 2: {
          const std::vector<char> value = exactCopy(in.ConsumeRandomLengthString(2 * MAX_INFO_STRING));
          Info_SetValueForKey(info.data(), key.data(), value.data());
          break;
        }
        case 3:
          Info_RemoveKey(info.data(), key.data());
          break;
        default: {
          // Removing from a raw text that may be longer than the limit.
          std::vector<char> text = exactCopy(raw);
          Info_RemoveKey(text.data(), key.data());
          break;
        }
      }
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
    }
    if (std::memchr(info.data(), '\0', info.size()) == nullptr) __builtin_trap();  // lost its terminator
    (void)Info_Validate(info.data());
  }
  return 0;
}
