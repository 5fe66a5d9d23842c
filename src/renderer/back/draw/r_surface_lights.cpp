// Surface light constants.
#include "renderer/back/draw/r_surface_lights.h"

#include <cmath>
#include <cstring>

#include "renderer/back/draw/r_technique_select.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"

namespace {

// Sampler byte given with each built-in image that replaces an attenuation or cucoloris texture.
constexpr uint8_t BUILTIN_SAMPLER = 1;
// Cucoloris animation time wraps twice a day of seconds, as the game time.
constexpr double CUCOLORIS_WRAP_SECONDS = 43200.0;
// Stride of the slot form: the diffuse constant of slot 2 is CONST_SRC_CODE_LIGHT_DIFFUSE + 18.
// The array form steps by one per slot instead, see arrayConst.
constexpr uint32_t SLOT_GROUP = 9;  // constants per light slot
// Mask that lets the two scaling bits be compared and replaced without touching the other source
// flags.
constexpr uint32_t SCALE_FLAGS = R_SOURCE_FLAG_LIGHT_SCALE_A | R_SOURCE_FLAG_LIGHT_SCALE_B;

// Texture ids of one kind lie two apart per slot, so slot 3 is the base plus 6.
uint32_t attenuationTexture(uint32_t slot) { return TEXTURE_SRC_CODE_LIGHT_ATTENUATION + 2 * slot; }
uint32_t cucolorisTexture(uint32_t slot) { return TEXTURE_SRC_CODE_LIGHT_CUCOLORIS + 2 * slot; }
// Array constants keep one kind together: the entries of slots 0 to 3 are adjacent ids.
uint32_t arrayConst(uint32_t first, uint32_t slot) { return first + slot; }

void setVec(GfxSourceState* s, uint32_t id, const float* xyz, float w) { R_SetCodeConstant(s, id, xyz[0], xyz[1], xyz[2], w); }
// Only the colour is multiplied by k; w is written as given.
void setScaled(GfxSourceState* s, uint32_t id, const float* c, float k, float w) {
  R_SetCodeConstant(s, id, c[0] * k, c[1] * k, c[2] * k, w);
}
void zero(GfxSourceState* s, uint32_t id) { R_SetCodeConstant(s, id, 0.0f, 0.0f, 0.0f, 0.0f); }

// Reads the scaling bits from the source flags, so R_SetSurfaceLights must store the new flags
// before it calls oneLight or multiLight. The scalings multiply: a frame diffuse scale of 2 with A
// at 0.5 and B at 0.5 gives 0.5. Without frame data both intensities start at 1.
void intensity(const GfxSourceState* s, const GfxLightingView* view, float* d, float* sp) {
  *d = view->frame ? view->frame->diffuseScale : 1.0f;
  *sp = view->frame ? view->frame->specularScale : 1.0f;
  if (s->flags & R_SOURCE_FLAG_LIGHT_SCALE_A) *d *= view->scaleA[0], *sp *= view->scaleA[1];
  if (s->flags & R_SOURCE_FLAG_LIGHT_SCALE_B) *d *= view->scaleB[0], *sp *= view->scaleB[1];
}

// Null when there is no frame, no light array or the id is past the count; callers must test the
// result before they use it.
const GfxPrimaryLight* lightRecord(const GfxLightingView* view, uint16_t light) {
  const GfxFrameLights* f = view->frame;
  return f && f->lights && light < f->lightCount ? &f->lights[light] : nullptr;
}

// Null means the light draws unshadowed, even if its bit is in the shadow-casting set. The sign is
// tested before the cast because R_NO_SPOT_SHADOW is -1.
const GfxSpotShadow* spotShadowOf(const GfxLightingView* view, const GfxPrimaryLight* l) {
  const GfxFrameLights* f = view->frame;
  if (!f || !f->spotShadows || l->spotShadowIndex < 0 || uint32_t(l->spotShadowIndex) >= f->spotShadowCount)
    return nullptr;
  return &f->spotShadows[l->spotShadowIndex];
}

// Loads a shadow lookup matrix into its slot unless the slot holds it.
void loadShadowLookup(GfxSourceState* s, const float* matrix, uint32_t slot) {
  // The comparison is bytewise, so values that differ only in form, such as 0 and -0, cost a
  // reload but never keep a wrong matrix.
  if (std::memcmp(s->shadowLookupInput[slot], matrix, sizeof(Mat44)) == 0) return;
  R_SetShadowLookupMatrix(s, matrix, slot);
}

// Writes the light's row in the falloff table as fractions of the table size. With a table of
// 1024, an attenuation image 64 wide and position 128, x is 0.0625 and z is 0.125. A missing world
// or a size of zero divides by 1, and a light without a definition gets zeros.
void setFalloff(GfxSourceState* s, uint32_t id, const GfxPrimaryLight* l, const GfxLightingView* view) {
  const float n = view->world && view->world->falloffTableSize > 0.0f ? view->world->falloffTableSize : 1.0f;
  const GfxLightDef* def = l->def;
  const float width = def && def->attenuation ? float(def->attenuation->width) : 0.0f;
  R_SetCodeConstant(s, id, width / n, 0.0f, def ? float(def->falloffPosition) / n : 0.0f, 0.0f);
}

// A true result implies that view->frame is not null; the callers rely on this when they read the
// sun matrix or a spot shadow.
bool shadowed(const GfxLightingView* view, uint16_t light) {
  return view->shadowsOn && view->frame && R_LightCastsShadow(view->frame, light);
}

// Values shared by the slot and the array form of a local light.
struct LocalValues {
  // Each array of four is uploaded as one constant.
  float position[4], physicalSize[4], fadeOffset[4], spotDir[4], diffuse[4], specular[4], spotFactors[4], anim[4];
  // The two flags tell the callers whether anim and spotFactors were computed; otherwise those
  // arrays are zero.
  bool animated, writeSpotFactors;
};

// Computes without writing any state, so that the slot form and the array form get the same
// numbers and differ only in the ids they write and in how they treat the values that do not
// apply.
LocalValues localValues(const GfxSourceState* s, const GfxPrimaryLight* l, const GfxLightingView* view, float d,
                        float sp, bool unshadowed, uint32_t filter, float bias, uint32_t samples) {
  // The zero fill matters: fadeOffset z and w are never assigned, and spotFactors and anim only
  // under a condition.
  LocalValues v{};
  // The position is relative to the eye: a light at x 110 seen from x 100 gives 10.
  for (int i = 0; i < 3; ++i) v.position[i] = l->origin[i] - s->eyeOrigin[i];
  // w holds the reciprocal radius, 0.005 for a radius of 200; a zero radius gives 0 instead of a
  // division by zero.
  v.position[3] = l->radius != 0.0f ? 1.0f / l->radius : 0.0f;
  // The source's element 0 moves to w and the other three shift down: (a, b, c, d) becomes (b, c,
  // d, a).
  v.physicalSize[0] = l->physicalSize[1], v.physicalSize[1] = l->physicalSize[2];
  v.physicalSize[2] = l->physicalSize[3], v.physicalSize[3] = l->physicalSize[0];
  v.fadeOffset[0] = l->fadeOffset[0], v.fadeOffset[1] = l->fadeOffset[1];
  for (int i = 0; i < 3; ++i) {
    v.spotDir[i] = l->dir[i];
    v.diffuse[i] = l->color[i] * d;
    v.specular[i] = l->color[i] * sp;
  }
  // Sample count and bias share one float: 4 samples with a bias of 0.25 give 4.25, and the
  // callers' values for an unshadowed light give 1.
  v.spotDir[3] = float(samples) + bias;
  v.diffuse[3] = l->diffuseW, v.specular[3] = l->specularW;
  // A shadowed omni light needs these too, because w carries its shadow filter.
  v.writeSpotFactors = l->type == R_LIGHT_SPOT || !unshadowed;
  if (v.writeSpotFactors) {
    // A degenerate cone (inner equal to outer) would divide by zero.
    const float range = l->cosInner - l->cosOuter;
    // x and y are the scale and offset of a linear ramp over the cone. With cosInner 0.9 and
    // cosOuter 0.8 they are 10 and -8, so cosine * 10 - 8 is 0 at the outer edge and 1 at the
    // inner one.
    const float inv = range != 0.0f ? 1.0f / range : 0.0f;
    v.spotFactors[0] = inv, v.spotFactors[1] = -l->cosOuter * inv;
    v.spotFactors[2] = float(l->exponent), v.spotFactors[3] = float(filter);
  }
  // The cucoloris is tied to the shadow: an unshadowed light gets none, even when its definition
  // names an image.
  v.animated = l->def && l->def->cucoloris && !unshadowed;
  if (v.animated) {
    // Time counts from the surface's own offset. At 43210 seconds with offset 0, t is 10; fmod
    // keeps the sign, so t is negative when the offset lies ahead of the view time.
    const float t = float(std::fmod(double(view->time) - double(s->surfaceTimeOffset), CUCOLORIS_WRAP_SECONDS));
    const float angle = t * l->cucRotationSpeed + l->cucRotationStart;
    // x and y are the rotation as cosine and sine, z and w the scroll position about the centre
    // 0.5. At t = 0 with no start angle or offsets the result is (1, 0, 0.5, 0.5).
    v.anim[0] = std::cos(angle), v.anim[1] = std::sin(angle);
    v.anim[2] = t * l->cucScroll[0] + 0.5f + l->cucOffset[0];
    v.anim[3] = t * l->cucScroll[1] + 0.5f + l->cucOffset[1];
  }
  return v;
}

void setAttenuation(GfxSourceState* s, uint32_t slot, const GfxPrimaryLight* l) {
  if (l->def) R_SetCodeImageTexture(s, attenuationTexture(slot), l->def->attenuation, l->def->attenuationSampler);
}

GfxImage* builtin(RBuiltinImage slot) { return R_GetBuiltinImage(slot); }

void setSlotShadowMap(GfxSourceState* s, uint32_t slot, GfxImage* image) {
  R_SetCodeImageTexture(s, TEXTURE_SRC_CODE_SHADOWMAP_SPOT + slot, image,
                        R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_SHADOWMAP_SPOT + slot));
}

