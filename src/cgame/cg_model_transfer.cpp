// The client's copies of the server's animated models (cg_model_transfer.h).
#include "cgame/cg_model_transfer.h"

#include <atomic>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "anim/xanim_transfer.h"
#include "cgame/cg_frame_services.h"

namespace {

std::atomic<uint32_t> g_transfers{0};

// The entity's client DObj and its tree go.
void freeCurrent(int32_t entityNum) {
  DObj* current = Com_GetClientDObj(entityNum, 0);
  if (!current) return;
  if (XAnimTree* tree = current->tree) {
    DObjSetTree(current, nullptr);
    Com_XAnimFreeTree(tree);
  }
  Com_SafeClientDObjFree(entityNum);
}

}  // namespace

void CG_ModelTransferBegin() { DObjResetTransferInfos(); }

void CG_ModelTransferEnd() { DObjRestoreTransferInfos(); }

void CG_TransferAnimation(int32_t entityNum, float frameSeconds) {
  g_transfers.fetch_add(1, std::memory_order_relaxed);
  const DObj* server = Com_GetServerDObj(entityNum);
  if (!server) return;
  DObj* target = Com_GetPendingClientDObj(entityNum);
  if (!target) target = Com_GetClientDObj(entityNum, 0);
  if (!target) return;
  DObjSaveTransferInfo(server, target, frameSeconds);
}

void CG_MakePendingClientModel(int32_t entityNum) {
  const DObj* server = Com_GetServerDObj(entityNum);
  if (!server) return;
  // A copy not taken over yet keeps no tree behind.
  if (DObj* stale = Com_GetPendingClientDObj(entityNum); stale && stale->tree) {
    XAnimTree* tree = stale->tree;
    DObjSetTree(stale, nullptr);
    Com_XAnimFreeTree(tree);
  }
  DObj* copy = Com_CopyServerDObjToClient(entityNum);
  if (copy && server->tree && server->tree->anims) DObjSetTree(copy, Com_XAnimCreateTree(server->tree->anims));
}

void CG_TakeOverClientModel(int32_t entityNum) {
  const bool pending = Com_GetPendingClientDObj(entityNum) != nullptr;
  freeCurrent(entityNum);
  if (pending) Com_CommitPendingClientDObj(entityNum);
}

void CG_FreeClientModelInstance(int32_t entityNum) {
  // A pending copy becomes the current one for the moment, and goes too.
  CG_TakeOverClientModel(entityNum);
  freeCurrent(entityNum);
}

uint32_t CG_GetAnimationTransferCount() { return g_transfers.load(std::memory_order_relaxed); }
