// Recording stand-in of what the client side uses of sound beside the front
// end: every call is recorded with its arguments; the sound contexts and
// audio-zone names a test gives are kept for what reads them back.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/com_clock.h"
#include "core/com_frame.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "sound/output/snd_output.h"
#include "sound/frontend/snd_queue.h"
#include "sound/frontend/snd_requests.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"

namespace {

// The angle runs from +x towards +y, and `out` must hold three floats. The maths stays in double
// until the final cast, so 90 degrees gives y = 1 and an x that is tiny but not exactly 0.
void direction(float degrees, float* out) {
  const double radians = static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
  out[0] = static_cast<float>(std::cos(radians));
  out[1] = static_cast<float>(std::sin(radians));
  out[2] = 0.0f;
}

}  // namespace

// Both tables hold zeros until g_directionsFilled is initialised, so a static initialiser of
// another source file may still read zeros here.
float SND_SpeakerDirections[8][3];
float SND_QuadSpeakerDirections[4][3];

namespace {

// The static initialisers of the two direction tables.
const bool g_directionsFilled = [] {
  // Each direction appears twice (0 degrees at indices 0 and 5, 270 at 1 and 7), so a direction
  // alone does not identify an entry.
  const float eight[8] = {0.0f, 270.0f, 90.0f, 180.0f, 90.0f, 0.0f, 180.0f, 270.0f};
  for (int i = 0; i < 8; ++i) direction(eight[i], SND_SpeakerDirections[i]);
  const float four[4] = {45.0f, 315.0f, 135.0f, 225.0f};
  for (int i = 0; i < 4; ++i) direction(four[i], SND_QuadSpeakerDirections[i]);
  return true;
}();

struct ClientSoundState {
  std::mutex lock;
  SndClientGameHooks hooks;
  struct Notice {
    int32_t voice, owner, soundIndex;
    bool always;
    int32_t side;
  };
  // Kept in the order they were held; equal entries are not merged, so each one is delivered on
  // its own.
  std::vector<Notice> notices;
  std::vector<std::string> audioZones;
};
// Built on the first call, so static initialisers, here or in another source file, can use it
// whatever order they run in.
ClientSoundState& state() {
  static ClientSoundState s;
  return s;
}

StandInRecorder g_recorder;

// A null vector reads as zeros, so a call with a null point is recorded like one at the origin.
float vx(const float* v, int i) { return v ? v[i] : 0.0f; }

// The caller must hold s.lock, which is not recursive. Only the notices go: hooks, zone names and
// sound contexts outlive a reset.
void resetLocked(ClientSoundState& s) {
  s.notices.clear();
}

struct StandInContext {
  std::string name;  // first member: the record's name
  uint8_t priority;
};
// Holds owning pointers rather than values, so growth of the vector never moves a context already
// handed out.
std::vector<StandInContext*>& contexts() {
  static std::vector<StandInContext*> list;
  return list;
}

const bool g_stateReset = [] {
  ClientSoundState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  resetLocked(s);
  return true;
}();

}  // namespace

StandInRecorder& SND_StandInRecorder() { return g_recorder; }

namespace {
// The real entry points note their calls here, and the notices of the
// request seam's handles wait here.
void noteCall(const char* entry, const char* format, va_list args) {
  if (!format) {
    g_recorder.record(entry);
    return;
  }
  // Text beyond 511 characters is cut.
  char text[512];
  std::vsnprintf(text, sizeof(text), format, args);
  // Passed through "%s" because the text is already formatted; a percent sign in it must not be
  // read as a conversion.
  g_recorder.record(entry, "%s", text);
}
const SndHeldNoticeHooks HELD_NOTICES{SND_StandInHoldNotice, SND_StandInHasHeldNotice};
const bool g_noteInstalled = [] {
  SND_SetCallNote(noteCall);
  SND_SetHeldNoticeHooks(&HELD_NOTICES);
  return true;
}();
}  // namespace

// The struct is copied, so the caller's may go away afterwards. Null installs an empty set, in
// which every hook is null.
void SND_SetClientGameHooks(const SndClientGameHooks* hooks) {
  ClientSoundState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.hooks = hooks ? *hooks : SndClientGameHooks{};
}

// This is a reference to the live set, not a snapshot: a later SND_SetClientGameHooks shows
// through it. Check a member for null before calling it.
const SndClientGameHooks& SND_GetClientGameHooks() { return state().hooks; }

namespace {
// Lists every member of SndClientGameHooks, so a hook added to the struct needs its entry here
// too.
const HookRecordRegistration SND_CLIENT_GAME_HOOKS_RECORD{
    "SndClientGameHooks", [] { return hookRecord(&state().hooks); },
    HOOK_MEMBERS(SndClientGameHooks,
                 HOOK_NEEDED(getSoundContextAtPoint),
                 HOOK_NEEDED(isSoundTableSectionName),
                 HOOK_NEEDED(voiceNotice),
                 HOOK_NEEDED(showSubtitle),
                 HOOK_NEEDED(entityNotice),
                 HOOK_NEEDED(pointTrace),
                 HOOK_NEEDED(mantleSoundAlias),
                 HOOK_NEEDED(mantleSoundDelay),
                 HOOK_NEEDED(playSoundAliasByNameScaled),
                 HOOK_NEEDED(stopSoundAliasOnEntity),
                 HOOK_NEEDED(isLocalPlayerEntity),
                 HOOK_NEEDED(isEntityBoostMode),
                 HOOK_NEEDED(entityOriginAndAxis),
                 HOOK_NEEDED(listenerView),
                 HOOK_NEEDED(occlusionStart),
                 HOOK_NEEDED(entityType),
                 HOOK_NEEDED(occlusionBlocked),
                 HOOK_NEEDED(findSubmix),
                 HOOK_NEEDED(findContext))};
}  // namespace

