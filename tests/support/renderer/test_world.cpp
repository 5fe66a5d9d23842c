/*
 * Builds a small grid world in memory and exposes it through one GfxWorldFront. The constructor
 * fills plain vectors step by step: cells and portals first, then the BSP, the surfaces, the
 * lights, models and trees that refer to those surfaces, and last the brush models. While
 * building, tables refer to each other by index, because the vectors still grow and move. relink()
 * then turns those indices into the pointers the front end reads, so it has to run after the last
 * change to a table. TestWorld_LevelView stands apart from the class and makes view parameters for
 * an eye in such a world.
 */
#include "test_world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_view.h"

namespace {

// The front end's eye-in-portal test, for the builder to wind portals so
// their own centre counts as inside.
bool insideAlongAxis(const std::vector<std::array<float, 3>>& v, const float* n, const float* e) {
  // The normal's largest component is dropped and the test runs in the other two. Which of them is
  // i and which is j swaps with the normal's sign, so the same vertex order passes for one facing
  // and fails for the opposite one.
  const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  int32_t i, j;
  if (az >= ax && az >= ay) {
    i = n[2] > 0 ? 0 : 1;
    j = n[2] > 0 ? 1 : 0;
  } else if (ay >= ax) {
    i = n[1] > 0 ? 2 : 0;
    j = n[1] > 0 ? 0 : 2;
  } else {
    i = n[0] > 0 ? 1 : 2;
    j = n[0] > 0 ? 2 : 1;
  }
  // Starting prev at the last vertex also tests the closing edge. A point exactly on an edge gives
  // 0 and still counts as inside.
  for (size_t k = 0, prev = v.size() - 1; k < v.size(); prev = k++)
    if ((e[j] - v[prev][j]) * (v[prev][i] - v[k][i]) + (e[i] - v[prev][i]) * (v[k][j] - v[prev][j]) < 0.0f)
      return false;
  return true;
}

}  // namespace

// The steps depend on each other. Portals read the cell centres, lights rewrite surfaces already
// added, trees need each cell's surfaces and models, and eye volumes need the trees' surface index
// list. worldSurfaceCount_ is taken before the brush models append theirs, so the world's ranges
// leave those out.
TestWorld::TestWorld(const TestWorldShape& shape) : shape_(shape) {
  const int32_t count = shape_.cellsX * shape_.cellsY;
  cells_.assign(count, GfxCell{});
  portals_.assign(count, {});
  portalVertexIndex_.assign(count, {});
  cellSurfaces_.assign(count, {});
  const float s = shape_.cellSize;
  for (int32_t y = 0; y < shape_.cellsY; ++y)
    for (int32_t x = 0; x < shape_.cellsX; ++x) {
      GfxCell& c = cells_[cellIndex(x, y)];
      c.centre[0] = shape_.origin[0] + (x + 0.5f) * s;
      c.centre[1] = shape_.origin[1] + (y + 0.5f) * s;
      c.centre[2] = shape_.origin[2] + 0.5f * shape_.height;
      c.halfSize[0] = c.halfSize[1] = 0.5f * s;
      c.halfSize[2] = 0.5f * shape_.height;
    }
  for (int32_t y = 0; y < shape_.cellsY; ++y)
    for (int32_t x = 0; x < shape_.cellsX; ++x) {
      // An opening gets two portals, one owned by each side, both in the shared wall's plane. With
      // the default shape, cells 0 and 1 meet at x = -512 + 256 = -256.
      if (x + 1 < shape_.cellsX) {
        const float at = shape_.origin[0] + (x + 1) * s;
        addPortal(cellIndex(x, y), cellIndex(x + 1, y), 0, at);
        addPortal(cellIndex(x + 1, y), cellIndex(x, y), 0, at);
      }
      if (y + 1 < shape_.cellsY) {
        const float at = shape_.origin[1] + (y + 1) * s;
        addPortal(cellIndex(x, y), cellIndex(x, y + 1), 1, at);
        addPortal(cellIndex(x, y + 1), cellIndex(x, y), 1, at);
      }
    }
  buildBsp();
  addSurfaces();
  worldSurfaceCount_ = static_cast<uint32_t>(surfaces_.size());
  addPrimaryLights();
  addStaticModels();
  buildCellTrees();
  buildEyeVolumes();
  addBrushModels();
  // The order matches the material numbers addQuad puts in its draw surfaces: 0 opaque, 1
  // translucent.
  materials_.resize(2);
  for (int32_t m = 0; m < 2; ++m) {
    materials_[m].sortByte = m ? TEST_WORLD_TRANSLUCENT_SORT : TEST_WORLD_OPAQUE_SORT;
    std::fill(std::begin(materials_[m].images), std::end(materials_[m].images), uint16_t{0xFFFF});
  }
  relink();
}

std::array<float, 3> TestWorld::cellCentre(int32_t cell) const {
  // The height is a fixed 64 above the floor, whatever the cell's height; it is the middle only at
  // the default height of 128. The cell number is not checked.
  const GfxCell& c = cells_[cell];
  return {c.centre[0], c.centre[1], shape_.origin[2] + 64.0f};
}

// The pointer leads into the cell's own portal vector, so a test can edit the portal in place, and
// the front end sees the edit without a relink.
GfxPortal* TestWorld::portalBetween(int32_t from, int32_t to) {
  for (GfxPortal& p : portals_[from])
    if (p.targetCell == to) return &p;
  return nullptr;
}

