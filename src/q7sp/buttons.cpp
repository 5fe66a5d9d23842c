// Gamepad button sequences: a short combination entered while both triggers
// are held, on certain menus, unlocks the level-select cheat.
#include "q7sp/frame.h"

#include <cstdint>

#include "client/cl_gamepad.h"
#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "sound/snd_public.h"
#include "ui/ui_public.h"

namespace {

constexpr int32_t SEQUENCE_LENGTH = 10;
constexpr int32_t SEQUENCE_SLOTS = 4;
// A press more than this long after the previous one starts the entry over.
constexpr uint32_t SEQUENCE_TIMEOUT_MS = 401;

// Zero codes end the sequence early, and a zero in held asks for nothing. Between frames position
// stays below SEQUENCE_LENGTH, so it can index sequence unchecked.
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

void unlockCheat() { UI_SetMisCheat(true); }

#define Q7_CHEAT_SEQUENCE                                                                    \
  {BUTTON_SEQUENCE_CODES[0], BUTTON_SEQUENCE_CODES[1], BUTTON_SEQUENCE_CODES[2],             \
   BUTTON_SEQUENCE_CODES[3], BUTTON_SEQUENCE_CODES[4], BUTTON_SEQUENCE_CODES[5], 0, 0, 0, 0}

// Progress lives in the slots rather than per client, so calls for different local clients would
// advance the same entries.
ButtonSequence g_sequences[SEQUENCE_SLOTS] = {
    {Q7_CHEAT_SEQUENCE, {BUTTON_SEQUENCE_HELD[0], BUTTON_SEQUENCE_HELD[1]}, 0, 0, unlockCheat, nullptr,
     "level_select_q7_act1", "mission_unlock_cheat"},
    {Q7_CHEAT_SEQUENCE, {BUTTON_SEQUENCE_HELD[0], BUTTON_SEQUENCE_HELD[1]}, 0, 0, unlockCheat, nullptr,
     "level_list_q7_act1", "mission_unlock_cheat"},
    {Q7_CHEAT_SEQUENCE, {BUTTON_SEQUENCE_HELD[0], BUTTON_SEQUENCE_HELD[1]}, 0, 0, unlockCheat, nullptr,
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
  // Suppression freezes the entries: progress and elapsed time stay as they were.
  if (CL_AreButtonSequencesSuppressed(localClientNum)) return;
  const int32_t controller = CL_ControllerIndexForLocalClient(localClientNum);
  for (ButtonSequence& s : g_sequences) {
    // Skips empty slots such as the last one.
    if (!s.sequence[0] || (!s.callback && !s.command)) continue;
    if (s.menuName && !(LUI_InFrontend() && LUI_IsMenuOpenAndVisible(localClientNum, s.menuName))) {
      resetEntry(&s);
      continue;
    }
    bool released = false;
    for (uint32_t code : s.held) {
      // Letting go of either trigger, even briefly, loses the progress made.
      if (code && Gamepad_GetButtonOrAnalog(controller, code) == 0.0f) released = true;
    }
    if (released) {
      resetEntry(&s);
      continue;
    }
    // Only the expected code is tested, so a wrong button neither advances nor resets the entry.
    if (Gamepad_ButtonPressed(controller, s.sequence[s.position])) {
      s.elapsed = 0;
      ++s.position;
      // The length test comes first, so a sequence filling all ten places never reads past the
      // array. With six codes, the sixth press moves position to 6, where the zero completes it.
      if (s.position >= SEQUENCE_LENGTH || s.sequence[s.position] == 0) {
        // Reset before the actions run, so the next frame starts again at the first code.
        resetEntry(&s);
        if (s.callback) s.callback();
        if (s.command) Cbuf_InsertText(localClientNum, s.command);
        if (s.soundName) SND_PlayLocalSoundAliasByName(localClientNum, s.soundName);
        continue;
      }
    }
    // The frame of a press counts too: at 16 ms a frame, elapsed is 16 after the press, 400 after
    // 24 more frames, and the next one reaches 416 and resets. A press in that last frame is still
    // accepted, being tested earlier.
    s.elapsed += static_cast<uint32_t>(CL_GetFrameTime(localClientNum));
    if (s.elapsed >= SEQUENCE_TIMEOUT_MS) resetEntry(&s);
  }
}

void Com_ResetButtonSequences() {
  for (ButtonSequence& s : g_sequences) resetEntry(&s);
}
