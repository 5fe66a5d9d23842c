// The local server hands the game the local players' gamer profiles.
#pragma once

// Installs the game's profile row over the client's profile records.
void SV_InstallProfileHooks();
