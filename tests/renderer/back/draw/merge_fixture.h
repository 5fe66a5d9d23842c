// Small fixtures of the merged-drawing tests: sequences of bare keys whose
// heads log what they draw, a context-less draw context, and lists of the
// real kinds whose batches are seen through a recording technique
// selector.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_merge.h"
#include "renderer/back/draw/r_pass_records.h"

// A sequence of keys; its head's cursor set carries the sequence in
// begin[0].
struct FakeSeq {
  GfxMergeCursors cursors{};
  std::vector<uint64_t> keys;
  size_t pos = 0;
  int id = 0;
  int nextKeyCalls = 0;
  std::vector<std::pair<int, uint64_t>>* log = nullptr;

  static FakeSeq* of(const GfxMergeCursors* c) {
    return const_cast<FakeSeq*>(reinterpret_cast<const FakeSeq*>(c->begin[0]));
  }
  static uint64_t next(const GfxMergeCursors* c) {
    FakeSeq* f = of(c);
    ++f->nextKeyCalls;
    return f->keys[f->pos];
  }
  static int32_t draw(GfxDrawContext, GfxMergeCursors* c) {
    FakeSeq* f = of(c);
    if (f->log) f->log->push_back({f->id, f->keys[f->pos]});
    ++f->pos;
    return f->pos < f->keys.size() ? 1 : 0;
  }
  static int32_t skip(GfxMergeCursors* c) { return draw(GfxDrawContext{}, c); }

  GfxSurfaceSeq head(uint32_t tie) {
    cursors.begin[0] = reinterpret_cast<const uint8_t*>(this);
    return GfxSurfaceSeq{R_SeqTie(tie), keys.at(0), next, draw, skip, &cursors};
  }
};

// Source and device records without a device context: nothing reaches a
// device, every routine's bookkeeping runs.
struct BareContext {
  std::unique_ptr<GfxSourceState> source = std::make_unique<GfxSourceState>();
  std::unique_ptr<GfxDeviceState> device = std::make_unique<GfxDeviceState>();
  GfxDrawContext context() { return GfxDrawContext{source.get(), device.get()}; }
};

// A technique of one or two passes and a material that carries it.
struct FakeTechnique {
  alignas(16) uint8_t bytes[sizeof(GfxTechnique) + 2 * sizeof(GfxTechniquePass)] = {};
  GfxTechnique* get() { return reinterpret_cast<GfxTechnique*>(bytes); }
  explicit FakeTechnique(uint16_t passes = 1) { get()->passCount = passes; }
};

// The batches the merge opened, in order: the packed surface each batch
// was opened with, and the light index current at that moment.
struct SelectorLog {
  struct Entry {
    uint64_t packed;
    uint16_t light;
  };
  static std::vector<Entry>& entries() {
    static std::vector<Entry> e;
    return e;
  }
  // What the selector makes current: technique, type and the answer.
  static const GfxTechnique*& technique() {
    static const GfxTechnique* t = nullptr;
    return t;
  }
  static uint32_t& techniqueType() {
    static uint32_t t = 0;
    return t;
  }
  static const GfxTechniquePass*& pass() {
    static const GfxTechniquePass* p = nullptr;
    return p;
  }
  static const Material*& material() {
    static const Material* m = nullptr;
    return m;
  }
  static bool& accept() {
    static bool a = false;
    return a;
  }
  static bool select(GfxDrawContext c, uint64_t key) {
    entries().push_back({key, c.source->lightIds[0]});
    c.device->technique = technique();
    c.device->techniqueType = techniqueType();
    c.device->pass = pass();
    c.device->material = material();
    return accept();
  }
  static void install(bool acceptBatches) {
    entries().clear();
    technique() = nullptr;
    techniqueType() = 0;
    pass() = nullptr;
    material() = nullptr;
    accept() = acceptBatches;
    R_SetSurfaceTechniqueSelector(select);
  }
};

// The draws the routines reported, in order.
struct DrawLog {
  static std::vector<GfxRoutineDraw>& draws() {
    static std::vector<GfxRoutineDraw> d;
    return d;
  }
  static void record(const GfxRoutineDraw& d) { draws().push_back(d); }
  static void install() {
    draws().clear();
    R_SetRoutineDrawTrace(record);
  }
  static std::vector<GfxRoutineDraw> named(const char* name) {
    std::vector<GfxRoutineDraw> out;
    for (const GfxRoutineDraw& d : draws())
      if (std::strcmp(d.routine, name) == 0) out.push_back(d);
    return out;
  }
};

// The packed first word of a 32-byte (or 24-byte) record with sorted
// material m.
inline uint64_t PackedWord(uint32_t m, uint32_t object = 0, uint32_t type = 0) {
  return uint64_t(type) << 7 | uint64_t(object) << 13 | uint64_t(m) << 34;
}
