// The common frame: the fixed order in which one frame drives every
// subsystem (the table "Com_Frame"), its error guard, and the gamepad
// button sequences checked once per frame.
#pragma once

#include <cstdint>

// One common frame (main thread only).
void Com_Frame();

// The timing steps of the frame table (minimum frame time to time scale),
// run alone: what the frame would give the subsystems' frames.
void Com_ComputeFrameTime(int32_t* outMsec, float* outSeconds);

// Input codes of the button sequences: a code with BUTTON_DIGITAL names
// digital buttons by mask (as the gamepad state reports them), one with
// BUTTON_ANALOG an analogue input by number.
inline constexpr uint32_t BUTTON_DIGITAL = 0x10000000;
inline constexpr uint32_t BUTTON_ANALOG = 0x20000000;
// The cheat sequence (pad up, up, down, down, left, right), entered while
// both triggers are held.
inline constexpr uint32_t BUTTON_SEQUENCE_CODES[6] = {
    BUTTON_DIGITAL | 0x1, BUTTON_DIGITAL | 0x1, BUTTON_DIGITAL | 0x2,
    BUTTON_DIGITAL | 0x2, BUTTON_DIGITAL | 0x4, BUTTON_DIGITAL | 0x8};
inline constexpr uint32_t BUTTON_SEQUENCE_HELD[2] = {BUTTON_ANALOG | 0, BUTTON_ANALOG | 1};

// The gamepad button-sequence check run once per frame.
void Com_CheckButtonSequences(int32_t localClientNum);
void Com_ResetButtonSequences();
