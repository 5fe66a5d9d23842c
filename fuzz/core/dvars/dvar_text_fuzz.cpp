// Input: a dvar type, a domain and value texts split from arbitrary bytes, then the sets to run.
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

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

void discardPrint(int32_t, const char*) {}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    Com_SetPrintSink(discardPrint);
    SL_Init();
    Dvar_Init();
    registerDvars();
    return true;
  }();
  (void)started;
  FuzzedDataProvider in(data, size);
  for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
    try {
      if (in.ConsumeBool())
        stringToValue(in);
      else
        setFromString(in);
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
      Dvar_ResetLocks();
    }
  }
  // Replaced strings are freed at once: no other thread reads dvars here.
  Dvar_ReclaimRetiredStrings();
  return 0;
}
