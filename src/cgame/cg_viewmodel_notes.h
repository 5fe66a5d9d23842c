// The view model's notetrack reactions (weapon sounds, rumbles, the
// magazine ejection and melee hit reaction, the per-hand effects) and the
// whizby of bullets passing near the player: a sound pair placed on the
// bullet's path near the listener, from one of three distance zones.
#pragma once

#include <cstdint>

struct PlayerState;

// The notetracks of the hand the frame's anim step passed ("end" never
// reaches the reactions).
void CG_ViewModelHandNotetracks(int32_t localClientNum, const PlayerState* ps, int32_t hand);
// One notetrack through all four reactions.
void CG_ViewModelNotetrack(int32_t localClientNum, const PlayerState* ps, int32_t hand, const char* note);

void CG_ViewModelNotetrackSounds(int32_t localClientNum, const char* note, uint32_t weapon, bool alt);
void CG_ViewModelNotetrackRumbles(int32_t localClientNum, const char* note, uint32_t weapon, bool alt);
void CG_ViewModelNotetrackSpecial(int32_t localClientNum, const char* note, uint32_t weapon, bool alt);
void CG_ViewModelNotetrackEffects(int32_t localClientNum, int32_t hand, const char* note, uint32_t weapon, bool alt);

// The melee marker of (local client, entity): ';' after a hit, '<' after a
// miss, 0 otherwise. The reaction reads and clears it.
void CG_SetMeleeMarker(int32_t localClientNum, int32_t entityNum, uint8_t marker);
uint8_t CG_GetMeleeMarker(int32_t localClientNum, int32_t entityNum);
void CG_MeleeHitReaction(int32_t localClientNum, int32_t entityNum, uint32_t weapon, bool alt);

// Where a whizby plays: the zone and the two points on the bullet's path
// near the listener P, with the zone picked by zoneRoll and the distance
// inside it by distanceRoll (both 0-1). False when the bullet makes none
// (closest approach off the path, within 64 units of the muzzle, or more
// than 160 units from the listener).
struct CgWhizbyPlacement {
  int32_t zone;
  float first[3];
  float second[3];
};
struct SndWhizbySettings;
bool CG_PlaceWhizby(const float* start, const float* end, const float* listener, const SndWhizbySettings& settings,
                    float zoneRoll, float distanceRoll, CgWhizbyPlacement* out);
void CG_BulletWhizby(int32_t localClientNum, int32_t shooter, const float* start, const float* end, bool special);
void CG_PlayWhizbySounds(int32_t localClientNum, int32_t shooter, int32_t zone, const float* first,
                         const float* second, bool special);
// Forgets the markers and the bags.
void CG_ClearViewModelNotes();
