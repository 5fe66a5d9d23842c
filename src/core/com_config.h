// Writing the archived settings back to "config.cfg" and "keys.cfg", and the
// recommended settings for the machine.
#pragma once

#include <cstdint>

// Rewrites "config.cfg" and "keys.cfg" in "players2" when an archived dvar
// changed on this thread since the last write (start of every frame).
void Com_WriteConfiguration();
// Applies the hardware presets for a local client.
void Com_ApplyHardwarePresets(int32_t localClientNum, bool restart);
// True when "configure.csv" changed since the presets were applied and the
// user agreed to apply them again.
bool Com_CheckConfigureChecksum();
// True when the hardware differs from the recorded one and the user agreed
// to apply the presets again.
bool Sys_HardwareChanged();
// The recommended-settings step of start-up.
void Com_ApplyRecommendedSettings();
