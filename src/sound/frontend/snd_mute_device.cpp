/*
 * Lowers the volume of sounds near mute devices, which are entities with an inner and an outer
 * radius. Devices fade in when added and out when removed, and SND_UpdateMuteDevices moves them
 * with their entities and drops the silent ones. SND_UpdateVoiceMuteAmount then stores how
 * strongly the devices act on a voice, and SND_GetMuteVolumeScale turns that stored amount and the
 * level of the voice's group into a factor. The factor is therefore as old as the last update of
 * that voice. The group levels are read from the "mute_device" submix during SND_InitMuteDevices.
 */
#include "sound/frontend/snd_mute_device.h"

#include <cfloat>
#include <cstring>

#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_requests.h"
#include "sound/frontend/snd_submix.h"
#include "sound/frontend/snd_voice.h"
#include "sound/snd_public.h"

namespace {

struct MuteState {
  SndMuteDevices devices;
  float muteLevel[SND_MAX_VOLMOD_GROUPS];
  float voiceAmount[SND_VOICE_COUNT];
};
MuteState g_mute{};

float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

float distSq(const float* a, const float* b) {
  float d = 0.0f;
  for (int i = 0; i < 3; ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
  return d;
}

// Without the hook, out keeps what it held: zeros for a new device, the last position for an older
// one.
void entityOrigin(int32_t entityNum, float* out) {
  const SndClientGameHooks& h = SND_GetClientGameHooks();
  float axis[3][3];
  if (h.entityOriginAndAxis) h.entityOriginAndAxis(0, entityNum, out, axis);
}

void loadMuteLevels() {
  for (float& level : g_mute.muteLevel) level = 1.0f;
  const SoundSubmix* submix = SND_FindSubmix("mute_device");
  if (!submix || !submix->entries) return;
  // The entry for all groups goes first, so that an entry for one group wins wherever it stands in
  // the list. With 0.2 for all and 1.0 for group 3, group 3 ends at 1.0.
  for (uint32_t i = 0; i < submix->entryCount; ++i)
    if (submix->entries[i].group == SND_SUBMIX_ALL_GROUPS)
      for (float& level : g_mute.muteLevel) level = submix->entries[i].level;
  for (uint32_t i = 0; i < submix->entryCount; ++i) {
    const uint16_t g = submix->entries[i].group;
    if (g < SND_MAX_VOLMOD_GROUPS) g_mute.muteLevel[g] = submix->entries[i].level;
  }
}

}  // namespace

void SND_InitMuteDevices() {
  g_mute.devices = SndMuteDevices{};
  for (float& a : g_mute.voiceAmount) a = 0.0f;
  loadMuteLevels();
}

void SND_AddMuteDevice(int32_t entityNum, float innerRadiusSq, float outerRadiusSq, int32_t ms) {
  SND_NoteCall("SND_AddMuteDevice", "%d %g %g %d", entityNum, innerRadiusSq, outerRadiusSq, ms);
  SndMuteDevices& d = g_mute.devices;
  // A full table ignores the new device.
  if (d.count >= SND_MAX_MUTE_DEVICES) return;
  SndMuteDevice& dev = d.devices[d.count++];
  dev = SndMuteDevice{};
  dev.entityNum = static_cast<uint16_t>(entityNum);
  dev.innerRadiusSq = innerRadiusSq;
  dev.outerRadiusSq = outerRadiusSq;
  entityOrigin(entityNum, dev.origin);
  SND_SetFadeImmediate(&dev.amount, 0.0f);
  SND_SetFadeLinear(&dev.amount, 1.0f, 0.0f, 1.0f, ms);
}

void SND_RemoveMuteDevice(int32_t entityNum, int32_t ms) {
  SND_NoteCall("SND_RemoveMuteDevice", "%d %d", entityNum, ms);
  SndMuteDevices& d = g_mute.devices;
  for (uint32_t i = 0; i < d.count; ++i) {
    SndMuteDevice& dev = d.devices[i];
    // The second test keeps devices that are already fading out from being matched again. Only the
    // first match is removed, so an entity added twice needs two calls.
    if (dev.entityNum != static_cast<uint16_t>(entityNum) || dev.entityNum == SND_MUTE_DEVICE_NO_ENTITY) continue;
    // Cutting the tie to the entity leaves the device at its last origin while it fades.
    dev.entityNum = SND_MUTE_DEVICE_NO_ENTITY;
    SND_SetFadeLinear(&dev.amount, 0.0f, 0.0f, 1.0f, ms);
    return;
  }
}

void SND_UpdateMuteDevices(int32_t ms) {
  SndMuteDevices& d = g_mute.devices;
  // Runs from the end, so closing a gap moves down only devices that were already advanced this
  // time; none is skipped or advanced twice.
  for (int32_t i = static_cast<int32_t>(d.count) - 1; i >= 0; --i) {
    SndMuteDevice& dev = d.devices[i];
    if (dev.entityNum != SND_MUTE_DEVICE_NO_ENTITY) entityOrigin(dev.entityNum, dev.origin);
    SND_AdvanceFade(&dev.amount, ms);
    if (dev.amount.value == 0.0f && dev.amount.goal == 0.0f) {
      for (uint32_t j = static_cast<uint32_t>(i); j + 1 < d.count; ++j) d.devices[j] = d.devices[j + 1];
      --d.count;
    }
  }
}

// The falloff is linear in the squared distance. With inner 100, outer 400 and dSq 250, t is 0.5,
// and a device faded in to 0.8 contributes 0.4.
float SND_MuteDeviceContribution(const SndMuteDevice& device, float dSq) {
  if (!(dSq < device.outerRadiusSq)) return 0.0f;
  const float span = device.outerRadiusSq - device.innerRadiusSq;
  // Inner and outer alike: inside is fully muted.
  const float t = span > 0.0f ? clamp01((dSq - device.innerRadiusSq) / span) : 0.0f;
  return (1.0f - t) * device.amount.value;
}

void SND_UpdateVoiceMuteAmount(int32_t slot) {
  if (slot < 0 || slot >= SND_VOICE_COUNT) return;
  float amount = 0.0f;
  const SndMuteDevices& d = g_mute.devices;
  const SoundVoice* v = SND_GetVoice(slot);
  const SndListener* l = SND_GetListener();
  for (uint32_t i = 0; i < d.count; ++i) {
    const SndMuteDevice& dev = d.devices[i];
    // With no active listener the distance is as large as it can be, so only the voice's own
    // position can bring a device into range.
    float dSq = l && l->active ? distSq(l->origin, dev.origin) : FLT_MAX;
    // A 3D voice counts by whichever is nearer to the device, itself or the listener. A 2D voice
    // has only the listener's distance.
    if (v && v->alias && !(v->alias->flags & SND_FLAG_2D)) {
      const float voiceSq = distSq(v->origin, dev.origin);
      if (voiceSq < dSq) dSq = voiceSq;
    }
    const float c = SND_MuteDeviceContribution(dev, dSq);
    // The strongest device wins; overlapping devices do not add up.
    if (c > amount) amount = c;
  }
  g_mute.voiceAmount[slot] = amount;
}

float SND_GetVoiceMuteAmount(int32_t slot) {
  return slot >= 0 && slot < SND_VOICE_COUNT ? g_mute.voiceAmount[slot] : 0.0f;
}

float SND_GetMuteVolumeScale(const SoundVoice* voice) {
  const SoundVoice* first = SND_GetVoice(0);
  // The voice's index comes from its place in the voice table, so a pointer from outside the table
  // gets no muting.
  if (!voice || !first || voice < first || voice >= first + SND_VOICE_COUNT) return 1.0f;
  const float a = g_mute.voiceAmount[voice - first];
  if (!(a > 0.0f) || !voice->alias) return 1.0f;
  const int32_t group = voice->alias->volModIndex;
  const float level = group >= 0 && group < SND_MAX_VOLMOD_GROUPS ? g_mute.muteLevel[group] : 1.0f;
  // Blends from full volume to the group's level: level 0.25 at amount 0.5 gives 0.625.
  return 1.0f - (1.0f - level) * a;
}

const SndMuteDevices* SND_GetMuteDevices() { return &g_mute.devices; }

float SND_GetMuteLevel(int32_t group) {
  return group >= 0 && group < SND_MAX_VOLMOD_GROUPS ? g_mute.muteLevel[group] : 1.0f;
}
