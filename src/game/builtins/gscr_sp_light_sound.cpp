// Single-player methods of primary lights and sound entities: a light's
// radius, cone, percent and shadow state kept within the limits of its map
// definition, looping sounds, stopping the sounds of one DSP bus, the two
// aliases of a sound-blend entity and the pending sound notify. Each failed
// check is a script error without text; the method then stores nothing.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bgame/bg_events.h"
#include "game/builtins/gscr_shared.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_events.h"
#include "game/g_public.h"
#include "game/g_snapshot.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "sound/snd_public.h"

namespace {

// Turns a full cone angle in degrees into half that angle in radians: 120 degrees become 1.0472,
// whose cosine is 0.5.
constexpr double DEG_TO_HALF_RAD = 3.14159265358979323846 / 180.0 * 0.5;
// The cone setter's slack on its angle limits and between the two cosines.
constexpr float FOV_SLACK = 0.001f;
// These bounds are 1 and 120 degrees widened by FOV_SLACK, so an angle that arrives slightly off a
// limit through float rounding still passes.
constexpr float FOV_MAX_DEGREES = 120.001f;
constexpr float FOV_MIN_DEGREES = 0.999f;

// One row of the table that the shadow getter and setter both search, so a row added there is
// accepted and reported without a change to either.
struct ShadowStateName {
  const char* name;
  int32_t state;
};
// Read back by state number; set by name.
constexpr ShadowStateName SHADOW_STATES[] = {{"normal", 0}, {"force_off", 1}, {"force_on", 2}};

// Null means the method must return at once. The error is raised here only for references of class
// 0; for another class a null comes back without one from this function.
GameEntity* selfEnt(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent && Scr_EntRefClass(self) == 0) Scr_Error();
  return ent;
}

// Adds the type check to selfEnt. The script methods for lights start here, so they touch the
// light fields of an ET_PRIMARY_LIGHT entity only.
GameEntity* selfLight(ScrEntRef self) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return nullptr;
  if (ent->eType != ET_PRIMARY_LIGHT) {
    Scr_Error();
    return nullptr;
  }
  return ent;
}

// The client game reads the light's shape from the entity state.
void publishLightShape(GameEntity* ent) {
  // Copies the raw float bits, whatever the element type or alignment of typeData. Code that
  // changes the radius or either cosine has to call this afterwards, or the entity state keeps the
  // old shape. Percent and shadow state are not part of the copy.
  std::memcpy(ent->s.typeData + LIGHT_STATE_RADIUS, &ent->lightRadius, sizeof(float));
  std::memcpy(ent->s.typeData + LIGHT_STATE_COS_OUTER, &ent->lightCosHalfFovOuter, sizeof(float));
  std::memcpy(ent->s.typeData + LIGHT_STATE_COS_INNER, &ent->lightCosHalfFovInner, sizeof(float));
}

// A wider cone has a smaller cosine: 0 degrees give 1, 60 give 0.866 and 120 give 0.5. Comparisons
// between cosines therefore run opposite to comparisons between angles.
float halfCos(float degrees) { return static_cast<float>(std::cos(static_cast<double>(degrees) * DEG_TO_HALF_RAD)); }

// A full cone angle in radians from the cosine of its half angle.
float fullAngle(float cosHalf) {
  // A stored inner cosine can lie above 1: an outer cone of 1 degree has 0.99996, and the slack
  // makes it 1.00096. acos would return NaN for that; clamped, it reads as 0 radians.
  const float c = cosHalf > 1.0f ? 1.0f : (cosHalf < -1.0f ? -1.0f : cosHalf);
  return 2.0f * std::acos(c);
}

}  // namespace

