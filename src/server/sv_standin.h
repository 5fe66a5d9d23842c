// Test controls of the network layer stand-in. Only tests include this
// header.
#pragma once

#include <cstdint>

#include "server/sv_public.h"

// Packets NET_GetPacket hands out, oldest first (at most 8 are kept).
void NET_StandInQueuePacket(const netadr_t& from, const uint8_t* data, int32_t length);
void NET_StandInReset();
