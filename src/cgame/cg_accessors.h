// Small client-game operations other parts call: the stop of an effect
// bolted by a configstring.
#pragma once

#include <cstdint>

// The configstring is three digits (the effect's number, from 1) and a tag
// name; anything else does nothing. Declared with the event services.
// void CG_StopBoltedEffectFromConfigstring(int32_t, int32_t, int32_t);
