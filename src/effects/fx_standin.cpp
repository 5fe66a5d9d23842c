// Recording stand-in of the effects system.
#include "effects/fx_public.h"
#include "effects/fx_standin.h"

#include <vector>

#include "core/calllog.h"

namespace {

// Records calls to two effect functions in the call log and keeps their outcome in one static
// state: the restore flag one clears and the references the other was given, until FX_StandInReset
// empties both.
struct FxState {
  bool restoreFlag;
  std::vector<uint32_t> deletedEntities;
};
FxState fx;

}  // namespace

void FX_ClearRestoreFlag() {
  CallLog_Record("FX_ClearRestoreFlag");
  fx.restoreFlag = false;
}


void FX_StandInSetRestoreFlag(bool set) { fx.restoreFlag = set; }
bool FX_StandInGetRestoreFlag() { return fx.restoreFlag; }
void FX_StandInReset() { fx = FxState{}; }

void FX_DeleteEffectEntity(uint32_t scriptRef) {
  CallLog_Record("FX_DeleteEffectEntity");
  fx.deletedEntities.push_back(scriptRef);
}
std::vector<uint32_t> FX_StandInDeletedEffectEntities() { return fx.deletedEntities; }
