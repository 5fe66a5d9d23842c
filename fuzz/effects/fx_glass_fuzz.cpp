// Input: a map's glass data as the "fx_map" loader hands it over (counts
// and limits, pane definitions, initial pieces with random places, outline
// counts, support masks and areas, random packed geometry; the per-slot
// arrays sized from the counts and zero-filled), then a stream of
// operations, one opcode byte each followed by its arguments: shatters of
// a pane at a random point with a random impulse and frame area, splits of
// a random slot at a random hit, removals, cracks, resets, frame times and
// compactions. Data that breaks the pool's limits gets no glass; whatever
// is accepted, after every operation the pool keeps its invariant: the
// live count is the in-use bit count, every live block lies inside the
// used geometry, no shard has more than 32 outline vertices, and the free
// list holds exactly the other slots.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_split.h"
#include "fuzz_engine.h"
#include "fuzz_reader.h"

namespace {

using Reader = FuzzReader;

void check(bool ok) { FuzzCheck(ok); }

// The loader's arrays, each exactly as large as the counts make it.
struct MapData {
  std::vector<GlassPieceDef> defs;
  std::vector<GlassPiecePlace> places;
  std::vector<GlassPieceState> states;
  std::vector<GlassPieceMotion> motions;
  std::vector<uint32_t> geo, inUse, cells, initGeo;
  std::vector<uint8_t> vis;
  std::vector<float> link, thick;
  std::vector<uint16_t> lighting;
  std::vector<GlassPiece> init;
  GlassSystem gs{};
};

void readMap(Reader& r, MapData& m) {
  GlassSystem& gs = m.gs;
  // Most inputs keep the pool's limits (and half of those have rectangular
  // panes) so that shatters run deep; the rest test the refusal.
  const uint8_t mode = r.byte();
  const bool sane = (mode & 3) != 0;
  const bool rectangles = sane && (mode & 4);
  gs.pieceLimit = 1 + r.u16() % 2100;
  gs.pieceWordCount = (gs.pieceLimit + 31) / 32;
  gs.cellCount = r.byte() % 5;
  gs.geoDataLimit = r.u16();
  gs.defCount = 1 + r.byte() % 3;
  uint32_t initCount = r.u16() % 1600;
  if (sane) initCount = std::min<uint32_t>(initCount % 16, gs.pieceLimit - 1);
  m.defs.resize(gs.defCount);
  for (GlassPieceDef& d : m.defs) {
    d.halfThickness = r.real(4.0f);
    d.texMatrix[0] = d.texMatrix[3] = r.real(1.0f);
    d.crackRingCount = int8_t(r.byte());
  }
  m.init.resize(initCount);
  for (GlassPiece& p : m.init) {
    for (float& q : p.place.orientation) q = r.real(1.0f);
    const float len = std::sqrt(p.place.orientation[0] * p.place.orientation[0] + p.place.orientation[1] *
                                p.place.orientation[1] + p.place.orientation[2] * p.place.orientation[2] +
                                p.place.orientation[3] * p.place.orientation[3]);
    if (len > 0.0f)
      for (float& q : p.place.orientation) q /= len;
    for (float& o : p.place.origin) o = r.real(4096.0f);
    p.place.radius = r.real(2048.0f);
    p.outlineCount = r.byte() % 40;
    p.faceUnits = r.byte() % 4;
    p.supportMask = r.u32();
    p.area = r.real(1.0e6f);
    p.defIndex = r.byte() % 4;
    if (sane) {
      p.defIndex = uint8_t(p.defIndex % gs.defCount);
      p.outlineCount = uint8_t(3 + p.outlineCount % 30);
      p.faceUnits = 0;
    }
    if (rectangles) {
      const int32_t w = 32 + r.byte() * 8, h = 32 + r.byte() * 8;
      const int32_t corners[4][2] = {{-w, -h}, {-w, h}, {w, h}, {w, -h}};
      p.outlineCount = 4;
      for (const auto& c : corners) m.initGeo.push_back(Glass_PackPoint(c[0], c[1]));
      p.area = 8.0f * float(w) * float(h) / 1024.0f;
      p.place.radius = std::sqrt(float(w * w + h * h)) / 32.0f;
    } else if (sane) {
      for (uint32_t k = 0; k < p.outlineCount; ++k)
        m.initGeo.push_back(Glass_PackPoint(int8_t(r.byte()) * 16, int8_t(r.byte()) * 16));
    }
  }
  if (sane) gs.geoDataLimit = std::max<uint32_t>(gs.geoDataLimit, uint32_t(m.initGeo.size()) + 64);
  // Geometry: a few random points per piece, else whole random words.
  const uint32_t initUnits = sane ? 0 : r.u16() % 4096;
  for (uint32_t i = 0; i < initUnits; ++i) {
    const uint8_t kind = r.byte();
    m.initGeo.push_back(kind & 1 ? r.u32() : Glass_PackPoint(int8_t(kind) * 16, int8_t(r.byte()) * 16));
  }
  gs.initGeoDataCount = uint32_t(m.initGeo.size());
  m.places.resize(gs.pieceLimit);
  m.states.resize(gs.pieceLimit);
  m.motions.resize(gs.pieceLimit);
  m.geo.resize(gs.geoDataLimit);
  m.inUse.resize(gs.pieceWordCount);
  m.cells.resize(size_t(gs.cellCount) * gs.pieceWordCount);
  m.vis.resize((gs.pieceLimit + 15) / 16 * 16);
  m.link.resize(3 * size_t(gs.pieceLimit));
  m.thick.resize((gs.pieceLimit + 3) / 4 * 4);
  m.lighting.resize(initCount);
  gs.defs = m.defs.data();
  gs.places = m.places.data();
  gs.states = m.states.data();
  gs.motions = m.motions.data();
  gs.geoData = m.geo.empty() ? nullptr : m.geo.data();
  gs.inUse = m.inUse.data();
  gs.cellBits = m.cells.empty() ? nullptr : m.cells.data();
  gs.visState = m.vis.data();
  gs.linkOrigins = reinterpret_cast<float(*)[3]>(m.link.data());
  gs.halfThickness = m.thick.data();
  gs.lightingHandles = m.lighting.data();
  gs.initGeoData = m.initGeo.empty() ? nullptr : m.initGeo.data();
  gs.initPieceCount = initCount;
  gs.initPieces = m.init.data();
}

void checkPool(const GlassSystem& gs) {
  if (!gs.active || gs.initPieceCount == 0) return;
  uint32_t live = 0;
  for (uint32_t slot = 0; slot < gs.pieceLimit; ++slot) {
    if (!Glass_IsSlotLive(&gs, slot)) continue;
    ++live;
    const GlassPieceState& s = gs.states[slot];
    check(uint32_t(s.geoDataStart) + Glass_PieceUnits(s) <= gs.geoDataCount);
    if (slot >= gs.initPieceCount) check(s.outlineCount <= 32);
  }
  check(live == gs.activePieceCount);
  check(gs.geoDataCount <= gs.geoDataLimit);
  uint32_t free = 0;
  for (uint32_t slot = gs.firstFreePiece; slot != GLASS_NO_PIECE; ++free) {
    check(slot < gs.pieceLimit && !Glass_IsSlotLive(&gs, slot) && free < gs.pieceLimit);
    uint32_t next;
    std::memcpy(&next, &gs.places[slot].orientation[0], sizeof(next));
    slot = next;
  }
  check(free + live == gs.pieceLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  Reader r{data, size};
  MapData m;
  readMap(r, m);
  Glass_SetRandomCursor(r.u16());
  Glass_StartWith(&m.gs, "maps/fuzz.d3dbsp");
  GlassSystem& gs = m.gs;
  checkPool(gs);
  for (int32_t ops = 0; r.more() && ops < 64; ++ops) {
    const uint8_t op = r.byte() % 8;
    const uint32_t pieces = gs.initPieceCount ? gs.initPieceCount : 1;
    switch (op) {
      case 0:
      case 1: {
        const uint32_t glass = r.u16() % (pieces + 1);
        const float* o = glass < gs.initPieceCount ? gs.initPieces[glass].place.origin : nullptr;
        float point[3], impulse[3];
        for (int k = 0; k < 3; ++k) point[k] = (o ? o[k] : 0.0f) + r.real(op ? 64.0f : 2048.0f);
        for (float& v : impulse) v = r.real(100.0f);
        const float view[3] = {r.real(2048.0f), r.real(2048.0f), r.real(2048.0f)};
        const GlassFrameShatterInfo info{1, std::fabs(r.real(1.0e5f)), view};
        Glass_ShatterGlass(glass, point, r.byte() & 1 ? impulse : nullptr, &info);
        break;
      }
      case 2: {
        const uint32_t slot = r.u16() % gs.pieceLimit;
        float hit[3];
        const float* o = gs.places[slot].origin;
        for (int k = 0; k < 3; ++k) hit[k] = o[k] + r.real(64.0f);
        if (Glass_IsSlotLive(&gs, slot) && gs.active && gs.initPieceCount) {
          const float impulse[3] = {0.0f, 0.0f, 0.0f};
          Glass_ShatterPieceAt(&gs, slot, hit, impulse, nullptr);
        }
        break;
      }
      case 3: Glass_RemoveGlass(r.u16() % (pieces + 1)); break;
      case 4: Glass_MarkGlassDamaged(r.u16() % (pieces + 1)); break;
      case 5: Glass_ResetToInitial(); break;
      case 6: gs.time += r.byte(); break;
      default: Glass_CompactGeometry(); break;
    }
    checkPool(gs);
  }
  Glass_Shutdown();
  return 0;
}
