// Small client-game operations.
#include "cgame/cg_accessors.h"

#include <cctype>
#include <cstdlib>

#include "cgame/cg_event_services.h"
#include "cgame/cg_media.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "core/commands/cmd.h"

void CG_StopBoltedEffectFromConfigstring(int32_t lc, int32_t entityNum, int32_t configstring) {
  const char* text = CL_GetConfigstring(configstring);
  // Three digits first; a shorter text or one without them names nothing.
  int32_t number = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return;
    number = number * 10 + (text[i] - '0');
  }
  // Numbered from 1: "000" is no effect.
  const FxEffectDef* def = CG_GetMediaConfigstringEffect(number);
  if (!def) return;
  CG_StopBoltedEffectOnTag(lc, def, entityNum, text + 3);
}
