// Input: a list of up to 300 model dynamic entities (random types, places
// over a world of ±4096, health, contents and impact thresholds), then a
// stream of operations, one opcode byte each followed by its arguments:
// explosions (random origin, radii, flat and small flags, direction and
// damage), bullet hits (random segments, damage, attackers), wakes, frame
// updates with bodies that move and fall asleep at random, contacts,
// damage, unlinks, poses and models. After every operation the list's tree
// keeps its invariant: every node in use is reached from the root exactly
// once, the free list holds exactly the others, every node's list is
// sorted by index and holds exactly the dynents linked to it (and only
// linked ones), and a node's contents cover its dynents' and children's.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "core/dvars/dvar.h"
#include "effects/dynent/fx_dynent.h"
#include "effects/fx_physics_hooks.h"
#include "fuzz_engine.h"
#include "fuzz_reader.h"

namespace {

using Reader = FuzzReader;

// State of one simulated body, just enough to answer the physics hooks: the fuzz input moves it
// and puts it to sleep, no simulation runs.
struct Body {
  float origin[3];
  bool asleep;
};
// Bodies by handle, from objCreate until objDestroy. The map is ordered, so the walk that moves
// bodies spends input bytes in handle order and an input replays alike.
std::map<uint64_t, Body> g_bodies;
// Starts at 1 because checkTree takes a physObj of 0 to mean no body.
uint64_t g_next = 1;
alignas(16) uint8_t g_model[2048];
alignas(8) uint8_t g_preset[96];
float g_view[3];

FxPhysicsHooks physics() {
  FxPhysicsHooks h{};
  h.objCreate = [](int32_t, const float* p, const float*, const float*, const PhysPreset*) -> uint64_t {
    g_bodies[g_next] = Body{{p[0], p[1], p[2]}, false};
    return g_next++;
  };
  // erase returns how many entries went, so destroying a body twice or passing an unknown handle
  // fails the check.
  h.objDestroy = [](int32_t, uint64_t handle) { FuzzCheck(g_bodies.erase(handle) == 1); };
  h.objGetInterpolatedState = [](int32_t, uint64_t handle, float* origin, float*) {
    const auto it = g_bodies.find(handle);
    FuzzCheck(it != g_bodies.end());
    std::memcpy(origin, it->second.origin, 3 * sizeof(float));
  };
  h.objIsAsleep = [](int32_t, uint64_t handle) { return g_bodies[handle].asleep; };
  h.objAddImpulse = [](int32_t, uint64_t handle, const float*, const float*) { FuzzCheck(g_bodies.count(handle)); };
  h.objBulletImpact = [](int32_t, uint64_t handle, const float*, const float*, float, float) {
    FuzzCheck(g_bodies.count(handle) == 1);
  };
  return h;
}

FxDynEntMapList g_list;

FxDynEntClientHooks client() {
  FxDynEntClientHooks h{};
  // The struct is copied but its pointers still lead to the same arrays, so checkTree sees the
  // links the engine changes. Lists other than 0 are empty.
  h.mapList = [](int32_t list, FxDynEntMapList* out) { *out = list == 0 ? g_list : FxDynEntMapList{}; };
  h.worldBounds = [](float* out) {
    const float box[6] = {0, 0, 0, 4096, 4096, 1024};
    std::memcpy(out, box, sizeof(box));
  };
  // Solves |s + t*d|^2 = 64 for the smaller root, the entry point. From x = -16 to x = 16: a =
  // 1024, b = -1024, c = 192, disc = 262144, so t = (1024 - 512) / 2048 = 0.25, which is x = -8.
  h.traceModel = [](const XModel*, const float* s, const float* e, uint32_t, FxDynEntTraceHit* hit) {
    // The unit sphere of radius 8 about the model's origin.
    float d[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    const float a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const float b = 2.0f * (s[0] * d[0] + s[1] * d[1] + s[2] * d[2]);
    const float c = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] - 64.0f;
    const float disc = b * b - 4.0f * a * c;
    // A zero-length segment must leave here, as a is the divisor below; a negative disc means the
    // line misses the sphere.
    if (a <= 0.0f || disc < 0.0f) return;
    const float t = (-b - std::sqrt(disc)) / (2.0f * a);
    // The fraction passed in is the limit, so a farther hit never replaces a nearer one. A segment
    // that starts inside the sphere has a negative t and does not hit.
    if (t >= 0.0f && t < hit->fraction) hit->fraction = t, hit->normal[2] = 1.0f;
  };
  // This box and the radius below match the sphere that traceModel uses.
  h.modelBounds = [](const XModel*, float* mins, float* maxs) {
    for (int i = 0; i < 3; ++i) mins[i] = -8.0f, maxs[i] = 8.0f;
  };
  h.modelRadius = [](const XModel*) { return 8.0f; };
  h.modelFlags = [](const XModel*) { return 1u; };
  h.viewOrigin = [](int32_t, float* out) { std::memcpy(out, g_view, sizeof(g_view)); };
  return h;
}

// The tree's invariant over the list.
void checkTree(uint16_t count) {
  const DynEntityTree* tree = DynEnt_GetTree(DYNENT_LIST_MODEL);
  // 0 is not reached, 1 is in the tree, 2 is on the free list. Entry 0 stays unused, since node
  // index 0 means none.
  std::vector<uint8_t> seen(DYNENT_TREE_NODES, 0);
  std::vector<uint16_t> linkedTo(count, 0);
  std::vector<uint16_t> stack{1};
  while (!stack.empty()) {
    const uint16_t n = stack.back();
    stack.pop_back();
    // Failing on a node already seen catches both a cycle and a node with two parents, and keeps
    // the walk finite.
    FuzzCheck(n > 0 && n < DYNENT_TREE_NODES && !seen[n]);
    seen[n] = 1;
    const DynEntityNode& node = tree->nodes[n];
    uint32_t contents = 0;
    int32_t last = -1, guard = 0;
    // Links hold the dynent index plus one, so 0 ends the list and e = 1 is dynent 0. The step to
    // the next link is the body's last statement.
    for (uint16_t e = node.first; e; ++guard) {
      // The range test comes before e indexes any array. Indices must strictly rise, so a
      // duplicate or a loop within the list fails too.
      FuzzCheck(guard <= count && e - 1 < count && int32_t(e - 1) > last);
      last = e - 1;
      linkedTo[e - 1] = n;
      DynEntityClient c{};
      FuzzCheck(DynEnt_GetClient(DYNENT_LIST_MODEL, uint16_t(e - 1), &c));
      FuzzCheck(c.flags & DYNENT_CF_LINKED);
      contents |= c.contents;
      e = g_list.links[e - 1].next;
    }
    for (uint16_t ch : node.child) {
      if (!ch) continue;
      FuzzCheck(ch < DYNENT_TREE_NODES && tree->nodes[ch].parent == n);
      // Direct children are enough: each child is checked against its own children in turn, so the
      // root covers the whole tree.
      contents |= tree->nodes[ch].contents;
      stack.push_back(ch);
    }
    // Extra bits are allowed, missing ones are not: a node with 0x800001 over dynents needing 1
    // passes, one with 0x800000 fails.
    FuzzCheck((node.contents & contents) == contents);
  }
  int32_t freeCount = 0;
  // Free nodes are chained through their parent field. The seen test stops a looping chain and a
  // node that is both free and in the tree.
  for (uint16_t f = tree->freeHead; f; f = tree->nodes[f].parent) {
    FuzzCheck(f < DYNENT_TREE_NODES && !seen[f] && freeCount < DYNENT_TREE_NODES);
    seen[f] = 2;
    ++freeCount;
  }
  for (int32_t n = 1; n < DYNENT_TREE_NODES; ++n) FuzzCheck(seen[n] != 0);
  // The reverse direction: a dynent that claims a node or the linked flag without being found in
  // the walk fails here.
  for (uint16_t i = 0; i < count; ++i) {
    DynEntityClient c{};
    DynEnt_GetClient(DYNENT_LIST_MODEL, i, &c);
    FuzzCheck(g_list.links[i].node == linkedTo[i]);
    FuzzCheck(((c.flags & DYNENT_CF_LINKED) != 0) == (linkedTo[i] != 0));
    if (c.physObj) FuzzCheck(g_bodies.count(c.physObj) == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    FuzzEngine_Start();
    Dvar_Init();
    DynEnt_RegisterDvars();
    const float one = 1.0f;
    std::memcpy(g_preset + 24, &one, 4);
    std::memcpy(g_preset + 28, &one, 4);
    return true;
  }();
  (void)started;
  const FxPhysicsHooks p = physics();
  FX_SetPhysicsHooks(&p);
  const FxDynEntClientHooks c = client();
  DynEnt_SetClientHooks(&c);
  g_bodies.clear();
  g_next = 1;
  Reader r{data, size};
  // Gives 1 to 299, never 0. The vectors below keep this size, so the pointers put in g_list stay
  // valid for the whole run.
  const uint16_t count = uint16_t(r.byte() % 150 + r.byte() % 150 + 1);
  std::vector<DynEntityDef> defs(count);
  std::vector<DynEntityPose> poses(count);
  std::vector<DynEntityClient> clients(count);
  std::vector<DynEntityLink> links(count);
  for (DynEntityDef& d : defs) {
    d = DynEntityDef{};
    d.type = r.byte() % 9;  // 8 is past the table
    d.baseQuat[3] = 1.0f;
    r.point(d.baseOrigin, 4500.0f);  // some outside the world box
    d.model = reinterpret_cast<const XModel*>(g_model);
    d.health = r.u16() % 200;
    d.physPreset = reinterpret_cast<const PhysPreset*>(g_preset);
    // A second byte is read only when the first has its low two bits clear: 4 then 1 gives
    // 0x800000, 4 then 2 gives 0.
    d.contents = (r.byte() & 3) ? 1u : (r.byte() & 1 ? 0x800000u : 0u);
    d.impactThreshold = r.real(10.0f);
    d.impactDamageScale = r.real(4.0f);
  }
  g_list = FxDynEntMapList{count, defs.data(), poses.data(), clients.data(), links.data()};
  DynEnt_InitClient(0);
  checkTree(count);
  for (int32_t op = 0; op < 400 && r.more(); ++op) {
    float a[3], b[3];
    switch (r.byte() % 11) {
      case 0: {
        r.point(a, 4500.0f);
        const float inner = std::fabs(r.real(300.0f)), outer = std::fabs(r.real(600.0f));
        const bool dir = r.byte() & 1;
        // Read even when no direction is passed, so the flag does not shift the bytes that follow.
        r.point(b, 1.0f);
        DynEnt_ExplosionEvent(0, r.u16(), r.byte() & 1, a, inner, outer, dir ? b : nullptr, r.real(4.0f),
                              int32_t(r.u16() % 300), int32_t(r.u16() % 100), r.byte() & 1);
        break;
      }
      case 1:
        r.point(a, 4500.0f);
        r.point(b, 4500.0f);
        DynEnt_BulletHit(r.byte() & 1 ? 0 : 1, r.u16(), a, b, int32_t(r.u16() % 100) - 10, 2, r.byte() & 1, 0);
        break;
      case 2:
        r.point(a, 4500.0f);
        DynEnt_WakeInRadius(a, std::fabs(r.real(800.0f)));
        break;
      case 3: {
        r.point(g_view, 4500.0f);
        // Bodies move and fall asleep at random before the frame.
        for (auto& [handle, body] : g_bodies) {
          if (r.byte() & 1) r.point(body.origin, 4500.0f);
          body.asleep = r.byte() & 1;
        }
        DynEnt_Update(0);
        break;
      }
      case 4:
        r.point(a, 10.0f);
        // Index in the low 32 bits, a value of 0 to 2 above them: 5 and 1 make 0x100000005. The
        // index can be count or count + 1, to try ones just past the list.
        DynEnt_ImpactDamageCallback(a, a, r.real(40.0f), 0, 0, uint64_t(r.u16() % (count + 2)) | uint64_t(r.byte() % 3) << 32);
        break;
      case 5: {
        const uint16_t i = uint16_t(r.u16() % (count + 2));
        r.point(a, 10.0f);
        DynEnt_ApplyDamage(0, i, r.u16(), r.byte() % 3, a, a, int32_t(r.u16() % 120) - 10, 2);
        break;
      }
      case 6:
        DynEnt_Unlink(uint16_t(r.u16() % (count + 2)), r.byte() % 3);
        break;
      case 7: {
        const uint16_t i = uint16_t(r.u16() % (count + 2));
        r.point(a, 4500.0f);
        r.point(b, 360.0f);
        DynEnt_SetPose(0, i, a, b);
        break;
      }
      case 8:
        DynEnt_SetModel(0, uint16_t(r.u16() % (count + 2)), r.byte() & 1 ? reinterpret_cast<const XModel*>(g_model)
                                                                           : nullptr);
        break;
      case 9:
        r.point(a, 4500.0f);
        DynEnt_AddPhysicsExplosion(0, a, std::fabs(r.real(300.0f)), std::fabs(r.real(600.0f)), 0.0f, 0.0f);
        break;
      default: {
        r.point(a, 4500.0f);
        uint16_t found[DYNENT_NEAREST_MAX];
        const int32_t n = DynEnt_FindNearest(0, a, std::fabs(r.real(2000.0f)), r.byte() & 1, r.byte() & 1, found);
        // The count is checked first, because only the first n entries of found are read and the
        // rest are uninitialised.
        FuzzCheck(n >= 0 && n <= DYNENT_NEAREST_MAX);
        for (int32_t k = 0; k < n; ++k) FuzzCheck(found[k] < count);
        break;
      }
    }
    checkTree(count);
  }
  // Shutdown must destroy the remaining bodies through objDestroy, so the hooks stay installed
  // until the map is found empty.
  DynEnt_ShutdownClient(0);
  FuzzCheck(g_bodies.empty());
  // The hook tables are locals of this function, so they are withdrawn before it returns.
  DynEnt_SetClientHooks(nullptr);
  FX_SetPhysicsHooks(nullptr);
  return 0;
}
