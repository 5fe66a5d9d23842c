// The members of loaded alias records that the game's sound builtins read
// and write, and the two ambient slots.
#include <cstring>
#include <mutex>

#include "core/text/com_string.h"
#include "sound/snd_public.h"

namespace {

struct AmbientSlots {
  std::mutex lock;
  char text[SND_AMBIENT_SLOT_COUNT][SND_AMBIENT_TEXT_SIZE];
  int32_t change[SND_AMBIENT_SLOT_COUNT];
};
AmbientSlots g_ambient{};

const char* orEmpty(const char* text) { return text ? text : ""; }

}  // namespace

SoundAlias* SND_GetFirstAliasOfList(const SoundAliasList* list) {
  if (!list || list->count == 0) return nullptr;
  return list->head;
}

const char* SND_GetAliasText(const SoundAlias* alias, int32_t offset) {
  if (!alias) return "";
  switch (offset) {
    case snd_alias::NAME: return orEmpty(alias->aliasName);
    case snd_alias::SUBTITLE: return orEmpty(alias->subtitle);
    case snd_alias::SECONDARY_NAME: return orEmpty(alias->secondaryAliasName);
    case snd_alias::CHAIN_NAME: return orEmpty(alias->chainAliasName);
    case snd_alias::SQUELCH_NAME: return orEmpty(alias->squelchName);
    default: return "";
  }
}

const char* SND_GetAliasName(const SoundAlias* alias) { return alias ? orEmpty(alias->aliasName) : ""; }

const char* SND_GetAliasContextName(const SoundAlias* alias) {
  return alias && alias->context ? orEmpty(alias->context->name) : "";
}

bool SND_GetAliasSpeakerMapName(const SoundAlias* alias, const char** name) {
  const SpeakerMap* map = alias ? alias->speakerMap : nullptr;
  if (name) *name = map ? orEmpty(map->name) : "";
  return map != nullptr;
}

float SND_GetAliasLengthSeconds(const SoundAlias* alias) {
  const SoundFile* file = alias ? alias->soundFile : nullptr;
  if (!file || !file->exists) return 0.0f;
  if (file->type != SND_FILE_LOADED && file->type != SND_FILE_PRIMED)
    return static_cast<float>(file->streamLengthMs) / 1000.0f;
  const LoadedSound* loaded = file->type == SND_FILE_LOADED ? file->loadedSound : file->loadedStream.loadedSound;
  if (!loaded) return 0.0f;
  SndSoundInfo info;
  std::memcpy(&info, reinterpret_cast<const uint8_t*>(loaded) + LOADED_SOUND_INFO_OFFSET, sizeof(info));
  if (info.rate == 0) return 0.0f;
  return static_cast<float>(info.frames) / static_cast<float>(info.rate);
}

bool SND_GetFirstAliasDistances(const SoundAliasList* list, SoundAliasDistances* out) {
  const SoundAlias* first = SND_GetFirstAliasOfList(list);
  if (!first || !out) return false;
  *out = SoundAliasDistances{first->flags, first->distMin, first->distMax};
  return true;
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
