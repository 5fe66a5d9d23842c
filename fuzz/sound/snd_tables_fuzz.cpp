// Input: one byte choosing the file (bit 0: the volume-mod groups, else the
// DSP buses), then the file's text. The text is read by the sound system's
// loader of that file; a text that loads must leave a table within its
// limits, and a text that is refused must be refused through the common
// error with one of the loader's messages; never a crash or an overrun.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/error.h"
#include "fuzz_engine.h"
#include "sound/snd_public.h"

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool isBusMessage(const std::string& text) {
  return startsWith(text, "ERORR: DSP group name too long (max chars 32): ") ||
         startsWith(text, "ERROR: DSP groups definition file exceeded max number of DSP groups (32).");
}

bool isGroupMessage(const std::string& text) {
  return startsWith(text, "vol mod group name too long (max chars 64): ") ||
         startsWith(text, "Too many volmod groups defined (max 180) in file [") ||
         startsWith(text, "A blank volume mod value was given in file [");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size < 1) return 0;
  const bool groups = (data[0] & 1) != 0;
  // The loaders read text up to its end: what the raw file gives them.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    if (groups) {
      SND_LoadVolModGroupTable(text.c_str(), SND_VOLMOD_FILE);
      FuzzCheck(SND_GetVolModCount() >= 0 && SND_GetVolModCount() <= SND_MAX_VOLMOD_GROUPS);
      for (int32_t i = 0; i < SND_GetVolModCount(); ++i)
        FuzzCheck(std::strlen(SND_GetVolModName(i)) <= static_cast<size_t>(SND_VOLMOD_NAME_MAX));
    } else {
      SND_LoadDspBusTable(text.c_str(), SND_DSP_BUS_FILE);
      FuzzCheck(SND_GetDspBusCount() >= 0 && SND_GetDspBusCount() <= SND_MAX_DSP_BUSES);
      for (int32_t i = 0; i < SND_GetDspBusCount(); ++i) {
        const DspBus* bus = SND_GetDspBus(i);
        FuzzCheck(bus && bus->voiceLimit >= 1 && bus->policy <= SND_BUS_POLICY_REPLACE_OLDEST);
        FuzzCheck(std::strlen(bus->name) <= static_cast<size_t>(SND_DSP_BUS_NAME_MAX));
      }
    }
  } catch (const ComErrorUnwind& e) {
    const std::string message = Com_GetErrorText();
    Com_ResetErrorState();
    FuzzCheck(e.code == 1);
    FuzzCheck(groups ? isGroupMessage(message) : isBusMessage(message));
  }
  return 0;
}
