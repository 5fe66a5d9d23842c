// Model surface records on the calling thread: the record's fields, hidden
// parts, the area's limits (93 full records, markers up to the area's end
// and not one byte past it), the frame's 262144 bytes, motion-blur records
// beside the drawn ones, the subdivision tests and requests, and a scene model
// added through the front end getting its records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/print.h"
#include "renderer/back/draw/r_code_matrices.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_model_instances.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/material/r_model_services.h"
#include "renderer/back/model/r_model_surface_records.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_xmodel_surfs.h"

namespace {

// Collects what the print sink receives, so that a test can look for a warning or for silence.
// SetUp empties it, and tests with several cases empty it again before a case whose output they
// check.
std::string g_printed;
void capture(int32_t, const char* text) { g_printed += text; }

// A model of one level: its 680-byte record and its surfaces.
struct TestModel {
  // The raw bytes of the model record. Only the level flags are ever written by these tests; the
  // rest stays zero.
  alignas(16) unsigned char model[680] = {};
  std::vector<unsigned char> surfaces;
  // Where the records start in `surfaces`: a zone keeps them 4-byte
  // aligned only, which a shift of 4 shows.
  size_t shift = 0;
  // The 256 hidden-part bits that the hidePartBits hook hands out, in the same bit order as a
  // surface's own part bits.
  uint32_t hidden[8] = {};
  int32_t count() const { return int32_t((surfaces.size() - shift) / R_XSURFACE_BYTES); }
  // Makes n zeroed surfaces. This wipes part bits, triangle counts and subdivision levels and may
  // move the storage, so call it before setPart and take surface addresses only afterwards.
  void setSurfaces(int32_t n, size_t at = 0) {
    shift = at;
    surfaces.assign(at + size_t(n) * R_XSURFACE_BYTES, 0);
  }
  unsigned char* surface(int32_t i) { return surfaces.data() + shift + size_t(i) * R_XSURFACE_BYTES; }
  // Replaces all eight words, so the surface belongs to exactly one bone. Bone 33 becomes
  // 0x40000000 in word 1.
  void setPart(int32_t i, int32_t bone) {
    uint32_t parts[8] = {};
    parts[bone >> 5] = 0x80000000u >> (bone & 31);
    std::memcpy(surface(i) + R_XSURFACE_PART_BITS_OFFSET, parts, sizeof(parts));
  }
  void setLodSubdiv(int32_t lod) { model[R_XMODEL_LOD_OFFSET + R_XMODEL_LOD_BYTES * lod + R_XMODEL_LOD_FLAGS_OFFSET] = 1; }
  const XModel* xmodel() const { return reinterpret_cast<const XModel*>(model); }
};
// The hooks are plain functions without a context argument, so they reach the current test's model
// through this pointer. SetUp sets it before the services are installed.
TestModel* g_model = nullptr;

// Fills the two hooks these tests need and leaves the others null. The surface hook ignores the
// level asked for: each level has the same surfaces.
RModelServices services() {
  RModelServices s{};
  s.lodSurfaces = [](const XModel*, const XSurface** out, int32_t) {
    *out = reinterpret_cast<const XSurface*>(g_model->surface(0));
    return g_model->count();
  };
  s.hidePartBits = [](const DObj*, uint32_t* out) { std::memcpy(out, g_model->hidden, 32); };
  return s;
}

// The hooks here never look into the object, so any address that is not null will do. It is what
// makes the builder ask for hidden parts.
const DObj* someObj() {
  static int object;
  return reinterpret_cast<const DObj*>(&object);
}

// Reads the leading word that tells a full record (-4) from a marker (-3). It is copied out
// because a marker is 4 bytes long, so what follows one may lie on a 4-byte boundary only.
int32_t kindAt(const unsigned char* p) {
  int32_t k;
  std::memcpy(&k, p, 4);
  return k;
}

// Each test starts a new surface frame, so the scene and motion-blur buffers count from zero.
// TearDown starts another and takes the hooks, services and print sink away before the fixture's
// members go.
class ModelSurfaceRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    g_model = &fx;
    before = R_GetModelServices();
    sv = services();
    R_SetModelServices(&sv);
    R_SetModelSubdivHooks(nullptr);
    R_ClearWarningTimes();
    R_BeginDObjSurfaceFrame(++frame);
    g_printed.clear();
    Com_SetPrintSink(capture);
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    R_SetModelSubdivHooks(nullptr);
    R_SetModelServices(before);
    R_BeginDObjSurfaceFrame(++frame);
    g_model = nullptr;
  }
  // Builds with fixed values the tests look for later: scale 1.5, model value 0xB1 and entity info
  // index 7. A test varies only the blur flag, the level and the object.
  bool build(GfxModelSurfaceHeader* h, uint32_t* records, bool blur = false, int32_t level = 0,
             const DObj* obj = nullptr) {
    return R_BuildModelSurfaceRecords(h, fx.xmodel(), obj, place, 1.5f, prev, 0xB1u, blur, 7u, level, records);
  }
  // firstRecord counts 4-byte words, not records or bytes: a value of 10 means byte 40.
  const unsigned char* recordsOf(const GfxModelSurfaceHeader& h) {
    return R_GetSceneSurfaceBuffer() + 4 * size_t(h.firstRecord);
  }
  // The kinds of n records from the header on.
  std::vector<int32_t> kinds(const GfxModelSurfaceHeader& h, uint32_t n) {
    // The records have no table of offsets, so the walk has to step by each one's own length, 4
    // bytes for a marker and 88 for a full record.
    std::vector<int32_t> out;
    const unsigned char* p = recordsOf(h);
    for (uint32_t i = 0; i < n; ++i) {
      out.push_back(kindAt(p));
      p += out.back() == R_MODEL_SURF_MARKER ? 4 : sizeof(GfxModelSurfaceRecord);
    }
    return out;
  }
  TestModel fx;
  RModelServices sv{};
  const RModelServices* before = nullptr;
  // The origin is picked for the fixed-point step of 1/4096: 1.00012 x 4096 = 4096.49 has a
  // fraction to drop, and its negative shows that the drop is toward zero, not downward.
  GfxModelPlacement place{{0.0f, 0.0f, 0.6f, 0.8f}, {1.00012f, -1.00012f, 2048.5f}};
  GfxModelPlacement prev{{0.0f, 0.6f, 0.0f, 0.8f}, {-3.5f, 0.25f, 0.0f}};
  // Static, so the number keeps rising from test to test and no two tests begin a frame with the
  // same one.
  static inline uint32_t frame = 100;
};

