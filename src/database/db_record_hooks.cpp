// Hand-written checks the model records' loaders call.
#include "database/records/db_records.h"

#include "database/db_file.h"

namespace {
// Levels of detail a model may have (its lodInfo).
constexpr uint32_t XMODEL_MAX_LODS = sizeof(XModel::lodInfo) / sizeof(XModelLod);
}  // namespace

void DB_CheckXModelSurfaceSlots(const XModel* model) {
  const uint32_t lods = model->numLods < XMODEL_MAX_LODS ? model->numLods : XMODEL_MAX_LODS;
  uint32_t total = 0;
  for (uint32_t i = 0; i < lods; ++i) {
    const XModelLod& lod = model->lodInfo[i];
    if (uint32_t{lod.surfIndex} + lod.numsurfs > model->numsurfs) DB_ReaderFatal();
    if (const XModelSurfs* surfs = lod.modelSurfs) total += surfs->numsurfs;
  }
  if (total > model->numsurfs) DB_ReaderFatal();
}