void bumpShadowGroup(GfxSourceState* s, uint32_t slot) { R_RaiseMatrixVersion(s, R_MATRIX_GROUP_SHADOW_LOOKUP + slot); }

// Unused entries become 0, which is also a possible light id. An id match therefore proves nothing
// without the old light count, which both oneLight and multiLight check.
void copyIds(GfxSourceState* s, const GfxLightSetRecord& set) {
  for (uint32_t i = 0; i < R_MAX_SURFACE_LIGHTS; ++i) s->lightIds[i] = i < set.count ? set.lights[i] : 0;
}

// Gives a slot beyond the set's count neutral contents: zero constants, black attenuation, white
// cucoloris and the default depth image, so no earlier light remains in the arrays.
void clearArraySlot(GfxSourceState* s, uint32_t slot) {
  for (uint32_t first : {CONST_SRC_CODE_LIGHT_POSITION_DB_ARRAY_0, CONST_SRC_CODE_LIGHT_DIFFUSE_DB_ARRAY_0,
                         CONST_SRC_CODE_LIGHT_PHYSICALSIZE_DB_ARRAY_0, CONST_SRC_CODE_LIGHT_FADEOFFSET_DB_ARRAY_0,
                         CONST_SRC_CODE_LIGHT_SPECULAR_DB_ARRAY_0, CONST_SRC_CODE_LIGHT_SPOTDIR_DB_ARRAY_0,
                         CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_0, CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM_DB_ARRAY_0,
                         CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT_DB_ARRAY_0})
    zero(s, arrayConst(first, slot));
  R_SetCodeImageTexture(s, attenuationTexture(slot), builtin(R_BUILTIN_BLACK), BUILTIN_SAMPLER);
  R_SetCodeImageTexture(s, cucolorisTexture(slot), builtin(R_BUILTIN_WHITE), BUILTIN_SAMPLER);
  setSlotShadowMap(s, slot, builtin(R_BUILTIN_DEFAULT_DEPTH));
  bumpShadowGroup(s, slot);
  zero(s, arrayConst(CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM_ARRAY_0, slot));
  zero(s, arrayConst(CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST_ARRAY_0, slot));
}

