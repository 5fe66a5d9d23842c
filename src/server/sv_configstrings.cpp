// Configstrings as canonical strings of the configstring memory type.
//
// Invariant: while active, every slot holds exactly one reference to a
// string (the empty string included) and `emptyString` one more; while
// cleared every slot is 0 and nothing is held.
#include "server/sv_configstrings.h"

#include <cstring>

#include "core/error.h"
#include "core/text/com_string.h"
#include "localchan/lchan.h"
#include "script/scr_memorytree.h"
#include "server/sv_client.h"
#include "server/sv_commands.h"

namespace {

static_assert(SV_MAX_CONFIGSTRINGS == LCHAN_CONFIGSTRINGS && sizeof(ScrString) == sizeof(uint32_t),
              "the channel carries the table as it is");

struct ConfigstringState {
  ScrString slots[SV_MAX_CONFIGSTRINGS];
  ScrString emptyString;
};
ConfigstringState cs;

constexpr int32_t SERVER_STATE_GAME = 2;

bool validIndex(int32_t index) { return index >= 0 && index < SV_MAX_CONFIGSTRINGS; }

ScrString internText(int32_t index, const char* text, uint32_t length) {
  if (index < SV_CONFIGSTRING_FIRST_LOWERCASE) return ScrString_InternOfSize(text, 0, length, MT_TYPE_CONFIGSTRING);
  return ScrString_InternLowercaseOfSize(text, 0, length, MT_TYPE_CONFIGSTRING);
}

}  // namespace

void SV_InitConfigstrings() {
  if (cs.emptyString) SV_ClearConfigstrings();
  cs.emptyString = ScrString_InternOfSize("", 0, 1, MT_TYPE_CONFIGSTRING);
  for (ScrString& slot : cs.slots) {
    ScrString_AddRef(cs.emptyString);
    slot = cs.emptyString;
  }
}

void SV_ClearConfigstrings() {
  // A table published and not taken names the strings released here.
  LChan_DropConfigstrings();
  for (ScrString& slot : cs.slots) {
    if (slot) ScrString_RemoveRefToString(slot);
    slot = 0;
  }
  if (cs.emptyString) ScrString_RemoveRefToString(cs.emptyString);
  cs.emptyString = 0;
}

bool SV_ConfigstringsActive() { return cs.emptyString != 0; }

void SV_SetConfigstring(int32_t index, const char* text) {
  if (!validIndex(index)) Com_Error(ERR_DROP, "SV_SetConfigstring: bad index %i\n", index);
  ScrString& slot = cs.slots[index];
  if (!slot) return;
  if (!text) text = "";
  if (std::strcmp(ScrString_GetText(slot), text) == 0) return;
  const size_t length = std::strlen(text) + 1;
  if (length > size_t(SV_MAX_CONFIGSTRING_CHARS))
    Com_Error(ERR_DROP, "max config string length exceeded for %s", text);
  // Intern first: the old string may be the new one's lower-cased form, and
  // must not be freed in between.
  const ScrString next = internText(index, text, uint32_t(length));
  ScrString_RemoveRefToString(slot);
  slot = next;
  const ServerClient* client = SV_GetClient(0);
  if (SV_GetServerState() == SERVER_STATE_GAME && client && client->state == SV_CLIENT_ACTIVE)
    SV_SendServerCommand(SV_GetClient(0), "cs %i %s", index, text);
}

void SV_GetConfigstring(int32_t index, char* buffer, int32_t size) {
  if (!validIndex(index)) Com_Error(ERR_DROP, "SV_GetConfigstring: bad index %i\n", index);
  if (!buffer || size < 1) return;
  const ScrString slot = cs.slots[index];
  I_strncpyz(buffer, slot ? ScrString_GetText(slot) : "", size);
}

ScrString SV_GetConfigstringConst(int32_t index) {
  if (!validIndex(index)) Com_Error(ERR_DROP, "SV_GetConfigstringConst: bad index %i\n", index);
  return cs.slots[index];
}

const ScrString* SV_GetConfigstringTable() { return cs.slots; }
