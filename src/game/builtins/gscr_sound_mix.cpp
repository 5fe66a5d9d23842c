// Submixes, sound contexts, audio zones and mute devices. The mix lives in
// the client's sound system: each builtin checks its arguments and sends
// one command, the function forms to every client, the method forms to
// the one player (the mute devices to every client). Submix and context
// names travel as canonical string numbers.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_sound.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_stringlist.h"
#include "sound/snd_public.h"

using gscr::fail;

namespace {

// Passed as the client number to G_SendServerCommand by the function forms and by both mute device
// builtins.
constexpr int32_t ALL_CLIENTS = -1;
// Counts array elements, not pairs: 20 elements make at most 10 pairs of group and level.
constexpr uint32_t OVERRIDE_LIST_MAX = 20;
// Sent in the place of a group index for "set_all". Being negative, it cannot clash with a
// looked-up group, since appendOverrides accepts only indices from 0 up.
constexpr int32_t SET_ALL_GROUPS = -2;
constexpr int32_t MIX_TEXT_SIZE = 1024;

// Where a command goes: every client for a function, the player for a
// method (-2 after a script error).
constexpr int32_t NO_TARGET = -2;
// The function form never looks at self. A method whose self gives no player entity yields
// NO_TARGET rather than ALL_CLIENTS, so a failed method is not broadcast; every caller must test
// for it before sending.
int32_t targetOf(ScrEntRef self, bool method) {
  if (!method) return ALL_CLIENTS;
  const GameEntity* ent = GetPlayerEntity(self);
  return ent ? ent->number : NO_TARGET;
}

// Script seconds as whole milliseconds of max(t, 0).
int32_t msOf(float seconds) { return gscr::saturatedInt((seconds > 0.0f ? seconds : 0.0f) * 1000.0f); }
// Seconds times 1000, rounded up to the next millisecond.
int32_t msCeil(float seconds) { return gscr::saturatedInt(std::ceil(seconds * 1000.0f)); }

// Both bounds are inclusive. On a wrong count the result is that of fail, which is false, so
// callers simply return.
bool countIn(uint32_t low, uint32_t high, const char* usage) {
  const uint32_t n = Scr_GetNumParam();
  return (n >= low && n <= high) || fail(usage);
}

// Appends the override pairs of the array argument 3 to text; false after
// a script error.
bool appendOverrides(char* text, int32_t size) {
  const uint32_t array = gscr::arrayArg(3, "the volume-mod overrides must be an array");
  if (!array) return false;
  // The elements in order, read first so that the pairs can be checked.
  struct Element {
    // Kept beside the value because the payload can only be read correctly by its type: a string
    // number, a float or an integer.
    ScrValueType type;
    ScrValuePayload value;
  };
  Element elements[OVERRIDE_LIST_MAX];
  uint32_t count = 0;
  const bool fits = gscr::forEachElement(array, [&](ScrValueType type, const ScrValuePayload& value) {
    // The test comes before the write, so a 21st element ends the walk with false and never lands
    // outside the array.
    if (count >= OVERRIDE_LIST_MAX) return false;
    elements[count++] = {type, value};
    return true;
  });
  if (!fits) return fail(va("at most %u volume-mod overrides", OVERRIDE_LIST_MAX));
  // An even count is also what makes reading elements[i + 1] in the loop below valid for every i.
  if (count % 2 != 0) return fail("volume-mod overrides come in pairs of a group name and a level");
  bool setAllSeen = false;
  // Appending starts at the terminator of the command the caller has already written, so the pairs
  // follow its fields.
  int32_t position = static_cast<int32_t>(std::strlen(text));
  for (uint32_t i = 0; i < count; i += 2) {
    if (elements[i].type != VAR_STRING) return fail("a volume-mod override must start with a group name");
    const char* name = ScrString_GetText(elements[i].value.stringValue);
    int32_t group = 0;
    // Tested before the group lookup, and case matters. Only "set_all" is checked for repeats; a
    // group named twice is sent as two pairs.
    if (std::strcmp(name, "set_all") == 0) {
      if (setAllSeen) return fail("\"set_all\" may appear only once among the overrides");
      setAllSeen = true;
      group = SET_ALL_GROUPS;
    } else {
      group = SND_GetVolModIndex(name);
      if (group < 0) return fail(va("'%s' is not a volume-mod group", name));
    }
    float level = 0.0f;
    // Script numbers may arrive as either type, so an integer 1 is converted and goes out as 1.00.
    if (elements[i + 1].type == VAR_FLOAT)
      level = elements[i + 1].value.floatValue;
    else if (elements[i + 1].type == VAR_INTEGER)
      level = static_cast<float>(elements[i + 1].value.intValue);
    else
      return fail("a volume-mod override's level must be a number");
    // A group with index 3 and level 0.5 adds " 3 0.50". A negative result means the buffer is
    // full, which becomes a script error instead of a command cut short.
    if (Com_sprintfAppend(text, size, &position, " %i %.2f", group, static_cast<double>(level)) < 0)
      return fail("the volume-mod overrides do not fit");
  }
  return true;
}

// Builds the command in a local buffer, then lets appendOverrides extend it. For string number 57,
// a fade of 0.5 and a level of 1 with the overrides "set_all", 0.25, the text is "addsubmix 57 500
// 1.00 -2 0.25".
void addSubmix(ScrEntRef self, bool method) {
  const int32_t target = targetOf(self, method);
  if (target == NO_TARGET) return;
  const uint32_t n = Scr_GetNumParam();
  if (n < 1) {
    fail("USAGE: AddSubmix( <name>, [<fade in time>], [<level>], [<overrides>] )");
    return;
  }
  const ScrString submix = Scr_GetConstString(0);
  // -1 marks an omitted fade time. It cannot be mistaken for a given one, because msOf turns
  // negative seconds into 0.
  const int32_t fade = n > 1 ? msOf(Scr_GetFloat(1)) : -1;
  float level = n > 2 ? Scr_GetFloat(2) : 1.0f;
  // Only the lower end is limited; a level above 1 is passed on.
  if (level < 0.0f) level = 0.0f;
  char text[MIX_TEXT_SIZE];
  Com_sprintf(text, sizeof(text), "addsubmix %i %i %.2f", static_cast<int32_t>(submix), fade,
              static_cast<double>(level));
  // The overrides are checked in full before anything is sent, so one bad pair drops the whole
  // command.
  if (n > 3 && !appendOverrides(text, sizeof(text))) return;
  G_SendServerCommand(target, va("%s\n", text));
}

void clearSubmix(ScrEntRef self, bool method) {
  const int32_t target = targetOf(self, method);
  if (target == NO_TARGET) return;
  if (!countIn(1, 2, "USAGE: ClearSubmix( <name>, [<fade out time>] )")) return;
  const ScrString submix = Scr_GetConstString(0);
  // Uses the same -1 for an omitted fade as addSubmix.
  const int32_t fade = Scr_GetNumParam() > 1 ? msOf(Scr_GetFloat(1)) : -1;
  G_SendServerCommand(target, va("clearsubmix %i %i", static_cast<int32_t>(submix), fade));
}

void clearAllSubmixes(ScrEntRef self, bool method) {
  const int32_t target = targetOf(self, method);
  if (target == NO_TARGET) return;
  // The fade time is required here, unlike in ClearSubmix, so no -1 is ever sent.
  if (!gscr::countAtLeast(1, "USAGE: ClearAllSubmixes( <fade out time> )")) return;
  G_SendServerCommand(target, va("clearallsubmixes %i\n", msOf(Scr_GetFloat(0))));
}

void blendSubmix(ScrEntRef self, bool method) {
  const int32_t target = targetOf(self, method);
  if (target == NO_TARGET) return;
  if (!gscr::countIs(3, "USAGE: BlendSubmix( <name>, <weight>, <time> )")) return;
  const ScrString submix = Scr_GetConstString(0);
  float weight = Scr_GetFloat(1);
  // Weights outside 0 to 1 are pulled to the nearer end, not rejected: 1.5 is sent as 1.
  weight = weight < 0.0f ? 0.0f : (weight > 1.0f ? 1.0f : weight);
  const int32_t time = msOf(Scr_GetFloat(2));
  G_SendServerCommand(target,
                      va("blendsubmix %i %02f %i\n", static_cast<int32_t>(submix), static_cast<double>(weight), time));
}

// The word serves twice, as the command sent to the client and as the builtin's name in the usage
// message.
void submixWord(ScrEntRef self, bool method, const char* word) {
  const int32_t target = targetOf(self, method);
  if (target == NO_TARGET) return;
  if (!gscr::countAtLeast(1, va("USAGE: %s( <name> )", word))) return;
  G_SendServerCommand(target, va("%s %i\n", word, static_cast<int32_t>(Scr_GetConstString(0))));
}

void enableContext(ScrEntRef self, bool method) {
  const int32_t target = targetOf(self, method);
  if (target == NO_TARGET) return;
  if (!gscr::countAtLeast(1, "USAGE: EnableContext( <name> )")) return;
  G_SendServerCommand(target, va("enablecontext %i\n", static_cast<int32_t>(Scr_GetConstString(0))));
}

// For commands with fixed text. It makes no argument check, so extra script arguments are ignored.
void sendToPlayer(ScrEntRef self, const char* text) {
  const int32_t target = targetOf(self, true);
  if (target != NO_TARGET) G_SendServerCommand(target, text);
}

struct ZonePart {
  const char* name;
  int32_t bit;
};
// Each part has its own bit, so parts combine with OR. No bit may be 0, since SetAudioZonePartial
// uses 0 to mean that no name matched.
constexpr ZonePart ZONE_PARTS[] = {{"reverb", 1},  {"mix", 2},      {"filter", 4},
                                   {"occlusion", 8}, {"ambient", 16}, {"ambient_events", 32}};

}  // namespace