// Draws one light through the slot constants. A local light's shadow data must be found first,
// since it decides the filter, bias and sample count passed on.
void oneLight(GfxSourceState* s, const GfxLightSetRecord& set, const GfxLightingView* view, uint32_t oldCount) {
  const uint16_t id = set.lights[0];
  const GfxPrimaryLight* l = lightRecord(view, id);
  if (!l) return;
  float d, sp;
  intensity(s, view, &d, &sp);
  // Only a single light drawn before holds slot 0's constants (after no
  // light at all the slot's id is merely zero).
  if (s->lightIds[0] == id && oldCount == 1) {
    setScaled(s, CONST_SRC_CODE_LIGHT_DIFFUSE, l->color, d, l->diffuseW);
    setScaled(s, CONST_SRC_CODE_LIGHT_SPECULAR, l->color, sp, l->specularW);
    copyIds(s, set);
    return;
  }
  const bool isShadowed = shadowed(view, id);
  if (l->type == R_LIGHT_DIRECTIONAL) {
    // Directional lights take the frame's sun matrix; spotShadowOf is used for local lights only.
    if (isShadowed) loadShadowLookup(s, view->frame->sunShadowLookup, 0);
    R_SetDirectionalLightConstants(s, 0, l, d, sp);
  } else {
    setFalloff(s, CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT, l, view);
    // From here on the spot shadow record decides, not the shadow-casting bit alone.
    const GfxSpotShadow* shadow = isShadowed ? spotShadowOf(view, l) : nullptr;
    const bool unshadowed = !shadow;
    if (shadow) {
      loadShadowLookup(s, shadow->lookupMatrix, 0);
      setSlotShadowMap(s, 0, shadow->shadowMap);
      R_SetCodeConstant(s, CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM, shadow->zTransform[0], shadow->zTransform[1], 0, 0);
      R_SetCodeConstantVec(s, CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST, shadow->pixelAdjust);
    }
    // Without a shadow the neutral values are filter 0, bias 0 and one sample.
    R_SetLocalLightConstants(s, 0, l, view, d, sp, unshadowed, shadow ? shadow->filter : 0, shadow ? shadow->bias : 0.0f,
                             shadow ? shadow->samples : 1);
  }
  copyIds(s, set);
}