void TestWorld::addPortal(int32_t from, int32_t to, int32_t axis, float at) {
  GfxPortal p{};
  // The plane faces away from the owning cell: towards the target.
  const float sign = cells_[to].centre[axis] > cells_[from].centre[axis] ? 1.0f : -1.0f;
  // The plane gives sign * coordinate - sign * at, which is positive on the target's side. From
  // cell 0 to cell 1 at x = -256 it is (1, 0, 0, 256), so x = -128 gives 128; the portal back has
  // (-1, 0, 0, -256), and x = -384 gives 128.
  p.plane[axis] = sign;
  p.plane[3] = -sign * at;
  p.targetCell = static_cast<uint16_t>(to);
  const int32_t side = axis == 0 ? 1 : 0;
  // Both cells have the same centre along the wall, so the average is simply that centre.
  const float mid = 0.5f * (cells_[from].centre[side] + cells_[to].centre[side]);
  const float zc = shape_.origin[2] + 0.5f * shape_.height;
  const float w = shape_.openingHalfWidth, h = shape_.openingHalfHeight;
  std::vector<std::array<float, 3>> v;
  for (const auto& corner : {std::array<float, 2>{-w, -h}, {w, -h}, {w, h}, {-w, h}}) {
    std::array<float, 3> q{};
    q[axis] = at;
    q[side] = mid + corner[0];
    q[2] = zc + corner[1];
    v.push_back(q);
  }
  float centre[3] = {};
  centre[axis] = at;
  centre[side] = mid;
  centre[2] = zc;
  // The corners are laid out in one fixed order for both facings, which suits -x and +y portals.
  // Those facing +x or -y fail the test at their own centre and are reversed.
  if (!insideAlongAxis(v, p.plane, centre)) std::reverse(v.begin(), v.end());
  p.vertexCount = 4;
  // first x second = the normal: the hull the walk builds in this basis
  // winds the way its frustum planes expect.
  p.basis[0][side] = axis == 0 ? sign : -sign;
  // For a portal facing +x the first vector is +y and the second +z, whose cross product is +x.
  // Facing +y it is -x and +z, which gives +y.
  p.basis[1][2] = 1.0f;
  portals_[from].push_back(p);
  // The position in portalVertices_ is kept rather than a pointer, since later portals make that
  // vector grow; relink() sets the vertices pointer from it.
  portalVertexIndex_[from].push_back(portalVertices_.size());
  portalVertices_.push_back(v);
}

// Writes the node array as a flat list of 16-bit values. Values below `boundary` are leaves: 0 is
// outside, and cell + 1 is a cell. Larger ones are a plane number plus `boundary`, followed by the
// offset to the back subtree, while the front subtree comes directly after. With 4 cells the
// boundary is 5, so the value 5 means plane 0 and 4 means cell 3.
void TestWorld::buildBsp() {
  const int32_t count = shape_.cellsX * shape_.cellsY;
  const uint32_t boundary = static_cast<uint32_t>(count) + 1;
  planes_.clear();
  nodes_.clear();
  auto plane = [&](int32_t axis, float sign, float dist) {
    GfxMapPlane p{};
    p.normal[axis] = sign;
    p.dist = dist;
    // The type names an axis only when the normal points along it in the positive direction; a
    // negated normal is given 3 instead.
    p.type = sign > 0 ? static_cast<uint8_t>(axis) : 3;
    planes_.push_back(p);
    return static_cast<uint32_t>(planes_.size() - 1);
  };
  // Outside the grid's box: leaf 0. Each test keeps the inside in front.
  const float lo[3] = {shape_.origin[0], shape_.origin[1], shape_.origin[2]};
  const float hi[3] = {lo[0] + shape_.cellsX * shape_.cellSize, lo[1] + shape_.cellsY * shape_.cellSize,
                       lo[2] + shape_.height};
  std::vector<size_t> wrappers;
  for (int32_t axis = 0; axis < 3; ++axis) {
    for (const float sign : {1.0f, -1.0f}) {
      // The upper sides use a negated normal and distance, so that inside is still in front: with
      // hi = 512, x = 100 gives -100 + 512 = 412.
      const uint32_t p = plane(axis, sign, sign > 0 ? lo[axis] : -hi[axis]);
      wrappers.push_back(nodes_.size());
      nodes_.push_back(static_cast<uint16_t>(p + boundary));
      nodes_.push_back(0);  // back offset, after the front subtree
    }
  }
  buildNode(0, shape_.cellsX, 0, shape_.cellsY);
  // The six tests are nested, each being the front subtree of the one before, so their back leaves
  // are closed from the innermost outwards. Offsets count from the node's own position. For a
  // single cell the wrappers take entries 0 to 11 and the cell's leaf entry 12, so the wrapper at
  // 10 gets offset 3 and its leaf 0 lands at 13, then the one at 8 gets offset 6.
  for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) {
    nodes_[*it + 1] = static_cast<uint16_t>(nodes_.size() - *it);
    nodes_.push_back(0);
  }
}

