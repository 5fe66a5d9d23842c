// View-model notetrack reactions and the bullet whizby.
#include "cgame/cg_viewmodel_notes.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "anim/xanim_notify.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_sound_sets.h"
#include "cgame/cg_view.h"
#include "cgame/cg_viewmodel.h"
#include "core/math/math_random.h"
#include "script/scr_stringlist.h"
#include "sound/frontend/snd_whizby.h"
#include "sound/snd_public.h"

namespace {

// The note tables are parallel arrays. A scan ends at its cap here or at the first zero note,
// whichever comes first, so a completely filled table needs no terminator.
constexpr int32_t SOUND_PAIRS = 36;
constexpr int32_t RUMBLE_PAIRS = 16;
constexpr int32_t EFFECT_TRIPLES = 16;
constexpr int32_t ENTITIES_PER_CLIENT = 4000;
constexpr uint8_t FX_KIND_MAG_EJECT = 8;

// Holds one marker byte per entity for local client 0 only; the accessors below turn away other
// clients, which is why there is no client dimension.
uint8_t g_meleeMarkers[ENTITIES_PER_CLIENT];

const WeaponDef* defOf(uint32_t weapon, bool alt) { return BG_GetWeaponDef(weapon, alt); }

// T must match the element type the field really points to, since the raw read checks nothing.
template <typename T>
const T* listOf(uint32_t weapon, bool alt, uint32_t field) {
  return BG_ReadWeaponDefRaw<const T*>(defOf(weapon, alt), field);
}

// The notetrack as a canonical string; 0 (matching nothing) when the text
// has none.
ScrString noteOf(const char* note) { return note && *note ? ScrString_FindLowercase(note) : 0; }

int32_t handEntity(int32_t lc, int32_t hand) { return CG_GetViewModelHandEntityNum(lc, hand); }

const PlayerState* predicted(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? &cgs->predictedPlayerState : nullptr;
}

}  // namespace

void CG_ViewModelHandNotetracks(int32_t lc, const PlayerState* ps, int32_t hand) {
  int32_t count = 0;
  const XAnimNotifyInfo* list = XAnimGetNotifyList(&count);
  // Entries are matched by the hand's entity number plus one, so notes raised by the other hand or
  // by other anims in the same list are passed over.
  const uint16_t entnum = uint16_t(handEntity(lc, hand) + 1);
  for (int32_t i = 0; i < count; ++i)
    if (list[i].entnum == entnum) CG_ViewModelNotetrack(lc, ps, hand, list[i].name);
}

void CG_ViewModelNotetrack(int32_t lc, const PlayerState* ps, int32_t hand, const char* note) {
  // The comparison is case-sensitive, and an "end" note reaches none of the four handlers.
  if (!ps || !note || std::strcmp(note, "end") == 0) return;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  CG_ViewModelNotetrackSounds(lc, note, weapon, alt);
  CG_ViewModelNotetrackRumbles(lc, note, weapon, alt);
  CG_ViewModelNotetrackSpecial(lc, note, weapon, alt);
  CG_ViewModelNotetrackEffects(lc, hand, note, weapon, alt);
}

void CG_ViewModelNotetrackSounds(int32_t lc, const char* note, uint32_t weapon, bool alt) {
  const ScrString name = noteOf(note);
  // Client number and origin come from the predicted state, not from the state given to
  // CG_ViewModelNotetrack, which supplies only the weapon and its alt mode.
  const PlayerState* ps = predicted(lc);
  if (!name || !ps) return;
  // Attachment records carry no notetrack sound map: the definition's plays.
  const ScrString* notes = listOf<ScrString>(weapon, alt, WEAPON_FIELD_NOTETRACK_SOUND_NOTES);
  const ScrString* sounds = listOf<ScrString>(weapon, alt, WEAPON_FIELD_NOTETRACK_SOUNDS);
  if (!notes || !sounds) return;
  // There is no early exit on a match: with notes a, b, a, 0, the note a plays entries 0 and 2. A
  // matching entry without a sound is skipped and does not end the scan.
  for (int32_t i = 0; i < SOUND_PAIRS && notes[i]; ++i)
    if (notes[i] == name && sounds[i])
      CG_PlaySoundAssetByName(lc, ps->clientNum, ps->origin, ScrString_GetText(sounds[i]));
}