// Fills the array constants for two to four lights. oldIds is the caller's copy of the ids from
// before this change and is compared slot by slot.
void multiLight(GfxSourceState* s, const GfxLightSetRecord& set, const GfxLightingView* view, bool oldMulti,
                bool scalingsSame, const uint16_t* oldIds) {
  float d, sp;
  intensity(s, view, &d, &sp);
  // Zeroed so that unused slots, and ids without a record, report type 0.
  float types[4] = {}, shadowTypes[4] = {};
  for (uint32_t i = 0; i < set.count; ++i) {
    const uint16_t id = set.lights[i];
    const GfxPrimaryLight* l = lightRecord(view, id);
    if (!l) continue;
    const bool isShadowed = shadowed(view, id);
    // The type entries are filled before the skip below, because both vectors are uploaded whole
    // after the loop. A shadowed directional, an unshadowed spot and a shadowed omni light give
    // types (1, 2, 3, 0) and shadow types (1, 0, 2, 0).
    types[i] = float(l->type);
    shadowTypes[i] = isShadowed ? (l->type == R_LIGHT_DIRECTIONAL ? 1.0f : 2.0f) : 0.0f;
    // Going from lights {5, 9} to {5, 12} rewrites slot 1 only; going to {9, 5} rewrites both, as
    // the position counts. After a single light nothing may be skipped, since that light used the
    // slot constants and not the arrays.
    if (oldIds[i] == id && oldMulti && scalingsSame) continue;
    if (l->type == R_LIGHT_DIRECTIONAL) {
      // The position constant carries the direction here, with w 0 where a local light has its
      // reciprocal radius.
      setVec(s, arrayConst(CONST_SRC_CODE_LIGHT_POSITION_DB_ARRAY_0, i), l->dir, 0.0f);
      setScaled(s, arrayConst(CONST_SRC_CODE_LIGHT_DIFFUSE_DB_ARRAY_0, i), l->color, d, 1.0f);
      setScaled(s, arrayConst(CONST_SRC_CODE_LIGHT_SPECULAR_DB_ARRAY_0, i), l->color, sp, 1.0f);
      // A local light may have held this slot before, so the constants a directional light does
      // not use are cleared.
      for (uint32_t first : {CONST_SRC_CODE_LIGHT_PHYSICALSIZE_DB_ARRAY_0, CONST_SRC_CODE_LIGHT_FADEOFFSET_DB_ARRAY_0,
                             CONST_SRC_CODE_LIGHT_SPOTDIR_DB_ARRAY_0, CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_0,
                             CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM_DB_ARRAY_0,
                             CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT_DB_ARRAY_0})
        zero(s, arrayConst(first, i));
      R_SetCodeImageTexture(s, attenuationTexture(i), builtin(R_BUILTIN_BLACK), BUILTIN_SAMPLER);
      setSlotShadowMap(s, i, builtin(R_BUILTIN_DEFAULT_DEPTH));
      continue;
    }
    setFalloff(s, arrayConst(CONST_SRC_CODE_LIGHT_FALLOFF_PLACEMENT_DB_ARRAY_0, i), l, view);
    const GfxSpotShadow* shadow = isShadowed ? spotShadowOf(view, l) : nullptr;
    if (shadow) {
      loadShadowLookup(s, shadow->lookupMatrix, i);
      setSlotShadowMap(s, i, shadow->shadowMap);
      R_SetCodeConstant(s, arrayConst(CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM_ARRAY_0, i), shadow->zTransform[0],
                        shadow->zTransform[1], 0, 0);
      R_SetCodeConstantVec(s, arrayConst(CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST_ARRAY_0, i), shadow->pixelAdjust);
    } else {
      // The slot may still hold the shadow map and adjustments of an earlier light, so an
      // unshadowed light has to reset them.
      setSlotShadowMap(s, i, builtin(R_BUILTIN_DEFAULT_DEPTH));
      zero(s, arrayConst(CONST_SRC_CODE_SPOT_SHADOWMAP_ZTRANSFORM_ARRAY_0, i));
      zero(s, arrayConst(CONST_SRC_CODE_SPOT_SHADOWMAP_PIXEL_ADJUST_ARRAY_0, i));
      bumpShadowGroup(s, i);
    }
    R_SetLocalLightArrayConstants(s, i, l, view, d, sp, !shadow, shadow ? shadow->filter : 0,
                                  shadow ? shadow->bias : 0.0f, shadow ? shadow->samples : 1);
  }
  // With two lights this clears slots 2 and 3.
  for (uint32_t i = set.count; i < R_MAX_SURFACE_LIGHTS; ++i) clearArraySlot(s, i);
  R_SetCodeConstantVec(s, CONST_SRC_CODE_LIGHT_DYN_TYPES, types);
  R_SetCodeConstantVec(s, CONST_SRC_CODE_LIGHT_DYN_SHADOW_TYPES, shadowTypes);
  R_SetCodeConstant(s, CONST_SRC_CODE_LIGHT_DYN_COUNT, float(set.count), 0.0f, 0.0f, 0.0f);
  copyIds(s, set);
}

}  // namespace

