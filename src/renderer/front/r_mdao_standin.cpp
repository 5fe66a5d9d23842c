// The model ambient-occlusion gathering of the cells' dynamic models until
// the ambient-occlusion volumes exist: a model has no volume to add, so a
// cell's hand-off only counts (tests read how many cells handed over).
#include <atomic>

#include "renderer/front/r_cells_static.h"

namespace {
std::atomic<uint32_t> g_handOffs{0};
}  // namespace

void R_AddMdaoVolumesForCellModels(const uint32_t* row, uint32_t wordCount) {
  if (row && wordCount) g_handOffs.fetch_add(1, std::memory_order_relaxed);
}

uint32_t R_GetMdaoCellHandOffCount() { return g_handOffs.load(std::memory_order_relaxed); }
