// A glass map record built in a test: its definitions, initial panes (a
// square outline each, pane i at x = 100 i) and every per-slot array,
// owned by the fixture. With a name it can stand as a map's effects
// record (the map name's pointer, then the glass system).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/glass/fx_glass.h"

// A map record with its own arrays.
struct GlassMapFixture {
  GlassMapFixture(const GlassMapFixture&) = delete;
  GlassMapFixture& operator=(const GlassMapFixture&) = delete;
  std::vector<GlassPieceDef> defs;
  std::vector<GlassPiecePlace> places;
  std::vector<GlassPieceState> states;
  std::vector<GlassPieceMotion> motions;
  std::vector<uint32_t> geo, inUse, cells, initGeo;
  std::vector<uint8_t> vis;
  std::vector<float> link, thick;
  std::vector<uint16_t> lighting;
  std::vector<GlassPiece> init;
  // The map's effects record: the name's pointer, then the glass system.
  struct MapRecord {
    const char* name;
    GlassSystem gs;
  };
  static_assert(offsetof(MapRecord, gs) == GLASS_MAP_RECORD_SYSTEM_OFFSET);
  MapRecord record{"maps/glass_test", {}};
  GlassSystem& gs = record.gs;

  GlassMapFixture(uint32_t initCount, uint32_t limit, uint32_t geoLimit, uint32_t outline = 4) {
    defs.resize(1);
    defs[0].halfThickness = 0.5f;
    places.resize(limit);
    states.resize(limit);
    motions.resize(limit);
    geo.resize(geoLimit);
    const uint32_t words = (limit + 31) / 32;
    inUse.resize(words);
    cells.resize(2 * words);
    vis.resize((limit + 15) / 16 * 16);
    link.resize(3 * size_t(limit));
    thick.resize((limit + 3) / 4 * 4);
    lighting.resize(initCount);
    init.resize(initCount);
    for (uint32_t i = 0; i < initCount; ++i) {
      init[i].place.orientation[3] = 1.0f;
      init[i].place.origin[0] = float(i) * 100.0f;
      init[i].place.radius = 32.0f;
      init[i].outlineCount = uint8_t(outline);
      init[i].area = 2 * 64.0f * 64.0f;
      for (uint32_t k = 0; k < outline; ++k) initGeo.push_back(Glass_PackPoint(int32_t(i), int32_t(k)));
    }
    gs.defCount = 1;
    gs.pieceLimit = limit;
    gs.pieceWordCount = words;
    gs.cellCount = 2;
    gs.geoDataLimit = geoLimit;
    gs.initGeoDataCount = uint32_t(initGeo.size());
    gs.defs = defs.data();
    gs.places = places.data();
    gs.states = states.data();
    gs.motions = motions.data();
    gs.geoData = geo.data();
    gs.inUse = inUse.data();
    gs.cellBits = cells.data();
    gs.visState = vis.data();
    gs.linkOrigins = reinterpret_cast<float(*)[3]>(link.data());
    gs.halfThickness = thick.data();
    gs.lightingHandles = lighting.data();
    gs.initGeoData = initGeo.data();
    gs.initPieceCount = initCount;
    gs.initPieces = init.data();
  }
  // Gives pane i (of a fixture built with 4-point outlines) a clockwise
  // w x h rectangle about its origin, every edge held by the frame.
  void makeRectangle(uint32_t i, float w, float h) {
    const int32_t x = int32_t(w * 16.0f), y = int32_t(h * 16.0f);
    const int32_t corners[4][2] = {{-x, -y}, {-x, y}, {x, y}, {x, -y}};
    for (uint32_t k = 0; k < 4; ++k) initGeo[4 * i + k] = Glass_PackPoint(corners[k][0], corners[k][1]);
    init[i].area = 2.0f * w * h;
    init[i].supportMask = 0xf0000000u;
    init[i].place.radius = 0.5f * std::sqrt(w * w + h * h);
  }
  ~GlassMapFixture() {
    if (Glass_GetSystem() == &gs) Glass_Shutdown();
  }
};