// Light 70 is bit 6 of word 2. The limit test keeps the word index inside the array, and a null
// frame casts no shadows.
bool R_LightCastsShadow(const GfxFrameLights* frame, uint32_t light) {
  return frame && light < R_PRIMARY_LIGHT_ID_LIMIT && (frame->shadowCasting[light / 32] >> (light % 32)) & 1;
}

// Decodes the set, records it as current, then writes only what changed. The old set, count, flags
// and ids have to be read before the new ones are stored, since the skip decisions compare the
// two.
void R_SetSurfaceLights(GfxSourceState* s, uint32_t lightSet, bool scalingA, bool scalingB,
                        const GfxLightingView* view) {
  if (!s || !view || lightSet == 0) return;
  // A view that names no world decodes against the loaded world's lighting
  // the source state was given.
  GfxLightingView withWorld;
  if (!view->world && s->worldLighting) {
    // The caller's view is const, so the world is filled into a copy. The copy is declared outside
    // this block because view points to it for the rest of the call.
    withWorld = *view;
    withWorld.world = s->worldLighting;
    view = &withWorld;
  }
  GfxLightSetRecord set;
  // Ids below 32768 use the static bits alone. An id such as 0x8005 also has a dynamic-light bit
  // set, above static set 5, and takes the other decoder.
  if (lightSet < R_LIGHT_SET_BANK_SIZE) {
    R_DecodeLightSet(&set, lightSet, view);
  } else {
    // More than four lights: the first four draw.
    R_DecodeLightSetForDraw(view, lightSet, &set);
    // Leaves before any state is stored, so the previous lights stay current.
    if (set.count == 0) return;
  }
  const uint32_t oldSet = s->currentLightSet;
  const uint32_t oldCount = s->lightCount;
  const bool oldMulti = oldCount >= 2;
  const uint8_t oldScale = s->flags & SCALE_FLAGS;
  uint16_t oldIds[R_MAX_SURFACE_LIGHTS];
  std::memcpy(oldIds, s->lightIds, sizeof(oldIds));
  const uint8_t newScale =
      uint8_t((scalingA ? R_SOURCE_FLAG_LIGHT_SCALE_A : 0) | (scalingB ? R_SOURCE_FLAG_LIGHT_SCALE_B : 0));
  s->currentLightSet = lightSet;
  // Both scaling bits are replaced, so passing false switches a scaling off. This must precede the
  // light writers, as intensity reads the flags.
  s->flags = uint8_t((s->flags & ~SCALE_FLAGS) | newScale);
  s->lightCount = set.count;
  const bool scalingsSame = oldScale == newScale;
  // A change of scaling alone must go on, because the intensities are multiplied into the stored
  // colours.
  if (oldSet == lightSet && scalingsSame) return;
  if (set.count >= 2) {
    multiLight(s, set, view, oldMulti, scalingsSame, oldIds);
    return;
  }
  if (set.count == 0) {
    // The constants stay as they are. The stored count of 0 keeps them from being reused: the next
    // single light needs an old count of 1 and the next multiple set at least 2.
    std::memset(s->lightIds, 0, sizeof(s->lightIds));
    return;
  }
  oneLight(s, set, view, oldCount);
}

