// Meshes made from arbitrary bytes, as loaded physics data may hold them: a
// tree mesh (raw nodes, or a tree built over the triangles) or a height
// field. A description the checks refuse must be refused with a log line;
// one they accept must answer box queries, ray casts, triangle fetches and
// overlap tests without reading outside its arrays and with sane answers,
// and must serve as a fixture with contacts and times of impact against
// moving shapes.
//
// Input: a stream of bytes read front to back (zeros once it runs out): a
// mode byte, the mesh's sizes and records, then the queries.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "physics/library/qv_aabb.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_height_field.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_time_of_impact.h"
#include "physics/library/qv_tree_mesh.h"
#include "physics/library/qv_triangle.h"
#include "physics/library/qv_world.h"

namespace {

// Input running out is not an error: every reader ends in u8(), which returns 0 past the end. A
// short input therefore still gives a complete mesh and complete queries.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t u16() { return uint16_t(u8() | (u8() << 8)); }
  uint32_t u32() { return uint32_t(u16()) | (uint32_t(u16()) << 16); }
  // Mostly a value within a few hundred units; now and then one no data
  // should hold.
  float coord() {
    // One lead byte in 256 selects a special value, and then only the kinds FF, FE and FD are
    // special; another kind falls through to an ordinary number. An ordinary value therefore uses
    // three bytes, a special one two and a fall-through four.
    if (u8() == 0xFF) {
      const uint8_t kind = u8();
      if (kind == 0xFF) return NAN;
      if (kind == 0xFE) return INFINITY;
      if (kind == 0xFD) return 0.0f;
    }
    // The 16 bits are read as signed 64ths, giving -512 to just under 512: 0x0040 is 64, so 1.0,
    // and 0xFFC0 is -64, so -1.0.
    return float(int16_t(u16())) / 64.0f;
  }
  // A coordinate of a query: finite (the world's queries refuse others
  // before they reach a shape).
  float finite() {
    const float f = coord();
    return std::isfinite(f) ? f : 0.0f;
  }
  // An index into n entries, now and then just outside them.
  int32_t index(int32_t n) {
    const uint8_t b = u8();
    // With n = 10, bytes 250 to 254 give 10 or 11, byte 255 gives -1, and byte 23 gives 3. With n
    // = 0 no valid entry exists, so every byte gives an index outside the array.
    if (n <= 0 || b >= 250) return b == 255 ? -1 : n + (b & 1);
    return b % n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Replaces the library's log and warning output, since a refused description is an ordinary
// outcome here.
void discard(const char*) {}

// Aborting turns a wrong answer into a crash that the fuzzer records together with its input.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The 16-byte alignment is required: the array is handed to the mesh as qvVec and read in query()
// with aligned loads. The fourth float is padding that readTree() sets to zero.
struct alignas(16) Vertex {
  float v[4];
};

// Owns the arrays that desc points into, so it must outlive every mesh and fixture made from desc,
// and the vectors must not grow once readTree() has set the pointers. built records that the nodes
// came from buildNode(), which lets the callers demand more than they can of raw nodes.
struct TreeData {
  std::vector<Vertex> vertices;
  std::vector<qvTreeMeshTriangle> triangles;
  std::vector<qvTreeMeshNode> nodes;
  qvTreeMeshDesc desc{};
  bool built = false;
};

// A tree over the triangles as the map tools build one: halves by triangle
// order, boxes quantised outward.
int32_t buildNode(TreeData* t, int32_t first, int32_t count, uint32_t level) {
  // Depth counts levels, not edges: a tree that is a single leaf has depth 1.
  t->desc.depth = std::max(t->desc.depth, level + 1);
  // The node's place is reserved before its children are added, which puts the first child at
  // index + 1 with no need to store it.
  const int32_t index = static_cast<int32_t>(t->nodes.size());
  t->nodes.push_back({});
  float lo[3] = {3e38f, 3e38f, 3e38f}, hi[3] = {-3e38f, -3e38f, -3e38f};
  for (int32_t i = first; i < first + count; ++i)
    for (int32_t k = 0; k < 3; ++k)
      for (int32_t a = 0; a < 3; ++a) {
        // Neither index is checked here; readTree() calls this only when all vertex indices are in
        // range.
        const float c = t->vertices[t->triangles[i].vertices[k]].v[a];
        lo[a] = std::min(lo[a], c);
        hi[a] = std::max(hi[a], c);
      }
  // The node is filled in a local because the recursive calls push into nodes and may move its
  // storage, which would leave a reference to the entry dangling.
  qvTreeMeshNode node{};
  for (int32_t a = 0; a < 3; ++a) {
    // Rounding down here and up for the upper side keeps the stored box around the real one: with
    // a step of 0.25, a coordinate of 1.1 is 4.4 steps and becomes 4 below and 5 above. The clamp
    // comes before the cast because converting a float outside the 16-bit range is undefined.
    node.lower[a] = static_cast<int16_t>(std::clamp(std::floor(lo[a] / t->desc.quantisation[a]), -32768.0f, 32767.0f));
    node.upper[a] = static_cast<int16_t>(std::clamp(std::ceil(hi[a] / t->desc.quantisation[a]), -32768.0f, 32767.0f));
  }
  // A leaf names a run of one to four triangles by its first index. This works without reordering
  // since each half is a contiguous range. Count never reaches zero, because only ranges of five
  // or more are split.
  if (count <= 4) {
    node.word = qvTreeMeshNode_Word(0, static_cast<uint32_t>(count), static_cast<uint32_t>(first));
  } else {
    const int32_t half = count / 2;
    buildNode(t, first, half, level + 1);
    const int32_t second = buildNode(t, first + half, count - half, level + 1);
    // An inner node has a triangle count of 0 and stores the distance to its second child. For ten
    // triangles the root is node 0, its first half of five takes nodes 1 to 3, and the second half
    // starts at node 4, so the root stores 4.
    node.word = qvTreeMeshNode_Word(0, 0, static_cast<uint32_t>(second - index));
  }
  t->nodes[index] = node;
  return index;
}

// Fills t from the stream, then points desc at the finished arrays. The build flag is only a
// request: data that buildNode() could not handle falls back to raw nodes, with built left false.
void readTree(Bytes& in, TreeData* t, bool build) {
  const int32_t vertexCount = in.u8() % 48;
  for (int32_t i = 0; i < vertexCount; ++i) t->vertices.push_back({{in.coord(), in.coord(), in.coord(), 0.0f}});
  const int32_t triangleCount = in.u8() % 48;
  // Stays true only while each vertex index and each neighbour is in range. Bad indices are kept
  // in the triangles, so the validation gets to see them.
  bool indicesValid = true;
  for (int32_t i = 0; i < triangleCount; ++i) {
    qvTreeMeshTriangle tri{};
    for (int32_t k = 0; k < 3; ++k) {
      tri.vertices[k] = in.index(vertexCount);
      tri.neighbors[k] = (in.u8() & 1) ? in.index(vertexCount) : QV_TREE_MESH_NO_NEIGHBOR;
      indicesValid = indicesValid && tri.vertices[k] >= 0 && tri.vertices[k] < vertexCount &&
                     tri.neighbors[k] >= QV_TREE_MESH_NO_NEIGHBOR && tri.neighbors[k] < vertexCount;
    }
    tri.material = in.u16();
    tri.flags = in.u8();
    t->triangles.push_back(tri);
  }
  for (int32_t a = 0; a < 3; ++a) {
    t->desc.offset[a] = in.coord();
    t->desc.halfExtents[a] = std::fabs(in.coord());
    // The divisor runs from 1 to 256, so the step is finite and above zero and buildNode() can
    // divide by it.
    t->desc.quantisation[a] = 1.0f / static_cast<float>(1 + in.u8());
  }
  t->built = build && indicesValid && triangleCount > 0;
  // One non-finite vertex rules out a build, since a NaN would pass through the rounding and clamp
  // into an undefined cast.
  for (int32_t a = 0; a < 3 && t->built; ++a)
    for (const Vertex& v : t->vertices) t->built = t->built && std::isfinite(v.v[a]);
  if (t->built) {
    // A built tree must pass validation, so the non-finite values still possible in the
    // description are replaced. For raw nodes they stay in.
    for (int32_t a = 0; a < 3; ++a) {
      if (!std::isfinite(t->desc.offset[a])) t->desc.offset[a] = 0.0f;
      if (!std::isfinite(t->desc.halfExtents[a])) t->desc.halfExtents[a] = 1.0f;
    }
    // As the tools do, a step coarse enough for every coordinate to fit the
    // 16-bit node boxes.
    for (int32_t a = 0; a < 3; ++a)
      for (const Vertex& v : t->vertices) t->desc.quantisation[a] = std::max(t->desc.quantisation[a], std::fabs(v.v[a]) / 30000.0f);
    // The step has to be widened before this call. A coordinate of -512 with a step of 1/256 would
    // be -131072 steps, and the clamp would cut the box short; raising the step to 512/30000 makes
    // it about -30000, which fits.
    buildNode(t, 0, triangleCount, 0);
  } else {
    const int32_t nodeCount = in.u8() % 32;
    for (int32_t i = 0; i < nodeCount; ++i) {
      qvTreeMeshNode n{};
      for (int32_t a = 0; a < 3; ++a) {
        n.lower[a] = static_cast<int16_t>(in.u16());
        n.upper[a] = static_cast<int16_t>(in.u16());
      }
      // Leaves with small ranges and inner nodes with near children mostly.
      const uint8_t shape = in.u8();
      // With the top bit set the whole word is arbitrary. Otherwise its fields stay small: shape
      // 0x06 gives a first field of 2 and a count of 1, with a last field below 40 that may still
      // point past the nodes or triangles.
      n.word = shape & 0x80 ? in.u32() : qvTreeMeshNode_Word(shape & 3, (shape >> 2) & 3, in.u8() % 40);
      t->nodes.push_back(n);
    }
    // The claimed depth is read independently of the nodes, so it may disagree with the links they
    // hold.
    t->desc.depth = in.u8() % 40;
  }
  // The pointers are taken only now, after the last push_back, because growth would have moved the
  // arrays. An empty array is given as null.
  t->desc.nodes = t->nodes.empty() ? nullptr : t->nodes.data();
  t->desc.vertices = t->vertices.empty() ? nullptr : reinterpret_cast<const qvVec*>(t->vertices.data());
  t->desc.triangles = t->triangles.empty() ? nullptr : t->triangles.data();
  t->desc.nodeCount = static_cast<int32_t>(t->nodes.size());
  t->desc.triangleCount = triangleCount;
  t->desc.reservedCount = vertexCount;
}

// Absolute half extents keep lower at or below upper for finite input. NaN or infinity can still
// come through, so query() tests the box before relying on it.
qvAABB readBox(Bytes& in) {
  const qvVec c = qvVec_Set(in.coord(), in.coord(), in.coord());
  const qvVec h = qvVec_Abs(qvVec_Set(in.coord(), in.coord(), in.coord()));
  return {qvVec_Sub(c, h), qvVec_Add(c, h)};
}

void checkCandidates(const qvIndexList& found, int32_t triangleCount) {
  std::set<uint32_t> unique;
  for (int32_t i = 0; i < found.count; ++i) {
    // The unsigned comparison also catches a negative index, which would appear as a very large
    // number.
    if (found.data[i] >= static_cast<uint32_t>(triangleCount)) fail("a query named a triangle the mesh has not");
    if (!unique.insert(found.data[i]).second) fail("a query named a triangle twice");
  }
}

// Box queries, ray casts, fetches and overlap tests on an accepted mesh.
void query(Bytes& in, const qvMesh* mesh, const TreeData* tree) {
  // tree is null for a height field; the completeness check below then does not run.
  const int32_t n = mesh->triangleCount;
  const qvFrame frame = qvFrame_FromTransform(qvTransform_Identity());
  (void)mesh->ComputeBounds(frame);
  for (int32_t q = 0; q < 8; ++q) {
    const qvAABB box = readBox(in);
    qvIndexList found;
    mesh->QueryAABB(&found, box);
    checkCandidates(found, n);
    for (int32_t i = 0; i < found.count; ++i) {
      qvTriangle t;
      mesh->GetTriangleWithAdjacency(&t, static_cast<int32_t>(found.data[i]));
      (void)mesh->GetTriangleMaterial(static_cast<int32_t>(found.data[i]));
    }
    // A tree built over its triangles finds every triangle the box meets
    // (tested a little inside the box, away from rounding at its faces).
    if (tree && tree->built && qvAABB_IsValid(box)) {
      // The cast holds because the only caller that passes a tree also passes the qvTreeMesh made
      // from it.
      const auto* tm = static_cast<const qvTreeMesh*>(mesh);
      // The box is taken into the space of the stored vertices by undoing the scale and then the
      // offset, so the triangles can be tested as they were read.
      const qvVec lo = qvVec_Sub(qvVec_Mul(box.lower, tm->inverseScale), tm->offset);
      const qvVec hi = qvVec_Sub(qvVec_Mul(box.upper, tm->inverseScale), tm->offset);
      const qvVec centre = qvVec_Scale(qvVec_Add(lo, hi), 0.5f);
      // Each side moves in by 0.01, and a box thinner than that shrinks to zero thickness rather
      // than turning inside out.
      const qvVec half = qvVec_Max(qvVec_Sub(qvVec_Scale(qvVec_Sub(hi, lo), 0.5f), qvVec_Splat(1e-2f)), qvVec_Zero());
      // Only missing triangles count as an error. The query may return extra ones, since node
      // boxes are rounded outward and a leaf covers several triangles.
      const std::set<uint32_t> got(found.data, found.data + found.count);
      for (int32_t t = 0; t < n && std::isfinite(qvVec_X(centre)); ++t) {
        const int32_t* v = tree->triangles[t].vertices;
        const qvVec a = _mm_load_ps(tree->vertices[v[0]].v), b = _mm_load_ps(tree->vertices[v[1]].v),
                    c = _mm_load_ps(tree->vertices[v[2]].v);
        if (qvTestTriangleAABB(centre, half, a, b, c) && !got.count(static_cast<uint32_t>(t)))
          fail("a built tree missed a triangle inside the box");
      }
    }
  }
  for (int32_t r = 0; r < 8; ++r) {
    qvRayCastInput ray;
    ray.p1 = qvVec_Set(in.finite(), in.finite(), in.finite());
    ray.p2 = qvVec_Set(in.finite(), in.finite(), in.finite());
    // The fraction runs from 0 to 1.275, so rays of no length and rays reaching past p2 both
    // occur.
    ray.maxFraction = qvVec_Splat(static_cast<float>(in.u8()) / 200.0f);
    ray.radius = qvVec_Splat(static_cast<float>(in.u8() % 8) / 4.0f);
    ray.triangleMask = in.u8();
    qvRayCastOutput out{};
    if (mesh->RayCast(&out, ray, qvTransform_Identity())) {
      const float f = qvVec_X(out.fraction);
      // Written as a negated range so that a NaN fraction, which fails both comparisons, is
      // reported too. The small margin allows for rounding at the end of the ray.
      if (!(f >= 0.0f && f <= qvVec_X(ray.maxFraction) + 1e-6f)) {
        std::fprintf(stderr, "fraction %g of %g, from (%g %g %g) to (%g %g %g), radius %g\n", double(f),
                         double(qvVec_X(ray.maxFraction)), double(qvVec_X(ray.p1)), double(qvVec_Y(ray.p1)),
                         double(qvVec_Z(ray.p1)), double(qvVec_X(ray.p2)), double(qvVec_Y(ray.p2)),
                         double(qvVec_Z(ray.p2)), double(qvVec_X(ray.radius)));
        fail("a hit beyond the ray");
      }
      if (out.featureIndex < 0 || out.featureIndex >= n) fail("a hit on a triangle the mesh has not");
      // A NaN or infinite component makes the length non-finite, so one test covers the three of
      // them.
      if (!std::isfinite(qvVec_X(qvVec_Length3(out.normal)))) fail("a hit without a normal");
    }
  }
  // Only the memory accesses matter here: the answer is dropped, and the point and radius may be
  // non-finite.
  for (int32_t p = 0; p < 4; ++p) (void)mesh->TestPoint(qvVec_Set(in.coord(), in.coord(), in.coord()), std::fabs(in.coord()));
}

// Room for the two bodies, two fixtures and one contact that asFixture() makes. The world is never
// stepped; fields not named here stay zero.
qvWorldDef smallWorld() {
  qvWorldDef d;
  std::memset(&d, 0, sizeof(d));
  d.bodyCapacity = 4;
  d.fixtureCapacity = 4;
  d.convexContactCapacity = 2;
  d.meshContactCapacity = 2;
  d.stackBytes = 1024;
  d.stackEntries = 4;
  d.treeNodeCapacity = 8;
  d.moveBufferCapacity = 4;
  d.pairBufferCapacity = 4;
  return d;
}

qvBodyDef bodyAt(qvVec p, int32_t kind) {
  qvBodyDef d;
  std::memset(&d, 0, sizeof(d));
  d.position = p;
  // The identity rotation has to be set, as the cleared definition would hold a quaternion of
  // length zero.
  d.orientation = qvVec_Set(0, 0, 0, 1);
  d.kind = kind;
  d.inertiaScale = d.gravityScale = 1.0f;
  d.active = 1;
  return d;
}

// The mesh as a fixture of a static body, touched by a moving sphere, and
// the time of impact of the sphere against its first candidate triangles.
void asFixture(Bytes& in, const qvFixtureDef& meshDef, const qvMesh* mesh) {
  const uint16_t world = qvWorld_Create(smallWorld());
  const qvHandle ground = qvBody_Create(world, bodyAt(qvVec_Zero(), QV_BODY_STATIC));
  const qvHandle floor = qvBody_CreateFixture(ground, meshDef);
  qvFixtureDef ball;
  std::memset(&ball, 0, sizeof(ball));
  ball.density = 1.0f;
  ball.filter = {1, 0xFFFFFFFFu, 0};
  ball.updateMass = 1;
  ball.shapeType = QV_FIXTURE_SPHERE;
  ball.sphere.center = qvVec_Zero();
  // The radius runs from 0.25 to 15.25, so the sphere is never empty.
  ball.sphere.radius = 0.25f + static_cast<float>(in.u8() % 16);
  const qvVec from = qvVec_Set(in.coord(), in.coord(), in.coord());
  const qvHandle body = qvBody_Create(world, bodyAt(qvVec_IsFinite3(from) ? from : qvVec_Zero(), QV_BODY_DYNAMIC));
  const qvHandle sphere = qvBody_CreateFixture(body, ball);
  qvWorld* w = qvWorld_Get(world);
  // The contact is made directly from the two pool slots, with no pair search, so it must succeed
  // even when the shapes are far apart.
  if (qvContact_Create(w, static_cast<int32_t>(qvHandle_Slot(floor)), static_cast<int32_t>(qvHandle_Slot(sphere))) < 0)
    fail("no contact between a mesh and a sphere");
  (void)qvBody_GetWorldBounds(ground);

  const qvVec to = qvVec_Set(in.coord(), in.coord(), in.coord());
  qvIndexList found;
  mesh->QueryAABB(&found, readBox(in));
  const qvVec id = qvVec_Set(0, 0, 0, 1);
  // Four triangles at most keep one input from spending its time on a large candidate list.
  for (int32_t i = 0; i < found.count && i < 4; ++i) {
    qvTriangle t;
    mesh->GetTriangle(&t, static_cast<int32_t>(found.data[i]));
    qvTOIInput toi;
    // Each triangle starts from an empty cache, since a simplex kept from the previous triangle
    // would describe a different shape.
    toi.cache = qvSimplexCache_Empty();
    qvDistanceProxy_Set(&toi.proxyA, &t);
    qvDistanceProxy_Set(&toi.proxyB, qvFixture_GetShape(sphere));
    // The triangle stands still: both ends of its sweep are the origin with the same rotation.
    toi.sweepA = {qvVec_Zero(), id, qvVec_Zero(), qvVec_Zero(), id, qvVec_Zero()};
    toi.sweepB = {to, id, qvVec_Zero(), qvBody_GetPosition(body), id, qvVec_Zero()};
    qvTOIOutput out;
    qvTimeOfImpact(&out, toi);
    if (out.state < QV_TOI_TOUCHING || out.state > QV_TOI_OVERLAPPED) fail("an unknown state");
    const float t1 = qvVec_X(out.t);
    // The time is checked only for a finite target; with a NaN or infinite one, the call need only
    // return with a known state.
    if (qvVec_IsFinite3(to) && !(t1 >= 0.0f && t1 <= 1.0f)) fail("an impact outside the step");
  }
  // The contact made above still exists here, so this also exercises removing a fixture that is
  // being touched.
  qvBody_DestroyFixture(ground, floor);
  // A world is created for each accepted input, so each must be given back or a long run would
  // pile them up.
  qvWorld_Destroy(world);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initialiser runs once per process, so the handlers are set before the first input and
  // stay for all later ones.
  static const bool ready = [] {
    qvSetLogHandler(&discard);
    qvSetWarningHandler(&discard);
    return true;
  }();
  (void)ready;
  Bytes in(data, size);
  // Bit 0 picks a tree mesh over a height field. For a tree, bit 1 asks for a built one; for a
  // height field, bits 2 and 3 shift the rows and columns down by two so that they can be
  // negative.
  const uint8_t mode = in.u8();
  qvFixtureDef def;
  std::memset(&def, 0, sizeof(def));
  def.filter = {1, 0xFFFFFFFFu, 0};

  if (mode & 1) {
    TreeData tree;
    readTree(in, &tree, (mode & 2) != 0);
    // Refusing raw nodes is a normal end of the input. Refusing a built tree is an error, as
    // readTree() has already removed the values that could justify it.
    if (!qvTreeMesh_Validate(tree.desc, static_cast<int32_t>(tree.vertices.size()))) {
      if (tree.built) fail("a tree built over its own triangles was refused");
      return 0;
    }
    // The scale is the engine's, not the data's: finite.
    const qvVec scale = qvVec_Set(in.finite(), in.finite(), in.finite());
    qvTreeMesh mesh;
    // The scale was read from the stream in both cases, so the bytes that follow keep their
    // meaning whether or not the tree was built.
    qvTreeMesh_Set(&mesh, tree.desc, tree.built ? qvVec_Set(1, 1, 1) : scale);
    query(in, &mesh, &tree);
    def.shapeType = QV_FIXTURE_TREE_MESH;
    // Gives the fixture the same scale as the mesh queried directly, so the candidates found on
    // that mesh belong to the same geometry.
    def.treeMesh.scale = mesh.scale;
    // The definition points at tree on this stack frame; asFixture() destroys the fixture and its
    // world before returning.
    def.treeMesh.desc = &tree.desc;
    asFixture(in, def, &mesh);
    return 0;
  }

  qvHeightFieldDesc desc{};
  desc.rows = static_cast<int32_t>(in.u8() % 24) - (mode & 4 ? 2 : 0);
  desc.columns = static_cast<int32_t>(in.u8() % 24) - (mode & 8 ? 2 : 0);
  desc.cellSize = in.coord();
  desc.heightOffset = in.coord();
  desc.heightScale = in.coord() / 64.0f;
  // The number of samples is chosen apart from the grid size, so a grid may ask for more than
  // there are: 20 by 20 needs 400, and the input may supply 10.
  std::vector<qvHeightSample> samples(in.u16() % 600);
  for (qvHeightSample& s : samples) s = {static_cast<int16_t>(in.u16()), in.u16(), static_cast<uint16_t>(in.u8())};
  desc.samples = samples.empty() ? nullptr : samples.data();
  desc.sampleCount = static_cast<int64_t>(samples.size());
  qvHeightField field;
  // The product is taken in 64 bits and negative sizes are excluded first, since two negative
  // sizes would multiply to a positive count.
  const bool fits = desc.rows >= 0 && desc.columns >= 0 &&
                    static_cast<int64_t>(desc.rows) * desc.columns <= static_cast<int64_t>(samples.size());
  if (!qvHeightField_Set(&field, desc)) return 0;
  // A product of zero or less is not judged. With -2 rows and -2 columns the product is 4 and fits
  // is false, so accepting that grid fails here.
  if (!fits && desc.rows * desc.columns > 0) fail("a grid larger than its samples was accepted");
  query(in, &field, nullptr);
  def.shapeType = QV_FIXTURE_HEIGHT_FIELD;
  def.heightField.desc = &desc;
  asFixture(in, def, &field);
  return 0;
}