// Appends the subtree for the cells [x0, x1) by [y0, y1), which must hold at least one cell, and
// returns where it starts. The longer side is halved, x on a tie, until a single cell remains.
uint32_t TestWorld::buildNode(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  const uint32_t boundary = static_cast<uint32_t>(cells_.size()) + 1;
  const size_t at = nodes_.size();
  if (x1 - x0 == 1 && y1 - y0 == 1) {
    nodes_.push_back(static_cast<uint16_t>(cellIndex(x0, y0) + 1));
    return static_cast<uint32_t>(at);
  }
  const bool splitX = x1 - x0 >= y1 - y0;
  const int32_t mid = splitX ? (x0 + x1) / 2 : (y0 + y1) / 2;
  GfxMapPlane p{};
  p.normal[splitX ? 0 : 1] = 1.0f;
  // For the default row of four cells, mid is 2 and the plane lies at x = -512 + 2 * 256 = 0.
  p.dist = shape_.origin[splitX ? 0 : 1] + mid * shape_.cellSize;
  p.type = splitX ? 0 : 1;
  planes_.push_back(p);
  nodes_.push_back(static_cast<uint16_t>(planes_.size() - 1 + boundary));
  nodes_.push_back(0);
  // The upper half goes first, because the normal points up the axis and the front subtree has to
  // follow its node directly.
  if (splitX)
    buildNode(mid, x1, y0, y1);
  else
    buildNode(x0, x1, mid, y1);
  // The back offset is known only once the front subtree is written. With two cells a side in
  // front, that subtree takes 4 entries, so the offset is 2 + 4 = 6.
  nodes_[at + 1] = static_cast<uint16_t>(nodes_.size() - at);
  if (splitX)
    buildNode(x0, mid, y0, y1);
  else
    buildNode(x0, x1, y0, mid);
  return static_cast<uint32_t>(at);
}

// Appends one four-cornered surface and returns its number. surfaces_, bounds_ and drawSurfs_ grow
// together and share that number, so nothing else should add to just one of them. A negative cell
// leaves the surface out of the cell lists, as the brush models need.
uint32_t TestWorld::addQuad(int32_t cell, const float (&corners)[4][3], bool translucent, uint32_t vertexBase) {
  GfxSurface s{};
  s.vertexBase = vertexBase;
  s.triCount = 2;
  s.firstIndex = static_cast<uint32_t>(indices_.size());
  s.flags = translucent ? SURFACE_FLAG_DEPTH_SORTED : 0;
  // Indices count from the start of the whole position table and not from this quad, which is why
  // the callers here pass a vertexBase of 0.
  const uint16_t first = static_cast<uint16_t>(positions_.size() / 3);
  for (const auto& c : corners) positions_.insert(positions_.end(), c, c + 3);
  for (const uint16_t k : {0, 1, 2, 0, 2, 3}) indices_.push_back(static_cast<uint16_t>(first + k));
  GfxSurfaceBounds b{};
  float r = 0.0f;
  // The bounding sphere sits at the corners' average and reaches to the farthest corner. The
  // radius is stored as a whole number: 181 for a 256 by 256 floor, whose half diagonal is about
  // 181.02.
  for (int32_t k = 0; k < 3; ++k) b.centre[k] = 0.25f * (corners[0][k] + corners[1][k] + corners[2][k] + corners[3][k]);
  for (const auto& c : corners)
    r = std::max(r, std::sqrt((c[0] - b.centre[0]) * (c[0] - b.centre[0]) + (c[1] - b.centre[1]) * (c[1] - b.centre[1]) +
                              (c[2] - b.centre[2]) * (c[2] - b.centre[2])));
  b.radius = static_cast<uint16_t>(std::min(r, 65535.0f));
  surfaces_.push_back(s);
  bounds_.push_back(b);
  // The light-set value starts at 0; addPrimaryLights rebuilds this entry for surfaces that get a
  // light.
  drawSurfs_.push_back(R_BuildWorldDrawSurf(
      R_BuildMaterialDrawSurf(translucent ? 1 : 0, translucent ? TEST_WORLD_TRANSLUCENT_SORT : TEST_WORLD_OPAQUE_SORT,
                              0, translucent ? 3 : 1),
      0));
  if (cell >= 0) cellSurfaces_[cell].push_back(static_cast<uint32_t>(surfaces_.size() - 1));
  return static_cast<uint32_t>(surfaces_.size() - 1);
}

