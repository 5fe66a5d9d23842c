// While in scope, every effect registration is noted in the call log as
// "FX_Register <name>" and answered by the source installed before (the
// database's, when it runs; null otherwise).
#pragma once

#include "core/calllog.h"
#include "effects/fx_defs.h"

class CgTestFxRegisterLog {
 public:
  CgTestFxRegisterLog() : previous_(FX_GetEffectDefSource()) {
    outer() = previous_;
    FX_SetEffectDefSource(&LOGGING);
  }
  ~CgTestFxRegisterLog() { FX_SetEffectDefSource(previous_); }
  CgTestFxRegisterLog(const CgTestFxRegisterLog&) = delete;
  CgTestFxRegisterLog& operator=(const CgTestFxRegisterLog&) = delete;

 private:
  static const FxEffectDefSource*& outer() {
    static const FxEffectDefSource* source = nullptr;
    return source;
  }
  static const FxEffectDef* find(const char* name) {
    CallLog_Recordf("FX_Register %s", name);
    return outer() && outer()->find ? outer()->find(name) : nullptr;
  }
  static constexpr FxEffectDefSource LOGGING{find, nullptr};
  const FxEffectDefSource* previous_;
};