TEST_F(ModelSurfaceRecords, AFullRecordCarriesThePlacementInFixedPoint) {
  fx.setSurfaces(2);
  // Some scene data in use before: the header names where this model starts.
  uint32_t start = 0;
  ASSERT_NE(R_ReserveSceneSurfaceBytes(40, &start), nullptr);
  GfxModelSurfaceHeader h{};
  uint32_t n = 0;
  ASSERT_TRUE(build(&h, &n, false, 2));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(h.flag, 1);
  EXPECT_EQ(h.lod, 2);
  // The 40 bytes reserved above are 10 words, so this model starts at word 10.
  EXPECT_EQ(h.firstRecord, 10);
  EXPECT_EQ(R_GetDObjArenaUse().sceneSurfBytes, 40u + 2 * 88);
  GfxModelSurfaceRecord r;
  // The second record, 88 bytes in, so the check also covers the step from one surface to the
  // next.
  std::memcpy(&r, recordsOf(h) + 88, sizeof(r));
  EXPECT_EQ(int32_t(r.list.header), -4);
  EXPECT_EQ(r.list.entityInfoIndex, 7u);
  EXPECT_EQ(r.list.lightingAtlasIndex, 0u);
  EXPECT_EQ(r.list.prevTransformIndex, 0xFFFF) << "no previous-transform block";
  EXPECT_EQ(r.list.subdivLevel, 0u);
  EXPECT_EQ(r.list.subdivCache, -5);
  EXPECT_EQ(std::memcmp(r.instance.rotation, place.quat, sizeof(r.instance.rotation)), 0);
  EXPECT_FLOAT_EQ(r.list.scale, 1.5f);
  EXPECT_EQ(r.list.surface, reinterpret_cast<const XSurface*>(fx.surface(1)));
  EXPECT_EQ(r.instance.origin[0], 4096);   // 4096.49 toward zero
  EXPECT_EQ(r.instance.origin[1], -4096);  // -4096.49 toward zero
  EXPECT_EQ(r.instance.origin[2], 8390656);
  EXPECT_EQ(r.list.motionBlurOffset, -1);
  EXPECT_EQ(r.instance.partIndex, 65535);
  // A zero model value clears the header's flag; a negative level fails.
  ASSERT_TRUE(R_BuildModelSurfaceRecords(&h, fx.xmodel(), nullptr, place, 1.0f, prev, 0, false, 0, 0));
  EXPECT_EQ(h.flag, 0);
  const uint32_t usedBefore = R_GetDObjArenaUse().sceneSurfBytes;
  EXPECT_FALSE(build(&h, &n, false, -1));
  // The negative level is turned down before anything is reserved.
  EXPECT_EQ(R_GetDObjArenaUse().sceneSurfBytes, usedBefore);
}

