// Effect definitions: lookup by name, seeds, the visual-state sampler and
// the lighting of drawn elements.
#include "effects/fx_defs.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <xmmintrin.h>

#include "core/hook_records.h"
#include "core/math/math_quat.h"
#include "effects/fx_renderer.h"
#include "effects/fx_system.h"

namespace {

// Holds a borrowed pointer: nothing here copies or frees the source, so it must outlive its use.
// The release store in FX_SetEffectDefSource pairs with the acquire loads, so a thread that sees
// the pointer also sees what was written to the source before it was set.
std::atomic<const FxEffectDefSource*> g_source{nullptr};

// The lambda loads g_source when it is called, so it answers the source installed at that moment
// and not the null of start-up.
const HookRecordRegistration FX_EFFECT_DEF_SOURCE_RECORD{
    "FxEffectDefSource", [] { return hookRecord(g_source.load(std::memory_order_acquire)); },
    HOOK_MEMBERS(FxEffectDefSource, HOOK_NEEDED(find), HOOK_NEEDED(enumerate))};

// The seeded random table: a fixed uniform sequence whose first values are
// fixed too, followed by a copy of its first 30 values so that a read at
// seed + slot (slot up to 30) walks one cycle.
constexpr std::array<float, FX_RANDOM_TABLE_SIZE> makeRandomTable() {
  std::array<float, FX_RANDOM_TABLE_SIZE> t{};
  t[0] = 0.23653272f;
  t[1] = 0.18567580f;
  t[2] = 0.0032198599f;
  t[3] = 0.47087914f;
  uint32_t state = 0x2545F491u;
  // A xorshift generator: its state never becomes zero from a nonzero start, so the sequence does
  // not die out. The top 24 bits fit a float exactly, and the largest result is 16777215/16777216,
  // so the values stay in [0, 1).
  for (int32_t i = 4; i < FX_RANDOM_SEED_LIMIT; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    t[i] = static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
  }
  // A seed of FX_RANDOM_SEED_LIMIT - 1 with slot 1 reads the first copied value, which equals
  // t[0], so readers need no modulo.
  for (int32_t k = 0; k < FX_RANDOM_TABLE_SIZE - FX_RANDOM_SEED_LIMIT; ++k) t[FX_RANDOM_SEED_LIMIT + k] = t[k];
  return t;
}
constexpr std::array<float, FX_RANDOM_TABLE_SIZE> FX_RANDOM_TABLE = makeRandomTable();

// Bit 0 of a material's byte 14: its colour fades with its alpha.
bool materialFadesColor(const FxElemDef* elemDef, const FxVisual* visual) {
  if (!visual) return false;
  // The listed types return before the visual is read as a material. A runner's visual, for one,
  // holds an effect pointer, and byte 14 behind that would mean something else.
  switch (elemDef->elemType) {
    case FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION:
    case FX_ELEM_TYPE_MODEL:
    case FX_ELEM_TYPE_OMNI_LIGHT:
    case FX_ELEM_TYPE_SPOT_LIGHT:
    case FX_ELEM_TYPE_SOUND:
    case FX_ELEM_TYPE_RUNNER:
    case FX_ELEM_TYPE_VECTOR_FIELD:
      return false;
    default:
      break;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(visual->material);
  return bytes && (bytes[14] & 1) != 0;
}

// The definitions a time-seed search has looked at: each is looked at once,
// so definitions that name each other in rings cost no more than their
// number.
struct SeedSearch {
  static constexpr int32_t CAPACITY = 1024;
  const FxEffectDef* seen[CAPACITY];
  int32_t count = 0;
  // Answers false both for a definition already seen and for a full list, and the caller takes
  // either as "nothing to find here". Only the first `count` entries of `seen` are ever set, so no
  // other entry may be read.
  bool visit(const FxEffectDef* def) {
    for (int32_t i = 0; i < count; ++i)
      if (seen[i] == def) return false;
    if (count == CAPACITY) return false;
    seen[count++] = def;
    return true;
  }
};

// Searches depth first with one SeedSearch shared by the whole recursion. A null link ends at the
// first test, so callers pass links on unchecked.
bool usesTimeSeed(const FxEffectDef* def, SeedSearch* search) {
  if (!def || !def->elemDefs || !search->visit(def)) return false;
  const int32_t count = FX_ElemDefCount(def);
  // The definition's own flags are tested before any link is followed, so a direct hit costs no
  // recursion.
  for (int32_t i = 0; i < count; ++i)
    if (def->elemDefs[i].flags & FX_ELEM_BLOCK_SIGHT) return true;
  for (int32_t i = 0; i < count; ++i) {
    const FxElemDef& e = def->elemDefs[i];
    // By index: the record is 4-byte aligned, so its pointer array is not
    // one an array reference may bind.
    for (int32_t k = 0; k < FX_LINKED_EFFECT_COUNT; ++k)
      if (usesTimeSeed(e.linkedEffects[k], search)) return true;
    if (e.elemType != FX_ELEM_TYPE_RUNNER) continue;
    // One visual is stored in the record itself, two or more in an array. A count of zero reaches
    // the second branch, where the loop does not run.
    if (e.visualCount == 1) {
      if (usesTimeSeed(e.visual.effect, search)) return true;
    } else if (e.visualArray) {
      for (int32_t v = 0; v < e.visualCount; ++v)
        if (usesTimeSeed(e.visualArray[v].effect, search)) return true;
    }
  }
  return false;
}

const FxElemVisStateSample* visSamples(const FxElemDef* elemDef) {
  return reinterpret_cast<const FxElemVisStateSample*>(elemDef->visSamples);
}

// Here b is an amplitude added to a, not the far end of a range: a = 10, b = 4 and r = 0.5 give
// 12. The colour blend in FX_SampleVisStateColor differs, running from a to b.
float baseAmp(float r, float a, float b) { return a + r * b; }

}  // namespace

// The answer is a list index, or -1 for a type that belongs to none of the three lists, so test it
// before indexing. Trails are excluded from the first range and end at -1.
int32_t FX_ElemListOfType(uint32_t elemType) {
  if (elemType <= FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION && elemType != FX_ELEM_TYPE_TRAIL) return 0;
  if (elemType == FX_ELEM_TYPE_SPARK_FOUNTAIN || elemType == FX_ELEM_TYPE_MODEL ||
      elemType == FX_ELEM_TYPE_OMNI_LIGHT || elemType == FX_ELEM_TYPE_SOUND ||
      elemType == FX_ELEM_TYPE_VECTOR_FIELD)
    return 1;
  if (elemType == FX_ELEM_TYPE_CLOUD || elemType == FX_ELEM_TYPE_SPARK_CLOUD) return 2;
  return -1;
}

void FX_SetEffectDefSource(const FxEffectDefSource* source) { g_source.store(source, std::memory_order_release); }

const FxEffectDefSource* FX_GetEffectDefSource() { return g_source.load(std::memory_order_acquire); }

const FxEffectDef* FX_Register(const char* name) {
  const FxEffectDefSource* source = g_source.load(std::memory_order_acquire);
  if (!source || !source->find) return nullptr;
  // A null name becomes the empty string, so `find` is never handed null.
  return source->find(name ? name : "");
}

int32_t FX_ElemDefCount(const FxEffectDef* def) {
  if (!def) return 0;
  // The counts come from the fast file, whose reader loaded as many
  // definitions as they sum to (none when the sum is not positive).
  const int64_t total = int64_t{def->elemDefCountLooping} + def->elemDefCountOneShot + def->elemDefCountEmission;
  if (total <= 0) return 0;
  return total > FX_MAX_ELEM_DEFS ? FX_MAX_ELEM_DEFS : static_cast<int32_t>(total);
}

bool FX_EffectDefUsesTimeSeed(const FxEffectDef* def) {
  SeedSearch search;
  return usesTimeSeed(def, &search);
}

// With a time seed the result depends on msecBegin alone and randomValue is ignored, so effects of
// such a definition that start at the same millisecond get the same seed. The definition's links
// are searched again on each call.
uint16_t FX_EffectSeed(const FxEffectDef* def, int32_t msecBegin, int32_t randomValue) {
  if (FX_EffectDefUsesTimeSeed(def)) {
    const uint32_t mixed = static_cast<uint32_t>(msecBegin) * 214013u + 2531011u;
    // The shift by 17 leaves 15 bits, 0 to 32767. Multiplying by the limit and dropping 15 bits
    // scales that to 0 .. limit - 1; 16384, for instance, lands at half the limit. The unsigned
    // arithmetic makes the wrap-around well defined.
    return static_cast<uint16_t>(((mixed >> 17) * static_cast<uint32_t>(FX_RANDOM_SEED_LIMIT)) >> 15);
  }
  const uint32_t r = static_cast<uint32_t>(randomValue) & 0x7FFFu;
  return static_cast<uint16_t>((r * static_cast<uint32_t>(FX_RANDOM_SEED_LIMIT)) >> 15);
}

// Constant initialisation fills the table before any dynamic initialiser runs, so start-up code in
// other units can read it.
constinit const std::array<float, FX_RANDOM_TABLE_SIZE> FX_RANDOM_VALUES = FX_RANDOM_TABLE;

// The result points into the definition and is valid only as long as the definition's arrays are.
// Null means there is no visual to draw.
const FxVisual* FX_GetElemVisual(const FxElemDef* elemDef, int32_t seed) {
  if (!elemDef || elemDef->visualCount == 0) return nullptr;
  const bool decal = elemDef->elemType == FX_ELEM_TYPE_DECAL;
  // A decal with a single visual still goes on, because its materials are in the markVisuals
  // array; its index below then comes out as 0.
  if (elemDef->visualCount == 1 && !decal) return &elemDef->visual;
  uint32_t bits;
  const float value = FX_RandomValue(seed, FX_RAND_VISUAL);
  std::memcpy(&bits, &value, sizeof(bits));
  // Picks by the low 16 bits of the float's bit pattern, not by its value. The product is below
  // count * 65536, so the index stays below the count: 4 visuals and bits 0xC000 give 196608 >> 16
  // = 3.
  const uint32_t index = (uint32_t{elemDef->visualCount} * (bits & 0xFFFFu)) >> 16;
  if (decal) {
    // A decal's visuals are 16-byte pairs of materials; the first of the
    // pair reads as a visual.
    const auto* base = reinterpret_cast<const uint8_t*>(elemDef->markVisuals);
    return base ? reinterpret_cast<const FxVisual*>(base + index * 16) : nullptr;
  }
  return elemDef->visualArray ? &elemDef->visualArray[index] : nullptr;
}

FxGraphBracket FX_BracketGraph(int32_t intervalCount, float normTime) {
  // A graph of one sample has no interval: both ends are sample 0.
  if (intervalCount <= 0) return {0, 0.0f};
  // Four intervals at time 0.6 give 2.4: index 2, fraction 0.4. At time 1 the index is held at 3
  // and the fraction becomes 1, which is exactly the last sample, so index + 1 never passes the
  // end. The fraction itself is not clamped: a time outside 0 to 1 extrapolates from the end
  // interval.
  const float scaled = static_cast<float>(intervalCount) * normTime;
  int32_t index = static_cast<int32_t>(std::floor(scaled));
  if (index > intervalCount - 1) index = intervalCount - 1;
  if (index < 0) index = 0;
  return {index, scaled - static_cast<float>(index)};
}

void FX_SetupVisStateSampler(const FxElemDef* elemDef, const FxEffect* effect, int32_t seed, float normTime,
                             FxVisStateSampler* sampler) {
  const FxGraphBracket bracket = FX_BracketGraph(elemDef->visStateIntervalCount, normTime);
  sampler->f = bracket.f;
  sampler->oneMinusF = 1.0f - bracket.f;
  sampler->elemDef = elemDef;
  sampler->effect = effect;
  const FxElemVisStateSample* samples = visSamples(elemDef);
  sampler->sample = samples ? samples + bracket.index : nullptr;
  // With no intervals both pointers name the same sample, so the samplers' blends need no special
  // case and nothing is read past it.
  sampler->next = samples ? samples + bracket.index + (elemDef->visStateIntervalCount > 0 ? 1 : 0) : nullptr;
  sampler->seed = seed;
  // The fades restart at 1 here, so set them after this call and before FX_SampleVisStateColor,
  // which multiplies them in.
  sampler->fade[0] = 1.0f;
  sampler->fade[1] = 1.0f;
}

void FX_SampleVisStateColor(const FxVisStateSampler* sampler, float duration, FxVisualState* state) {
  const FxElemDef* def = sampler->elemDef;
  state->visual = FX_GetElemVisual(def, sampler->seed);
  const FxElemVisStateSample* s0 = sampler->sample;
  const FxElemVisStateSample* s1 = sampler->next;
  // A definition without samples gives a fully transparent black, unrotated state; the visual
  // chosen above is kept.
  if (!s0 || !s1) {
    std::memset(state->color, 0, sizeof(state->color));
    std::memset(state->lightingMultipliers, 0, sizeof(state->lightingMultipliers));
    state->rotation = 0.0f;
    return;
  }
  const float f = sampler->f;
  const float g = sampler->oneMinusF;
  const float r = FX_RandomValue(sampler->seed, FX_RAND_COLOR);
  // Each channel blends from a to b by r within both samples, then from
  // sample 0 to sample 1 by f: (r·b1 + (1 − r)·a1)·f + (r·b0 + (1 − r)·a0)·g,
  // the four colour channels and then the three multipliers four lanes at
  // a time (each lane does the same operations in the same order as one
  // channel alone would). The multipliers' fourth lane reads the rotation
  // rate that follows them and is not kept.
  const __m128 rv = _mm_set1_ps(r);
  const __m128 qv = _mm_set1_ps(1.0f - r);
  const __m128 fv = _mm_set1_ps(f);
  const __m128 gv = _mm_set1_ps(g);
  const auto blend = [&](const float* a1, const float* b1, const float* a0, const float* b0) {
    const __m128 one = _mm_add_ps(_mm_mul_ps(rv, _mm_loadu_ps(b1)), _mm_mul_ps(qv, _mm_loadu_ps(a1)));
    const __m128 zero = _mm_add_ps(_mm_mul_ps(rv, _mm_loadu_ps(b0)), _mm_mul_ps(qv, _mm_loadu_ps(a0)));
    return _mm_add_ps(_mm_mul_ps(one, fv), _mm_mul_ps(zero, gv));
  };
  // The multipliers are loaded four floats at a time, so a float must directly follow the three.
  // Moving rotationRate would break that load, and this stops the build.
  static_assert(offsetof(FxElemVisualState, rotationRate) == offsetof(FxElemVisualState, lightingMultipliers) + 12);
  _mm_storeu_ps(state->color, blend(s1->a.color, s1->b.color, s0->a.color, s0->b.color));
  alignas(16) float multipliers[4];
  _mm_store_ps(multipliers, blend(s1->a.lightingMultipliers, s1->b.lightingMultipliers, s0->a.lightingMultipliers,
                                  s0->b.lightingMultipliers));
  std::memcpy(state->lightingMultipliers, multipliers, sizeof(state->lightingMultipliers));
  // The rotation integrates a rate that changes linearly across the
  // interval.
  const float rr = FX_RandomValue(sampler->seed, FX_RAND_ROTATION_RATE);
  const float rate0 = baseAmp(rr, s0->a.rotationRate, s0->b.rotationRate);
  const float rate1 = baseAmp(rr, s1->a.rotationRate, s1->b.rotationRate);
  const float total0 = baseAmp(rr, s0->a.rotationTotal, s0->b.rotationTotal);
  const float initial =
      def->initialRotation.base + FX_RandomValue(sampler->seed, FX_RAND_ROTATION_INITIAL) * def->initialRotation.amplitude;
  // The integral of the rate from 0 to f is rate0·(f − f²/2) + rate1·f²/2: rates 2 and 4 at f =
  // 0.5 give 0.75 + 0.5 = 1.25. total0 is the turn accumulated up to this sample. Both are scaled
  // by the duration, while the initial angle is not.
  state->rotation = (rate0 * (f - f * f * 0.5f) + rate1 * f * f * 0.5f + total0) * duration + initial;
  const float fade = sampler->fade[0] * sampler->fade[1];
  state->color[3] *= fade;
  // Alpha takes the fade in every case, the colour only when the material asks for it. This needs
  // state->visual, so the visual must be chosen first.
  if (materialFadesColor(def, state->visual))
    for (int32_t c = 0; c < 3; ++c) state->color[c] *= fade;
}

void FX_SampleVisStateSize(const FxVisStateSampler* sampler, FxVisualState* state) {
  const FxElemVisStateSample* s0 = sampler->sample;
  const FxElemVisStateSample* s1 = sampler->next;
  if (!s0 || !s1) {
    state->size[0] = state->size[1] = 0.0f;
    return;
  }
  const float f = sampler->f;
  const float g = sampler->oneMinusF;
  const float rw = FX_RandomValue(sampler->seed, FX_RAND_WIDTH);
  state->size[0] = baseAmp(rw, s1->a.width, s1->b.width) * f + baseAmp(rw, s0->a.width, s0->b.width) * g;
  // Only with this flag does the height have its own curve and random slot; otherwise it follows
  // the width and the element stays square.
  if (sampler->elemDef->flags & FX_ELEM_NONUNIFORM_SCALE) {
    const float rh = FX_RandomValue(sampler->seed, FX_RAND_HEIGHT);
    state->size[1] = baseAmp(rh, s1->a.height, s1->b.height) * f + baseAmp(rh, s0->a.height, s0->b.height) * g;
  } else {
    state->size[1] = state->size[0];
  }
}

void FX_SampleVisStateScale(const FxVisStateSampler* sampler, FxVisualState* state) {
  const FxElemVisStateSample* s0 = sampler->sample;
  const FxElemVisStateSample* s1 = sampler->next;
  if (!s0 || !s1) {
    state->scale = 0.0f;
    return;
  }
  const float r = FX_RandomValue(sampler->seed, FX_RAND_SCALE);
  state->scale = baseAmp(r, s1->a.scale, s1->b.scale) * sampler->f + baseAmp(r, s0->a.scale, s0->b.scale) * sampler->oneMinusF;
}

void FX_SampleVisStatePivot(const FxVisStateSampler* sampler, FxVisualState* state) {
  const FxElemVisStateSample* s0 = sampler->sample;
  const FxElemVisStateSample* s1 = sampler->next;
  if (!s0 || !s1) {
    state->pivot[0] = state->pivot[1] = 0.0f;
    return;
  }
  for (int32_t k = 0; k < 2; ++k) {
    // The two pivot axes use neighbouring random slots, so the slot after FX_RAND_PIVOT0 belongs
    // to the second axis.
    const float r = FX_RandomValue(sampler->seed, FX_RAND_PIVOT0 + k);
    state->pivot[k] = baseAmp(r, s1->a.pivot[k], s1->b.pivot[k]) * sampler->f +
                      baseAmp(r, s0->a.pivot[k], s0->b.pivot[k]) * sampler->oneMinusF;
  }
}

// Multiplies in place, so each call applies the multipliers again. FX_LightElemColor already
// includes them when HDR is on; use one or the other on a sampled colour.
void FX_ApplyHdrMultipliers(FxDrawState* drawState) {
  if (!FX_ParticleHdrEnabled()) return;
  for (int32_t c = 0; c < 3; ++c) drawState->visState.color[c] *= drawState->visState.lightingMultipliers[c];
}

// inOutColor is overwritten with the light and its incoming values are not read, so the caller
// multiplies the light into its colour itself. Light comes either from the grid at the element's
// origin or, more cheaply, from the tint stored with the effect. With neither it stays white.
void FX_SampleElemLighting(FxDrawState* drawState, const FxVisStateSampler* sampler, const float*, const Material*,
                           float* inOutColor, bool perElementSample, bool grey) {
  const FxElemDef* def = sampler && sampler->elemDef ? sampler->elemDef : drawState->elemDef;
  const bool dynamicLights = def && (def->flags & FX_ELEM_DYNAMIC_LIGHTS) != 0;
  const FxSystem* system = FX_GetSystem(0);
  const float factor = system ? system->lightExposureInverse : 1.0f;
  float light[3] = {1.0f, 1.0f, 1.0f};
  if (perElementSample) {
    R_SampleLightGridAtPoint(drawState->origin, 0, factor, light, 0);
    if (dynamicLights) R_AddDynamicLightsToPoint(drawState->origin, factor, light);
  } else if (drawState->effect) {
    for (int32_t c = 0; c < 3; ++c) light[c] = drawState->effect->lightingTint[c];
    // The stored tint serves the whole effect, so dynamic lights are taken at the effect's origin
    // too, not at the element's.
    if (dynamicLights) R_AddDynamicLightsToPoint(drawState->effect->frameNow.origin, factor, light);
  }
  if (grey) {
    // These are the Rec. 709 luminance weights. They sum to 1, so white light keeps its strength,
    // while pure red (1, 0, 0) becomes 0.2126 in each channel.
    const float y = 0.2126f * light[0] + 0.7152f * light[1] + 0.0722f * light[2];
    light[0] = light[1] = light[2] = y;
  }
  for (int32_t c = 0; c < 3; ++c) inOutColor[c] = light[c];
}

void FX_ApplyTintStrength(const FxVisStateSampler* sampler, float* color, const FxElemDef* elemDef) {
  // Without an effect (a decal's colour) there is no tint to apply.
  if (!elemDef || !sampler || !sampler->effect) return;
  const float s = static_cast<float>(elemDef->tintStrength) / 255.0f;
  // A tint of 0.5 is neutral. At strength 255 a tint of 1 doubles the channel and a tint of 0
  // blacks it out; at strength 51 (s = 0.2) a tint of 1 gives a factor of 1.2.
  for (int32_t c = 0; c < 3; ++c) color[c] *= (sampler->effect->lightingTint[c] - 0.5f) * s * 2.0f + 1.0f;
}

// Replaces the sampled colour with the lit one and leaves alpha alone, so it must run once, after
// the colour was sampled. Without HDR only the tint applies and the multipliers are ignored.
void FX_LightElemColor(FxDrawState* drawState, bool perElementSample, bool grey) {
  const FxElemDef* def = drawState->elemDef;
  float* color = drawState->visState.color;
  if (!FX_ParticleHdrEnabled()) {
    if (def && def->tintStrength != 0) FX_ApplyTintStrength(&drawState->sampler, color, def);
    return;
  }
  float emissive[3];
  // Taken before the colour is overwritten, since both parts start from the unlit colour. A colour
  // of 0.5 with multiplier 2, light scale 1 and light 0.8 ends as 0.4 + 1.0 = 1.4.
  for (int32_t c = 0; c < 3; ++c) emissive[c] = color[c] * drawState->visState.lightingMultipliers[c];
  float lit[3] = {0.0f, 0.0f, 0.0f};
  // A light scale of zero skips the light sampling, leaving the emissive part alone.
  if (def && def->lightScale > 0.0f) {
    float light[3];
    FX_SampleElemLighting(drawState, &drawState->sampler, color, nullptr, light, perElementSample, grey);
    for (int32_t c = 0; c < 3; ++c) lit[c] = color[c] * def->lightScale * light[c];
  }
  for (int32_t c = 0; c < 3; ++c) color[c] = lit[c] + emissive[c];
}

void FX_GetLightColor(const FxDrawState* drawState, float* outColor) {
  const FxSystem* system = FX_GetSystem(0);
  // The fallback exposure cancels the factor of 1000 below, so without a system the multipliers
  // come out practically unchanged.
  const float exposure = system ? system->lightExposure : 0.001f;
  for (int32_t c = 0; c < 3; ++c) outColor[c] = drawState->visState.lightingMultipliers[c] * 1000.0f * exposure;
}

// Values up to the limit pass unchanged; beyond it growth slows from full speed to none over the
// next 300 units, ending 150 above the limit. The curve meets both ends without a jump: at 300
// over, 300 − 90000/600 = 150. With scale 1000 and restByte 255 the limit is 1000, and 1150
// becomes 1150 − 22500/600 = 1112.5.
float FX_SoftClampRadius(float value, float scale, uint8_t restByte) {
  const float limit = static_cast<float>(restByte) * scale / 255.0f;
  const float over = value - limit;
  if (over <= 0.0f) return value;
  if (over >= 300.0f) return limit + 150.0f;
  return value - over * over / 600.0f;
}

// Despite the name it is the elapsed time that is clamped, against the atRest fraction of the life
// span. The draw state is changed in place, so a second call would slow a time past the limit
// further.
void FX_SoftClampDrawRadius(FxDrawState* drawState, float* outOrientation) {
  drawState->msecElapsed = FX_SoftClampRadius(drawState->msecElapsed, drawState->msecLifeSpan, drawState->atRest);
  AxisToQuat(drawState->axis, outOrientation);
  // The origin follows the quaternion in elements 4 to 6, so the caller's buffer needs at least
  // seven floats.
  for (int32_t c = 0; c < 3; ++c) outOrientation[4 + c] = drawState->origin[c];
}