const SoundContext* SND_GetSoundContextAtPoint(int32_t localClientNum, const float* point) {
  // Recorded before the hook is looked up, so the call shows even when no hook is installed or the
  // point is null.
  g_recorder.record("SND_GetSoundContextAtPoint", "%d %g %g %g", localClientNum, vx(point, 0), vx(point, 1),
                    vx(point, 2));
  auto ask = state().hooks.getSoundContextAtPoint;
  return ask && point ? ask(localClientNum, point) : nullptr;
}

bool SND_IsSoundTableSectionName(const char* name) {
  auto ask = state().hooks.isSoundTableSectionName;
  return ask && name ? ask(name) : false;
}

// ---- cinematic streams ----

int32_t SND_GetOutputChannelCount() { return 2; }

// ---- entities and voices ----

void SND_StopVoicesOfEntity(int32_t entityNum) { g_recorder.record("SND_StopVoicesOfEntity", "%d", entityNum); }

const char* SND_GetAudioZoneName(int32_t index) {
  const auto& names = state().audioZones;
  // The negative test comes first because the cast to size_t would turn -1 into a huge index. With
  // three names set, index 3 gives "".
  if (index < 0 || index >= SND_AUDIO_ZONE_COUNT || size_t(index) >= names.size()) return "";
  return names[size_t(index)].c_str();
}
const SoundContext* SND_FindSoundContext(const char* name) {
  if (!name) return nullptr;
  // The match is exact and case-sensitive; of several contexts with one name, the first added
  // wins.
  for (StandInContext* c : contexts())
    if (c->name == name) return reinterpret_cast<const SoundContext*>(c);
  return nullptr;
}
uint8_t SND_GetSoundContextPriority(const SoundContext* context) {
  // The cast holds only for pointers made by SND_StandInAddSoundContext, which are StandInContext
  // objects underneath.
  return context ? reinterpret_cast<const StandInContext*>(context)->priority : 0;
}

bool SND_StandInHoldNotice(int32_t voice, int32_t owner, int32_t soundIndex, bool always, int32_t side) {
  ClientSoundState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.notices.push_back({voice, owner, soundIndex, always, side});
  return true;
}

bool SND_StandInHasHeldNotice(int32_t owner, int32_t soundIndex) {
  ClientSoundState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The voice is not compared: the answer stays true while any voice still holds a notice for this
  // owner and sound.
  for (const auto& n : s.notices)
    if (n.owner == owner && n.soundIndex == soundIndex) return true;
  return false;
}

// Takes the voice's notices out of the list first and delivers them afterwards, so a hook that
// holds a new notice cannot disturb the walk. With notices held for voices 5, 7 and 5, ending 5
// delivers two in their held order and leaves the one for 7.
void SND_StandInEndVoice(int32_t voice) {
  std::vector<ClientSoundState::Notice> due;
  auto& list = state().notices;
  for (auto it = list.begin(); it != list.end();) {
    if (it->voice == voice) {
      due.push_back(*it);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  auto notice = state().hooks.voiceNotice;
  // Without a hook the notices are dropped, not kept for later.
  if (notice)
    for (const auto& n : due) notice(n.owner, n.soundIndex, n.always, n.side);
}
void SND_StandInSetAudioZoneNames(const std::vector<std::string>& names) { state().audioZones = names; }
const SoundContext* SND_StandInAddSoundContext(const char* name, uint8_t priority) {
  // The list owns the new context. A null name is stored as "", and duplicates are accepted.
  contexts().push_back(new StandInContext{name ? name : "", priority});
  return reinterpret_cast<const SoundContext*>(contexts().back());
}
void SND_StandInClearSoundContexts() {
  // Every SoundContext pointer handed out earlier dangles after this.
  for (StandInContext* c : contexts()) delete c;
  contexts().clear();
}

void SND_StopSoundsOnEntByIndex(int32_t entityNum, int32_t soundIndex) {
  // Only recorded: no voice is stopped and no held notice is released.
  g_recorder.record("SND_StopSoundsOnEntByIndex", "%d %d", entityNum, soundIndex);
}

// ---- mixing ----

void SND_SetTraceMask(int32_t channel, uint32_t mask) { g_recorder.record("SND_SetTraceMask", "%d %u", channel, mask); }

// ---- per map and per frame ----

void SND_ResetListener(int32_t localClientNum) {
  g_recorder.record("SND_ResetListener", "%d", localClientNum);
  // Unlike the calls that are only recorded, this one also clears the front end's listener.
  SND_ClearListener(localClientNum);
}

// ---- test controls ----

std::vector<SndEffectSoundRequest> SND_StandInEffectSounds() {
  // The origins are copied by component, but the alias pointers still refer to the caller's
  // records.
  std::vector<SndEffectSoundRequest> out;
  for (const SndPendingSound& p : SND_GetPendingSounds())
    out.push_back(SndEffectSoundRequest{p.alias, p.entityNum, {p.origin[0], p.origin[1], p.origin[2]}, p.distanceSq});
  return out;
}

std::vector<SndSpeedSoundRequest> SND_StandInSpeedSounds() {
  std::vector<SndSpeedSoundRequest> out;
  for (const SndQueuedSound& q : SND_GetQueuedSounds())
    out.push_back(SndSpeedSoundRequest{q.list, {q.origin[0], q.origin[1], q.origin[2]}, q.volume, q.pitch});
  return out;
}

void SND_StandInResetClientState() {
  // Runs before the lock is taken, so the front end is not called with it held.
  SND_ClearSoundQueues();
  ClientSoundState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  resetLocked(s);
}
