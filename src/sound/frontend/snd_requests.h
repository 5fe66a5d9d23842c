// A seam for the tests of the sound system's callers: when a test installs
// these, the picks, the plays and the blend test go to it in place of the
// sound system, so that the client game's tests see what it asks without
// alias data that plays. The running engine installs nothing and the sound
// system does its own work.
#pragma once

#include <cstdarg>
#include <cstdint>

struct SndPlayRequest;
struct SoundAlias;
struct SoundAliasList;

struct SndRequestHooks {
  // entry: the name of the pick called (SND_PickSoundAlias, ...FromList,
  // ...ForVehicle, SND_PickBlendedSoundAlias).
  const SoundAlias* (*pick)(const char* entry, const SoundAliasList* list, int32_t id);
  const SoundAlias* (*pickByName)(const char* name, int32_t id);
  // entry: the play entry called; the request as that entry built it (the
  // plays of a named list come after their pick).
  int32_t (*play)(const char* entry, const SndPlayRequest* request);
  bool (*aliasesCanBlend)(const SoundAlias* a, const SoundAlias* b, bool report);
};
// Null (or a record with empty members) gives the sound system's own work.
void SND_SetRequestHooks(const SndRequestHooks* hooks);
const SndRequestHooks* SND_GetRequestHooks();

// The calls the client side makes into sound, for the tests that record
// them: the stand-ins' recorder installs the note; without one nothing is
// kept.
using SndCallNote = void (*)(const char* entry, const char* format, va_list args);
void SND_SetCallNote(SndCallNote note);
void SND_NoteCall(const char* entry, const char* format = nullptr, ...) __attribute__((format(printf, 2, 3)));
// While a test's request hooks answer plays with handles no voice holds,
// the completion notices for those handles wait with the stand-ins until
// the test ends that voice (installed by them; null: released at once).
struct SndHeldNoticeHooks {
  bool (*hold)(int32_t voice, int32_t owner, int32_t soundIndex, bool always, int32_t side);
  bool (*held)(int32_t owner, int32_t soundIndex);
};
void SND_SetHeldNoticeHooks(const SndHeldNoticeHooks* hooks);
