// Hand-written parts of the model records' loaders: the level-of-detail
// copy from the surfaces a level names, and the size of the tension-data
// buffer. Included at the end of database/records/db_records.h, where the
// record types are complete; include that header instead of this one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// XModel::flags: the model is made of its part models (XModel::parts),
// whose bones stand in for its own.
inline constexpr uint16_t XMODEL_FLAG_COMPOSITE = 0x400;

// Once a level of detail's surfaces are resolved, it takes their part bits
// and their surface array; a level without surfaces keeps its own.
inline void DB_CopyXModelLodSurfs(XModelLod* lod) {
  lod->subdivRequests = 0;
  const XModelSurfs* surfs = lod->modelSurfs;
  if (!surfs) return;
  std::memcpy(lod->partBits, surfs->partBits, sizeof(lod->partBits));
  lod->surfs = surfs->surfs;
}

// A model's levels of detail name their surfaces by a first material slot
// and a count, and the add step makes the model's surface count the sum of
// its levels' surfaces; the material slots and per-surface values were read
// for the stored count. A model whose levels reach past that count (as
// stored or as their surfaces say) is damaged: the disc read error.
void DB_CheckXModelSurfaceSlots(const XModel* model);

// The bytes of tension data the renderer's buffer covers: 4 per vertex, but
// never more than the loaded array holds (4 per blended vertex), since the
// two counts need not agree in a damaged file.
inline uint32_t XSurface_TensionDataBytes(const XSurface* surface) {
  const uint64_t blended = uint64_t{surface->blendVertCount0} + surface->blendVertCount1 + surface->blendVertCount2 +
                           surface->blendVertCount3 + surface->blendVertCount4 + surface->blendVertCount5 +
                           surface->blendVertCount6 + surface->blendVertCount7;
  return static_cast<uint32_t>(4 * std::min<uint64_t>(surface->vertCount, blended));
}
