// Input: one byte choosing the mapping (even: the options file, odd: the
// progress file), then a settings file as it lies on disk.
//
// The parser never reads outside the file (its bytes sit in a block of
// exactly their size) nor writes outside the slot cache and data area; a
// file it accepts applies to a profile without reading past the data area,
// every text field stays terminated, and the accepted cache written out
// again parses again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/cl_profile.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const SettingsFileKind kind = data[0] & 1 ? SETTINGS_S : SETTINGS_C;
  std::vector<uint8_t> file(data + 1, data + size);
  static GamerProfile profile;
  GamerProfile_SetDefaults(&profile);
  SettingsSlot* slots = kind == SETTINGS_C ? profile.settingsC : profile.settingsS;
  uint8_t* area = kind == SETTINGS_C ? profile.settingsCData : profile.settingsSData;
  if (!Settings_Parse(file.data(), static_cast<int32_t>(file.size()), slots, area)) return 0;
  Settings_Apply(Settings_GetMapping(kind), SETTINGS_SLOT_COUNT, slots, area, &profile);
  check(terminated(profile.gpadButtonsConfig, sizeof(profile.gpadButtonsConfig)));
  check(terminated(profile.gpadSticksConfig, sizeof(profile.gpadSticksConfig)));
  check(terminated(profile.clanPrefix, sizeof(profile.clanPrefix)));
  check(terminated(profile.vexelClanTagText, sizeof(profile.vexelClanTagText)));
  check(terminated(profile.missionhighestdifficulty, sizeof(profile.missionhighestdifficulty)));
  check(terminated(profile.saveGameRecord, sizeof(profile.saveGameRecord)));

  std::vector<uint8_t> out(SETTINGS_FILE_MAX);
  const int32_t length = Settings_Write(slots, area, out.data(), SETTINGS_FILE_MAX);
  check(length >= 12 && length <= SETTINGS_FILE_MAX);
  out.resize(static_cast<size_t>(length));
  static SettingsSlot again[SETTINGS_SLOT_COUNT];
  static uint8_t againArea[SETTINGS_DATA_SIZE];
  std::memset(again, 0, sizeof(again));
  std::memset(againArea, 0, sizeof(againArea));
  check(Settings_Parse(out.data(), length, again, againArea));
  return 0;
}
