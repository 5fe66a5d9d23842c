// The members of loaded alias records that the game's sound builtins read
// and write, and the two ambient slots. Records are the fast file's bytes:
// members are read through memcpy, so no alignment is assumed.
#include <cstring>
#include <mutex>

#include "core/text/com_string.h"
#include "sound/snd_public.h"

namespace {

constexpr int32_t LIST_HEAD = 8;
constexpr int32_t LIST_COUNT = 24;
constexpr int32_t SPEAKER_MAP_NAME = 8;
// The sound file record: kind, loaded byte, the loaded sound at 8 (kinds
// 1 and 3) and a stream's length in milliseconds at 32.
constexpr int32_t FILE_KIND = 0, FILE_LOADED = 1, FILE_LOADED_SOUND = 8, FILE_STREAM_LENGTH = 32;
// The loaded sound: its rate (u16) and total frames (u32).
constexpr int32_t LOADED_RATE = 40, LOADED_FRAMES = 48;

template <typename T>
T readAt(const void* record, int32_t offset) {
  T value{};
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof(T));
  return value;
}

const char* textAt(const void* record, int32_t offset) {
  if (!record) return "";
  const char* text = readAt<const char*>(record, offset);
  return text ? text : "";
}

struct AmbientSlots {
  std::mutex lock;
  char text[SND_AMBIENT_SLOT_COUNT][SND_AMBIENT_TEXT_SIZE];
  int32_t change[SND_AMBIENT_SLOT_COUNT];
};
AmbientSlots g_ambient{};

}  // namespace

SoundAlias* SND_GetFirstAliasOfList(const SoundAliasList* list) {
  if (!list || readAt<uint8_t>(list, LIST_COUNT) == 0) return nullptr;
  return readAt<SoundAlias*>(list, LIST_HEAD);
}

const char* SND_GetAliasText(const SoundAlias* alias, int32_t offset) { return textAt(alias, offset); }

const char* SND_GetAliasContextName(const SoundAlias* alias) {
  if (!alias) return "";
  // A context record's first member is its name.
  return textAt(readAt<const void*>(alias, snd_alias::CONTEXT), 0);
}

bool SND_GetAliasSpeakerMapName(const SoundAlias* alias, const char** name) {
  const void* map = alias ? readAt<const void*>(alias, snd_alias::SPEAKER_MAP) : nullptr;
  if (name) *name = textAt(map, SPEAKER_MAP_NAME);
  return map != nullptr;
}

float SND_GetAliasLengthSeconds(const SoundAlias* alias) {
  const void* file = alias ? readAt<const void*>(alias, snd_alias::SOUND_FILE) : nullptr;
  if (!file || readAt<uint8_t>(file, FILE_LOADED) == 0) return 0.0f;
  const uint8_t kind = readAt<uint8_t>(file, FILE_KIND);
  if (kind != 1 && kind != 3) return static_cast<float>(readAt<uint32_t>(file, FILE_STREAM_LENGTH)) / 1000.0f;
  const void* loaded = readAt<const void*>(file, FILE_LOADED_SOUND);
  if (!loaded) return 0.0f;
  const uint16_t rate = readAt<uint16_t>(loaded, LOADED_RATE);
  if (rate == 0) return 0.0f;
  return static_cast<float>(readAt<uint32_t>(loaded, LOADED_FRAMES)) / static_cast<float>(rate);
}

bool SND_SetAmbientSlot(int32_t slot, const char* text) {
  if (slot < 0 || slot >= SND_AMBIENT_SLOT_COUNT) return false;
  const size_t length = text ? std::strlen(text) : 0;
  if (length >= static_cast<size_t>(SND_AMBIENT_TEXT_SIZE)) return false;
  std::lock_guard<std::mutex> hold(g_ambient.lock);
  std::memcpy(g_ambient.text[slot], text ? text : "", length);
  g_ambient.text[slot][length] = '\0';
  ++g_ambient.change[slot];
  return true;
}

void SND_GetAmbientSlot(int32_t slot, char* out, int32_t size) {
  if (!out || size <= 0) return;
  std::lock_guard<std::mutex> hold(g_ambient.lock);
  I_strncpyz(out, slot >= 0 && slot < SND_AMBIENT_SLOT_COUNT ? g_ambient.text[slot] : "", size);
}

int32_t SND_GetAmbientSlotChange(int32_t slot) {
  std::lock_guard<std::mutex> hold(g_ambient.lock);
  return slot >= 0 && slot < SND_AMBIENT_SLOT_COUNT ? g_ambient.change[slot] : 0;
}

void SND_ClearAmbientSlots() {
  std::lock_guard<std::mutex> hold(g_ambient.lock);
  for (int32_t i = 0; i < SND_AMBIENT_SLOT_COUNT; ++i) {
    g_ambient.text[i][0] = '\0';
    g_ambient.change[i] = 0;
  }
}
