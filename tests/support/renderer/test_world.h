// A renderer world for tests and the built-in level: a grid of box cells
// (nx x ny, one high) joined through openings in their shared walls, the
// BSP that finds a point's cell (points outside the grid are in no cell),
// and per cell a floor surface and, on each inner wall, the wall around its
// opening; the walls facing +x also get a translucent pane in the
// depth-sortable range. It builds the front end's in-memory world, or the
// same world as the "gfx_map" record of a zone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "renderer/front/r_view.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"


struct TestWorldShape {
  int32_t cellsX = 4;
  int32_t cellsY = 1;
  float cellSize = 256.0f;  // along x and y
  float height = 128.0f;
  float origin[3] = {-512.0f, -128.0f, 0.0f};  // the grid's lowest corner
  float openingHalfWidth = 32.0f;              // the openings' half width and height
  float openingHalfHeight = 48.0f;
  bool translucentPanes = true;
  // The cells' static geometry: static models in a grid on each cell's
  // floor (every `taggedEvery`-th one, from the first, tagged with lighting
  // state `taggedState`; 0: none tagged), each cell's bounding-box tree of
  // its surfaces and models (at most `treeLeafItems` items a leaf), one eye
  // volume a cell (its box, its surfaces) and the dynamic-entity rows.
  int32_t staticModelsPerCell = 0;
  int32_t extraStaticModelCells = 0;  // the first ones hold one model more
  float staticModelHalfSize = 8.0f;
  int32_t taggedEvery = 0;
  uint32_t taggedState = 2;
  int32_t treeLeafItems = 4;
  int32_t treeBranching = 2;
  bool cellTrees = true;
  bool eyeVolumes = true;
  uint32_t dynModels = 0;
  uint32_t dynBrushes = 0;
  // Primary lights: with `sun`, light 1 is a directional light from
  // sunDirection (towards the sun) and every floor is lit by it (light-set
  // value 1); then `spotLights` dynamic spot lights, each above the centre
  // of cell k + 1 (cell 0 when the grid is smaller), pointing down.
  bool sun = false;
  float sunDirection[3] = {0.48f, 0.36f, 0.8f};
  int32_t spotLights = 0;
  float spotHeight = 96.0f;
  float spotRadius = 192.0f;
  float spotConeCos = 0.5f;
  // With a sun and spot lights: light-set records (0 none, 1 the sun, and
  // 2 + k the sun with spot k), the walls of spot k's cell taking record
  // 2 + k so that the camera's view of them uses the spot light.
  bool spotLightSets = false;
  // Brush models after the world's own (model 0, every surface above):
  // each a box (local minimum then maximum corner, around the model's
  // origin) drawn by its top and four sides, in no cell.
  std::vector<std::array<float, 6>> brushModelBoxes;
};

inline constexpr uint8_t TEST_WORLD_OPAQUE_SORT = 4;
inline constexpr uint8_t TEST_WORLD_TRANSLUCENT_SORT = 48;
inline constexpr uint8_t TEST_WORLD_LATE_SORT = 60;
inline constexpr uint8_t TEST_WORLD_EARLY_SORT = 8;

class TestWorld {
 public:
  explicit TestWorld(const TestWorldShape& shape = {});
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;

  // The front end's world over this object's tables.
  GfxWorldFront* front() { return &front_; }
  const TestWorldShape& shape() const { return shape_; }
  int32_t cellIndex(int32_t x, int32_t y) const { return y * shape_.cellsX + x; }
  // The centre of a cell at eye height.
  std::array<float, 3> cellCentre(int32_t cell) const;
  // The portal of cell `from` that leads to `to`, or null.
  GfxPortal* portalBetween(int32_t from, int32_t to);
  uint32_t surfaceCount() const { return static_cast<uint32_t>(surfaces_.size()); }
  // Surfaces of a cell (floor first).
  const std::vector<uint32_t>& cellSurfaces(int32_t cell) const { return cellSurfaces_[cell]; }

  // Tables tests break on purpose.
  std::vector<GfxMapPlane>& planes() { return planes_; }
  std::vector<uint16_t>& nodes() { return nodes_; }
  std::vector<GfxCell>& cells() { return cells_; }
  std::vector<GfxCullSphere>& cullSpheres() { return cullSpheres_; }
  // After a table changed size: the front end's pointers again.
  void relink();