// ======== submixes and contexts ========

void GScr_AddSubmix(ScrEntRef self, uint32_t) { addSubmix(self, false); }
void GScr_ClearSubmix(ScrEntRef self, uint32_t) { clearSubmix(self, false); }
void GScr_ClearAllSubmixes(ScrEntRef self, uint32_t) { clearAllSubmixes(self, false); }
void GScr_BlendSubmix(ScrEntRef self, uint32_t) { blendSubmix(self, false); }
void GScr_MakeStickySubmix(ScrEntRef self, uint32_t) { submixWord(self, false, "makestickysubmix"); }
void GScr_MakeUnstickySubmix(ScrEntRef self, uint32_t) { submixWord(self, false, "makeunstickysubmix"); }
void GScr_EnableContext(ScrEntRef self, uint32_t) { enableContext(self, false); }
void GScr_DisableContext(ScrEntRef, uint32_t) { G_SendServerCommand(ALL_CLIENTS, "disablecontext\n"); }

void PlayerCmd_AddSubmix(ScrEntRef self, uint32_t) { addSubmix(self, true); }
void PlayerCmd_ClearSubmix(ScrEntRef self, uint32_t) { clearSubmix(self, true); }
void PlayerCmd_ClearAllSubmixes(ScrEntRef self, uint32_t) { clearAllSubmixes(self, true); }
void PlayerCmd_BlendSubmix(ScrEntRef self, uint32_t) { blendSubmix(self, true); }
void PlayerCmd_MakeStickySubmix(ScrEntRef self, uint32_t) { submixWord(self, true, "makestickysubmix"); }
void PlayerCmd_MakeUnstickySubmix(ScrEntRef self, uint32_t) { submixWord(self, true, "makeunstickysubmix"); }
void PlayerCmd_EnableContext(ScrEntRef self, uint32_t) { enableContext(self, true); }
void PlayerCmd_DisableContext(ScrEntRef self, uint32_t) { sendToPlayer(self, "disablecontext\n"); }
// Both weapon context methods send the same command word; the number after it, 1 or 0, tells
// enable from disable.
void PlayerCmd_EnableWeaponContext(ScrEntRef self, uint32_t) { sendToPlayer(self, "cwepctxt 1\n"); }
void PlayerCmd_DisableWeaponContext(ScrEntRef self, uint32_t) { sendToPlayer(self, "cwepctxt 0\n"); }

