// The members of loaded alias records that the game's sound builtins read
// and write, and the two ambient slots (the state strings).
#include <cstring>
#include <mutex>

#include "core/text/com_string.h"
#include "sound/frontend/snd_env.h"
#include "sound/snd_public.h"

namespace {

// Record texts may be null; the text getters below pass them through here, so their callers get an
// empty string instead.
const char* orEmpty(const char* text) { return text ? text : ""; }

}  // namespace

SoundAlias* SND_GetFirstAliasOfList(const SoundAliasList* list) {
  // The count decides emptiness, so head is not read for a list of zero aliases.
  if (!list || list->count == 0) return nullptr;
  return list->head;
}

const char* SND_GetAliasText(const SoundAlias* alias, int32_t offset) {
  if (!alias) return "";
  // The offset only selects a case and is never added to the record's address, so an unlisted
  // value gives an empty string.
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

// The result reports whether a map exists, not whether it has a name: an unnamed map gives true
// with empty text.
bool SND_GetAliasSpeakerMapName(const SoundAlias* alias, const char** name) {
  const SpeakerMap* map = alias ? alias->speakerMap : nullptr;
  if (name) *name = map ? orEmpty(map->name) : "";
  return map != nullptr;
}

float SND_GetAliasLengthSeconds(const SoundAlias* alias) {
  const SoundFile* file = alias ? alias->soundFile : nullptr;
  if (!file || !file->exists) return 0.0f;
  // Kinds other than loaded and primed take their length from the file entry in milliseconds, so
  // 2500 gives 2.5 seconds.
  if (file->type != SND_FILE_LOADED && file->type != SND_FILE_PRIMED)
    return static_cast<float>(file->streamLengthMs) / 1000.0f;
  // A primed file reaches its LoadedSound through loadedStream; from there both kinds compute
  // frames over rate.
  const LoadedSound* loaded = file->type == SND_FILE_LOADED ? file->loadedSound : file->loadedStream.loadedSound;
  if (!loaded) return 0.0f;
  SndSoundInfo info;
  // Copying the bytes out avoids assuming that this offset is aligned for SndSoundInfo.
  std::memcpy(&info, reinterpret_cast<const uint8_t*>(loaded) + LOADED_SOUND_INFO_OFFSET, sizeof(info));
  // Guards the division below; 96000 frames at a rate of 48000 give 2 seconds.
  if (info.rate == 0) return 0.0f;
  return static_cast<float>(info.frames) / static_cast<float>(info.rate);
}

bool SND_GetFirstAliasDistances(const SoundAliasList* list, SoundAliasDistances* out) {
  const SoundAlias* first = SND_GetFirstAliasOfList(list);
  // On false, out keeps its earlier contents.
  if (!first || !out) return false;
  *out = SoundAliasDistances{first->flags, first->distMin, first->distMax};
  return true;
}

// The ambient slots are the sound system's state strings.
static_assert(SND_AMBIENT_TEXT_SIZE == SND_STATE_STRING_MAX + 1);
bool SND_SetAmbientSlot(int32_t slot, const char* text) {
  if (slot < 0 || slot >= SND_AMBIENT_SLOT_COUNT) return false;
  SND_SetStateString(slot, text);
  return true;
}

void SND_GetAmbientSlot(int32_t slot, char* out, int32_t size) {
  // Even an empty result needs one byte for the terminator.
  if (!out || size <= 0) return;
  const SndStateString s = SND_GetStateString(slot);
  I_strncpyz(out, s.text, size);
}

int32_t SND_GetAmbientSlotChange(int32_t slot) {
  return static_cast<int32_t>(SND_GetStateString(slot).stamp);
}

void SND_ClearAmbientSlots() { SND_ClearStateStrings(); }
