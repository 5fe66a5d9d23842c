// Shock files from random text.
//
// Input: one control byte (bit 0: the text is the named file, else it is
// only the default file "shock/default.shock"), then the file's text.
//
// Every text must load without a crash or an overrun (or end in the
// engine's error), give the scratch block back, leave every shock dvar
// inside its domain, and fill a parameter record whose times are at least
// their floors and whose screen type is one of the three.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bgame/bg_shock.h"
#include "core/com_assets.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"
#include "fuzz_engine.h"
#include "script/scr_stringlist.h"

namespace {

std::string g_text;
bool g_named;

char* readRawFile(const char* name, char* buffer, int32_t size) {
  const bool wanted = g_named ? std::strcmp(name, "shock/fuzz.shock") == 0 : std::strcmp(name, SHOCK_DEFAULT_FILE) == 0;
  if (!wanted) return nullptr;
  I_strncpyz(buffer, g_text.c_str(), size);
  return buffer;
}

void checkDomain(const dvar* d) {
  if (d->type == DVAR_TYPE_FLOAT) {
    const float v = d->current.value;
    if (!(v >= d->domain.value.min && v <= d->domain.value.max)) std::abort();
  } else if (d->type == DVAR_TYPE_ENUM) {
    if (d->current.integer < 0 || d->current.integer >= d->domain.enumeration.stringCount) std::abort();
  } else if (d->type == DVAR_TYPE_BOOL) {
    if (d->current.enabled > 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    ScrString_Init();
    Com_InitParseSessions();
    ScratchStack_Init();
    Dvar_Init();
    BG_RegisterShockDvars();
    ComAssetHooks hooks{};
    hooks.readRawFile = readRawFile;
    Com_SetAssetHooks(hooks);
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  g_named = data[0] & 1;
  g_text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  g_text.resize(std::strlen(g_text.c_str()));
  const uint64_t top = ScratchStack_GetMarks().lowTop;
  try {
    (void)BG_LoadShockFile("fuzz");
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    Com_ResetParseSessions();
  }
  if (ScratchStack_GetMarks().lowTop != top) std::abort();
  if (Com_GetParseSessionDepth() != 0) std::abort();
  const dvar* const* first = &shock_dvars.bg_shock_soundLoop;
  for (size_t i = 0; i < sizeof(ShockDvars) / sizeof(dvar*); ++i) checkDomain(first[i]);
  ShockParams p;
  BG_SetShockParamsFromDvars(&p);
  if (p.blurBlendTime < 1 || p.blurBlendFadeTime < 1 || p.viewKickFadeTime < 1) std::abort();
  if (p.screenType < SHOCK_SCREEN_BLURRED || p.screenType > SHOCK_SCREEN_NONE) std::abort();
  if (!(p.viewKickRate > 0.0f && p.viewKickRate <= 1.0f)) std::abort();
  Dvar_ReclaimRetiredStrings();
  return 0;
}
