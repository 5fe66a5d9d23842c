// The row through which the client game's collision world keeps its
// entities' proxies in the client physics worlds: kinematic entity-slot
// objects shaped as a capsule, a brush model or a model, whose collision
// category follows the entity's contents.
#include "physics/engine/phys_cgame_entities.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"

namespace {

static_assert(PHYS_ID_CLIENT_ENTS == 0 && PHYS_ID_EFFECTS == 1 && PHYS_ID_RAGDOLLS == 2,
              "the client game's proxies live in the first three client worlds");

// A proxy collides with whatever collides with its category.
constexpr uint32_t PROXY_CLIP_MASK = 0xFFFFFFFFu;

// The proxy worlds step on the physics worker queue: a proxy is made,
// moved or dropped only once the queued steps have finished.
bool proxyWorld(int32_t world) {
  if (world < 0 || world >= PHYS_CLIENT_PROXY_WORLD_COUNT || !Phys_WorldExists(world)) return false;
  Phys_WaitForWorkerCmds();
  return true;
}

// The slot's collision is rebuilt only when its shape changes; the
// contents can change on their own (a player turning non-solid), so the
// category is brought along here.
void keepContents(PhysWorldId world, int32_t entityNum, uint32_t contents) {
  const PhysObjHandle h = Phys_EntityObjGet(world, entityNum);
  if (h != 0 && Phys_ObjGetContents(world, h) != contents)
    Phys_ObjSetContents(world, h, contents, PROXY_CLIP_MASK, false);
}

void setStance(int32_t world, int32_t entityNum, const PhysProxyPose* pose, uint32_t stance, uint32_t contents) {
  if (!proxyWorld(world)) return;
  Phys_EntityObjSetStance(world, entityNum, pose->origin, pose->velocity, stance, PROXY_CLIP_MASK, contents);
  keepContents(world, entityNum, contents);
}

void setBrushModel(int32_t world, int32_t entityNum, const PhysProxyPose* pose, uint16_t brushModel, uint32_t contents) {
  if (!proxyWorld(world)) return;
  Phys_EntityObjSetBrushModel(world, entityNum, pose->origin, pose->quat, pose->velocity, pose->angularVelocity,
                              brushModel, PROXY_CLIP_MASK, contents);
  keepContents(world, entityNum, contents);
}

void setModel(int32_t world, int32_t entityNum, const PhysProxyPose* pose, const XModel* model, uint32_t contents) {
  if (!proxyWorld(world) || !model) return;
  Phys_EntityObjSetModel(world, entityNum, pose->origin, pose->quat, pose->velocity, pose->angularVelocity, model,
                         PROXY_CLIP_MASK, contents);
  keepContents(world, entityNum, contents);
}

void destroy(int32_t world, int32_t entityNum) {
  if (world < 0 || world >= PHYS_ID_SERVER || !Phys_WorldExists(world)) return;
  Phys_WaitForWorkerCmds();
  Phys_EntityObjDestroy(world, entityNum);
}

void destroyAll(int32_t entityNum) {
  if (!Phys_ClientWorldsExist()) return;
  Phys_WaitForWorkerCmds();
  for (PhysWorldId world = 0; world < PHYS_ID_SERVER; ++world)
    if (Phys_WorldExists(world) && Phys_EntityObjGet(world, entityNum)) Phys_EntityObjDestroy(world, entityNum);
}

constexpr PhysClientProxyRow ROW = {
    .setStance = setStance,
    .setBrushModel = setBrushModel,
    .setModel = setModel,
    .destroy = destroy,
    .destroyAll = destroyAll,
};

}  // namespace

const PhysClientProxyRow* Phys_GetClientProxyRow() { return Phys_ClientWorldsExist() ? &ROW : nullptr; }
