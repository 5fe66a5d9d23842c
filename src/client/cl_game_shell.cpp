// What the game's player methods read of the client shell: a key's down
// state by name, the controller's axis pairs, the player's profile settings
// and the co-op flag. The game sits below the client, so the client hands
// them over as the game's client-shell hooks at its start.
#include <cstdio>
#include <cstring>

#include "client/cl_gamepad.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_standin_local.h"
#include "game/builtins/gscr_player_state.h"

bool Profile_GetSetting(const char* name, char* out, int32_t size) {
  if (!name || !out || size <= 0) return false;
  GamerProfileValue v{};
  GamerProfile_GetDataByName(&v, CL_ControllerIndexForLocalClient(0), name, 0);
  switch (v.type) {
    case PROFILE_TYPE_BYTE:
    case PROFILE_TYPE_BOOL: std::snprintf(out, size_t(size), "%i", v.value.byteValue); return true;
    case PROFILE_TYPE_USHORT: std::snprintf(out, size_t(size), "%i", v.value.ushortValue); return true;
    case PROFILE_TYPE_INT: std::snprintf(out, size_t(size), "%i", v.value.intValue); return true;
    case PROFILE_TYPE_FLOAT: std::snprintf(out, size_t(size), "%g", double(v.value.floatValue)); return true;
    case PROFILE_TYPE_STRING:
      std::snprintf(out, size_t(size), "%s", v.value.pointer ? static_cast<const char*>(v.value.pointer) : "");
      return true;
    // Bit sets and raw bytes have no value text (nor a terminator to print
    // them by).
    default: return false;
  }
}

void CL_InstallGameShellHooks() {
  static const GClientShellHooks hooks{
      [](int32_t localClientNum, const char* name) { return Key_IsDownByName(localClientNum, name); },
      CL_GetControllerAxes,
      Profile_GetSetting,
      [] { return CL_IsCoopSession(); },
  };
  G_SetClientShellHooks(&hooks);
}