void CG_ViewModelNotetrackRumbles(int32_t lc, const char* note, uint32_t weapon, bool alt) {
  const ScrString name = noteOf(note);
  const PlayerState* ps = predicted(lc);
  const ScrString* notes = listOf<ScrString>(weapon, alt, WEAPON_FIELD_NOTETRACK_RUMBLE_NOTES);
  const ScrString* rumbles = listOf<ScrString>(weapon, alt, WEAPON_FIELD_NOTETRACK_RUMBLES);
  if (!name || !ps || !notes || !rumbles) return;
  for (int32_t i = 0; i < RUMBLE_PAIRS && notes[i]; ++i)
    if (notes[i] == name && rumbles[i]) CG_RumbleOp(lc, 0, ScrString_GetText(rumbles[i]), ps->clientNum, nullptr);
}

void CG_ViewModelNotetrackSpecial(int32_t lc, const char* note, uint32_t weapon, bool alt) {
  // The special names by their text (any case), so that they need no
  // canonical string of their own.
  if (!note) return;
  const bool right = strcasecmp(note, "mag_eject") == 0;
  // The note's own name picks the hand, 0 for "mag_eject" and 1 for the left form, whichever
  // hand's animation raised it.
  if (right || strcasecmp(note, "mag_eject_left") == 0) {
    // The left hand's entity even for a weapon without one: the bolt finds
    // no tag there and plays nothing.
    if (const FxEffectDef* fx = BG_GetWeaponFx(weapon, alt, FX_KIND_MAG_EJECT))
      CG_PlayBoltedEffectOnTag(lc, fx, handEntity(lc, right ? 0 : 1), "tag_clip");
    return;
  }
  if (strcasecmp(note, "melee_hit_react") == 0) {
    const PlayerState* ps = predicted(lc);
    if (ps) CG_MeleeHitReaction(lc, ps->clientNum, weapon, alt);
  }
}

void CG_ViewModelNotetrackEffects(int32_t lc, int32_t hand, const char* note, uint32_t weapon, bool alt) {
  const ScrString name = noteOf(note);
  const ScrString* notes = listOf<ScrString>(weapon, alt, WEAPON_FIELD_NOTETRACK_EFFECT_NOTES);
  const ScrString* tags = listOf<ScrString>(weapon, alt, WEAPON_FIELD_NOTETRACK_EFFECT_TAGS);
  const FxEffectDef* const* effects = listOf<const FxEffectDef*>(weapon, alt, WEAPON_FIELD_NOTETRACK_EFFECTS);
  if (!name || !notes || !tags || !effects) return;
  // A zero note ends the scan, while a missing tag or effect skips just that entry. Unlike the
  // magazine notes above, the effect is bolted to the hand that raised the note.
  for (int32_t i = 0; i < EFFECT_TRIPLES && notes[i]; ++i)
    if (notes[i] == name && tags[i] && effects[i])
      CG_PlayBoltedEffectOnTag(lc, effects[i], handEntity(lc, hand), ScrString_GetText(tags[i]));
}

// ----- melee -----

void CG_SetMeleeMarker(int32_t lc, int32_t entityNum, uint8_t marker) {
  if (lc == 0 && entityNum >= 0 && entityNum < ENTITIES_PER_CLIENT) g_meleeMarkers[entityNum] = marker;
}
uint8_t CG_GetMeleeMarker(int32_t lc, int32_t entityNum) {
  // A foreign client or an entity out of range reads as 0, the same as an entity with no marker.
  return lc == 0 && entityNum >= 0 && entityNum < ENTITIES_PER_CLIENT ? g_meleeMarkers[entityNum] : 0;
}

void CG_MeleeHitReaction(int32_t lc, int32_t entityNum, uint32_t, bool) {
  const uint8_t marker = CG_GetMeleeMarker(lc, entityNum);
  // Cleared after the read but before the test, so one marker answers at most one note and other
  // marker values are consumed too.
  CG_SetMeleeMarker(lc, entityNum, 0);
  if (marker != ';' && marker != '<') return;
  // The definitions carry no hit-reaction effects yet: a marked hit or miss
  // is consumed and nothing plays.
}

// ----- whizby -----

