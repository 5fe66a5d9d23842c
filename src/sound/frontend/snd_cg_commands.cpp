// The client game's filter commands reach the bus filters through the
// front end's addressing by bus name and index.
#include "sound/frontend/snd_requests.h"
#include "sound/frontend/snd_volume.h"
#include "sound/snd_public.h"

namespace {
// A null pointer must not reach a %s conversion, so the notes get "(null)" in its place.
const char* text(const char* s) { return s ? s : "(null)"; }
}  // namespace

void SND_SetEqFilter(const char* busName, int32_t slot, int32_t type, float gain, float frequency, float q) {
  SND_NoteCall("SND_SetEqFilter", "%s %d %d %g %g %g", text(busName), slot, type, gain, frequency, q);
  // The call is noted before this test, so slot 2 still leaves a note but changes no filter; only
  // slots 0 and 1 go on.
  if (slot < 0 || slot > 1) return;
  SND_SetBusFilterByName(busName, slot, type, gain, frequency, q);
}

void SND_DisableEqSlotAllBuses(int32_t slot) {
  SND_NoteCall("SND_DisableEqSlotAllBuses", "%d", slot);
  if (slot >= 0 && slot <= 1) SND_DisableBusFiltersOnPath(slot);
}

void SND_DisableEqSlot(const char* busName, int32_t slot) {
  SND_NoteCall("SND_DisableEqSlot", "%s %d", text(busName), slot);
  if (slot >= 0 && slot <= 1) SND_DisableBusFilterByName(busName, slot);
}

// Takes a bus index, not a name, and has no slot. Frequency comes before type here, the reverse of
// SND_SetEqFilter, so argument lists cannot be copied between the two.
void SND_SetOcclusionFilter(int32_t bus, float frequency, int32_t type, float gain, float q) {
  SND_NoteCall("SND_SetOcclusionFilter", "%d %g %d %g %g", bus, frequency, type, gain, q);
  SND_SetBusFilter(bus, frequency, type, gain, q);
}

void SND_DisableOcclusion(int32_t bus) {
  SND_NoteCall("SND_DisableOcclusion", "%d", bus);
  SND_DisableBusFilter(bus);
}
