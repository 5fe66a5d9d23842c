// Effect definitions: the visual-state sampler (interval choice, the last
// sample at t = 1, graphs of one sample), visual choice, seeds, the random
// table and the easing and tint operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/fx_defs.h"
#include "effects/fx_system.h"

namespace {

// An element definition with its own visual-state graph of count samples;
// sample k has colour k / 10 and width 10 × (k + 1) (no random spread).
struct Graph {
  // The trailing () zeroes the samples. Colour gets the same value in a and b, and the other b
  // fields stay 0, so the random draw can't move a result and exact values can be expected.
  explicit Graph(int32_t count) : samples(new FxElemVisStateSample[count]()) {
    for (int32_t k = 0; k < count; ++k) {
      FxElemVisStateSample& s = samples[k];
      for (int32_t c = 0; c < 4; ++c) s.a.color[c] = s.b.color[c] = 0.1f * k;
      s.a.width = 10.0f * (k + 1);
      s.a.height = 100.0f * (k + 1);
      s.a.scale = 1.0f + k;
      s.a.pivot[0] = s.a.pivot[1] = 2.0f * k;
      s.a.rotationRate = 1.0f + 2.0f * k;
    }
    // The definition stores intervals, not samples: 3 samples make 2 intervals and 1 sample makes
    // 0. The count must be at least 1.
    def.visStateIntervalCount = static_cast<uint8_t>(count - 1);
    // The definition borrows the array that this struct owns, so it must not be used after the
    // Graph is gone.
    def.visSamples = reinterpret_cast<FxSecondSample*>(samples.get());
    def.visualCount = 1;
  }
  // Setup has to run first, as it picks the interval that the four sampling calls then read. The
  // seed 77 has no influence because the samples have no spread, and the duration matters for the
  // rotation.
  FxVisualState sample(float t, float duration = 1.0f) const {
    FxVisStateSampler sampler;
    FX_SetupVisStateSampler(&def, nullptr, 77, t, &sampler);
    FxVisualState state{};
    FX_SampleVisStateColor(&sampler, duration, &state);
    FX_SampleVisStateSize(&sampler, &state);
    FX_SampleVisStateScale(&sampler, &state);
    FX_SampleVisStatePivot(&sampler, &state);
    return state;
  }
  std::unique_ptr<FxElemVisStateSample[]> samples;
  FxElemDef def{};
};

TEST(EffectVisualState, TheSamplerBracketsTheIntervalAndReachesTheLastSampleAtOne) {
  // Three samples give two intervals, so t is scaled by 2. At 0.25 that is 0.5: interval 0,
  // halfway, width 15. At 1.0 it is 2.0, which would start an interval that doesn't exist, so
  // interval 1 is kept with a fraction of 1 and the last sample's width of 30 is reached.
  const Graph graph(3);
  struct Case {
    float t;
    int32_t index;
    float f;
    float width;
  } cases[] = {{0.0f, 0, 0.0f, 10.0f}, {0.25f, 0, 0.5f, 15.0f}, {0.5f, 1, 0.0f, 20.0f}, {1.0f, 1, 1.0f, 30.0f}};
  for (const Case& c : cases) {
    const FxGraphBracket b = FX_BracketGraph(2, c.t);
    EXPECT_EQ(b.index, c.index) << c.t;
    EXPECT_FLOAT_EQ(b.f, c.f) << c.t;
    const FxVisualState s = graph.sample(c.t);
    EXPECT_FLOAT_EQ(s.size[0], c.width) << c.t;
    EXPECT_FLOAT_EQ(s.size[1], c.width) << "height follows width without the flag";
  }
  const FxVisualState last = graph.sample(1.0f);
  EXPECT_FLOAT_EQ(last.color[0], 0.2f);
  EXPECT_FLOAT_EQ(last.scale, 3.0f);
  EXPECT_FLOAT_EQ(last.pivot[1], 4.0f);
}

TEST(EffectVisualState, AGraphOfOneSampleReadsOnlyThatSample) {
  // The sample array holds exactly one record: a read before or after it
  // is outside the allocation.
  const Graph graph(1);
  for (float t : {0.0f, 0.5f, 1.0f}) {
    // With no interval the fraction stays 0 even at t = 1, unlike a longer graph, where it reaches
    // 1.
    const FxGraphBracket b = FX_BracketGraph(0, t);
    EXPECT_EQ(b.index, 0) << t;
    EXPECT_EQ(b.f, 0.0f) << t;
    FxVisStateSampler sampler;
    FX_SetupVisStateSampler(&graph.def, nullptr, 5, t, &sampler);
    EXPECT_EQ(sampler.sample, graph.samples.get());
    // The next sample is the same record as the current one, so blending the two never reaches
    // past the allocation.
    EXPECT_EQ(sampler.next, graph.samples.get());
    const FxVisualState s = graph.sample(t);
    EXPECT_FLOAT_EQ(s.size[0], 10.0f) << t;
    EXPECT_FLOAT_EQ(s.scale, 1.0f) << t;
  }
  // Without samples nothing is read and the state is empty.
  FxElemDef bare{};
  FxVisStateSampler sampler;
  FX_SetupVisStateSampler(&bare, nullptr, 5, 0.5f, &sampler);
  FxVisualState s{};
  // A value other than 0 is put in beforehand to show that the call writes an empty size and
  // doesn't just leave the state alone.
  s.size[0] = 9.0f;
  FX_SampleVisStateSize(&sampler, &s);
  EXPECT_EQ(s.size[0], 0.0f);
}

TEST(EffectVisualState, RotationIntegratesALinearRateAndHeightHasItsOwnCurveWithTheFlag) {
  Graph graph(2);
  graph.def.initialRotation = {0.25f, 0.0f};
  graph.def.flags = FX_ELEM_NONUNIFORM_SCALE;
  const FxVisualState s = graph.sample(0.5f, 2.0f);
  // rate 1 at the start, 3 at the end: 1 × (0.5 − 0.125) + 3 × 0.125 = 0.75.
  EXPECT_FLOAT_EQ(s.rotation, 0.75f * 2.0f + 0.25f);
  // Halfway between the heights 100 and 200. Following the width would give 15.
  EXPECT_FLOAT_EQ(s.size[1], 150.0f);
}

TEST(EffectVisualState, FadesScaleAlphaAndTheColourOfMaterialsThatAskForIt) {
  Graph graph(1);
  alignas(8) uint8_t material[32] = {};
  graph.def.visual.material = reinterpret_cast<Material*>(material);
  for (bool fadesColor : {false, true}) {
    // Sampling reads this byte of the material to decide whether the fades also apply to the
    // colour. It is written raw because the test has a plain byte buffer and no Material object.
    material[14] = fadesColor ? 1 : 0;
    FxVisStateSampler sampler;
    FX_SetupVisStateSampler(&graph.def, nullptr, 3, 0.0f, &sampler);
    EXPECT_EQ(sampler.fade[0], 1.0f);
    EXPECT_EQ(sampler.fade[1], 1.0f);
    // Set after the setup call, which itself starts both fades at 1 when there is no effect. The
    // two multiply, so 0.5 × 0.5 gives the 0.25 expected below.
    sampler.fade[0] = sampler.fade[1] = 0.5f;
    graph.samples[0].a.color[0] = graph.samples[0].b.color[0] = 1.0f;
    graph.samples[0].a.color[3] = graph.samples[0].b.color[3] = 1.0f;
    FxVisualState s{};
    FX_SampleVisStateColor(&sampler, 1.0f, &s);
    EXPECT_FLOAT_EQ(s.color[3], 0.25f);
    EXPECT_FLOAT_EQ(s.color[0], fadesColor ? 0.25f : 1.0f);
    EXPECT_EQ(s.visual, &graph.def.visual);
  }
}

TEST(EffectDefinitions, TheVisualIsChosenFromTheSeedAndNoneWithoutVisuals) {
  FxVisual visuals[3] = {};
  FxElemDef def{};
  EXPECT_EQ(FX_GetElemVisual(&def, 10), nullptr) << "visualCount 0";
  def.visualCount = 1;
  // A single visual is held in the definition itself, so its address comes back whatever the seed.
  // From two upward the array is used.
  EXPECT_EQ(FX_GetElemVisual(&def, 10), &def.visual);
  def.visualCount = 3;
  def.visualArray = visuals;
  for (int32_t seed : {0, 1, 500, 16360}) {
    const float r = FX_RandomValue(seed, FX_RAND_VISUAL);
    uint32_t bits;
    std::memcpy(&bits, &r, sizeof(bits));
    // The low 16 bits of the random float, times 3 and shifted right by 16, give an index from 0
    // to 2. With bits 0x8000, for example, 3 × 32768 = 98304, and the shift leaves 1.
    EXPECT_EQ(FX_GetElemVisual(&def, seed), &visuals[(3u * (bits & 0xFFFF)) >> 16]) << seed;
  }
}

TEST(EffectDefinitions, TheRandomTableStartsAsFixedAndRepeatsItsHead) {
  EXPECT_FLOAT_EQ(FX_RandomValue(0, 0), 0.23653272f);
  EXPECT_FLOAT_EQ(FX_RandomValue(0, 1), 0.18567580f);
  EXPECT_FLOAT_EQ(FX_RandomValue(2, 0), 0.0032198599f);
  EXPECT_FLOAT_EQ(FX_RandomValue(1, 2), 0.47087914f);
  // Seed and offset are added to index the table. Values past the last seed repeat the start, so
  // the last seed with offset 1 reads the same as seed 0 with offset 0, and a high seed needs no
  // wrapping.
  for (int32_t k = 0; k < 30; ++k) EXPECT_EQ(FX_RandomValue(FX_RANDOM_SEED_LIMIT - 1, k + 1), FX_RandomValue(0, k));
  for (int32_t i = 0; i < FX_RANDOM_SEED_LIMIT; i += 97) {
    EXPECT_GE(FX_RandomValue(i, 0), 0.0f);
    EXPECT_LT(FX_RandomValue(i, 0), 1.0f);
  }
}

TEST(EffectDefinitions, SightBlockingElementsAnywhereBelowMakeTheSeedComeFromTheStartTime) {
  FxElemDef blocking{};
  blocking.flags = FX_ELEM_BLOCK_SIGHT;
  FxEffectDef timed{};
  timed.elemDefCountOneShot = 1;
  timed.elemDefs = &blocking;
  // A runner naming the timed definition, and a definition naming itself.
  FxElemDef runner{};
  runner.elemType = FX_ELEM_TYPE_RUNNER;
  runner.visualCount = 1;
  runner.visual.effect = &timed;
  FxEffectDef viaRunner{};
  viaRunner.elemDefCountLooping = 1;
  viaRunner.elemDefs = &runner;
  FxElemDef selfLink{};
  FxEffectDef self{};
  self.elemDefCountEmission = 1;
  self.elemDefs = &selfLink;
  // The definition links to itself, so the search for sight-blocking elements has to end without
  // finding one.
  selfLink.linkedEffects[FX_LINKED_EFFECT_ON_DEATH] = &self;
  FxEffectDef none{};
  // Two definitions naming each other (and themselves) at every link.
  FxElemDef ringElems[2][FX_MAX_ELEM_DEFS] = {};
  FxEffectDef ring[2] = {};
  // All links of all elements lead back into the ring: 0 and 2 to the own definition, 1 to the
  // other one. Following each path separately would multiply the work by the number of links at
  // every step, so the search must also be bounded on such a graph.
  for (int32_t d = 0; d < 2; ++d) {
    ring[d].elemDefCountOneShot = FX_MAX_ELEM_DEFS;
    ring[d].elemDefs = ringElems[d];
    for (FxElemDef& e : ringElems[d])
      for (int32_t k = 0; k < 3; ++k) e.linkedEffects[k] = &ring[(d + k) % 2];
  }

  // The seed expected for start time 1: 2745024 >> 17 is 20, and (20 × 16361) >> 15 is 9.
  const uint32_t atOne = (((1u * 214013u + 2531011u) >> 17) * 16361u) >> 15;
  struct Case {
    const FxEffectDef* def;
    bool timeSeed;
  } cases[] = {{&timed, true}, {&viaRunner, true}, {&self, false}, {&none, false}, {&ring[0], false}};
  for (const Case& c : cases) {
    EXPECT_EQ(FX_EffectDefUsesTimeSeed(c.def), c.timeSeed);
    const uint16_t a = FX_EffectSeed(c.def, 1, 1000);
    const uint16_t b = FX_EffectSeed(c.def, 1, 31000);
    if (c.timeSeed) {
      EXPECT_EQ(a, atOne);
      EXPECT_EQ(b, atOne) << "the same at the same millisecond";
    } else {
      // Without a sight-blocking element, the third argument decides and the start time plays no
      // part: 1000 gives 499 and 31000 gives 15478.
      EXPECT_EQ(a, (1000u * 16361u) >> 15);
      EXPECT_EQ(b, (31000u * 16361u) >> 15);
    }
    // A 15-bit input scaled by 16361 and shifted by 15 gives at most 16360, which keeps the seed
    // inside the random table.
    EXPECT_LT(a, FX_RANDOM_SEED_LIMIT);
  }
}

TEST(EffectDefinitions, ElementCountsAreTheirSumBoundedAndNoneWhenItIsNotPositive) {
  FxEffectDef def{};
  struct Case {
    // Negative counts are summed as they are, not cut to 0 one by one: -2 + 5 gives 3, while -5 +
    // 2 is negative and gives 0. The last case passes the 32-bit range; a sum that wrapped would
    // turn negative and give 0 where the upper bound is wanted.
    int32_t looping, oneShot, emission, want;
  } cases[] = {{0, 0, 0, 0}, {2, 3, 1, 6}, {-5, 2, 0, 0}, {-2, 5, 0, 3}, {0x7FFFFFFF, 1, 1, FX_MAX_ELEM_DEFS}};
  for (const Case& c : cases) {
    def.elemDefCountLooping = c.looping;
    def.elemDefCountOneShot = c.oneShot;
    def.elemDefCountEmission = c.emission;
    EXPECT_EQ(FX_ElemDefCount(&def), c.want);
  }
  EXPECT_EQ(FX_ElemDefCount(nullptr), 0);
}

TEST(EffectLighting, SoftClampEasesTimeOnceTheElementRests) {
  // Up to a limit the value passes unchanged. Beyond it, an excess x becomes x - x² / 600, which
  // flattens out at x = 300 and then holds at 150. The limit is the scale for rest 255 and 0 for
  // rest 0. So 1100 has an excess of 100 and gives about 1083.33, 1400 gives 1150, and 150 at rest
  // 0 gives 112.5.
  struct Case {
    float value, scale;
    uint8_t rest;
    float want;
  } cases[] = {{900, 1000, 255, 900},      {1100, 1000, 255, 1100.0f - 10000.0f / 600.0f},
               {1400, 1000, 255, 1150},    {150, 1000, 0, 150.0f - 22500.0f / 600.0f},
               {5000, 1000, 0, 150},       {-3, 1000, 0, -3}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(FX_SoftClampRadius(c.value, c.scale, c.rest), c.want) << c.value;
}

TEST(EffectLighting, TintStrengthPullsTheColourTowardTheEffectsTint) {
  FX_InitSystem(0);
  // Takes slot 0 directly without spawning an effect, since just the tint is read from it.
  FxEffect* effect = FX_EffectFromIndex(0, 0);
  effect->lightingTint[0] = 1.0f;
  effect->lightingTint[1] = 0.5f;
  effect->lightingTint[2] = 0.0f;
  FxElemDef def{};
  def.tintStrength = 255;
  FxVisStateSampler sampler{};
  sampler.effect = effect;
  float color[3] = {1, 1, 1};
  FX_ApplyTintStrength(&sampler, color, &def);
  // At strength 255 the colour is multiplied by twice the tint, so a tint of 0.5 leaves it
  // unchanged, 1.0 doubles it and 0 removes it.
  EXPECT_FLOAT_EQ(color[0], 2.0f);
  EXPECT_FLOAT_EQ(color[1], 1.0f);
  EXPECT_FLOAT_EQ(color[2], 0.0f);
  // A decal's colour has no effect to take a tint from.
  sampler.effect = nullptr;
  float decal[3] = {1, 1, 1};
  FX_ApplyTintStrength(&sampler, decal, &def);
  EXPECT_FLOAT_EQ(decal[2], 1.0f);
  // Light elements: multipliers × 1000 × the exposure.
  FxDrawState draw{};
  draw.visState.lightingMultipliers[0] = 2.0f;
  float light[3];
  FX_GetLightColor(&draw, light);
  // The result equals the multiplier, so 1000 times the exposure comes to 1 here.
  EXPECT_FLOAT_EQ(light[0], 2.0f);
  FX_ShutdownSystem(0);
}

}  // namespace

namespace {

// A definition of three elements whose records and visual arrays sit at
// 4 modulo 8 in one buffer, as a fast file may place them.
struct SkewedDef {
  // The records start 4 bytes into a 16-aligned buffer and follow each other directly. Their sizes
  // are multiples of 8, which keeps all of them at 4 modulo 8; the test asserts this. The struct
  // points into itself, so it must not be copied or moved.
  alignas(16) uint8_t bytes[4 + 3 * sizeof(FxElemDef) + 4 + 3 * sizeof(FxVisual) + 4 + 2 * 16 + 4 + 56]{};
  FxEffectDef def{};
  FxElemDef* elems;
  FxVisual* visuals;
  uint8_t* marks;
  uint8_t* mesh;
  // Give three distinct addresses to use as model pointers. They are compared and never read as
  // models.
  int32_t models[3]{};