// ======== audio zones ========

void PlayerCmd_SetAudioZone(ScrEntRef self, uint32_t) {
  const int32_t target = targetOf(self, true);
  if (target == NO_TARGET) return;
  if (!countIn(1, 2, "USAGE: <player> SetAudioZone( <zone>, [<blend time>] )")) return;
  const char* zone = Scr_GetString(0);
  // Without a blend time the command ends after the zone name, with no placeholder value such as
  // the -1 of the submix fades.
  if (Scr_GetNumParam() == 1) {
    G_SendServerCommand(target, va("setctaudzone %s", zone));
    return;
  }
  // The blend time is sent as the script gave it, not in milliseconds: 0.5 goes out as 0.5.
  G_SendServerCommand(target, va("setctaudzone %s %g", zone, static_cast<double>(Scr_GetFloat(1))));
}

void PlayerCmd_SetAudioZoneLerp(ScrEntRef self, uint32_t) {
  const int32_t target = targetOf(self, true);
  if (target == NO_TARGET) return;
  if (!gscr::countIs(3, "USAGE: <player> SetAudioZoneLerp( <zone>, <zone>, <fraction> )")) return;
  const char* first = Scr_GetString(0);
  const char* second = Scr_GetString(1);
  const float fraction = Scr_GetFloat(2);
  G_SendServerCommand(target, va("setctaudzonelerp %s %s %g", first, second, static_cast<double>(fraction)));
}

