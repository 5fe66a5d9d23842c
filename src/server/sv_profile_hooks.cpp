// The game's profile row over the client's gamer profiles: values are
// copied between the two value forms, so neither side sees the other's
// structures.
#include "server/sv_profile_hooks.h"

#include <cstdio>

#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_services.h"
#include "game/g_profile_hooks.h"
#include "server/sv_client.h"

namespace {

// Connects the game's profile calls to the client's gamer profiles through one table of functions
// that SV_InstallProfileHooks registers. A read fetches the client's value and passes it through
// toGame; a write passes the game's value through toProfile first. In both directions the type tag
// picks the member to copy, and a type without its own case travels as a bare pointer, so what it
// points to is shared rather than duplicated.
void toGame(const GamerProfileValue& in, GProfileValue* out) {
  out->type = in.type;
  // Cleared first because the caller's value may hold older contents and the narrow cases below
  // store only their own member.
  out->value.pointer = nullptr;
  switch (in.type) {
    case PROFILE_TYPE_BYTE:
    case PROFILE_TYPE_BOOL: out->value.byteValue = in.value.byteValue; break;
    case PROFILE_TYPE_USHORT: out->value.ushortValue = in.value.ushortValue; break;
    case PROFILE_TYPE_INT: out->value.intValue = in.value.intValue; break;
    case PROFILE_TYPE_FLOAT: out->value.floatValue = in.value.floatValue; break;
    default: out->value.pointer = in.value.pointer; break;
  }
}

GamerProfileValue toProfile(const GProfileValue& in) {
  GamerProfileValue out{};
  // The tag crosses unchanged, so the G_PROFILE_TYPE_ and PROFILE_TYPE_ numbers must stay equal.
  out.type = in.type;
  switch (in.type) {
    case G_PROFILE_TYPE_BYTE:
    case G_PROFILE_TYPE_BOOL: out.value.byteValue = in.value.byteValue; break;
    case G_PROFILE_TYPE_USHORT: out.value.ushortValue = in.value.ushortValue; break;
    case G_PROFILE_TYPE_INT: out.value.intValue = in.value.intValue; break;
    case G_PROFILE_TYPE_FLOAT: out.value.floatValue = in.value.floatValue; break;
    default: out.value.pointer = in.value.pointer; break;
  }
  return out;
}

bool isLocalClient(int32_t clientNum) { return clientNum >= 0 && CL_IsLocalClientActive(clientNum); }
uint32_t dataSize(int32_t row) {
  const GamerProfileField* field = GamerProfile_GetField(row);
  return field ? field->size : 0;
}
void getData(GProfileValue* out, int32_t controller, const char* name, int32_t bitIndex) {
  // Starts zeroed, so a lookup that writes nothing still gives the game defined contents.
  GamerProfileValue v{};
  GamerProfile_GetDataByName(&v, controller, name, bitIndex);
  toGame(v, out);
}
void getGlobalData(GProfileValue* out, const char* name, int32_t bitIndex) {
  GamerProfileValue v{};
  GamerProfile_GetGlobalDataByName(&v, name, bitIndex);
  toGame(v, out);
}
void setData(int32_t controller, int32_t row, const GProfileValue* value, int32_t bitIndex) {
  // The value is dereferenced here, so callers must not pass null.
  const GamerProfileValue v = toProfile(*value);
  GamerProfile_SetDataByIndex(controller, row, &v, bitIndex);
}
void setGlobalData(int32_t row, const GProfileValue* value) {
  const GamerProfileValue v = toProfile(*value);
  GamerProfile_SetGlobalDataByIndex(row, &v);
}

// Looks up the keys of local client 0. Both outputs get text whatever the count: with one bound
// key, key1 holds its name, key2 holds KEY_UNBOUND and 1 is returned. Each buffer must hold size
// bytes; longer names are cut.
int32_t keyNamesForCommand(const char* command, char* key1, char* key2, int32_t size) {
  char names[2][KEY_NAME_BUFFER_SIZE] = {};
  const int32_t count = Key_GetKeyNamesForCommand(0, command, names);
  std::snprintf(key1, size_t(size), "%s", count > 0 ? names[0] : "KEY_UNBOUND");
  std::snprintf(key2, size_t(size), "%s", count > 1 ? names[1] : "KEY_UNBOUND");
  return count;
}
const char* commandForKeyName(const char* keyName) {
  // A null key name skips the lookup, and a missing binding becomes "", so the game never receives
  // null.
  const char* command = keyName ? Key_GetBindingCommandByKeyName(keyName) : nullptr;
  return command ? command : "";
}

}  // namespace

void SV_InstallProfileHooks() {
  // Static because only its address is handed over, and the table has to outlive this call.
  static const GProfileHooks row = {
      .isLocalClient = isLocalClient,
      .controllerForClient = CL_ControllerIndexForLocalClient,
      .dataIndexByName = GamerProfile_GetDataIndexByName,
      .dataType = GamerProfile_GetDataType,
      .dataSize = dataSize,
      .getData = getData,
      .getGlobalData = getGlobalData,
      .setData = setData,
      .setGlobalData = setGlobalData,
      // The profile's 64 flags are its collected-item bits.
      .getFlag = Profile_HasIntel,
      .setFlag = Profile_SetIntel,
      .gameHasPlayers =
          [] {
            // In a co-op session the party state alone decides; the local slots below are not
            // consulted.
            if (CL_IsCoopSession()) return CL_LivePartyState() == 2;
            for (int32_t i = 0; i < SV_MAX_LOCAL_CLIENTS; ++i)
              if (SV_GetClient(i)->state != SV_CLIENT_FREE) return true;
            return false;
          },
      .primaryControllerIndex = [] { return CL_ControllerIndexForLocalClient(0); },
      .keyNamesForCommand = keyNamesForCommand,
      .commandForKeyName = commandForKeyName,
  };
  G_SetProfileHooks(&row);
}