// Fills both the definition's limits and the current values. The setters measure requests against
// the lightDef fields, so this has to run before them.
void GScr_InitPrimaryLight(GameEntity* ent, float maxRadius, float outerDegrees, float innerDegrees) {
  // A NaN, infinite or too small radius becomes the minimum, which keeps the range accepted by
  // GScr_SetLightRadius from being empty.
  if (!std::isfinite(maxRadius) || maxRadius < LIGHT_MIN_RADIUS) maxRadius = LIGHT_MIN_RADIUS;
  ent->lightDefMaxRadius = maxRadius;
  // A non-finite angle falls back to cosine 1, a cone of zero width, so no NaN reaches the later
  // comparisons.
  ent->lightDefCosHalfFovOuter = std::isfinite(outerDegrees) ? halfCos(outerDegrees) : 1.0f;
  ent->lightDefCosHalfFovInner = std::isfinite(innerDegrees) ? halfCos(innerDegrees) : 1.0f;
  ent->lightRadius = maxRadius;
  ent->lightCosHalfFovOuter = ent->lightDefCosHalfFovOuter;
  ent->lightCosHalfFovInner = ent->lightDefCosHalfFovInner;
  ent->lightPercent = 100;
  ent->lightShadowState = 0;
  publishLightShape(ent);
}

// ---- primary lights ----------------------------------------------------------

void GScr_GetLightRadius(ScrEntRef self, uint32_t) {
  if (const GameEntity* ent = selfLight(self)) Scr_AddFloat(ent->lightRadius);
}

void GScr_SetLightRadius(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfLight(self);
  if (!ent) return;
  const float radius = Scr_GetFloat(0);
  const float maximum = ent->lightDefMaxRadius;
  // Written as a negated >= so that NaN, for which every ordered comparison is false, is rejected
  // too.
  if (!(radius >= LIGHT_MIN_RADIUS) || radius > maximum + LIGHT_RADIUS_SLACK) {
    Scr_Error();
    return;
  }
  // A radius inside the slack above the maximum passes the check but is stored as the maximum
  // itself.
  ent->lightRadius = radius > maximum ? maximum : radius;
  publishLightShape(ent);
}

void GScr_GetLightFovInner(ScrEntRef self, uint32_t) {
  // The result is in radians, while GScr_SetLightFovRange takes degrees: a stored cosine of 0.5
  // reads as 2.094, not 120.
  if (const GameEntity* ent = selfLight(self)) Scr_AddFloat(fullAngle(ent->lightCosHalfFovInner));
}

void GScr_GetLightFovOuter(ScrEntRef self, uint32_t) {
  if (const GameEntity* ent = selfLight(self)) Scr_AddFloat(fullAngle(ent->lightCosHalfFovOuter));
}

// Takes the outer angle and an optional inner one, in degrees. Both cosines are worked out in
// locals and stored together at the end, so an error on the inner angle leaves the outer one
// unchanged too.
void GScr_SetLightFovRange(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfLight(self);
  if (!ent) return;
  const float outer = Scr_GetFloat(0);
  if (!(outer >= FOV_MIN_DEGREES && outer < FOV_MAX_DEGREES)) {
    Scr_Error();
    return;
  }
  const float c = halfCos(outer);
  const float defOuter = ent->lightDefCosHalfFovOuter;
  // The light may not open wider than its definition.
  if (c < defOuter - FOV_SLACK) {
    Scr_Error();
    return;
  }
  // Snaps a cone within the slack back to the definition. With a 90 degree definition (0.70711), a
  // request for 90.1 gives 0.70649, passes the check above and is stored as 0.70711.
  const float cosOuter = defOuter >= c ? defOuter : (c < 1.0f ? c : 1.0f);
  float cosInner;
  if (Scr_GetNumParam() < 2) {
    const float apart = cosOuter + FOV_SLACK;
    cosInner = ent->lightDefCosHalfFovInner < apart ? ent->lightDefCosHalfFovInner : apart;
  } else {
    const float inner = Scr_GetFloat(1);
    if (!(inner >= -FOV_SLACK && inner < outer + FOV_SLACK)) {
      Scr_Error();
      return;
    }
    const float ci = halfCos(inner);
    const float apart = cosOuter + FOV_SLACK;
    // Keeps the inner cosine at least FOV_SLACK above the outer one. With outer 60 and inner 60
    // both cosines are 0.86603 and the inner is stored as 0.86703; with inner 30 its own 0.96593
    // stands.
    cosInner = apart >= ci ? apart : (ci < 1.0f ? ci : 1.0f);
  }
  ent->lightCosHalfFovOuter = cosOuter;
  ent->lightCosHalfFovInner = cosInner;
  publishLightShape(ent);
}