TEST_F(ModelSurfaceRecords, HiddenPartsLeaveMarkers) {
  fx.setSurfaces(4);
  // The surfaces get bones 3, 13, 23 and 33. The last one lies in the second mask word, so both
  // words have to be compared.
  for (int32_t i = 0; i < 4; ++i) fx.setPart(i, 10 * i + 3);
  struct Case {
    const char* name;
    std::vector<int32_t> hiddenBones;
    const DObj* obj;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {"nothing hidden", {}, someObj(), {-4, -4, -4, -4}},
      {"one part hidden", {13}, someObj(), {-4, -3, -4, -4}},
      {"a bone no surface uses", {200}, someObj(), {-4, -4, -4, -4}},
      {"every part hidden", {3, 13, 23, 33}, someObj(), {-3, -3, -3, -3}},
      {"hidden bits but no instance to ask", {3, 13, 23, 33}, nullptr, {-4, -4, -4, -4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(fx.hidden, 0, sizeof(fx.hidden));
    for (int32_t b : c.hiddenBones) fx.hidden[b >> 5] |= 0x80000000u >> (b & 31);
    const uint32_t usedBefore = R_GetDObjArenaUse().sceneSurfBytes;
    GfxModelSurfaceHeader h{};
    uint32_t n = 0;
    ASSERT_TRUE(build(&h, &n, false, 0, c.obj));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(kinds(h, 4), c.want);
    uint32_t bytes = 0;
    // With one part hidden this is 3 x 88 + 4 = 268 bytes: a hidden surface costs its marker and
    // nothing more.
    for (int32_t k : c.want) bytes += k == -3 ? 4 : 88;
    EXPECT_EQ(R_GetDObjArenaUse().sceneSurfBytes - usedBefore, bytes);
  }
  // Hiding parts is normal work and must not print the warning about a full surface buffer.
  EXPECT_EQ(g_printed, "");
}

// The area: 93 full records, then markers up to its end and no further.
TEST_F(ModelSurfaceRecords, TheAreaHoldsNinetyThreeFullRecordsThenMarkersToItsEnd) {
  struct Case {
    int32_t surfaces, hiddenFirst;
    uint32_t records, full;
    bool warned;
  };
  // 93 full records take 8184 bytes. A 94th would end at 8272, still inside the 12288-byte area,
  // so the limit on full records is separate from the area's end. With 10 hidden first the sum is
  // 40 + 8184 + 1016 x 4 = 12288 again.
  const Case cases[] = {
      {93, 0, 93, 93, false},
      {94, 0, 94, 93, true},
      {1100, 0, 1100, 93, true},   // 8184 + 1007 x 4 = 12212 bytes
      {1119, 0, 1119, 93, true},   // 8184 + 1026 x 4: exactly the area
      {1200, 0, 1119, 93, true},   // the rest is not drawn
      {1200, 10, 1119, 93, true},  // 10 markers, 93 full from 40 on, 1016 markers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.surfaces << " surfaces, " << c.hiddenFirst << " hidden first");
    fx.setSurfaces(c.surfaces);
    std::memset(fx.hidden, 0, sizeof(fx.hidden));
    // Surfaces to be hidden get bone 1 and the others bone 2, so the single bit 0x40000000 hides
    // just the leading ones.
    for (int32_t i = 0; i < c.surfaces; ++i) fx.setPart(i, i < c.hiddenFirst ? 1 : 2);
    fx.hidden[0] = c.hiddenFirst ? 0x40000000u : 0;
    R_ClearWarningTimes();
    g_printed.clear();
    const uint32_t usedBefore = R_GetDObjArenaUse().sceneSurfBytes;
    GfxModelSurfaceHeader h{};
    uint32_t n = 0;
    ASSERT_TRUE(build(&h, &n, false, 0, someObj()));
    EXPECT_EQ(n, c.records);
    const std::vector<int32_t> k = kinds(h, n);
    uint32_t full = 0, bytes = 0;
    for (int32_t v : k) full += v == -4, bytes += v == -4 ? 88 : 4;
    EXPECT_EQ(full, c.full);
    for (uint32_t i = 0; i < uint32_t(c.hiddenFirst); ++i) EXPECT_EQ(k[i], -3);
    EXPECT_LE(bytes, R_MODEL_RECORD_AREA_BYTES);
    EXPECT_EQ(R_GetDObjArenaUse().sceneSurfBytes - usedBefore, bytes) << "reserved what was written";
    EXPECT_EQ(g_printed.find("max surface buffer exceeded") != std::string::npos, c.warned) << g_printed;
    R_BeginDObjSurfaceFrame(++frame);
  }
}

TEST_F(ModelSurfaceRecords, AFramePastItsSceneDataDropsTheModel) {
  fx.setSurfaces(3);  // 264 bytes
  struct Case {
    uint32_t usedBefore;
    bool fits;
  };
  // Three full records need 264 bytes. The first case leaves exactly that much, the second one
  // byte less.
  for (const Case& c : {Case{262144 - 264, true}, Case{262144 - 263, false}}) {
    SCOPED_TRACE(c.usedBefore);
    R_BeginDObjSurfaceFrame(++frame);
    R_ClearWarningTimes();
    g_printed.clear();
    ASSERT_NE(R_ReserveSceneSurfaceBytes(c.usedBefore, nullptr), nullptr);
    // Filled with a pattern so that the failing case can show the header was not written.
    GfxModelSurfaceHeader h{0xEE, 0xEE, 0xEEEE};
    uint32_t n = 0;
    EXPECT_EQ(build(&h, &n), c.fits);
    EXPECT_EQ(g_printed.find("MAX_SCENE_SURFS_SIZE(( 1 << ( 16 + 2 ) )) exceeded") != std::string::npos, !c.fits);
    if (!c.fits) {
      EXPECT_EQ(h.firstRecord, 0xEEEE) << "no header for a dropped model";
      EXPECT_EQ(n, 0u);
      // The reservation is not taken back: the frame stays full.
      EXPECT_EQ(R_ReserveSceneSurfaceBytes(4, nullptr), nullptr);
    }
  }
}

// Every drawn surface gets its motion-blur record, in order, handed to the
// frame's list; 93 full records a model keep them below their 192.
TEST_F(ModelSurfaceRecords, MotionBlurRecordsFollowTheDrawnSurfaces) {
  // Surface 1 is hidden, so the 93 full records go to surface 0 and surfaces 2-93, and surfaces
  // 94-99 are left as markers.
  fx.setSurfaces(100);
  fx.setPart(1, 5);
  fx.hidden[0] = 0x80000000u >> 5;  // surface 1 hidden: no motion-blur record
  GfxModelSurfaceHeader h{};
  uint32_t n = 0;
  ASSERT_TRUE(build(&h, &n, true, 0, someObj()));
  const unsigned char* p = recordsOf(h);
  std::vector<int32_t> offsets;
  for (uint32_t i = 0; i < n; ++i) {
    if (kindAt(p) == -3) {
      offsets.push_back(-3);
      p += 4;
      continue;
    }
    GfxModelSurfaceRecord r;
    std::memcpy(&r, p, sizeof(r));
    offsets.push_back(r.list.motionBlurOffset);
    p += sizeof(r);
  }
  ASSERT_EQ(offsets.size(), 100u);
  EXPECT_EQ(offsets[1], -3);
  const int32_t base = offsets[0];
  ASSERT_GE(base, 0);
  // The hidden surface takes no motion-blur record, hence i - 1: surface 2 is at base + 32 and
  // surface 93 at base + 2944.
  for (int32_t i = 2; i <= 93; ++i) EXPECT_EQ(offsets[i], base + 32 * (i - 1)) << i;
  for (int32_t i = 94; i < 100; ++i) EXPECT_EQ(offsets[i], -3) << "past the full records";
  EXPECT_EQ(g_printed.find("motionblur work buffer exceeded"), std::string::npos);
  GfxModelMotionBlurRecord m;
  std::memcpy(&m, R_GetMotionBlurSurfaceBuffer() + base + 32, sizeof(m));
  EXPECT_EQ(m.value, 0xB1u);
  EXPECT_EQ(std::memcmp(m.prevQuat, prev.quat, sizeof(m.prevQuat)), 0);
  // Previous origins use the same fixed point: -3.5 x 4096 = -14336 and 0.25 x 4096 = 1024.
  EXPECT_EQ(m.prevOrigin[0], -14336);
  EXPECT_EQ(m.prevOrigin[1], 1024);
  EXPECT_EQ(R_GetDObjArenaUse().motionBlurBytes, 93u * 32);
  // Without motion blur: none.
  R_BeginDObjSurfaceFrame(++frame);
  ASSERT_TRUE(build(&h, &n, false, 0, someObj()));
  EXPECT_EQ(R_GetDObjArenaUse().motionBlurBytes, 0u);
}

// What the subdivision hooks answer in one case, and how many requests reached them.
struct SubdivCalls {
  uint32_t level = 2;
  bool accepts = true;
  bool requestOk = true;
  int requests = 0;
};
SubdivCalls* g_subdiv = nullptr;

TEST_F(ModelSurfaceRecords, SubdivisionSurfacesAskForTheirWork) {
  // Static, because TearDown takes the hooks away only after the test body has ended. The request
  // hook answers a draw level one below the level asked for and a fixed cache number, so the
  // record shows that both came from the hook.
  static constexpr RModelSubdivHooks HOOKS{
      [](const XModel*, const GfxModelPlacement&, float) { return g_subdiv->level; },
      [](const XModel*) { return g_subdiv->accepts; },
      [](const XSurface*, uint32_t level, uint32_t* drawLevel, int32_t* cache) {
        ++g_subdiv->requests;
        *drawLevel = level - 1;
        *cache = 4321;
        return g_subdiv->requestOk;
      }};
  R_SetModelSubdivHooks(&HOOKS);
  fx.setSurfaces(2);
  // Byte 7 of the surface is what R_SurfaceHasSubdiv goes by; surface 1 keeps its zero.
  fx.surface(0)[7] = 3;  // surface 0 has subdivision levels
  EXPECT_TRUE(R_SurfaceHasSubdiv(reinterpret_cast<const XSurface*>(fx.surface(0))));
  EXPECT_FALSE(R_SurfaceHasSubdiv(reinterpret_cast<const XSurface*>(fx.surface(1))));
  struct Case {
    const char* name;
    bool lodFlag;
    uint32_t level;
    bool accepts, requestOk;
    int32_t kind0;
    uint32_t subdiv0;
    int32_t cache0;
    int requests;
  };
  // A request is made only if the level's flag, a view level above 0 and the model's acceptance
  // all hold. Failing one of these still draws the surface plain; a request that was made and
  // failed leaves a marker instead.
  const Case cases[] = {
      {"level without subdivision", false, 2, true, true, -4, 0, -5, 0},
      {"subdivided", true, 2, true, true, -4, 1, 4321, 1},
      {"no level for the view", true, 0, true, true, -4, 0, -5, 0},
      {"the cache refuses the model", true, 2, false, true, -4, 0, -5, 0},
      {"the request fails", true, 2, true, false, -3, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the level flag an earlier case may have set.
    std::memset(fx.model, 0, sizeof(fx.model));
    if (c.lodFlag) fx.setLodSubdiv(1);
    EXPECT_EQ(R_ModelLodHasSubdiv(fx.xmodel(), 1), c.lodFlag);
    SubdivCalls calls{c.level, c.accepts, c.requestOk, 0};
    g_subdiv = &calls;
    GfxModelSurfaceHeader h{};
    uint32_t n = 0;
    ASSERT_TRUE(build(&h, &n, false, 1));
    const std::vector<int32_t> k = kinds(h, 2);
    EXPECT_EQ(k[0], c.kind0);
    EXPECT_EQ(k[1], -4);
    GfxModelSurfaceRecord r;
    if (c.kind0 == -4) {
      std::memcpy(&r, recordsOf(h), sizeof(r));
      EXPECT_EQ(r.list.subdivLevel, c.subdiv0);
      EXPECT_EQ(r.list.subdivCache, c.cache0);
    }
    // Surface 1 starts 88 bytes in behind a full record, but 4 bytes in when surface 0 became a
    // marker.
    std::memcpy(&r, recordsOf(h) + (c.kind0 == -4 ? 88 : 4), sizeof(r));
    EXPECT_EQ(r.list.subdivCache, -5) << "a surface without subdivision data";
    EXPECT_EQ(calls.requests, c.requests);
  }
  g_subdiv = nullptr;
  // A level below zero, one past the last and a null model all answer no.
  EXPECT_FALSE(R_ModelLodHasSubdiv(fx.xmodel(), -1));
  EXPECT_FALSE(R_ModelLodHasSubdiv(fx.xmodel(), R_XMODEL_MAX_LODS));
  EXPECT_FALSE(R_ModelLodHasSubdiv(nullptr, 0));
}

// A model an effect adds to the scene gets its records when its level is
// chosen, its header in the scene model's first word.
TEST_F(ModelSurfaceRecords, SceneModelsGetTheirRecordsWhenAdded) {
  R_ResetSceneEntities();
  R_BeginDObjSurfaceFrame(++frame);
  fx.setSurfaces(3);
  const GfxFxModelPlacement at{{0, 0, 0, 1}, {8, 16, 32}, 2.0f};
  R_AddEffectModel(fx.xmodel(), &at, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(R_GetSceneModelCount(), 1u);
  const GfxSceneModel& m = R_GetSceneModels()[0];
  ASSERT_EQ(m.lod, 0);
  GfxModelSurfaceHeader h;
  // The scene model has no typed field for the header, so its bytes are copied out of the reserved
  // word.
  std::memcpy(&h, &m.reserved, sizeof(h));
  EXPECT_EQ(h.lod, 0);
  EXPECT_EQ(R_GetDObjArenaUse().sceneSurfBytes, 3u * 88);
  GfxModelSurfaceRecord r;
  std::memcpy(&r, recordsOf(h) + 2 * 88, sizeof(r));
  EXPECT_EQ(r.list.surface, reinterpret_cast<const XSurface*>(fx.surface(2)));
  EXPECT_FLOAT_EQ(r.list.scale, 2.0f);
  // Effect models go through the same fixed point: 32 x 4096 = 131072.
  EXPECT_EQ(r.instance.origin[2], 32 * 4096);
  R_ResetSceneEntities();
}

// The records are what type-9 drawing reads: a surface hidden in front of
// two drawn ones leaves them on 4-byte boundaries only, the model surfaces
// lie on 4-byte boundaries as in a zone, and each record still draws its
// whole surface once, placed at its origin from the eye.
TEST_F(ModelSurfaceRecords, TheRecordsDrawAsInstanceListsOfOneBehindAMarker) {
  // The shift of 4 puts the surfaces off 8-byte boundaries, so a read that assumes more than
  // 4-byte alignment would show here.
  fx.setSurfaces(3, 4);
  for (int32_t i = 0; i < 3; ++i) {
    // Triangle counts of 10, 20 and 30, so the counts drawn tell which surfaces were drawn.
    const uint16_t tris = uint16_t(10 * (i + 1));
    std::memcpy(fx.surface(i) + offsetof(GfxXSurfaceHead, triCount), &tris, sizeof(tris));
  }
  fx.setPart(0, 5);
  fx.hidden[0] = 0x80000000u >> 5;
  GfxModelSurfaceHeader h{};
  ASSERT_TRUE(build(&h, nullptr, false, 0, someObj()));
  ASSERT_EQ(kinds(h, 3), (std::vector<int32_t>{-3, -4, -4}));

  GfxMergeFrame frame{};
  frame.surfaceData = reinterpret_cast<const uint32_t*>(R_GetSceneSurfaceBuffer());
  frame.surfaceDataWords = R_MAX_SCENE_SURFS_SIZE / 4;
  GfxMergeEnv env{};
  env.frame = &frame;
  auto source = std::make_unique<GfxSourceState>();
  auto device = std::make_unique<GfxDeviceState>();
  GfxTechniquePass pass{};
  device->pass = &pass;
  source->eyeOrigin[0] = 1.0f;
  source->eyeOrigin[3] = -1.0f;
  // Static, so that the trace callback can reach it without a capture; cleared because it outlives
  // one run of the test.
  static std::vector<uint32_t> drawn;
  drawn.clear();
  R_SetRoutineDrawTrace([](const GfxRoutineDraw& d) {
    if (std::string(d.routine) == "instance") drawn.push_back(d.primCount);
  });
  // Draw surfaces name a record by its word. The marker takes one word, so the first drawn record
  // is at firstRecord + 1 and the next 88 / 4 = 22 words on.
  const uint64_t first = h.firstRecord + 1u, second = first + sizeof(GfxModelSurfaceRecord) / 4;
  ASSERT_NE(first % 2, 0u) << "the fixture wants records off 8-byte boundaries";
  const std::vector<DrawSurf> surfs = {{first, 9u << 1}, {second, 9u << 1}};
  GfxDrawSurfRun run{surfs.data(), surfs.data() + surfs.size(), &env};
  R_DrawStaticModelInstances(GfxDrawContext{source.get(), device.get()}, &run);
  R_SetRoutineDrawTrace(nullptr);
  // Drawing has to move the run past both surfaces; a caller that goes on from current would
  // otherwise draw them twice.
  EXPECT_EQ(run.current, surfs.data() + 2);
  EXPECT_EQ(drawn, (std::vector<uint32_t>{20, 30}));
  // The last instance's world matrix: its fixed-point origin less the eye.
  const float* m = R_GetWorldMatrixForWrite(source.get());
  // The stored x is 4096 / 4096 = 1.0, its fraction already dropped, so less the eye's 1.0 it is
  // exactly 0.
  EXPECT_EQ(m[12], 0.0f);
  EXPECT_EQ(m[13], -1.0f);
  EXPECT_EQ(m[14], 2048.5f);
  // The rotation has z 0.6, so the first element is 1 - 2 x 0.36 = 0.28, and with the scale 1.5 it
  // is 0.42.
  EXPECT_NEAR(m[0], (1.0f - 2.0f * 0.36f) * 1.5f, 1e-6f) << "the record's rotation and scale";
}

}  // namespace
