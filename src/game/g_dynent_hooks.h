// The game's record of services for the client's dynamic entities
// (effects/dynent/fx_dynent.h): hinges and scriptables. Installed from the
// game's start-up.
#pragma once

void G_InstallDynEntHooks();