// Fills the light table in the order the light numbers rely on: 0 for none, 1 for the sun if there
// is one, then the spots. It also rewrites the lighting of surfaces already added, so it must run
// after addSurfaces.
void TestWorld::addPrimaryLights() {
  primaryLights_.clear();
  // Without a sun or spots the table stays empty, and relink() still reports one light with a null
  // table.
  if (!shape_.sun && shape_.spotLights <= 0) return;
  primaryLights_.push_back(GfxWorldPrimaryLight{});  // light 0: none
  if (shape_.sun) {
    GfxWorldPrimaryLight sun{};
    sun.type = R_WORLD_LIGHT_DIRECTIONAL;
    // The direction is brought to unit length, so any length but zero will do. The default already
    // has length 1: 0.2304 + 0.1296 + 0.64.
    float d[3] = {shape_.sunDirection[0], shape_.sunDirection[1], shape_.sunDirection[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int32_t k = 0; k < 3; ++k) sun.dir[k] = d[k] / len;
    sun.coneCos = -1.0f;
    sun.color[0] = sun.color[1] = sun.color[2] = 1.0f;
    primaryLights_.push_back(sun);
    // Every floor is lit by the sun.
    for (const std::vector<uint32_t>& surfaces : cellSurfaces_) {
      if (surfaces.empty()) continue;
      // addSurfaces adds the floor before the cell's other surfaces, so entry 0 is the floor.
      const uint32_t floor = surfaces[0];
      // The two bytes hold the light-set value, low byte first.
      surfaces_[floor].lighting[2] = 1;
      surfaces_[floor].lighting[3] = 0;
      drawSurfs_[floor] = R_BuildWorldDrawSurf(R_BuildMaterialDrawSurf(0, TEST_WORLD_OPAQUE_SORT, 0, 1), 1);
    }
  }
  for (int32_t k = 0; k < shape_.spotLights; ++k) {
    // Spots that run past the grid gather in cell 0: with 4 cells, spots 0 to 2 go to cells 1 to 3
    // and spot 3 to cell 0.
    const int32_t cell = k + 1 < static_cast<int32_t>(cells_.size()) ? k + 1 : 0;
    GfxWorldPrimaryLight spot{};
    spot.type = R_WORLD_LIGHT_SPOT;
    spot.dir[2] = 1.0f;  // towards the light: it shines down
    spot.origin[0] = cells_[cell].centre[0];
    spot.origin[1] = cells_[cell].centre[1];
    spot.origin[2] = shape_.origin[2] + shape_.spotHeight;
    spot.radius = shape_.spotRadius;
    spot.coneCos = shape_.spotConeCos;
    spot.color[0] = spot.color[1] = spot.color[2] = 1.0f;
    primaryLights_.push_back(spot);
  }
  lightSets_.clear();
  // The records name light 1 as the sun and count spots from light 2, which holds only when both
  // kinds are present.
  if (!shape_.spotLightSets || !shape_.sun || shape_.spotLights <= 0) return;
  lightSets_.push_back(GfxLightSet{});
  lightSets_.push_back(GfxLightSet{1, 0, {1, 0, 0, 0}});
  for (int32_t k = 0; k < shape_.spotLights; ++k) {
    // Two records come first, so spot k has record 2 + k. Its light number is also 2 + k, after
    // the empty light and the sun.
    const uint16_t record = static_cast<uint16_t>(lightSets_.size());
    lightSets_.push_back(GfxLightSet{2, 0, {1, static_cast<uint16_t>(2 + k), 0, 0}});
    // The same choice as where the spot was placed, and the two must stay alike. When several
    // spots share cell 0, the last one's record remains on its walls.
    const int32_t cell = k + 1 < static_cast<int32_t>(cells_.size()) ? k + 1 : 0;
    // The cell's walls (its floor stays the sun's alone).
    for (size_t i = 1; i < cellSurfaces_[cell].size(); ++i) {
      const uint32_t wall = cellSurfaces_[cell][i];
      // Low byte first again: record 300 would be stored as 44 and 1.
      surfaces_[wall].lighting[2] = static_cast<uint8_t>(record & 0xFF);
      surfaces_[wall].lighting[3] = static_cast<uint8_t>(record >> 8);
      // The stored value is the starting point, not a fresh opaque one, because the list after the
      // floor can also hold the cell's translucent pane.
      drawSurfs_[wall] = R_BuildWorldDrawSurf(drawSurfs_[wall], record);
    }
  }
}

// Adds all opaque surfaces first and the panes afterwards, so that each kind is one unbroken run
// of numbers for the ranges in relink(). The default grid gives 26 opaque surfaces, 0 to 25, and 3
// panes, 26 to 28.
void TestWorld::addSurfaces() {
  const float s = shape_.cellSize, h = shape_.height, z0 = shape_.origin[2];
  const float zc = z0 + 0.5f * h, ow = shape_.openingHalfWidth, oh = shape_.openingHalfHeight;
  struct Pane {
    int32_t cell;
    float at, mid;
  };
  std::vector<Pane> panes;
  // A wall in the plane x = at (axis 0) or y = at (axis 1) over [a0, a1]
  // along the other axis, with or without the opening around mid.
  auto wall = [&](int32_t cell, int32_t axis, float at, float a0, float a1, bool opening, float mid) {
    const int32_t side = axis == 0 ? 1 : 0;
    auto quad = [&](float u0, float u1, float w0, float w1) {
      float c[4][3];
      const float uv[4][2] = {{u0, w0}, {u1, w0}, {u1, w1}, {u0, w1}};
      for (int32_t k = 0; k < 4; ++k) {
        c[k][axis] = at;
        c[k][side] = uv[k][0];
        c[k][2] = uv[k][1];
      }
      addQuad(cell, c, false, 0);
    };
    // A wall with an opening becomes four quads: a full-height strip on either side, then one
    // piece below and one above. By default the opening spans 64 units and heights 16 to 112,
    // leaving pieces 0 to 16 and 112 to 128. The opening has to fit within the wall.
    if (!opening) {
      quad(a0, a1, z0, z0 + h);
      return;
    }
    quad(a0, mid - ow, z0, z0 + h);
    quad(mid + ow, a1, z0, z0 + h);
    quad(mid - ow, mid + ow, z0, zc - oh);
    quad(mid - ow, mid + ow, zc + oh, z0 + h);
  };
  for (int32_t y = 0; y < shape_.cellsY; ++y)
    for (int32_t x = 0; x < shape_.cellsX; ++x) {
      const int32_t cell = cellIndex(x, y);
      const float x0 = shape_.origin[0] + x * s, y0 = shape_.origin[1] + y * s;
      const float floor[4][3] = {{x0, y0, z0}, {x0 + s, y0, z0}, {x0 + s, y0 + s, z0}, {x0, y0 + s, z0}};
      addQuad(cell, floor, false, 0);
      // Each cell owns its -x and -y walls; the grid's last cells their
      // outer +x and +y walls.
      wall(cell, 0, x0, y0, y0 + s, x > 0, y0 + 0.5f * s);
      wall(cell, 1, y0, x0, x0 + s, y > 0, x0 + 0.5f * s);
      // Outer walls are solid, so mid is not used and 0 is passed.
      if (x + 1 == shape_.cellsX) wall(cell, 0, x0 + s, y0, y0 + s, false, 0);
      if (y + 1 == shape_.cellsY) wall(cell, 1, y0 + s, x0, x0 + s, false, 0);
      // The pane fills the opening in the cell's +x side. That wall's quads belong to the next
      // cell, but the pane belongs to this one.
      if (shape_.translucentPanes && x + 1 < shape_.cellsX) panes.push_back({cell, x0 + s, y0 + 0.5f * s});
    }
  opaqueCount_ = static_cast<uint32_t>(surfaces_.size());
  for (const Pane& p : panes) {
    const float c[4][3] = {{p.at, p.mid - ow, zc - oh}, {p.at, p.mid + ow, zc - oh}, {p.at, p.mid + ow, zc + oh},
                           {p.at, p.mid - ow, zc + oh}};
    addQuad(p.cell, c, true, 0);
  }
}

// Adds a record for the world's own surfaces, then one per box with its surfaces appended behind
// them. Without boxes there are no records at all, not even the world's.
void TestWorld::addBrushModels() {
  brushModels_.clear();
  if (shape_.brushModelBoxes.empty()) return;
  GfxBrushModel world{};
  world.firstSurface = 0;
  world.surfaceCount = static_cast<uint16_t>(worldSurfaceCount_);
  // A quaternion of (0, 0, 0, 1) is no rotation.
  world.quat[3] = 1.0f;
  for (int32_t k = 0; k < 3; ++k) {
    world.worldMins[k] = shape_.origin[k];
    world.worldMaxs[k] = k == 2 ? shape_.origin[2] + shape_.height
                                : shape_.origin[k] + shape_.cellSize * float(k == 0 ? shape_.cellsX : shape_.cellsY);
    world.localCenter[k] = 0.5f * (world.worldMins[k] + world.worldMaxs[k]);
    world.localHalfSize[k] = 0.5f * (world.worldMaxs[k] - world.worldMins[k]);
  }
  brushModels_.push_back(world);
  for (const std::array<float, 6>& box : shape_.brushModelBoxes) {
    GfxBrushModel b{};
    b.firstSurface = static_cast<uint32_t>(surfaces_.size());
    b.quat[3] = 1.0f;
    const float* lo = box.data();
    const float* hi = box.data() + 3;
    for (int32_t k = 0; k < 3; ++k) {
      b.localCenter[k] = 0.5f * (lo[k] + hi[k]);
      b.localHalfSize[k] = 0.5f * (hi[k] - lo[k]);
      // The model is neither moved nor turned, so its world box equals its local one.
      b.worldMins[k] = lo[k];
      b.worldMaxs[k] = hi[k];
    }
    const float top[4][3] = {{lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}};
    const float minusX[4][3] = {{lo[0], lo[1], lo[2]}, {lo[0], hi[1], lo[2]}, {lo[0], hi[1], hi[2]}, {lo[0], lo[1], hi[2]}};
    const float plusX[4][3] = {{hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {hi[0], hi[1], hi[2]}, {hi[0], lo[1], hi[2]}};
    const float minusY[4][3] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], lo[1], hi[2]}, {lo[0], lo[1], hi[2]}};
    const float plusY[4][3] = {{lo[0], hi[1], lo[2]}, {hi[0], hi[1], lo[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}};
    // Five quads, as the bottom is left out. In the default grid, with 29 world surfaces, the
    // first box takes 29 to 33 and the second 34 to 38.
    for (const auto* quad : {&top, &minusX, &plusX, &minusY, &plusY}) addQuad(-1, *quad, false, 0);
    b.surfaceCount = static_cast<uint16_t>(surfaces_.size() - b.firstSurface);
    brushModels_.push_back(b);
  }
}

