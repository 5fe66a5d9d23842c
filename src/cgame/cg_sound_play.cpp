// The client game's sound plays.
#include "cgame/cg_sound_play.h"

#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "database/records/db_records.h"
#include "sound/frontend/snd_queue.h"
#include "sound/snd_public.h"

namespace {

// Subtitle mode of a started voice.
constexpr int32_t SUBTITLE_MODE = 1;

// Common tail of the plays: the voice is handed back unchanged, and a start that gave no voice
// asks for no subtitle. Plays that begin from a list or a name pass 0 as the sound index.
int32_t started(int32_t voice, int32_t owner, int32_t soundIndex) {
  if (voice != SND_NO_VOICE) SND_ShowSubtitleForVoice(voice, owner, SUBTITLE_MODE, soundIndex, false, 0);
  return voice;
}

// Takes the result of a pick directly, so a pick that found nothing ends here, before the sound
// system is asked to start anything.
int32_t playPicked(const SoundAlias* alias, int32_t owner, const float* origin, float volume, float pitch) {
  if (!alias) return SND_NO_VOICE;
  return started(SND_PlaySoundAliasWithParams(alias, volume, pitch, owner, origin, 0, 0), owner, 0);
}

// The sound system's start flag of a master sound.
constexpr int32_t START_AS_MASTER = 1;

// Shared path of the plays by sound index. The owner serves twice, for the pick and as owner of
// the voice. The master value only chooses between the two start calls by being nonzero and is not
// itself handed on.
int32_t playIndex(int32_t owner, const float* origin, int32_t soundIndex, int32_t timing, int32_t master = 0) {
  const SoundAlias* alias = CG_PickCachedSoundAlias(soundIndex, owner);
  if (!alias) return SND_NO_VOICE;
  const int32_t voice = master ? SND_PlaySoundAliasAsMaster(alias, owner, origin, 0, 0, timing)
                               : SND_PlaySoundAliasAtOrigin(alias, owner, origin, 0, 0, 0, timing);
  return started(voice, owner, soundIndex);
}

// Not earlier than the previous frame's time.
bool isCurrent(int32_t localClientNum, int32_t time) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  // The bound is inclusive: with an old time of 1000, a time of 1000 passes and 999 does not.
  // Without a client state nothing counts as current.
  return cgs && time >= cgs->oldTime;
}

}  // namespace

int32_t CG_PlaySoundAliasByName(int32_t localClientNum, int32_t owner, const float* origin,
                                const SoundAliasList* list) {
  return CG_PlaySoundAliasByNameScaled(localClientNum, owner, origin, list, 1.0f, 1.0f);
}

int32_t CG_PlaySoundAliasByNameScaled(int32_t, int32_t owner, const float* origin, const SoundAliasList* list,
                                      float volume, float pitch) {
  // Tested before the pick, so the picker never gets a null list from here.
  if (!list) return SND_NO_VOICE;
  return playPicked(SND_PickSoundAlias(list, owner), owner, origin, volume, pitch);
}

int32_t CG_PlaySoundAliasByIndex(int32_t, int32_t owner, const float* origin, int32_t soundIndex, int32_t timing) {
  return playIndex(owner, origin, soundIndex, timing);
}

int32_t CG_PlaySoundAliasAsMasterByIndex(int32_t, int32_t owner, const float* origin, int32_t soundIndex,
                                         int32_t timing) {
  return playIndex(owner, origin, soundIndex, timing, START_AS_MASTER);
}

int32_t CG_PlaySoundAliasAtViewHeightByIndex(int32_t, int32_t owner, const float* origin, int32_t soundIndex,
                                             int32_t timing) {
  // The height is added to the origin in this function, so it has to be present; the other plays
  // pass the pointer on without reading it. An origin at z 100 plays at z 160.
  if (!origin) return SND_NO_VOICE;
  const float raised[3] = {origin[0], origin[1], origin[2] + CG_SOUND_STAND_VIEW_HEIGHT};
  return playIndex(owner, raised, soundIndex, timing);
}

int32_t CG_PlaySoundAssetByName(int32_t, int32_t owner, const float* origin, const char* name) {
  if (!name) return SND_NO_VOICE;
  const SoundAlias* alias = SND_PickSoundAliasByName(name, owner);
  if (!alias) return SND_NO_VOICE;
  return started(SND_PlaySoundAliasAtOrigin(alias, owner, origin, 0, 0, 0, 0), owner, 0);
}

