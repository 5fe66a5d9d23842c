// Input: an info string, keys and values split from arbitrary bytes, and the edits and struct parses to run on them.
//
// Reads and edits info strings the way server and client info from the
// network are handled: an over-long or malformed text must end in the
// engine's error or be ignored, never overrun the 1024-byte buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "core/error.h"
#include "core/print.h"
#include "core/text/info_string.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

namespace {

// A structure with a field of every engine type, as weapon and vehicle
// files are read into.
struct ParsedStruct {
  char text[1024];
  char text64[64];
  char text256[256];
  int32_t integer;
  int32_t boolean;
  uint8_t boolByte;
  float value;
  float speed;
  int32_t milliseconds;
  void* fx;
  void* model;
  void* material;
  void* alias;
  void* tracer;
  void* laser;
  int32_t own;
  char callbackText[32];
};

#define FIELD(name, member, type) {name, static_cast<int32_t>(offsetof(ParsedStruct, member)), type, 0}
InfoStringField g_fields[] = {
    FIELD("text", text, IFT_STRING),
    FIELD("text64", text64, IFT_STRING_64),
    FIELD("text256", text256, IFT_STRING_256),
    FIELD("integer", integer, IFT_INT),
    FIELD("boolean", boolean, IFT_BOOL),
    FIELD("boolByte", boolByte, IFT_BOOL_BYTE),
    FIELD("value", value, IFT_FLOAT),
    FIELD("speed", speed, IFT_MPH_TO_INCHES_PER_SEC),
    FIELD("milliseconds", milliseconds, IFT_MILLISECONDS),
    FIELD("fx", fx, IFT_FX),
    FIELD("model", model, IFT_XMODEL),
    FIELD("none", integer, IFT_NONE),
    FIELD("material", material, IFT_MATERIAL),
    FIELD("alias", alias, IFT_SOUND_ALIAS),
    FIELD("tracer", tracer, IFT_TRACER),
    FIELD("laser", laser, IFT_LASER),
    FIELD("own", own, IFT_COUNT),
    FIELD("bad", own, IFT_COUNT + 5),
    FIELD("callback", callbackText, IFT_CALLBACK),
};
#undef FIELD

int32_t ownType(void* target, const char* value, int32_t, int32_t offset, const char*) {
  int32_t v = static_cast<int32_t>(std::strlen(value));
  std::memcpy(static_cast<char*>(target) + offset, &v, sizeof(v));
  return v != 7;
}

void copyCallback(void* field, const char* text) {
  std::strncpy(static_cast<char*>(field), text, 31);
}

// A lookup that finds every asset, so model fields do not end the parse.
void* findAnything(const char* name) { return const_cast<char*>(name); }
void* findAnyAsset(int32_t, const char* name) { return const_cast<char*>(name); }

// A heap copy of exactly the text's size, so reads past its end show.
std::vector<char> exactCopy(const std::string& s) {
  std::vector<char> v(s.begin(), s.end());
  v.push_back('\0');
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    Info_SetAssetHooks({findAnything, findAnything, findAnything, findAnything, findAnyAsset});
    return true;
  }();
  (void)started;
  FuzzedDataProvider in(data, size);
  // Arbitrary info text of any length for the readers.
  const std::string raw = in.ConsumeRandomLengthString(MAX_INFO_VALUE + 2 * MAX_INFO_STRING);
  // The editable buffer is exactly MAX_INFO_STRING bytes.
  std::vector<char> info(MAX_INFO_STRING, '\0');
  std::memcpy(info.data(), raw.data(), std::min<size_t>(raw.size(), MAX_INFO_STRING - 1));
  for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
    const int op = in.ConsumeIntegralInRange<int>(0, 5);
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
        case 5: {
          // The raw text of any length read into a structure.
          const std::vector<char> text = exactCopy(raw);
          // On the heap so that a write past the structure shows.
          const auto target = std::make_unique<ParsedStruct>();
          const int32_t limit = key.size() > 1 ? key[0] : IFT_COUNT + 1;
          (void)Info_ParseToStruct(target.get(), g_fields, static_cast<int32_t>(std::size(g_fields)), text.data(),
                                   limit, ownType, copyCallback);
          break;
        }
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