// Numbers the models cell by cell and lays each cell's out in a square grid on the floor. With no
// models per cell it stops early, and extraStaticModelCells then has no effect.
void TestWorld::addStaticModels() {
  const int32_t count = shape_.cellsX * shape_.cellsY;
  cellModels_.assign(count, {});
  const int32_t most = shape_.staticModelsPerCell + (shape_.extraStaticModelCells > 0 ? 1 : 0);
  if (shape_.staticModelsPerCell <= 0) return;
  // The grid is sized for the fullest cell and used for all of them. Five models need 3 a side, so
  // 256-unit cells space them about 85.3 apart.
  const int32_t side = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<float>(most))));
  const float spacing = shape_.cellSize / static_cast<float>(side);
  // The cap of 0.45 of the spacing makes a model at most 0.9 of a grid square wide, which keeps
  // neighbours apart however many there are.
  const float half = std::min(shape_.staticModelHalfSize, 0.45f * spacing);
  for (int32_t cell = 0; cell < count; ++cell) {
    const GfxCell& c = cells_[cell];
    const float x0 = c.centre[0] - c.halfSize[0], y0 = c.centre[1] - c.halfSize[1];
    const int32_t n = shape_.staticModelsPerCell + (cell < shape_.extraStaticModelCells ? 1 : 0);
    for (int32_t k = 0; k < n; ++k) {
      GfxStaticModelBounds b{};
      b.centre[0] = x0 + (static_cast<float>(k % side) + 0.5f) * spacing;
      b.centre[1] = y0 + (static_cast<float>(k / side) + 0.5f) * spacing;
      b.centre[2] = shape_.origin[2] + half;
      b.halfSize[0] = b.halfSize[1] = b.halfSize[2] = half;
      cellModels_[cell].push_back(static_cast<uint32_t>(staticModelBounds_.size()));
      staticModelBounds_.push_back(b);
    }
  }
  const uint32_t models = static_cast<uint32_t>(staticModelBounds_.size());
  // Each model has 2 bits, 16 models to a word, rounded up. Model 17 in state 2 lies in word 1,
  // shifted by 2, and sets the value 8.
  lightingTags_.assign((models + 15) / 16, 0u);
  if (shape_.taggedEvery > 0)
    for (uint32_t m = 0; m < models; m += static_cast<uint32_t>(shape_.taggedEvery))
      lightingTags_[m >> 4] |= (shape_.taggedState & 3u) << (2 * (m & 15));
}

