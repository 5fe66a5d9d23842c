// The local server's side of the client game: the level save's client-game
// row and the configstrings handed to the client game at spawn and restart.
#pragma once

// Installs the level save's client-game row (GClientGameSaveHooks) and the
// client game's scriptable step; SV_Init runs it.
void SV_InstallClientGameSaveHooks();
// The weapon builtins' display names, composed as the client game shows
// them.
void SV_InstallClientGameNameHooks();
// The client game's copy of every configstring set to the server's (the
// local client reads the server's table at spawn and after a restart).
void SV_SendConfigstringsToClientGame();