void GScr_GetLightPercent(ScrEntRef self, uint32_t) {
  if (const GameEntity* ent = selfLight(self)) Scr_AddInt(ent->lightPercent);
}

void GScr_SetLightPercent(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfLight(self);
  if (!ent) return;
  const int32_t percent = Scr_GetInt(0);
  if (percent < 0 || percent > 100) {
    Scr_Error();
    return;
  }
  // The range check has to come before this narrowing: 300 would otherwise be stored as 44.
  ent->lightPercent = static_cast<uint8_t>(percent);
}

void GScr_GetLightShadowState(ScrEntRef self, uint32_t) {
  const GameEntity* ent = selfLight(self);
  if (!ent) return;
  for (const ShadowStateName& s : SHADOW_STATES) {
    if (s.state == ent->lightShadowState) {
      Scr_AddString(s.name);
      return;
    }
  }
  Scr_AddString("normal");
}

void GScr_SetLightShadowState(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfLight(self);
  if (!ent) return;
  const char* name = Scr_GetString(0);
  for (const ShadowStateName& s : SHADOW_STATES) {
    // The match is exact and case-sensitive; a name outside the table ends in the error below with
    // the old state kept.
    if (!std::strcmp(name, s.name)) {
      ent->lightShadowState = s.state;
      return;
    }
  }
  Scr_Error();
}

// ---- sounds ------------------------------------------------------------------

void GScr_PlayLoopSound(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  const char* name = Scr_GetString(0);
  SoundAliasDistances first{};
  const SoundAliasList* list = SND_FindAliasList(name);
  // The order matters: the distances are asked for only with a list at hand, and the flags are
  // read only once `first` has been filled. The first alias alone decides whether the list counts
  // as looping.
  if (!list || !SND_GetFirstAliasDistances(list, &first) || !(first.flags & SND_FLAG_LOOPING)) {
    Scr_Error();
    return;
  }
  // Clears bit 0 and keeps the other seven flags.
  ent->soundFlags &= static_cast<uint8_t>(~1u);
  ent->loopSound = G_SoundAliasIndex(name);
}

void GScr_StopSoundsOnBus(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  const int32_t bus = SND_GetDspBusIndex(Scr_GetString(0));
  if (bus < 0) {
    Scr_Error();
    return;
  }
  ent->soundFlags &= static_cast<uint8_t>(~1u);
  // The bus travels as its index plus one, so bus 0 is sent as 1 and a parameter of 0 does not
  // come from here.
  G_AddEvent(ent, EV_STOPSOUNDS, static_cast<uint32_t>(bus + 1));
}

void GScr_SetSoundBlend(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEnt(self);
  if (!ent) return;
  if (ent->eType != ET_SOUND_BLEND) {
    Scr_Error();
    return;
  }
  const char* first = Scr_GetString(0);
  const char* second = Scr_GetString(1);
  const float fraction = Scr_GetFloat(2);
  // Tested before either alias index is looked up, so a bad fraction, NaN included, leaves the old
  // blend whole.
  if (!(fraction >= 0.0f && fraction <= 1.0f)) {
    Scr_Error();
    return;
  }
  ent->soundBlendAliases[0] = G_SoundAliasIndex(first);
  ent->soundBlendAliases[1] = G_SoundAliasIndex(second);
  ent->soundBlendFraction = fraction;
  G_LinkEntity(ent);
}

void GScr_HasSoundNotify(ScrEntRef self, uint32_t) {
  // Pushes 1 or 0 for whether a notify is pending, not the notify itself.
  if (const GameEntity* ent = selfEnt(self)) Scr_AddInt(GScr_GetEntitySoundNotify(ent) != nullptr);
}