// A node over items [first, end) of the cell's list (surfaces as their
// numbers, static models as -1 - model): a leaf when few enough remain,
// else children over slices along the box's longest axis, allocated
// together after every node built so far so each child lies ahead of its
// parent. The subtree's models and surface entries come out contiguous.
uint32_t TestWorld::buildTreeNode(std::vector<GfxCellTreeNode>& nodes, uint32_t at, std::vector<int64_t>& items,
                                  size_t first, size_t end, std::vector<uint16_t>& models,
                                  std::vector<uint32_t>& entries) {
  // Surfaces and models are sorted and measured alike through this box. Counting models down from
  // -1 keeps model 0 apart from surface 0.
  auto boxOf = [&](int64_t item) {
    if (item >= 0) return R_SurfaceCullBox(bounds_[static_cast<size_t>(item)]);
    const GfxStaticModelBounds& b = staticModelBounds_[static_cast<size_t>(-1 - item)];
    return GfxCullBox{{b.centre[0], b.centre[1], b.centre[2]}, {b.halfSize[0], b.halfSize[1], b.halfSize[2]}};
  };
  // Starting inside out lets the first item set both corners. The range must not be empty;
  // buildCellTrees skips cells without items.
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (size_t i = first; i < end; ++i) {
    const GfxCullBox b = boxOf(items[i]);
    for (int32_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], b.centre[k] - b.halfSize[k]);
      hi[k] = std::max(hi[k], b.centre[k] + b.halfSize[k]);
    }
  }
  const size_t modelStart = models.size(), entryStart = entries.size();
  const size_t count = end - first;
  // At least two children, since a lone child would get the whole range again and the recursion
  // would not end.
  const size_t branching = static_cast<size_t>(std::max(shape_.treeBranching, 2));
  if (count <= static_cast<size_t>(std::max(shape_.treeLeafItems, 1)) || count < 2) {
    for (size_t i = first; i < end; ++i) {
      if (items[i] >= 0)
        entries.push_back(static_cast<uint32_t>(items[i]));
      else
        models.push_back(static_cast<uint16_t>(-1 - items[i]));
    }
  } else {
    int32_t axis = 0;
    for (int32_t k = 1; k < 3; ++k)
      if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    // Only this node's slice is reordered, so ranges belonging to other nodes keep their items.
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(first), items.begin() + static_cast<std::ptrdiff_t>(end),
              [&](int64_t a, int64_t b) { return boxOf(a).centre[axis] < boxOf(b).centre[axis]; });
    // Never more children than items, so no child is empty. Seven items in two children split at 7
    // * 1 / 2 = 3, into 3 and 4.
    const size_t children = std::min(branching, count);
    const uint32_t childBase = static_cast<uint32_t>(nodes.size());
    nodes.resize(nodes.size() + children);
    nodeModelFirst_.resize(nodes.size());
    // The offset is in bytes from this node to its first child. Being relative, it stays right
    // when the block is later appended to treeNodes_.
    nodes[at].childOffset = static_cast<int32_t>((childBase - at) * sizeof(GfxCellTreeNode));
    nodes[at].childCount = static_cast<uint16_t>(children);
    for (size_t k = 0; k < children; ++k)
      buildTreeNode(nodes, childBase + static_cast<uint32_t>(k), items, first + count * k / children,
                    first + count * (k + 1) / children, models, entries);
  }
  // The reference is taken only here, because the recursion resizes `nodes` and would leave an
  // earlier one dangling.
  GfxCellTreeNode& n = nodes[at];
  for (int32_t k = 0; k < 3; ++k) {
    n.centre[k] = 0.5f * (lo[k] + hi[k]);
    n.halfSize[k] = 0.5f * (hi[k] - lo[k]);
  }
  // The counts cover the whole subtree: whatever was appended since this node began is its own or
  // its descendants'.
  n.staticModelCount = static_cast<uint16_t>(models.size() - modelStart);
  n.firstSurface = static_cast<uint32_t>(entryStart);
  n.surfaceCount = static_cast<uint32_t>(entries.size() - entryStart);
  // The node's first model is kept as a number, as the final model list is not yet in place to
  // point into.
  nodeModelFirst_[at] = modelStart;
  return at;
}

