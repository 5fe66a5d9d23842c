// Gamepad button sequences: a short combination entered while both triggers
// are held, on certain menus, unlocks the level-select cheat.
#include <cstdint>

#include "client/cl_public.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "sound/snd_public.h"
#include "ui/ui_public.h"

namespace {

// A code with this bit names digital buttons by mask; with the analog bit,
// an analogue input by number.
constexpr uint32_t BUTTON_DIGITAL = 0x10000000;
constexpr uint32_t BUTTON_ANALOG = 0x20000000;

constexpr int32_t SEQUENCE_LENGTH = 10;
constexpr int32_t SEQUENCE_SLOTS = 4;
// A press more than this long after the previous one starts the entry over.
constexpr uint32_t SEQUENCE_TIMEOUT_MS = 401;

// Digital-button masks as the gamepad state reports them.
constexpr uint32_t PAD_DPAD_UP = 0x0001;
constexpr uint32_t PAD_DPAD_DOWN = 0x0002;
constexpr uint32_t PAD_DPAD_LEFT = 0x0004;
constexpr uint32_t PAD_DPAD_RIGHT = 0x0008;

struct ButtonSequence {
  uint32_t sequence[SEQUENCE_LENGTH];
  uint32_t held[2];
  uint32_t elapsed;
  uint32_t position;
  void (*callback)();
  const char* command;
  const char* menuName;
  const char* soundName;
};

void unlockCheat() { Dvar_SetBoolByName("mis_cheat", true); }

#define Q7_CHEAT_SEQUENCE                                                                   \
  {BUTTON_DIGITAL | PAD_DPAD_UP, BUTTON_DIGITAL | PAD_DPAD_UP, BUTTON_DIGITAL | PAD_DPAD_DOWN, \
   BUTTON_DIGITAL | PAD_DPAD_DOWN, BUTTON_DIGITAL | PAD_DPAD_LEFT,                              \
   BUTTON_DIGITAL | PAD_DPAD_RIGHT, 0, 0, 0, 0}

ButtonSequence g_sequences[SEQUENCE_SLOTS] = {
    {Q7_CHEAT_SEQUENCE, {BUTTON_ANALOG | 0, BUTTON_ANALOG | 1}, 0, 0, unlockCheat, nullptr,
     "level_select_q7_act1", "mission_unlock_cheat"},
    {Q7_CHEAT_SEQUENCE, {BUTTON_ANALOG | 0, BUTTON_ANALOG | 1}, 0, 0, unlockCheat, nullptr,
     "level_list_q7_act1", "mission_unlock_cheat"},
    {Q7_CHEAT_SEQUENCE, {BUTTON_ANALOG | 0, BUTTON_ANALOG | 1}, 0, 0, unlockCheat, nullptr,
     "main_campaign", "mission_unlock_cheat"},
    {},
};
#undef Q7_CHEAT_SEQUENCE

void resetEntry(ButtonSequence* s) {
  s->elapsed = 0;
  s->position = 0;
}

}  // namespace

void Com_CheckButtonSequences(int32_t localClientNum) {
  if (CL_AreButtonSequencesSuppressed(localClientNum)) return;
  for (ButtonSequence& s : g_sequences) {
    if (!s.sequence[0] || (!s.callback && !s.command)) continue;
    if (s.menuName && !(LUI_InFrontend() && LUI_IsMenuOpenAndVisible(localClientNum, s.menuName))) {
      resetEntry(&s);
      continue;
    }
    bool released = false;
    for (uint32_t code : s.held) {
      if (code && IN_GetButtonValue(localClientNum, code) == 0.0f) released = true;
    }
    if (released) {
      resetEntry(&s);
      continue;
    }
    if (IN_ButtonPressed(localClientNum, s.sequence[s.position])) {
      s.elapsed = 0;
      ++s.position;
      if (s.position >= SEQUENCE_LENGTH || s.sequence[s.position] == 0) {
        resetEntry(&s);
        if (s.callback) s.callback();
        if (s.command) Cbuf_InsertText(localClientNum, s.command);
        if (s.soundName) SND_PlayLocalSoundAliasByName(localClientNum, s.soundName);
        continue;
      }
    }
    s.elapsed += static_cast<uint32_t>(CL_GetFrameTime(localClientNum));
    if (s.elapsed >= SEQUENCE_TIMEOUT_MS) resetEntry(&s);
  }
}

void Com_ResetButtonSequences() {
  for (ButtonSequence& s : g_sequences) resetEntry(&s);
}