  // The static geometry's tables, in the front end's forms.
  std::vector<GfxCellTreeNode>& treeNodes() { return treeNodes_; }
  const std::vector<uint32_t>& treeCounts() const { return treeCounts_; }
  std::vector<uint32_t>& surfaceIndices() { return surfaceIndices_; }
  std::vector<uint16_t>& staticModelIndices() { return staticModelIndices_; }
  const std::vector<GfxStaticModelBounds>& staticModelBounds() const { return staticModelBounds_; }
  const std::vector<uint32_t>& lightingTags() const { return lightingTags_; }
  std::vector<GfxEyeVolume>& eyeVolumes() { return eyeVolumes_; }
  const std::vector<uint32_t>& eyeVolumeSurfaces(size_t v) const { return eyeSurfaces_[v]; }
  // The static models on a cell's floor.
  const std::vector<uint32_t>& cellStaticModels(int32_t cell) const { return cellModels_[cell]; }
  uint32_t staticModelCount() const { return static_cast<uint32_t>(staticModelBounds_.size()); }
  // The primary lights (light 0 none), empty without a sun or spots.
  const std::vector<GfxWorldPrimaryLight>& primaryLights() const { return primaryLights_; }
  // The light-set records (empty without spotLightSets).
  const std::vector<GfxLightSet>& lightSets() const { return lightSets_; }

  // The vertex positions and 16-bit indices of every surface, the index
  // base of each surface being its firstIndex.
  const std::vector<float>& positions() const { return positions_; }
  const std::vector<uint16_t>& indices() const { return indices_; }
  // The brush-model records (model 0 the world's own surfaces); empty
  // without brushModelBoxes.
  const std::vector<GfxBrushModel>& brushModels() const { return brushModels_; }

 private:
  void buildBsp();
  uint32_t buildNode(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
  void addPortal(int32_t from, int32_t to, int32_t axis, float at);
  uint32_t addQuad(int32_t cell, const float (&corners)[4][3], bool translucent, uint32_t vertexBase);
  void addSurfaces();
  void addBrushModels();
  void addPrimaryLights();
  void addStaticModels();
  void buildCellTrees();
  void buildEyeVolumes();
  uint32_t buildTreeNode(std::vector<GfxCellTreeNode>& nodes, uint32_t at, std::vector<int64_t>& items,
                         size_t first, size_t end, std::vector<uint16_t>& models, std::vector<uint32_t>& entries);

  TestWorldShape shape_;
  GfxWorldFront front_{};
  std::vector<GfxMapPlane> planes_;
  std::vector<uint16_t> nodes_;
  std::vector<GfxCell> cells_;
  std::vector<std::vector<GfxPortal>> portals_;
  std::vector<std::vector<std::array<float, 3>>> portalVertices_;
  std::vector<std::vector<size_t>> portalVertexIndex_;  // per cell and portal, into portalVertices_
  std::vector<GfxCullSphere> cullSpheres_;
  std::vector<GfxSurface> surfaces_;
  std::vector<GfxSurfaceBounds> bounds_;
  std::vector<DrawSurf> drawSurfs_;
  std::vector<GfxDepthOrderEntry> depthOrder_;
  std::vector<RSortedMaterialInfo> materials_;
  std::vector<std::vector<uint32_t>> cellSurfaces_;
  std::vector<float> positions_;
  std::vector<uint16_t> indices_;
  uint32_t opaqueCount_ = 0;
  uint32_t worldSurfaceCount_ = 0;  // the surfaces before the brush models'
  std::vector<GfxBrushModel> brushModels_;
  std::vector<GfxStaticModelBounds> staticModelBounds_;
  std::vector<uint32_t> lightingTags_;
  std::vector<std::vector<uint32_t>> cellModels_;
  std::vector<GfxCellTreeNode> treeNodes_;
  std::vector<uint32_t> treeCounts_;
  std::vector<size_t> treeFirst_;  // per cell, into treeNodes_
  std::vector<const GfxCellTreeNode*> trees_;
  std::vector<uint32_t> surfaceIndices_;
  std::vector<uint16_t> staticModelIndices_;
  std::vector<size_t> nodeModelFirst_;      // per node of the tree being built
  std::vector<size_t> cellNodeModelFirst_;  // per node, into staticModelIndices_
  std::vector<GfxCullBox> surfaceBoxes_;
  std::vector<GfxWorldPrimaryLight> primaryLights_;
  std::vector<GfxLightSet> lightSets_;
  std::vector<GfxEyeVolume> eyeVolumes_;
  std::vector<std::vector<uint32_t>> eyeSurfaces_;
};

// The portal walk's view of a 1280 x 720 frame (horizontal half-field
// tangent 1) from `eye`, turned `yaw` radians about z, with view 0's
// frustum and the view planes set up from it.
GfxViewParms TestWorld_LevelView(const float* eye, float yaw);