  SkewedDef() {
    uint8_t* p = bytes + 4;
    elems = reinterpret_cast<FxElemDef*>(p);
    p += 3 * sizeof(FxElemDef);
    visuals = reinterpret_cast<FxVisual*>(p);
    p += 3 * sizeof(FxVisual);
    marks = p;
    p += 2 * 16;
    mesh = p;
    for (int32_t v = 0; v < 3; ++v) visuals[v].model = reinterpret_cast<XModel*>(&models[v]);
    // Arbitrary, distinct bytes. Pointers made of them may be compared but never followed.
    for (int32_t i = 0; i < 32; ++i) marks[i] = static_cast<uint8_t>(0x40 + i);
    for (size_t i = 0; i < 56; ++i) mesh[i] = static_cast<uint8_t>(0x90 + i);
    elems[0].elemType = FX_ELEM_TYPE_MODEL;
    elems[0].visualCount = 3;
    elems[0].visualArray = visuals;
    elems[0].seedOffset = 11;
    elems[1].elemType = FX_ELEM_TYPE_DECAL;
    elems[1].visualCount = 2;
    elems[1].markVisuals = reinterpret_cast<FxMarkVisual*>(marks);
    elems[1].seedOffset = 22;
    elems[2].elemType = FX_ELEM_TYPE_TRAIL;
    elems[2].visualCount = 1;
    elems[2].visual.model = reinterpret_cast<XModel*>(&models[0]);
    elems[2].mesh = reinterpret_cast<FxElementMesh*>(mesh);
    elems[2].seedOffset = 33;
    // One element of each kind adds up to the three records laid out above.
    def.elemDefCountLooping = 1;
    def.elemDefCountOneShot = 1;
    def.elemDefCountEmission = 1;
    def.elemDefs = elems;
  }
};

// Null passes this check too, so it shows alignment and not that a pointer is set.
bool aligned8(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

}  // namespace

TEST(EffectDefinitionCopies, RecordsAtFourModuloEightAreCopiedAlignedAndReadTheSame) {
  SkewedDef s;
  // These four checks guard the test's premise: with aligned records, the copying below would
  // prove nothing.
  ASSERT_EQ(reinterpret_cast<uintptr_t>(s.elems) & 7, 4u);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(s.visuals) & 7, 4u);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(s.marks) & 7, 4u);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(s.mesh) & 7, 4u);
  constexpr uint32_t OWNER = 0x7001;
  // Repoints the definition at the copies and leaves the original records untouched in the buffer,
  // which lets the two be compared afterwards.
  ASSERT_TRUE(FX_CopyEffectDefAligned(&s.def, OWNER));
  // Definitions are counted, not arrays: the elements, visuals and marks are copied separately,
  // yet the count is 1.
  EXPECT_EQ(FX_EffectDefCopyCount(OWNER), 1);

  const FxElemDef* e = s.def.elemDefs;
  EXPECT_NE(e, s.elems);
  ASSERT_TRUE(aligned8(e));
  EXPECT_EQ(e[0].seedOffset, 11u);
  EXPECT_EQ(e[1].seedOffset, 22u);
  EXPECT_EQ(e[2].seedOffset, 33u);
  // Each pointer-bearing array is a copy of its own, aligned, with the
  // same contents; the visual in place needs none.
  ASSERT_TRUE(aligned8(e[0].visualArray));
  EXPECT_NE(e[0].visualArray, s.visuals);
  for (int32_t seed : {0, 4000, 9000, 16000}) {
    const FxVisual* chosen = FX_GetElemVisual(&e[0], seed);
    const FxVisual* original = FX_GetElemVisual(&s.elems[0], seed);
    ASSERT_NE(chosen, nullptr);
    // The originals' pointers are read by value: they are not aligned
    // for a reference to bind to them.
    const XModel* originalModel = original->model;
    const Material* originalMark = FX_GetElemVisual(&s.elems[1], seed)->material;
    EXPECT_EQ(chosen->model, originalModel);
    EXPECT_EQ(FX_GetElemVisual(&e[1], seed)->material, originalMark);
  }
  ASSERT_TRUE(aligned8(e[1].markVisuals));
  EXPECT_EQ(std::memcmp(e[1].markVisuals, s.marks, 32), 0);
  const XModel* inPlace = s.elems[2].visual.model;
  EXPECT_EQ(e[2].visual.model, inPlace);
  // A trail definition may be shared with other effects: it stays.
  const FxElementMesh* mesh = e[2].mesh;
  // The copied element still names the original mesh, at its address of 4 modulo 8, so code that
  // reads a mesh can't rely on 8-byte alignment.
  EXPECT_EQ(static_cast<const void*>(mesh), s.mesh);

  // Another owner's copies stay when this one's go.
  SkewedDef other;
  ASSERT_TRUE(FX_CopyEffectDefAligned(&other.def, OWNER + 1));
  // The pointer e led into the copies released here, so from this point the test reads just the
  // other owner's definition.
  FX_ReleaseEffectDefCopies(OWNER);
  EXPECT_EQ(FX_EffectDefCopyCount(OWNER), 0);
  EXPECT_EQ(FX_EffectDefCopyCount(OWNER + 1), 1);
  EXPECT_EQ(other.def.elemDefs[0].seedOffset, 11u);
  FX_ReleaseEffectDefCopies(OWNER + 1);
  EXPECT_EQ(FX_EffectDefCopyCount(OWNER + 1), 0);
}

TEST(EffectDefinitionCopies, ADefinitionWithoutElementsIsLeftAsItIs) {
  FxEffectDef none{};
  EXPECT_TRUE(FX_CopyEffectDefAligned(&none, 0x7003));
  EXPECT_EQ(none.elemDefs, nullptr);
  FxElemDef one{};
  FxEffectDef zero{};
  // The element pointer is set but all counts are 0. The counts decide, so the pointer must come
  // back unchanged.
  zero.elemDefs = &one;
  EXPECT_TRUE(FX_CopyEffectDefAligned(&zero, 0x7003));
  EXPECT_EQ(zero.elemDefs, &one);
  EXPECT_TRUE(FX_CopyEffectDefAligned(nullptr, 0x7003));
  // None of the three calls, the null definition included, left a copy behind, although all of
  // them report success.
  EXPECT_EQ(FX_EffectDefCopyCount(0x7003), 0);
}
