// Static models made in memory for the static-model list jobs, and the
// reading of the streams those jobs write back into (key, model,
// surface) triples.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_smodel_lists.h"

// A model's one level of detail and its flag word.
struct FakeStaticModel {
  std::vector<StaticModelLodSurface> surfaces;
  uint32_t flags = 0;
};

// A source over FakeStaticModel records: level 0 up to 5,000 units, none
// past it.
inline const StaticModelSource* FakeStaticModelSource() {
  static StaticModelSource src{};
  src.chooseLod = [](const XModel*, float dist, float) -> int32_t { return dist > 5000.0f ? -1 : 0; };
  src.modelFlags = [](const XModel* m) { return reinterpret_cast<const FakeStaticModel*>(m)->flags; };
  src.lodInfo = [](const XModel* m, int32_t, StaticModelLodInfo* out) {
    const FakeStaticModel* f = reinterpret_cast<const FakeStaticModel*>(m);
    out->surfaces = f->surfaces.data();
    out->surfaceCount = static_cast<int32_t>(f->surfaces.size());
    out->flags = 0;
    out->surfacesRecord = f;
    return true;
  };
  return &src;
}

struct FoundStaticModelSurface {
  StaticModelKey key;  // without its count bits
  uint32_t smodel, surface;
};

// Every (key, model, surface) of the list's streams, in stream order; a bad
// group fails the calling test.
inline std::vector<FoundStaticModelSurface> WalkStaticModelStreams(const uint8_t* records,
                                                                   const StaticModelViewList& list) {
  std::vector<FoundStaticModelSurface> found;
  struct Ctx {
    const uint8_t* records;
    std::vector<FoundStaticModelSurface>* found;
  } ctx{records, &found};
  for (const StaticModelStreamDesc& d : list.modes) {
    uint32_t bad = 0;
    EXPECT_TRUE(R_WalkStaticModelStream(
        d.stream, d.bytes,
        [](void* c, StaticModelKey key, const uint16_t* surfs, uint32_t n) {
          Ctx& x = *static_cast<Ctx*>(c);
          for (uint32_t i = 0; i < n; ++i) {
            const uint32_t unit = surfs[i] >> 4;
            uint16_t count;
            std::memcpy(&count, x.records + unit * 4 + 8, 2);
            for (uint16_t j = 0; j < count; ++j) {
              uint16_t smodel;
              std::memcpy(&smodel, x.records + unit * 4 + 10 + 2 * j, 2);
              x.found->push_back(FoundStaticModelSurface{key & ~SMODEL_KEY_COUNT_MASK, smodel, surfs[i] & 0xFu});
            }
          }
        },
        &ctx, &bad))
        << "bad group at " << bad;
  }
  return found;
}