int32_t CG_PlayWeaponSoundAlias(int32_t, int32_t owner, const float* origin, const SoundAliasList* list,
                                int32_t start0, int32_t start1, int32_t start2) {
  // One test below covers both a missing list and a pick that yields no alias.
  const SoundAlias* alias = list ? SND_PickSoundAlias(list, owner) : nullptr;
  if (!alias) return SND_NO_VOICE;
  // The first start value goes in ahead of the constant 1 and the other two after it. It is
  // converted to unsigned, so a negative value would arrive as a very large one.
  return started(SND_PlaySoundAliasWithOffset(alias, owner, origin, uint32_t(start0), 1, start1, start2, 0), owner, 0);
}

int32_t CG_PlayEntitySoundAlias(int32_t localClientNum, int32_t entityNum, const SoundAliasList* list) {
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return SND_NO_VOICE;
  // The base of the next state's trajectory is used as it stands, not evaluated for the current
  // time. The entity number doubles as the sound's owner.
  return CG_PlaySoundAliasByName(localClientNum, entityNum, cent->nextState.pos.trBase, list);
}

int32_t CG_PlayLocalPlayerSoundAlias(int32_t localClientNum, const SoundAliasList* list) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return SND_NO_VOICE;
  // Owner and origin come from the same predicted state. The owner is therefore the player's
  // client number, which need not equal the local client number.
  const PlayerState& ps = cgs->predictedPlayerState;
  return CG_PlaySoundAliasByName(localClientNum, ps.clientNum, ps.origin, list);
}

int32_t CG_PlayLocalSoundAssetByName(int32_t localClientNum, const char* name) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return SND_NO_VOICE;
  const PlayerState& ps = cgs->predictedPlayerState;
  return CG_PlaySoundAssetByName(localClientNum, ps.clientNum, ps.origin, name);
}

int32_t CG_PlayLocalSoundByIndex(int32_t localClientNum, int32_t soundIndex) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return SND_NO_VOICE;
  const PlayerState& ps = cgs->predictedPlayerState;
  return playIndex(ps.clientNum, ps.origin, soundIndex, 0);
}

int32_t CG_PlaySoundAliasIfCurrent(int32_t localClientNum, int32_t owner, const float* origin,
                                   const SoundAliasList* list, int32_t time) {
  // The time test comes before the pick, so an outdated event leaves the list's selection state
  // untouched.
  if (!isCurrent(localClientNum, time)) return SND_NO_VOICE;
  return CG_PlaySoundAliasByName(localClientNum, owner, origin, list);
}

void CG_QueueSoundAliasAt(int32_t localClientNum, const float* origin, const SoundAliasList* list, int32_t time) {
  // Picking an alias touches the lists' selection state, which belongs to
  // the main thread: only the list is queued.
  if (!list || !origin || localClientNum != 0 || time < CG_PreviousFrameTime()) return;
  // The list is queued at volume and pitch 1 without an owner. No voice exists yet at this point,
  // which is why the function returns nothing.
  SND_QueueSoundAtOrigin(list, origin, 1.0f, 1.0f);
}

void CG_FadeOutEntitySound(int32_t, int32_t entityNum, const SoundAliasList* list, int32_t msec) {
  // The fade finds its voice by entity number and list name, so a list without a name has nothing
  // to match.
  if (!list || !list->name || !list->name[0]) return;
  SND_FadeOutEntitySound(entityNum, list->name, msec);
}

void CG_SetEntitySoundParam(int32_t, int32_t entityNum, uint32_t packed, CgSoundParamSetter setter, float maximum,
                            float minimum) {
  if (!setter) return;
  const int32_t soundIndex = int32_t(packed & 0xFFFFu);
  // The shift is on an unsigned value, so the upper half never turns negative. Packed 0x80000005
  // gives index 5 and 32768 / 65535, about 0.5; an upper half of 0xFFFF gives exactly 1 and so
  // reaches the maximum.
  const float fraction = float(packed >> 16) / 65535.0f;
  // The maximum comes before the minimum in the parameter list; swapping them in a call would
  // reverse the scale.
  setter(entityNum, minimum + fraction * (maximum - minimum), soundIndex);
}
