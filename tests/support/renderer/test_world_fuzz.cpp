/*
 * Turns a string of bytes into a small grid world with damaged tables and runs the renderer's
 * front end over it. The bytes are read once, front to back: they give the world's shape, then the
 * damage steps, then the points, views, planes and lights to try. R_CheckWorld is the gate, so a
 * refused world ends the run with false before the renderer has been given it. An accepted one is
 * set as the current world, walked, culled and lit. It is taken out again before the local tables
 * it points into are destroyed.
 */
#include "test_world_fuzz.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_light_sets.h"
#include "renderer/front/r_shadow_lights.h"
#include "renderer/front/r_sun_vis.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "test_world.h"

namespace {

// A cursor over bytes it does not own. Reading past the end gives 0 instead of failing, so an
// input of any length, even an empty one, still describes a complete run.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint32_t u8() { return at < size ? data[at++] : 0; }
  uint32_t u16() { return u8() | (u8() << 8); }
  // Takes four bytes as the bit pattern of a float. NaN and the infinities become 0: 0x3F800000
  // gives 1.0, while 0x7F800000 gives 0. Very large finite values still get through.
  float f() {
    uint32_t bits = u16() | (u16() << 16);
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return std::isfinite(v) ? v : 0.0f;
  }
};

// A dvar that already exists keeps its value, which lets this run beside code that has registered
// the same name.
void regBool(const char* name) {
  if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, false, 0);
}

}  // namespace

// Every registration is behind a lookup, so calling this repeatedly is harmless. The numbers after
// the name are the starting value and its range: r_znear starts at 4 within 0.001 to 10000.
void TestWorldFuzz_RegisterDvars() {
  regBool("r_skipPvs");
  regBool("r_singleCell");
  regBool("r_portalBevelsOnly");
  if (!Dvar_FindVar("r_portalWalkLimit")) Dvar_RegisterInt("r_portalWalkLimit", 0, 0, 100, 0);
  if (!Dvar_FindVar("r_portalMinRecurseDepth")) Dvar_RegisterInt("r_portalMinRecurseDepth", 0, 0, 100, 0);
  if (!Dvar_FindVar("r_zfar")) Dvar_RegisterFloat("r_zfar", 0.0f, 0.0f, FLT_MAX, 0);
  if (!Dvar_FindVar("r_portalBevels")) Dvar_RegisterFloat("r_portalBevels", 0.7f, 0.0f, 1.0f, 0);
  if (!Dvar_FindVar("r_portalMinClipArea")) Dvar_RegisterFloat("r_portalMinClipArea", 0.02f, 0.0f, 1.0f, 0);
  if (!Dvar_FindVar("r_znear")) Dvar_RegisterFloat("r_znear", 4.0f, 0.001f, 10000.0f, 0);
}

