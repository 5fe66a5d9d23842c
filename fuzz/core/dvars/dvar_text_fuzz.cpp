// Input: dvar types, domains, value texts, dvar text files and save-game dvar streams split from arbitrary bytes.
//
// Reads dvar values from text as the console, configuration files and
// presets give them: every text must become a value of the dvar's type and
// domain, never a crash, an overrun or a value outside the domain.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "core/text/com_parse.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

const char* const kEnumNames[] = {"low", "medium", "high", "1x", nullptr};

dvar* g_dvars[16];
int32_t g_dvarCount;

void registerDvars() {
  dvar** out = g_dvars;
  *out++ = Dvar_RegisterBool("fz_bool", false, 0);
  *out++ = Dvar_RegisterInt("fz_int", 5, -10, 100, 0);
  *out++ = Dvar_RegisterInt("fz_int_full", 0, INT32_MIN, INT32_MAX, 0);
  *out++ = Dvar_RegisterFloat("fz_float", 0.5f, 0.0f, 1.0f, 0);
  *out++ = Dvar_RegisterFloat("fz_float_wide", 0.0f, -3.0e38f, 3.0e38f, 0);
  *out++ = Dvar_RegisterString("fz_string", "hello", 0);
  *out++ = Dvar_RegisterEnum("fz_enum", kEnumNames, 1, 0);
  *out++ = Dvar_RegisterVec2("fz_vec2", 0.0f, 1.0f, -5.0f, 5.0f, 0);
  *out++ = Dvar_RegisterVec3("fz_vec3", 1.0f, 2.0f, 3.0f, -100.0f, 100.0f, 0);
  *out++ = Dvar_RegisterVec4("fz_vec4", 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0);
  *out++ = Dvar_RegisterColor("fz_color", 1.0f, 0.5f, 0.25f, 1.0f, 0);
  *out++ = Dvar_RegisterColorVec3("fz_colorvec3", 0.1f, 0.2f, 0.3f, 2.0f, 0);
  *out++ = Dvar_RegisterInt("fz_int_latched", 1, 0, 4, DVAR_LATCHED);
  g_dvarCount = static_cast<int32_t>(out - g_dvars);
}

// A terminated heap copy of exactly the text's size, so overruns show.
std::vector<char> exactCopy(const std::string& s) {
  std::vector<char> v(s.begin(), s.end());
  v.push_back('\0');
  return v;
}

// Parses text as a value of a type whose domain also comes from the input.
void stringToValue(FuzzedDataProvider& in) {
  const auto type = static_cast<DvarType>(in.ConsumeIntegralInRange<int>(0, DVAR_TYPE_COUNT - 1));
  DvarLimits domain{};
  std::vector<std::string> names;
  std::vector<const char*> namePointers;
  switch (type) {
    case DVAR_TYPE_INT:
      domain.integer.min = in.ConsumeIntegral<int32_t>();
      domain.integer.max = in.ConsumeIntegral<int32_t>();
      break;
    case DVAR_TYPE_ENUM: {
      const int count = in.ConsumeIntegralInRange<int>(0, 8);
      for (int i = 0; i < count; ++i) names.push_back(in.ConsumeRandomLengthString(32));
      for (const std::string& n : names) namePointers.push_back(n.c_str());
      namePointers.push_back(nullptr);
      domain.enumeration.stringCount = count;
      domain.enumeration.strings = namePointers.data();
      break;
    }
    default:
      domain.value.min = in.ConsumeFloatingPoint<float>();
      domain.value.max = in.ConsumeFloatingPoint<float>();
      break;
  }
  const std::vector<char> text = exactCopy(in.ConsumeRandomLengthString(2 * DVAR_TEXT_BUFFER));
  const DvarValue v = Dvar_StringToValue(type, domain, text.data());
  if (type == DVAR_TYPE_BOOL && v.enabled > 1) __builtin_trap();
  if (type == DVAR_TYPE_ENUM && v.integer != DVAR_INVALID_ENUM_INDEX &&
      (v.integer < 0 || v.integer >= domain.enumeration.stringCount))
    __builtin_trap();  // an index outside the names
  (void)Dvar_ValueInDomain(type, v, domain);
  (void)Dvar_ClampValueToDomain(type, v, DvarValue{}, domain);
}