bool CG_PlaceWhizby(const float* S, const float* E, const float* P, const SndWhizbySettings& s, float zoneRoll,
                    float distanceRoll, CgWhizbyPlacement* out) {
  float d[3] = {E[0] - S[0], E[1] - S[1], E[2] - S[2]};
  const float L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A zero-length path divides by 1 instead of 0; d then stays zero, t comes out 0 and the range
  // test rejects it.
  const float len = L > 0.0f ? L : 1.0f;
  for (float& c : d) c /= len;
  // Distance along the path to the point nearest P.
  const float t = (P[0] - S[0]) * d[0] + (P[1] - S[1]) * d[1] + (P[2] - S[2]) * d[2];
  // The negated comparisons also reject NaN. A path shorter than 64 units can never pass.
  if (!(t <= L) || !(t >= 64.0f)) return false;
  float O[3];
  // O runs from P to the nearest point on the path, at right angles to d.
  for (int32_t i = 0; i < 3; ++i) O[i] = S[i] + t * d[i] - P[i];
  const float r = std::sqrt(O[0] * O[0] + O[1] * O[1] + O[2] * O[2]);
  if (!(r <= 160.0f)) return false;
  // The probabilities are read as running sums with the total last. If they began 20, 50 and ended
  // at 100, a zoneRoll of 0.3 would pick 30, pass 20 and stop at zone 1. A total of zero or less
  // leaves zone 0.
  const float total = s.probabilities[SND_WHIZBY_BANDS - 1];
  int32_t z = 0;
  if (total > 0.0f) {
    const float pick = zoneRoll * total;
    while (z < SND_WHIZBY_BANDS - 1 && pick >= s.probabilities[z]) ++z;
  }
  // A distance inside the zone: from the previous zone's radius (the offset
  // for the nearest) out to this one's.
  const float inner = z == 0 ? s.offset : s.radii[z - 1];
  // A radius smaller than the inner one collapses the zone to a single distance. With inner 40,
  // outer 100 and a roll of 0.5, R is 70.
  const float outer = s.radii[z] > inner ? s.radii[z] : inner;
  const float R = inner + distanceRoll * (outer - inner);
  // Stretches O to length R: r = 20 and R = 70 give 3.5. Below one unit the divisor stays 1, so a
  // path almost through P puts the sound closer than R instead of dividing by nearly zero.
  const float scale = R / (r > 1.0f ? r : 1.0f);
  const float w = s.spreads[z] > 0.0f ? s.spreads[z] : 0.0f;
  out->zone = z;
  for (int32_t i = 0; i < 3; ++i) {
    const float q = P[i] + O[i] * scale;
    // The two points lie w apart along the path, first toward S and second toward E. With w at 0
    // they coincide.
    out->first[i] = q - d[i] * w * 0.5f;
    out->second[i] = q + d[i] * w * 0.5f;
  }
  return true;
}

void CG_BulletWhizby(int32_t lc, int32_t shooter, const float* S, const float* E, bool special) {
  const CgViewState* view = CG_GetViewState(lc);
  if (!view || !S || !E) return;
  CgWhizbyPlacement at{};
  // Both rolls are drawn before the placement test, so a bullet that turns out too far away still
  // uses two random numbers.
  const float zoneRoll = RandomFloat();
  const float distanceRoll = RandomFloat();
  if (!CG_PlaceWhizby(S, E, view->viewOrigin, SND_GetWhizbySettings(), zoneRoll, distanceRoll, &at)) return;
  CG_PlayWhizbySounds(lc, shooter, at.zone, at.first, at.second, special);
}

void CG_PlayWhizbySounds(int32_t lc, int32_t shooter, int32_t zone, const float* first, const float* second,
                         bool special) {
  const CgWhizbyBand* band = CG_GetWhizbyBand(zone);
  if (!band) return;
  // The sound system's shuffle table of the band deals the variants out
  // without repeats (its size is the band's count); a special bullet takes
  // its turn too and plays the beam pair instead.
  const int32_t i = SND_DrawWhizbyEntry(zone);
  const SoundAliasList* left = nullptr;
  const SoundAliasList* right = nullptr;
  if (special) {
    const CgSoundMedia* media = CG_GetSoundMedia();
    if (media) {
      // Beam aliases are stored as left and right pairs per zone: zone 1 uses entries 2 and 3.
      // Without media both stay null and nothing plays.
      left = media->whizbyBeam[zone * 2];
      right = media->whizbyBeam[zone * 2 + 1];
    }
  } else {
    // A band the sound sets left without variants plays nothing.
    if (band->count <= 0 || i < 0 || i >= band->count) return;
    left = band->left[i];
    right = band->right[i];
  }
  const PlayerState* ps = predicted(lc);
  int32_t entity = shooter;
  // While the predicted player is linked to an entity in 1..3997, a shooter outside that range is
  // replaced by the player's own client number as the sound's entity.
  if (ps && ps->linkedEntityNum >= 1 && ps->linkedEntityNum <= 3997 && !(shooter >= 1 && shooter <= 3997))
    entity = ps->clientNum;
  if (left) CG_PlaySoundAliasByName(lc, entity, first, left);
  if (right) CG_PlaySoundAliasByName(lc, entity, second, right);
}

void CG_ClearViewModelNotes() {
  // Zero is also what CG_GetMeleeMarker returns for no marker, so pending melee reactions are
  // dropped.
  std::memset(g_meleeMarkers, 0, sizeof(g_meleeMarkers));
}