// Turns the part names into one mask: "reverb" and "filter" give 1 | 4 = 5. Naming a part twice
// changes nothing, and a zone with no parts sends mask 0.
void PlayerCmd_SetAudioZonePartial(ScrEntRef self, uint32_t) {
  const int32_t target = targetOf(self, true);
  if (target == NO_TARGET) return;
  if (!gscr::countAtLeast(1, "USAGE: <player> SetAudioZonePartial( <zone>, <part>... )")) return;
  const char* zone = Scr_GetString(0);
  int32_t mask = 0;
  // Argument 0 is the zone, so the parts start at 1.
  for (uint32_t i = 1; i < Scr_GetNumParam(); ++i) {
    const char* part = Scr_GetString(i);
    int32_t bit = 0;
    for (const ZonePart& p : ZONE_PARTS)
      if (I_stricmp(p.name, part) == 0) bit = p.bit;
    // An unknown name stops the builtin before the send, so valid parts named earlier have no
    // effect either.
    if (bit == 0) {
      fail(va("'%s' is not a part of an audio zone", part));
      return;
    }
    mask |= bit;
  }
  G_SendServerCommand(target, va("setctaudzonepartial %s %d", zone, mask));
}

void PlayerCmd_ClearAudioZone(ScrEntRef self, uint32_t) {
  const int32_t target = targetOf(self, true);
  if (target == NO_TARGET) return;
  if (!countIn(0, 1, "USAGE: <player> ClearAudioZone( [<blend time>] )")) return;
  // With no argument the bare command word is sent, leaving out the blend time altogether.
  if (Scr_GetNumParam() == 0) {
    G_SendServerCommand(target, "clrctaudzone");
    return;
  }
  G_SendServerCommand(target, va("clrctaudzone %g", static_cast<double>(Scr_GetFloat(0))));
}

// ======== mute devices ========

void GScr_AddMuteDevice(ScrEntRef self, uint32_t) {
  if (!gscr::countIs(3, "USAGE: <entity> AddMuteDevice( <int>, <int>, <time> )")) return;
  const int32_t a = Scr_GetInt(0);
  const int32_t b = Scr_GetInt(1);
  // Rounds up, where the submix times go through msOf: 0.0105 seconds is 10.5 ms and becomes 11.
  // Negative times are not raised to 0 here.
  const int32_t ms = msCeil(Scr_GetFloat(2));
  // The entity's number identifies the device to the clients, and RemoveMuteDevice sends the same
  // number, so both must be called on the same entity.
  G_SendServerCommand(ALL_CLIENTS, va("addmutedevice %i %d %d %d", static_cast<int32_t>(Scr_EntRefNum(self)), a, b, ms));
}

void GScr_RemoveMuteDevice(ScrEntRef self, uint32_t) {
  if (!gscr::countIs(1, "USAGE: <entity> RemoveMuteDevice( <time> )")) return;
  const int32_t ms = msCeil(Scr_GetFloat(0));
  G_SendServerCommand(ALL_CLIENTS, va("removemutedevice %i %d", static_cast<int32_t>(Scr_EntRefNum(self)), ms));
}