// Sets a registered dvar from text: the result must lie in its domain.
void setFromString(FuzzedDataProvider& in) {
  dvar* record = g_dvars[in.ConsumeIntegralInRange<int32_t>(0, g_dvarCount - 1)];
  const auto source = static_cast<DvarSetSource>(in.ConsumeIntegralInRange<int>(0, 3));
  const std::vector<char> text = exactCopy(in.ConsumeRandomLengthString(2 * DVAR_TEXT_BUFFER));
  Dvar_SetFromStringFromSource(record, text.data(), source);
  const auto type = static_cast<DvarType>(record->type);
  if (!Dvar_ValueInDomain(type, record->current, record->domain)) __builtin_trap();
  if (!Dvar_ValueInDomain(type, record->latched, record->domain)) __builtin_trap();
  (void)std::strlen(Dvar_CurrentValueToString(record));
  (void)std::strlen(Dvar_LatchedValueToString(record));
  (void)Dvar_IndexStringToEnumString(record, text.data());
  if (in.ConsumeBool()) Dvar_Reset(record, source);
}

// "name value" lines of a dvar text file (sun and shock settings) for
// some of the registered dvars.
void loadFromBuffer(FuzzedDataProvider& in) {
  static const char* const kNames[] = {"fz_int", "fz_float", "fz_vec3", "fz_enum", "fz_string", "fz_color"};
  const int32_t count = in.ConsumeIntegralInRange<int32_t>(0, 6);
  const std::vector<char> text = exactCopy(in.ConsumeRandomLengthString(4 * DVAR_TEXT_BUFFER));
  (void)Dvar_LoadDvarsFromBuffer(kNames, count, text.data(), "fuzz.cfg");
  if (Com_GetParseSessionDepth() != 0) __builtin_trap();  // left a parse session open
}

// The save game's dvar stream; past the end of the data the read fails as
// the memory file does.
void readStream(void* context, int32_t count, void* bytes) {
  auto* in = static_cast<FuzzedDataProvider*>(context);
  if (count < 0 || static_cast<size_t>(count) > in->remaining_bytes())
    Com_Error(ERR_DROP, "save game stream: read past the end");
  const std::vector<uint8_t> b = in->ConsumeBytes<uint8_t>(static_cast<size_t>(count));
  if (!b.empty()) std::memcpy(bytes, b.data(), b.size());
}

void checkRegistered(const dvar* record, void*) {
  if (!record->name) __builtin_trap();
  const auto type = static_cast<DvarType>(record->type);
  if (type >= DVAR_TYPE_COUNT) __builtin_trap();
  if (type != DVAR_TYPE_STRING && !Dvar_ValueInDomain(type, record->current, record->domain)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  // Save-game streams create external dvars; start over now and then.
  static int inputs = 0;
  if (inputs++ % 256 == 0 || Dvar_GetCount() > DVAR_COUNT / 2) {
    Dvar_Shutdown();
    SL_Init();
    Dvar_Init();
    registerDvars();
  }
  FuzzedDataProvider in(data, size);
  for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
    try {
      switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: stringToValue(in); break;
        case 1: setFromString(in); break;
        case 2: loadFromBuffer(in); break;
        default: Dvar_LoadFromStream(readStream, &in); break;
      }
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
      Dvar_ResetLocks();
      Com_ResetParseSessions();
    }
  }
  Dvar_ForEach(checkRegistered, nullptr);
  // Replaced strings are freed at once: no other thread reads dvars here.
  Dvar_ReclaimRetiredStrings();
  return 0;
}