bool TestWorldFuzz_RunOne(const uint8_t* data, size_t size) {
  Reader in{data, size};
  TestWorldShape shape;
  // The remainders bound the grid whatever the bytes say: 1 to 6 cells by 1 to 4, 0 to 7 static
  // models per cell, 2 to 16 branches and 1 to 4 leaf items. A first byte of 200 gives 200 % 6 =
  // 2, so three cells across.
  shape.cellsX = 1 + static_cast<int32_t>(in.u8() % 6);
  shape.cellsY = 1 + static_cast<int32_t>(in.u8() % 4);
  shape.staticModelsPerCell = static_cast<int32_t>(in.u8() % 8);
  shape.treeBranching = 2 + static_cast<int32_t>(in.u8() % 15);
  shape.treeLeafItems = 1 + static_cast<int32_t>(in.u8() % 4);
  shape.sun = true;
  shape.spotLights = 2;
  TestWorld world(shape);
  // The resize can move or shorten the sphere table, so relink has to follow it before the front's
  // pointers and counts are used.
  world.cullSpheres().resize(in.u8() % 3);
  world.relink();
  GfxWorldFront* w = world.front();
  // Damage: each step picks a table and an element and writes a value.
  const uint32_t steps = in.u8() % 16;
  // At most 15 steps. Running out of input ends them early, since each further step would read
  // only zeros and write 0 to node word 0 again.
  for (uint32_t s = 0; s < steps && in.more(); ++s) {
    // Values 0 to 10 have a case and 11 falls to the default. Indices are reduced by the real
    // table's size, so the damage itself stays in bounds while the written values need not make
    // sense.
    switch (in.u8() % 12) {
      case 0:
        world.nodes()[in.u16() % world.nodes().size()] = static_cast<uint16_t>(in.u16());
        break;
      case 1:
        world.planes()[in.u16() % world.planes().size()].dist = in.f();
        break;
      case 2: {
        GfxCell& c = world.cells()[in.u16() % world.cells().size()];
        // The count test also avoids a remainder by zero. The new target may name a cell that does
        // not exist.
        if (c.portalCount) c.portals[in.u8() % c.portalCount].targetCell = static_cast<uint16_t>(in.u16());
        break;
      }
      case 3: {
        GfxCell& c = world.cells()[in.u16() % world.cells().size()];
        if (c.portalCount) {
          GfxPortal& p = c.portals[in.u8() % c.portalCount];
          p.cullSphere = static_cast<uint16_t>(in.u16());
          p.distanceLimit = static_cast<uint16_t>(in.u16());
        }
        break;
      }
      case 4: {
        GfxCell& c = world.cells()[in.u16() % world.cells().size()];
        // Fewer vertices than stored only: the vertex arrays hold four.
        if (c.portalCount) c.portals[in.u8() % c.portalCount].vertexCount = static_cast<uint8_t>(in.u8() % 5);
        break;
      }
      case 5:
        // Can exceed the cell table, so it is cut back after the loop. The plane and node counts
        // below need no such cut, because their remainders already stop at the table's size.
        w->cellCount = in.u16() % 1100;
        break;
      case 6:
        w->planeCount = in.u16() % (world.planes().size() + 1);
        break;
      case 7:
        w->nodeCount = in.u16() % (world.nodes().size() + 1);
        break;
      case 8:
        // A tree node's child offset and count.
        if (!world.treeNodes().empty()) {
          GfxCellTreeNode& n = world.treeNodes()[in.u16() % world.treeNodes().size()];
          // Going through int16_t keeps the sign, so a child offset can point backwards: 0xFFFF
          // becomes -1.
          n.childOffset = static_cast<int32_t>(static_cast<int16_t>(in.u16()));
          n.childCount = static_cast<uint16_t>(in.u8() % 20);
        }
        break;
      case 9:
        // A tree node's surface range.
        if (!world.treeNodes().empty()) {
          GfxCellTreeNode& n = world.treeNodes()[in.u16() % world.treeNodes().size()];
          n.firstSurface = in.u16();
          n.surfaceCount = in.u16() % 64;
        }
        break;
      case 10:
        // A static-model index of a node's list (the lists keep their lengths).
        if (!world.staticModelIndices().empty())
          world.staticModelIndices()[in.u16() % world.staticModelIndices().size()] = static_cast<uint16_t>(in.u16());
        break;
      default:
        // A surface number of the index list.
        if (!world.surfaceIndices().empty())
          world.surfaceIndices()[in.u16() % world.surfaceIndices().size()] = in.u16();
        break;
    }
  }
  // Counts never claim more than the tables hold: those are the loader's
  // to bound (array sizes come with the counts in the file).
  if (w->cellCount > world.cells().size()) w->cellCount = static_cast<uint32_t>(world.cells().size());
  char error[256];
  if (!R_CheckWorld(w, error, sizeof(error))) return false;
  // The renderer now refers to tables owned by this function's locals. A return added below must
  // first do the same clean-up as the end of the function.
  R_SetWorld(w);
  for (int32_t look = 0; look < 4 && in.more(); ++look) {
    const float eye[3] = {in.f(), in.f(), in.f()};
    // The point can lie anywhere, also far outside the grid. The result is dropped, as only
    // finishing the lookup matters.
    R_CellForPoint(eye);
    RefDef refdef{};
    refdef.width = 640;
    refdef.height = 480;
    refdef.view.tanHalfFovX = 1.0f;
    refdef.view.tanHalfFovY = 0.75f;
    // The view starts from a cell's centre, not from the random point. The cell is drawn from the
    // full table, so it can be one that the damaged cell count leaves out.
    const auto centre = world.cellCentre(static_cast<int32_t>(in.u8() % world.cells().size()));
    std::memcpy(refdef.view.origin, centre.data(), sizeof(float) * 3);
    // 65535 * 0.0001 is about 6.55 radians, slightly over a full turn, so every heading about the
    // vertical axis can come up. The rows stay a proper rotation.
    const float a = static_cast<float>(in.u16()) * 0.0001f;
    const float axis[3][3] = {{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}};
    std::memcpy(refdef.view.axis, axis, sizeof(axis));
    GfxViewParms view{};
    R_BuildViewParms(&refdef, &view);
    R_SetupViewFrustum(&view, 0);
    R_SetupViewPlanes(&view);
    R_WalkCellsFromView(view.origin, 0);
    // Worker commands have to finish before the next look sets up another view.
    R_WaitAllWorkerCmds();
  }
  // The tree walk of every cell through random planes (none at first).
  R_ClearFrameVisibility();
  for (int32_t pass = 0; pass < 2; ++pass) {
    DpvsPlane planes[R_CELL_CULL_MAX_PLANES];
    // The second pass draws from 0 up to and including R_CELL_CULL_MAX_PLANES, which is exactly
    // what the array holds. The planes are not normalised.
    const int32_t planeCount = pass == 0 ? 0 : static_cast<int32_t>(in.u8() % (R_CELL_CULL_MAX_PLANES + 1));
    for (int32_t i = 0; i < planeCount; ++i) planes[i] = DpvsPlane{{in.f(), in.f(), in.f()}, in.f()};
    for (uint32_t cell = 0; cell < w->cellCount; ++cell) {
      const GfxCellStaticCmd cmd{planes, w->statics.trees ? w->statics.trees[cell] : nullptr,
                                 static_cast<uint8_t>(planeCount), 0, static_cast<uint16_t>(in.u8() % 31), cell};
      R_CullCellStaticGeometry(&cmd);
    }
    R_MarkEyeVolumeSurfaces(world.cellCentre(0).data(), planes, planeCount);
  }
  // The load's light-set index and sun tables over the damaged world: a
  // table of light sets with any counts and numbers, a sun from any
  // direction, the walk or the fill.
  std::vector<GfxLightSet> sets(in.u8() % 8);
  for (GfxLightSet& set : sets) {
    set.count = static_cast<uint8_t>(in.u8() % 7);
    for (uint16_t& l : set.lights) l = static_cast<uint16_t>(in.u8() % 5);
  }
  // The world borrows the local vector's storage here, so the pointer has to be cleared before
  // returning.
  w->lightSets = sets.empty() ? nullptr : sets.data();
  w->lightSetCount = static_cast<uint32_t>(sets.size());
  R_BuildLightSetIndex();
  for (int32_t look = 0; look < 4 && in.more(); ++look) {
    const uint16_t lights[6] = {uint16_t(in.u8() % 5), uint16_t(in.u8() % 5), uint16_t(in.u8() % 5),
                                uint16_t(in.u8() % 5), uint16_t(in.u8() % 5), uint16_t(in.u8() % 5)};
    R_FindLightSet(static_cast<int32_t>(in.u8() % 7), lights);
  }
  // The direction is changed in a copy. The world's own table stays as it was and is put back
  // below.
  const GfxWorldPrimaryLight* keptLights = w->primaryLights;
  std::vector<GfxWorldPrimaryLight> lights(keptLights, keptLights + w->primaryLightCount);
  if (lights.size() > 1) {
    float d[3] = {in.f(), in.f(), in.f()};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A length near zero, or one that overflowed while squaring, leaves the old direction.
    // Otherwise (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    if (len > 1e-6f && std::isfinite(len))
      for (int32_t k = 0; k < 3; ++k) lights[1].dir[k] = d[k] / len;
    w->primaryLights = lights.data();
  }
  w->shadowGeometry = in.u8() & 1;
  R_BuildSunVisibility();
  R_BuildSunLitCells();
  R_ResetModelLightBits();
  const float point[3] = {in.f(), in.f(), in.f()};
  R_LightSetForPoint(point);
  // Undoes the borrowing: the copied lights and the sets die with this function, and so does the
  // world, which is why the renderer is left with none.
  w->primaryLights = keptLights;
  w->lightSets = nullptr;
  w->lightSetCount = 0;
  R_SetWorld(nullptr);
  return true;
}

// The number wraps, so 5 gives the same shape as 1. Fields not set here keep the defaults of
// TestWorldShape, and shape 0 adds nothing to the common sun and two spot lights.
TestWorldShape TestWorldFuzz_LoadShape(uint32_t which) {
  TestWorldShape shape;
  shape.sun = true;
  shape.spotLights = 2;
  switch (which % TEST_WORLD_FUZZ_SHAPES) {
    case 1:
      shape.cellsX = 3;
      shape.cellsY = 3;
      shape.staticModelsPerCell = 3;
      shape.treeBranching = 3;
      break;
    case 2:
      shape.cellsX = 1;
      shape.spotLights = 0;
      break;
    case 3:
      shape.cellsX = 8;
      shape.openingHalfWidth = 100.0f;
      shape.spotLightSets = true;
      break;
    default:
      break;
  }
  return shape;
}