// Writes three constants of the slot's group, with the direction in the position constant; the
// rest of the group is not touched.
void R_SetDirectionalLightConstants(GfxSourceState* s, uint32_t slot, const GfxPrimaryLight* l, float d, float sp) {
  if (slot >= R_MAX_SURFACE_LIGHTS) return;
  setVec(s, SLOT_GROUP * slot + CONST_SRC_CODE_LIGHT_POSITION, l->dir, 0.0f);
  setScaled(s, SLOT_GROUP * slot + CONST_SRC_CODE_LIGHT_DIFFUSE, l->color, d, 1.0f);
  setScaled(s, SLOT_GROUP * slot + CONST_SRC_CODE_LIGHT_SPECULAR, l->color, sp, 1.0f);
}

// Slot form of a local light. Falloff placement and shadow constants are not written here;
// oneLight sets them before the call.
void R_SetLocalLightConstants(GfxSourceState* s, uint32_t slot, const GfxPrimaryLight* l, const GfxLightingView* view,
                              float d, float sp, bool unshadowed, uint32_t filter, float bias, uint32_t samples) {
  if (slot >= R_MAX_SURFACE_LIGHTS) return;
  const uint32_t g = SLOT_GROUP * slot;
  setAttenuation(s, slot, l);
  const LocalValues v = localValues(s, l, view, d, sp, unshadowed, filter, bias, samples);
  // An animated light has a definition, since localValues tests it, so l->def may be read here.
  if (v.animated) {
    R_SetCodeConstantVec(s, g + CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM, v.anim);
    R_SetCodeImageTexture(s, cucolorisTexture(slot), l->def->cucoloris, l->def->cucolorisSampler);
  }
  R_SetCodeConstantVec(s, g + CONST_SRC_CODE_LIGHT_POSITION, v.position);
  R_SetCodeConstantVec(s, g + CONST_SRC_CODE_LIGHT_PHYSICALSIZE, v.physicalSize);
  R_SetCodeConstantVec(s, g + CONST_SRC_CODE_LIGHT_FADEOFFSET, v.fadeOffset);
  R_SetCodeConstantVec(s, g + CONST_SRC_CODE_LIGHT_SPOTDIR, v.spotDir);
  R_SetCodeConstantVec(s, g + CONST_SRC_CODE_LIGHT_DIFFUSE, v.diffuse);
  R_SetCodeConstantVec(s, g + CONST_SRC_CODE_LIGHT_SPECULAR, v.specular);
  // For an unshadowed omni light the constant keeps its old value here, whereas the array form
  // clears it.
  if (v.writeSpotFactors) R_SetCodeConstantVec(s, g + CONST_SRC_CODE_LIGHT_SPOTFACTORS, v.spotFactors);
}