// Builds each cell's tree on its own and appends it to the shared tables. The numbers within a
// tree start at 0, so first surfaces and first models are shifted by what earlier cells already
// added.
void TestWorld::buildCellTrees() {
  const int32_t count = shape_.cellsX * shape_.cellsY;
  treeNodes_.clear();
  treeCounts_.assign(count, 0);
  treeFirst_.assign(count, 0);
  surfaceIndices_.clear();
  staticModelIndices_.clear();
  nodeModelFirst_.clear();
  cellNodeModelFirst_.clear();
  for (int32_t cell = 0; cell < count; ++cell) {
    std::vector<int64_t> items;
    for (uint32_t s : cellSurfaces_[cell]) items.push_back(s);
    for (uint32_t m : cellModels_[cell]) items.push_back(-1 - static_cast<int64_t>(m));
    // The cell keeps a node count of 0, for which relink() leaves its tree pointer null.
    if (!shape_.cellTrees || items.empty()) {
      // The cell's surfaces still take their place in the index list.
      for (uint32_t s : cellSurfaces_[cell]) surfaceIndices_.push_back(s);
      continue;
    }
    // A cell's nodes form one block: built apart, then appended.
    std::vector<GfxCellTreeNode> nodes(1);
    // This scratch list runs parallel to `nodes` and starts over with the root for each cell.
    nodeModelFirst_.assign(1, 0);
    std::vector<uint16_t> models;
    const size_t entryBase = surfaceIndices_.size();
    std::vector<uint32_t> entries;
    buildTreeNode(nodes, 0, items, 0, items.size(), models, entries);
    const size_t modelBase = staticModelIndices_.size();
    for (GfxCellTreeNode& n : nodes) n.firstSurface += static_cast<uint32_t>(entryBase);
    treeFirst_[cell] = treeNodes_.size();
    treeCounts_[cell] = static_cast<uint32_t>(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) nodeModelFirst_[i] += modelBase;
    // Appended in step with treeNodes_, so entry i belongs to node i when relink() sets the model
    // pointers.
    cellNodeModelFirst_.insert(cellNodeModelFirst_.end(), nodeModelFirst_.begin(), nodeModelFirst_.end());
    treeNodes_.insert(treeNodes_.end(), nodes.begin(), nodes.end());
    surfaceIndices_.insert(surfaceIndices_.end(), entries.begin(), entries.end());
    staticModelIndices_.insert(staticModelIndices_.end(), models.begin(), models.end());
  }
}

// Relies on surfaceIndices_ being complete. The lists hold positions in that table, not surface
// numbers: if it were {0, 2, 1}, surface 1 would be entry 2.
void TestWorld::buildEyeVolumes() {
  eyeVolumes_.clear();
  eyeSurfaces_.clear();
  if (!shape_.eyeVolumes) return;
  // Each cell's volume lists, in order, the entries that name its
  // surfaces. The entries of each surface are gathered once, so that a wide
  // grid does not search every cell's surfaces for every entry.
  uint32_t surfaceCount = 0;
  for (const uint32_t s : surfaceIndices_) surfaceCount = std::max(surfaceCount, s + 1);
  std::vector<std::vector<uint32_t>> entriesOf(surfaceCount);
  for (uint32_t e = 0; e < surfaceIndices_.size(); ++e) entriesOf[surfaceIndices_[e]].push_back(e);
  for (size_t c = 0; c < cells_.size(); ++c) {
    std::vector<uint32_t> list;
    // The bound skips surfaces numbered above all that the index list names.
    for (const uint32_t s : cellSurfaces_[c])
      if (s < surfaceCount) list.insert(list.end(), entriesOf[s].begin(), entriesOf[s].end());
    // Sorting puts the entries in ascending order and lets unique drop repeats, which it finds
    // only side by side.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    GfxEyeVolume v{};
    std::copy(cells_[c].centre, cells_[c].centre + 3, v.centre);
    std::copy(cells_[c].halfSize, cells_[c].halfSize + 3, v.halfSize);
    v.surfaceCount = static_cast<uint32_t>(list.size());
    eyeVolumes_.push_back(v);
    eyeSurfaces_.push_back(list);
  }
}