// Array form of a local light. Unlike the slot form it also writes neutral values for a missing
// cucoloris or cone, so the slot keeps neither from the light before.
void R_SetLocalLightArrayConstants(GfxSourceState* s, uint32_t slot, const GfxPrimaryLight* l,
                                   const GfxLightingView* view, float d, float sp, bool unshadowed, uint32_t filter,
                                   float bias, uint32_t samples) {
  if (slot >= R_MAX_SURFACE_LIGHTS) return;
  setAttenuation(s, slot, l);
  const LocalValues v = localValues(s, l, view, d, sp, unshadowed, filter, bias, samples);
  if (v.animated) {
    R_SetCodeConstantVec(s, arrayConst(CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM_DB_ARRAY_0, slot), v.anim);
    R_SetCodeImageTexture(s, cucolorisTexture(slot), l->def->cucoloris, l->def->cucolorisSampler);
  } else {
    zero(s, arrayConst(CONST_SRC_CODE_LIGHT_CUCOLORIS_ANIM_DB_ARRAY_0, slot));
    // White is the neutral cucoloris image, the same one clearArraySlot sets.
    R_SetCodeImageTexture(s, cucolorisTexture(slot), builtin(R_BUILTIN_WHITE), BUILTIN_SAMPLER);
  }
  R_SetCodeConstantVec(s, arrayConst(CONST_SRC_CODE_LIGHT_POSITION_DB_ARRAY_0, slot), v.position);
  R_SetCodeConstantVec(s, arrayConst(CONST_SRC_CODE_LIGHT_PHYSICALSIZE_DB_ARRAY_0, slot), v.physicalSize);
  R_SetCodeConstantVec(s, arrayConst(CONST_SRC_CODE_LIGHT_FADEOFFSET_DB_ARRAY_0, slot), v.fadeOffset);
  R_SetCodeConstantVec(s, arrayConst(CONST_SRC_CODE_LIGHT_SPOTDIR_DB_ARRAY_0, slot), v.spotDir);
  R_SetCodeConstantVec(s, arrayConst(CONST_SRC_CODE_LIGHT_DIFFUSE_DB_ARRAY_0, slot), v.diffuse);
  R_SetCodeConstantVec(s, arrayConst(CONST_SRC_CODE_LIGHT_SPECULAR_DB_ARRAY_0, slot), v.specular);
  // An unshadowed omni light has no cone: its factors are cleared.
  static constexpr float NONE[4] = {0, 0, 0, 0};
  R_SetCodeConstantVec(s, arrayConst(CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_0, slot),
                       v.writeSpotFactors ? v.spotFactors : NONE);
}

void R_SrgbToLinear(float* rgb) {
  for (int i = 0; i < 3; ++i) {
    const float c = rgb[i];
    // The factors are 1/12.92 and 1/1.055. An input of 0.02 takes the linear part and gives about
    // 0.00155; 0.5 takes the power part and gives about 0.214. Negative values stay on the linear
    // part and never reach pow.
    rgb[i] = c <= 0.03928f ? c * 0.07739938f : std::pow((c + 0.055f) * 0.94786733f, 2.4f);
  }
}