// Rebuilds all pointers and counts from the vectors. The world record is cleared first, so changes
// made directly to front() are lost, while changes to the tables carry over.
void TestWorld::relink() {
  for (size_t c = 0; c < cells_.size(); ++c) {
    cells_[c].portalCount = static_cast<uint16_t>(portals_[c].size());
    cells_[c].portals = portals_[c].empty() ? nullptr : portals_[c].data();
    for (size_t k = 0; k < portals_[c].size(); ++k)
      portals_[c][k].vertices = reinterpret_cast<float(*)[3]>(portalVertices_[portalVertexIndex_[c][k]].data());
  }
  depthOrder_.resize(surfaces_.size());
  // The depth order goes back to plain surface order on each call.
  for (uint32_t k = 0; k < depthOrder_.size(); ++k) depthOrder_[k] = GfxDepthOrderEntry{0, k};
  GfxWorldFront& w = front_;
  w = GfxWorldFront{};
  w.name = "maps/test_world.d3dbsp";
  w.cellCount = static_cast<uint32_t>(cells_.size());
  w.planes = planes_.data();
  w.planeCount = static_cast<uint32_t>(planes_.size());
  w.nodes = nodes_.data();
  w.nodeCount = static_cast<uint32_t>(nodes_.size());
  w.cells = cells_.data();
  w.cullSpheres = cullSpheres_.empty() ? nullptr : cullSpheres_.data();
  w.cullSphereCount = static_cast<uint32_t>(cullSpheres_.size());
  // With no lights the count is still 1, for the empty light 0.
  w.primaryLightCount = primaryLights_.empty() ? 1 : static_cast<uint32_t>(primaryLights_.size());
  w.primaryLights = primaryLights_.empty() ? nullptr : primaryLights_.data();
  w.sunLightCount = shape_.sun ? 1 : 0;
  w.staticLightCount = w.sunLightCount;
  w.lightSets = lightSets_.empty() ? nullptr : lightSets_.data();
  w.lightSetCount = static_cast<uint32_t>(lightSets_.size());
  for (int32_t k = 0; k < 3; ++k) {
    w.boundsMin[k] = shape_.origin[k];
    w.boundsMax[k] = shape_.origin[k] + (k == 0   ? shape_.cellSize * shape_.cellsX
                                         : k == 1 ? shape_.cellSize * shape_.cellsY
                                                  : shape_.height);
  }
  w.surfaces = surfaces_.data();
  w.surfaceCount = static_cast<uint32_t>(surfaces_.size());
  w.bounds = bounds_.data();
  w.drawSurfs = drawSurfs_.data();
  w.depthOrder = depthOrder_.data();
  // The brush models' surfaces lie past the world's ranges.
  const uint32_t total = worldSurfaceCount_;
  // All ranges start out empty at the end of the world's surfaces, then the used ones are set. By
  // default R1 is 0 to 26 and R4 is 26 to 29, while R2 and R3 are empty at 26.
  for (int32_t r = 0; r < WORLD_RANGE_COUNT; ++r) w.rangeFirst[r] = w.rangeEnd[r] = total;
  w.rangeFirst[WORLD_RANGE_R1] = 0;
  w.rangeEnd[WORLD_RANGE_R1] = opaqueCount_;
  w.rangeFirst[WORLD_RANGE_R4] = opaqueCount_;
  w.rangeEnd[WORLD_RANGE_R4] = total;
  w.rangeFirst[WORLD_RANGE_R2] = w.rangeEnd[WORLD_RANGE_R2] = opaqueCount_;
  w.rangeFirst[WORLD_RANGE_R3] = w.rangeEnd[WORLD_RANGE_R3] = opaqueCount_;
  // The opaque sort value 4 lies below the early threshold of 8; the translucent 48 lies between
  // that and the late one of 60.
  w.earlySortThreshold = TEST_WORLD_EARLY_SORT;
  w.lateSortThreshold = TEST_WORLD_LATE_SORT;
  w.materials = materials_.data();
  w.materialCount = static_cast<uint32_t>(materials_.size());
  // The static geometry.
  GfxWorldStatics& st = w.statics;
  // One box per surface, the brush models' included.
  surfaceBoxes_.resize(bounds_.size());
  for (size_t s = 0; s < bounds_.size(); ++s) surfaceBoxes_[s] = R_SurfaceCullBox(bounds_[s]);
  st.surfaceBoxes = surfaceBoxes_.data();
  st.staticModelCount = static_cast<uint32_t>(staticModelBounds_.size());
  st.staticModelBounds = staticModelBounds_.empty() ? nullptr : staticModelBounds_.data();
  st.lightingTags = lightingTags_.empty() ? nullptr : lightingTags_.data();
  st.lightingTagWords = static_cast<uint32_t>(lightingTags_.size());
  st.surfaceEntryCount = static_cast<uint32_t>(surfaceIndices_.size());
  st.surfaceIndices = surfaceIndices_.empty() ? nullptr : surfaceIndices_.data();
  trees_.assign(cells_.size(), nullptr);
  // The second bound covers a cell table a test has made longer than the tree counts; the extra
  // cells get no tree.
  for (size_t c = 0; c < cells_.size() && c < treeCounts_.size(); ++c)
    if (treeCounts_[c]) trees_[c] = &treeNodes_[treeFirst_[c]];
  // A node gets a null list when it has no models, or when its first model would lie past the end
  // of a list a test has shortened.
  for (size_t i = 0; i < treeNodes_.size() && i < cellNodeModelFirst_.size(); ++i)
    treeNodes_[i].staticModels = treeNodes_[i].staticModelCount && cellNodeModelFirst_[i] < staticModelIndices_.size()
                                     ? &staticModelIndices_[cellNodeModelFirst_[i]]
                                     : nullptr;
  st.treeNodeCounts = treeCounts_.empty() ? nullptr : treeCounts_.data();
  st.trees = trees_.empty() ? nullptr : trees_.data();
  for (size_t v = 0; v < eyeVolumes_.size() && v < eyeSurfaces_.size(); ++v)
    eyeVolumes_[v].surfaces = eyeSurfaces_[v].empty() ? nullptr : eyeSurfaces_[v].data();
  st.eyeVolumeCount = static_cast<uint32_t>(eyeVolumes_.size());
  st.eyeVolumes = eyeVolumes_.empty() ? nullptr : eyeVolumes_.data();
  st.dynModelCount = shape_.dynModels;
  st.dynBrushCount = shape_.dynBrushes;
  // One bit per entity in 32-bit words, rounded up: 32 need one word, 33 need two and 0 needs
  // none.
  st.dynModelWords = (shape_.dynModels + 31) / 32;
  st.dynBrushWords = (shape_.dynBrushes + 31) / 32;
}

GfxViewParms TestWorld_LevelView(const float* eye, float yaw) {
  RefDef refdef{};
  refdef.width = 1280;
  refdef.height = 720;
  refdef.view.tanHalfFovX = 1.0f;
  // 720 / 1280 = 0.5625, which gives square pixels with the horizontal tangent of 1.
  refdef.view.tanHalfFovY = 0.5625f;
  std::memcpy(refdef.view.origin, eye, sizeof(float) * 3);
  // Rows are forward, left and up. Yaw 0 looks along +x and a quarter turn looks along +y; the
  // view never pitches or rolls.
  const float axis[3][3] = {{std::cos(yaw), std::sin(yaw), 0}, {-std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}};
  std::memcpy(refdef.view.axis, axis, sizeof(axis));
  GfxViewParms parms{};
  // The order matters: the frustum is set up from the built parameters, and the planes from the
  // frustum.
  R_BuildViewParms(&refdef, &parms);
  R_SetupViewFrustum(&parms, 0);
  R_SetupViewPlanes(&parms);
  return parms;
}
